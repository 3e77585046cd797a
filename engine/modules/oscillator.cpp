#include "engine/modules/oscillator.h"

#include "engine/modules/oscillator_tables.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <type_traits>

namespace engine {

namespace {

using dsp::F4;

constexpr std::uint32_t kRingMask = Oscillator::kRingSize - 1;
constexpr int kHist = Oscillator::kOutputHistory;
constexpr int kSineTablePoints = 8192;
constexpr int kExpTablePoints = 8192;

// Output kinds in storage order.
constexpr int kOutputKinds[Oscillator::kOutputCount] = {1, 2, 3, 4, 16, 17};
enum OutputSlot : int { kSawOut, kPulseOut, kTriOut, kSineOut, kSyncOut, kTrigOut };
// Input kinds in storage order: FM 1..5, PWM 1, 2, sync.
constexpr int kFirstInputKind = 9;
constexpr int kSyncSlot = 7;
constexpr int kExpInputs[4] = {0, 1, 3, 4}; // FM 1, 2, 4, 5 (FM 3 is linear)

// Per-edge amplitude jitter depth below each frequency bound (Hz); none from 1500 Hz up.
struct JitterBand {
    float below;
    float depth;
};
constexpr JitterBand kJitter[] = {
    {32.0f, 0.006f}, {65.0f, 0.003f}, {130.0f, 0.002f}, {1000.0f, 0.001f}, {1500.0f, 0.0005f}};

float smoothingCoefficient(float samplesPerMs, float ms) noexcept {
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(ms) * samplesPerMs)));
}

// A value from a message: NaN gives the fallback, the rest is held in [lo, hi].
float clampOr(float value, float lo, float hi, float fallback) noexcept {
    if (std::isnan(value)) return fallback;
    return std::clamp(value, lo, hi);
}

// Short runs copied and filled four at a time (a library call costs more than the run).
template <typename T> void copyRun(T* dst, const T* src, std::uint32_t n) noexcept {
    static_assert(sizeof(T) * 4 == 16 || sizeof(T) * 2 == 16);
    constexpr std::uint32_t kPer = 16 / sizeof(T);
    std::uint32_t i = 0;
    for (; i + kPer <= n; i += kPer)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < n; ++i)
        dst[i] = src[i];
}

template <typename T> void fillRun(T* dst, std::uint32_t n, T value) noexcept {
    constexpr std::uint32_t kPer = 16 / sizeof(T);
    alignas(16) T pattern[kPer];
    for (std::uint32_t k = 0; k < kPer; ++k)
        pattern[k] = value;
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
    std::uint32_t i = 0;
    for (; i + kPer <= n; i += kPer)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    for (; i < n; ++i)
        dst[i] = value;
}

float flush(float x) noexcept {
    return std::fabs(x) < 1e-37f ? 0.0f : x;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

int Oscillator::init(const ModuleConfig& config, int /*code*/, int sampleRate) {
    release();

    voiceCount_ = std::clamp(config.voices, 1, kMaxVoices);
    seed_ = config.number;
    fmLevel_.fill(1.0f);
    pwmLevel_.fill(1.0f);
    randomStart_ = true;
    lowRange_ = false;
    allVoicesRun_ = false;
    driftCoeff_ = 2e-6;
    driftDepth_ = 1.0;
    drift_ = 0.0;
    x1_ = 0.01 * seed_;
    x2_ = 0.2 * seed_;
    x3_ = 0.1 * seed_;
    read_ = 0;
    blockCount_ = 0;
    totalUses_ = 0;
    active_ = false;
    needsClear_ = false;
    for (auto& slots : inputs_)
        slots.fill(nullptr);

    // Shared tables: the configuration's, or our own.
    if (config.sine.valid() && config.sine.points == kSineTablePoints) {
        sineTable_ = config.sine.data;
    } else {
        ownSine_.reset(new (std::nothrow) float[kSineTablePoints + 1]);
        if (!ownSine_) return release(), 1;
        for (int i = 0; i < kSineTablePoints; ++i)
            ownSine_[i] =
                static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * i / kSineTablePoints));
        ownSine_[kSineTablePoints] = ownSine_[0];
        sineTable_ = ownSine_.get();
    }
    if (config.exp16.valid() && config.exp16.max > config.exp16.min) {
        expTable_ = config.exp16.data;
        expPoints_ = config.exp16.points;
        expMin_ = config.exp16.min;
        expMax_ = config.exp16.max;
    } else {
        ownExp_.reset(new (std::nothrow) float[kExpTablePoints]);
        if (!ownExp_) return release(), 1;
        for (int i = 0; i < kExpTablePoints; ++i)
            ownExp_[i] = static_cast<float>(std::pow(16.0, -3.0 + 6.0 * i / kExpTablePoints));
        expTable_ = ownExp_.get();
        expPoints_ = kExpTablePoints;
        expMin_ = -3.0f;
        expMax_ = 3.0f;
    }
    expScale_ = static_cast<float>(expPoints_) / (expMax_ - expMin_);
    expOffset_ = -expMin_ * expScale_;
    expTop_ = static_cast<float>(std::pow(16.0, static_cast<double>(expMax_)));

    rings_ = dsp::allocateResident<Rings>(kMaxVoices);
    if (!rings_) return release(), 1;
    for (int k = 0; k < kOutputCount; ++k) {
        const std::int32_t portKind =
            k == kSyncOut ? kPortSync : (k == kTrigOut ? kPortGate : kPortSignal);
        if (!outputs_[k].allocate(VoiceOutputFlags{0, 0, portKind}, kHist, kBlockSize))
            return release(), 1;
    }
    for (int v = 0; v < kMaxVoices; ++v) {
        outputs_[kSyncOut].port(v).frequency = 10.0f;
        outputs_[kTrigOut].port(v).frequency = 10.0f;
        voice_[v] = Voice{};
        voice_[v].lane = v % kLanes;
        clearVoiceBuffers(v);
    }
    runningVoices_ = 0;
    sampleRate_ = static_cast<float>(sampleRate);
    setRate(sampleRate_ > 0.0f ? sampleRate_ : static_cast<float>(kInitSampleRate));
    ready_ = true;
    return 0;
}

void Oscillator::release() noexcept {
    ready_ = false;
    active_ = false;
    needsClear_ = false;
    totalUses_ = 0;
    for (VoiceOutput& o : outputs_)
        o.release();
    rings_.reset();
    ownSine_.reset();
    ownExp_.reset();
    sineTable_ = nullptr;
    expTable_ = nullptr;
    for (auto& slots : inputs_)
        slots.fill(nullptr);
}

void Oscillator::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    setRate(rate);
    // Phases and periods are counted in the old class's ticks: running voices start afresh.
    if (ready_)
        for (int v = 0; v < kMaxVoices; ++v)
            if (voice_[v].running) stopVoice(v);
}

void Oscillator::setRate(float rate) noexcept {
    const OscillatorRateClass& c = oscillatorRateClass(rate);
    Rate& r = rate_;
    r.rateClass = c.rateClass;
    r.ticksPerSample = c.ticksPerSample;
    r.ticksPerSecond = static_cast<double>(c.ticksPerSample) * rate;
    r.step = oscillatorStepTable(c.rateClass);
    r.stepRows = oscillatorStepRows(c.rateClass);
    r.rowLength = oscillatorStepRowLength(c.rateClass);
    r.tickShift = 0;
    while ((std::int64_t{1} << r.tickShift) < c.ticksPerSample)
        ++r.tickShift;
    r.entries = c.entries;
    r.centre = c.centre;
    r.edgeWait = c.edgeWait;
    r.samplesPerMs = rate / 1000.0f;
    r.invRate = 1.0f / rate;
    // Below 44.1 kHz the top frequency falls with the rate, keeping the ratio the steps and
    // the triangle's integrator were built for.
    r.maxFrequency = std::min(kMaxFrequency, kMaxFrequency * rate / 44100.0f);
    r.triGainCoeff = smoothingCoefficient(r.samplesPerMs, 0.3f);
    r.widthCoeff = smoothingCoefficient(r.samplesPerMs, 1.0f);
    r.directGainCoeff = smoothingCoefficient(r.samplesPerMs, 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Ports

int Oscillator::outputIndex(int kind) noexcept {
    for (int k = 0; k < kOutputCount; ++k)
        if (kOutputKinds[k] == kind) return k;
    return -1;
}

int Oscillator::inputIndex(int kind) noexcept {
    const int k = kind - kFirstInputKind;
    return k >= 0 && k < kInputCount ? k : -1;
}

void Oscillator::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return;
    // Sync follows only another oscillator's sync output.
    if (k == kSyncSlot && port != nullptr && (port->kind != kPortSync || !port->syncPhases)) return;
    inputs_[k][voice] = port;
}

void Oscillator::disconnectInput(int kind, int voice) noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return;
    inputs_[k][voice] = nullptr;
}

const VoicePort* Oscillator::inputPort(int kind, int voice) const noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    return inputs_[k][voice];
}

const VoicePort* Oscillator::source(int input, int voice) const noexcept {
    const VoicePort* p = inputs_[input][voice];
    if (p == nullptr || voice == 0) return p;
    const VoicePort* first = inputs_[input][0];
    return first != nullptr && first->mono != 0 ? first : p;
}

VoicePort* Oscillator::acquireOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    if (outputs_[k].uses(voice) == 0) restartRing(k, voice);
    VoicePort* port = outputs_[k].acquire(voice);
    ++totalUses_;
    active_ = true;
    needsClear_ = true;
    return port;
}

// The ring an output comes into use with, cleared whole: while it was out of use the generator
// left it as it was.
void Oscillator::restartRing(int slot, int voice) noexcept {
    if (!rings_) return;
    Rings& r = rings_[static_cast<std::size_t>(voice)];
    if (slot == kTriOut) std::fill(std::begin(r.triangle), std::end(r.triangle), 0.0f);
    if (slot == kSineOut) std::fill(std::begin(r.sine), std::end(r.sine), 0.0f);
    if (slot == kSyncOut) std::fill(std::begin(r.phase), std::end(r.phase), kNoPhase);
}

int Oscillator::releaseOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return 0;
    if (outputs_[k].uses(voice) > 0) {
        outputs_[k].releaseUse(voice);
        --totalUses_;
    }
    if (totalUses_ < 1) active_ = false;
    return outputs_[k].uses(voice);
}

// ---------------------------------------------------------------------------------------------
// Messages

const std::array<Oscillator::Handler, 14> Oscillator::kHandlers = {
    &Oscillator::onIgnored,      &Oscillator::onIgnored,       &Oscillator::onVoiceCount,
    &Oscillator::onVoice,        &Oscillator::onRandomStart,   &Oscillator::onLowRange,
    &Oscillator::onDrift,        &Oscillator::onFmLevels,      &Oscillator::onPwmLevels,
    &Oscillator::onSharedVoice,  &Oscillator::onIgnored,       &Oscillator::onVoiceCount,
    &Oscillator::onAllVoicesRun, &Oscillator::onVoicesByState,
};

int Oscillator::message(const ModuleMessage& msg, int code) noexcept {
    if (code >= 0 && code < static_cast<int>(kHandlers.size()))
        (this->*kHandlers[static_cast<std::size_t>(code)])(msg);
    return 0;
}

void Oscillator::onVoiceCount(const ModuleMessage& m) noexcept {
    voiceCount_ = std::clamp(m.i(0), 1, kMaxVoices);
}

void Oscillator::onVoice(const ModuleMessage& m) noexcept {
    const int v = std::clamp(m.i(1), 0, voiceCount_ - 1);
    Voice& voice = voice_[static_cast<std::size_t>(v)];
    voice.baseFrequency = clampOr(m.f(2), kMinFrequency, rate_.maxFrequency, 1.0f);
    voice.baseWidth = clampOr(m.f(3), 0.0f, kMaxWidth, 0.1f);
    voice.state = m.i(4);
    voice.syncMode = std::clamp(m.i(8), 0, 2);
    const std::int32_t controlRate = m.i(6) == 1 ? 1 : 0;
    for (int k : {kSawOut, kPulseOut, kTriOut, kSineOut})
        outputs_[k].port(v).controlRate = controlRate;
}

void Oscillator::onRandomStart(const ModuleMessage& m) noexcept {
    randomStart_ = m.i(9) != 0;
}

void Oscillator::onLowRange(const ModuleMessage& m) noexcept {
    const bool low = m.i(10) != 0;
    if (low != lowRange_)
        for (Voice& v : voice_)
            v.triGain = 0.0f;
    // The direct triangle's ring is written only in the low range.
    if (low && !lowRange_)
        for (int v = 0; v < kMaxVoices; ++v)
            restartRing(kTriOut, v);
    lowRange_ = low;
}

void Oscillator::onDrift(const ModuleMessage& m) noexcept {
    driftCoeff_ = clampOr(m.f(11), 0.0f, 1.0f, 2e-6f);
    driftDepth_ = clampOr(m.f(12), -1e6f, 1e6f, 1.0f);
}

void Oscillator::onFmLevels(const ModuleMessage& m) noexcept {
    for (int k = 0; k < 5; ++k)
        fmLevel_[static_cast<std::size_t>(k)] = clampOr(m.f(13 + k), -1e6f, 1e6f, 1.0f);
}

void Oscillator::onPwmLevels(const ModuleMessage& m) noexcept {
    for (int k = 0; k < 2; ++k)
        pwmLevel_[static_cast<std::size_t>(k)] = clampOr(m.f(13 + k), -1e6f, 1e6f, 1.0f);
}

void Oscillator::onSharedVoice(const ModuleMessage& m) noexcept {
    if (m.i(7) == 1) {
        for (int v = 0; v < voiceCount_; ++v) {
            for (VoiceOutput& o : outputs_)
                o.port(v).mono = 1;
            voice_[static_cast<std::size_t>(v)].state = kVoiceIdle;
        }
        voice_[0].state = kVoicePlaying;
    } else {
        for (VoiceOutput& o : outputs_)
            for (int v = 0; v < kMaxVoices; ++v)
                o.port(v).mono = 0;
        voice_[0].state = kVoiceIdle;
    }
}

void Oscillator::onAllVoicesRun(const ModuleMessage&) noexcept {
    allVoicesRun_ = true;
}

void Oscillator::onVoicesByState(const ModuleMessage&) noexcept {
    allVoicesRun_ = false;
}

// ---------------------------------------------------------------------------------------------
// Buffers

void Oscillator::clearVoiceBuffers(int v) noexcept {
    for (int k = 0; k < kOutputCount; ++k) {
        VoiceOutput& o = outputs_[k];
        if (!o.allocated()) continue;
        std::fill_n(o.buffer(v), kHist + kBlockSize, 0.0f);
        if (GateState* g = o.gate(v)) g->gate = 0;
    }
    if (outputs_[kSyncOut].allocated())
        std::fill_n(outputs_[kSyncOut].port(v).syncPhases - kHist, kHist + kBlockSize, kNoPhase);
    clearRings(v);
}

void Oscillator::clearRings(int v) noexcept {
    if (!rings_) return;
    Rings& r = rings_[static_cast<std::size_t>(v)];
    std::fill(std::begin(r.saw), std::end(r.saw), 0.0f);
    std::fill(std::begin(r.pulse), std::end(r.pulse), 0.0f);
    std::fill(std::begin(r.triangle), std::end(r.triangle), 0.0f);
    std::fill(std::begin(r.sine), std::end(r.sine), 0.0f);
    std::fill(std::begin(r.phase), std::end(r.phase), kNoPhase);
}

void Oscillator::clearOutputs() noexcept {
    for (int v = 0; v < kMaxVoices; ++v) {
        for (int k = 0; k < kOutputCount; ++k) {
            std::fill_n(outputs_[k].buffer(v), kHist + kBlockSize, 0.0f);
            if (GateState* g = outputs_[k].gate(v)) g->gate = 0;
        }
        std::fill_n(outputs_[kSyncOut].port(v).syncPhases - kHist, kHist + kBlockSize, kNoPhase);
    }
}

void Oscillator::stopVoice(int v) noexcept {
    Voice& voice = voice_[static_cast<std::size_t>(v)];
    voice.triGain = 0.0f;
    voice.y1 = 0.0f;
    voice.y2 = 0.0f;
    clearVoiceBuffers(v);
    voice.frequency = 1.0f;
    voice.periodFrequency = 1.0f;
    voice.period = 0; // recomputed in full at the next start (the tick rate may have changed)
    voice.width = 0.0f;
    voice.edge = Edge::None;
    voice.widthPending = false;
    voice.frequencyPending = false;
    voice.sinePhase = 0.0f;
    voice.start = true;
    voice.running = false;
    runningVoices_ &= ~(1u << v);
}

// ---------------------------------------------------------------------------------------------
// Block

void Oscillator::process() noexcept {
    if (!ready_) return;
    if (!active_) {
        if (needsClear_) {
            needsClear_ = false;
            clearOutputs();
            for (int v = 0; v < kMaxVoices; ++v)
                if (voice_[static_cast<std::size_t>(v)].running) stopVoice(v);
        }
        return;
    }
    // When no voice sounds or has just stopped, every group would find it has nothing to do.
    if (anyVoiceBusy()) {
        const std::uint32_t inOrder = groupsInVoiceOrder();
        for (int g = 0; g < dsp::kVoiceGroups; ++g) {
            if ((inOrder >> g & 1u) == 0) {
                runGroup(g, (1u << kLanes) - 1u);
                continue;
            }
            for (int lane = 0; lane < kLanes; ++lane)
                runGroup(g, 1u << lane);
        }
    }
    read_ += kBlockSize;
    ++blockCount_;
}

bool Oscillator::anyVoiceBusy() const noexcept {
    if (allVoicesRun_ || runningVoices_ != 0) return true;
    const int count = std::min(voiceCount_, kMaxVoices);
    for (int v = 0; v < count; ++v)
        if (voice_[static_cast<std::size_t>(v)].state == kVoicePlaying) return true;
    return false;
}

// The groups whose voices run one after another: a shared (mono) port of the module's own
// voice u, patched into an input, reaches every voice as u's port (see source), and the voices
// after u read the block u has just written, as they do from a module that ran before.
std::uint32_t Oscillator::groupsInVoiceOrder() const noexcept {
    std::uint32_t groups = 0;
    for (int k = 0; k < kInputCount; ++k) {
        const VoicePort* p = inputs_[k][0];
        if (p == nullptr || p->mono == 0) continue;
        for (const VoiceOutput& o : outputs_) {
            const VoicePort* first = &o.port(0);
            if (std::less_equal<>()(first, p) && std::less<>()(p, first + kMaxVoices))
                groups |= 1u << ((p - first) / kLanes);
        }
    }
    return groups;
}

void Oscillator::runGroup(int g, std::uint32_t laneMask) noexcept {
    // A group none of whose voices sounds or has just stopped has nothing to do (what follows
    // would find that too, at more cost).
    bool idle = true;
    for (int lane = 0; lane < kLanes && idle; ++lane) {
        if ((laneMask >> lane & 1u) == 0) continue;
        const int v = g * kLanes + lane;
        const Voice& voice = voice_[static_cast<std::size_t>(v)];
        idle =
            !voice.running && !(v < voiceCount_ && (allVoicesRun_ || voice.state == kVoicePlaying));
    }
    if (idle) return;
    LanePlan lanes[kLanes];
    bool anyRuns = false;
    for (int lane = 0; lane < kLanes; ++lane) {
        lanes[lane].chunks = -1;
        if ((laneMask >> lane & 1u) == 0) continue; // runs on its own
        const int v = g * kLanes + lane;
        Voice& voice = voice_[static_cast<std::size_t>(v)];
        auto used = [&](int slot) { return outputs_[slot].uses(v) > 0; };
        const bool sine = used(kSineOut);
        const bool triangle = used(kTriOut);
        const bool steps =
            used(kSawOut) || used(kPulseOut) || triangle || used(kSyncOut) || used(kTrigOut);
        const bool runs =
            v < voiceCount_ && (allVoicesRun_ || (voice.state == kVoicePlaying && (steps || sine)));
        LanePlan& plan = lanes[lane];
        plan.chunks = -1;
        if (!runs) {
            if (voice.running) stopVoice(v);
            continue;
        }
        anyRuns = true;
        if (voice.start) {
            voice.write = read_;
            voice.sineNext = read_;
            voice.fresh = true;
        }
        voice.running = true;
        runningVoices_ |= 1u << v;
        plan.chunk.sine = sine;
        plan.chunk.triangle = triangle;
        plan.chunk.steps = steps;
        plan.chunk.phases = used(kSyncOut);
        // At most three chunks: two at a voice start, one a block afterwards. A chunk writes a
        // block unless it runs out of work budget; the rare chunk that makes up for that
        // follows below. The drift steps are taken here, in voice order, one per chunk.
        plan.chunks = 0;
        for (std::uint32_t w = voice.write; plan.chunks < 3 && ((w - read_) & kRingMask) < kLatency;
             w += kBlockSize) {
            stepDrift(voice);
            plan.base[plan.chunks] = voice.baseFrequency;
            plan.x1[plan.chunks] = x1_;
            ++plan.chunks;
        }
        mixInputs(v, plan.chunk);
    }
    if (!anyRuns) return;

    for (int c = 0; c < 3; ++c) {
        bool any = false;
        bool perSample = false;
        bool single = false; // a chunk of one frequency
        for (const LanePlan& plan : lanes)
            if (plan.chunks > c) {
                any = true;
                perSample = perSample || plan.chunk.perSample;
                single = single || !plan.chunk.perSample;
            }
        if (!any) break;
        if (perSample) fillPeriodTable(g, lanes, c);
        if (single) fillChunkRow(g, lanes, c);
        table_ = &periodTable_;
        for (int lane = 0; lane < kLanes; ++lane) {
            LanePlan& plan = lanes[lane];
            if (plan.chunks <= c) continue;
            const int v = g * kLanes + lane;
            Voice& voice = voice_[static_cast<std::size_t>(v)];
            voice.baseFrequency = plan.base[c];
            if (!plan.chunk.perSample) voice.tableRow = kChunkRow;
            chunkX1_ = plan.x1[c];
            generateChunk(v, plan.chunk);
        }
    }
    table_ = nullptr;
    for (int lane = 0; lane < kLanes; ++lane) {
        LanePlan& plan = lanes[lane];
        if (plan.chunks < 0) continue;
        const int v = g * kLanes + lane;
        Voice& voice = voice_[static_cast<std::size_t>(v)];
        for (int n = plan.chunks; n < 3 && ((voice.write - read_) & kRingMask) < kLatency; ++n) {
            stepDrift(voice);
            chunkX1_ = x1_;
            generateChunk(v, plan.chunk);
        }
    }
    if (!lowRange_) leakyTriangles(g, lanes);
    for (int lane = 0; lane < kLanes; ++lane)
        if (lanes[lane].chunks >= 0) copyOutputs(g * kLanes + lane);
}

// The leaky triangle of the group's voices that run and use it: the pulse, scaled by a gain
// gliding to its target, through a one-pole low-pass (the integrator) less its own slow mean.
// The four voices run in lanes; a lane without a triangle runs on zeros and is dropped.
void Oscillator::leakyTriangles(int g, const LanePlan* lanes) noexcept {
    VoiceOutput& o = outputs_[kTriOut];
    auto uses = [&](int lane) { return lanes[lane].chunks >= 0 && o.uses(g * kLanes + lane) > 0; };
    if (!uses(0) && !uses(1) && !uses(2) && !uses(3)) return;
    alignas(16) float gain[kLanes] = {}, target[kLanes] = {}, c[kLanes] = {}, a[kLanes] = {};
    alignas(16) float y1[kLanes] = {}, y2[kLanes] = {}, settled[kLanes] = {};
    alignas(16) float pulse[kLanes][kBlockSize] = {};
    alignas(16) float spare[kBlockSize];
    const float* in[kLanes];
    float* out[kLanes];
    const std::uint32_t start = read_ & kRingMask;
    const std::uint32_t first = std::min<std::uint32_t>(kBlockSize, kRingSize - start);
    for (int lane = 0; lane < kLanes; ++lane) {
        const int v = g * kLanes + lane;
        in[lane] = pulse[lane];
        out[lane] = spare;
        if (!uses(lane)) {
            settled[lane] = 1.0f;
            continue;
        }
        Voice& voice = voice_[static_cast<std::size_t>(v)];
        // The DC removal follows the frequency in effect (a new pitch, a glide, modulation).
        if (voice.periodFrequency != voice.triDcFrequency)
            setTriangleDc(voice, voice.periodFrequency);
        const float* ring = rings_[static_cast<std::size_t>(v)].pulse;
        copyRun(pulse[lane], ring + start, first);
        copyRun(pulse[lane] + first, ring, kBlockSize - first);
        target[lane] = voice.triGainTarget;
        const bool still = std::fabs(voice.triGain - target[lane]) < 0.0001f;
        if (still) voice.triGain = target[lane];
        settled[lane] = still ? 1.0f : 0.0f;
        gain[lane] = voice.triGain;
        c[lane] = voice.triLowpass;
        a[lane] = voice.triDc;
        y1[lane] = voice.y1;
        y2[lane] = voice.y2;
        float* dst = o.data(v);
        copyRun(dst - kHist, dst + kBlockSize - kHist, kHist); // the history
        out[lane] = dst;
    }
    const F4 k(rate_.triGainCoeff);
    const F4 keep = F4::load(settled) != F4(0.0f);
    const F4 t = F4::load(target);
    const F4 cf = F4::load(c);
    const F4 af = F4::load(a);
    const F4 oneLessA = F4(1.0f) - af;
    const F4 tiny(1e-37f);
    auto flush4 = [&tiny](F4 x) { return dsp::select(dsp::abs(x) < tiny, F4(0.0f), x); };
    F4 gf = F4::load(gain);
    F4 s1 = F4::load(y1);
    F4 s2 = F4::load(y2);
    for (int j = 0; j < kBlockSize; j += 4) {
        F4 x[4];
        dsp::load4x4(in, j, x);
        F4 y[4];
        for (int n = 0; n < 4; ++n) {
            gf = dsp::select(keep, gf, gf + (t - gf) * k);
            const F4 xs = x[n] * gf;
            s1 = flush4(xs - cf * (xs - s1));
            s2 = flush4(s1 * oneLessA + af * s2);
            y[n] = s1 - s2;
        }
        dsp::store4x4(out, j, y);
    }
    gf.store(gain);
    s1.store(y1);
    s2.store(y2);
    for (int lane = 0; lane < kLanes; ++lane) {
        if (out[lane] == spare) continue;
        Voice& voice = voice_[static_cast<std::size_t>(g * kLanes + lane)];
        voice.triGain = gain[lane];
        voice.y1 = y1[lane];
        voice.y2 = y2[lane];
    }
}

// ---------------------------------------------------------------------------------------------
// Generator

void Oscillator::stepDrift(Voice& voice) noexcept {
    x1_ = 4.0 * 0.98 * x1_ * (1.0 - x1_);
    if (x1_ < 1e-11) x1_ = 1e-6;
    if (x1_ > 0.9999999999999) x1_ = 0.999999;
    x2_ = 4.0 * 1.0 * x2_ * (1.0 - x2_);
    if (x2_ < 1e-12) x2_ = 1e-6;
    if (x2_ > 0.9999999999999) x2_ = 0.999999;
    drift_ -= (drift_ - (1.0 - 2.0 * x2_)) * driftCoeff_;
    const double f = voice.baseFrequency * (1.0 + drift_ * driftDepth_);
    voice.baseFrequency = std::isfinite(f)
                              ? std::clamp(static_cast<float>(f), kMinFrequency, rate_.maxFrequency)
                              : voice.baseFrequency;
}

void Oscillator::mixInputs(int v, Chunk& chunk) noexcept {
    chunk.perSample = false;
    const VoicePort* fm[5];
    for (int k = 0; k < 5; ++k) {
        fm[k] = source(k, v);
        if (fm[k] != nullptr && fm[k]->data == nullptr) fm[k] = nullptr;
        if (fm[k] != nullptr && fm[k]->controlRate == 0) chunk.perSample = true;
    }
    if (chunk.perSample) {
        const int lane = voice_[static_cast<std::size_t>(v)].lane;
        for (int i = 0; i < kMixLength; ++i) {
            expMix_[i][lane] = 0.0f;
            linMix_[i][lane] = 0.0f;
        }
        auto add = [lane](float(*mix)[kLanes], const VoicePort* p, float level) {
            const int back = std::clamp(static_cast<int>(p->historyLength), 0, kHist);
            for (int i = -kHist; i < kBlockSize; ++i)
                mix[i + kHist][lane] += level * p->data[std::max(i, -back)];
        };
        for (int k : kExpInputs)
            if (fm[k] != nullptr) add(expMix_, fm[k], fmLevel_[static_cast<std::size_t>(k)]);
        if (fm[2] != nullptr) add(linMix_, fm[2], fmLevel_[2]);
    } else {
        chunk.expSum = 0.0f;
        for (int k : kExpInputs)
            if (fm[k] != nullptr)
                chunk.expSum += fmLevel_[static_cast<std::size_t>(k)] * fm[k]->data[0];
        chunk.linear = fm[2] != nullptr ? fmLevel_[2] * fm[2]->data[0] : 0.0f;
    }
    chunk.pwm = 0.0f;
    for (int k = 0; k < 2; ++k) {
        const VoicePort* p = source(5 + k, v);
        if (p != nullptr && p->data != nullptr)
            chunk.pwm += pwmLevel_[static_cast<std::size_t>(k)] * p->data[0];
    }
    const VoicePort* master = source(kSyncSlot, v);
    chunk.master = master != nullptr ? master->syncPhases : nullptr;
    // A quarter of the master's period in ticks, a whole number; out of the range where it and
    // the phases compare as integers (infinite, not a number, or past 2^53), no wrap is seen.
    const double quarter =
        master != nullptr
            ? std::floor(static_cast<double>(master->period) * rate_.ticksPerSecond * 0.25 + 0.5)
            : 0.0;
    chunk.masterWrapsSeen = std::fabs(quarter) < 9007199254740992.0; // 2^53
    chunk.masterQuarter = chunk.masterWrapsSeen ? static_cast<std::int64_t>(quarter) : 0;
    chunk.blockBase = blockCount_ * kBlockSize;
}

float Oscillator::exp16(float x) const noexcept {
    if (std::isnan(x)) return 1.0f;
    if (x >= expMax_) return expTop_;
    if (x <= expMin_) return expTable_[0];
    const float p = x * expScale_ + expOffset_;
    const int i = std::clamp(static_cast<int>(p), 0, expPoints_ - 1);
    const float f = p - static_cast<float>(i);
    const float upper = i + 1 < expPoints_ ? expTable_[i + 1] : expTop_;
    return (1.0f - f) * expTable_[i] + f * upper;
}

float Oscillator::jitterDepth(float frequency) const noexcept {
    for (const JitterBand& b : kJitter)
        if (frequency < b.below) return b.depth;
    return 0.0f;
}

void Oscillator::setTriangleTargets(Voice& voice) noexcept {
    voice.triTargetWidth = voice.smoothedWidth;
    const float g = 4.0f * static_cast<float>(std::pow(6.0, 0.5 - voice.smoothedWidth));
    voice.triGainTarget = g;
    setTriangleDc(voice, voice.frequency);
}

// The leaky triangle's DC removal for frequency f at the gain target in effect.
void Oscillator::setTriangleDc(Voice& voice, float f) noexcept {
    voice.triDcFrequency = f;
    voice.triDc = static_cast<float>(
        std::pow(10.0, -static_cast<double>(f) * voice.triGainTarget / (4.0 * sampleRate_)));
}

void Oscillator::updateWidthAndFrequency(Voice& voice, const Chunk& chunk, int i,
                                         bool& recompute) noexcept {
    float target = chunk.pwm * 0.5f + voice.baseWidth;
    target = std::isnan(target) ? voice.baseWidth : std::clamp(target, 0.0f, kMaxWidth);
    voice.smoothedWidth =
        flush(voice.smoothedWidth + (target - voice.smoothedWidth) * rate_.widthCoeff);
    bool keep = false;
    if (!voice.start && std::fabs(voice.smoothedWidth - target) > 0.001f)
        keep = true;
    else
        voice.smoothedWidth = target;

    float f;
    if (chunk.perSample) {
        const int k = std::clamp(i, -kHist, kBlockSize - 1) + kHist;
        if (table_ != nullptr) {
            f = table_->frequency[k][voice.lane];
            voice.tableRow = k;
        } else {
            f = voice.baseFrequency * exp16(expMix_[k][voice.lane]) +
                linMix_[k][voice.lane] * 10000.0f;
        }
        keep = true;
    } else {
        f = voice.baseFrequency;
        if (chunk.expSum != 0.0f) f *= exp16(chunk.expSum);
        f += chunk.linear * 10000.0f;
    }
    f = std::isnan(f) ? voice.baseFrequency : std::clamp(f, kMinFrequency, rate_.maxFrequency);
    if (f != voice.frequency || voice.start) {
        voice.frequency = f;
        voice.frequencyPending = true;
    }
    if (voice.edge == Edge::None) {
        voice.syncModeInEffect = voice.syncMode;
        if (voice.width != voice.smoothedWidth) {
            voice.widthPending = true;
            if (voice.smoothedWidth != voice.triTargetWidth) setTriangleTargets(voice);
        }
        if (voice.frequencyPending) {
            voice.frequencyPending = false;
            voice.periodFrequency = f;
            if (voice.start) {
                voice.width = voice.smoothedWidth;
                voice.widthPending = false;
            }
            computePeriod(voice);
            if (voice.start) placeVoice(voice);
        }
    }
    recompute = keep;
}

namespace {

// Packed doubles: two lanes of a group.
struct D2 {
    __m128d v;
    D2(__m128d x) noexcept : v(x) {}             // NOLINT: implicit from the register type
    D2(double x) noexcept : v(_mm_set1_pd(x)) {} // NOLINT: implicit broadcast
    friend D2 operator+(D2 a, D2 b) noexcept { return _mm_add_pd(a.v, b.v); }
    friend D2 operator-(D2 a, D2 b) noexcept { return _mm_sub_pd(a.v, b.v); }
    friend D2 operator*(D2 a, D2 b) noexcept { return _mm_mul_pd(a.v, b.v); }
    friend D2 operator/(D2 a, D2 b) noexcept { return _mm_div_pd(a.v, b.v); }
};

D2 selectD(__m128d mask, D2 a, D2 b) noexcept {
    return _mm_or_pd(_mm_and_pd(mask, a.v), _mm_andnot_pd(mask, b.v));
}

// What static_cast<std::int64_t> gives, as a double, for 0 <= x < 2^63: the integer part.
// Below 2^52, x + 2^52 rounds x to an integer (spacing 1 there); one less where that rounded up.
D2 integerPart(D2 x) noexcept {
    const __m128d big = _mm_set1_pd(4503599627370496.0); // 2^52
    const __m128d rounded = _mm_sub_pd(_mm_add_pd(x.v, big), big);
    const __m128d down =
        _mm_sub_pd(rounded, _mm_and_pd(_mm_cmpgt_pd(rounded, x.v), _mm_set1_pd(1.0)));
    return selectD(_mm_cmpge_pd(x.v, big), x, down);
}

// The float lanes 0, 1 and 2, 3 as doubles.
D2 lowPair(F4 x) noexcept {
    return _mm_cvtps_pd(x.v);
}
D2 highPair(F4 x) noexcept {
    return _mm_cvtps_pd(_mm_movehl_ps(x.v, x.v));
}

} // namespace

void Oscillator::fillPeriodTable(int g, const LanePlan* lanes, int c) noexcept {
    PeriodTable& t = periodTable_;
    alignas(16) float base[kLanes];
    bool reads[kLanes]; // the lane's rows are read (its chunk is modulated at audio rate)
    for (int lane = 0; lane < kLanes; ++lane) {
        const LanePlan& plan = lanes[lane];
        reads[lane] = plan.chunks > c && plan.chunk.perSample;
        // Lanes without this chunk compute on a harmless frequency; their rows go unread.
        base[lane] = plan.chunks > c ? plan.base[c] : 1.0f;
        t.width[lane] = voice_[static_cast<std::size_t>(g * kLanes + lane)].width;
    }
    const F4 baseF = F4::load(base);
    const F4 minF(kMinFrequency);
    const F4 maxF(rate_.maxFrequency);
    const float* table = expTable_;
    const int last = expPoints_ - 1;
    // exp16 of the four lanes (see exp16), in passes over the rows: the table positions, the
    // table reads, the interpolation.
    alignas(16) float pos[kMixLength][kLanes];
    alignas(16) std::int32_t index[kMixLength][kLanes];
    alignas(16) float lower[kMixLength][kLanes];
    alignas(16) float upper[kMixLength][kLanes];
    const __m128i lastI = _mm_set1_epi32(last);
    for (int k = 0; k < kMixLength; ++k) {
        const F4 at = F4::load(expMix_[k]) * F4(expScale_) + F4(expOffset_);
        at.store(pos[k]);
        __m128i i = dsp::truncToInt(at);
        i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_set1_epi32(-1))); // std::clamp(i, 0, last)
        const __m128i above = _mm_cmpgt_epi32(i, lastI);
        i = _mm_or_si128(_mm_and_si128(above, lastI), _mm_andnot_si128(above, i));
        _mm_store_si128(reinterpret_cast<__m128i*>(index[k]), i);
    }
    // (The entries of a lane whose rows go unread are not looked up.)
    auto lookUp = [&](auto allC) {
        for (int k = 0; k < kMixLength; ++k)
            for (int lane = 0; lane < kLanes; ++lane) {
                const int i = decltype(allC)::value || reads[lane] ? index[k][lane] : 0;
                lower[k][lane] = table[i];
                upper[k][lane] = i < last ? table[i + 1] : expTop_;
            }
    };
    if (reads[0] && reads[1] && reads[2] && reads[3])
        lookUp(std::true_type{});
    else
        lookUp(std::false_type{});
    for (int k = 0; k < kMixLength; ++k) {
        const F4 x = F4::load(expMix_[k]);
        const __m128i i = _mm_load_si128(reinterpret_cast<const __m128i*>(index[k]));
        const F4 frac = F4::load(pos[k]) - dsp::toFloat(i);
        F4 e = (F4(1.0f) - frac) * F4::load(lower[k]) + frac * F4::load(upper[k]);
        e = dsp::select(x <= F4(expMin_), F4(table[0]), e);
        e = dsp::select(x >= F4(expMax_), F4(expTop_), e);
        e = dsp::select(x != x, F4(1.0f), e);
        // The frequency, held in range (a NaN gives the base).
        F4 f = baseF * e + F4::load(linMix_[k]) * F4(10000.0f);
        const F4 nan = f != f;
        f = dsp::select(f < minF, minF, dsp::select(maxF < f, maxF, f));
        f = dsp::select(nan, baseF, f);
        f.store(t.frequency[k]);
    }
    periodRows(0, kMixLength, pairsOf(reads));
}

// The chunk's one frequency of each voice of the group whose chunk is not modulated at audio
// rate (what updateWidthAndFrequency takes at the chunk's first sample) and its period values,
// in the table's chunk row: the voices' divisions run together.
void Oscillator::fillChunkRow(int g, const LanePlan* lanes, int c) noexcept {
    PeriodTable& t = periodTable_;
    bool reads[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        const LanePlan& plan = lanes[lane];
        t.width[lane] = voice_[static_cast<std::size_t>(g * kLanes + lane)].width;
        float f = 1.0f; // (a lane without such a chunk: a harmless value, never read)
        reads[lane] = plan.chunks > c && !plan.chunk.perSample;
        if (reads[lane]) {
            const float base = plan.base[c];
            f = base;
            if (plan.chunk.expSum != 0.0f) f *= exp16(plan.chunk.expSum);
            f += plan.chunk.linear * 10000.0f;
            f = std::isnan(f) ? base : std::clamp(f, kMinFrequency, rate_.maxFrequency);
        }
        t.frequency[kChunkRow][lane] = f;
    }
    periodRows(kChunkRow, kChunkRow + 1, pairsOf(reads));
}

// The lane pairs (bit 0: lanes 0 and 1, bit 1: lanes 2 and 3) that hold a lane whose rows are
// read.
int Oscillator::pairsOf(const bool* reads) noexcept {
    return (reads[0] || reads[1] ? 1 : 0) | (reads[2] || reads[3] ? 2 : 0);
}

// The period and the high part in ticks of the table's rows [first, last), and what follows from
// them (see computePeriod), at each lane's width: in passes over the rows, so that the rows' long
// chains overlap. Only the lane pairs in pairs (see pairsOf) are computed: a group's lone voice
// pays for two lanes' divisions, not four.
void Oscillator::periodRows(int first, int last, int pairs) noexcept {
    PeriodTable& t = periodTable_;
    const F4 widthF = F4::load(t.width);
    const F4 half = widthF == F4(0.5f);
    const __m128d halfLo = _mm_castps_pd(_mm_unpacklo_ps(half.v, half.v));
    const __m128d halfHi = _mm_castps_pd(_mm_unpackhi_ps(half.v, half.v));
    const D2 widthLo = lowPair(widthF);
    const D2 widthHi = highPair(widthF);
    const D2 tpsec(rate_.ticksPerSecond);
    const D2 tps(static_cast<double>(rate_.ticksPerSample));
    // The pair loops' bounds are constants in each of the three forms.
    auto rows = [&](auto firstC, auto endC) {
        constexpr int firstPair = decltype(firstC)::value;
        constexpr int endPair = decltype(endC)::value;
        for (int k = first; k < last; ++k)
            for (int pair = firstPair; pair < endPair; ++pair) {
                const D2 fd = pair == 0 ? lowPair(F4::load(t.frequency[k]))
                                        : highPair(F4::load(t.frequency[k]));
                D2 p = integerPart(tpsec / fd + D2(0.5));
                _mm_store_pd(&t.ticks[k][2 * pair], _mm_max_pd(p.v, _mm_set1_pd(2.0)));
            }
        for (int k = first; k < last; ++k)
            for (int pair = firstPair; pair < endPair; ++pair) {
                const D2 width = pair == 0 ? widthLo : widthHi;
                const __m128d isHalf = pair == 0 ? halfLo : halfHi;
                D2 p = _mm_load_pd(&t.ticks[k][2 * pair]);
                const D2 halfW = integerPart(p * D2(0.5));
                D2 w = integerPart(p * width + D2(0.5));
                w = _mm_min_pd(w.v, (p - D2(1.0)).v);
                w = selectD(isHalf, halfW, w);
                p = selectD(isHalf, halfW + halfW, p);
                _mm_store_pd(&t.period[k][2 * pair], p.v);
                _mm_store_pd(&t.high[k][2 * pair], w.v);
            }
        for (int k = first; k < last; ++k)
            for (int pair = firstPair; pair < endPair; ++pair) {
                const D2 p = _mm_load_pd(&t.period[k][2 * pair]);
                const D2 w = _mm_load_pd(&t.high[k][2 * pair]);
                const D2 inv = D2(1.0) / (p - w);
                const D2 slope = tps * inv;
                const D2 highStep = w * inv;
                _mm_store_pd(&t.invRampSpan[k][2 * pair], inv.v);
                _mm_store_pd(&t.slope[k][2 * pair], slope.v);
                _mm_store_pd(&t.highStep[k][2 * pair], highStep.v);
                _mm_store_pd(&t.thresholdLow[k][2 * pair], (slope * D2(0.5) - D2(0.5)).v);
                _mm_store_pd(&t.thresholdHigh[k][2 * pair],
                             (slope * D2(0.5) + D2(0.5) - highStep).v);
            }
    };
    using P0 = std::integral_constant<int, 0>;
    using P1 = std::integral_constant<int, 1>;
    using P2 = std::integral_constant<int, 2>;
    if (pairs == 1)
        rows(P0{}, P1{});
    else if (pairs == 2)
        rows(P1{}, P2{});
    else
        rows(P0{}, P2{});
}

// The period values of the group table's row for the voice's lane.
void Oscillator::periodFromTable(Voice& voice, int row) const noexcept {
    const int lane = voice.lane;
    voice.period = static_cast<std::int64_t>(table_->period[row][lane]);
    voice.high = static_cast<std::int64_t>(table_->high[row][lane]);
    voice.invRampSpan = table_->invRampSpan[row][lane];
    voice.slope = table_->slope[row][lane];
    voice.highStep = table_->highStep[row][lane];
    voice.thresholdLow = table_->thresholdLow[row][lane];
    voice.thresholdHigh = table_->thresholdHigh[row][lane];
}

void Oscillator::computePeriod(Voice& voice) noexcept {
    const double tps = static_cast<double>(rate_.ticksPerSample);
    const int lane = voice.lane;
    const int row = voice.tableRow;
    // The group's table holds the values of this frequency (and, at the width the table was
    // made for, all of them): the same operations on the same operands.
    const bool fromTable =
        table_ != nullptr && voice.periodFrequency == table_->frequency[row][lane];
    if (fromTable && voice.width == table_->width[lane]) {
        periodFromTable(voice, row);
    } else {
        std::int64_t p;
        if (fromTable) {
            p = static_cast<std::int64_t>(table_->ticks[row][lane]);
        } else {
            p = static_cast<std::int64_t>(
                rate_.ticksPerSecond / static_cast<double>(voice.periodFrequency) + 0.5);
            p = std::max<std::int64_t>(p, 2);
        }
        std::int64_t w;
        if (voice.width == 0.5f) {
            w = p / 2;
            p = 2 * w;
        } else {
            w = static_cast<std::int64_t>(static_cast<double>(p) * voice.width + 0.5);
            w = std::min(w, p - 1);
        }
        // Under audio-rate modulation this runs every sample; the divisions only when P or W
        // moved.
        if (p != voice.period || w != voice.high) {
            voice.period = p;
            voice.high = w;
            const double inv = 1.0 / static_cast<double>(p - w);
            voice.invRampSpan = inv;
            voice.slope = tps * inv;
            voice.highStep = static_cast<double>(w) * inv;
            voice.thresholdLow = voice.slope * 0.5 - 0.5;
            voice.thresholdHigh = voice.slope * 0.5 + 0.5 - voice.highStep;
        }
    }
    const float half = voice.frequency * rate_.invRate * 0.5f - 1.0f;
    voice.triLowpass = half * half;
    voice.sineIncrement = static_cast<float>(kSineTablePoints) * voice.frequency * rate_.invRate;
}

void Oscillator::placeVoice(Voice& voice) noexcept {
    voice.start = false;
    double x3 = 0.0;
    if (randomStart_) {
        x3_ = 4.0 * 0.999 * x3_ * (1.0 - x3_);
        if (x3_ == 0.0) x3_ = 1e-6;
        if (x3_ == 1.0) x3_ = 0.999999;
        x3 = x3_;
    }
    voice.ramp = 0.5 - x3;
    const double span = static_cast<double>(voice.period - voice.high);
    voice.edge = Edge::None;
    if (voice.high > 0 && voice.ramp >= voice.thresholdHigh) {
        voice.highPart = true;
        voice.pulse = 0.5f;
        voice.phase = static_cast<std::int64_t>((0.5 - voice.ramp) * span + 0.5);
    } else {
        voice.highPart = false;
        voice.pulse = -0.5f;
        voice.phase = static_cast<std::int64_t>(static_cast<double>(voice.high) +
                                                (0.5 - voice.ramp) * span + 0.5);
    }
    voice.sinePhase = 0.0f;
    setTriangleTargets(voice);
}

int Oscillator::commit(Voice& voice, Rings& rings, double rampStep, std::int64_t centre,
                       bool toHigh, int regenerate, bool phases) noexcept {
    // The pulse steps to the level of the part it enters. Measured from the level it has, so
    // that the jitter below moves each edge's size but never lets the level wander off.
    double pulseStep = static_cast<double>((toHigh ? 0.5f : -0.5f) - voice.pulse);
    if (!lowRange_) {
        const double j = 1.0 - static_cast<double>(jitterDepth(voice.frequency)) * chunkX1_;
        rampStep *= j;
        pulseStep *= j;
    }
    // Lay the step around the write position: T before the instant, T - 1 from it on.
    const float* table = rate_.step;
    const std::int64_t entries = rate_.entries;
    const std::int64_t tps = rate_.ticksPerSample;
    const float rs = static_cast<float>(rampStep);
    const float ps = static_cast<float>(pulseStep);
    // Four taps at a time where their four positions do not wrap (every position is added to
    // once, so the order does not matter); one at a time elsewhere.
    const F4 rs4(rs);
    const F4 ps4(ps);
    auto layFour = [&rings, &rs4, &ps4](std::uint32_t p0, F4 t) {
        (F4::loadu(rings.saw + p0) + t * rs4).storeu(rings.saw + p0);
        (F4::loadu(rings.pulse + p0) + t * ps4).storeu(rings.pulse + p0);
    };
    std::uint32_t pos = voice.write - 1;
    std::int64_t idx = std::min(voice.phase - tps + centre, entries - 1);
    // Entry idx - m tps is entry idx / tps - m of row idx % tps.
    const float* rows = rate_.stepRows;
    const std::int64_t length = rate_.rowLength;
    // (tps is a power of two, e >= 0.)
    const int shift = rate_.tickShift;
    auto row = [&](std::int64_t e) { return rows + (e & (tps - 1)) * length + (e >> shift); };
    if (idx - 3 * tps > 0)
        for (const float* at = row(idx); idx - 3 * tps > 0; idx -= 4 * tps, pos -= 4, at -= 4) {
            const std::uint32_t p0 = (pos - 3) & kRingMask;
            if (p0 + 3 >= kRingSize) break;
            layFour(p0, F4::loadu(at - 3));
        }
    for (; idx > 0; idx -= tps, --pos) {
        const float t = table[idx];
        const std::uint32_t p = pos & kRingMask;
        rings.saw[p] += t * rs;
        rings.pulse[p] += t * ps;
    }
    pos = voice.write;
    idx = std::max<std::int64_t>(0, voice.phase + centre);
    if (idx + 3 * tps < entries)
        for (const float* at = row(idx); idx + 3 * tps < entries;
             idx += 4 * tps, pos += 4, at += 4) {
            const std::uint32_t p0 = pos & kRingMask;
            if (p0 + 3 >= kRingSize) break;
            layFour(p0, F4::loadu(at) - F4(1.0f));
        }
    for (; idx < entries; idx += tps, ++pos) {
        const float t = table[idx] - 1.0f;
        const std::uint32_t p = pos & kRingMask;
        rings.saw[p] += t * rs;
        rings.pulse[p] += t * ps;
    }
    voice.ramp += rampStep;
    voice.highPart = toHigh;
    voice.pulse += ps;
    voice.edge = Edge::None;

    // Take back the samples generated since the edge was seen; they are produced again with the
    // new ramp, level and (below) period. Going back, the ramp climbs by the slope each sample;
    // four samples at a time where the phase ring is not in use and their positions do not wrap
    // (the same four subtractions, in the positions the step was laid in fours).
    {
        double r = voice.ramp;
        const double slope = voice.slope;
        std::uint32_t w = voice.write;
        int k = 0;
        if (!phases)
            for (; k + 4 <= regenerate; k += 4) {
                const std::uint32_t p0 = (w - 4) & kRingMask;
                if (p0 + 3 >= kRingSize) break;
                const double r1 = r + slope;
                const double r2 = r1 + slope;
                const double r3 = r2 + slope;
                const double r4 = r3 + slope;
                const F4 values = _mm_movelh_ps(_mm_cvtpd_ps(_mm_set_pd(r3, r4)),
                                                _mm_cvtpd_ps(_mm_set_pd(r1, r2)));
                (F4::loadu(rings.saw + p0) - values).storeu(rings.saw + p0);
                (F4::loadu(rings.pulse + p0) - F4(voice.pulse)).storeu(rings.pulse + p0);
                r = r4;
                w -= 4;
            }
        std::int64_t ph = voice.phase - k * tps;
        for (; k < regenerate; ++k) {
            r += slope;
            ph -= tps;
            --w;
            const std::uint32_t p = w & kRingMask;
            rings.saw[p] -= static_cast<float>(r);
            rings.pulse[p] -= voice.pulse;
            if (phases) rings.phase[p] = ph;
        }
        voice.ramp = r;
        voice.phase = ph;
        voice.write = w;
    }

    // Pending changes start with the new part. The ramp is re-expressed in the new period so
    // that the part still begins at the instant where the step was laid. Under audio-rate
    // modulation near the top of the range an edge can be seen late; the part is then taken to
    // begin at most a regeneration ahead and at most the new period back, so that a later jump
    // to a long period cannot carry the phase out of range.
    std::int64_t since = toHigh ? voice.phase : voice.phase - voice.high;
    bool changed = false;
    if ((toHigh || voice.high == 0) && voice.widthPending) {
        voice.width = voice.smoothedWidth;
        voice.widthPending = false;
        changed = true;
    }
    if (voice.frequencyPending) {
        voice.frequencyPending = false;
        changed = true;
    }
    if (changed) {
        voice.periodFrequency = voice.frequency;
        computePeriod(voice);
        since = std::clamp(since, -(regenerate + 1) * tps, voice.period);
        voice.ramp = 0.5 - static_cast<double>(since) * voice.invRampSpan;
    }
    return regenerate;
}

// A wrap of the master's phase at sample i that this voice has not yet seen.
bool Oscillator::masterWraps(const Voice& voice, const Chunk& chunk, int i) const noexcept {
    const int k = std::clamp(i, 1 - kHist, kBlockSize - 1);
    const std::int64_t e = chunk.master[k];
    const std::int64_t before = chunk.master[k - 1];
    const std::int64_t q = chunk.masterQuarter;
    const std::int64_t at = chunk.blockBase + i;
    return chunk.masterWrapsSeen && before - e > q && e < q && e > -30 * rate_.ticksPerSample &&
           at > voice.lastMasterWrap;
}

int Oscillator::edges(Voice& voice, Rings& rings, const Chunk& chunk, int i) noexcept {
    const std::int64_t tps = rate_.ticksPerSample;
    const int wait = rate_.edgeWait;
    if (voice.edge == Edge::Sync) {
        if (++voice.waitCount <= wait + 1) return 0;
        // The slave restarts at the master's wrap: ticks since then.
        voice.phase = voice.syncPhase + (voice.waitCount - 1) * tps;
        const bool toHigh = voice.high > 0;
        return commit(voice, rings, 0.5 - voice.syncRamp, rate_.centre, toHigh, voice.waitCount,
                      chunk.phases);
    }
    if (voice.edge == Edge::None && chunk.master != nullptr && voice.syncModeInEffect > 0) {
        if (masterWraps(voice, chunk, i)) {
            const std::int64_t e = chunk.master[std::clamp(i, 1 - kHist, kBlockSize - 1)];
            voice.lastMasterWrap = chunk.blockBase + i;
            const bool early = voice.syncModeInEffect == 2 &&
                               static_cast<double>(voice.phase) <= 0.75 * voice.period;
            if (!early) {
                voice.edge = Edge::Sync;
                voice.waitCount = 1;
                voice.syncPhase = e;
                voice.syncRamp = voice.ramp + static_cast<double>(e) * voice.invRampSpan;
                return 0;
            }
        }
    }
    if (voice.edge == Edge::None) {
        if (voice.ramp <= (voice.highPart ? voice.thresholdHigh : voice.thresholdLow)) {
            voice.edge = Edge::Natural;
            voice.waitCount = 1;
        }
        return 0;
    }
    if (++voice.waitCount <= wait) return 0;
    if (voice.highPart)
        return commit(voice, rings, voice.highStep, rate_.centre - voice.high, false,
                      voice.waitCount, chunk.phases);
    voice.phase -= voice.period;
    const bool toHigh = voice.high > 0;
    return commit(voice, rings, 1.0, rate_.centre, toHigh, voice.waitCount, chunk.phases);
}

// The direct triangle at the voice's tick phase: rising from -0.5 to +0.5 over the high part
// (W ticks), falling back over the low part. A sample regenerated just before an edge instant
// lies in the part that ends there. A high part of no tick is width 0: never divided by (t < W
// fails for every t).
float Oscillator::directTriangle(const Voice& voice) noexcept {
    std::int64_t t = voice.phase;
    if (t < 0) t += voice.period;
    const double value = t < voice.high
                             ? static_cast<double>(t) / static_cast<double>(voice.high) - 0.5
                             : 0.5 - static_cast<double>(t - voice.high) * voice.invRampSpan;
    return static_cast<float>(value);
}

void Oscillator::generateChunk(int v, Chunk& chunk) noexcept {
    Voice& voice = voice_[static_cast<std::size_t>(v)];
    Rings& rings = rings_[static_cast<std::size_t>(v)];
    const std::int64_t tps = rate_.ticksPerSample;
    const bool direct = chunk.triangle && lowRange_;
    const int wait = rate_.edgeWait;
    const bool steps = chunk.steps;
    const bool sine = chunk.sine;

    // The per-sample state lives in locals (the ring stores cannot alias them); it is written
    // back around every call that reads or changes the voice.
    double ramp = 0.0, slope = 0.0, span = 0.0, offset = 0.0, threshold = 0.0;
    std::int64_t phase = 0;
    std::uint32_t write = 0, sineNext = 0;
    float pulse = 0.0f, sinePhase = 0.0f, sineIncrement = 0.0f;
    bool slow = false;
    auto load = [&] {
        ramp = voice.ramp;
        slope = voice.slope;
        span = static_cast<double>(voice.period - voice.high);
        offset = voice.highPart ? 0.5 : static_cast<double>(voice.high) + 0.5;
        threshold = voice.highPart ? voice.thresholdHigh : voice.thresholdLow;
        phase = voice.phase;
        write = voice.write;
        sineNext = voice.sineNext;
        pulse = voice.pulse;
        sinePhase = voice.sinePhase;
        sineIncrement = voice.sineIncrement;
        slow = voice.edge != Edge::None || (chunk.master != nullptr && voice.syncModeInEffect > 0);
    };
    auto store = [&] {
        voice.ramp = ramp;
        voice.phase = phase;
        voice.write = write;
        voice.sineNext = sineNext;
        voice.sinePhase = sinePhase;
    };

    // The width the chunk's modulation sets (see updateWidthAndFrequency).
    float widthTarget = chunk.pwm * 0.5f + voice.baseWidth;
    widthTarget =
        std::isnan(widthTarget) ? voice.baseWidth : std::clamp(widthTarget, 0.0f, kMaxWidth);
    const int lane = voice.lane;

    bool recompute = true;
    load();
    // Every edge takes back the samples generated while it waited; settings that leave less
    // than a sample between edges would take back as much as they advance. Bound the work of
    // one chunk so that no setting can hold the audio thread: past the bound the voice is
    // silenced and placed afresh at its next block.
    int budget = kBlockSize * 32;
    int i = 0;
    // Up to n plain samples in tight loops, stopping (with until) before the sample whose ramp
    // would reach the threshold: the ramp comes down and the rings are written (the phase ring
    // while the sync output is in use; the sine from the first sample not yet written, as samples
    // taken back and made again keep theirs). Returns the count made.
    auto plainRun = [&](auto phasesC, auto untilC, int n) {
        constexpr bool kPhases = decltype(phasesC)::value;
        constexpr bool kUntil = decltype(untilC)::value;
        const std::uint32_t from = write;
        double r = ramp;
        double before = ramp;
        float s = sinePhase;
        int k = 0;
        // One sample; false where the run stops before it.
        auto step = [&](auto sineC) {
            const double next = r - slope;
            if (kUntil && next <= threshold) return false;
            const std::uint32_t p = (from + static_cast<std::uint32_t>(k)) & kRingMask;
            if constexpr (kPhases)
                rings.phase[p] = static_cast<std::int64_t>((0.5 - r) * span + offset) + tps;
            before = r;
            r = next;
            rings.saw[p] += static_cast<float>(r);
            rings.pulse[p] += pulse;
            if constexpr (decltype(sineC)::value) {
                s += sineIncrement;
                while (s > 8191.0f)
                    s -= 8192.0f;
                rings.sine[p] = s;
            }
            return true;
        };
        const int ahead =
            sine ? std::min(n, std::max(0, static_cast<std::int32_t>(sineNext - write))) : n;
        bool going = true;
        for (; k < ahead && (going = step(std::false_type{})); ++k) {
        }
        if (going)
            for (; k < n && step(std::true_type{}); ++k) {
            }
        if (k > 0) {
            phase = static_cast<std::int64_t>((0.5 - before) * span + offset) + tps;
            ramp = r;
            if (sine && k > ahead) {
                sinePhase = s;
                sineNext = from + static_cast<std::uint32_t>(k);
            }
            write = from + static_cast<std::uint32_t>(k);
            i += k;
        }
        return k;
    };
    auto plainRuns = [&](int n, auto untilC) {
        return chunk.phases ? plainRun(std::true_type{}, untilC, n)
                            : plainRun(std::false_type{}, untilC, n);
    };
    int wrapFrom = 0;
    int wrapAt = -1; // (nothing looked at yet)
    std::int64_t wrapSeen = voice.lastMasterWrap;
    while (i < kBlockSize) {
        if (!recompute && steps && !direct && voice.edge == Edge::None) {
            // Between edges, with nothing to recompute: the ramp comes down and the rings are
            // written, up to the sample whose ramp reaches the threshold or where the master
            // wraps (left to the full step below). Each sample counts against the budget.
            int n = std::min(kBlockSize - i, std::max(budget, 0));
            if (chunk.master != nullptr && voice.syncModeInEffect > 0) {
                // Samples [wrapFrom, wrapAt) hold no wrap this voice would take (as long as it
                // takes none): each sample is looked at once, however the runs fall.
                if (i < wrapFrom || i > wrapAt || voice.lastMasterWrap != wrapSeen) {
                    wrapFrom = i;
                    wrapAt = i;
                    wrapSeen = voice.lastMasterWrap;
                }
                while (wrapAt < i + n && !masterWraps(voice, chunk, wrapAt))
                    ++wrapAt;
                n = wrapAt - i;
            }
            budget -= plainRuns(n, std::true_type{});
            if (i >= kBlockSize) break;
        }
        if (!recompute && steps && !direct && voice.edge != Edge::None) {
            // An edge that keeps waiting only counts (see edges); the samples run as above.
            const int limit = voice.edge == Edge::Sync ? wait + 1 : wait;
            const int n = std::min({kBlockSize - i, std::max(budget, 0), limit - voice.waitCount});
            if (n > 0) {
                const int made = plainRuns(n, std::false_type{});
                budget -= made;
                voice.waitCount += made;
            }
            if (i >= kBlockSize) break;
        }
        if (--budget < 0) {
            store();
            voice.start = true;
            // What it wrote ahead goes too: the voice starts afresh where the read position is,
            // and writing there again would add onto it.
            clearRings(v);
            return;
        }
        if (recompute) {
            const int k = std::clamp(i, -kHist, kBlockSize - 1) + kHist;
            const bool settled = chunk.perSample && table_ != nullptr && !voice.start &&
                                 voice.smoothedWidth == widthTarget;
            if (settled && voice.edge != Edge::None) {
                // updateWidthAndFrequency while an edge waits: the frequency only is taken.
                const float f = table_->frequency[k][lane];
                voice.tableRow = k;
                if (f != voice.frequency) {
                    voice.frequency = f;
                    voice.frequencyPending = true;
                }
            } else if (settled && voice.width == widthTarget &&
                       voice.width == table_->width[lane]) {
                // updateWidthAndFrequency in the settled case, its values read from the table:
                // the width stays, the frequency and the period follow the table's row.
                voice.syncModeInEffect = voice.syncMode;
                slow = chunk.master != nullptr && voice.syncModeInEffect > 0;
                const float f = table_->frequency[k][lane];
                voice.tableRow = k;
                if (f != voice.frequency || voice.frequencyPending) {
                    voice.frequency = f;
                    voice.frequencyPending = false;
                    voice.periodFrequency = f;
                    periodFromTable(voice, k);
                    const float half = f * rate_.invRate * 0.5f - 1.0f;
                    voice.triLowpass = half * half;
                    voice.sineIncrement = static_cast<float>(kSineTablePoints) * f * rate_.invRate;
                    slope = voice.slope;
                    span = table_->period[k][lane] - table_->high[k][lane];
                    offset = voice.highPart ? 0.5 : table_->high[k][lane] + 0.5;
                    threshold = voice.highPart ? voice.thresholdHigh : voice.thresholdLow;
                    sineIncrement = voice.sineIncrement;
                }
            } else {
                store();
                updateWidthAndFrequency(voice, chunk, i, recompute);
                load();
            }
        }
        if (steps) {
            phase = static_cast<std::int64_t>((0.5 - ramp) * span + offset) + tps;
            ramp -= slope;
            if (slow || ramp <= threshold) {
                // An edge that keeps waiting only counts (see edges).
                const int limit = voice.edge == Edge::Sync ? wait + 1 : wait;
                if (voice.edge != Edge::None && voice.waitCount < limit) {
                    ++voice.waitCount;
                } else if (voice.edge == Edge::None &&
                           !(chunk.master != nullptr && voice.syncModeInEffect > 0 &&
                             masterWraps(voice, chunk, i))) {
                    // No sync edge: a natural edge is seen when the ramp has come down.
                    if (ramp <= threshold) {
                        voice.edge = Edge::Natural;
                        voice.waitCount = 1;
                        slow = true;
                    }
                } else {
                    store();
                    i -= edges(voice, rings, chunk, i);
                    load();
                }
            }
            const std::uint32_t p = write & kRingMask;
            rings.saw[p] += static_cast<float>(ramp);
            rings.pulse[p] += pulse;
            if (chunk.phases) rings.phase[p] = phase;
            if (direct) {
                voice.phase = phase;
                rings.triangle[p] = directTriangle(voice);
            }
        }
        if (sine && static_cast<std::int32_t>(write - sineNext) >= 0) {
            sinePhase += sineIncrement;
            while (sinePhase > 8191.0f)
                sinePhase -= 8192.0f;
            rings.sine[write & kRingMask] = sinePhase; // read from the table after the chunk
            sineNext = write + 1;
        }
        ++write;
        ++i;
    }
    store();
    voice.singleValued = !chunk.perSample;
}

// The sine at n table phases the generator left in the sine ring (a position it never wrote
// holds phase 0: the sine of 0), four at a time.
void Oscillator::sineFromPhases(const float* phases, float* out, std::uint32_t n) const noexcept {
    const float* table = sineTable_;
    const __m128i last = _mm_set1_epi32(kSineTablePoints - 1);
    std::uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const F4 phase = F4::loadu(phases + j);
        __m128i k = dsp::truncToInt(phase);
        k = _mm_and_si128(k, _mm_cmpgt_epi32(k, _mm_set1_epi32(-1)));
        const __m128i above = _mm_cmpgt_epi32(k, last);
        k = _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, k));
        alignas(16) std::int32_t at[kLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), k);
        const F4 f = phase - dsp::toFloat(k);
        // Each lane's two neighbouring table entries in one 8-byte load, then sorted into the
        // lower and the upper entries.
        auto pair = [table](std::int32_t i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i));
        };
        const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(at[0]), pair(at[1])));
        const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(at[2]), pair(at[3])));
        const F4 lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const F4 hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        ((F4(1.0f) - f) * lo + f * hi).storeu(out + j);
    }
    for (; j < n; ++j) {
        const float phase = phases[j];
        const int k = std::clamp(static_cast<int>(phase), 0, kSineTablePoints - 1);
        const float f = phase - static_cast<float>(k);
        out[j] = (1.0f - f) * table[k] + f * table[k + 1];
    }
}

// ---------------------------------------------------------------------------------------------
// Outputs

void Oscillator::copyOutputs(int v) noexcept {
    Voice& voice = voice_[static_cast<std::size_t>(v)];
    Rings& rings = rings_[static_cast<std::size_t>(v)];
    const std::uint32_t base = read_;
    // The block's positions in the ring: [start, start + first) and, past the wrap, [0, rest).
    const std::uint32_t start = base & kRingMask;
    const std::uint32_t first = std::min<std::uint32_t>(kBlockSize, kRingSize - start);
    const std::uint32_t rest = kBlockSize - first;
    auto copy = [&](int slot, const float* ring) {
        VoiceOutput& o = outputs_[slot];
        if (o.uses(v) <= 0) return;
        float* dst = o.data(v);
        copyRun(dst - kHist, dst + kBlockSize - kHist, kHist); // the history (they do not overlap)
        copyRun(dst, ring + start, first);
        copyRun(dst + first, ring, rest);
    };
    copy(kSawOut, rings.saw);
    copy(kPulseOut, rings.pulse);
    if (outputs_[kSineOut].uses(v) > 0) {
        float* dst = outputs_[kSineOut].data(v);
        copyRun(dst - kHist, dst + kBlockSize - kHist, kHist);
        sineFromPhases(rings.sine + start, dst, first);
        sineFromPhases(rings.sine, dst + first, rest);
    }

    // The direct triangle (low range); the leaky one runs for the group (leakyTriangles).
    if (lowRange_ && outputs_[kTriOut].uses(v) > 0) {
        VoiceOutput& o = outputs_[kTriOut];
        o.shiftHistory(v);
        float* dst = o.data(v);
        const float k = rate_.directGainCoeff;
        bool settled = std::fabs(voice.triGain - 1.0f) < 0.0001f;
        if (settled) voice.triGain = 1.0f;
        for (int j = 0; j < kBlockSize; ++j) {
            if (!settled) voice.triGain += (1.0f - voice.triGain) * k;
            dst[j] =
                rings.triangle[(base + static_cast<std::uint32_t>(j)) & kRingMask] * voice.triGain;
        }
    }

    if (outputs_[kSyncOut].uses(v) > 0) {
        VoicePort& port = outputs_[kSyncOut].port(v);
        std::int64_t* phases = port.syncPhases;
        copyRun(phases - kHist, phases + kBlockSize - kHist, kHist);
        copyRun(phases, rings.phase + start, first);
        copyRun(phases + first, rings.phase, rest);
        port.frequency = voice.frequency;
        port.period = static_cast<float>(1.0 / static_cast<double>(voice.periodFrequency));
    }

    if (outputs_[kTrigOut].uses(v) > 0) {
        bool high = false;
        if (voice.singleValued)
            for (int j = 0; j < kBlockSize && !high; ++j)
                high = rings.pulse[(base + static_cast<std::uint32_t>(j)) & kRingMask] > 0.0f;
        outputs_[kTrigOut].gate(v)->gate = high ? 1 : 0;
    }

    // Clear what was output, and what a step laid behind the read position at a voice start,
    // before the generator comes round to it again.
    const std::uint32_t behind =
        voice.fresh ? static_cast<std::uint32_t>(rate_.entries / rate_.ticksPerSample) : 0u;
    voice.fresh = false;
    const std::uint32_t from = (base - behind) & kRingMask;
    const std::uint32_t count = behind + kBlockSize;
    const std::uint32_t head = std::min(count, kRingSize - from);
    // The triangle, sine and phase rings are written only while their output is in use, and
    // cleared whole when it comes into use (restartRing).
    const bool triangle = lowRange_ && outputs_[kTriOut].uses(v) > 0;
    const bool sine = outputs_[kSineOut].uses(v) > 0;
    const bool phases = outputs_[kSyncOut].uses(v) > 0;
    auto clear = [&](std::uint32_t at, std::uint32_t n) {
        fillRun(rings.saw + at, n, 0.0f);
        fillRun(rings.pulse + at, n, 0.0f);
        if (triangle) fillRun(rings.triangle + at, n, 0.0f);
        if (sine) fillRun(rings.sine + at, n, 0.0f);
        if (phases) fillRun(rings.phase + at, n, kNoPhase);
    };
    clear(from, head);
    clear(0, count - head);
}

} // namespace engine
