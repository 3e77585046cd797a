// DelayLine: a mono delay line read at a fractional delay given in milliseconds.
//
// The samples live in a ring of N that is written downwards, so the sample k positions older
// than the newest, s[k], sits at (newest + k) mod N; the first two ring positions are mirrored
// past its end, so the two or three neighbouring samples an interpolating read takes are always
// contiguous and a read wraps at most once. A read at t ms takes d = t * (rate / 1000) samples,
// i = trunc(d), f = d - i, and returns by kind:
//   kNearest (5)  s[i]
//   kAllpass (2)  v = (1 - f)(s[i] - v') + s[i+1], v' the previous result of this reader
//   kBSpline (4)  -(0.5 (1-f)^2 s[i] + (0.5 + f - f^2) s[i+1] + 0.5 f^2 s[i+2])  (inverted sign)
//   any other     (1 - f) s[i] + f s[i+1]
// d is clamped into [0, N - 3] (NaN reads at 0), so every read stays inside the line.
//
// Memory is taken only by init, resize and ensureBuffer (UI thread, while the line is not in
// use): enough for the line's longest delay at the rate given (init's, then resize's), and
// never less than at 48 kHz, so that an instance made at 44.1 kHz in a host at 44.1 or 48 kHz
// has no line sized twice. The rate may change afterwards on the audio thread: the line then
// uses N = ceil(longest delay in samples at that rate) + 4 of the memory it holds (at most all
// of it: above the rate of the last resize the longest delays shorten), and starts again from
// silence when N changes. Clearing and rate changes cost the same at any line length: the line
// counts the samples pushed since, and reads of older positions give 0. Without memory
// (allocation failed), ready() is false: push does nothing and read returns 0.
#pragma once

#include "engine/dsp/resident_array.h"
#include "engine/module_types.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace engine::dsp {

class DelayLine {
public:
    enum Kind : int { kAllpass = 2, kLinear = 3, kBSpline = 4, kNearest = 5 };
    // Message code that sets the interpolation kind (word 1, integer).
    static constexpr int kCodeKind = 2;

    // The lowest rate the memory is sized for.
    static constexpr float kLeastSizingRate = 48000.0f;

    // Thread: UI. Allocates and zeroes the line for maxMs milliseconds; kind 4, reader state 0.
    // 0 ok, 1 out of memory (the line then stays without memory until ensureBuffer succeeds).
    int init(float rate, float maxMs) noexcept;
    // Thread: UI. Allocates and zeroes the memory when it is missing; 0 ok, 1 out of memory.
    int ensureBuffer() noexcept;
    // Thread: UI, while the line is not in use (the host's rate change, processing suspended).
    // Holds exactly the memory for the longest delay at `rate` (at kLeastSizingRate for a
    // lower rate) and starts from silence when that changes; 0 ok, 1 out of memory (the line
    // keeps what it held).
    int resize(float rate) noexcept;
    // Thread: UI. Frees the memory; may be called again.
    void release() noexcept;

    // Thread: audio. Stores the rate; when the samples in use change, the line falls silent.
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 2: interpolation kind = word 1. Other codes do nothing.
    void message(const ModuleMessage& msg, int code) noexcept;
    // Thread: audio. Silences the line at once: reads reach no sample pushed before it.
    void clear() noexcept;

    bool ready() const noexcept { return buffer_ != nullptr; }
    int kind() const noexcept { return kind_; }
    // Samples in use (N) and samples per millisecond at the current rate.
    int capacity() const noexcept { return capacity_; }
    float samplesPerMs() const noexcept { return samplesPerMs_; }
    // The longest delay a read reaches, in samples.
    float maxDelaySamples() const noexcept { return maxDelay_; }

    // Thread: audio. Appends one sample. Requires ready() (checked by the generic read/push
    // wrappers below; the effects check it once per block).
    void pushUnchecked(float x) noexcept {
        buffer_[write_] = x;
        if (write_ < kMirrored) buffer_[capacity_ + write_] = x;
        newest_ = write_;
        write_ = (write_ == 0 ? capacity_ : write_) - 1;
        if (written_ < capacity_) ++written_;
    }
    void push(float x) noexcept {
        if (ready()) pushUnchecked(x);
    }

    // Thread: audio. Reads with interpolation K resolved by the caller; requires ready().
    template <int K> float readAs(float ms) noexcept {
        float d = ms * samplesPerMs_;
        if (!(d > 0.0f)) d = 0.0f;
        if (d > maxDelay_) d = maxDelay_;
        const int i = static_cast<int>(d);
        const float f = d - static_cast<float>(i);
        int at = newest_ + i;
        if (at >= capacity_) at -= capacity_;
        const float* p = buffer_.get() + at; // p[k]: s[i + k]
        float s0 = p[0], s1 = 0.0f, s2 = 0.0f;
        if constexpr (K != kNearest) s1 = p[1];
        if constexpr (K == kBSpline) s2 = p[2];
        if (i + 2 >= written_) [[unlikely]] { // older than the last clear: silence
            if (i >= written_) s0 = 0.0f;
            if (i + 1 >= written_) s1 = 0.0f;
            s2 = 0.0f;
        }
        if constexpr (K == kNearest) {
            return s0;
        } else if constexpr (K == kAllpass) {
            state_ = (1.0f - f) * (s0 - state_) + s1;
            return state_;
        } else if constexpr (K == kBSpline) {
            const float g = 1.0f - f;
            return -(0.5f * g * g * s0 + (0.5f + f - f * f) * s1 + 0.5f * f * f * s2);
        } else {
            return (1.0f - f) * s0 + f * s1;
        }
    }
    // Thread: audio. Reads with the line's own kind; 0 without memory.
    float read(float ms) noexcept;

    // Calls fn with std::integral_constant<int, K> for the interpolation K of `kind`, so a
    // caller resolves the kind once per block and runs a loop specialised for it.
    template <class Fn> static void withKind(int kind, Fn&& fn) {
        switch (kind) {
        case kAllpass:
            fn(std::integral_constant<int, kAllpass>{});
            break;
        case kBSpline:
            fn(std::integral_constant<int, kBSpline>{});
            break;
        case kNearest:
            fn(std::integral_constant<int, kNearest>{});
            break;
        default:
            fn(std::integral_constant<int, kLinear>{});
            break;
        }
    }

private:
    int capacityFor(float rate) const noexcept;
    void restart() noexcept;
    std::size_t floats() const noexcept { return static_cast<std::size_t>(allocated_) + kMirrored; }

    // Ring positions 0 .. kMirrored - 1 are also stored at N .. N + kMirrored - 1.
    static constexpr int kMirrored = 2;

    ResidentArray<float> buffer_;
    int allocated_ = 0; // N the memory holds (N + kMirrored floats)
    int capacity_ = 0;  // N in use
    float maxMs_ = 0.0f;
    float rate_ = 44100.0f;
    float samplesPerMs_ = 44.1f;
    float maxDelay_ = 0.0f;
    int write_ = 0;   // the next sample's position; runs downwards
    int newest_ = 0;  // the newest sample's position
    int written_ = 0; // samples pushed since the last clear, at most N
    int kind_ = kBSpline;
    float state_ = 0.0f;
};

} // namespace engine::dsp
