// The filter stays stable however fast its cutoff moves: random in-range settings in every mode,
// each voice with its own audio, audio-rate and block-rate frequency modulation and resonance
// modulation, must never give a non-finite sample or an output that runs away.
#include "tests/modules/filter/filter_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>

namespace {

using namespace filter_test;

// A periodic or random waveform in [-amplitude, amplitude] (a band-limited oscillator's
// overshoot included).
struct Wave {
    enum Shape { Saw, Sine, Square, Noise, Steps } shape = Saw;
    double hz = 100.0;
    double amplitude = 1.0;
    double phase = 0.0;
    std::uint32_t seed = 1;

    float at(int n, double rate) const {
        const double t = phase + hz * n / rate;
        const double frac = t - std::floor(t);
        switch (shape) {
        case Saw:
            return static_cast<float>(amplitude * 1.07 * (2.0 * frac - 1.0));
        case Sine:
            return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * t));
        case Square:
            return static_cast<float>(frac < 0.5 ? amplitude : -amplitude);
        case Noise:
            return static_cast<float>(amplitude) * noise(seed)(n);
        case Steps: // a new random value each period
            return static_cast<float>(amplitude) * noise(seed)(static_cast<int>(std::floor(t)));
        }
        return 0.0f;
    }
};

struct VoicePatch {
    int mode = 6;
    float cutoff = 1000.0f;
    float resonance = 0.0f; // the resonance word, 0..20
    float gainDb = 0.0f;
    float width = 1.0f;
    Wave audio, fmAudio, fmBlock, rm;
    bool fmAudioRate = true;
    bool rmAudioRate = false;
};

std::string describe(const VoicePatch& p) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "mode %d cutoff %.1f resonance %.2f gain %.1f width %.2f; fm %d %.1f Hz x%.2f%s",
                  p.mode, static_cast<double>(p.cutoff), static_cast<double>(p.resonance),
                  static_cast<double>(p.gainDb), static_cast<double>(p.width),
                  static_cast<int>(p.fmAudio.shape), p.fmAudio.hz, p.fmAudio.amplitude,
                  p.fmAudioRate ? "" : " (block rate only)");
    return text;
}

class Patches {
public:
    explicit Patches(std::uint32_t seed) : random_(seed) {}

    float uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random_);
    }
    // Log-uniform in [lo, hi].
    double spread(double lo, double hi) {
        return lo * std::pow(hi / lo, std::uniform_real_distribution<double>(0.0, 1.0)(random_));
    }
    Wave wave(double loHz, double hiHz, double amplitude) {
        Wave w;
        w.shape = static_cast<Wave::Shape>(std::uniform_int_distribution<int>(0, 4)(random_));
        w.hz = spread(loHz, hiHz);
        w.amplitude = amplitude;
        w.phase = uniform(0.0f, 1.0f);
        w.seed = static_cast<std::uint32_t>(random_());
        return w;
    }
    VoicePatch voice() {
        VoicePatch p;
        p.mode = std::uniform_int_distribution<int>(4, 15)(random_);
        p.cutoff = static_cast<float>(spread(20.0, 22000.0));
        // Half the voices at the top of the resonance range, where the filter rings longest.
        p.resonance = random_() % 2 == 0 ? uniform(0.0f, 20.0f) : uniform(18.0f, 20.0f);
        p.gainDb = uniform(-24.0f, 24.0f);
        p.width = uniform(0.0f, 3.0f);
        p.audio = wave(20.0, 8000.0, 1.0);
        p.fmAudio = wave(0.5, 8000.0, uniform(0.0f, 1.0f));
        p.fmBlock = wave(0.05, 200.0, 1.0);
        p.rm = wave(0.1, 4000.0, 1.0);
        p.fmAudioRate = random_() % 4 != 0;
        p.rmAudioRate = random_() % 2 == 0;
        return p;
    }

private:
    std::mt19937 random_;
};

// 32 voices of random patches, module-wide FM gains and resonance-modulation amount at random
// too, rendered for `seconds`. Reports each voice whose output leaves the bound, once.
void renderPatches(std::uint32_t seed, float rate, double seconds) {
    Patches patches(seed);
    FilterRig rig(rate);
    ASSERT_EQ(rig.initResult, 0);
    rig.gains(patches.uniform(-1.0f, 1.0f), patches.uniform(-1.0f, 1.0f),
              patches.uniform(-1.0f, 1.0f), patches.uniform(-1.0f, 1.0f));
    std::array<VoicePatch, engine::kMaxVoices> voice;
    for (int v = 0; v < engine::kMaxVoices; ++v) {
        VoicePatch& p = voice[static_cast<std::size_t>(v)];
        p = patches.voice();
        rig.set(v, p.mode, p.cutoff, p.resonance, p.gainDb, p.width);
        rig.play(v);
        if (p.fmAudioRate) rig.filter.connectInput(13, &rig.fmAudio.port(v), v);
        rig.filter.connectInput(14, &rig.fmBlock.port(v), v);
        rig.filter.connectInput(16, &(p.rmAudioRate ? rig.rmAudio : rig.rmBlock).port(v), v);
    }
    std::array<bool, engine::kMaxVoices> failed{};
    const int blocks = static_cast<int>(seconds * rate) / kBlock;
    for (int b = 0; b < blocks; ++b) {
        const int n0 = b * kBlock;
        for (int v = 0; v < engine::kMaxVoices; ++v) {
            const VoicePatch& p = voice[static_cast<std::size_t>(v)];
            VoiceOutput& rm = p.rmAudioRate ? rig.rmAudio : rig.rmBlock;
            for (int i = 0; i < kBlock; ++i) {
                rig.audio.data(v)[i] = p.audio.at(n0 + i, rate);
                rig.fmAudio.data(v)[i] = p.fmAudio.at(n0 + i, rate);
                rig.fmBlock.data(v)[i] = p.fmBlock.at(n0, rate);
                rm.data(v)[i] = p.rm.at(p.rmAudioRate ? n0 + i : n0, rate);
            }
        }
        rig.filter.process();
        for (int v = 0; v < engine::kMaxVoices; ++v) {
            const float* out = rig.filter.output(v);
            for (int i = 0; i < kBlock && !failed[static_cast<std::size_t>(v)]; ++i) {
                // Far above what a gain of 12 dB at a Q of 40 makes of a full-scale input, even
                // where a resonance jump lets stored energy out at once: a runaway.
                if (std::isfinite(out[i]) && std::fabs(out[i]) < 1e5f) continue;
                failed[static_cast<std::size_t>(v)] = true;
                ADD_FAILURE() << "seed " << seed << " voice " << v << " at " << n0 + i << ": "
                              << out[i] << "; " << describe(voice[static_cast<std::size_t>(v)]);
            }
        }
    }
}

TEST(MultimodeFilterStability, RandomPatchesUnderFastModulationStayBounded) {
    // Ten sets of 32 voices, a second and a half each, at 44.1 kHz and at 22.05 kHz (where a given
    // modulation frequency moves the cutoff twice as far per sample).
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        renderPatches(seed, seed % 2 == 0 ? 44100.0f : 22050.0f, 1.5);
    }
}

} // namespace
