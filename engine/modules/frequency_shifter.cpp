/*
 * Shifts each voice's audio in frequency by an amount in hertz and writes two opposite shifts and
 * a mix of them to three outputs. process smooths the common base shift, lists the playing voices
 * that have audio, runs them through filterVoices in pairs and then through renderVoice one by
 * one. filterVoices leaves two copies of the block with different phase in chains_, and
 * renderVoice multiplies them by a cosine and a sine, so the filtering must come first. The FM
 * scratch buffer is shared by the voices and is refilled for each one just before use.
 */
#include "engine/modules/frequency_shifter.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace engine {

namespace {

constexpr float kPoints = static_cast<float>(FrequencyShifter::kSinePoints);
constexpr double kFlush = 1e-38;

// Default sizes of a shifter initialised with a foreign code.
constexpr int kForeignVoices = 1;
constexpr int kForeignBlock = 44;
constexpr int kForeignHistory = 12;

// Elliptic low-pass: numerator b0..b8, denominator a1..a8 (a0 = 1).
constexpr std::array<double, 9> kLowB = {0.12585454542618, 0.96438553867531, 3.27376253816944,
                                         6.42909361229117, 7.98772505773017, 6.42909361229206,
                                         3.27376253817034, 0.96438553867572, 0.12585454542625};
// Index j holds a(j+1), since a0 is not stored. With a0 these sum to about 29.58 and the numerator
// to about 29.57, so a constant input passes at a gain close to 1.
constexpr std::array<double, 8> kLowA = {3.73624766712143, 6.95177686799015, 7.87430358996077,
                                         5.90571152388477, 2.94899084252242, 0.96072046450491,
                                         0.18299484906156, 0.01657674088905};
// The two allpass chains.
constexpr std::array<double, 5> kChain1 = {0.99817381160891, 0.98333711008047, 0.91392681893966,
                                           0.61566869469273, -0.15356607944091};
// A coefficient is also the pole of its section, so it must stay between -1 and 1 for the
// recursion to die away. Both chains need the same number of sections because allpassSection
// advances one of each per call.
constexpr std::array<double, 5> kChain2 = {-0.67135003610339, 0.28765342430573, 0.81266412430605,
                                           0.96167174674846, 0.99320251668884};

// Linear ranges 2..5: hertz per unit of FM.
constexpr float kLinearSpan[4] = {5.0f, 50.0f, 500.0f, 5000.0f};

double flush(double v) noexcept {
    return std::fabs(v) < kFlush ? 0.0 : v;
}

// Wraps a phase into [0, 8192); a phase that is not a finite number takes the fallback.
float wrap(float p, float fallback) noexcept {
    if (p >= 0.0f && p < kPoints) return p;
    if (!std::isfinite(p)) return fallback;
    // Works for any number of turns in either direction: 9000 becomes 808 and -100 becomes 8092.
    p -= kPoints * std::floor(p / kPoints);
    // A tiny negative phase such as -0.00001 rounds to 8192 in float once a turn is added, one
    // past the range, and so becomes 0.
    return p >= 0.0f && p < kPoints ? p : 0.0f;
}

// One section y[n] = c (u[n] + y[n-1]) - u[n-1] of each chain over a block, in place, for
// the streams of up to two voices at once (their recursions interleave). Stream k runs chain
// k % 2 with coefficient c[k % 2]; in and out are the streams' section memories.
template <int Streams>
void allpassSection(const double (&c)[2], double* const (&u)[Streams], double* const (&in)[Streams],
                    double* const (&out)[Streams], int n) noexcept {
    double i[Streams], o[Streams];
    for (int k = 0; k < Streams; ++k) {
        i[k] = *in[k];
        o[k] = *out[k];
    }
    // With c = 0.5 and empty memory, the input 1, 0, 0 gives 0.5, -0.75, -0.375. The squares of
    // the full response sum to 1, as expected of an allpass: it alters phase but not level.
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < Streams; ++k) {
            const double x = u[k][j];
            // c (u + y1) - u1, grouped so that only c y1 + (..) waits for the previous output.
            const double t = c[k % 2] * x - i[k];
            o[k] = c[k % 2] * o[k] + t;
            i[k] = x;
            // The output replaces the input, so the next section's call reads it from the same
            // buffer.
            u[k][j] = o[k];
        }
    }
    for (int k = 0; k < Streams; ++k) {
        *in[k] = i[k];
        *out[k] = o[k];
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

int FrequencyShifter::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    setSampleRate(sampleRate > 0 ? static_cast<float>(sampleRate) : config.sampleRate);
    voices_ = kForeignVoices;
    block_ = kForeignBlock;
    history_ = kForeignHistory;
    if (code == kCodeInit) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = config.blockLength > 0 ? config.blockLength : kBlockSize;
        // The history is held to at most one block, and a negative length becomes 0.
        history_ = std::clamp(config.historyLength, 0, block_);
    }
    sine_ = config.sine;
    // A configured table of the right size is used as it stands, so it must also hold the extra
    // point at index kSinePoints that table() reads.
    if (!sine_.valid() || sine_.points != kSinePoints) {
        ownSine_.reset(new (std::nothrow) float[kSinePoints + 1]);
        if (!ownSine_) {
            release();
            return 1;
        }
        const double twoPi = static_cast<double>(6.2831855f);
        for (int i = 0; i < kSinePoints; ++i)
            ownSine_[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(twoPi * i / kSinePoints));
        // Repeats the first point after the last, so interpolation in the final interval needs no
        // wrap of the index.
        ownSine_[kSinePoints] = ownSine_[0];
        sine_ = {ownSine_.get(), kSinePoints, 0.0f, 6.2831855f};
    }
    fmMix_.reset(new (std::nothrow) float[static_cast<std::size_t>(block_)]());
    // Sized for kMaxVoices rather than voices_, because a later message can raise the voice count
    // without allocating.
    chains_.reset(new (std::nothrow) double[2 * kMaxVoices * static_cast<std::size_t>(block_)]());
    bool ok = fmMix_ != nullptr && chains_ != nullptr;
    for (VoiceOutput& o : out_)
        ok = ok && o.allocate(VoiceOutputFlags{0, 0, kPortSignal}, history_, block_);
    if (!ok) {
        release();
        return 1;
    }
    voice_.fill(Voice{});
    baseShift_ = 0.0f;
    smoothedBase_ = 0.0f;
    range_ = 1;
    mix_ = 0.5f;
    fmGain_ = {1.0f, 1.0f, 1.0f};
    uses_.fill(0);
    allUses_ = 0;
    active_ = false;
    clearPending_ = false;
    return 0;
}

void FrequencyShifter::release() noexcept {
    for (VoiceOutput& o : out_)
        o.release();
    fmMix_.reset();
    chains_.reset();
    // Tested before ownSine_ is freed: only a table built here would be left dangling, while a
    // borrowed one belongs to the configuration.
    if (ownSine_) sine_ = LookupTable{};
    ownSine_.reset();
}

void FrequencyShifter::setSampleRate(float rate) noexcept {
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    rate_ = rate;
    invRate_ = 1.0f / rate;
    // Glide step for a time constant of 60 microseconds, about 0.31 at 44100 Hz. It is applied per
    // sample under audio-rate FM, but once per block to the base shift and under block-rate FM,
    // where the glide lasts correspondingly longer.
    kShift_ = static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(rate) * 0.00006)));
}

int FrequencyShifter::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeSettings:
        // A shift that is not finite becomes 0, whereas an unusable mix further down keeps its
        // former value.
        baseShift_ = std::isfinite(msg.f(6)) ? msg.f(6) : 0.0f;
        // Stored without a check; targetFrom deals with ranges it does not know.
        range_ = msg.i(10);
        if (std::isfinite(msg.f(11))) mix_ = msg.f(11);
        break;
    case kCodeVoiceCount:
        voices_ = std::clamp(msg.i(3), 0, kMaxVoices);
        break;
    case kCodeVoiceState:
        // Guards the clamp, whose upper limit would be -1 with no voices.
        if (voices_ > 0)
            voice_[static_cast<std::size_t>(std::clamp(msg.i(12), 0, voices_ - 1))].state =
                msg.i(13);
        break;
    case kCodeFmGains:
        for (int k = 0; k < kFmInputs; ++k)
            if (std::isfinite(msg.f(7 + k))) fmGain_[static_cast<std::size_t>(k)] = msg.f(7 + k);
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Ports

const VoicePort* FrequencyShifter::inputPort(int kind, int voice) const noexcept {
    if (!validVoice(voice)) return nullptr;
    const Voice& v = voice_[static_cast<std::size_t>(voice)];
    if (kind == kInputAudio) return v.audio;
    if (kind >= kInputFm && kind < kInputFm + kFmInputs)
        return v.fm[static_cast<std::size_t>(kind - kInputFm)];
    return nullptr;
}

void FrequencyShifter::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (!validVoice(voice)) return;
    Voice& v = voice_[static_cast<std::size_t>(voice)];
    if (kind == kInputAudio)
        v.audio = port;
    else if (kind >= kInputFm && kind < kInputFm + kFmInputs)
        v.fm[static_cast<std::size_t>(kind - kInputFm)] = port;
}

void FrequencyShifter::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

VoicePort* FrequencyShifter::acquireOutput(int kind, int voice) noexcept {
    // The output kinds are consecutive, so the distance from kOutputUp indexes both out_ and
    // uses_.
    const int k = kind - kOutputUp;
    if (k < 0 || k >= kOutputs || !validVoice(voice)) return nullptr;
    VoiceOutput& o = out_[static_cast<std::size_t>(k)];
    if (!o.allocated()) return nullptr;
    ++uses_[static_cast<std::size_t>(k)];
    // The total over the outputs decides whether the module runs; renderVoice fills all three even
    // when only one is held.
    ++allUses_;
    active_ = true;
    clearPending_ = true;
    return &o.port(voice);
}

int FrequencyShifter::releaseOutput(int kind, int voice) noexcept {
    const int k = kind - kOutputUp;
    if (k < 0 || k >= kOutputs || !validVoice(voice)) return allUses_;
    int& u = uses_[static_cast<std::size_t>(k)];
    // An extra release of one output must not lower the total that the other outputs still count
    // on.
    if (u > 0) {
        --u;
        --allUses_;
    }
    if (allUses_ <= 0) active_ = false;
    return u;
}

// ---------------------------------------------------------------------------------------------
// Rendering

float FrequencyShifter::targetFrom(float fm, float previous) const noexcept {
    const float s = smoothedBase_;
    // Without FM the target is the smoothed base in any range, even an unknown one.
    if (fm == 0.0f) return s;
    float t;
    if (range_ == 0) {
        t = s; // FM off
    } else if (range_ == 1) {
        // An FM value of 0.1 is one octave, taking 100 Hz to 200 Hz. A base of 0 stays 0, and a
        // negative one keeps its sign.
        t = s * std::exp2(10.0f * fm);
    } else if (range_ >= 2 && range_ <= 5) {
        // In range 3 an FM value of 0.5 adds 50 * 0.5 = 25 Hz.
        t = s + kLinearSpan[range_ - 2] * fm;
    } else {
        // An unknown range holds the last target, so the shift stays put instead of jumping.
        return previous;
    }
    if (t != t) return s; // not a number: no modulation
    return std::clamp(t, -kMaxShift, kMaxShift);
}

float FrequencyShifter::table(float phase) const noexcept {
    // Phases come from wrap and lie inside the table already; the clamp keeps the index valid in
    // any case.
    const int i = std::clamp(static_cast<int>(phase), 0, kSinePoints - 1);
    const float frac = phase - static_cast<float>(i);
    const float* p = sine_.data;
    return p[i] + frac * (p[i + 1] - p[i]); // the guard point serves the last interval
}

// Sums the FM inputs, each times its gain, into fmMix_. True means that only fm[0] is filled and
// one value serves the whole block, which holds when no input is linked or all linked ones are
// control rate.
bool FrequencyShifter::mixFm(int v) noexcept {
    const Voice& vc = voice_[static_cast<std::size_t>(v)];
    const VoicePort* src[kFmInputs] = {};
    bool any = false;
    bool blockRate = true;
    for (int k = 0; k < kFmInputs; ++k) {
        const VoicePort* p = vc.fm[static_cast<std::size_t>(k)];
        // A source serving all voices is taken from voice 0's link, if that voice has one.
        if (p != nullptr && p->mono != 0 && voice_[0].fm[static_cast<std::size_t>(k)] != nullptr)
            p = voice_[0].fm[static_cast<std::size_t>(k)];
        src[k] = p;
        if (p != nullptr) {
            any = true;
            if (p->controlRate == 0) blockRate = false;
        }
    }
    float* fm = fmMix_.get();
    // A single audio-rate input makes the whole mix per sample, and control-rate inputs are then
    // read across the block as well.
    const int n = !any || blockRate ? 1 : block_;
    std::fill_n(fm, n, 0.0f);
    for (int k = 0; k < kFmInputs; ++k) {
        if (src[k] == nullptr) continue;
        const float g = fmGain_[static_cast<std::size_t>(k)];
        const float* d = src[k]->data;
        for (int i = 0; i < n; ++i)
            fm[i] += g * d[i];
    }
    return n == 1;
}

// Each voice owns two consecutive runs of block_ values. With a block of 44, voice 3 starts at 2 *
// 3 * 44 = 264.
double* FrequencyShifter::chainsOf(int v) noexcept {
    return chains_.get() + 2 * static_cast<std::ptrdiff_t>(v) * block_;
}

// The low-pass of one voice's block into both of its chain buffers.
void FrequencyShifter::lowpassBlock(Voice& vc, const float* x, double* u1, double* u2) noexcept {
    // Local copies of the last inputs and outputs, newest at index 0, written back after the loop.
    std::array<double, kLowpassOrder> li = vc.lowIn;
    std::array<double, kLowpassOrder> lo = vc.lowOut;
    for (int i = 0; i < block_; ++i) {
        const double in = x[i];
        // The newest output enters last, so the sum of the other terms does not wait for it.
        double acc = kLowB[0] * in;
        for (std::size_t j = kLowpassOrder - 1; j > 0; --j)
            acc += kLowB[j + 1] * li[j] - kLowA[j] * lo[j];
        acc += kLowB[1] * li[0];
        // The flushed value is also what enters the memory, so a fading tail reaches exact 0
        // instead of circulating as denormal numbers.
        const double l = flush(acc - kLowA[0] * lo[0]);
        // Runs from the oldest entry down, so each value is moved before its place is overwritten.
        for (std::size_t j = kLowpassOrder - 1; j > 0; --j) {
            li[j] = li[j - 1];
            lo[j] = lo[j - 1];
        }
        li[0] = in;
        lo[0] = l;
        u1[i] = l;
        u2[i] = l;
    }
    vc.lowIn = li;
    vc.lowOut = lo;
}

// Low-pass and both allpass chains of voices a and b (b < 0: voice a alone): chain 1 into
// chainsOf(v)[0 .. n), chain 2 into chainsOf(v)[n .. 2n).
void FrequencyShifter::filterVoices(int a, int b) noexcept {
    const int n = block_;
    Voice& va = voice_[static_cast<std::size_t>(a)];
    double* ua = chainsOf(a);
    // Reads through the audio link without a test; process lists only voices whose link is not
    // null.
    lowpassBlock(va, va.audio->data, ua, ua + n);
    if (b < 0) {
        for (std::size_t s = 0; s < kAllpassSections; ++s) {
            // One coefficient per chain. Sections run one after another over the whole block, each
            // taking the previous section's output from the buffers.
            const double c[2] = {kChain1[s], kChain2[s]};
            allpassSection<2>(c, {ua, ua + n}, {&va.in1[s], &va.in2[s]}, {&va.out1[s], &va.out2[s]},
                              n);
        }
    } else {
        Voice& vb = voice_[static_cast<std::size_t>(b)];
        double* ub = chainsOf(b);
        lowpassBlock(vb, vb.audio->data, ub, ub + n);
        for (std::size_t s = 0; s < kAllpassSections; ++s) {
            const double c[2] = {kChain1[s], kChain2[s]};
            allpassSection<4>(c, {ua, ua + n, ub, ub + n},
                              {&va.in1[s], &va.in2[s], &vb.in1[s], &vb.in2[s]},
                              {&va.out1[s], &va.out2[s], &vb.out1[s], &vb.out2[s]}, n);
        }
    }
    for (int v : {a, b}) {
        if (v < 0) continue;
        Voice& vc = voice_[static_cast<std::size_t>(v)];
        double* u = chainsOf(v);
        for (int i = 0; i < 2 * n; ++i)
            u[i] = flush(u[i]);
        // The last sections' memory is taken again from the flushed buffers, so the next block's
        // recursion continues from the values that renderVoice sees.
        vc.out1[kAllpassSections - 1] = u[n - 1];
        vc.out2[kAllpassSections - 1] = u[2 * n - 1];
    }
}

void FrequencyShifter::renderVoice(int v) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    const bool blockControl = mixFm(v);
    const float* fm = fmMix_.get();
    const float k = kShift_;
    // Table points per sample for each hertz. At 44100 Hz a shift of 100 Hz advances 18.58 points
    // per sample, one turn of 8192 in 441 samples.
    const float pointsPerHz = kPoints * invRate_;
    float shift = vc.shift;
    float target = vc.target;
    // Block-rate control takes one target and one glide step here, and the shift then stays
    // constant through the loop.
    if (blockControl) {
        target = targetFrom(fm[0], target);
        shift -= (shift - target) * k;
    }

    vc.wasProcessed = true;
    for (VoiceOutput& o : out_)
        o.shiftHistory(v);
    const double* chain1 = chainsOf(v);
    const double* chain2 = chain1 + block_;
    float* outA = out_[0].data(v);
    float* outB = out_[1].data(v);
    float* outM = out_[2].data(v);
    const float mixB = mix_;
    const float mixA = 1.0f - mix_;
    float cosPhase = vc.cosPhase;
    float sinPhase = vc.sinPhase;
    for (int i = 0; i < block_; ++i) {
        if (!blockControl) {
            // The last target is passed back in because targetFrom returns it for an unknown
            // range.
            target = targetFrom(fm[i], target);
            shift -= (shift - target) * k;
        }
        float V, W;
        // At exactly 0 the oscillators stand still and both outputs carry chain 1 alone.
        if (shift != 0.0f) {
            const float inc = shift * pointsPerHz;
            // The cosine is read from the sine table a quarter turn ahead, 2048 of 8192 points.
            // The fallbacks 2048 and 0 restore that offset if a phase stops being finite.
            cosPhase = wrap(cosPhase + inc, 2048.0f);
            sinPhase = wrap(sinPhase + inc, 0.0f);
            V = static_cast<float>(chain1[i]) * table(cosPhase);
            W = static_cast<float>(chain2[i]) * table(sinPhase);
        } else {
            V = static_cast<float>(chain1[i]);
            W = 0.0f;
        }
        // Sum and difference keep opposite sidebands. A negative shift turns the phases backwards,
        // which flips the sign of the sine and makes the two outputs trade places.
        const float a = V + W;
        const float b = V - W;
        outA[i] = a;
        outB[i] = b;
        // A mix of 0 gives the first output and 1 the second; at 0.5 the W parts cancel and V
        // alone remains.
        outM[i] = mixA * a + mixB * b;
    }
    vc.cosPhase = cosPhase;
    vc.sinPhase = sinPhase;
    vc.shift = shift;
    vc.target = target;
}

void FrequencyShifter::process() noexcept {
    // Without the scratch buffer init has not succeeded or release has run, so there is nothing to
    // work on.
    if (!fmMix_) return;
    if (!active_) {
        if (clearPending_) {
            clearPending_ = false;
            for (VoiceOutput& o : out_)
                o.zero();
        }
        return;
    }
    // Moved once per block before any voice is rendered, so the voices share the same base.
    smoothedBase_ -= (smoothedBase_ - baseShift_) * kShift_;
    // Voices to render; the others are cleaned up. The filters run two voices at a time.
    std::array<int, kMaxVoices> render{};
    int count = 0;
    for (int v = 0; v < voices_; ++v) {
        Voice& vc = voice_[static_cast<std::size_t>(v)];
        if (vc.state == kVoicePlaying && allUses_ > 0 && vc.audio != nullptr) {
            render[static_cast<std::size_t>(count++)] = v;
        } else if (vc.wasProcessed) {
            // Clears history and block once after a voice stops or loses its audio; renderVoice
            // sets the flag again.
            vc.wasProcessed = false;
            for (VoiceOutput& o : out_)
                std::fill_n(o.buffer(v), history_ + block_, 0.0f);
        }
    }
    // Three voices run as one pair and one single, the missing partner being passed as -1.
    for (int k = 0; k < count; k += 2)
        filterVoices(render[static_cast<std::size_t>(k)],
                     k + 1 < count ? render[static_cast<std::size_t>(k + 1)] : -1);
    for (int k = 0; k < count; ++k)
        renderVoice(render[static_cast<std::size_t>(k)]);
}

} // namespace engine
