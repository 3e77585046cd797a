#include "engine/modules/envelope_generator.h"

#include "engine/module_ports.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define TW_ENVELOPE_WIDE 1 // the AVX loop below (GCC lowers its wide vectors per function target)
#else
#define TW_ENVELOPE_WIDE 0
#endif

namespace engine {

namespace {

constexpr float kNear = 0.001f;      // a stage ends this close to its target
constexpr float kEnd = 0.0001f;      // a release ends below this
constexpr float kFlushPrev = 1e-20f; // the previous sample is stored back as 0 below this
constexpr float kFlush = 1e-37f;
constexpr std::int32_t kCounterMax = std::numeric_limits<std::int32_t>::max();

float minimumTime(float ms, float minimum) noexcept {
    return ms > minimum ? ms : minimum; // NaN takes the minimum
}

void countUp(std::int32_t& counter) noexcept {
    if (counter < kCounterMax) ++counter;
}

} // namespace

int EnvelopeGenerator::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    sampleRate_ = sampleRate > 0 ? static_cast<float>(sampleRate) : config.sampleRate;
    samplesPerMs_ = sampleRate_ / 1000.0f;
    const ModuleShape shape = moduleShape(config, code == kCodeInit);
    voices_ = shape.voices;
    block_ = shape.block;
    history_ = shape.history;
    // Both configuration modes (2 for the VCA envelopes, 1 for the others) read mono gates
    // through voice 0.
    monoGate_ = config.mode != 0;

    powers_.reset(new (std::nothrow) float[static_cast<std::size_t>(kPowerSets * block_)]);
    if (!powers_ || !out_.allocate(VoiceOutputFlags{1, 0, kPortSignal}, history_, block_)) {
        release();
        return 1;
    }
    voice_.fill(Voice{});
    gate_.fill(nullptr);
    times_ = Times{};
    slopeLevel_ = 1.0f;
    sustainLevel_ = 1.0f;
    loop_ = retrigger_ = pedal_ = false;
    uses_ = 0;
    active_ = needsClear_ = false;
    allowWideRegisters(true);
    computeCoefficients();
    return 0;
}

void EnvelopeGenerator::release() noexcept {
    out_.release();
    powers_.reset();
}

float EnvelopeGenerator::coefficient(float ms) const noexcept {
    return static_cast<float>(
        1.0 - std::exp(-1.0 / (static_cast<double>(ms) * static_cast<double>(samplesPerMs_))));
}

void EnvelopeGenerator::computeCoefficients() noexcept {
    k_.reset = coefficient(kResetMs);
    k_.sustain = coefficient(kSustainFollowMs);
    if (times_.set) {
        k_.attack = coefficient(times_.attack);
        k_.slope = coefficient(times_.slope);
        k_.decay = coefficient(times_.decay);
        k_.release = coefficient(times_.release);
    } else {
        k_.attack = k_.slope = k_.decay = k_.release = 1.0f;
    }
    if (!powers_) return;
    // powers(set)[i] = (1 - k)^(i + 1): the part of the distance to the target left after i + 1
    // samples of a glide.
    const float ks[kPowerSets] = {k_.reset, k_.attack, k_.slope, k_.decay, k_.sustain, k_.release};
    for (int s = 0; s < kPowerSets; ++s) {
        const double p = 1.0 - static_cast<double>(ks[s]);
        double q = 1.0;
        float* row = powers_.get() + s * block_;
        for (int i = 0; i < block_; ++i) {
            q *= p;
            row[i] = static_cast<float>(q);
        }
    }
}

void EnvelopeGenerator::setSampleRate(float rate) noexcept {
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    sampleRate_ = rate;
    samplesPerMs_ = rate / 1000.0f;
    // The stage times stay times: every coefficient follows the new rate.
    computeCoefficients();
}

int EnvelopeGenerator::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeVoiceCount:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case kCodeResetVoice: {
        // Every voice stays reachable, also above a lowered voice count.
        const int voice = std::clamp(msg.i(16), 0, kMaxVoices - 1);
        Voice& v = voice_[static_cast<std::size_t>(voice)];
        run_ = std::max(run_, voice + 1); // an idle voice with a sample left gets zeroed
        v.loopLatch = false;
        v.stage = kStageIdle;
        break;
    }
    case kCodeSettings:
        times_.attack = minimumTime(msg.f(3), kMinAttackMs);
        times_.slope = minimumTime(msg.f(4), kMinSlopeMs);
        times_.decay = minimumTime(msg.f(5), kMinDecayMs);
        times_.release = minimumTime(msg.f(6), kMinReleaseMs);
        times_.set = true;
        if (std::isfinite(msg.f(9))) slopeLevel_ = msg.f(9);
        if (std::isfinite(msg.f(10))) sustainLevel_ = msg.f(10);
        loop_ = msg.i(14) != 0;
        retrigger_ = msg.i(17) != 0;
        computeCoefficients();
        break;
    case kCodePedal:
        pedal_ = msg.i(19) != 0;
        break;
    default:
        break;
    }
    return 0;
}

void EnvelopeGenerator::connectInput(int /*kind*/, const VoicePort* port, int voice) noexcept {
    if (validVoice(voice)) gate_[static_cast<std::size_t>(voice)] = port;
}

void EnvelopeGenerator::disconnectInput(int /*kind*/, int voice) noexcept {
    if (validVoice(voice)) gate_[static_cast<std::size_t>(voice)] = nullptr;
}

const VoicePort* EnvelopeGenerator::inputPort(int /*kind*/, int voice) const noexcept {
    return validVoice(voice) ? gate_[static_cast<std::size_t>(voice)] : nullptr;
}

VoicePort* EnvelopeGenerator::acquireOutput(int kind, int voice) noexcept {
    if ((kind != kOutputKind && kind != kOutputKindAlias) || !validVoice(voice) ||
        !out_.allocated())
        return nullptr;
    ++uses_;
    active_ = true;
    needsClear_ = true;
    return &out_.port(voice);
}

int EnvelopeGenerator::releaseOutput(int kind, int /*voice*/) noexcept {
    if (kind != kOutputKind && kind != kOutputKindAlias) return uses_;
    if (uses_ > 0) --uses_;
    if (uses_ <= 0) active_ = false;
    return uses_;
}

int EnvelopeGenerator::stageOf(int voice) const noexcept {
    if (!active_ || !validVoice(voice)) return kStageIdle;
    return voice_[static_cast<std::size_t>(voice)].stage;
}

int EnvelopeGenerator::blocksSinceTrigger(int voice) const noexcept {
    return validVoice(voice) ? voice_[static_cast<std::size_t>(voice)].sinceTrigger : 0;
}

int EnvelopeGenerator::blocksSinceRelease(int voice) const noexcept {
    return validVoice(voice) ? voice_[static_cast<std::size_t>(voice)].sinceRelease : 0;
}

// ---------------------------------------------------------------------------------------------
// Rendering

void EnvelopeGenerator::silenceAll() noexcept {
    out_.zero();
    for (Voice& v : voice_) {
        v.stage = kStageIdle;
        v.last = 0.0f;
        v.loopLatch = false;
    }
}

namespace {

// Buffer shapes of the voice loop. Usual<W>: kHistoryLength samples of history in front of a
// block of kBlockSize, whole blocks written W samples at a time (4 in SSE2 registers, 8 in AVX
// ones); AnyShape: the lengths init was given, plain loops.
template <int W> struct Usual {
    static constexpr bool kUsual = true;
    static constexpr int kWidth = W;
};
struct AnyShape {
    static constexpr bool kUsual = false;
};

// W floats in one register; splat sets every lane to x.
template <int W> struct Lanes;
template <> struct Lanes<4> {
    using V = float __attribute__((vector_size(16)));
    [[gnu::always_inline]] static void splat(V& v, float x) noexcept { v = V{x, x, x, x}; }
};
template <> struct Lanes<8> {
    using V = float __attribute__((vector_size(32)));
    [[gnu::always_inline]] static void splat(V& v, float x) noexcept {
        // Four lanes, then both halves (a plain eight-lane initializer inserts lane by lane).
        Lanes<4>::V h;
        Lanes<4>::splat(h, x);
        v = __builtin_shufflevector(h, h, 0, 1, 2, 3, 0, 1, 2, 3);
    }
};

// The voice's buffer and its block: in the usual shape the buffers lie kBufferLength apart.
template <class S> [[gnu::always_inline]] inline float* bufferOf(VoiceOutput& out, int v) noexcept {
    if constexpr (S::kUsual)
        return out.buffer(0) + v * kBufferLength;
    else
        return out.buffer(v);
}
template <class S> [[gnu::always_inline]] inline float* dataOf(VoiceOutput& out, int v) noexcept {
    if constexpr (S::kUsual)
        return bufferOf<S>(out, v) + kHistoryLength;
    else
        return out.data(v);
}

// d[i] = target + dist * p[i] over a whole block of the usual length, W samples at a time;
// returns d[kBlockSize - 1]. The arithmetic per sample is the scalar expression's.
template <int W>
[[gnu::always_inline]] inline float glideBlock(float* d, float target, float dist,
                                               const float* p) noexcept {
    using V = typename Lanes<W>::V;
    using V4 = Lanes<4>::V;
    V t;
    V s;
    Lanes<W>::splat(t, target);
    Lanes<W>::splat(s, dist);
    constexpr int kWhole = kBlockSize / W * W;
    for (int i = 0; i < kWhole; i += W) {
        V x;
        __builtin_memcpy(&x, p + i, sizeof x);
        x = t + s * x;
        __builtin_memcpy(d + i, &x, sizeof x);
    }
    if constexpr (kWhole < kBlockSize) { // the last four (kBlockSize is a multiple of four)
        static_assert(kBlockSize - kWhole == 4);
        V4 t4;
        V4 s4;
        Lanes<4>::splat(t4, target);
        Lanes<4>::splat(s4, dist);
        V4 x;
        __builtin_memcpy(&x, p + kWhole, sizeof x);
        x = t4 + s4 * x;
        __builtin_memcpy(d + kWhole, &x, sizeof x);
    }
    return target + dist * p[kBlockSize - 1];
}

// b[0 .. kHistoryLength) = b[kBlockSize ..): the history shift of the usual shape (the two
// ranges do not overlap), W floats at a time.
template <int W> [[gnu::always_inline]] inline void shiftUsualHistory(float* b) noexcept {
    static_assert(kHistoryLength <= kBlockSize);
    using V = typename Lanes<W>::V;
    int i = 0;
    for (; i + W <= kHistoryLength; i += W) {
        V x;
        __builtin_memcpy(&x, b + kBlockSize + i, sizeof x);
        __builtin_memcpy(b + i, &x, sizeof x);
    }
    for (; i < kHistoryLength; ++i)
        b[i] = b[kBlockSize + i];
}

} // namespace

void EnvelopeGenerator::allowWideRegisters(bool allow) noexcept {
#if TW_ENVELOPE_WIDE
    wide_ = allow && __builtin_cpu_supports("avx") != 0;
#else
    (void)allow;
    wide_ = false;
#endif
}

void EnvelopeGenerator::process() noexcept {
    if (!out_.allocated()) return;
    if (!active_) {
        if (needsClear_) {
            needsClear_ = false;
            silenceAll();
        }
        return;
    }
    // Voices above a lowered count play out until they finish, and are zeroed once when they
    // are set idle.
    // Voices from run_ (last block's) up were at rest then and nothing but a reset message has
    // touched them since, so the search starts there.
    int run = voices_;
    for (int v = std::max(run_, voices_) - 1; v >= voices_; --v) {
        const Voice& vc = voice_[static_cast<std::size_t>(v)];
        if (vc.stage != kStageFinished && (vc.stage != kStageIdle || vc.last != 0.0f)) {
            run = v + 1;
            break;
        }
    }
    run_ = run;
    if (history_ != kHistoryLength || block_ != kBlockSize)
        renderVoices<AnyShape>(run);
    else if (wide_)
        renderUsualWide(run);
    else
        renderUsual(run);
}

void EnvelopeGenerator::renderUsual(int run) noexcept {
    renderVoices<Usual<4>>(run);
}

#if TW_ENVELOPE_WIDE
[[gnu::target("avx"), gnu::flatten]] void EnvelopeGenerator::renderUsualWide(int run) noexcept {
    renderVoices<Usual<8>>(run);
}
#else
void EnvelopeGenerator::renderUsualWide(int run) noexcept {
    renderVoices<Usual<4>>(run);
}
#endif

template <class S>
[[gnu::always_inline]] inline void EnvelopeGenerator::renderVoices(int run) noexcept {
    for (int v = 0; v < run; ++v) {
        handleGate(v);
        Voice& vc = voice_[static_cast<std::size_t>(v)];
        if (vc.stage != kStageIdle) {
            countUp(vc.sinceTrigger);
            if (vc.stage == kStageRelease && !vc.loopLatch) countUp(vc.sinceRelease);
        }
        runStage<S>(v);
    }
}

[[gnu::always_inline]] inline void EnvelopeGenerator::handleGate(int v) noexcept {
    const VoicePort* p = gate_[static_cast<std::size_t>(v)];
    if (p == nullptr || p->kind != kPortGate || p->gate == nullptr) return;
    if (monoGate_ && p->mono != 0) {
        const VoicePort* p0 = gate_[0];
        if (p0 != nullptr && p0->kind == kPortGate && p0->gate != nullptr) p = p0;
    }
    const GateState& g = *p->gate;
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    const std::int32_t value = g.gate;
    if (value != vc.lastGate || g.retrigger == 1) {
        if (value == 1)
            trigger(v);
        else if (value == 0)
            releaseVoice(v);
    }
    vc.lastGate = value;
}

void EnvelopeGenerator::trigger(int v) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    if (retrigger_) {
        vc.stage = kStageReset;
        vc.scale = 1.0f;
    } else {
        vc.stage = kStageAttack;
        vc.scale = std::min(vc.last + 1.0f, 1.05f);
    }
    vc.sinceTrigger = 0;
    vc.sinceRelease = 0;
    vc.loopLatch = loop_;
}

void EnvelopeGenerator::releaseVoice(int v) noexcept {
    // The gate-off releases its own voice, whatever the voice count is now.
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    vc.loopLatch = false;
    vc.stage = kStageRelease;
}

template <class S>
[[gnu::always_inline]] inline float EnvelopeGenerator::startBlock(int v) noexcept {
    // The history shift of VoiceOutput, inline: the last history_ samples of the previous block
    // move to the front (history_ <= block_, so the two ranges do not overlap).
    float* b = bufferOf<S>(out_, v);
    if constexpr (S::kUsual) {
        shiftUsualHistory<S::kWidth>(b);
    } else {
        for (int i = 0; i < history_; ++i)
            b[i] = b[block_ + i];
    }
    float x = voice_[static_cast<std::size_t>(v)].last;
    if (std::fabs(x) < kFlushPrev) {
        x = 0.0f;
        if (S::kUsual || history_ > 0) dataOf<S>(out_, v)[-1] = 0.0f;
    }
    return x;
}

// Writes samples [from, block) of a glide that starts at x0 just before `from`:
// d[i] = target + (x0 - target) * (1 - k)^(i - from + 1). Returns d[block - 1], computed again
// rather than read back from the buffer just written.
template <class S>
[[gnu::always_inline]] inline float EnvelopeGenerator::glide(float* d, int from, float x0,
                                                             float target,
                                                             const float* powers) const noexcept {
    const float dist = x0 - target;
    if constexpr (S::kUsual) {
        if (from == 0) return glideBlock<S::kWidth>(d, target, dist, powers);
    }
    const int n = (S::kUsual ? kBlockSize : block_) - from;
    float* out = d + from;
    for (int i = 0; i < n; ++i)
        out[i] = target + dist * powers[i];
    return target + dist * powers[n - 1];
}

template <class S> const float* EnvelopeGenerator::powers(int set) const noexcept {
    return powers_.get() + set * (S::kUsual ? kBlockSize : block_);
}

template <class S> [[gnu::always_inline]] inline void EnvelopeGenerator::runStage(int v) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    switch (vc.stage) {
    case kStageReset: {
        float* d = dataOf<S>(out_, v);
        vc.last = glide<S>(d, 0, startBlock<S>(v), 0.0f, powers<S>(kPowReset));
        vc.stage = kStageAttack; // exactly one block of reset
        return;
    }
    case kStageAttack:
    case kStageSlope:
    case kStageDecay:
        runRising<S>(v, startBlock<S>(v));
        return;
    case kStageSustain:
        if (vc.loopLatch) {
            vc.stage = kStageRelease;
            runRelease<S>(v, startBlock<S>(v));
        } else {
            // Sustain follows its level for the whole block (what runRising does for it).
            vc.last = glide<S>(dataOf<S>(out_, v), 0, startBlock<S>(v), sustainLevel_,
                               powers<S>(kPowSustain));
        }
        return;
    case kStageRelease:
        runRelease<S>(v, startBlock<S>(v));
        return;
    case kStageIdle:
        if (vc.last != 0.0f) {
            vc.last = 0.0f;
            float* b = bufferOf<S>(out_, v);
            std::fill(b, b + history_ + block_, 0.0f);
        }
        return;
    default: // finished: the buffer keeps its last block
        return;
    }
}

// Attack, slope, decay and sustain: a stage that ends inside the block hands its last sample
// to the next stage, whose target and coefficient apply from the following sample.
template <class S>
[[gnu::always_inline]] inline void EnvelopeGenerator::runRising(int v, float x0) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    float* d = dataOf<S>(out_, v);
    const int block = S::kUsual ? kBlockSize : block_;
    int from = 0;
    float last = 0.0f;
    while (from < block) {
        float target = sustainLevel_;
        int set = kPowSustain;
        switch (vc.stage) {
        case kStageAttack:
            target = vc.scale;
            set = kPowAttack;
            break;
        case kStageSlope:
            target = slopeLevel_;
            set = kPowSlope;
            break;
        case kStageDecay:
            set = kPowDecay;
            break;
        default:
            break;
        }
        last = glide<S>(d, from, x0, target, powers<S>(set));
        if (vc.stage == kStageSustain) break;
        // A glide approaches its target monotonically, so the samples that meet the stage's
        // end test form a tail of the block: test the last one, then find the first.
        auto ends = [&](float x) {
            switch (vc.stage) {
            case kStageAttack:
                return x > vc.scale - kNear;
            case kStageSlope:
                return x < slopeLevel_ + kNear;
            default:
                return x < sustainLevel_ + kNear;
            }
        };
        if (!ends(last)) break;
        int i = from;
        while (i < block - 1 && !ends(d[i]))
            ++i;
        if (vc.stage == kStageDecay) {
            // Sustain keeps the decay glide for the rest of this block (same target).
            vc.stage = kStageSustain;
            break;
        }
        vc.stage = (vc.stage == kStageAttack && slopeLevel_ != 1.0f) ? kStageSlope : kStageDecay;
        x0 = d[i];
        from = i + 1;
    }
    vc.last = last;
}

template <class S>
[[gnu::always_inline]] inline void EnvelopeGenerator::runRelease(int v, float x0) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    float* d = dataOf<S>(out_, v);
    if (pedal_) {
        // The pedal holds a released voice at the sustain level; it stays in release.
        vc.last = glide<S>(d, 0, x0, sustainLevel_, powers<S>(kPowDecay));
        return;
    }
    float x = glide<S>(d, 0, x0, 0.0f, powers<S>(kPowRelease));
    if (x < kEnd) {
        if (std::fabs(x) < kFlush) {
            x = 0.0f;
            d[(S::kUsual ? kBlockSize : block_) - 1] = 0.0f;
        }
        vc.stage = vc.loopLatch ? kStageAttack : kStageFinished;
    }
    vc.last = x;
}

} // namespace engine
