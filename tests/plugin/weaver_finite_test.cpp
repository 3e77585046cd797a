// What the host hears from an in-process instance stays finite: a factory effect preset with its
// filter frequency-modulated at audio rate, and non-finite samples in the audio input.
#include "plugin/parameter_dictionary.h"
#include "presets/factory/factory_banks.h"
#include "tests/plugin/weaver_fixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace weaver_test;

struct Stereo {
    std::vector<float> left, right;
};

// The index of the first sample of either channel that is not finite, or -1.
long firstNonFinite(const Stereo& s) {
    for (std::size_t i = 0; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return static_cast<long>(i);
    return -1;
}

class WeaverFiniteTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        std::string error;
        auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
        ASSERT_FALSE(banks.empty()) << error;
        std::vector<std::string> added;
        ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, error), 0) << error;
    }

    // The effect build at `rate` with a factory effect preset selected.
    std::unique_ptr<CWeaver> effect(float rate, const std::string& subBank,
                                    const std::string& preset, int hostBlock = 512) {
        return factory(tw::plugin::kEffectIdentity, "Factory_Efx", rate, subBank, preset,
                       hostBlock);
    }
    // The instrument build at 44.1 kHz with a factory preset selected.
    std::unique_ptr<CWeaver> instrument(const std::string& subBank, const std::string& preset,
                                        int hostBlock) {
        return factory(tw::plugin::kInstrumentIdentity, "Factory", 44100.0f, subBank, preset,
                       hostBlock);
    }
    std::unique_ptr<CWeaver> factory(const tw::plugin::PluginIdentity& identity,
                                     const std::string& bank, float rate,
                                     const std::string& subBank, const std::string& preset,
                                     int hostBlock) {
        auto w = make(identity);
        w->setSampleRate(rate);
        w->setBlockSize(hostBlock);
        w->resume();
        for (int b = 0; b < w->getBankCount(); ++b) {
            if (w->getBankName(b) != bank) continue;
            for (int j = 0; j < w->getSubBankCount(b); ++j) {
                if (w->getSubBankName(b, j) != subBank) continue;
                for (int k = 0; k < w->getPresetCount(b, j); ++k)
                    if (w->getPresetName(b, j, k) == preset) {
                        w->selectPresetPath(b, j, k);
                        return w;
                    }
            }
        }
        ADD_FAILURE() << "no factory preset " << bank << "/" << subBank << "/" << preset;
        return w;
    }

    // Appends n frames rendered in host blocks, the input given per frame (silence without).
    static void render(CWeaver& w, Stereo& out, int n, int hostBlock = 512,
                       const std::function<float(int)>& input = nullptr) {
        const std::size_t start = out.left.size();
        out.left.resize(start + static_cast<std::size_t>(n));
        out.right.resize(out.left.size());
        std::vector<float> in(static_cast<std::size_t>(hostBlock));
        for (int at = 0; at < n; at += hostBlock) {
            const int m = std::min(hostBlock, n - at);
            for (int i = 0; i < m; ++i)
                in[static_cast<std::size_t>(i)] = input ? input(at + i) : 0.0f;
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out.left.data() + start + at, out.right.data() + start + at};
            w.processReplacing(inputs, outputs, m);
        }
    }
};

TEST_F(WeaverFiniteTest, LfoWahWithItsFilterSweptBySawAtAudioRateStaysFinite) {
    // Filter 1 hears oscillator 1's saw and is frequency-modulated by it, at a depth that drove
    // the cutoff out of the range where the filter is stable; the note is held, then released.
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(rate);
        auto w = effect(rate, "Filters", "LFO_Wah");
        w->setParameter(parameter("IN_FM1_FILTRE1"), 0.0f);
        w->setParameter(parameter("INPUT_FILTRE1"), 0.0f);
        w->setParameter(parameter("AMOUNT_FM1_FILTRE1"), 0.0959548801f);
        Stereo out;
        sendMidi(*w, 0x90, 78, 19);
        render(*w, out, static_cast<int>(rate * 0.4f));
        sendMidi(*w, 0x80, 78, 0);
        render(*w, out, static_cast<int>(rate * 0.2f));
        EXPECT_EQ(firstNonFinite(out), -1);
    }
}

TEST_F(WeaverFiniteTest, NonFiniteInputSamplesAreHeardAsSilence) {
    // The wah filters the input; a NaN and an infinity in it must not stay in the filters.
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        auto w = effect(44100.0f, "Filters", "LFO_Wah");
        const int poisoned = 3000;
        const auto input = [&](int n) {
            return n == poisoned ? bad
                                 : 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi *
                                                                       440.0 * n / 44100.0));
        };
        Stereo out;
        render(*w, out, 44100, 512, input);
        EXPECT_EQ(firstNonFinite(out), -1);
        float late = 0.0f;
        for (std::size_t i = 22050; i < out.left.size(); ++i)
            late = std::max(late, std::fabs(out.left[i]));
        EXPECT_GT(late, 0.01f) << "the input is still heard";
    }
}

TEST_F(WeaverFiniteTest, AutoWahCutoffAutomatedInLargeHostBlocksMakesNoBurst) {
    // A quiet sine into the envelope-followed resonant low-passes while the host moves both
    // cutoffs along a fast triangle (0.05 to 0.6, 4096 frames), once per host block: blocks of
    // 512 frames set it in large steps, blocks of 64 in fine ones. Neither may burst above what
    // the wah makes of the sine at a held cutoff of the triangle's range; a sweep across the
    // resonance may ring somewhat above that, not the tenfold the cutoff's restarts made.
    const auto input = [](int n) {
        return 0.02f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * n / 44100.0));
    };
    // The peak after the first 0.1 s; `held` >= 0 holds the cutoff there instead.
    auto peak = [&](int hostBlock, int frames, float held = -1.0f) {
        auto w = effect(44100.0f, "Filters", "Auto_Wah", hostBlock);
        // A stronger resonance than the preset's own, where the restarts' ringing stands out.
        for (const char* name : {"RES_FILTRE1", "RES_FILTRE2"})
            w->setParameter(parameter(name), 0.5f);
        Stereo out;
        for (int at = 0; at < frames; at += hostBlock) {
            const double phase = (at % 4096) / 4096.0;
            const double triangle = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
            const float cutoff = held >= 0.0f ? held : static_cast<float>(0.05 + 0.55 * triangle);
            for (const char* name : {"FREQ_FILTRE1", "FREQ_FILTRE2"})
                w->setParameter(parameter(name), cutoff);
            render(*w, out, hostBlock, hostBlock, [&](int n) { return input(at + n); });
        }
        float p = 0.0f;
        for (std::size_t i = 4410; i < out.left.size(); ++i)
            p = std::max({p, std::fabs(out.left[i]), std::fabs(out.right[i])});
        return p;
    };
    float held = 0.0f;
    for (int k = 0; k <= 11; ++k)
        held = std::max(held, peak(512, 11025, 0.05f + 0.05f * static_cast<float>(k)));
    const float fine = peak(64, 44100);
    const float coarse = peak(512, 44100);
    EXPECT_LT(fine, 2.0f * held);
    EXPECT_LT(coarse, 2.0f * held);
    EXPECT_LT(coarse, 1.2f * fine);
}

TEST_F(WeaverFiniteTest, AVoiceThatTurnsNonFiniteIsResetWithinTheBlockAndTheOthersPlayOn) {
    // Two instances play the same chord; in one, a NaN is put into one voice's filter memory
    // (standing in for any fault that makes a voice's state non-finite). Within that block the
    // voice is left out and cleared, the output stays finite and keeps the other voices, whose
    // filters run on exactly as in the untouched instance; the voice then sounds again.
    constexpr int kBlock = engine::kBlockSize;
    auto clean = instrument("Pads", "Strings_Ensemble", kBlock);
    auto poisoned = instrument("Pads", "Strings_Ensemble", kBlock);
    Stereo a, b;
    for (CWeaver* w : {clean.get(), poisoned.get()})
        for (int key : {40, 47, 52})
            sendMidi(*w, 0x90, key, 100);
    render(*clean, a, 500 * kBlock, kBlock);
    render(*poisoned, b, 500 * kBlock, kBlock);
    engine::MultimodeFilter& filter = poisoned->synthEngine().filter(0);
    std::vector<int> playing;
    for (int v = 0; v < engine::kMaxVoices; ++v)
        if (filter.voice(v).state == engine::kVoicePlaying) playing.push_back(v);
    ASSERT_EQ(playing.size(), 3u);
    const int hit = playing[1];
    // The filter offers its voices read-only; the engine owns them, so the cast is sound.
    const_cast<engine::FilterVoice&>(filter.voice(hit)).y[0] =
        std::numeric_limits<double>::quiet_NaN();

    render(*clean, a, kBlock, kBlock);
    render(*poisoned, b, kBlock, kBlock);
    EXPECT_EQ(firstNonFinite(b), -1);
    float heard = 0.0f;
    for (std::size_t i = b.left.size() - kBlock; i < b.left.size(); ++i)
        heard = std::max(heard, std::fabs(b.left[i]));
    EXPECT_GT(heard, 0.01f) << "the other voices are heard in that block";
    const engine::FilterVoice& reset = filter.voice(hit);
    for (double y : reset.y)
        EXPECT_EQ(y, 0.0);
    EXPECT_EQ(reset.lastState, engine::kVoiceIdle) << "restarts when next processed";

    render(*clean, a, 20 * kBlock, kBlock);
    render(*poisoned, b, 20 * kBlock, kBlock);
    EXPECT_EQ(firstNonFinite(b), -1);
    engine::MultimodeFilter& reference = clean->synthEngine().filter(0);
    for (int v : playing) {
        const float* mine = filter.output(v);
        const float* theirs = reference.output(v);
        float level = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            level = std::max(level, std::fabs(mine[i]));
            if (v != hit) {
                EXPECT_EQ(mine[i], theirs[i]) << "voice " << v << " sample " << i;
            }
        }
        EXPECT_GT(level, 0.0f) << "voice " << v << " sounds";
    }
}

} // namespace
