// StereoDelay: a two-line echo. Each sample, a = left line at the left delay and b = right line
// at the right delay (whole samples: the delay is truncated, and a delay of D samples answers an
// input D + 1 samples later); the lines take
//   left  <- xL + fbL a + crossRL b,     right <- xR + fbR b + crossLR a,
// and a * level, b * level are added into the output buffers (never overwriting them). The mono
// entry feeds its input to both lines. Gains and level glide with a 3 us time constant and snap
// to their targets once all are within 0.0001.
//
// Settings (code 22) are in ms and dB; delays may follow a tempo (a beat = 60000 / bpm ms, a
// beat factor n > 0 is n beats, n < 0 is 1/-n beat) and are limited to 0 .. 3000 ms; each line's
// feedback is at most 0.99 and its feedback plus the cross feeding it at most 0.99, so echoes
// always decay. Before the first setting the feedback and cross gains are 0. NaN settings (and
// +inf dB) take their defaults (1000 ms, no feedback or cross, 0 dB, no tempo). The inputs may
// be the same buffers as the outputs.
//
// Once whole blocks of exactly 0 have been read and written for as many samples as the lines
// hold, the lines hold only zeros: a silent block with settled gains then changes nothing and
// is passed over.
#pragma once

#include "engine/dsp/delay_line.h"
#include "engine/module_types.h"

#include <array>

namespace engine {

class StereoDelay {
public:
    static constexpr int kCodeSettings = 22;
    static constexpr float kMaxDelayMs = 3000.0f;
    static constexpr float kDefaultDelayMs = 1000.0f;
    static constexpr float kMaxLoopGain = 0.99f;

    // Gains, in the order of their targets.
    enum Gain { kLevel, kFeedbackLeft, kFeedbackRight, kCrossRightToLeft, kCrossLeftToRight };

    // Thread: UI (engine init). 0 ok, 1 out of memory.
    int init(int sampleRate) noexcept;
    // Thread: UI (engine release). Frees both lines; may be called again.
    void release() noexcept;
    // Thread: UI. Retries the lines' memory after a failed init; 0 ok, 1 out of memory.
    int ensureBuffers() noexcept;
    // Thread: UI, while the effect is not rendering (the host's rate change). Sizes the lines
    // for `rate` (see DelayLine::resize); 0 ok, 1 out of memory (the lines keep theirs).
    int resize(float rate) noexcept;
    // Thread: audio. The lines keep their memory (see DelayLine).
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 22: word 0 left delay (ms), 1 left beat factor (int), 2 left feedback
    // (dB), 3 right beat factor (int), 4 right delay (ms), 5 right feedback (dB), 6 cross right
    // into left (dB), 7 cross left into right (dB), 8 tempo sync (int, nonzero on), 9 tempo
    // (bpm), 10 level (dB). Other codes do nothing. Returns 0.
    int message(const ModuleMessage& msg, int code) noexcept;
    // Thread: audio. Adds count samples of echoes into left and right.
    void processMono(const float* input, float* left, float* right, int count) noexcept;
    void processStereo(const float* inLeft, const float* inRight, float* left, float* right,
                       int count) noexcept;
    // Thread: audio. Zeroes both lines.
    void clear() noexcept;

    // Inspection. Thread: audio.
    float delayMs(int side) const noexcept { return side == 0 ? delayLeft_ : delayRight_; }
    float gainTarget(Gain g) const noexcept { return targets_[static_cast<std::size_t>(g)]; }
    float gain(Gain g) const noexcept { return gains_[static_cast<std::size_t>(g)]; }

private:
    template <int K>
    void run(const float* inLeft, const float* inRight, float* left, float* right,
             int count) noexcept;
    void process(const float* inLeft, const float* inRight, float* left, float* right,
                 int count) noexcept;

    float sampleRate_ = 44100.0f;
    float kFast_ = 1.0f;
    std::array<float, 5> gains_{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 5> targets_{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool settled_ = true;
    float delayLeft_ = kDefaultDelayMs;
    float delayRight_ = kDefaultDelayMs;
    dsp::DelayLine leftLine_;
    dsp::DelayLine rightLine_;
    int zeros_ = 0; // samples of whole blocks that read and wrote only zeros (capped)
};

} // namespace engine
