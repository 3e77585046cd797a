// MultimodeFilter: the patch's voltage-controlled filter, up to 32 independent voices.
//
// Per voice: one audio input, three cutoff-modulation inputs mixed with gains g1..g3 (kinds 13,
// 14, 15; the mix m turns into a cutoff factor 512^m), one resonance-modulation input (kind 16)
// and one output. The mode (4..15) picks the response:
//   4 bell, 5 high-pass, 6 low-pass, 7 band-pass, 8 high shelf, 9 low shelf, 10 notch,
//   11 pass-through: 12 dB/octave biquads designed from an analog prototype with a bilinear
//   transform, prewarped through the tan table, and run as a trapezoidal state-variable filter
//   with the same response (unlike a direct form, it stays stable however fast its tuning moves);
//   12 resonant 4-pole low-pass (self-oscillates at resonance 4), 13 high-pass, 14 band-pass,
//   15 band-reject: the 24 dB/octave ladder family (multimode_filter_ladder.h/.cpp).
// The audio is delayed by a fixed lookahead of 40 samples in every mode, so that the resonant
// low-pass can cross-fade a restarted filter over the old one's tail when its cutoff jumps.
// Filter arithmetic runs in doubles; buffers are floats; state magnitudes below 1e-38 are
// flushed to zero after each section.
//
// Voice groups: voice v is lane v % 4 of group v / 4 (engine/dsp/voice_group.h). Each block,
// every processed voice is first prepared on its own, in voice order (input, history, FM mix,
// drift, restart, the mode's block-level decisions), which picks its path (VoiceIo::path). Then
// per group and path, one grouped loop runs the per-sample recursion for four voices at once
// (doubles: engine/dsp/multimode_filter_lanes.h): it loads the lanes' state from their
// FilterVoice records at the block's start, keeps it as one lane vector per quantity, and stores
// back only the lanes it ran for. Lanes of other voices (another path, idle, beyond the count)
// compute on their own state and scratch buffers, and their results are dropped. Mode 12's
// restart at a cutoff jump runs on the lanes that restart (selected in), and the old filters'
// tails that reach past the block wait in pendingTails_ until every group has run.
// The grouped loops are templates on the lane type: two 16-byte registers per quantity (D4,
// SSE2), or, where the CPU has AVX (checked at init), one 32-byte register (D4W) inside the
// [[gnu::target("avx")]] entry points runBiquadGroupWide / runLadderGroupWide; the same
// operations in the same order, so both give the same bits.
//
// Message codes (words of the ModuleMessage):
//   3  voice w3: cutoff Hz w5, resonance w6 (0..20), ladder band width w7 (module-wide), mode
//      w8 (int), gain dB w9          4  voice w3: voice state w4 (16 playing, 18 idle)
//   5  FM gains w10..w12, resonance-modulation amount w13
//   6  voice count w0 (at most 32)   9 / 10  process idle voices too / only playing voices
//   11 drift smoothing w15, drift amount w16
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

// A biquad response as a trapezoidal state-variable filter: tuning g = tan(pi f / rate) of its
// pole frequency f, damping (1 / Q of the poles), and the output as a mix of input, band-pass
// and low-pass (the identity by default).
struct BiquadTuning {
    double g = 0.0;
    double damping = 1.0;
    double m0 = 1.0;
    double m1 = 0.0;
    double m2 = 0.0;
};

// The 4-pole low-pass of mode 12: open-loop numerator a4 (1, 4, 6, 4, 1) and denominator d,
// and the closed loop with feedback k: m = 1 / (k n0 + d0), l[i] = k n[i+1] + d[i+1].
struct LadderCoefficients {
    double a4 = 0.0;
    std::array<double, 5> d{};
    double m = 0.0;
    std::array<double, 4> l{};
};

// Everything one voice keeps from block to block.
struct FilterVoice {
    // Settings as received, and as applied at the last restart.
    std::int32_t requestedMode = 6;
    std::int32_t mode = 6;
    std::int32_t requestedKind = 2; // 2 biquad, 1 ladder
    std::int32_t kind = 2;
    std::int32_t state = kVoiceIdle;     // from the engine
    std::int32_t lastState = kVoiceIdle; // state with which the voice was last processed
    float resonanceTarget = 1.0f;        // Q (biquads) or feedback 0..4 (ladder)
    float resonance = 1.0f;              // applied feedback k of mode 12
    float cutoffTarget = 20000.0f;
    float smoothedCutoff = 20000.0f;
    float cutoff1 = 20000.0f; // last applied (first) cutoff
    float cutoff2 = 20000.0f; // second cutoff of modes 14 and 15
    float blockFm = 0.0f;     // mode 12: the FM factor of the last block under block control
    float gainDb = 0.0f;
    // Mode 12 loudness control, noise burst and cross-fade.
    float burstPeriod = 1.0f / 20000.0f; // 1 / cutoff captured for the noise burst
    float burstBlocks = 0.0f;
    float peak = 1.0f;
    float limiterFactor = 1.0f;
    float limiterGain = 1.0f;
    float fade = 0.0f; // weight of the old filter's tail in the output
    // Biquad design: running and target tuning, and what the target was designed from.
    BiquadTuning running;
    BiquadTuning target;
    std::int32_t designMode = -1;
    float designQ = 0.0f;
    float designCutoff = 0.0f;
    float designGain = 0.0f;
    // Signal memory: x = last inputs, y = last outputs (biquad: y[0], y[1] the band-pass and
    // low-pass integrator states; mode 12: all four; modes 13..15: input and output of the four
    // high-pass sections); lp = low-pass sections.
    std::array<double, 4> x{};
    std::array<double, 4> y{};
    std::array<double, 4> lp{};
    LadderCoefficients ladder;
};

// A LookupTable read with its scale precomputed: the same points, bounds and interpolation,
// without a division per read.
struct TableReader {
    const float* data = nullptr;
    int last = 0;
    float min = 0.0f;
    float max = 0.0f;
    float scale = 0.0f;

    void bind(const LookupTable& t) noexcept {
        data = t.data;
        last = t.points - 1;
        min = t.min;
        max = t.max;
        scale = static_cast<float>(t.points) / (t.max - t.min);
    }
    float read(float x) const noexcept {
        if (!(x > min)) return data[0];
        if (x >= max) return data[last];
        const float pos = (x - min) * scale;
        const int i = static_cast<int>(pos);
        if (i >= last) return data[last];
        const float frac = pos - static_cast<float>(i);
        return data[i] + frac * (data[i + 1] - data[i]);
    }
};

class MultimodeFilter {
public:
    static constexpr int kLookahead = 40;
    static constexpr float kFadeStep = 0.025f;
    static constexpr int kFmInputKind = 13; // 13, 14, 15
    static constexpr int kResonanceInputKind = 16;
    static constexpr int kAudioInputKind = 17;

    MultimodeFilter() noexcept = default;
    ~MultimodeFilter() { release(); }
    MultimodeFilter(const MultimodeFilter&) = delete;
    MultimodeFilter& operator=(const MultimodeFilter&) = delete;

    // Allocates every buffer for 32 voices and takes voices, block and history lengths and the
    // tables from the configuration (building its own for a table given without data).
    // 0 ok, 1 out of memory (nothing kept). Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);
    // Frees every buffer and the tables it built; safe to call again. Thread: UI.
    void release() noexcept;

    // Thread: audio (all below).
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept;
    // The audio input's own setter; disconnectInput(17, voice) clears it.
    void setAudioInput(const VoicePort* port, int voice) noexcept {
        connectInput(kAudioInputKind, port, voice);
    }
    // Single output: the kind is ignored.
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    // Forgets everything the voice has heard: its memory, glides and loudness control, and its
    // input and output buffers (history and lookahead included) are cleared, its settings kept;
    // it restarts when next processed. The engine's answer to a voice that is no longer finite.
    void resetVoice(int v) noexcept;
    // Whether the grouped loops may run on 32-byte registers where the CPU has them (on by
    // default; the result is bit-for-bit the same either way). Tests compare the two paths.
    void allowWideRegisters(bool allow) noexcept;
    bool wideRegisters() const noexcept { return wide_; }

    // Inspection (tests, benchmarks). Thread: audio.
    int voices() const noexcept { return voiceCount_; }
    float sampleRate() const noexcept { return rate_; }
    float maxCutoff() const noexcept { return fmax_; }
    const FilterVoice& voice(int v) const noexcept { return voices_[static_cast<std::size_t>(v)]; }
    const float* output(int v) const noexcept { return outputData(v); }
    // The port linked to input kind 13..17 of a voice, or nullptr.
    const VoicePort* inputPort(int kind, int voice) const noexcept {
        if (kind < kFmInputKind || kind > kAudioInputKind || !validVoice(voice)) return nullptr;
        return inputs_[static_cast<std::size_t>(kind - kFmInputKind)]
                      [static_cast<std::size_t>(voice)];
    }

private:
    // What the grouped loops run for a voice this block, chosen by its scalar preparation.
    enum Path : std::int32_t {
        kPathNone,
        kPathBiquadBlock,  // biquad, coefficients glide to a per-block design
        kPathBiquadAudio,  // biquad as a state-variable filter, tuned every sample
        kPathLowPassBlock, // mode 12, one cutoff for the block
        kPathLowPassAudio, // mode 12, cutoff per sample (with restarts)
        kPathSections13Block,
        kPathSections13Audio,
        kPathSections14Block,
        kPathSections14Audio,
        kPathSections15Block,
        kPathSections15Audio,
        kPathCount
    };

    // One block's inputs and plan for one voice.
    struct VoiceIo {
        float* in = nullptr;  // in[1 + i] is the (delayed) input sample i; 40 more readable after
        float* out = nullptr; // the port's data: history before, 40 floats of the next block after
        float* mix = nullptr; // this voice's FM mix (mix[0] only when fmPerBlock)
        const float* rm = nullptr; // resonance modulation, or nullptr
        bool rmAudioRate = false;
        bool fmPerBlock = true; // no audio-rate FM source: mix[0] holds for the block
        float factorMix = 0.0f; // the last block-rate mix and its fmFactor
        float factor = 1.0f;
        std::int32_t path = kPathNone;
        // Biquad: quality, and the response shape with the mode and gain it was computed for.
        float q = 1.0f;
        bool redesign = false;  // per block: a new target design at cutoff1
        bool restarted = false; // and the coefficients start on it
        std::int32_t shapeMode = -1;
        float shapeGain = 0.0f;
        double shapeB2 = 0.0, shapeB1 = 0.0, shapeB0 = 0.0;
        bool swap = false;
        bool pass = false;
        // The block's response as a state-variable filter: its tuning is the cutoff's prewarped
        // tan times tuningScale; damping and mix as in BiquadTuning.
        double tuningScale = 1.0;
        BiquadTuning shapeTuning;
        // Mode 12: fixed feedback (no loudness control) and restart thresholds.
        bool steady = true;
        float restartHi = 1.01f;
        float restartLo = 0.99f;
        // Modes 13..15 at one cutoff per block: section coefficients.
        double hpG = 0.0, hpP = 0.0, lpC = 0.0;
    };

    void onVoiceSettings(const ModuleMessage& msg) noexcept;
    void onVoiceState(const ModuleMessage& msg) noexcept;
    void onGains(const ModuleMessage& msg) noexcept;
    void onVoiceCount(const ModuleMessage& msg) noexcept;
    void onProcessAll(const ModuleMessage& msg) noexcept;
    void onPlayingOnly(const ModuleMessage& msg) noexcept;
    void onDrift(const ModuleMessage& msg) noexcept;

    // Per voice, in voice order (drift and noise burst draw from one chaotic sequence): input,
    // output history, FM mix, drift, restart, and the block-level part of the mode; sets the path.
    void prepareVoice(int v) noexcept;
    void mixFm(int v, VoiceIo& io) noexcept;
    void restartVoice(FilterVoice& fv) noexcept;
    float fmFactor(float mix) const noexcept;
    // fmFactor(io.mix[0]), read from the table only when the mix changed.
    float blockFmFactor(VoiceIo& io) const noexcept {
        const float mix = io.mix[0];
        if (!(mix == io.factorMix)) {
            io.factorMix = mix;
            io.factor = fmFactor(mix);
        }
        return io.factor;
    }
    const VoicePort* source(int slot, int voice) const noexcept;
    // Runs one path's grouped loop over the lanes of group g set in `lanes`.
    void runGroup(int path, int g, int lanes) noexcept;
    // Finishes the tails left in pendingTails_ (multimode_filter_ladder.cpp).
    void finishTails() noexcept;
    template <class D> void finishTailsLanes() noexcept;
    [[gnu::target("avx"), gnu::flatten]] void finishTailsWide() noexcept;

    // Lanes of a group for a grouped loop: each lane's voice data, or scratch for lanes the
    // loop does not run for (their results are dropped).
    struct GroupLanes {
        int group;
        int bits;
        FilterVoice* fv[4];
        VoiceIo* io[4];
        const float* in[4];
        float* out[4];
        const float* mix[4];
    };
    GroupLanes groupLanes(int g, int bits) noexcept;

    // Biquad modes 4..11 (multimode_filter.cpp).
    void planBiquad(FilterVoice& fv, VoiceIo& io, bool restarted) noexcept;
    static void shapeTuning(VoiceIo& io) noexcept;
    template <class D> void groupBiquadBlock(const GroupLanes& gl) noexcept;
    template <class D> void groupBiquadAudio(const GroupLanes& gl) noexcept;
    template <class D> void runBiquadLanes(int path, const GroupLanes& gl) noexcept;
    // The grouped loops on one 32-byte vector per quantity (dsp::D4W), everything inlined into
    // these AVX entry points; called only where the CPU has AVX (wide_).
    [[gnu::target("avx"), gnu::flatten]] void runBiquadGroupWide(int path,
                                                                 const GroupLanes& gl) noexcept;
    [[gnu::target("avx"), gnu::flatten]] void runLadderGroupWide(int path, const GroupLanes& gl,
                                                                 bool loud) noexcept;
    void runLadderGroup(int path, const GroupLanes& gl, bool loud) noexcept;
    template <class D> void runLadderLanes(int path, const GroupLanes& gl, bool loud) noexcept;

    // Ladder modes 12..15 (multimode_filter_ladder.cpp).
    void planLadder(FilterVoice& fv, VoiceIo& io, bool restarted) noexcept;
    void ladderEntry(FilterVoice& fv, const VoiceIo& io) noexcept;
    void planLowPass(FilterVoice& fv, VoiceIo& io) noexcept;
    template <class D, bool PerSample, bool AnyLoud>
    void groupLowPass(const GroupLanes& gl) noexcept;
    template <int Mode> void planSections(FilterVoice& fv, VoiceIo& io) noexcept;
    template <class D, int Mode, bool PerSample> void groupSections(const GroupLanes& gl) noexcept;
    void addNoiseBurst(const VoiceIo& io) noexcept;
    double chaos() noexcept;

    float* outputData(int v) const noexcept;
    float* inputBuffer(int v) const noexcept;
    bool buildTable(LookupTable& table, std::unique_ptr<float[]>& own, int points, float min,
                    float max, double (*f)(double), bool guard);

    // Rate-dependent values.
    float rate_ = static_cast<float>(kInitSampleRate);
    float samplesPerMs_ = 44.1f;
    float period_ = 1.0f / static_cast<float>(kInitSampleRate);
    float fmax_ = 0.45f * static_cast<float>(kInitSampleRate);
    float invFmax_ = 1.0f / fmax_;
    float k03_ = 0.0f;
    float k01_ = 0.0f;
    float k05_ = 0.0f;
    float kBlock_ = 0.0f;

    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float invBlock_ = 1.0f / static_cast<float>(kBlockSize);
    int voiceCount_ = 0;

    int uses_ = 0;
    bool active_ = false;
    bool clearPending_ = false;
    bool processAll_ = false;
    bool wide_ = false;

    float fmGain_[3] = {1.0f, 1.0f, 1.0f};
    float rmAmount_ = 1.0f;
    float bandWidth_ = 1.0f;

    double chaosZ_ = 0.1;
    double chaosR_ = 1.0;
    float drift_ = 0.0f;
    float driftSmoothing_ = 2e-6f;
    float driftAmount_ = 1.0f;

    LookupTable exp512_;
    LookupTable exp8_;
    LookupTable tan_;
    LookupTable sine_;
    std::unique_ptr<float[]> ownExp512_;
    std::unique_ptr<float[]> ownExp8_;
    std::unique_ptr<float[]> ownTan_;
    std::unique_ptr<float[]> ownSine_;
    TableReader readExp512_;
    TableReader readExp8_;
    TableReader readTan_;
    TableReader readSine_;

    // One allocation: per voice the FM mix; scratch input (zeros) and output for the lanes a
    // grouped loop does not run for; then per voice the input and the output buffers.
    std::unique_ptr<float[]> storage_;
    float* scratchIn_ = nullptr;
    float* scratchOut_ = nullptr;
    int inputStride_ = 0;
    int outputStride_ = 0;

    std::array<FilterVoice, kMaxVoices> voices_{};
    std::array<VoiceIo, kMaxVoices> io_{};

    // The resonant low-pass's restart tails that run on past the block (the old filters' next
    // 40 outputs), per group as lanes: the groups' loops leave them here and finishTails runs
    // them all after the last group, side by side.
    struct PendingTails {
        alignas(32) double a4[4];
        double d[5][4];
        double m[4];
        double l[4][4];
        double x[4][4];
        double y[4][4];
        alignas(16) float k[4];
        float peak[4];
        float gain[4];
        float fixed[4];
        float target[4];
        int bits;
        int end[4];
        int nextEnd;
        const float* in[4];
        float* out[4];
    };
    std::array<PendingTails, (kMaxVoices + 3) / 4> pendingTails_{};
    std::uint32_t pendingGroups_ = 0; // bit g: group g has tails pending
    std::array<VoicePort, kMaxVoices> ports_{};
    // Input slots: FM 1..3, resonance modulation, audio.
    std::array<std::array<const VoicePort*, kMaxVoices>, 5> inputs_{};
};

static_assert(DspModule<MultimodeFilter>);

} // namespace engine
