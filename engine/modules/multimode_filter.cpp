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

// Number of steps in a table built here. Over the -3..3 range of the exponential tables one step
// is 6 / 8192, about 0.00073.
constexpr int kTablePoints = 8192;
constexpr int kFirstMode = 4;
constexpr int kLastMode = 15;
constexpr int kKindLadder = 1;
constexpr int kKindBiquad = 2;
constexpr float kMinCutoff = 30.0f;
// Upper bound of every biquad Q, and also the scale of resonance modulation: a modulation sample
// of 1 at amount 1 adds 40 to Q.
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
// A negative power means the numerator term is missing, while power 0 means a weight of exactly 1
// whatever the gain. The two must not be mixed up: high-pass keeps only its s^2 term because the
// other two entries are negative.
constexpr float kNone = -1.0f;
// Indexed by mode minus kFirstMode, so the row order is the mode number. A new mode has to move
// kLastMode along with its row.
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
// Indexes without a check, so the mode must lie in 4..15. onVoiceSettings keeps this by storing a
// requested mode only when it is in that range.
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

// Works with the gain's magnitude and leaves the sign to the swap flag, so a cut is the exact
// reciprocal of the boost by the same amount. High shelf at +20 dB gives G = 10 and weights 10,
// 3.162 and 1; at -20 dB the weights are the same and the swap turns them into the denominator.
BiquadShape biquadShape(int mode, float gainDb) noexcept {
    const ModeInfo& m = modeInfo(mode);
    BiquadShape s;
    // At 0 dB numerator and denominator would be equal, so a gain-shaped mode is handled as a
    // plain pass-through.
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

// One-pole coefficient that covers 1 - 1/e of the distance in the given number of milliseconds,
// for an update made once every given number of samples. At 48 kHz, 0.3 ms per sample gives 1 -
// exp(-1 / 14.4), about 0.067; 10 ms with a 128-sample block gives 1 - exp(-128 / 480), about
// 0.234.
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
    // A valid table supplied by the caller is borrowed: nothing is allocated and the owning
    // pointer stays empty, which is how release tells borrowed tables from its own.
    if (table.valid()) return true;
    own.reset(new (std::nothrow) float[static_cast<std::size_t>(points + (guard ? 1 : 0))]);
    if (!own) return false;
    const double lo = static_cast<double>(min);
    const double span = static_cast<double>(max) - lo;
    // Entry i sits at min + span * i / points, so the last one lies a step below max. For the
    // tangent table this keeps the pole at pi / 2 out of the stored values.
    for (int i = 0; i < points; ++i)
        own[static_cast<std::size_t>(i)] = static_cast<float>(f(lo + span * i / points));
    // The extra entry repeats the first one, which suits a periodic function such as the sine: a
    // read between the last point and the end of the range then meets the start of the next cycle.
    if (guard) own[static_cast<std::size_t>(points)] = own[0];
    table = {own.get(), points, min, max};
    return true;
}

int MultimodeFilter::init(const ModuleConfig& config, int /*code*/, int sampleRate) {
    // Lets init be called again on a live object: old buffers and own tables go first, and a
    // failure further down ends in the same released state.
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
    // The && chain stops at the first allocation that fails; the release below then frees the
    // tables already built, and init reports 1.
    const bool tables =
        buildTable(exp512_, ownExp512_, kTablePoints, -3.0f, 3.0f, expOf512, false) &&
        buildTable(exp8_, ownExp8_, kTablePoints, -3.0f, 3.0f, expOf8, false) &&
        buildTable(tan_, ownTan_, kTablePoints, 0.0f, 1.5707964f, tanOf, false) &&
        buildTable(sine_, ownSine_, kTablePoints, 0.0f, 6.2831855f, sinOf, true);
    if (!tables) {
        release();
        return 1;
    }
    // The readers are bound only now, when each table view has its final pointer, whether borrowed
    // or built here.
    readExp512_.bind(exp512_);
    readExp8_.bind(exp8_);
    readTan_.bind(tan_);
    readSine_.bind(sine_);

    // An input buffer holds one earlier sample, the lookahead and one block; an output buffer
    // holds the history, one block and the lookahead. With a block of 128, a history of 4 and a
    // lookahead of 40, the strides are 169 and 172 floats.
    inputStride_ = 1 + kLookahead + block_;
    outputStride_ = history_ + block_ + kLookahead;
    // One allocation holds, in this order, the FM mix block of each voice, the scratch input, the
    // scratch output, the voice inputs and the voice outputs. The extra stride per kind is the
    // scratch pair. inputBuffer and outputData repeat this layout in their offsets, so a change
    // here must be made there too.
    const std::size_t floats =
        static_cast<std::size_t>(block_ * kMaxVoices) +
        static_cast<std::size_t>(inputStride_ + outputStride_) * (kMaxVoices + 1);
    // The trailing parentheses zero the memory. The scratch input depends on that, as it is the
    // silence which unused lanes read, and so do the first block's history and lookahead.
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
        // Points at the first sample of the block, past the history, so a reader can look back up
        // to historyLength samples with negative indices.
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
    // The ports point into the storage just freed. Clearing them makes a reader that checks the
    // data pointer, as source() does, see an unconnected port.
    for (VoicePort& p : ports_)
        p.data = nullptr;
    // Resets a table view only if it points at memory owned here; a borrowed table stays in place
    // because its data belongs to someone else.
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
    // Written as a negated comparison so that NaN is rejected along with zero and negative rates;
    // the earlier rate then stays in force.
    if (!(rate > 0.0f)) return;
    rate_ = rate;
    samplesPerMs_ = rate * 0.001f;
    period_ = 1.0f / rate;
    // The highest cutoff, 21600 Hz at 48 kHz. The tangent argument pi * cutoff / rate then reaches
    // at most 0.45 * pi, about 1.414, below the table's end at pi / 2.
    fmax_ = 0.45f * rate;
    invFmax_ = 1.0f / fmax_;
    k03_ = smoothing(samplesPerMs_, 0.3f);
    k01_ = smoothing(samplesPerMs_, 0.1f);
    k05_ = smoothing(samplesPerMs_, 0.5f);
    // Unlike the three per-sample coefficients above, this one is applied once per block and so
    // depends on block_. It has to be computed again whenever the block length changes.
    kBlock_ = smoothing(samplesPerMs_, 10.0f, static_cast<float>(block_));
}

float* MultimodeFilter::inputBuffer(int v) const noexcept {
    return storage_.get() + block_ * kMaxVoices + (1 + v) * inputStride_ + outputStride_;
}

// Returns the start of the current block, not of the buffer: the valid range runs from -history_
// to block_ + kLookahead - 1. Callers that clear the whole buffer therefore step back by history_
// first.
float* MultimodeFilter::outputData(int v) const noexcept {
    if (!storage_) return nullptr;
    return storage_.get() + block_ * kMaxVoices + (1 + kMaxVoices) * inputStride_ +
           (1 + v) * outputStride_ + history_;
}

// ---------------------------------------------------------------------------------------------
// Ports

void MultimodeFilter::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    // Input kinds are consecutive, so the slot is the distance from kFmInputKind: slots 0 to 2 are
    // the FM sources, 3 is the resonance modulation and 4 is the audio. An unknown kind or voice
    // is ignored.
    if (kind < kFmInputKind || kind > kAudioInputKind || !validVoice(voice)) return;
    inputs_[static_cast<std::size_t>(kind - kFmInputKind)][static_cast<std::size_t>(voice)] = port;
}

void MultimodeFilter::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

VoicePort* MultimodeFilter::acquireOutput(int /*kind*/, int voice) noexcept {
    if (!validVoice(voice) || !storage_) return nullptr;
    // One use count serves all voices and kinds, so the module keeps running until the last user
    // lets go. clearPending_ is armed here so that the first inactive block after that clears the
    // output buffers once.
    ++uses_;
    active_ = true;
    clearPending_ = true;
    return &ports_[static_cast<std::size_t>(voice)];
}

int MultimodeFilter::releaseOutput(int /*kind*/, int voice) noexcept {
    if (!validVoice(voice)) return uses_;
    // The count stops at zero, so a surplus release cannot cancel out a later acquire.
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
    // A port that has lost its buffer counts as unconnected, so callers need to check only for
    // null.
    return p->data != nullptr ? p : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Messages

void MultimodeFilter::onVoiceSettings(const ModuleMessage& msg) noexcept {
    const int v = msg.i(3);
    if (!validVoice(v)) return;
    FilterVoice& fv = voices_[static_cast<std::size_t>(v)];
    const int mode = msg.i(8);
    // Only the request is stored; prepareVoice takes it over at the start of the voice's next
    // processed block, where a changed mode also clears the filter memory. A mode out of range
    // leaves the earlier request standing.
    if (mode >= kFirstMode && mode <= kLastMode) fv.requestedMode = mode;
    const float cutoff = msg.f(5);
    fv.cutoffTarget = std::isfinite(cutoff) ? cutoff : 0.0f;
    const float gain = msg.f(9);
    fv.gainDb = std::isfinite(gain) ? gain : 0.0f;
    const float width = msg.f(7);
    // Band width is a single value for the whole module, so the last voice message received sets
    // it for every voice.
    if (std::isfinite(width)) bandWidth_ = width;
    float word = msg.f(6);
    if (!std::isfinite(word)) word = 0.0f;
    const ModeInfo& m = modeInfo(fv.requestedMode);
    fv.requestedKind = m.kind;
    if (m.kind != kKindLadder) {
        // The offset puts a resonance word of 0 at the mode's base Q: 0.707 for the high-pass,
        // low-pass and shelves, 0.01 for the bell, band-pass and notch.
        fv.resonanceTarget = word + m.qOffset;
        return;
    }
    // Ladder resonance is a fifth of the word, held in 0..4: a word of 10 gives 2, and 20 or more
    // gives 4.
    const float c = std::clamp(static_cast<float>(0.2 * static_cast<double>(word)), 0.0f, 4.0f);
    // Starts the burst only for mode 12 near full resonance, that is for words above about 19.95,
    // and only if the value differs from the stored one, so sending the same setting again does
    // nothing. The comparison needs the old target, so resonanceTarget must be written after this
    // block.
    if (c > 3.99f && fv.requestedMode == 12 && c != fv.resonanceTarget) {
        // The burst lasts three periods of the cutoff, at least 30 Hz.
        fv.burstPeriod = 1.0f / std::max(fv.cutoffTarget, kMinCutoff);
        // The length is in blocks: at 48 kHz with a 100 Hz cutoff and 128-sample blocks, 48000 * 3
        // * 0.01 / 128 + 0.1 comes to 11.35.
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

// Dispatches through a table of member functions. A code not listed there is ignored, and the
// return value is 0 in either case.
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
        // The buffers are cleared once after the last user has gone, history and lookahead
        // included; further inactive blocks then cost only two tests.
        if (clearPending_) {
            clearPending_ = false;
            for (int v = 0; v < kMaxVoices; ++v)
                std::fill_n(outputData(v) - history_, outputStride_, 0.0f);
        }
        return;
    }
    // First pass: each voice moves its buffers and picks a path. The filters run in the second
    // pass, because voices on the same path are computed four at a time and the paths must be
    // known by then.
    for (int v = 0; v < voiceCount_; ++v) {
        FilterVoice& fv = voices_[static_cast<std::size_t>(v)];
        if (processAll_ || fv.state == kVoicePlaying) {
            prepareVoice(v);
            fv.lastState = kVoicePlaying;
        } else {
            io_[static_cast<std::size_t>(v)].path = kPathNone;
            // Remembered so that the next block in which this voice plays restarts the filter
            // instead of continuing from old state.
            fv.lastState = kVoiceIdle;
        }
    }
    for (int g = 0; g < dsp::groupsFor(voiceCount_); ++g) {
        // One bit mask per path marks the lanes that take part. Voice 6 is lane 2 of group 1 and
        // sets the value 4 in its path's mask. A group with mixed paths runs once per path, each
        // time with the other lanes masked out.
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
        // A lane that is not in the mask reads zeros from the scratch input and writes to the
        // scratch output, so the four-lane loops need no branches and leave that voice's own
        // buffers alone. Its voice pointers stay real, since the loops load tuning from all four
        // lanes and mask only the write-back.
        gl.in[l] = on ? io_[v].in + 1 : scratchIn_ + 1;
        gl.out[l] = on ? io_[v].out : scratchOut_;
        gl.mix[l] = on ? io_[v].mix : scratchIn_ + 1;
    }
    return gl;
}

void MultimodeFilter::runGroup(int path, int g, int lanes) noexcept {
    const GroupLanes gl = groupLanes(g, lanes);
    bool loud = false;
    // A single active lane that is not steady marks the whole group as loud, because the four
    // lanes run the same loop.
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

// Logistic map: with the factor at 1, a start of 0.1 gives 0.36 and then 0.9216. The limits matter
// because 1 maps to 0 and 0 maps to itself, which would freeze the sequence for good.
double MultimodeFilter::chaos() noexcept {
    chaosZ_ = 4.0 * chaosR_ * chaosZ_ * (1.0 - chaosZ_);
    if (chaosZ_ <= 0.0) chaosZ_ = 1e-6;
    if (chaosZ_ >= 1.0) chaosZ_ = 0.999999;
    return chaosZ_;
}

float MultimodeFilter::fmFactor(float mix) const noexcept {
    // A mix of 0 skips the table so that an unmodulated cutoff is multiplied by exactly 1. With a
    // table built here, a mix of 1 means a factor of 512, nine octaves up.
    return mix == 0.0f ? 1.0f : readExp512_.read(mix);
}

// Sums the connected FM sources. If each of them is control rate, or none is connected, only
// mix[0] is written and fmPerBlock stays true, so nothing may read further. One audio-rate source
// is enough to fill the whole block, and the control-rate ones are then read sample by sample as
// well.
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

// Clears a voice completely while keeping its settings and play state. The smoothed cutoff starts
// at its target, so the voice does not sweep up from a default. The mix pointer must be carried
// over because it points into storage_ and is otherwise set only in init.
void MultimodeFilter::resetVoice(int v) noexcept {
    if (!storage_ || !validVoice(v)) return;
    FilterVoice& fv = voices_[static_cast<std::size_t>(v)];
    FilterVoice fresh;
    fresh.requestedMode = fv.requestedMode;
    fresh.requestedKind = fv.requestedKind;
    fresh.state = fv.state;
    fresh.resonanceTarget = fv.resonanceTarget;
    fresh.cutoffTarget = fv.cutoffTarget;
    fresh.smoothedCutoff = fv.cutoffTarget;
    fresh.gainDb = fv.gainDb;
    fresh.burstPeriod = fv.burstPeriod;
    fv = fresh;
    VoiceIo& io = io_[static_cast<std::size_t>(v)];
    float* mix = io.mix;
    io = VoiceIo{};
    io.mix = mix;
    std::fill_n(mix, block_, 0.0f);
    std::fill_n(inputBuffer(v), inputStride_, 0.0f);
    std::fill_n(outputData(v) - history_, outputStride_, 0.0f);
}

// The lighter restart used while processing: it drops the filter memory and adopts the requested
// mode and kind, but leaves the input and output buffers as they are. It also overwrites the
// smoothed cutoff that prepareVoice has just advanced, so the first block starts at the target
// without drift.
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
    // Saves the last sample of the previous block's window as the sample before the new one. It
    // must come first, as the move or the new input below overwrites in[block_].
    io.in[0] = io.in[block_];
    std::memmove(io.in + 1, io.in + 1 + block_, kLookahead * sizeof(float));
    float* fresh = io.in + 1 + kLookahead;
    if (const VoicePort* a = source(4, v))
        std::memcpy(fresh, a->data, static_cast<std::size_t>(block_) * sizeof(float));
    else
        std::fill_n(fresh, block_, 0.0f);

    // Output: the history and the 40 floats after the previous block move to the front.
    io.out = outputData(v);
    // memmove is needed because source and target overlap when the block is shorter than the
    // history plus the lookahead. Afterwards the negative indices hold the end of the previous
    // block.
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

    // Tested after the buffers have moved and before planning, so the plan sees the mode now in
    // force. lastState still describes the previous block here, because process() updates it only
    // after this call.
    const bool restart =
        fv.requestedMode != fv.mode || fv.lastState == kVoiceIdle || fv.requestedKind != fv.kind;
    if (restart) restartVoice(fv);

    if (fv.kind == kKindLadder)
        planLadder(fv, io, restart);
    else
        planBiquad(fv, io, restart);
}

// The block's response as a trapezoidal state-variable filter. Over s / w, the prototype's
// denominator a2 s^2 + a1 s + a0 is a0 (u^2 + k u + 1) with u = s / (w sqrt(a0 / a2)) and damping
// k = a1 / sqrt(a0 a2); the numerator b2 s^2 + b1 s + b0 becomes the mix
// y = b2 / a2 x + (b1 / sqrt(a0 a2) - k b2 / a2) band + (b0 / a0 - b2 / a2) low.
void MultimodeFilter::shapeTuning(VoiceIo& io) noexcept {
    BiquadTuning& t = io.shapeTuning;
    if (io.pass) {
        io.tuningScale = 1.0;
        t = BiquadTuning{};
        return;
    }
    const double k = 1.0 / static_cast<double>(io.q);
    std::array<double, 3> a{1.0, k, 1.0};
    std::array<double, 3> b{io.shapeB2, io.shapeB1 * k, io.shapeB0};
    if (io.swap) std::swap(a, b);
    const double root = std::sqrt(a[0] * a[2]);
    io.tuningScale = std::sqrt(a[2] / a[0]);
    t.damping = a[1] / root;
    t.m0 = b[0] / a[0];
    t.m1 = b[1] / root - t.m0 * t.damping;
    t.m2 = b[2] / a[2] - t.m0;
}

void MultimodeFilter::planBiquad(FilterVoice& fv, VoiceIo& io, bool restarted) noexcept {
    const ModeInfo& m = modeInfo(fv.mode);
    float q = fv.resonanceTarget;
    // Resonance modulation is read once per block, from its first sample, even if the source is
    // audio rate. With a target Q of 0.707, a sample of 0.1 and amount 1, Q becomes 4.707. The
    // mode's qMin keeps negative modulation from going below the base Q.
    if (io.rm != nullptr) q = std::clamp(q + io.rm[0] * kMaxQ * rmAmount_, m.qMin, kMaxQ);
    if (!(q >= kQFloor)) q = kQFloor; // also NaN
    q = std::min(q, kMaxQ);

    // The shape depends on mode and gain only: kept until either changes (0 and -0 dB give
    // the same shape).
    bool shaped = false;
    if (io.shapeMode != fv.mode || io.shapeGain != fv.gainDb) {
        const BiquadShape shape = biquadShape(fv.mode, fv.gainDb);
        io.shapeMode = fv.mode;
        io.shapeGain = fv.gainDb;
        io.shapeB2 = shape.b2;
        io.shapeB1 = shape.b1;
        io.shapeB0 = shape.b0;
        io.swap = shape.swap;
        io.pass = shape.pass;
        shaped = true;
    }
    if (shaped || io.q != q) {
        io.q = q;
        shapeTuning(io);
    }
    auto limit = [this](float f) { return std::clamp(f, kMinCutoff, fmax_); };
    auto record = [&](float cutoff) {
        fv.designMode = fv.mode;
        fv.designQ = q;
        fv.designCutoff = cutoff;
        fv.designGain = fv.gainDb;
    };

    // A restart designs at the current cutoff and starts the tuning there; per sample, only
    // that cutoff is kept (the loop tunes on its own); per block, the design follows the cutoff
    // and the tuning glides to it. The grouped loop designs (redesign).
    const float cutoff = limit(fv.smoothedCutoff * blockFmFactor(io));
    if (!io.fmPerBlock) {
        if (restarted) fv.cutoff1 = cutoff;
        io.path = kPathBiquadAudio;
        return;
    }
    fv.cutoff1 = cutoff;
    io.path = kPathBiquadBlock;
    io.restarted = restarted;
    // A design is needed only if one of its four inputs differs from those last recorded. Without
    // one the old target stands, and a glide still under way simply goes on.
    io.redesign = restarted || fv.designMode != fv.mode || fv.designQ != q ||
                  fv.designCutoff != cutoff || fv.designGain != fv.gainDb;
    if (io.redesign) record(cutoff);
}

namespace {

using dsp::F4;

// BiquadTuning as lanes.
template <class D> struct TuningLanes {
    D g, damping, m0, m1, m2;

    // Turns four separate tunings into one vector per field. The order here and in lane() must
    // match the field order of BiquadTuning, because both use positional initialisation.
    template <class Get> static TuningLanes load(const Get& get) noexcept {
        auto at = [&](auto field) {
            return D::lanes(field(get(0)), field(get(1)), field(get(2)), field(get(3)));
        };
        return {at([](const BiquadTuning& t) { return t.g; }),
                at([](const BiquadTuning& t) { return t.damping; }),
                at([](const BiquadTuning& t) { return t.m0; }),
                at([](const BiquadTuning& t) { return t.m1; }),
                at([](const BiquadTuning& t) { return t.m2; })};
    }
    BiquadTuning lane(int k) const noexcept {
        return {g.lane(k), damping.lane(k), m0.lane(k), m1.lane(k), m2.lane(k)};
    }
};

// Covers the fraction k of the remaining distance. At the target the difference is exactly 0 and
// the value stays put, so arrived lanes can share a loop with gliding ones unchanged.
template <class D> inline void glide(D& value, D target, D k) noexcept {
    value = value - (value - target) * k;
}

// One sample of the trapezoidal state-variable filter (integrator states s1 band-pass, s2
// low-pass) with a1 = 1 / (1 + g (g + damping)), a2 = g a1, a3 = g a2. Its step from one state to
// the next is the bilinear image of a damped oscillator's, a contraction for any g and damping
// above 0, so the state stays bounded however the tuning moves from sample to sample.
template <class D> struct StateVariable {
    D s1, s2;

    // Both integrator outputs are computed from the old states before either state is written.
    // With g = 1 and damping = 1, a1, a2 and a3 are each 1/3; from rest, an input of 1 gives band
    // = low = 1/3 and leaves both states at 2/3.
    D tick(D a1, D a2, D a3, D m0, D m1, D m2, D x) noexcept {
        const D v3 = x - s2;
        const D band = a1 * s1 + a2 * v3;
        const D low = s2 + a2 * s1 + a3 * v3;
        s1 = ladder::flush(D(2.0) * band - s1);
        s2 = ladder::flush(D(2.0) * low - s2);
        return ladder::flush(m0 * x + m1 * band + m2 * low);
    }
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

// A glide this close to its target has arrived (far below what a double's rounding shows).
constexpr double kArrived = 1e-12;

} // namespace

template <class D> void MultimodeFilter::groupBiquadBlock(const GroupLanes& gl) noexcept {
    FilterVoice* const* fv = gl.fv;
    VoiceIo* const* io = gl.io;
    // The lanes whose target changed take a new design (a restarted one starts on it).
    const F4 tanScale = std::numbers::pi_v<float> / rate_;
    const F4 cutoff = F4::lanes(fv[0]->cutoff1, fv[1]->cutoff1, fv[2]->cutoff1, fv[3]->cutoff1);
    // The tangent is looked up for all four lanes at once; lanes that are masked out or need no
    // design ignore their result. For 1000 Hz at 48 kHz the argument is 0.06545 and the tangent
    // about 0.0655.
    const F4 tan = ladder::read(readTan_, tanScale * cutoff);
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1) || !io[l]->redesign) continue;
        FilterVoice& f = *fv[l];
        f.target = io[l]->shapeTuning;
        f.target.g = static_cast<double>(tan.lane(l)) * io[l]->tuningScale;
        // Starting on the target means a restarted voice has nothing to glide from and does not
        // sweep out of its earlier tuning.
        if (io[l]->restarted) f.running = f.target;
    }
    TuningLanes<D> c = TuningLanes<D>::load([&](int l) { return fv[l]->running; });
    const TuningLanes<D> t = TuningLanes<D>::load([&](int l) { return fv[l]->target; });
    StateVariable<D> sv{D::lanes(fv[0]->y[0], fv[1]->y[0], fv[2]->y[0], fv[3]->y[0]),
                        D::lanes(fv[0]->y[1], fv[1]->y[1], fv[2]->y[1], fv[3]->y[1])};
    // An exact comparison, which works because the end of this function snaps a nearly finished
    // glide onto its target. One active lane still moving sends the whole group through the
    // gliding loop.
    bool arrived = true;
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1)) continue;
        const BiquadTuning& r = fv[l]->running;
        const BiquadTuning& g = fv[l]->target;
        arrived = arrived && r.g == g.g && r.damping == g.damping && r.m0 == g.m0 && r.m1 == g.m1 &&
                  r.m2 == g.m2;
    }
    if (arrived) {
        // Steady: one tuning for the block.
        const D a1 = D(1.0) / (D(1.0) + c.g * (c.g + c.damping));
        const D a2 = c.g * a1;
        const D a3 = c.g * a2;
        eachSample(gl.in, gl.out, block_, [&](int, F4 input) {
            return sv.tick(a1, a2, a3, c.m0, c.m1, c.m2, D(input)).toFloat();
        });
    } else {
        // Every sample, the running tuning moves toward the target by k0.3.
        const D k = static_cast<double>(k03_);
        // The filter coefficients are recomputed for every sample since g and damping move. At 48
        // kHz a 128-sample block leaves about 0.00014 of the distance, so a glide of size 1 needs
        // about 400 samples, or four blocks, to count as arrived.
        eachSample(gl.in, gl.out, block_, [&](int, F4 input) {
            glide(c.g, t.g, k);
            glide(c.damping, t.damping, k);
            glide(c.m0, t.m0, k);
            glide(c.m1, t.m1, k);
            glide(c.m2, t.m2, k);
            const D a1 = D(1.0) / (D(1.0) + c.g * (c.g + c.damping));
            const D a2 = c.g * a1;
            const D a3 = c.g * a2;
            return sv.tick(a1, a2, a3, c.m0, c.m1, c.m2, D(input)).toFloat();
        });
    }
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1)) continue;
        FilterVoice& f = *fv[l];
        f.running = c.lane(l);
        auto near = [](double r, double g) {
            return std::fabs(r - g) <= kArrived * (1.0 + std::fabs(g));
        };
        // All five fields must be close before any is snapped. Without the snap, rounding could
        // keep the values a hair apart and the group would never return to the cheaper steady
        // loop.
        if (near(f.running.g, f.target.g) && near(f.running.damping, f.target.damping) &&
            near(f.running.m0, f.target.m0) && near(f.running.m1, f.target.m1) &&
            near(f.running.m2, f.target.m2))
            f.running = f.target;
        f.y[0] = sv.s1.lane(l);
        f.y[1] = sv.s2.lane(l);
    }
}

// Per-sample FM: the tuning follows the applied cutoff every sample; damping and mix hold for
// the block. The running and target tuning end at the last sample's, for the per-block path.
template <class D> void MultimodeFilter::groupBiquadAudio(const GroupLanes& gl) noexcept {
    FilterVoice* const* fv = gl.fv;
    VoiceIo* const* io = gl.io;
    const TuningLanes<D> shape = TuningLanes<D>::load([&](int l) { return io[l]->shapeTuning; });
    const D scale =
        D::lanes(io[0]->tuningScale, io[1]->tuningScale, io[2]->tuningScale, io[3]->tuningScale);
    StateVariable<D> sv{D::lanes(fv[0]->y[0], fv[1]->y[0], fv[2]->y[0], fv[3]->y[0]),
                        D::lanes(fv[0]->y[1], fv[1]->y[1], fv[2]->y[1], fv[3]->y[1])};
    const F4 smoothed = F4::lanes(fv[0]->smoothedCutoff, fv[1]->smoothedCutoff,
                                  fv[2]->smoothedCutoff, fv[3]->smoothedCutoff);
    // Continues from the cutoff applied to the last sample of the previous block; on a restart
    // planBiquad has set it to the current cutoff.
    F4 applied = F4::lanes(fv[0]->cutoff1, fv[1]->cutoff1, fv[2]->cutoff1, fv[3]->cutoff1);
    const F4 k01 = k01_;
    const F4 lo = kMinCutoff;
    const F4 hi = fmax_;
    const F4 tanScale = std::numbers::pi_v<float> / rate_;
    const TableReader exp512 = readExp512_;
    const TableReader tan = readTan_;
    const float* const* mix = gl.mix;
    // Declared outside the loop because the value of the last sample is stored in the running
    // tuning afterwards.
    D g = 0.0;

    eachSample(gl.in, gl.out, block_, [&](int i, F4 in) {
        // Reading a full block of mix values is valid because planBiquad picks this path only when
        // mixFm has filled them all; masked lanes read zeros.
        const F4 m = F4::gather(mix, i);
        const F4 factor = dsp::select(m == F4(0.0f), F4(1.0f), ladder::read(exp512, m));
        applied = applied - (applied - smoothed * factor) * k01;
        // The limited value is also the smoother's memory, so strong FM cannot push it far beyond
        // the range and delay its return. It keeps the tangent argument within the table too.
        applied = dsp::stdClamp(applied, lo, hi);
        g = D(ladder::read(tan, tanScale * applied)) * scale;
        const D a1 = D(1.0) / (D(1.0) + g * (g + shape.damping));
        const D a2 = g * a1;
        const D a3 = g * a2;
        return sv.tick(a1, a2, a3, shape.m0, shape.m1, shape.m2, D(in)).toFloat();
    });
    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1)) continue;
        FilterVoice& f = *fv[l];
        const float a = applied.lane(l);
        f.cutoff1 = a;
        f.running = io[l]->shapeTuning;
        f.running.g = g.lane(l);
        // With running and target equal, a later switch to the per-block path glides from the
        // tuning last heard. The recorded design values let planBiquad notice any difference from
        // it.
        f.target = f.running;
        f.designMode = f.mode;
        f.designQ = io[l]->q;
        f.designCutoff = a;
        f.designGain = f.gainDb;
        f.y[0] = sv.s1.lane(l);
        f.y[1] = sv.s2.lane(l);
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
// flatten inlines the called templates into this function so that they are compiled with AVX too.
// It may run only where the processor has AVX; runGroup ensures this by testing wide_.
[[gnu::target("avx"), gnu::flatten]] void
MultimodeFilter::runBiquadGroupWide(int path, const GroupLanes& gl) noexcept {
    runBiquadLanes<dsp::D4W>(path, gl);
}
#else
// Keeps the same entry point in builds without the wide type. wide_ is set to false there, so
// runGroup takes the direct call instead.
[[gnu::target("avx"), gnu::flatten]] void
MultimodeFilter::runBiquadGroupWide(int path, const GroupLanes& gl) noexcept {
    runBiquadLanes<dsp::D4>(path, gl);
}
#endif

// The argument can only forbid the wide path; permission still depends on what the processor
// reports. init passes true, so a refusal made earlier does not outlast another init.
void MultimodeFilter::allowWideRegisters(bool allow) noexcept {
#if TW_MMF_WIDE
    wide_ = allow && __builtin_cpu_supports("avx") != 0;
#else
    (void)allow;
    wide_ = false;
#endif
}

} // namespace engine
