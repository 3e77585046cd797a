// Saturator: 2x oversampled arctangent soft clipper, one independent state per channel.
//
// Per input sample x[n] of a channel:
//   up-sampling   u1 = 2 * sum_{j=1..32} x[n-j] * h[2j],  u0 = 2 * sum_{j=1..32} x[n-j] * h[2j-1]
//                 (h = halfbandFir; x[n] itself enters with the next sample). The taps are
//                 symmetric (h[2j-1] == h[66-2j]), so the two branches are computed from folded
//                 pairs p = x[n-j], q = x[n-33+j], j = 1..16:
//                   A = sum (h[2j] + h[2j-1]) * (p + q),  B = sum (h[2j] - h[2j-1]) * (p - q),
//                   u1 = A + B,  u0 = A - B,
//   shaping       s = atan(u) read from the shared atanTable (linear between points); outside
//                 [-10, 10) the table's end points, atan(-10) and atan(9.9988),
//   down-sampling y[n] = sum_{j=0..65} d[m-j] * h[j] over the 2x stream d = .. s(u0), s(u1),
//                 folded the same way: y[n] = sum_{k=0..32} h[2k] * (s1[n-k] + s0[n-32+k]).
// Small signals pass with their level (DC gain 1.0063234527635552 * 1.0071322244466105, ripple
// within 0.15 dB up to 15 kHz at 44.1 kHz) and a delay of kDelaySamples; large ones approach
// atan(10) ~ 1.4711 in magnitude. NaN shapes to 0, so the output stays finite for any input.
//
// Channels in groups of four: channel c is lane c % 4 of group c / 4 (dsp/voice_group.h). The
// histories are kept as structure of arrays per group (one float per lane and history sample),
// so processGroup runs the four channels of a group in the lanes of one register; process runs
// one channel on its own. Both compute every sample with the same operations in the same order,
// so a channel's output does not depend on which of the two ran it.
//
// The caller: init (allocates the channel states), process blocks of any length in place with a
// channel number below channels() (other numbers leave the block untouched), clear a channel
// when its voice falls silent. The arctangent table is built once per process on first use and
// never changes afterwards.
#pragma once

#include "engine/constants.h"
#include "engine/dsp/voice_group.h"

#include <array>
#include <memory>

namespace engine::dsp {

// The process-wide arctangent table: point i = atan((i - 8192) * 20 / 16384), i = 0 .. 16383.
struct AtanTable {
    static constexpr int kPoints = 16384;
    static constexpr float kScale = 819.2f; // points per unit of argument
    static constexpr float kCentre = 8192.0f;
    std::array<float, kPoints> points;
};

// The shared table, built on the first call (thread-safe) and immutable afterwards.
// Thread: any; call it outside the audio thread first (Saturator::init does).
const AtanTable& atanTable();

class Saturator {
public:
    // Delay of the whole (linear-phase) chain in input samples: an impulse comes out as two
    // equal peaks 32 and 33 samples later.
    static constexpr double kDelaySamples = 32.5;
    static constexpr int kHistory = 32; // up-sampling history and each shaped-stream history

    Saturator() = default;
    Saturator(const Saturator&) = delete;
    Saturator& operator=(const Saturator&) = delete;

    // Allocates zeroed states for `channels` channels (1 .. kMaxVoices; stored as whole groups
    // of four) and takes the shared table. 0 ok, 1 out of memory (nothing kept).
    // Thread: UI (owner's init).
    int init(float sampleRate, int channels = kMaxVoices);
    // Frees the channel states; process and clear do nothing afterwards. Thread: UI.
    void release() noexcept;
    // The curve does not depend on the rate; kept for the owner's bookkeeping. Thread: audio.
    void setSampleRate(float rate) noexcept { sampleRate_ = rate; }
    float sampleRate() const noexcept { return sampleRate_; }
    int channels() const noexcept { return channels_; }

    // Zeroes one channel's histories (out-of-range channels: nothing). Thread: audio.
    void clear(int channel) noexcept;
    void clearAll() noexcept;
    // Replaces count samples by their saturated values (out-of-range channel or count <= 0:
    // nothing). Thread: audio.
    void process(float* samples, int count, int channel) noexcept;
    // The four channels of a group at once: lane k (bit k of lanes set) replaces count samples
    // of samples[k] by the saturated values of channel 4 * group + k, exactly as process would.
    // Lanes whose bit is clear (or whose channel is not below channels()) are neither read nor
    // written and keep their state; their pointers may be null. Thread: audio.
    void processGroup(float* const samples[kGroupLanes], int count, int group,
                      int lanes = 0xF) noexcept;

    // Whether processGroup may run its filters in 256-bit registers (two samples of the group's
    // four channels each) where the CPU has AVX; same results either way. init allows it where
    // available; tests turn it off to run the SSE2 filters. Thread: audio.
    void allowWideRegisters(bool allow) noexcept;
    bool wideRegisters() const noexcept { return wide_; }

    // The static curve: atan(v) from the table, linear between points. Requires init.
    float shape(float v) const noexcept;

private:
    static constexpr int H = kHistory;
    // One group's histories; sample i of lane k at [i * 4 + k].
    struct alignas(16) GroupState {
        float input[H * kGroupLanes];   // x[n-32] .. x[n-1]
        float shaped0[H * kGroupLanes]; // s(u0) of the 32 previous samples
        float shaped1[H * kGroupLanes]; // s(u1) of the 32 previous samples
    };

    void processChunk(float* samples, int count, GroupState& st, int lane) const noexcept;
    void processGroupChunk(float* const samples[kGroupLanes], int count, GroupState& st,
                           F4 keep) const noexcept;

    std::unique_ptr<GroupState[]> states_;
    int channels_ = 0;
    const float* table_ = nullptr;
    const float* pairs_ = nullptr; // the table as neighbour pairs (saturator.cpp)
    float first_ = 0.0f;
    float last_ = 0.0f;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    bool wide_ = false;
};

} // namespace engine::dsp
