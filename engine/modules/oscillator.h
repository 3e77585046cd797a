// Oscillator: nine per engine, 32 voices each. Per voice a two-slope sawtooth, a pulse, a
// triangle, a sine, a sync signal (phase in ticks) and a trigger gate.
//
// Saw and pulse are band-limited: the phase of a voice is an integer count of ticks (512, 1024
// or 2048 per sample by rate class), and every discontinuity is replaced by a precomputed
// band-limited step laid at its exact tick instant into per-voice rings. Because a step reaches
// backwards in time, each voice generates ahead of its outputs: the rings run one to two blocks
// ahead of the read position and the outputs are copied from them. The triangle, sine and phase
// rings are written only while their output is in use: an output that comes into use while a
// voice sounds starts with the samples generated from then on (up to two blocks on; until then
// silence, or for the sync output no phase).
//
// Inputs: FM 1, 2, 4, 5 (exponential, 16^x per unit, x in [-3, 3]), FM 3 (linear, 10000 Hz per
// unit), PWM 1 and 2 (added to the width at half scale), sync (another oscillator's sync output).
// Frequencies are held in [0.0107, 20000] Hz (the top scaled by rate / 44100 below 44.1 kHz),
// widths in [0, 0.95].
//
// Message codes (ModuleMessage words; i = integer, f = float):
//   2, 11  voice count (i0, at most 32)
//   3      voice i1: frequency f2, width f3, voice state i4, control-rate flag i6, sync mode i8
//   4      random start phase on/off (i9)        5  low-frequency range flag (i10)
//   6      drift smoothing f11, drift depth f12  7  FM levels 1..5 (f13..f17)
//   8      PWM levels 1, 2 (f13, f14)            9  shared voice (i7 = 1) or per-voice outputs
//   10     accepted, no effect                    12 all voices run / 13 voices run by state
//
// Voice groups: voice v is lane v % 4 of group v / 4 (engine/dsp/voice_group.h). A block runs group
// by group (a group none of whose voices sounds is passed over): first each voice of the group
// takes its drift steps (one per chunk, in voice order) and mixes its inputs into its lane of the
// mixing buffers (expMix_, linMix_, [sample][lane]); then, for each chunk, the frequency and the
// period values of every sample (what computePeriod gives: period, high ticks, ramp per tick,
// slope, thresholds) are computed for the four lanes at once (PeriodTable; float lanes for the
// frequency, packed double pairs for the divisions, skipping a pair none of whose lanes reads them)
// when a voice of the group is modulated at audio rate, and the chunk's one frequency and its
// values for the voices that are not (the table's chunk row); then each voice runs its generator
// alone (edges, steps and rings diverge per voice), reading its lane of the table, the samples
// between edges in a tight loop. Last, the leaky triangles of the group run in four lanes (the
// pulse rings transposed in), and each voice copies its outputs. Every lane computes exactly what
// the scalar code computes, so a voice's output never depends on its neighbours or on whether the
// table was used. One exception to the group's common pass: when the module's own shared (mono)
// output of a voice is patched into an input, every voice reads that voice's port, and the voices
// after it must read the block it has just written; that group runs its voices one after another
// (groupsInVoiceOrder).
#pragma once

#include "engine/constants.h"
#include "engine/dsp/resident_array.h"
#include "engine/dsp/voice_group.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class Oscillator {
public:
    // Output kinds and input kinds of the module.
    enum OutputKind : int {
        kSaw = 1,
        kPulse = 2,
        kTriangle = 3,
        kSine = 4,
        kSync = 16,
        kTrigger = 17
    };
    enum InputKind : int {
        kFm1 = 9,
        kFm2 = 10,
        kFm3 = 11,
        kFm4 = 12,
        kFm5 = 13,
        kPwm1 = 14,
        kPwm2 = 15,
        kSyncIn = 16
    };
    static constexpr int kOutputCount = 6;
    static constexpr int kInputCount = 8;

    // Ring length per voice (a power of two: positions wrap by mask) and how far the generator
    // runs ahead of the read position.
    static constexpr int kRingSize = 256;
    static constexpr int kLatency = 2 * kBlockSize;
    static_assert((kRingSize & (kRingSize - 1)) == 0, "ring positions wrap by mask");
    // Written at most a chunk and a step's half span (17 samples) past the latency, and a step's
    // half span and a regeneration behind the read position at a voice start.
    static_assert(kLatency + kBlockSize + 2 * (17 + 10) < kRingSize, "the ring holds it all");
    // Phase entry where nothing was written (rings and sync outputs).
    static constexpr std::int64_t kNoPhase = -300000;
    // History in front of every output block: the longest edge wait of all rate classes plus one,
    // so a change of rate class never reads before a buffer.
    static constexpr int kOutputHistory = 9;
    static_assert(kOutputHistory <= kHistoryLength, "engine buffers hold the oscillator history");

    static constexpr float kMinFrequency = 0.0107f;
    static constexpr float kMaxFrequency = 20000.0f;
    static constexpr float kMaxWidth = 0.95f;

    Oscillator() noexcept = default;
    ~Oscillator() { release(); }
    Oscillator(const Oscillator&) = delete;
    Oscillator& operator=(const Oscillator&) = delete;

    // Allocates every buffer for 32 voices and takes the configuration (voices, number k = the
    // oscillator's seed factor, shared sine and 16^x tables); any code. 0 ok, 1 out of memory
    // (nothing kept). Thread: UI.
    int init(const ModuleConfig& config, int code, int sampleRate);
    // Frees every buffer; safe to call again. Thread: UI.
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

    // Sizes the engine reads after init. Thread: any.
    int blockLength() const noexcept { return kBlockSize; }
    int historyLength() const noexcept { return kOutputHistory; }

    // Inspection (tests and the engine). Thread: audio.
    const VoicePort* inputPort(int kind, int voice) const noexcept;
    int voices() const noexcept { return voiceCount_; }
    float sampleRate() const noexcept { return sampleRate_; }
    int totalUses() const noexcept { return totalUses_; }
    int rateClass() const noexcept { return rate_.rateClass; }
    int ticksPerSample() const noexcept { return static_cast<int>(rate_.ticksPerSample); }

private:
    enum class Edge : std::uint8_t { None, Natural, Sync };

    // One voice's rings, indexed by position & (kRingSize - 1).
    struct Rings {
        float saw[kRingSize];
        float pulse[kRingSize];
        float triangle[kRingSize];
        float sine[kRingSize]; // sine table phases, read from the table as they are output
        std::int64_t phase[kRingSize];
    };

    // Rate-dependent values of the module.
    struct Rate {
        int rateClass = 1;
        std::int64_t ticksPerSample = 512;
        double ticksPerSecond = 512.0 * kInitSampleRate;
        const float* step = nullptr;     // band-limited step table of the class
        const float* stepRows = nullptr; // the same by tick residue (oscillatorStepRows)
        std::int64_t rowLength = 0;
        int tickShift = 9; // log2 of ticksPerSample (a power of two)
        std::int64_t entries = 0;
        std::int64_t centre = 0;
        int edgeWait = 8;
        float samplesPerMs = 44.1f;
        float invRate = 1.0f / kInitSampleRate;
        float maxFrequency = kMaxFrequency; // min(20000, 20000 rate / 44100)
        float triGainCoeff = 0.0f;          // 0.3 ms
        float widthCoeff = 0.0f;            // 1 ms
        float directGainCoeff = 0.0f;       // 2 ms
    };

    struct Voice {
        // From the engine.
        std::int32_t state = kVoiceIdle;
        float baseFrequency = 1.0f;
        float baseWidth = 0.1f;
        std::int32_t syncMode = 0;
        // Generator state.
        bool start = true;
        bool running = false;
        bool highPart = false;
        bool widthPending = false;
        bool frequencyPending = false;
        bool singleValued = true; // last chunk's modulation
        bool fresh = false;       // started this block: steps may reach behind the read position
        Edge edge = Edge::None;
        std::int32_t syncModeInEffect = 0;
        float frequency = 1.0f;
        float periodFrequency = 1.0f; // the frequency of the period in effect (1 / period)
        float smoothedWidth = 0.1f;
        float width = 0.1f; // in effect
        float triTargetWidth = -1.0f;
        std::int64_t phase = 0;
        std::int64_t period = 0;
        std::int64_t high = 0;
        double ramp = 0.5;
        double slope = 0.0;
        double thresholdLow = 0.0;
        double thresholdHigh = 0.0;
        double highStep = 0.0;
        double invRampSpan = 0.0; // 1 / (P - W): ramp per tick
        float pulse = -0.5f;
        int waitCount = 0;
        double syncRamp = 0.0;
        std::int64_t syncPhase = 0;       // master phase when the sync edge was seen
        std::int64_t lastMasterWrap = -1; // absolute sample of the last master wrap seen
        // Triangle.
        float triGain = 0.0f;
        float triGainTarget = 0.0f;
        float triLowpass = 0.0f;
        float triDc = 0.99f;
        float triDcFrequency = 0.0f; // the frequency triDc was set for
        float y1 = 0.0f;
        float y2 = 0.0f;
        // Sine.
        float sinePhase = 0.0f;
        float sineIncrement = 0.0f;
        // Ring positions (free-running, wrapped by mask).
        std::uint32_t write = 0;
        std::uint32_t sineNext = 0;
        // Lane in its group, and the table row of the frequency last taken from the table.
        int lane = 0;
        int tableRow = 0;
    };

    // What one chunk of one voice needs from the module, resolved once per chunk.
    struct Chunk {
        bool steps = false;
        bool sine = false;
        bool triangle = false;
        bool perSample = false;
        bool phases = false; // the sync output is in use (plain runs write the phase ring)
        float expSum = 0.0f;
        float linear = 0.0f;
        float pwm = 0.0f;
        const std::int64_t* master = nullptr;
        std::int64_t masterQuarter = 0; // a quarter of the master's period in ticks
        bool masterWrapsSeen = false;
        std::int64_t blockBase = 0;
    };

    static constexpr int kLanes = dsp::kGroupLanes;
    static constexpr int kMixLength = kOutputHistory + kBlockSize;

    // The per-sample period values of one group for one chunk under audio-rate modulation,
    // [sample index + kOutputHistory][lane]: the frequency each sample takes, and what
    // computePeriod makes of it at the lane's width in effect (width). Integers (period, high)
    // are held as doubles (exact: below 2^52).
    // Row kChunkRow holds, for the group's voices whose chunk is not modulated at audio rate,
    // the chunk's one frequency and its values.
    static constexpr int kChunkRow = kMixLength;
    static constexpr int kTableRows = kMixLength + 1;
    struct alignas(16) PeriodTable {
        float frequency[kTableRows][kLanes];
        double ticks[kTableRows][kLanes]; // the frequency's period, before the width's rounding
        double period[kTableRows][kLanes];
        double high[kTableRows][kLanes];
        double invRampSpan[kTableRows][kLanes];
        double slope[kTableRows][kLanes];
        double highStep[kTableRows][kLanes];
        double thresholdLow[kTableRows][kLanes];
        double thresholdHigh[kTableRows][kLanes];
        float width[kLanes];
    };

    // One voice of a group in a block: whether it runs, its chunks and, per chunk, the base
    // frequency and the jitter value its drift step left.
    struct LanePlan {
        int chunks = 0;
        float base[3] = {};
        double x1[3] = {};
        Chunk chunk;
    };

    using Handler = void (Oscillator::*)(const ModuleMessage&) noexcept;
    static const std::array<Handler, 14> kHandlers;

    void onVoiceCount(const ModuleMessage& m) noexcept;
    void onVoice(const ModuleMessage& m) noexcept;
    void onRandomStart(const ModuleMessage& m) noexcept;
    void onLowRange(const ModuleMessage& m) noexcept;
    void onDrift(const ModuleMessage& m) noexcept;
    void onFmLevels(const ModuleMessage& m) noexcept;
    void onPwmLevels(const ModuleMessage& m) noexcept;
    void onSharedVoice(const ModuleMessage& m) noexcept;
    void onAllVoicesRun(const ModuleMessage& m) noexcept;
    void onVoicesByState(const ModuleMessage& m) noexcept;
    void onIgnored(const ModuleMessage&) noexcept {}

    static int outputIndex(int kind) noexcept;
    static int inputIndex(int kind) noexcept;
    const VoicePort* source(int input, int voice) const noexcept;

    void clearOutputs() noexcept;
    void clearVoiceBuffers(int v) noexcept;
    // Empties the voice's rings: what it had generated ahead of the read position is dropped.
    void clearRings(int v) noexcept;
    void restartRing(int slot, int voice) noexcept;
    void stopVoice(int v) noexcept;
    std::uint32_t groupsInVoiceOrder() const noexcept;
    // A voice that sounds (or runs for every voice) or has still to be stopped.
    bool anyVoiceBusy() const noexcept;
    void runGroup(int g, std::uint32_t laneMask) noexcept;
    void fillPeriodTable(int g, const LanePlan* lanes, int c) noexcept;
    void fillChunkRow(int g, const LanePlan* lanes, int c) noexcept;
    static int pairsOf(const bool* reads) noexcept;
    void periodRows(int first, int last, int pairs) noexcept;
    void generateChunk(int v, Chunk& chunk) noexcept;
    void mixInputs(int v, Chunk& chunk) noexcept;
    void stepDrift(Voice& voice) noexcept;
    void updateWidthAndFrequency(Voice& voice, const Chunk& chunk, int i, bool& recompute) noexcept;
    void computePeriod(Voice& voice) noexcept;
    void periodFromTable(Voice& voice, int row) const noexcept;
    void placeVoice(Voice& voice) noexcept;
    void setTriangleTargets(Voice& voice) noexcept;
    void setTriangleDc(Voice& voice, float f) noexcept;
    bool masterWraps(const Voice& voice, const Chunk& chunk, int i) const noexcept;
    int edges(Voice& voice, Rings& rings, const Chunk& chunk, int i) noexcept;
    int commit(Voice& voice, Rings& rings, double rampStep, std::int64_t centre, bool toHigh,
               int regenerate, bool phases) noexcept;
    void copyOutputs(int v) noexcept;
    void leakyTriangles(int g, const LanePlan* lanes) noexcept;
    void sineFromPhases(const float* phases, float* out, std::uint32_t n) const noexcept;
    static float directTriangle(const Voice& voice) noexcept;
    float exp16(float x) const noexcept;

    void setRate(float rate) noexcept;
    float jitterDepth(float frequency) const noexcept;

    // Shared tables (given by the configuration or built and owned here).
    const float* sineTable_ = nullptr;
    const float* expTable_ = nullptr;
    int expPoints_ = 0;
    float expScale_ = 0.0f;
    float expOffset_ = 0.0f;
    float expMin_ = -3.0f;
    float expMax_ = 3.0f;
    float expTop_ = 4096.0f;
    std::unique_ptr<float[]> ownSine_;
    std::unique_ptr<float[]> ownExp_;

    Rate rate_{};
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    int voiceCount_ = 1;
    int seed_ = 1;

    std::array<float, 5> fmLevel_{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 2> pwmLevel_{1.0f, 1.0f};
    bool randomStart_ = true;
    bool lowRange_ = false;
    bool allVoicesRun_ = false;
    std::uint32_t runningVoices_ = 0; // bit v: voice v is running
    static_assert(kMaxVoices <= 32, "one bit per voice");
    double driftCoeff_ = 2e-6;
    double driftDepth_ = 1.0;
    double drift_ = 0.0;
    double x1_ = 0.01;
    double x2_ = 0.2;
    double x3_ = 0.1;

    std::array<Voice, kMaxVoices> voice_{};
    dsp::ResidentArray<Rings> rings_;
    std::array<VoiceOutput, kOutputCount> outputs_{};
    std::array<std::array<const VoicePort*, kMaxVoices>, kInputCount> inputs_{};
    std::uint32_t read_ = 0;
    // The chunk being generated: its jitter value and, under audio-rate modulation, its group's
    // period table (nullptr: computed per sample).
    double chunkX1_ = 0.0;
    const PeriodTable* table_ = nullptr;
    std::int64_t blockCount_ = 0;
    int totalUses_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
    bool ready_ = false;

    // Mixing buffers of a group: [sample index + kOutputHistory][lane].
    alignas(16) float expMix_[kMixLength][kLanes] = {};
    alignas(16) float linMix_[kMixLength][kLanes] = {};
    PeriodTable periodTable_{};
};

static_assert(DspModule<Oscillator>);

} // namespace engine
