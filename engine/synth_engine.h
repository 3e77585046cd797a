// SynthEngine: the whole sound engine of one plug-in instance. It owns every DSP module of the
// patch as a fixed member, the shared lookup tables, the voice and keyboard state, the patch
// switchboard, and the output and input FIFOs that turn host blocks of any length into internal
// blocks of kBlockSize samples. No base class, no virtual calls; modules are called directly,
// once per block.
//
// Threads. One thread renders (the host's audio thread). Engine state is changed only by the
// thread that holds the engine: the rendering thread inside a render call, or a sender that
// takes the engine while no render runs. Messages, connects, disconnects, sample-rate changes
// and resets from any thread go through a preallocated lock-free command queue that the holder
// applies at the next block boundary, in order, nothing lost:
//   - on the thread that rendered last, outside a render call, a command is applied at once
//     (after the queued ones), so notes delivered between pulls keep their timing;
//   - elsewhere it is queued; when the queue is full the sender takes the engine if no render
//     runs (draining the queue and applying its command itself), else yields and retries.
// A render call that finds the engine held by such a sender delivers no frames for that call
// (the caller plays silence); it never waits. Editor read-outs are atomics.
//
// A reset (the silence a program load sends ahead of the new program) does not cut the sound:
// when the last block carried sound, the output fades to 0 over kResetFadeMs, rounded to whole
// blocks, while the patch plays on unchanged; the commands queued behind the reset wait
// for the fade and are applied, after the reset itself, at the start of the next block. The
// queue holds them meanwhile; when it is full, or a caller asks for everything at once
// (applyPending, a rate change off the rendering thread), the fade is cut short and the reset
// applied at once.
#pragma once

#include "engine/command_queue.h"
#include "engine/constants.h"
#include "engine/engine_message.h"
#include "engine/module_classes.h"
#include "engine/module_types.h"
#include "engine/port_map.h"
#include "engine/voice_output.h"

#include "engine/modules/envelope_follower.h"
#include "engine/modules/envelope_generator.h"
#include "engine/modules/fixed_filter_bank.h"
#include "engine/modules/formant_filter.h"
#include "engine/modules/frequency_shifter.h"
#include "engine/modules/lfo.h"
#include "engine/modules/multimode_filter.h"
#include "engine/modules/noise_generator.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/output_amplifier.h"
#include "engine/modules/phaser.h"
#include "engine/modules/ring_modulator.h"
#include "engine/modules/sample_and_hold.h"
#include "engine/modules/step_sequencer.h"
#include "engine/modules/stereo_chorus.h"
#include "engine/modules/stereo_delay.h"
#include "engine/modules/trigger_delay.h"
#include "engine/modules/vca_bank.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace engine {

// A test hook: when attached, the engine records every module it processes, in order.
struct ProcessTrace {
    struct Entry {
        ModuleClass cls;
        std::int8_t member;
    };
    static constexpr int kCapacity = 512;
    std::array<Entry, kCapacity> entries{};
    int count = 0;
    void record(ModuleClass cls, int member) noexcept {
        if (count < kCapacity)
            entries[static_cast<std::size_t>(count++)] = {cls, static_cast<std::int8_t>(member)};
    }
};

// A test hook: when attached, the engine records every message it sends to a module (class,
// member, module code and a copy of the class's record at that moment), in order, into storage
// the caller provides.
struct ModuleMessageTrace {
    struct Entry {
        ModuleClass cls;
        std::int8_t member;
        std::int16_t code;
        ModuleMessage record;
    };
    Entry* entries = nullptr;
    int capacity = 0;
    int count = 0;
    void record(ModuleClass cls, int member, int code, const ModuleMessage& rec) noexcept {
        if (count < capacity)
            entries[count++] = {cls, static_cast<std::int8_t>(member),
                                static_cast<std::int16_t>(code), rec};
    }
};

// One queued change for the engine.
struct EngineCommand {
    enum class Type : std::uint8_t { Message, Connect, Disconnect, Reset };
    Type type = Type::Message;
    std::int32_t a = 0; // message: code; connect: output; disconnect: input
    std::int32_t b = 0; // connect: input
    EngineMessage message{};
};

// A test hook: when attached, the engine records every change it applies, in order, into
// storage the caller provides.
struct CommandTrace {
    struct Entry {
        EngineCommand::Type type;
        std::int32_t a;
        std::int32_t b;
        std::uint32_t word0; // messages: word 0
    };
    Entry* entries = nullptr;
    int capacity = 0;
    int count = 0;
    void record(const EngineCommand& c) noexcept {
        if (count < capacity) entries[count++] = {c.type, c.a, c.b, c.message.raw(0)};
    }
};

class SynthEngine {
public:
    static constexpr int kOscillators = 9;
    static constexpr int kFilters = 4;
    static constexpr int kEnvelopes = 8;
    static constexpr int kAmplifiers = 2;
    static constexpr int kLfos = 2;
    static constexpr int kFollowers = 4;
    static constexpr int kSampleAndHolds = 2;
    static constexpr int kEffectChains = 2;
    static constexpr int kSineTablePoints = 8192;
    static constexpr int kExpTablePoints = 8192;
    static constexpr int kSemitoneTablePoints = 1017;
    static constexpr int kSemitoneCentre = 508;
    static constexpr int kTanTablePoints = 8192;
    static constexpr int kInputFifoCapacity = 8192;
    // Frames by which the patch hears the audio input late: the input FIFO starts with two blocks
    // of silence ahead of the first frame fed. The effect build reports it to its host.
    static constexpr int kInputDelay = 2 * kBlockSize;
    // Records of the command queue (each holds a whole message): a patch load with its cables
    // fits; past it a sender applies the changes itself. Most of an instance's memory.
    static constexpr int kCommandQueueCapacity = 4096;
    // Length of the fade that a reset makes of a sounding output.
    static constexpr float kResetFadeMs = 4.0f;
    // +36 dBFS. The loudest a patch is meant to get is a full-scale voice at the amplifier's
    // +12 dB and the master volume's +12 dB (+24 dBFS); 12 dB above that is a runaway. A voice
    // beyond it is left out of its bus and cleared like a non-finite one, a block beyond it
    // becomes silence, and no sample handed on is larger.
    static constexpr float kOutputBound = 63.0957f;

    // Constructs every module member in member order; allocates nothing. Thread: UI.
    SynthEngine() noexcept;
    // The owner calls releaseAll first (the destructor also frees what is left). Thread: UI.
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Reads word 1 of m (output channel count); allocates and initialises everything at
    // 44100 Hz. 0 ok, 1 out of memory (everything freed, engine not ready).
    // Thread: UI, while no other call into the engine can run.
    int init(const EngineMessage& m);
    // Frees every buffer and table and clears the ready flag (a later render delivers nothing).
    // Safe to call again. Thread: UI, while no other call into the engine can run.
    void releaseAll() noexcept;
    bool isReady() const noexcept { return ready_ != 0; }

    // --- changes, from any thread (see the class comment) --------------------------------------
    // Engine message with its code (1..137; other codes are ignored). Always 0.
    int message(const EngineMessage& m, int code) noexcept;
    // Cable: output port o (0..158) to input port i (0..204). Refused when i already has a source
    // or a number is out of range. Always 0.
    int connect(int output, int input) noexcept;
    // Removes input i's cable; out-of-range numbers do nothing.
    void disconnect(int input) noexcept;
    // Silences the engine (envelopes reset, effect memories and FIFO buffers zeroed), after a
    // fade of a sounding output (see the class comment).
    void reset() noexcept;
    // The host's sample rate, as engine message 26; a rate that is not finite and above 0 is
    // ignored, others are held within kMinSampleRate .. kMaxSampleRate. Off the rendering
    // thread (the host's call, processing suspended) it also sizes the delay lines for the rate,
    // with the engine taken; on the rendering thread it allocates nothing and the lines keep
    // their memory.
    void setSampleRate(float rate) noexcept;
    // The output port feeding input i as requested by the latest connect / disconnect, or -1
    // (also for i out of range). Thread: any.
    int sourceOf(int input) const noexcept;

    // --- rendering, on the audio thread --------------------------------------------------------
    // Appends one host block of audio input; nullptr stands for silence. Always 0. The patch
    // hears the input two blocks late, and the FIFO keeps kInputFifoCapacity frames, those two
    // blocks included: feed at most kInputFifoCapacity - 2 x blockLength frames before pulling
    // them (a longer host block goes in parts, each fed just before its frames are pulled);
    // frames past the room are dropped. A NaN or infinite sample is taken as 0.
    int feedInput(const float* left, const float* right, int frames) noexcept;
    // frames: in, the number wanted; out, the number delivered. more: 1 when samples remain.
    // At most one internal block is rendered per call. Always 0.
    int renderReplacing(float* left, float* right, int& frames, int& more) noexcept;
    int renderAccumulating(float* left, float* right, int& frames, int& more) noexcept;
    // Applies every queued command now, a reset that is fading included (the fade is cut
    // short); false when another thread holds the engine (a render call that meets this call
    // delivers no frames). Thread: any; meant for callers that must see their own changes
    // applied.
    bool applyPending() noexcept;
    // True from a reset that fades until the block after the fade. Thread: audio.
    bool resetFading() const noexcept { return resetHeld_; }

    // --- editor read-outs, any thread ----------------------------------------------------------
    void getFormantDisplay(int formant, float& frequency, float& gain, float& q) const noexcept;
    int takeLfoCycle(int lfo) noexcept;
    int getSequencerStep() const noexcept;
    int getFollowerGate(int follower) const noexcept;
    int takeRightInputSignal() noexcept;
    int takeLeftInputSignal() noexcept;

    // --- inspection, for tests and the plug-in's diagnostics; thread: audio --------------------
    float sampleRate() const noexcept { return sampleRate_; }
    float samplesPerMs() const noexcept { return samplesPerMs_; }
    int blockLength() const noexcept { return blockLength_; }
    int historyLength() const noexcept { return historyLength_; }
    int outputFifoFill() const noexcept { return outFill_; }
    int inputReadIndex() const noexcept { return inRead_; }
    int inputWriteIndex() const noexcept { return inWrite_; }
    bool inputFed() const noexcept { return inFed_ != 0; }
    const LookupTable& sineTable() const noexcept { return tables_.sine; }
    const LookupTable& exp512Table() const noexcept { return tables_.exp512; }
    const LookupTable& exp8Table() const noexcept { return tables_.exp8; }
    const LookupTable& exp64Table() const noexcept { return tables_.exp64; }
    const LookupTable& exp10Table() const noexcept { return tables_.exp10; }
    const LookupTable& exp16Table() const noexcept { return tables_.exp16; }
    const LookupTable& semitoneTable() const noexcept { return tables_.semitone; }
    const LookupTable& tanTable() const noexcept { return tables_.tan; }
    float detune(int voice) const noexcept { return spread_.detune[clampVoice(voice)]; }
    float bus1Weight(int voice) const noexcept { return spread_.bus1Weight[clampVoice(voice)]; }
    float bus2Weight(int voice) const noexcept { return spread_.bus2Weight[clampVoice(voice)]; }
    float perVoiceCoefficient() const noexcept { return coeffs_.perVoiceController; }
    float globalCoefficient() const noexcept { return coeffs_.globalController; }
    float outputGainCoefficient() const noexcept { return coeffs_.outputGain; }
    float levelCoefficient() const noexcept { return coeffs_.level; }
    int polyphony() const noexcept { return keys_.polyphony; }
    // The engine's port of a system source for a voice (nullptr before init).
    const VoicePort* systemPort(SystemSourceType type, int voice) const noexcept;
    int systemUseCount(SystemSourceType type) const noexcept;
    // Test hooks; attach while no other thread uses the engine.
    void setProcessTrace(ProcessTrace* trace) noexcept { trace_ = trace; }
    void setCommandTrace(CommandTrace* trace) noexcept { commandTrace_ = trace; }
    void setModuleMessageTrace(ModuleMessageTrace* trace) noexcept { messageTrace_ = trace; }
    // True when the engine handles the message code (1..137); every other code changes nothing.
    static bool handlesCode(int code) noexcept;

    // The module members, for the voice pass, tests and diagnostics. Thread: audio.
    Oscillator& oscillator(int k) noexcept { return oscillators_[static_cast<std::size_t>(k)]; }
    MultimodeFilter& filter(int k) noexcept { return filters_[static_cast<std::size_t>(k)]; }
    EnvelopeGenerator& envelope(int k) noexcept { return envelopes_[static_cast<std::size_t>(k)]; }
    OutputAmplifier& amplifier(int k) noexcept { return amplifiers_[static_cast<std::size_t>(k)]; }
    VcaBank& vcaBank() noexcept { return vcaBank_; }
    TriggerDelay& triggerDelay() noexcept { return triggerDelay_; }
    NoiseGenerator& noise() noexcept { return noise_; }
    Lfo& lfo(int k) noexcept { return lfos_[static_cast<std::size_t>(k)]; }
    EnvelopeFollower& follower(int k) noexcept { return followers_[static_cast<std::size_t>(k)]; }
    FormantFilter& formantFilter() noexcept { return formant_; }
    RingModulator& ringModulator() noexcept { return ringMod_; }
    FrequencyShifter& frequencyShifter() noexcept { return shifter_; }
    SampleAndHold& sampleAndHold(int k) noexcept {
        return sampleHolds_[static_cast<std::size_t>(k)];
    }
    FixedFilterBank& filterBank(int k) noexcept {
        return filterBanks_[static_cast<std::size_t>(k)];
    }
    StereoDelay& stereoDelay(int k) noexcept { return delays_[static_cast<std::size_t>(k)]; }
    StereoChorus& chorus(int k) noexcept { return choruses_[static_cast<std::size_t>(k)]; }
    Phaser& phaser(int k) noexcept { return phasers_[static_cast<std::size_t>(k)]; }
    StepSequencer& sequencer() noexcept { return sequencer_; }

    // --- keyboard side, called by the message dispatch and renderBlock; thread: audio ----------
    // gate: a gate-form system source; on nonzero switches on (a retrigger when already on).
    void setGate(SystemSourceType gate, int on, int voice) noexcept;
    void clearRetriggers(SystemSourceType gate) noexcept;
    // Polyphony (0..32) of the engine and of every module; voices at or above it go idle.
    void setVoiceCount(int count) noexcept;
    // Note events (key in word 5, velocity in word 6; key -1 with a note-off: every key).
    void noteOnPoly(const EngineMessage& m) noexcept;
    void noteOffPoly(const EngineMessage& m) noexcept;
    void noteOnMono(const EngineMessage& m) noexcept;
    void noteOffMono(const EngineMessage& m) noexcept;
    // Switches on the zone gates 1..4 (zone z only) of the voice that the key falls inside.
    void updateKeyboardZones(int key, int voice, int zone) noexcept;
    // Semitone index and follow value of follow 1..4 for a key position of the voice.
    void updateKeyboardCv(float position, int voice, int follow) noexcept;
    // x times the semitone ratio of the voice's index for follow 1..4 (x itself for another
    // follow choice).
    float scaleByTable(float x, int follow, int voice) const noexcept;

    // Per-voice keyboard state (the voice pass and the note handling fill it).
    struct KeyboardFollow {
        std::int32_t thresholdKey = 127;
        std::int32_t pivotKey = 60;
        float slope = 0.0f;
        std::int32_t zoneLow = 64;
        std::int32_t zoneHigh = 64;
        std::int32_t glide = 1;
        std::int32_t bend = 1;
        float bendSign = 1.0f;
        std::int32_t stepped = 0;
        friend bool operator==(const KeyboardFollow&, const KeyboardFollow&) = default;
    };
    struct OscillatorSettings {
        std::int32_t followChoice = 1;
        std::int32_t keyboardTracking = 1;
        float width = 0.2f;
        float rangeRatio = 0.4f;
        float tune = 1.0f;
        std::int32_t syncMode = 0;
        std::int32_t controlRate = 0;
        std::int32_t rowChoice = 0;
        float bendFactor = 1.0f;
        friend bool operator==(const OscillatorSettings&, const OscillatorSettings&) = default;
    };
    struct FilterSettings {
        std::int32_t mode = 6;
        float resonance = 1.0f;
        float cutoff = 1000.0f;
        float bandWidth = 1.0f;
        float gain = 0.0f;
        std::int32_t followChoice = 0;
        std::int32_t rowChoice = 0;
        float bendFactor = 1.0f;
        friend bool operator==(const FilterSettings&, const FilterSettings&) = default;
    };
    struct KeyboardState {
        std::array<std::int32_t, kMaxVoices> voiceState{};
        std::array<std::int32_t, kMaxVoices> key{};
        std::array<float, kMaxVoices> velocity{};
        std::array<std::int32_t, kMaxVoices> held{};
        std::array<float, kMaxVoices> glideKey{};
        std::array<std::int32_t, kMaxVoices> jump{};
        std::array<float, kMaxVoices> aftertouch{};
        std::array<float, kMaxVoices> aftertouchTarget{};
        std::array<std::array<float, kMaxVoices>, 4> semitoneIndex{};
        std::array<std::array<float, kMaxVoices>, 4> followValue{};
        std::array<KeyboardFollow, 4> follows{};
        std::array<float, 32> stackVelocity{};
        std::array<std::int32_t, 32> stackKey{};
        std::int32_t stackCount = 0;
        std::int32_t poly = 1;
        std::int32_t unison = 0;
        std::int32_t allVoices = 0;
        std::int32_t glideFromLast = 0;
        std::int32_t legato = 1;
        std::int32_t storedVoiceCount = 0;
        std::int32_t polyphony = 3;
        std::int32_t stealThreshold = 1;
        std::int32_t glideSwitch = 0;
        float glideStep = 1.0f;
        float oscillatorBendRatio = 1.0f;
        float filterBendRange = 2.0f;
        std::array<OscillatorSettings, kOscillators> oscillators{};
        std::array<FilterSettings, kFilters> filters{};
        std::array<float, 128> velocityCurve{};
        std::array<float, 25> semitoneSteps{};
        std::array<float, 25> octaveFourthSteps{};
        std::array<float, 48> bendRatios{};
        friend bool operator==(const KeyboardState&, const KeyboardState&) = default;
    };
    const KeyboardState& keyboard() const noexcept { return keys_; }

    // Output stage settings (bus gains, effect switches, dry factors, reference tone).
    struct OutputStage {
        std::array<float, 2> leftTarget{};
        std::array<float, 2> rightTarget{};
        std::array<float, 2> leftGain{};
        std::array<float, 2> rightGain{};
        std::array<std::int32_t, 2> filterBankOn{};
        std::array<std::int32_t, 2> delayOn{};
        std::array<std::int32_t, 2> chorusOrPhaserOn{};
        float delayDry = 0.0f;
        float chorusDry = 0.0f;
        std::int32_t chorusSelected = 0;
        std::int32_t referenceTone = 0;
        float referencePhase = 0.0f;
        friend bool operator==(const OutputStage&, const OutputStage&) = default;
    };
    const OutputStage& outputSettings() const noexcept { return stage_; }
    float tuneFactor() const noexcept { return tuneFactor_; }
    float masterVolumeTarget() const noexcept { return masterTarget_; }
    int sustainHeld() const noexcept { return sustainHeld_; }

private:
    friend struct SynthEngineTestAccess;

    // Descriptors of the read-only tables that every engine of the process shares.
    struct SharedTables {
        LookupTable sine, exp512, exp8, exp64, exp10, exp16, semitone, tan;
    };
    struct EndOfSoundDetector {
        float riseThreshold = 0.0f;
        float fallThreshold = 0.0f;
        float resetThreshold = 0.0f;
        std::array<float, 2> level{};
        float levelCoefficient = 0.0f;
        std::array<std::int32_t, 2> gate{};
        std::array<std::int32_t, 2> armed{};
    };
    struct Coefficients {
        float perVoiceController = 0.0f; // 3 ms, per block
        float globalController = 0.0f;   // 0.1 ms, per block
        float outputGain = 0.0f;         // output-gain ramp, per sample
        float level = 0.0f;              // end-of-sound level follower (100 ms)
        float semitoneRatio = 0.0f;      // 2^(1/12)
    };
    struct Spread {
        double x = 0.1;
        double r = 0.9999999;
        std::array<float, kMaxVoices> detune{};
        std::array<float, kMaxVoices> bus1Weight{};
        std::array<float, kMaxVoices> bus2Weight{};
    };
    // Which modules run in the current block (asked once, at its start).
    struct ActiveModules {
        bool amplifier[kAmplifiers] = {};
        bool noise = false;
        bool formant = false;
        bool ringMod = false;
        bool shifter = false;
        bool sampleHold[kSampleAndHolds] = {};
        bool follower[kFollowers] = {};
        bool lfo[kLfos] = {};
        bool filter[kFilters] = {};
        bool oscillator[kOscillators] = {};
    };
    struct SystemSource {
        VoiceOutput out;
        int uses = 0;
        float value = 0.0f;  // controllers: the glided value
        float target = 0.0f; // controllers: the target
    };

    static int clampVoice(int voice) noexcept {
        return voice < 0 ? 0 : (voice >= kMaxVoices ? kMaxVoices - 1 : voice);
    }

    // Thread hand-off.
    bool tryHold() noexcept { return !held_.exchange(true, std::memory_order_acquire); }
    void unhold() noexcept { held_.store(false, std::memory_order_release); }
    void post(const EngineCommand& command) noexcept;
    // A sample-rate message: off the rendering thread, sizes the rate-dependent buffers first.
    void postRateChange(const EngineCommand& command) noexcept;
    // Applies queued commands in order, up to a reset that starts a fade.
    void drainCommands() noexcept;
    void apply(const EngineCommand& command) noexcept;
    // A reset that is fading is applied now (the fade cut short).
    void cutFade() noexcept;

    // Applied changes (the holder's thread).
    void applyMessage(const EngineMessage& m, int code) noexcept;
    void applyConnect(int output, int input) noexcept;
    void applyDisconnect(int input) noexcept;
    void applySampleRate(float rate) noexcept;
    // Starts the fade of a sounding output, or resets at once.
    void takeReset() noexcept;
    // keepFrames: output FIFO frames that are left as they are (a faded block not yet taken).
    void applyReset(int keepFrames = 0) noexcept;
    void fadeOut(float* outL, float* outR) noexcept;

    // Message handlers of the engine's own codes (table-driven dispatch).
    using MessageHandler = void (SynthEngine::*)(const EngineMessage&, int) noexcept;
    struct CodeSpec; // what one code reads, the module records it fills, its engine handler
    static const CodeSpec* codeSpec(int code) noexcept;
    void onNote(const EngineMessage& m, int code) noexcept;
    void onVoiceMode(const EngineMessage& m, int code) noexcept;
    void onSampleRate(const EngineMessage& m, int code) noexcept;
    void onKeyboardFollow(const EngineMessage& m, int code) noexcept;
    void onGlide(const EngineMessage& m, int code) noexcept;
    void onBendRange(const EngineMessage& m, int code) noexcept;
    void onBend(const EngineMessage& m, int code) noexcept;
    void onWheel(const EngineMessage& m, int code) noexcept;
    void onPads(const EngineMessage& m, int code) noexcept;
    void onStealThreshold(const EngineMessage& m, int code) noexcept;
    void onAftertouch(const EngineMessage& m, int code) noexcept;
    void onVoiceCount(const EngineMessage& m, int code) noexcept;
    void onTransportGate(const EngineMessage& m, int code) noexcept;
    void onSustain(const EngineMessage& m, int code) noexcept;
    void onBusGains(const EngineMessage& m, int code) noexcept;
    void onReferenceTone(const EngineMessage& m, int code) noexcept;
    void onEffectSelector(const EngineMessage& m, int code) noexcept;
    void onChorusOrPhaserSwitch(const EngineMessage& m, int code) noexcept;
    void onTuneAndVolume(const EngineMessage& m, int code) noexcept;
    void onOscillator(const EngineMessage& m, int code) noexcept;
    void onOscillatorRow(const EngineMessage& m, int code) noexcept;
    void onDrift(const EngineMessage& m, int code) noexcept;
    void onFilter(const EngineMessage& m, int code) noexcept;
    void onFilterRow(const EngineMessage& m, int code) noexcept;
    void onFilterBankSwitch(const EngineMessage& m, int code) noexcept;
    void onDelaySwitch(const EngineMessage& m, int code) noexcept;
    void onSpread(const EngineMessage& m, int code) noexcept;
    // Sends the class's record to one member with a module code (effects included).
    void sendModule(ModuleClass cls, int member, int code) noexcept;
    ModuleMessage& record(ModuleClass cls) noexcept {
        return records_[static_cast<std::size_t>(cls)].message;
    }
    void changeRowUse(std::int32_t& choice, std::int32_t value) noexcept;

    // Switchboard (the module side of each cable).
    VoicePort* acquireOutput(int output, int voice) noexcept;
    void releaseOutput(int output, int voice) noexcept;
    void connectInput(int input, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int input, int voice) noexcept;
    VoicePort* acquireSystemOutput(int slot, int voice) noexcept;
    void releaseSystemOutput(int slot, int voice) noexcept;
    template <class F> void withModule(ModuleClass cls, int member, F&& f) noexcept;
    bool moduleActive(ModuleClass cls, int member) noexcept;

    // Init steps.
    bool buildTables();
    void buildSpread() noexcept;
    void respread(float detuneAmount) noexcept;
    void computeCoefficients(float outputGainMs) noexcept;
    void initKeyboard() noexcept;
    ModuleConfig configFor(ModuleClass cls, int member) const noexcept;

    // Rendering.
    template <bool Accumulate>
    int render(float* left, float* right, int& frames, int& more) noexcept;
    void renderBlock(float* outL, float* outR) noexcept;
    void glideControllers() noexcept;
    void feedAudioInputSources() noexcept;
    void voicePass() noexcept;
    void voiceMessages(int voice) noexcept;
    void startVoiceGates(int voice) noexcept;
    void releaseVoiceGates(int voice, bool keyOffTrigger) noexcept;
    // Every voice's key gates off, no key held, the mono stack empty: the next note-on starts a
    // note in every voice mode.
    void releaseKeyboard(bool keyOffTrigger) noexcept;
    void fillVelocity(int voice) noexcept;
    bool monoVoiceSounding() noexcept;
    void compactStack() noexcept;
    void endOfSound(int bus, const float* samples) noexcept;
    void referenceTone() noexcept;
    void mixBus(int bus, float* outL, float* outR, bool add) noexcept;
    void sendVoiceState(ModuleClass cls, int member, int voice, int state) noexcept;
    void outputStage(float* outL, float* outR) noexcept;
    void masterVolume(float* outL, float* outR) noexcept;
    // The last guard before the host: a block with a sample that is not finite or beyond
    // kOutputBound becomes silence and every effect's memory (filter banks, choruses, phasers,
    // delays) is cleared.
    void silenceRunaway(float* outL, float* outR) noexcept;
    // Clears a voice in every module that keeps memory of its sound (the multimode filters, the
    // formant filter, the output amplifiers), so that a NaN, an infinity or a runaway there does
    // not stay.
    void resetVoice(int v) noexcept;
    // Clears the memory of the filter banks, choruses, phasers and delays.
    void clearEffects() noexcept;
    void publishReadouts() noexcept;
    SystemSource& system(SystemSourceType type) noexcept {
        return systemSources_[static_cast<std::size_t>(systemSourceSlot(type))];
    }

    // 1. ready flag
    int ready_ = 0;
    // 2. output FIFO fill and capacity (samples per channel)
    int outFill_ = 0;
    int outCapacity_ = 0;
    // 3. rate
    float samplesPerMs_ = 44.1f;
    float sampleRate_ = 44100.0f;
    float samplePeriod_ = 1.0f / 44100.0f;
    // 4. sizes
    int blockLength_ = kBlockSize;
    int historyLength_ = kHistoryLength;
    int outputChannels_ = 2;
    int bufferLength_ = kBufferLength;
    // 5. bus pending flags
    std::array<int, 2> busPending_{};
    // 6. end-of-sound detectors
    EndOfSoundDetector endOfSound_{};
    // 7. note-event flag
    int noteEvent_ = 0;
    // 8. sustain-held flag
    int sustainHeld_ = 0;
    // 9. tune and master volume
    float tuneFactor_ = 1.0f;
    float masterTarget_ = 1.0f;
    float masterCurrent_ = 1.0f;
    // A reset's fade: samples of it still to render, its length; the reset waiting for it; and
    // whether the last block carried any sound.
    int fadeLeft_ = 0;
    int fadeLength_ = 0;
    bool resetHeld_ = false;
    // Set by a reset: the settings that follow it (a new program's) are taken without a glide
    // from the old ones, at the next block.
    bool snapAfterReset_ = false;
    bool lastBlockSounded_ = false;
    // 10. output FIFO buffers and bus buffers
    std::unique_ptr<float[]> outLeft_;
    std::unique_ptr<float[]> outRight_;
    std::array<std::unique_ptr<float[]>, 2> bus_;
    std::array<std::unique_ptr<float[]>, 2> effectPair_; // bus 2's chorus/phaser into delay 2
    // 11. data pointers of both output amplifiers' voice outputs
    std::array<std::array<const float*, kMaxVoices>, kAmplifiers> ampVoiceData_{};
    // 12. module members and their records (member order), output stage settings
    std::array<Oscillator, kOscillators> oscillators_;
    std::array<MultimodeFilter, kFilters> filters_;
    std::array<EnvelopeGenerator, kEnvelopes> envelopes_;
    std::array<OutputAmplifier, kAmplifiers> amplifiers_;
    VcaBank vcaBank_;
    TriggerDelay triggerDelay_;
    NoiseGenerator noise_;
    std::array<Lfo, kLfos> lfos_;
    std::array<EnvelopeFollower, kFollowers> followers_;
    FormantFilter formant_;
    RingModulator ringMod_;
    FrequencyShifter shifter_;
    std::array<SampleAndHold, kSampleAndHolds> sampleHolds_;
    std::array<FixedFilterBank, kEffectChains> filterBanks_;
    std::array<StereoDelay, kEffectChains> delays_;
    std::array<StereoChorus, kEffectChains> choruses_;
    std::array<Phaser, kEffectChains> phasers_;
    StepSequencer sequencer_;
    std::array<ModuleRecord, kModuleClassCount> records_{};
    OutputStage stage_{};
    // 13. voice, keyboard and source state
    KeyboardState keys_{};
    std::array<SystemSource, kSystemSourceCount> systemSources_{};
    // 14. smoothing coefficients
    Coefficients coeffs_{};
    // 15. per-voice spread
    Spread spread_{};
    // 16. port tables: the applied source of each input, and the requested one
    std::array<std::int16_t, kInputPortCount> source_{};
    std::array<std::atomic<std::int16_t>, kInputPortCount> requestedSource_{};
    // 17. shared tables
    SharedTables tables_{};
    // 18. input FIFO
    int inRead_ = 0;
    int inWrite_ = 0;
    int inCapacity_ = kInputFifoCapacity;
    int inFed_ = 0;
    std::unique_ptr<float[]> inLeft_;
    std::unique_ptr<float[]> inRight_;

    // Thread hand-off and read-outs.
    CommandQueue<EngineCommand> commands_;
    std::atomic<bool> held_{false};
    std::atomic<std::thread::id> renderThread_{};
    std::atomic<int> inputSignal_[2] = {0, 0};
    std::atomic<int> lfoCycle_[kLfos] = {0, 0};
    std::atomic<int> sequencerStep_{0};
    std::atomic<int> followerGate_[kFollowers] = {0, 0, 0, 0};
    std::atomic<float> formantDisplay_[4][3] = {};
    ActiveModules active_{};
    ProcessTrace* trace_ = nullptr;
    CommandTrace* commandTrace_ = nullptr;
    ModuleMessageTrace* messageTrace_ = nullptr;
};

} // namespace engine
