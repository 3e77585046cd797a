// Lfo: a low-frequency modulation source computed once per block, two per engine.
//
// One module-wide phase: every voice sees the same waveform value, scaled by its own gain, which
// is 0 while the voice is idle, waits a delay (in blocks) after the voice starts, then glides to
// 1 with a per-block fade coefficient. Outputs (kinds): 65 sine -1..1, 67 saw (two teeth per
// cycle) -1..1, 66 square 0/1 (1 in the rising half), 69 triangle -1..1, 70 chaotic value in
// (0, 1) from a logistic map stepped once per period, 71 cycle gate (voice 0's record, mono).
// Inputs: 71 FM (rate x 64^(FM x amount)), 72 PWM (width + PWM x amount x 0.5, taken at the next
// start of the rising half). The rate is held within 1e-5 Hz and half the block rate, the width
// within 1e-6 and 1 - 1e-6; every phase wrap is a finite-checked modulo, so no input can make a
// block loop or leave the output ranges.
//
// Message codes: 1 settings (words 1 rate Hz, 2 width, 4 fade ms, 5 delay ms, 6 FM amount,
// 7 PWM amount, 13 tempo-sync flag (int), 14 tempo bpm, 15 sync factor (int; negative divides));
// 3 voice state (word 12 voice, 10 state); 5 voice count (word 11); 6 voice restart (word 12).
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class Lfo {
public:
    enum OutputKind : std::int32_t {
        kSineOutput = 65,
        kSquareOutput = 66,
        kSawOutput = 67,
        kTriangleOutput = 69,
        kSampleHoldOutput = 70,
        kCycleGateOutput = 71,
    };
    enum InputKind : std::int32_t {
        kFmInput = 71,
        kPwmInput = 72,
    };
    static constexpr int kOutputCount = 6;
    static constexpr double kMinRate = 1e-5;
    static constexpr double kMinWidth = 1e-6;
    static constexpr double kMaxWidth = 1.0 - 1e-6;

    Lfo() noexcept = default;
    ~Lfo() { release(); }
    Lfo(const Lfo&) = delete;
    Lfo& operator=(const Lfo&) = delete;

    // Code 5 takes the voice count, sizes and sine table of the configuration (another code keeps
    // the defaults); builds an own sine table when none is given. 0 ok, 1 out of memory.
    // Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);
    // Frees the buffers and an own table; safe to call again. Thread: UI (engine release).
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept { connectInput(kind, nullptr, voice); }
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    // Returns the remaining use count of that output.
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // Returns the cycle flag (raised at every cycle start) and clears it. Thread: audio (the
    // engine publishes it to the editor).
    int takeCycle() noexcept {
        const int c = cycle_;
        cycle_ = 0;
        return c;
    }
    // The sine table the LFO reads; the output stage's reference tone reads it too. Thread: any.
    int tableLength() const noexcept { return table_.points; }
    const LookupTable& table() const noexcept { return table_; }

    // Read-outs for tests and the benchmark. Thread: audio.
    int voices() const noexcept { return voices_; }
    double currentRate() const noexcept { return rate_; }
    double maxRate() const noexcept { return maxRate_; }
    double widthInEffect() const noexcept { return width_; }
    int delayBlocks() const noexcept { return delayBlocks_; }
    float fadeCoefficient() const noexcept { return fade_; }
    float voiceGain(int voice) const noexcept {
        return validVoice(voice) ? voice_[static_cast<std::size_t>(voice)].gain : 0.0f;
    }

private:
    struct VoiceState {
        std::int32_t state = kVoiceIdle;
        float gain = 0.0f;
        std::int32_t blocks = 0; // blocks since the voice started
    };

    void applyRate(double rate) noexcept;
    void applyWidth(double width) noexcept;
    void applyTimes() noexcept;
    void zeroOutputs() noexcept;
    void markZeroed() noexcept;
    double modulation(int kind, float amount) const noexcept;
    void stepRamp(double dt) noexcept;
    int clampVoice(int voice) const noexcept;

    // Sizes and rate.
    int voices_ = kMaxVoices;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float samplePeriod_ = 1.0f / static_cast<float>(kInitSampleRate);
    float blocksPerMs_ = static_cast<float>(kInitSampleRate) / (kBlockSize * 1000.0f);
    double maxRate_ = kInitSampleRate / (2.0 * kBlockSize);

    // Settings.
    double baseRate_ = 0.1;
    double rate_ = 0.1;
    double period_ = 10.0;
    double baseWidth_ = kMinWidth;
    double width_ = kMinWidth;
    double pendingWidth_ = kMinWidth;
    bool widthPending_ = false;
    float fmAmount_ = 0.0f;
    float pwmAmount_ = 0.0f;
    float delayMs_ = 0.0f;
    float fadeMs_ = 0.0f;
    int delayBlocks_ = 0;
    float fade_ = 1.0f;

    // Waveform state.
    LookupTable table_{};
    std::unique_ptr<float[]> ownTable_;
    float sinePhase_ = 0.0f;
    double shTimer_ = 0.0;
    double shPeriod_ = 10.0;
    double chaos_ = 0.1;
    double chaosFactor_ = 0.74;
    double ramp_ = 0.0;
    double triangle_ = 0.0;
    int rising_ = 0; // 0 falling half, 1 rising half
    double fall_ = 0.0;
    double rise_ = 0.0;
    double turn_ = 1.0;
    int cycle_ = 0;

    // Ports and use counts (index: sine, square, saw, triangle, sample and hold, gate).
    std::array<VoiceOutput, kOutputCount> outputs_{};
    std::array<int, kOutputCount> uses_{};
    int rampUses_ = 0;
    int totalUses_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
    std::array<const VoicePort*, kMaxVoices> fmSlots_{};
    std::array<const VoicePort*, kMaxVoices> pwmSlots_{};
    std::array<VoiceState, kMaxVoices> voice_{};
    // Per output and voice: the bits of the value the last block was filled with, and how many
    // blocks in a row were filled with it (up to uniformAfter_). Once the whole buffer, history
    // included, holds that value, writing it again changes nothing and is skipped: an idle
    // voice (gain 0) then costs a compare per block.
    std::array<std::array<std::uint32_t, kMaxVoices>, kOutputCount> filled_{};
    std::array<std::array<int, kMaxVoices>, kOutputCount> filledBlocks_{};
    int uniformAfter_ = 1;
};

static_assert(DspModule<Lfo>);

} // namespace engine
