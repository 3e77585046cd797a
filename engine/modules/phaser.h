// Phaser: a mono signal into a stereo phaser. Each side runs a chain of 6 or 12 first-order
// allpass sections, y[n] = r (u[n] + y[n-1]) - u[n-1] with r = (2 - w) / (w + 2) and
// w = 2 pi f / rate, whose corner f = centre * 4^(LFO * depth) is swept by a two-phase sine LFO
// (the right side reads the LFO's second phase) and kept within 20 .. 22000 Hz. The chain's
// previous output, through five one-pole low-pass sections (K = rate / (pi f), or
// rate / (2 pi f) with 12 sections), is fed back into its input with the feedback gain
// (-0.99 .. 0.99). A side's value (input + chain output) / 2, times the level, is added into its
// output buffer (never overwriting it). Level, centre, depth and feedback glide with a 3 us time
// constant and snap to their targets once all are within 0.0001.
//
// Thirteen consecutive exactly-zero input samples clear the memory of both sides. NaN settings
// take their defaults (0 dB, 100 Hz, depth 0.5, feedback 0, 0.015 Hz, offset 0). The input may
// be the same buffer as an output.
#pragma once

#include "engine/dsp/table_lfo.h"
#include "engine/module_types.h"

#include <array>

namespace engine {

class Phaser {
public:
    static constexpr int kCodeSettings = 25;
    static constexpr int kMaxStages = 12;
    static constexpr int kLowPassSections = 5;
    static constexpr int kZeroRun = 12; // memory is cleared when the run of zeros exceeds this
    static constexpr float kMaxFeedback = 0.99f;
    static constexpr float kMinCorner = 20.0f;
    static constexpr float kMaxCorner = 22000.0f;
    static constexpr float kDefaultLfoHz = 0.015f;
    static constexpr float kDefaultCentre = 100.0f;
    static constexpr float kDefaultDepth = 0.5f;

    // Thread: UI (engine init). Reads the configuration's sampleRate. Always 0.
    int init(const ModuleConfig& config) noexcept;
    // Thread: UI (engine release). Nothing is held outside the object; may be called again.
    void release() noexcept;
    // Thread: audio.
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 25: word 2 stage count (int: 6, any other value 12), word 3 centre
    // (Hz), word 4 LFO rate (Hz), word 5 depth, word 6 feedback (clamped to -0.99 .. 0.99),
    // word 7 phase offset of the right side (1 = half a cycle), word 8 level (dB). Returns 0.
    int message(const ModuleMessage& msg, int code) noexcept;
    // Thread: audio. Adds count samples of phaser from input into left and right.
    void process(const float* input, float* left, float* right, int count) noexcept;
    // Thread: audio. Zeroes the signal memory of both sides.
    void clear() noexcept;

    // Inspection. Thread: audio.
    const dsp::TwoPhaseLfo& lfo() const noexcept { return lfo_; }
    int stages() const noexcept { return stages_; }

private:
    struct Side {
        std::array<double, kMaxStages> apIn{};
        std::array<double, kMaxStages> apOut{};
        std::array<double, kLowPassSections> lpIn{};
        std::array<double, kLowPassSections> lpOut{};
        double last = 0.0; // the chain's previous output
    };

    template <int Stages>
    void run(const float* input, float* left, float* right, int count) noexcept;
    template <int Stages> double side(Side& s, double x, double f, double feedback) noexcept;

    float sampleRate_ = 44100.0f;
    double wScale_ = 0.0;
    double kScale_ = 0.0;
    float kFast_ = 1.0f;
    float levelTarget_ = 1.0f, level_ = 1.0f;
    float centreTarget_ = kDefaultCentre, centre_ = kDefaultCentre;
    float depthTarget_ = kDefaultDepth, depth_ = kDefaultDepth;
    float feedbackTarget_ = 0.0f, feedback_ = 0.0f;
    bool settled_ = true;
    int stages_ = 6;
    int zeroCount_ = 0;
    dsp::TwoPhaseLfo lfo_;
    Side left_;
    Side right_;
};

} // namespace engine
