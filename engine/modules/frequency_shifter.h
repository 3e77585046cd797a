// FrequencyShifter: moves every frequency of a voice's audio up or down by a number of hertz
// (single-sideband modulation).
//
// Per voice and sample x (audio, kind 1):
//   l      = elliptic 8th-order low-pass of x (flat to ~15 kHz, -36 dB at 18 kHz, -100 dB from
//            20 kHz at 44.1 kHz), direct form in doubles
//   c1, c2 = two chains of five first-order allpass sections y = c (u + y1) - u1 on l, 90
//            degrees apart (within 0.6 degree from ~50 Hz to 16 kHz)
//   V = c1 * cos(phase), W = c2 * sin(phase)           (V = c1, W = 0 while the shift is 0)
//   A = V + W (shifted up), B = V - W (shifted down), M = (1 - mix) A + mix B
// The phases are in sine-table points (0..8192), 2048 apart, and advance by shift * 8192 / rate.
// The shift: a smoothed base (module-wide, gliding once per block toward the base shift with a
// 60 microsecond time constant) and each voice's own target and running shift:
//   fm = g1 FM1 + g2 FM2 + g3 FM3 (kinds 2..4; voice 0's link for a source serving all voices)
//   target = base when fm is 0, else by range: 0 base (FM off), 1 base * 1024^fm,
//            2..5 base + 5, 50, 500, 5000 * fm; limited to [-5000, 5000] Hz
//   running shift glides toward the target (kShift) once per block when every linked FM source
//   is control-rate, else per sample with the target from every sample.
// Values that are not numbers fall back: a base shift to 0, a target to the smoothed base.
//
// Message codes (words of the ModuleMessage):
//   34 base shift Hz w6, FM range w10 (int), mix w11      35 voice count w3 (at most 32)
//   36 voice w12, VoiceState w13                           37 FM gains w7, w8, w9
// Outputs: kinds 5 (A), 6 (B), 7 (M), audio rate.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class FrequencyShifter {
public:
    static constexpr int kCodeInit = 35;
    static constexpr int kCodeSettings = 34;
    static constexpr int kCodeVoiceCount = 35;
    static constexpr int kCodeVoiceState = 36;
    static constexpr int kCodeFmGains = 37;

    static constexpr int kInputAudio = 1;
    static constexpr int kInputFm = 2; // 2..4
    static constexpr int kOutputUp = 5;
    static constexpr int kOutputDown = 6;
    static constexpr int kOutputMix = 7;

    static constexpr int kSinePoints = 8192;
    static constexpr float kMaxShift = 5000.0f;
    static constexpr int kLowpassOrder = 8;
    static constexpr int kAllpassSections = 5;

    FrequencyShifter() = default;
    ~FrequencyShifter() { release(); }
    FrequencyShifter(const FrequencyShifter&) = delete;
    FrequencyShifter& operator=(const FrequencyShifter&) = delete;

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
    float smoothedBase() const noexcept { return smoothedBase_; }

private:
    static constexpr int kOutputs = 3;
    static constexpr int kFmInputs = 3;

    struct Voice {
        const VoicePort* audio = nullptr;
        std::array<const VoicePort*, kFmInputs> fm{};
        std::int32_t state = kVoiceIdle;
        bool wasProcessed = true;
        float cosPhase = 2048.0f; // table points
        float sinPhase = 0.0f;
        float target = 0.0f;                        // shift target, Hz
        float shift = 0.0f;                         // running shift, Hz
        std::array<double, kLowpassOrder> lowIn{};  // x[n-1] .. x[n-8]
        std::array<double, kLowpassOrder> lowOut{}; // l[n-1] .. l[n-8]
        std::array<double, kAllpassSections> in1{}, out1{}, in2{}, out2{};
    };

    float targetFrom(float fm, float previous) const noexcept;
    float table(float phase) const noexcept;
    void renderVoice(int v) noexcept;
    double* chainsOf(int v) noexcept;
    void lowpassBlock(Voice& vc, const float* x, double* u1, double* u2) noexcept;
    void filterVoices(int a, int b) noexcept;
    bool mixFm(int v) noexcept; // true: one value for the block

    std::array<VoiceOutput, kOutputs> out_;
    std::array<Voice, kMaxVoices> voice_{};
    std::unique_ptr<float[]> fmMix_;
    std::unique_ptr<double[]> chains_; // per voice, the two chains' outputs of one block
    LookupTable sine_;
    std::unique_ptr<float[]> ownSine_;
    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float rate_ = static_cast<float>(kInitSampleRate);
    float invRate_ = 1.0f / static_cast<float>(kInitSampleRate);
    float kShift_ = 1.0f;
    float baseShift_ = 0.0f;
    float smoothedBase_ = 0.0f;
    std::int32_t range_ = 1;
    float mix_ = 0.5f;
    std::array<float, kFmInputs> fmGain_{1.0f, 1.0f, 1.0f};
    std::array<int, kOutputs> uses_{};
    int allUses_ = 0;
    bool active_ = false;
    bool clearPending_ = false;
};

static_assert(DspModule<FrequencyShifter>);

} // namespace engine
