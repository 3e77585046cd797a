// SampleAndHold: samples a patched signal per voice and glides its output toward the held
// value, two per engine.
//
// Internal clock: rate in Hz (at most the sample rate), times rateFactor(amount x m) = 8^x for
// the first sample m of a patched rate-modulation input; when a tick falls inside a block the
// signal is taken at that very sample. External trigger: a rising gate (or a retrigger) takes the
// first sample of the signal's block. The output glides per sample: out += (held - out) k, with
// k = 1 - exp(-1 / (samples per ms x glide ms)), 1 for a glide of 0. The output port is flagged
// control-rate while the clock runs at or below 250 Hz (or in trigger mode).
//
// Output kind 4; inputs 1 signal, 2 trigger (a gate port), 3 rate modulation.
// Message codes: 52 voice count (word 0); 54 voice state (word 3 voice, word 4 state);
// 55 settings (word 5 modulation amount, 6 glide ms, 7 rate Hz, 8 external-trigger flag (int)).
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class SampleAndHold {
public:
    static constexpr std::int32_t kOutput = 4;
    enum InputKind : std::int32_t {
        kSignalInput = 1,
        kTriggerInput = 2,
        kRateInput = 3,
    };
    static constexpr double kMinRate = 1e-6;
    static constexpr float kControlRateLimit = 250.0f;

    SampleAndHold() noexcept = default;
    ~SampleAndHold() { release(); }
    SampleAndHold(const SampleAndHold&) = delete;
    SampleAndHold& operator=(const SampleAndHold&) = delete;

    // Code 52 takes the configuration's voice count, sizes and 64^x table; without a table one is
    // built and owned. 0 ok, 1 out of memory. Thread: UI (engine init).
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

    // 8^x read from the 64^x table at half scale; x is held within -3..3, so both ends are
    // continuous (8^-3 .. 8^3). Thread: any.
    float rateFactor(float x) const noexcept;

    // Read-outs for tests. Thread: audio.
    int voices() const noexcept { return voices_; }
    double currentRate() const noexcept { return rate_; }
    float glideCoefficient() const noexcept { return glide_; }

private:
    struct Voice {
        std::int32_t state = kVoiceIdle;
        float held = 0.0f;
        float output = 0.0f;
        float counter = 0.0f; // clock samples since the last tick
        std::int32_t lastGate = 0;
        bool hasData = true;
    };

    void computeGlide() noexcept;
    int clampVoice(int voice) const noexcept;
    void silence(int voice) noexcept;

    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float samplesPerMs_ = static_cast<float>(kInitSampleRate) / 1000.0f;
    float samplePeriod_ = 1.0f / static_cast<float>(kInitSampleRate);
    double baseRate_ = 1.0;
    double rate_ = 1.0;
    float glideMs_ = 0.01f;
    float glide_ = 1.0f;
    std::int32_t externalTrigger_ = 0;
    float modAmount_ = 0.0f;
    LookupTable table_{};
    std::unique_ptr<float[]> ownTable_;

    VoiceOutput output_;
    int totalUses_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
    std::array<const VoicePort*, kMaxVoices> signalSlots_{};
    std::array<const VoicePort*, kMaxVoices> triggerSlots_{};
    std::array<const VoicePort*, kMaxVoices> rateSlots_{};
    std::array<Voice, kMaxVoices> voice_{};
};

static_assert(DspModule<SampleAndHold>);

} // namespace engine
