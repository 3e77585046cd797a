// StepSequencer: one eight-step sequencer for the whole engine, computed once per block.
//
// Each step holds three row values (about -1..1), a successor (0..7 a step, 8 a random step,
// negative: the run ends), a wait count, a tie flag and a repeat flag. The clock runs at the
// rate of the settings (Hz, or tempo / 60 x sync factor), bent by the rate input as
// rate x 64^(amount x m); a rising clock input also advances, running or not. The run follows
// the successors forward, or back and forth through successors and predecessors without
// playing the end steps twice. Each clock tick repeats the step while its wait count lasts,
// then moves on; the fourth output follows one of the three rows, switched by the row mode.
//
// Outputs (control rate, mono: every voice's port reads voice 0's buffer): rows 1..4 (kinds
// 53..56, glided, the whole block holds the value), the trigger gate (57) and one gate per step
// (64..71). Gates are written to voice 0's record, and to every voice below the count while the
// all-voices flag is set; an on that arrives while a gate is on raises its retrigger words for
// that block. Gate inputs (read from voice 0's slot, rising any-voice gate or any-voice
// retrigger): start 32, stop 33, clock 34, jump to step 1..8 (35..41, 48), select row 1..3
// (49..51). The rate input has its own pair (setRateInput / clearRateInput).
//
// The module runs while an output is in use or the engine retains it (pitchRatio readers);
// otherwise it zeroes its outputs once and waits.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>

namespace engine {

class StepSequencer {
public:
    // Module codes.
    static constexpr int kCodeInit = 18;
    static constexpr int kCodeStart = 16;
    static constexpr int kCodeStop = 17;
    static constexpr int kCodeVoiceCount = 18; // word 0
    static constexpr int kCodeAccepted = 19;   // word 5, no effect
    // words 13 rate Hz, 14 rate-input amount, 16 tempo-sync flag, 17 tempo bpm, 18 sync factor
    // (integer), 19..22 glide ms of outputs 1..4, 23 trigger length ms, 24 row mode (integer),
    // 25 order (integer, 0 forward, else back and forth)
    static constexpr int kCodeSettings = 20;
    // word 4 step 0..7; 6, 7, 8 row values; 9 wait count, 10 successor, 11 tie, 12 repeat
    static constexpr int kCodeStep = 21;
    static constexpr int kCodeCurrentStep = 22; // word 4, 0..7
    static constexpr int kCodeSelectRow = 23;   // word 4, 0..2

    // Output kinds.
    static constexpr int kOutRow1 = 53; // .. 56 (row 4: the selected row)
    static constexpr int kOutTrigger = 57;
    static constexpr int kOutStep1 = 64; // .. 71
    // Input kinds.
    static constexpr int kInStart = 32;
    static constexpr int kInStop = 33;
    static constexpr int kInClock = 34;
    static constexpr int kInSetStep1 = 35; // steps 1..7: 35..41; step 8: 48
    static constexpr int kInSetStep8 = 48;
    static constexpr int kInRow1 = 49; // .. 51

    static constexpr int kSteps = 8;
    static constexpr int kRows = 3;
    static constexpr int kValueOutputs = 4;
    static constexpr int kGateOutputs = 1 + kSteps;
    static constexpr int kOutputs = kValueOutputs + kGateOutputs;
    static constexpr int kGateInputs = 14;
    static constexpr int kRowModes = 11;
    // Limit of amount x m in the rate factor 64^(amount x m).
    static constexpr float kMaxRateExponent = 8.0f;

    struct Step {
        std::array<float, kRows> rows{};
        std::int32_t successor = 0;
        std::int32_t predecessor = 0;
        std::int32_t wait = 0;
        std::int32_t tie = 0;
        std::int32_t repeat = 0;
        std::int32_t counter = 0;
    };

    StepSequencer() noexcept = default;
    ~StepSequencer() { release(); }
    StepSequencer(const StepSequencer&) = delete;
    StepSequencer& operator=(const StepSequencer&) = delete;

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
    bool isActive() const noexcept { return uses_ > 0; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // Rate-modulation input (read from voice 0's slot). Thread: audio.
    void setRateInput(const VoicePort* port, int voice) noexcept;
    void clearRateInput(int voice) noexcept;
    const VoicePort* rateInputPort(int voice) const noexcept;
    // The engine's own reading of the rows: counts a use without a port. Thread: audio.
    void retain() noexcept;
    void unretain() noexcept;
    // 1 in unison: gates go to every voice below the count. Thread: audio.
    void setAllVoices(int flag) noexcept { allVoices_ = flag; }
    int allVoices() const noexcept { return allVoices_; }
    // Step 0..7 the sequencer stands on (for the editor). Thread: audio (the engine's read-out).
    int currentStep() const noexcept { return current_; }
    // Glided pitch ratio of output 1..4 (2^(semitones / 12), the value x 12 semitones; 1.0 until
    // the module runs, and for other rows). Thread: audio.
    float pitchRatio(int row) const noexcept;

    // Inspection (tests). Thread: audio.
    bool running() const noexcept { return running_; }
    int selectedRow() const noexcept { return row_; }
    int voices() const noexcept { return voices_; }
    double periodMs() const noexcept { return period_; }
    int triggerBlocks() const noexcept { return triggerLength_; }
    const Step& step(int s) const noexcept { return steps_[static_cast<std::size_t>(s & 7)]; }
    float glidedValue(int output) const noexcept {
        return glided_[static_cast<std::size_t>(output & 3)];
    }

private:
    struct Settings {
        float rate = 1.0f;
        float tempo = 120.0f;
        std::int32_t syncFactor = 1;
        bool tempoSync = false;
        std::array<float, kValueOutputs> glideMs{};
        float triggerMs = 0.0f;
        bool triggerSet = false;
    };

    static int outputIndex(int kind) noexcept;
    static int inputIndex(int kind) noexcept;
    void computeRateValues() noexcept;
    void applySettings() noexcept;
    void rebuildPredecessors() noexcept;
    bool rising(int input) noexcept;
    void start() noexcept;
    void tick(bool& trigger) noexcept;
    void applyRowMode() noexcept;
    void refreshValues() noexcept;
    void setGate(int gate, bool on) noexcept;
    double chaos() noexcept;
    void writeOutputs(bool trigger) noexcept;
    void publishGates() noexcept;

    std::array<VoiceOutput, kOutputs> out_{};
    std::array<std::array<const VoicePort*, kMaxVoices>, kGateInputs> inputs_{};
    std::array<const VoicePort*, kMaxVoices> rateInputs_{};
    std::array<std::int32_t, kGateInputs> lastSeen_{};
    int jumpInputs_ = 0;

    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = 12;
    double sampleRate_ = kInitSampleRate;
    double samplesPerMs_ = kInitSampleRate / 1000.0;
    double msPerBlock_ = 1.0;

    Settings settings_{};
    bool running_ = false;
    bool startRequest_ = false;
    bool stopRequest_ = false;
    bool tickNow_ = false;
    double accumulator_ = 0.0;
    double period_ = 1000.0;
    float rateAmount_ = 0.0f;

    std::array<Step, kSteps> steps_{};
    int current_ = 7;
    int direction_ = 1;
    int order_ = 0;
    int rowMode_ = 0;
    int row_ = 0;

    std::array<float, kValueOutputs> values_{};
    std::array<float, kValueOutputs> glided_{};
    std::array<float, kValueOutputs> ratios_{};
    std::array<float, kValueOutputs> glideCoeff_{};
    std::array<float, 25> ratioTable_{};
    int triggerLength_ = 10;
    int triggerCounter_ = 0;

    // Gate 0 the trigger, 1..8 the steps: current value, an on arrived this block, and the value
    // the records showed last block.
    std::array<std::uint8_t, kGateOutputs> gate_{};
    std::array<std::uint8_t, kGateOutputs> gateOnEvent_{};
    std::array<std::uint8_t, kGateOutputs> gateShown_{};

    double x_ = 0.0001;
    int allVoices_ = 0;
    int uses_ = 0;
    bool needsClear_ = false;
};

static_assert(DspModule<StepSequencer>);

} // namespace engine
