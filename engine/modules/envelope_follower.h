// EnvelopeFollower: measures the level of a patched signal per voice and turns it into a control
// signal and two gates with hysteresis, four per engine.
//
// Envelope per sample: e += (|x| - e) c, c = 1 - exp(-1 / (time x samples per 10 ms)); a sine of
// amplitude A settles at 2A/pi. Gates: the level (or the control input, when control inputs are
// patched) above threshold x 1 dB sets the gate (inverted gate off); below threshold / 1 dB
// clears it; in between the gates hold. A control-rate source is tested once per block, an
// audio-rate one at every sample. A patched signal input makes the module run without any output
// in use, so the editor's gate lamp works on its own.
//
// Output kinds: 3 envelope, 4 gate, 5 inverted gate. Input kinds: 1 signal, 2 control.
// Message codes: 36 voice count (word 0); 38 voice state (word 3 voice, word 4 state);
// 39 settings (word 5 time in units of 10 ms, word 6 threshold dB, word 8 mode (int): in mode 0
// the envelope port is flagged control-rate, otherwise it takes its source's flag).
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>

namespace engine {

class EnvelopeFollower {
public:
    enum OutputKind : std::int32_t {
        kEnvelopeOutput = 3,
        kGateOutput = 4,
        kInvertedGateOutput = 5,
    };
    enum InputKind : std::int32_t {
        kSignalInput = 1,
        kControlInput = 2,
    };
    // 1 dB of hysteresis on either side of the threshold.
    static constexpr double kHysteresis = 1.1220184543019633; // 10^0.05

    EnvelopeFollower() noexcept = default;
    ~EnvelopeFollower() { release(); }
    EnvelopeFollower(const EnvelopeFollower&) = delete;
    EnvelopeFollower& operator=(const EnvelopeFollower&) = delete;

    // Code 36 takes the configuration's voice count and sizes. 0 ok, 1 out of memory.
    // Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);
    // Thread: UI (engine release); safe to call again.
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept { connectInput(kind, nullptr, voice); }
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // The gate state word the editor shows (1 while any voice is on). Thread: audio.
    int gateState() const noexcept { return gateState_; }

    // Read-outs for tests. Thread: audio.
    int voices() const noexcept { return voices_; }
    float coefficient() const noexcept { return coefficient_; }
    float highThreshold() const noexcept { return high_; }
    float lowThreshold() const noexcept { return low_; }

private:
    void computeCoefficient() noexcept;
    void setThreshold(float linear) noexcept;
    int clampVoice(int voice) const noexcept;

    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float samplesPer10Ms_ = 0.01f * static_cast<float>(kInitSampleRate);
    float samplePeriod_ = 1.0f / static_cast<float>(kInitSampleRate);
    float time_ = 20.0f; // units of 10 ms
    float coefficient_ = 1.0f;
    float threshold_ = 0.5f;
    float high_ = 0.0f;
    float low_ = 0.0f;
    std::int32_t mode_ = 0;
    int gateState_ = 0;

    std::array<VoiceOutput, 3> outputs_{};
    int totalUses_ = 0; // outputs in use plus connected signal inputs
    int gateUses_ = 0;
    int signalInputs_ = 0;
    int controlInputs_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
    std::array<const VoicePort*, kMaxVoices> signalSlots_{};
    std::array<const VoicePort*, kMaxVoices> controlSlots_{};
    std::array<std::int32_t, kMaxVoices> state_{};
    std::array<float, kMaxVoices> envelope_{};
    std::array<bool, kMaxVoices> hasData_{};
};

static_assert(DspModule<EnvelopeFollower>);

} // namespace engine
