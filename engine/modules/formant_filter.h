// FormantFilter: four peaking (bell) filters in series per voice, the formants of a vowel.
//
// Per voice and block: the audio (kind 1) is copied to the output and filtered in place by
// formants 1..4. Formant n has a module-wide frequency f (Hz), gain (dB) and Q, set one by one
// (code 135) or from a row of the five-vowel table (code 137, or the vowel-modulation input).
// Modulation inputs are read once per block at their first sample:
//   frequency  f * 512^(fmAmount * fm)       limited to [30, 20000] Hz  (kinds 2..5)
//   gain       gain + gmAmount * gm * 12     at most 30 dB              (kinds 6..9)
//   Q          Q + rmAmount * rm * 40        limited to [0.01, 40]      (kinds 16..19)
//   vowel      vowel + vmAmount * vm * 0.5   limited to [0, 1]          (kind 20)
// A vowel position p selects vowel trunc(min(5p, 4)); a vowel load replaces the settings of all
// four formants for every voice. Each formant is a bilinear-transformed analog bell
// (s^2 + G(w/Q)s + w^2) / (s^2 + (w/Q)s + w^2), G = 10^(|gain|/20), numerator and denominator
// swapped for a cut, prewarped through the tan table; arithmetic in doubles. Its running
// coefficients glide per sample toward the designed ones (5 ms), so a vowel change sweeps
// smoothly. A formant at 0 dB is bypassed from the next block on (its output is its input).
// Modulation values that are not numbers leave the setting unmodulated (the frequency still
// limited). Frequencies below 1 Hz are designed at 1 Hz; a sample-rate change designs every formant
// afresh at the next block.
//
// Message codes (words of the ModuleMessage):
//   132 voice count w0 (at most 32)          134 voice w3, VoiceState w4
//   135 formant w3 (0..3): frequency w5, gain dB w6 (at most 30), Q w7 (0.01 .. 40)
//   136 formant w3: FM amount w10, GM amount w11, RM amount w12
//   137 vowel setting w8 (0..1), vowel-modulation amount w13
// Output: kind 21, an audio-rate signal.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class FormantFilter {
public:
    static constexpr int kCodeInit = 132;
    static constexpr int kCodeVoiceCount = 132;
    static constexpr int kCodeVoiceState = 134;
    static constexpr int kCodeFormant = 135;
    static constexpr int kCodeModulation = 136;
    static constexpr int kCodeVowel = 137;
    static constexpr float kMaxGainDb = 30.0f; // a formant's boost, set or modulated

    static constexpr int kInputAudio = 1;
    static constexpr int kInputFrequency = 2;  // 2..5, formants 1..4
    static constexpr int kInputGain = 6;       // 6..9
    static constexpr int kInputResonance = 16; // 16..19
    static constexpr int kInputVowel = 20;
    static constexpr int kOutput = 21;

    static constexpr int kFormants = 4;
    static constexpr int kVowels = 5;

    FormantFilter() = default;
    ~FormantFilter() { release(); }
    FormantFilter(const FormantFilter&) = delete;
    FormantFilter& operator=(const FormantFilter&) = delete;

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

    // Frequency (Hz), gain (dB) and Q of formant n (clamped to 0..3) as the filter holds them,
    // whether set one by one or by a vowel. Thread: audio (the engine copies them for the
    // editor).
    void getFormant(int n, float& frequency, float& gain, float& q) const noexcept;

    // Clears the voice's memory and output (history included); its formants are designed
    // afresh when next processed. The engine's answer to a voice that is no longer finite.
    // Thread: audio.
    void resetVoice(int v) noexcept;

    // Inspection. Thread: audio.
    int voices() const noexcept { return voices_; }
    float vowelSetting() const noexcept { return vowelSetting_; }
    // The vowel a position selects (0..4).
    static int vowelOf(float position) noexcept;
    // Frequency (Hz), gain (dB) and Q that a vowel load at this position gives formant n
    // (clamped to 0..3). Thread: any.
    static void vowelFormant(float position, int n, float& frequency, float& gain,
                             float& q) noexcept;

private:
    static constexpr int kSlots = 14;

    struct Setting {
        float frequency = 100.0f;
        float gain = 0.0f;
        float q = 1.0f;
        float fmAmount = 0.0f;
        float gmAmount = 0.0f;
        float rmAmount = 0.0f;
    };
    // One formant of one voice. Coefficient order: a1, a2, b0, b1, b2.
    struct Section {
        std::array<double, 5> target{0.0, 0.0, 1.0, 0.0, 0.0};
        std::array<double, 5> running{0.0, 0.0, 1.0, 0.0, 0.0};
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        float frequency = 100.0f;
        float gain = 0.0f;
        float q = 1.0f;
        std::int32_t lastState = kVoiceIdle;
        bool run = false;
    };
    struct Voice {
        std::array<const VoicePort*, kSlots> in{};
        std::int32_t state = kVoiceIdle;
        bool wasProcessed = true;
        float lastVowel = -1.0f;
        std::array<Section, kFormants> formant{};
    };

    static int slotOf(int kind) noexcept;
    const VoicePort* source(int slot, int voice) const noexcept;
    void loadVowel(float position) noexcept;
    void setRunFlags(int n) noexcept;
    void design(float f, float gain, float q, std::array<double, 5>& c) const noexcept;
    void renderVoice(int v) noexcept;
    void filter(Section& s, float* x) const noexcept;

    VoiceOutput out_;
    std::array<Voice, kMaxVoices> voice_{};
    std::array<Setting, kFormants> setting_{};
    LookupTable exp512_;
    LookupTable exp10_; // held for the configuration's sake; gains use the exact power
    LookupTable tan_;
    std::unique_ptr<float[]> ownExp512_;
    std::unique_ptr<float[]> ownExp10_;
    std::unique_ptr<float[]> ownTan_;
    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float rate_ = static_cast<float>(kInitSampleRate);
    float invRate_ = 1.0f / static_cast<float>(kInitSampleRate);
    float samplesPer10Ms_ = static_cast<float>(kInitSampleRate) * 0.01f;
    double kFormant_ = 0.0;
    float vmAmount_ = 0.0f;
    float vowelSetting_ = 0.0f;
    float vowelPosition_ = 0.0f;
    int uses_ = 0;
    bool active_ = false;
    bool clearPending_ = false;
};

static_assert(DspModule<FormantFilter>);

} // namespace engine
