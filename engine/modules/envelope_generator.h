// EnvelopeGenerator: a per-voice control signal between 0 and about 1.05 from a gate.
//
// Each voice runs a stage machine whose every stage is a one-pole glide
// x += (target - x) * k, k = 1 - exp(-1 / (t * samples per ms)), toward a stage target:
//   'A' reset   (one block toward 0, t = 0.2 ms; only with the retrigger flag)
//   'B' attack  (toward the note's scale, 1.0 .. 1.05; minimum 0.3 ms)
//   'J' slope   (toward the slope level; minimum 1 ms; skipped when the slope level is 1.0)
//   'C' decay   (toward the sustain level; minimum 1 ms)
//   'D' sustain (follows the sustain level, t = 2 ms)
//   'F' release (toward 0; minimum 10 ms; held at the sustain level while the pedal flag is set)
//   'H' finished, 'I' idle.
// A stage ends when x comes within 0.001 of its target (release: below 0.0001). Attack, slope
// and decay chain within a block; a release ends at the block's end. The gate comes only from a
// gate port (kind 2) in the single input; a 1 triggers, a 0 releases.
//
// Voices are not grouped: each stage's glide is written in closed form from a row of powers
// (see powers_), so a voice's samples are already computed four at a time (eight where the CPU
// has AVX, chosen at run time), and four voices in the lanes of one register would only add
// transposes; the voices run one after another.
//
// Outputs: kinds 80 and 81 name the one control-rate output of each voice. The engine reads the
// stages and block counters to choose voices.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

// Stage letters, stored as their character codes.
enum EnvelopeStage : std::int32_t {
    kStageReset = 'A',
    kStageAttack = 'B',
    kStageDecay = 'C',
    kStageSustain = 'D',
    kStageRelease = 'F',
    kStageFinished = 'H',
    kStageIdle = 'I',
    kStageSlope = 'J',
};

class EnvelopeGenerator {
public:
    // Module codes.
    static constexpr int kCodeInit = 52;       // init code; also the voice-count message
    static constexpr int kCodeVoiceCount = 52; // word 0: voice count
    static constexpr int kCodeResetVoice = 53; // word 16: voice
    static constexpr int kCodeSettings = 54;   // words 3 .. 6 times (ms), 9 and 10 levels,
                                               // 14 loop flag, 17 retrigger flag
    static constexpr int kCodePedal = 55;      // word 19: sustain-pedal flag
    static constexpr int kOutputKind = 80;
    static constexpr int kOutputKindAlias = 81;

    // Minimum stage times (ms) and the fixed ones.
    static constexpr float kResetMs = 0.2f;
    static constexpr float kSustainFollowMs = 2.0f;
    static constexpr float kMinAttackMs = 0.3f;
    static constexpr float kMinSlopeMs = 1.0f;
    static constexpr float kMinDecayMs = 1.0f;
    static constexpr float kMinReleaseMs = 10.0f;

    EnvelopeGenerator() = default;
    ~EnvelopeGenerator() { release(); }
    EnvelopeGenerator(const EnvelopeGenerator&) = delete;
    EnvelopeGenerator& operator=(const EnvelopeGenerator&) = delete;

    // Thread: UI (engine init / release).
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

    // Stage letter code of the voice; 'I' while the module is inactive. Thread: audio.
    int stageOf(int voice) const noexcept;
    // Blocks since the voice's last trigger and blocks spent in release since then (both stop
    // counting at their maximum instead of wrapping). Thread: audio.
    int blocksSinceTrigger(int voice) const noexcept;
    int blocksSinceRelease(int voice) const noexcept;

    // Inspection. Thread: audio.
    int voices() const noexcept { return voices_; }
    bool monoGate() const noexcept { return monoGate_; }

    // Whether whole blocks of the usual shape are written eight samples at a time in 32-byte
    // registers where the CPU has AVX (on by default; the result is bit-for-bit the same
    // either way). Tests compare the two paths. Thread: audio.
    void allowWideRegisters(bool allow) noexcept;
    bool wideRegisters() const noexcept { return wide_; }

private:
    struct Voice {
        std::int32_t stage = kStageIdle;
        float scale = 1.0f;
        bool loopLatch = false;
        float last = 0.0f;
        std::int32_t lastGate = 0;
        std::int32_t sinceTrigger = 0;
        std::int32_t sinceRelease = 0;
    };
    // Stage times in ms (after their minimums); the coefficients follow the sample rate.
    struct Times {
        float attack = 0.0f;
        float slope = 0.0f;
        float decay = 0.0f;
        float release = 0.0f;
        bool set = false; // false until the first settings message: every stage instantaneous
    };
    struct Coefficients {
        float reset = 1.0f;
        float attack = 1.0f;
        float slope = 1.0f;
        float decay = 1.0f;
        float sustain = 1.0f;
        float release = 1.0f;
    };

    float coefficient(float ms) const noexcept;
    void computeCoefficients() noexcept;
    void handleGate(int v) noexcept;
    void trigger(int v) noexcept;
    void releaseVoice(int v) noexcept;
    // The voice loop and its steps, for one buffer shape S (the usual one, with its register
    // width, or any): see the .cpp.
    void renderUsual(int run) noexcept;
    void renderUsualWide(int run) noexcept;
    template <class S> void renderVoices(int run) noexcept;
    template <class S> void runStage(int v) noexcept;
    // Shifts the history and returns the previous sample, flushed.
    template <class S> float startBlock(int v) noexcept;
    // Returns the block's last sample.
    template <class S>
    float glide(float* d, int from, float x0, float target, const float* powers) const noexcept;
    template <class S> const float* powers(int set) const noexcept;
    template <class S> void runRising(int v, float x0) noexcept; // attack .. sustain chain
    template <class S> void runRelease(int v, float x0) noexcept;
    void silenceAll() noexcept;

    // Rows of powers_: (1 - k)^(i + 1), i = 0 .. block - 1, for each stage coefficient. A
    // stage's glide is computed in closed form from them, so samples do not wait on each other.
    enum PowerSet { kPowReset, kPowAttack, kPowSlope, kPowDecay, kPowSustain, kPowRelease };
    static constexpr int kPowerSets = 6;

    VoiceOutput out_;
    std::unique_ptr<float[]> powers_;
    std::array<Voice, kMaxVoices> voice_{};
    std::array<const VoicePort*, kMaxVoices> gate_{};
    Times times_;
    Coefficients k_;
    float samplesPerMs_ = static_cast<float>(kInitSampleRate) / 1000.0f;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    int voices_ = 1;
    int run_ = kMaxVoices; // voices rendered in the last block; those above it are at rest
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float slopeLevel_ = 1.0f;
    float sustainLevel_ = 1.0f;
    bool loop_ = false;
    bool retrigger_ = false;
    bool pedal_ = false;
    bool monoGate_ = false;
    bool wide_ = false;
    int uses_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
};

static_assert(DspModule<EnvelopeGenerator>);

} // namespace engine
