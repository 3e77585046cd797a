// TableLfo and TwoPhaseLfo: slow sine LFOs read from a table, with an exponential depth look-up.
//
// The phase runs in table points (8192 per cycle): each tick adds secondsPerCall * 8192 * f and,
// past point 8191, drops by 8192; the value is the sine table read linearly at the phase
// (-1 .. 1). depth(d) = 4^(value * d), read from a table of 4^x (x = -1 .. 1, 4095 points per
// unit); positions outside the table read its ends, so any d is safe, |value * d| <= 1 is exact.
// TwoPhaseLfo ticks once per sample and also reads a second phase, `offset` points behind the
// first (offset word 1 = 4096 points = half a cycle).
//
// Frequencies are in hertz, at least 1e-6 and at most kMaxFrequency; NaN gives the default
// 0.1 Hz. The two tables are shared by every LFO of the process: built once, on the first init
// (UI thread), and never written afterwards, so init cannot fail and nothing is freed.
#pragma once

#include "engine/module_types.h"

#include <array>

namespace engine::dsp {

struct LfoTables {
    static constexpr int kPoints = 8192;
    static constexpr float kDepthScale = 4095.0f;
    static constexpr float kDepthOffset = 4095.0f;
    static constexpr int kDepthLastIndex = 8190; // interpolation's lower point, at most
    std::array<float, kPoints + 1> sine{};       // sin(2 pi i / 8192), guard point = point 0
    std::array<float, kPoints> depth{};          // 4^((2i - 8190) / 8190)

    // Thread: any. The process-wide tables (built on the first call).
    static const LfoTables& get() noexcept;
};

class TableLfo {
public:
    static constexpr int kCodeFrequency = 113;
    static constexpr float kMinFrequency = 1e-6f;
    static constexpr float kMaxFrequency = 20000.0f;
    static constexpr float kDefaultFrequency = 0.1f;

    // Thread: UI. stepCount: samples per tick. 0 (the tables cannot fail).
    int init(float rate, int stepCount) noexcept;
    // Thread: UI. Nothing to free (the tables are shared).
    void release() noexcept {}
    // Thread: audio.
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 113: frequency = word 0.
    void message(const ModuleMessage& msg, int code) noexcept;
    void setFrequency(float hz) noexcept;

    // Thread: audio. Advances one step; returns and keeps the value.
    float tick() noexcept {
        phase_ += increment_;
        if (phase_ > 8191.0f) wrap(phase_);
        value_ = readSine(phase_);
        return value_;
    }
    // Thread: audio. Advances `steps` steps at once, as many tick() calls would, reading the
    // table only for the last one. The phase never falls between wraps, so four steps that end
    // at or below the wrap point needed no wrap on the way: they are taken without the test
    // (same additions, same result), and only a run that passes it is stepped one by one.
    void advance(int steps) noexcept {
        if (steps <= 0) return;
        float p = phase_;
        const float inc = increment_;
        int i = 0;
        if (inc >= 0.0f) {
            for (; i + 4 <= steps; i += 4) {
                const float q = p + inc + inc + inc + inc;
                if (!(q <= 8191.0f)) break;
                p = q;
            }
        }
        for (; i < steps; ++i) {
            p += inc;
            if (p > 8191.0f) wrap(p);
        }
        phase_ = p;
        value_ = readSine(p);
    }
    float depth(float d) const noexcept { return readDepth(value_ * d); }

    float value() const noexcept { return value_; }
    float phase() const noexcept { return phase_; }
    float frequency() const noexcept { return frequency_; }

protected:
    static void wrap(float& phase) noexcept;
    float readSine(float phase) const noexcept {
        const int i = static_cast<int>(phase); // the phase lies in (-1, 8192)
        const float f = phase - static_cast<float>(i);
        return (1.0f - f) * sine_[i] + f * sine_[i + 1];
    }
    float readDepth(float x) const noexcept {
        float pos = x * LfoTables::kDepthScale + LfoTables::kDepthOffset;
        if (!(pos > 0.0f)) pos = 0.0f;
        if (pos > static_cast<float>(LfoTables::kPoints - 1))
            pos = static_cast<float>(LfoTables::kPoints - 1);
        int i = static_cast<int>(pos);
        if (i > LfoTables::kDepthLastIndex) i = LfoTables::kDepthLastIndex;
        const float f = pos - static_cast<float>(i);
        return depth_[i] + f * (depth_[i + 1] - depth_[i]);
    }
    void updateIncrement() noexcept { increment_ = secondsPerCall_ * 8192.0f * frequency_; }

    const float* sine_ = nullptr;
    const float* depth_ = nullptr;
    float rate_ = 44100.0f;
    float period_ = 1.0f / 44100.0f;
    int stepCount_ = 1;
    float secondsPerCall_ = 1.0f / 44100.0f;
    float frequency_ = kDefaultFrequency;
    float increment_ = 0.0f;
    float phase_ = 0.0f;
    float value_ = 0.0f;
};

class TwoPhaseLfo : private TableLfo {
public:
    using TableLfo::frequency;
    using TableLfo::kCodeFrequency;
    using TableLfo::phase;
    using TableLfo::release;
    using TableLfo::setFrequency;

    // Thread: UI. One tick per sample. 0.
    int init(float rate) noexcept;
    // Thread: audio.
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 113: frequency = word 0; phase offset = word 2 * 4096 points.
    void message(const ModuleMessage& msg, int code) noexcept;
    void setOffset(float halfCycles) noexcept;

    // Thread: audio. Advances one sample and reads both phases.
    void tick() noexcept {
        phase_ += increment_;
        if (phase_ > 8191.0f) wrap(phase_);
        float second = phase_ - offset_;
        if (second < 0.0f) {
            second += 8192.0f;
            if (second >= 8192.0f) second = 0.0f; // a tiny negative rounds up to 8192
        }
        value_ = readSine(phase_);
        valueB_ = readSine(second);
    }
    float depthA(float d) const noexcept { return readDepth(value_ * d); }
    float depthB(float d) const noexcept { return readDepth(valueB_ * d); }

    float valueA() const noexcept { return value_; }
    float valueB() const noexcept { return valueB_; }
    float offset() const noexcept { return offset_; }

private:
    float offset_ = 0.0f; // table points in [0, 8192)
    float valueB_ = 0.0f;
};

} // namespace engine::dsp
