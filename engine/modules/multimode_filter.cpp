// MultimodeFilter: life cycle, messages, the per-voice common part (lookahead input, output
// history, FM mix, drift, restart) and the biquad modes 4..11.
#include "engine/modules/multimode_filter.h"

#include "engine/denormal_guard.h"
#include "engine/modules/multimode_filter_ladder.h"
#include "engine/voice_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace engine {

namespace {

constexpr int kTablePoints = 8192;
constexpr int kFirstMode = 4;
constexpr int kLastMode = 15;
constexpr int kKindLadder = 1;
constexpr int kKindBiquad = 2;
constexpr float kMinCutoff = 30.0f;
constexpr float kMaxQ = 40.0f;
// Lowest Q ever designed: keeps the w/Q terms finite under resonance modulation.
constexpr float kQFloor = 0.01f;

// Per mode: kind; Q offset added to the resonance word and lowest Q under resonance
// modulation (biquads); the analog numerator weights as powers of the linear gain G for
// B2 s^2 + B1 (w/Q) s + B0 w^2 over s^2 + (w/Q) s + w^2 (a negative power: term absent);
// pass-through; whether the gain word shapes the response.
struct ModeInfo {
    std::int32_t kind;
    float qOffset;
    float qMin;
    std::array<float, 3> weightPower; // B2, B1, B0
    bool pass;
    bool usesGain;
};
constexpr float kNone = -1.0f;
constexpr ModeInfo kModes[kLastMode - kFirstMode + 1] = {
    {kKindBiquad, 0.01f, 0.0f, {0.0f, 1.0f, 0.0f}, false, true},       // 4 bell
    {kKindBiquad, 0.707f, 0.707f, {0.0f, kNone, kNone}, false, false}, // 5 high-pass
    {kKindBiquad, 0.707f, 0.707f, {kNone, kNone, 0.0f}, false, false}, // 6 low-pass
    {kKindBiquad, 0.01f, 0.0f, {kNone, 0.0f, kNone}, false, false},    // 7 band-pass
    {kKindBiquad, 0.707f, 0.707f, {1.0f, 0.5f, 0.0f}, false, true},    // 8 high shelf
    {kKindBiquad, 0.707f, 0.707f, {0.0f, 0.5f, 1.0f}, false, true},    // 9 low shelf
    {kKindBiquad, 0.01f, 0.0f, {0.0f, kNone, 0.0f}, false, false},     // 10 notch
    {kKindBiquad, 0.707f, 0.707f, {kNone, kNone, kNone}, true, false}, // 11 pass-through
    {kKindLadder, 0.0f, 0.0f, {kNone, kNone, kNone}, false, false},    // 12 resonant low-pass
    {kKindLadder, 0.0f, 0.0f, {kNone, kNone, kNone}, false, false},    // 13 high-pass
    {kKindLadder, 0.0f, 0.0f, {kNone, kNone, kNone}, false, false},    // 14 band-pass
    {kKindLadder, 0.0f, 0.0f, {kNone, kNone, kNone}, false, false},    // 15 band-reject
};
constexpr const ModeInfo& modeInfo(int mode) noexcept {
    return kModes[mode - kFirstMode];
}

// The biquad response of one block: numerator weights, and whether numerator and denominator
// swap (negative gain) or the filter passes its input unchanged.
struct BiquadShape {
    double b2 = 0.0;
    double b1 = 0.0;
    double b0 = 0.0;
    bool swap = false;
    bool pass = false;
};

BiquadShape biquadShape(int mode, float gainDb) noexcept {
    const ModeInfo& m = modeInfo(mode);
    BiquadShape s;
    if (m.pass || (m.usesGain && gainDb == 0.0f)) {
        s.pass = true;
        return s;
    }
    const double g =
        m.usesGain ? std::pow(10.0, std::fabs(static_cast<double>(gainDb)) / 20.0) : 1.0;
    auto weight = [g](float power) { return power < 0.0f ? 0.0 : std::pow(g, power); };
    s.b2 = weight(m.weightPower[0]);
    s.b1 = weight(m.weightPower[1]);
    s.b0 = weight(m.weightPower[2]);
    s.swap = m.usesGain && gainDb < 0.0f;
    return s;
}

float smoothing(float samplesPerMs, float ms, float samples = 1.0f) noexcept {
    return static_cast<float>(
        1.0 - std::exp(-static_cast<double>(samples) / (static_cast<double>(samplesPerMs) * ms)));
}

double expOf512(double x) {
    return std::pow(512.0, x);
}
double expOf8(double x) {
    return std::pow(8.0, x);
}
double tanOf(double x) {
    return std::tan(x);
}
double sinOf(double x) {
    return std::sin(x);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

bool MultimodeFilter::buildTable(LookupTable& table, std::unique_ptr<float[]>& own, int points,
                                 float min, float max, double (*f)(double), bool guard) {
    if (table.valid()) return true;
    own.reset(new (std::nothrow) float[static_cast<std::size_t>(points + (guard ? 1 : 0))]);
    if (!own) return false;
    const double lo = static_cast<double>(min);
    const double span = static_cast<double>(max) - lo;
    for (int i = 0; i < points; ++i)
        own[static_cast<std::size_t>(i)] = static_cast<float>(f(lo + span * i / points));
    if (guard) own[static_cast<std::size_t>(points)] = own[0];
    table = {own.get(), points, min, max};
    return true;
}

int MultimodeFilter::init(const ModuleConfig& config, int /*code*/, int sampleRate) {
    release();
    allowWideRegisters(true);
    setSampleRate(static_cast<float>(sampleRate));
    voiceCount_ = std::clamp(config.voices, 0, kMaxVoices);
    block_ = std::max(1, config.blockLength);
    history_ = std::clamp(config.historyLength, 1, block_);
    invBlock_ = 1.0f / static_cast<float>(block_);
    // Recompute the block coefficient for the block length just taken.
    setSampleRate(static_cast<float>(sampleRate));

    uses_ = 0;
    active_ = false;
    clearPending_ = false;
    processAll_ = false;
    fmGain_[0] = fmGain_[1] = fmGain_[2] = 1.0f;
    rmAmount_ = 1.0f;
    bandWidth_ = 1.0f;
    chaosZ_ = 0.1;
    chaosR_ = 1.0;
    drift_ = 0.0f;
    driftSmoothing_ = 2e-6f;
    driftAmount_ = 1.0f;
    voices_.fill(FilterVoice{});
    for (auto& slot : inputs_)
        slot.fill(nullptr);

    exp512_ = config.exp512;
    exp8_ = config.exp8;
    tan_ = config.tan;
    sine_ = config.sine;
    const bool tables =
        buildTable(exp512_, ownExp512_, kTablePoints, -3.0f, 3.0f, expOf512, false) &&
        buildTable(exp8_, ownExp8_, kTablePoints, -3.0f, 3.0f, expOf8, false) &&
        buildTable(tan_, ownTan_, kTablePoints, 0.0f, 1.5707964f, tanOf, false) &&
        buildTable(sine_, ownSine_, kTablePoints, 0.0f, 6.2831855f, sinOf, true);
    if (!tables) {
        release();
        return 1;
    }
    readExp512_.bind(exp512_);
    readExp8_.bind(exp8_);
    readTan_.bind(tan_);
    readSine_.bind(sine_);

    inputStride_ = 1 + kLookahead + block_;
    outputStride_ = history_ + block_ + kLookahead;
    const std::size_t floats =
        static_cast<std::size_t>(block_ * kMaxVoices) +
        static_cast<std::size_t>(inputStride_ + outputStride_) * (kMaxVoices + 1);
    storage_.reset(new (std::nothrow) float[floats]());
    if (!storage_) {
        release();
        return 1;
    }
    scratchIn_ = storage_.get() + block_ * kMaxVoices;
    scratchOut_ = scratchIn_ + inputStride_ + history_;
    for (int v = 0; v < kMaxVoices; ++v) {
        io_[static_cast<std::size_t>(v)] = VoiceIo{};
        io_[static_cast<std::size_t>(v)].mix = storage_.get() + v * block_;
    }
    for (int v = 0; v < kMaxVoices; ++v) {
        VoicePort& p = ports_[static_cast<std::size_t>(v)];
        p = VoicePort{};
        // The output is audio: readers take every sample.
        p.controlRate = 0;
        p.mono = 0;
        p.data = outputData(v);
        p.historyLength = history_;
        p.blockLength = block_;
        p.kind = kPortSignal;
    }
    return 0;
}

void MultimodeFilter::release() noexcept {
    storage_.reset();
    scratchIn_ = nullptr;
    scratchOut_ = nullptr;
    for (VoicePort& p : ports_)
        p.data = nullptr;
    auto drop = [](LookupTable& t, std::unique_ptr<float[]>& own) {
        if (own) t = LookupTable{};
        own.reset();
    };
    drop(exp512_, ownExp512_);
    drop(exp8_, ownExp8_);
    drop(tan_, ownTan_);
    drop(sine_, ownSine_);
}

void MultimodeFilter::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f)) return;
    rate_ = rate;
    samplesPerMs_ = rate * 0.001f;
    period_ = 1.0f / rate;
    fmax_ = 0.45f * rate;
    invFmax_ = 1.0f / fmax_;
    k03_ = smoothing(samplesPerMs_, 0.3f);
    k01_ = smoothing(samplesPerMs_, 0.1f);
    k05_ = smoothing(samplesPerMs_, 0.5f);
    kBlock_ = smoothing(samplesPerMs_, 10.0f, static_cast<float>(block_));
}

float* MultimodeFilter::inputBuffer(int v) const noexcept {
    return storage_.get() + block_ * kMaxVoices + (1 + v) * inputStride_ + outputStride_;
}

float* MultimodeFilter::outputData(int v) const noexcept {
    if (!storage_) return nullptr;
    return storage_.get() + block_ * kMaxVoices + (1 + kMaxVoices) * inputStride_ +
           (1 + v) * outputStride_ + history_;
}

// ---------------------------------------------------------------------------------------------
// Ports

void MultimodeFilter::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (kind < kFmInputKind || kind > kAudioInputKind || !validVoice(voice)) return;
    inputs_[static_cast<std::size_t>(kind - kFmInputKind)][static_cast<std::size_t>(voice)] = port;
}

void MultimodeFilter::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

VoicePort* MultimodeFilter::acquireOutput(int /*kind*/, int voice) noexcept {
    if (!validVoice(voice) || !storage_) return nullptr;
    ++uses_;
    active_ = true;
    clearPending_ = true;
    return &ports_[static_cast<std::size_t>(voice)];
}

int MultimodeFilter::releaseOutput(int /*kind*/, int voice) noexcept {
    if (!validVoice(voice)) return uses_;
    if (uses_ > 0) --uses_;
    if (uses_ <= 0) active_ = false;
    return uses_;
}

// The port a voice reads: a source whose mono flag is set serves every voice through the port
// it gave voice 0.
const VoicePort* MultimodeFilter::source(int slot, int voice) const noexcept {
    const auto& ports = inputs_[static_cast<std::size_t>(slot)];
    const VoicePort* p = ports[static_cast<std::size_t>(voice)];
    if (p == nullptr) return nullptr;
    if (p->mono != 0 && ports[0] != nullptr) p = ports[0];
    return p->data != nullptr ? p : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Messages

void MultimodeFilter::onVoiceSettings(const ModuleMessage& msg) noexcept {
    const int v = msg.i(3);
    if (!validVoice(v)) return;
    FilterVoice& fv = voices_[static_cast<std::size_t>(v)];
    const int mode = msg.i(8);
    if (mode >= kFirstMode && mode <= kLastMode) fv.requestedMode = mode;
    const float cutoff = msg.f(5);
    fv.cutoffTarget = std::isfinite(cutoff) ? cutoff : 0.0f;
    const float gain = msg.f(9);
    fv.gainDb = std::isfinite(gain) ? gain : 0.0f;
    const float width = msg.f(7);
    if (std::isfinite(width)) bandWidth_ = width;
    float word = msg.f(6);
    if (!std::isfinite(word)) word = 0.0f;
    const ModeInfo& m = modeInfo(fv.requestedMode);
    fv.requestedKind = m.kind;
    if (m.kind != kKindLadder) {
        fv.resonanceTarget = word + m.qOffset;
        return;
    }
    const float c = std::clamp(static_cast<float>(0.2 * static_cast<double>(word)), 0.0f, 4.0f);
    if (c > 3.99f && fv.requestedMode == 12 && c != fv.resonanceTarget) {
        // The burst lasts three periods of the cutoff, at least 30 Hz.
        fv.burstPeriod = 1.0f / std::max(fv.cutoffTarget, kMinCutoff);
        if (fv.limiterFactor == 1.0f)
            fv.burstBlocks = rate_ * 3.0f * fv.burstPeriod * invBlock_ + 0.1f;
    }
    fv.resonanceTarget = c;
}

void MultimodeFilter::onVoiceState(const ModuleMessage& msg) noexcept {
    const int v = msg.i(3);
    if (validVoice(v)) voices_[static_cast<std::size_t>(v)].state = msg.i(4);
}

void MultimodeFilter::onGains(const ModuleMessage& msg) noexcept {
    for (int k = 0; k < 3; ++k)
        fmGain_[k] = msg.f(10 + k);
    rmAmount_ = msg.f(13);
}

void MultimodeFilter::onVoiceCount(const ModuleMessage& msg) noexcept {
    voiceCount_ = std::min(msg.i(0), kMaxVoices);
}

void MultimodeFilter::onProcessAll(const ModuleMessage&) noexcept {
    processAll_ = true;
}

void MultimodeFilter::onPlayingOnly(const ModuleMessage&) noexcept {
    processAll_ = false;
}

void MultimodeFilter::onDrift(const ModuleMessage& msg) noexcept {
    driftSmoothing_ = msg.f(15);
    driftAmount_ = msg.f(16);
}

int MultimodeFilter::message(const ModuleMessage& msg, int code) noexcept {
    using Handler = void (MultimodeFilter::*)(const ModuleMessage&) noexcept;
    struct Entry {
        int code;
        Handler handler;
    };
    static constexpr Entry kHandlers[] = {
        {3, &MultimodeFilter::onVoiceSettings}, {4, &MultimodeFilter::onVoiceState},
        {5, &MultimodeFilter::onGains},         {6, &MultimodeFilter::onVoiceCount},
        {9, &MultimodeFilter::onProcessAll},    {10, &MultimodeFilter::onPlayingOnly},
        {11, &MultimodeFilter::onDrift},
    };
    for (const Entry& e : kHandlers)
        if (e.code == code) (this->*e.handler)(msg);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Processing

void MultimodeFilter::process() noexcept {
    if (!storage_) return;
    DenormalGuard guard;
    if (!active_) {
        if (clearPending_) {
            clearPending_ = false;
            for (int v = 0; v < kMaxVoices; ++v)
                std::fill_n(outputData(v) - history_, outputStride_, 0.0f);
        }
        return;
    }
    for (int v = 0; v < voiceCount_; ++v) {
        FilterVoice& fv = voices_[static_cast<std::size_t>(v)];
        if (processAll_ || fv.state == kVoicePlaying) {
            prepareVoice(v);
            fv.lastState = kVoicePlaying;
        } else {
            io_[static_cast<std::size_t>(v)].path = kPathNone;
            fv.lastState = kVoiceIdle;
        }
    }
    for (int g = 0; g < dsp::groupsFor(voiceCount_); ++g) {
        int lanes[kPathCount] = {};
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            const int v = g * dsp::kGroupLanes + l;
            if (v < voiceCount_) lanes[io_[static_cast<std::size_t>(v)].path] |= 1 << l;
        }
        for (int path = kPathNone + 1; path < kPathCount; ++path)
            if (lanes[path] != 0) runGroup(path, g, lanes[path]);
    }
    if (pendingGroups_ != 0) finishTails();
}

MultimodeFilter::GroupLanes MultimodeFilter::groupLanes(int g, int bits) noexcept {
    GroupLanes gl{};
    gl.group = g;
    gl.bits = bits;
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        const auto v = static_cast<std::size_t>(g * dsp::kGroupLanes + l);
        gl.fv[l] = &voices_[v];
        gl.io[l] = &io_[v];
        const bool on = (bits >> l) & 1;
        gl.in[l] = on ? io_[v].in + 1 : scratchIn_ + 1;
        gl.out[l] = on ? io_[v].out : scratchOut_;
        gl.mix[l] = on ? io_[v].mix : scratchIn_ + 1;
    }
    return gl;
}

void MultimodeFilter::runGroup(int path, int g, int lanes) noexcept {
    const GroupLanes gl = groupLanes(g, lanes);
    bool loud = false;
    if (path == kPathLowPassBlock || path == kPathLowPassAudio)
        for (int l = 0; l < dsp::kGroupLanes; ++l)
            if (((lanes >> l) & 1) && !gl.io[l]->steady) loud = true;
    if (path == kPathBiquadBlock || path == kPathBiquadAudio) {
        if (wide_)
            runBiquadGroupWide(path, gl);
        else
            runBiquadLanes<dsp::D4>(path, gl);
    } else if (wide_) {
        runLadderGroupWide(path, gl, loud);
    } else {
        runLadderGroup(path, gl, loud);
    }
}

double MultimodeFilter::chaos() noexcept {
    chaosZ_ = 4.0 * chaosR_ * chaosZ_ * (1.0 - chaosZ_);
    if (chaosZ_ <= 0.0) chaosZ_ = 1e-6;
    if (chaosZ_ >= 1.0) chaosZ_ = 0.999999;
    return chaosZ_;
}

float MultimodeFilter::fmFactor(float mix) const noexcept {
    return mix == 0.0f ? 1.0f : readExp512_.read(mix);
}

void MultimodeFilter::mixFm(int v, VoiceIo& io) noexcept {
    const VoicePort* fm[3];
    int connected = 0;
    io.fmPerBlock = true;
    for (int k = 0; k < 3; ++k) {
        fm[k] = source(k, v);
        if (fm[k] != nullptr) {
            ++connected;
            if (fm[k]->controlRate == 0) io.fmPerBlock = false;
        }
    }
    const int n = io.fmPerBlock ? 1 : block_;
    float* mix = io.mix;
    std::fill_n(mix, n, 0.0f);
    for (int k = 0; k < 3; ++k) {
        if (fm[k] == nullptr) continue;
        const float g = fmGain_[k];
        const float* src = fm[k]->data;
        for (int i = 0; i < n; ++i)
            mix[i] += g * src[i];
    }
    if (connected == 0) mix[0] = 0.0f;
}

void MultimodeFilter::restartVoice(FilterVoice& fv) noexcept {
    fv.x.fill(0.0);
    fv.y.fill(0.0);
    fv.lp.fill(0.0);
    fv.fade = 0.0f;
    fv.mode = fv.requestedMode;
    fv.kind = fv.requestedKind;
    fv.smoothedCutoff = fv.cutoffTarget;
}

void MultimodeFilter::prepareVoice(int v) noexcept {
    FilterVoice& fv = voices_[static_cast<std::size_t>(v)];
    VoiceIo& io = io_[static_cast<std::size_t>(v)];
    io.rm = nullptr;
    io.rmAudioRate = false;

    // Input with lookahead: in[1 + i] is sample i, 40 samples late.
    io.in = inputBuffer(v);
    io.in[0] = io.in[block_];
    std::memmove(io.in + 1, io.in + 1 + block_, kLookahead * sizeof(float));
    float* fresh = io.in + 1 + kLookahead;
    if (const VoicePort* a = source(4, v))
        std::memcpy(fresh, a->data, static_cast<std::size_t>(block_) * sizeof(float));
    else
        std::fill_n(fresh, block_, 0.0f);

    // Output: the history and the 40 floats after the previous block move to the front.
    io.out = outputData(v);
    std::memmove(io.out - history_, io.out + block_ - history_,
                 static_cast<std::size_t>(history_ + kLookahead) * sizeof(float));

    mixFm(v, io);
    if (const VoicePort* rm = source(3, v)) {
        io.rm = rm->data;
        io.rmAudioRate = rm->controlRate == 0;
    }

    // Drift, advanced once per processed voice.
    const double z = chaos();
    drift_ -= (drift_ - static_cast<float>(1.0 - 2.0 * z)) * driftSmoothing_;
    fv.smoothedCutoff -=
        (fv.smoothedCutoff - (drift_ * driftAmount_ + 1.0f) * fv.cutoffTarget) * kBlock_;

    const bool restart =
        fv.requestedMode != fv.mode || fv.lastState == kVoiceIdle || fv.requestedKind != fv.kind;
    if (restart) restartVoice(fv);

    if (fv.kind == kKindLadder)
        planLadder(fv, io, restart);
    else
        planBiquad(fv, io, restart);
}

void MultimodeFilter::planBiquad(FilterVoice& fv, VoiceIo& io, bool restarted) noexcept {
    const ModeInfo& m = modeInfo(fv.mode);
    float q = fv.resonanceTarget;
    if (io.rm != nullptr) q = std::clamp(q + io.rm[0] * kMaxQ * rmAmount_, m.qMin, kMaxQ);
    if (!(q >= kQFloor)) q = kQFloor; // also NaN
    q = std::min(q, kMaxQ);

    // The shape depends on mode and gain only: kept until either changes (0 and -0 dB give
    // the same shape).
    if (io.shapeMode != fv.mode || io.shapeGain != fv.gainDb) {
        const BiquadShape shape = biquadShape(fv.mode, fv.gainDb);
        io.shapeMode = fv.mode;
        io.shapeGain = fv.gainDb;
        io.shapeB2 = shape.b2;
        io.shapeB1 = shape.b1;
        io.shapeB0 = shape.b0;
        io.swap = shape.swap;
        io.pass = shape.pass;
    }
    auto limit = [this](float f) { return std::clamp(f, kMinCutoff, fmax_); };
    auto record = [&](float cutoff) {
        fv.designMode = fv.mode;
        fv.designQ = q;
        fv.designCutoff = cutoff;
        fv.designGain = fv.gainDb;
    };

    io.q = q;
    // A restart designs at the current cutoff and starts the coefficients there; per sample, only
    // that cutoff is kept (the loop designs its own); per block, the design follows the cutoff
    // and the coefficients glide to it. The grouped loop designs (redesign).
    const float cutoff = limit(fv.smoothedCutoff * blockFmFactor(io));
    if (!io.fmPerBlock) {
        if (restarted) fv.cutoff1 = cutoff;
        io.path = kPathBiquadAudio;
        return;
    }
    fv.cutoff1 = cutoff;
    io.path = kPathBiquadBlock;
    io.restarted = restarted;
    io.redesign = restarted || fv.designMode != fv.mode || fv.designQ != q ||
                  fv.designCutoff != cutoff || fv.designGain != fv.gainDb;
    if (io.redesign) record(cutoff);
}

namespace {

using dsp::F4;

// A group's biquad memory and coefficients as lanes.
template <class D> struct BiquadLanes {
    D b0, b1, b2, a1, a2;

    template <class Get> static BiquadLanes load(FilterVoice* const fv[4], Get get) noexcept {
        auto at = [&](auto field) {
            return D::lanes(field(get(*fv[0])), field(get(*fv[1])), field(get(*fv[2])),
                             field(get(*fv[3])));
        };
        return {at([](const BiquadCoefficients& c) { return c.b0; }),
                at([](const BiquadCoefficients& c) { return c.b1; }),
                at([](const BiquadCoefficients& c) { return c.b2; }),
                at([](const BiquadCoefficients& c) { return c.a1; }),
                at([](const BiquadCoefficients& c) { return c.a2; })};
    }
    BiquadCoefficients lane(int k) const noexcept {
        return {b0.lane(k), b1.lane(k), b2.lane(k), a1.lane(k), a2.lane(k)};
    }
};

template <class D> struct BiquadMemory {
    D x0, x1, y0, y1;

    static BiquadMemory load(FilterVoice* const fv[4]) noexcept {
        auto at = [&](auto get) {
            return D::lanes(get(*fv[0]), get(*fv[1]), get(*fv[2]), get(*fv[3]));
        };
        return {at([](const FilterVoice& f) { return f.x[0]; }),
                at([](const FilterVoice& f) { return f.x[1]; }),
                at([](const FilterVoice& f) { return f.y[0]; }),
                at([](const FilterVoice& f) { return f.y[1]; })};
    }
    void store(FilterVoice& f, int k) const noexcept {
        f.x[0] = x0.lane(k);
        f.x[1] = x1.lane(k);
        f.y[0] = y0.lane(k);
        f.y[1] = y1.lane(k);
    }
    D tick(const BiquadLanes<D>& c, D in) noexcept {
        const D out = ladder::flush(c.b0 * in + c.b1 * x0 + c.b2 * x1 - c.a1 * y0 - c.a2 * y1);
        x1 = x0;
        x0 = in;
        y1 = y0;
        y0 = out;
        return out;
    }
};

template <class D> inline void glide(D& value, D target, D k) noexcept {
    value = value - (value - target) * k;
}

// The biquads' bilinear design for cutoff f (Hz, within [30, fmax]), on four lanes, each with its
// own quality and shape (from its VoiceIo): the analog prototype at w = 2 pi fw, fw the cutoff
// prewarped through the tan table, numerator and denominator swapped for a cut, the identity for
// a pass-through.
template <class D> class BiquadLaneDesigner {
public:
    template <class Io>
    BiquadLaneDesigner(const Io* const io[4], const TableReader& tan, float rate) noexcept
        : tan_(tan), rate_(rate), d_(0.5 / static_cast<double>(rate)), dd_(d_ * d_),
          tanScale_(std::numbers::pi_v<float> / rate),
          q_(D(F4::lanes(io[0]->q, io[1]->q, io[2]->q, io[3]->q))),
          b2_(D::lanes(io[0]->shapeB2, io[1]->shapeB2, io[2]->shapeB2, io[3]->shapeB2)),
          b1_(D::lanes(io[0]->shapeB1, io[1]->shapeB1, io[2]->shapeB1, io[3]->shapeB1)),
          b0_(D::lanes(io[0]->shapeB0, io[1]->shapeB0, io[2]->shapeB0, io[3]->shapeB0)) {
        int swapBits = 0;
        int passBits = 0;
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            swapBits |= io[l]->swap ? 1 << l : 0;
            passBits |= io[l]->pass ? 1 << l : 0;
        }
        swap_ = D::widen(dsp::laneMask(swapBits));
        pass_ = D::widen(dsp::laneMask(passBits));
        anySwap_ = swapBits != 0;
        anyPass_ = passBits != 0;
    }

    BiquadLanes<D> design(F4 f) const noexcept {
        const D d = d_;
        const D dd = dd_;
        const D fw = D(ladder::read(tan_, tanScale_ * f)) * D(rate_) / D(std::numbers::pi);
        const D w = D(2.0 * std::numbers::pi) * fw;
        const D wq = w / q_;
        const D w2 = w * w;
        D a2 = 1.0, a1 = wq, a0 = w2;
        D b2 = b2_, b1 = b1_ * wq, b0 = b0_ * w2;
        if (anySwap_) {
            const D sa2 = dsp::select(swap_, b2, a2), sa1 = dsp::select(swap_, b1, a1),
                     sa0 = dsp::select(swap_, b0, a0);
            b2 = dsp::select(swap_, a2, b2);
            b1 = dsp::select(swap_, a1, b1);
            b0 = dsp::select(swap_, a0, b0);
            a2 = sa2;
            a1 = sa1;
            a0 = sa0;
        }
        const D inv = D(1.0) / (a0 * dd + a1 * d + a2);
        BiquadLanes<D> r;
        r.b0 = (b0 * dd + b1 * d + b2) * inv;
        r.b1 = D(2.0) * (b0 * dd - b2) * inv;
        r.b2 = (b0 * dd - b1 * d + b2) * inv;
        r.a1 = D(2.0) * (a0 * dd - a2) * inv;
        r.a2 = (a0 * dd - a1 * d + a2) * inv;
        if (anyPass_) { // pass-through: the identity
            r.b0 = dsp::select(pass_, D(1.0), r.b0);
            r.b1 = dsp::select(pass_, D(0.0), r.b1);
            r.b2 = dsp::select(pass_, D(0.0), r.b2);
            r.a1 = dsp::select(pass_, D(0.0), r.a1);
            r.a2 = dsp::select(pass_, D(0.0), r.a2);
        }
        return r;
    }

private:
    const TableReader& tan_;
    double rate_;
    double d_;
    double dd_;
    F4 tanScale_;
    D q_;
    D b2_, b1_, b0_;
    D swap_, pass_;
    bool anySwap_ = false;
    bool anyPass_ = false;
};

// Runs step(i, in) -> out over samples 0..n-1 of four lanes' buffers: four samples at a time
// through transposing loads and stores, the rest one by one.
template <class Step>
inline void eachSample(const float* const in[4], float* const out[4], int n, Step&& step) noexcept {
    for (int i = 0; i < n; i += 4) {
        const int count = n - i < 4 ? n - i : 4;
        F4 x[4];
        F4 y[4];
        if (count == 4) {
            dsp::load4x4(in, i, x);
        } else {
            for (int k = 0; k < count; ++k)
                x[k] = F4::gather(in, i + k);
        }
        for (int k = 0; k < count; ++k)
            y[k] = step(i + k, x[k]);
        if (count == 4) {
            dsp::store4x4(out, i, y);
        } else {
            for (int k = 0; k < count; ++k)
                y[k].scatter(out, i + k);
        }
    }
}

} // namespace

template <class D> void MultimodeFilter::groupBiquadBlock(const GroupLanes& gl) noexcept {
    // The lanes whose target changed take a new design (a restarted one starts on it).
    int redesign = 0;
    for (int l = 0; l < dsp::kGroupLanes; ++l)
        redesign |= ((gl.bits >> l) & 1) && gl.io[l]->redesign ? 1 << l : 0;
    if (redesign != 0) {
        const BiquadLaneDesigner<D> designer(gl.io, readTan_, rate_);
        const BiquadLanes<D> t = designer.design(
            F4::lanes(gl.fv[0]->cutoff1, gl.fv[1]->cutoff1, gl.fv[2]->cutoff1, gl.fv[3]->cutoff1));
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            if (!((redesign >> l) & 1)) continue;
            gl.fv[l]->target = t.lane(l);
            if (gl.io[l]->restarted) gl.fv[l]->running = gl.fv[l]->target;
        }
    }
    BiquadLanes<D> c = BiquadLanes<D>::load(gl.fv, [](const FilterVoice& f) { return f.running; });
    const BiquadLanes<D> t = BiquadLanes<D>::load(gl.fv, [](const FilterVoice& f) { return f.target; });
    BiquadMemory<D> mem = BiquadMemory<D>::load(gl.fv);
    const D k = static_cast<double>(k03_);
    // The glide and BiquadMemory::tick on locals, so the state stays in registers.
    D b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    const D tb0 = t.b0, tb1 = t.b1, tb2 = t.b2, ta1 = t.a1, ta2 = t.a2;
    D x0 = mem.x0, x1 = mem.x1, y0 = mem.y0, y1 = mem.y1;
    eachSample(gl.in, gl.out, block_, [&](int, F4 input) {
        glide(b0, tb0, k);
        glide(b1, tb1, k);
        glide(b2, tb2, k);
        glide(a1, ta1, k);
        glide(a2, ta2, k);
        const D in = D(input);
        const D out = ladder::flush(b0 * in + b1 * x0 + b2 * x1 - a1 * y0 - a2 * y1);
        x1 = x0;
        x0 = in;
        y1 = y0;
        y0 = out;
        return out.toFloat();
    });
    c.b0 = b0;
    c.b1 = b1;
    c.b2 = b2;
    c.a1 = a1;
    c.a2 = a2;
    mem.x0 = x0;
    mem.x1 = x1;
    mem.y0 = y0;
    mem.y1 = y1;
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1)) continue;
        gl.fv[l]->running = c.lane(l);
        mem.store(*gl.fv[l], l);
    }
}

template <class D> void MultimodeFilter::groupBiquadAudio(const GroupLanes& gl) noexcept {
    FilterVoice* const* fv = gl.fv;
    VoiceIo* const* io = gl.io;
    BiquadMemory<D> mem = BiquadMemory<D>::load(fv);
    const BiquadLaneDesigner<D> designer(io, readTan_, rate_);
    const F4 smoothed = F4::lanes(fv[0]->smoothedCutoff, fv[1]->smoothedCutoff,
                                  fv[2]->smoothedCutoff, fv[3]->smoothedCutoff);
    F4 applied = F4::lanes(fv[0]->cutoff1, fv[1]->cutoff1, fv[2]->cutoff1, fv[3]->cutoff1);
    const F4 k01 = k01_;
    const F4 lo = kMinCutoff;
    const F4 hi = fmax_;
    const TableReader exp512 = readExp512_;
    BiquadLanes<D> c;
    const float* const* mix = gl.mix;

    eachSample(gl.in, gl.out, block_, [&](int i, F4 in) {
        const F4 m = F4::gather(mix, i);
        const F4 factor = dsp::select(m == F4(0.0f), F4(1.0f), ladder::read(exp512, m));
        applied = applied - (applied - smoothed * factor) * k01;
        applied = dsp::stdClamp(applied, lo, hi);
        c = designer.design(applied);
        return mem.tick(c, D(in)).toFloat();
    });
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1)) continue;
        FilterVoice& f = *fv[l];
        const float a = applied.lane(l);
        f.cutoff1 = a;
        f.running = c.lane(l);
        f.target = f.running;
        f.designMode = f.mode;
        f.designQ = io[l]->q;
        f.designCutoff = a;
        f.designGain = f.gainDb;
        mem.store(f, l);
    }
}

template <class D>
inline void MultimodeFilter::runBiquadLanes(int path, const GroupLanes& gl) noexcept {
    if (path == kPathBiquadBlock)
        groupBiquadBlock<D>(gl);
    else
        groupBiquadAudio<D>(gl);
}

#if TW_MMF_WIDE
[[gnu::target("avx"), gnu::flatten]] void MultimodeFilter::runBiquadGroupWide(int path, const GroupLanes& gl) noexcept {
    runBiquadLanes<dsp::D4W>(path, gl);
}
#else
[[gnu::target("avx"), gnu::flatten]] void MultimodeFilter::runBiquadGroupWide(int path, const GroupLanes& gl) noexcept {
    runBiquadLanes<dsp::D4>(path, gl);
}
#endif

void MultimodeFilter::allowWideRegisters(bool allow) noexcept {
#if TW_MMF_WIDE
    wide_ = allow && __builtin_cpu_supports("avx") != 0;
#else
    (void)allow;
    wide_ = false;
#endif
}

} // namespace engine
