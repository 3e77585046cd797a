// A MultimodeFilter on 32 voices with test sources for its audio, FM 1 and resonance inputs,
// driven block by block, and the measurements the filter tests share.
#pragma once

#include "engine/modules/multimode_filter.h"
#include "engine/voice_output.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace filter_test {

using engine::MultimodeFilter;
using engine::VoiceOutput;

constexpr float kRate = 44100.0f;
constexpr int kBlock = engine::kBlockSize;

using Signal = std::function<float(int)>; // sample n -> value

inline Signal sine(double hz, double amplitude = 1.0, double rate = kRate) {
    return [=](int n) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
    };
}
inline Signal constant(float value) {
    return [=](int) { return value; };
}
// Deterministic white-ish noise in [-1, 1).
inline Signal noise(std::uint32_t seed = 1) {
    return [seed](int n) {
        std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u + seed * 40503u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return static_cast<float>(h) / 2147483648.0f - 1.0f;
    };
}

class FilterRig {
public:
    enum class Rate { Block, Audio };

    explicit FilterRig(float rate = kRate) {
        engine::ModuleConfig config;
        config.voices = engine::kMaxVoices;
        initResult = filter.init(config, 2, static_cast<int>(kRate));
        if (rate != kRate) filter.setSampleRate(rate);
        audio.allocate({0, 0, engine::kPortSignal});
        fmBlock.allocate({1, 0, engine::kPortSignal});
        fmAudio.allocate({0, 0, engine::kPortSignal});
        rmBlock.allocate({1, 0, engine::kPortSignal});
        rmAudio.allocate({0, 0, engine::kPortSignal});
        for (int v = 0; v < engine::kMaxVoices; ++v) {
            filter.setAudioInput(&audio.port(v), v);
            filter.acquireOutput(0, v);
        }
        // No drift: the applied cutoff is exactly the target.
        message().setF(15, 2e-6f).setF(16, 0.0f);
        filter.message(msg, 11);
    }

    engine::ModuleMessage& message() {
        msg = engine::ModuleMessage{};
        return msg;
    }

    void set(int v, int mode, float cutoff, float resonance, float gainDb = 0.0f,
             float width = 1.0f) {
        message().setI(3, v).setF(5, cutoff).setF(6, resonance).setF(7, width).setI(8, mode);
        msg.setF(9, gainDb);
        filter.message(msg, 3);
    }
    void setState(int v, std::int32_t state) {
        message().setI(3, v).setI(4, state);
        filter.message(msg, 4);
    }
    void play(int v) { setState(v, engine::kVoicePlaying); }
    void gains(float g1, float g2, float g3, float rmAmount) {
        message().setF(10, g1).setF(11, g2).setF(12, g3).setF(13, rmAmount);
        filter.message(msg, 5);
    }

    // FM 1 from a block-rate or audio-rate source (all voices).
    void connectFm(Rate r, Signal s) {
        VoiceOutput& src = r == Rate::Block ? fmBlock : fmAudio;
        for (int v = 0; v < engine::kMaxVoices; ++v)
            filter.connectInput(13, &src.port(v), v);
        fmSignal = std::move(s);
        fmSource = &src;
    }
    void connectRm(Rate r, Signal s) {
        VoiceOutput& src = r == Rate::Block ? rmBlock : rmAudio;
        for (int v = 0; v < engine::kMaxVoices; ++v)
            filter.connectInput(16, &src.port(v), v);
        rmSignal = std::move(s);
        rmSource = &src;
    }

    // One block: every voice's input from `in` (sample index from the rig's clock), then
    // process. Block-rate sources hold the value of the block's first sample.
    void block(const Signal& in) {
        auto fill = [&](VoiceOutput* src, const Signal& s) {
            if (src == nullptr) return;
            const bool perBlock = src->port(0).controlRate != 0;
            for (int v = 0; v < engine::kMaxVoices; ++v)
                for (int i = 0; i < kBlock; ++i)
                    src->data(v)[i] = s(perBlock ? clock : clock + i);
        };
        for (int v = 0; v < engine::kMaxVoices; ++v)
            for (int i = 0; i < kBlock; ++i)
                audio.data(v)[i] = in(clock + i);
        fill(fmSource, fmSignal);
        fill(rmSource, rmSignal);
        filter.process();
        clock += kBlock;
    }

    // Renders `samples` (rounded up to whole blocks) and returns voice v's output.
    std::vector<float> run(int samples, const Signal& in, int v = 0) {
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(samples + kBlock));
        while (static_cast<int>(out.size()) < samples) {
            block(in);
            const float* o = filter.output(v);
            out.insert(out.end(), o, o + kBlock);
        }
        return out;
    }

    MultimodeFilter filter;
    int initResult = -1;
    engine::ModuleMessage msg;
    VoiceOutput audio, fmBlock, fmAudio, rmBlock, rmAudio;
    VoiceOutput* fmSource = nullptr;
    VoiceOutput* rmSource = nullptr;
    Signal fmSignal, rmSignal;
    int clock = 0;
};

// Amplitude of the component at hz in out[start, start + n) (n whole periods long).
inline double amplitudeAt(const std::vector<float>& out, double hz, int start, int n,
                          double rate = kRate) {
    double re = 0.0, im = 0.0;
    for (int k = start; k < start + n; ++k) {
        const double ph = 2.0 * std::numbers::pi * hz * k / rate;
        re += out[static_cast<std::size_t>(k)] * std::cos(ph);
        im += out[static_cast<std::size_t>(k)] * std::sin(ph);
    }
    return 2.0 * std::sqrt(re * re + im * im) / n;
}

inline double toDb(double gain) {
    return 20.0 * std::log10(std::max(gain, 1e-30));
}

} // namespace filter_test
