// StereoChorus: a mono signal into a stereo chorus. The input runs into two delay lines (left,
// right; 1000 ms, B-spline reader of inverted sign) read by one, two or three taps; tap n reads
// at m_n * base delay + the side's stereo offset, where m_n = 4^(LFO_n * depth) is refreshed
// after each read from its own sine LFO (LFO 2 and 3 at 0.707106 and 0.353553 times LFO 1's
// rate). A fourth LFO moves the stereo offsets in opposite directions: s = spread * 50 ms,
// left = s + s v, right = s - s v. The taps' sum, times the level, is added into the two output
// buffers (never overwriting them). Level, depth and base delay glide with a 3 us time constant.
//
// Once the input has been exactly 0 for as many samples as the lines hold, the lines hold only
// zeros and the taps add nothing: a silent block then only moves the glides and the LFOs on, as
// the full pass would, and leaves the lines as they are.
//
// Units: level in dB, delays in ms, LFO rates in Hz, depth 0..1. Reads are clamped inside the
// lines, so any setting is safe; NaN settings take their defaults (0 dB, 5 ms, depth 0.5,
// spread word 0.4, 0.015 Hz). The input may be the same buffer as an output.
#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/dsp/table_lfo.h"
#include "engine/module_types.h"

#include <array>

namespace engine {

class StereoChorus {
public:
    static constexpr int kCodeSettings = 25;
    static constexpr float kLineMs = 1000.0f;
    static constexpr float kDefaultLfoHz = 0.015f;
    static constexpr float kDefaultBaseMs = 5.0f;
    static constexpr float kDefaultDepth = 0.5f;
    static constexpr float kDefaultSpread = 0.1f;

    // Thread: UI (engine init). Reads the configuration's sampleRate. 0 ok, 1 out of memory.
    int init(const ModuleConfig& config) noexcept;
    // Thread: UI (engine release). Frees both lines; may be called again.
    void release() noexcept;
    // Thread: UI. Retries the lines' memory after a failed init; 0 ok, 1 out of memory.
    int ensureBuffers() noexcept;
    // Thread: UI, while the effect is not rendering (the host's rate change). Sizes the lines
    // for `rate` (see DelayLine::resize); 0 ok, 1 out of memory (the lines keep theirs).
    int resize(float rate) noexcept;
    // Thread: audio. The lines keep their memory (see DelayLine).
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 25: word 2 extra taps (int: 0 one tap, 1 two, other three), word 3
    // tap LFO rate (Hz), word 4 depth (at most 1), word 5 stereo LFO rate (Hz), word 6 stereo
    // spread (x 0.25), word 7 base delay (ms, 0..1000), word 8 level (dB). Returns 0.
    int message(const ModuleMessage& msg, int code) noexcept;
    // Thread: audio. Adds count samples of chorus from input into left and right.
    void process(const float* input, float* left, float* right, int count) noexcept;
    // Thread: audio. Zeroes both lines.
    void clear() noexcept;

    // Inspection. Thread: audio.
    const dsp::TableLfo& lfo(int k) const noexcept { return lfos_[static_cast<std::size_t>(k)]; }

private:
    template <int K> void run(const float* input, float* left, float* right, int count) noexcept;
    // The glides and LFOs of count samples, without the lines (which hold only zeros).
    void runQuiet(int count) noexcept;

    float sampleRate_ = 44100.0f;
    float kFast_ = 1.0f;
    float levelTarget_ = 1.0f;
    float level_ = 1.0f;
    int extraTaps_ = 0;
    float baseTarget_ = kDefaultBaseMs;
    float base_ = kDefaultBaseMs;
    float depthTarget_ = kDefaultDepth;
    float depth_ = kDefaultDepth;
    float spread_ = kDefaultSpread;
    std::array<float, 3> tapFactor_{};
    float offsetLeft_ = 0.0f;
    float offsetRight_ = 0.0f;
    dsp::DelayLine leftLine_;
    dsp::DelayLine rightLine_;
    std::array<dsp::TableLfo, 4> lfos_{}; // taps 1..3, stereo offset
    int zeros_ = 0; // samples of exactly 0 pushed since the last other one (capped)
};

} // namespace engine
