// RingModulator: multiplies each voice's audio by a second signal or by its own sine oscillator
// and mixes the product with the dry audio.
//
// Per voice and block (modulation inputs read at their first sample, voice 0's link for a
// source that serves every voice):
//   f = base * 64^(fmAmount * fm)                      limited to [0.01, 5000] Hz  (kind 2)
//   m = 10^(2 * depthAmount * dm) * (depth + 0.01)      limited to [0, 1]           (kind 3)
//       (without a depth link, or when the product is 0: m = depth)
//   w glides toward m once per block (3 microseconds: it practically jumps)
// Per sample, d = audio (kind 1), c = multiplier (kind 5) or the oscillator's sine:
//   out = w * c * d + (1 - w) * d
// With oversampling on, the product w * c * d is formed at twice the rate: d (and an external
// c) are up-sampled by the two 32-tap branches of halfbandFir (gain 2), the oscillator advances
// twice per sample (half the increment), and the products are decimated by all 66 taps. The
// wet part then lags the dry part by 32.5 samples (kWetLatency), and sum tones above half the
// rate are removed before they can fold. The oscillator's phase is in table points (0..8192).
//
// Message codes (words of the ModuleMessage):
//   34 base frequency Hz w6, depth w7 (negative: 0), oversampling w12 (int, nonzero on)
//   35 voice count w3 (at most 32)    36 voice w11, VoiceState w12
//   37 FM amount w7                   38 depth-modulation amount w7
// Output: kind 4, audio rate.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class RingModulator {
public:
    static constexpr int kCodeInit = 35;
    static constexpr int kCodeSettings = 34;
    static constexpr int kCodeVoiceCount = 35;
    static constexpr int kCodeVoiceState = 36;
    static constexpr int kCodeFmAmount = 37;
    static constexpr int kCodeDepthAmount = 38;

    static constexpr int kInputAudio = 1;
    static constexpr int kInputFm = 2;
    static constexpr int kInputDepth = 3;
    static constexpr int kInputMultiplier = 5;
    static constexpr int kOutput = 4;

    static constexpr int kSinePoints = 8192;
    static constexpr float kMinFrequency = 0.01f;
    static constexpr float kMaxFrequency = 5000.0f;
    // Delay of the oversampled product behind the dry signal, in samples.
    static constexpr double kWetLatency = 32.5;
    static constexpr int kFirHistory = 32;

    RingModulator() = default;
    ~RingModulator() { release(); }
    RingModulator(const RingModulator&) = delete;
    RingModulator& operator=(const RingModulator&) = delete;

    // 0 ok, 1 out of memory (nothing kept). Thread: UI (engine init / release).
    int init(const ModuleConfig& config, int code, int sampleRate);
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept;
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // Inspection. Thread: audio.
    int voices() const noexcept { return voices_; }
    bool oversampling() const noexcept { return oversampling_; }

private:
    struct Voice {
        const VoicePort* audio = nullptr;
        const VoicePort* fm = nullptr;
        const VoicePort* depth = nullptr;
        const VoicePort* multiplier = nullptr;
        std::int32_t state = kVoiceIdle;
        bool wasProcessed = true;
        float phase = 0.0f; // table points
        float mix = 1.0f;   // running w
        // Up-sampling inputs of the previous 32 samples and the previous 32 products of each
        // 2x phase, oldest first.
        std::array<float, kFirHistory> upAudio{};
        std::array<float, kFirHistory> upMultiplier{};
        std::array<float, kFirHistory> down0{};
        std::array<float, kFirHistory> down1{};
    };

    const VoicePort** slot(int kind, int voice) noexcept;
    const VoicePort* source(const VoicePort* Voice::*link, int voice) const noexcept;
    void renderVoice(int v, float increment, float w) noexcept;
    void cleanUp(Voice& vc, int v) noexcept;
    float sine(float phase) const noexcept;
    float advance(float& phase, float increment) const noexcept;

    VoiceOutput out_;
    std::array<Voice, kMaxVoices> voice_{};
    LookupTable sine_;
    std::unique_ptr<float[]> ownSine_;
    // Work area: up-sampled audio (two phases), multiplier (two phases), products, each with
    // kFirHistory samples in front of a block.
    std::unique_ptr<float[]> work_;
    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float rate_ = static_cast<float>(kInitSampleRate);
    float invRate_ = 1.0f / static_cast<float>(kInitSampleRate);
    float kMix_ = 1.0f;
    float base_ = 100.0f;
    float fmAmount_ = 1.0f;
    float depth_ = 1.0f;
    float depthAmount_ = 1.0f;
    bool oversampling_ = false;
    int outputUses_ = 0; // acquisitions of kind 4
    int allUses_ = 0;    // acquisitions of any kind
    bool active_ = false;
    bool clearPending_ = false;
};

static_assert(DspModule<RingModulator>);

} // namespace engine
