/*
 * Multiplies each voice's audio by a sine oscillator or by a connected multiplier signal and
 * blends the product with the dry input. process works out one frequency and one mix per voice and
 * block from the settings and modulation ports, then renderVoice produces the samples, either
 * directly or at twice the rate through a half-band filter pair. Phase, mix and filter histories
 * live in the voice, while the work area is shared by the voices and holds nothing between
 * renders. init must succeed before an output can be acquired, and process renders only while one
 * is held.
 */
#include "engine/modules/ring_modulator.h"

#include "engine/dsp/halfband_fir.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace engine {

namespace {

constexpr int kH = RingModulator::kFirHistory;
constexpr float kPoints = static_cast<float>(RingModulator::kSinePoints);

// Default sizes of a modulator initialised with a foreign code.
constexpr int kForeignVoices = 1;
constexpr int kForeignBlock = 44;
constexpr int kForeignHistory = 12;

// Up-sampling branches with the gain of 2 folded in: up0[j - 1] = 2 h[2j - 1],
// up1[j - 1] = 2 h[2j], j = 1 .. 32.
struct UpTaps {
    std::array<float, kH> up0;
    std::array<float, kH> up1;
};
constexpr UpTaps kUp = [] {
    UpTaps t{};
    for (std::size_t j = 1; j <= kH; ++j) {
        t.up0[j - 1] = static_cast<float>(2.0 * dsp::halfbandFir[2 * j - 1]);
        t.up1[j - 1] = static_cast<float>(2.0 * dsp::halfbandFir[2 * j]);
    }
    return t;
}();
// downsample reads taps 0 to 65 and upsample taps 1 to 64, so a history of 32 samples fits a
// filter of exactly 66 taps.
static_assert(dsp::kHalfbandFirTaps == 2 * (kH + 1));

// x holds kH past samples in front of n new ones; u0 and u1 receive the two 2x phases of each.
// The newest sample enters with the next one.
void upsample(const float* x, int n, float* u0, float* u1) noexcept {
    std::fill_n(u0, n, 0.0f);
    std::fill_n(u1, n, 0.0f);
    for (int j = 1; j <= kH; ++j) {
        const float c0 = kUp.up0[static_cast<std::size_t>(j - 1)];
        const float c1 = kUp.up1[static_cast<std::size_t>(j - 1)];
        // Tap j looks j samples back. With i = 0 and j = 32 the oldest read is x[0], so kH past
        // samples are exactly enough; x[kH + n - 1] is not read in this block.
        const float* xp = x + kH - j;
        for (int i = 0; i < n; ++i) {
            u0[i] += c0 * xp[i];
            u1[i] += c1 * xp[i];
        }
    }
}

// p0 and p1 hold kH past values in front of n new ones (the 2x stream .. p0[i], p1[i] ..);
// y[i] = sum over the 66 taps, p1[i] the newest.
void downsample(const float* p0, const float* p1, int n, float* y) noexcept {
    std::fill_n(y, n, 0.0f);
    for (int k = 0; k <= kH; ++k) {
        const float e = dsp::halfbandFirFloat[static_cast<std::size_t>(2 * k)];
        const float o = dsp::halfbandFirFloat[static_cast<std::size_t>(2 * k + 1)];
        // k also takes the value 0 here, so the newest pair p0[kH + i], p1[kH + i] counts in y[i],
        // and k = 32 reaches back to index i.
        const float* q1 = p1 + kH - k;
        const float* q0 = p0 + kH - k;
        for (int i = 0; i < n; ++i)
            y[i] += e * q1[i] + o * q0[i];
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

int RingModulator::init(const ModuleConfig& config, int code, int sampleRate) {
    // Makes a repeated init start from an empty state. The failure paths below call release too,
    // so a nonzero return leaves no buffers behind.
    release();
    // The explicit rate wins over the configuration's. If the chosen one is unusable,
    // setSampleRate ignores it and the previous rate stays.
    setSampleRate(sampleRate > 0 ? static_cast<float>(sampleRate) : config.sampleRate);
    voices_ = kForeignVoices;
    block_ = kForeignBlock;
    history_ = kForeignHistory;
    if (code == kCodeInit) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = config.blockLength > 0 ? config.blockLength : kBlockSize;
        history_ = std::clamp(config.historyLength, 0, block_);
    }
    // The engine's table carries its guard point; any other size gets a table of our own.
    sine_ = config.sine;
    // A matching table is borrowed through its data pointer, not copied, so its owner must keep it
    // alive while this module renders.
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
        ownSine_[kSinePoints] = ownSine_[0];
        sine_ = {ownSine_.get(), kSinePoints, 0.0f, 6.2831855f};
    }
    // Audio, multiplier and the two product phases with history, then four block areas.
    work_.reset(
        new (std::nothrow) float[static_cast<std::size_t>(4 * (kH + block_) + 5 * block_)]());
    if (!work_ || !out_.allocate(VoiceOutputFlags{0, 0, kPortSignal}, history_, block_)) {
        release();
        return 1;
    }
    voice_.fill(Voice{});
    base_ = 100.0f;
    fmAmount_ = 1.0f;
    depth_ = 1.0f;
    depthAmount_ = 1.0f;
    oversampling_ = false;
    outputUses_ = 0;
    allUses_ = 0;
    active_ = false;
    clearPending_ = false;
    return 0;
}

void RingModulator::release() noexcept {
    out_.release();
    work_.reset();
    // Only a view of our own table is dropped, since its data is freed on the next line; a
    // borrowed view may stay.
    if (ownSine_) sine_ = LookupTable{};
    ownSine_.reset();
}

void RingModulator::setSampleRate(float rate) noexcept {
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    rate_ = rate;
    invRate_ = 1.0f / rate;
    // process applies this factor once per block, not per sample. At 44100 Hz it is about 0.9995,
    // so the mix is almost at its target in the first block after a change.
    kMix_ = static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(rate) * 0.000003)));
}

int RingModulator::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeSettings:
        // Values that are not numbers keep the previous setting.
        if (std::isfinite(msg.f(6))) base_ = msg.f(6);
        if (std::isfinite(msg.f(7))) depth_ = std::max(msg.f(7), 0.0f);
        oversampling_ = msg.i(12) != 0;
        break;
    case kCodeVoiceCount:
        voices_ = std::clamp(msg.i(3), 0, kMaxVoices);
        break;
    case kCodeVoiceState:
        // With no voices the upper bound would be -1, and std::clamp requires the low bound not to
        // exceed the high one. Otherwise an index out of range lands on the nearest voice: with 4
        // voices, 9 addresses voice 3.
        if (voices_ > 0)
            voice_[static_cast<std::size_t>(std::clamp(msg.i(11), 0, voices_ - 1))].state =
                msg.i(12);
        break;
    case kCodeFmAmount:
        if (std::isfinite(msg.f(7))) fmAmount_ = msg.f(7);
        break;
    case kCodeDepthAmount:
        if (std::isfinite(msg.f(7))) depthAmount_ = msg.f(7);
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Ports

const VoicePort** RingModulator::slot(int kind, int voice) noexcept {
    // Returns the address of the stored pointer, so connecting, disconnecting and inspecting share
    // one lookup. A bad voice or unknown kind gives null, which the callers treat as nothing to
    // do.
    if (!validVoice(voice)) return nullptr;
    Voice& v = voice_[static_cast<std::size_t>(voice)];
    switch (kind) {
    case kInputAudio:
        return &v.audio;
    case kInputFm:
        return &v.fm;
    case kInputDepth:
        return &v.depth;
    case kInputMultiplier:
        return &v.multiplier;
    default:
        return nullptr;
    }
}

const VoicePort* RingModulator::inputPort(int kind, int voice) const noexcept {
    const VoicePort** s = const_cast<RingModulator*>(this)->slot(kind, voice);
    return s != nullptr ? *s : nullptr;
}

void RingModulator::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (const VoicePort** s = slot(kind, voice)) *s = port;
}

void RingModulator::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

VoicePort* RingModulator::acquireOutput(int kind, int voice) noexcept {
    if (kind != kOutput || !validVoice(voice) || !out_.allocated()) return nullptr;
    ++outputUses_;
    ++allUses_;
    active_ = true;
    // Armed here so that, once the last user has released the output, the next process call zeroes
    // the buffers a single time.
    clearPending_ = true;
    return &out_.port(voice);
}

int RingModulator::releaseOutput(int kind, int voice) noexcept {
    if (kind != kOutput || !validVoice(voice)) return outputUses_;
    if (outputUses_ > 0) --outputUses_;
    if (allUses_ > 0) --allUses_;
    if (allUses_ == 0) active_ = false;
    return outputUses_;
}

const VoicePort* RingModulator::source(const VoicePort* Voice::*link, int voice) const noexcept {
    const VoicePort* p = voice_[static_cast<std::size_t>(voice)].*link;
    // A port marked mono is replaced by the one connected to voice 0, if there is one, so all
    // voices follow the same modulation. process uses this for FM and depth only; audio and
    // multiplier are read from the voice's own port.
    if (p != nullptr && p->mono != 0 && voice_[0].*link != nullptr) p = voice_[0].*link;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Rendering

float RingModulator::sine(float phase) const noexcept {
    // Expects a phase already wrapped by advance. For 8191.25 the index is 8191 and the fraction
    // 0.25, so the result mixes entry 8191 with the guard point at 8192.
    const int i = std::clamp(static_cast<int>(phase), 0, kSinePoints - 1);
    const float frac = phase - static_cast<float>(i);
    const float* p = sine_.data;
    return (1.0f - frac) * p[i] + frac * p[i + 1]; // the guard point serves the last interval
}

// Advances the phase by one increment and wraps it into [0, 8192); a phase that is not a
// number starts again at 0.
float RingModulator::advance(float& phase, float increment) const noexcept {
    float p = phase + increment;
    if (!(p >= 0.0f && p < kPoints)) {
        if (!std::isfinite(p)) {
            p = 0.0f;
        } else {
            // A phase of 8190 plus an increment of 18.58 becomes 8208.58 and wraps to 16.58.
            p -= kPoints * std::floor(p / kPoints);
            // Float rounding can spoil the wrap: a tiny negative value plus 8192 rounds to 8192
            // itself, which is outside the range and becomes 0.
            if (!(p >= 0.0f && p < kPoints)) p = 0.0f;
        }
    }
    phase = p;
    return sine(p);
}

void RingModulator::cleanUp(Voice& vc, int v) noexcept {
    // Lowering the flag makes process call this once per stop. The filter histories go as well, so
    // old audio does not ring into the next render; phase and mix are kept.
    vc.wasProcessed = false;
    std::fill_n(out_.buffer(v), history_ + block_, 0.0f);
    vc.upAudio.fill(0.0f);
    vc.upMultiplier.fill(0.0f);
    vc.down0.fill(0.0f);
    vc.down1.fill(0.0f);
}

// Needs a connected audio port, which process checks first. The output is d * (w * m + 1 - w):
// with w = 0.25, m = -1 and d = 0.8 it is -0.2 + 0.6 = 0.4.
void RingModulator::renderVoice(int v, float increment, float w) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    const float* d = vc.audio->data;
    const float* mult = vc.multiplier != nullptr ? vc.multiplier->data : nullptr;
    float* out = out_.data(v);
    const float dry = 1.0f - w;
    const int n = block_;

    if (!oversampling_) {
        if (mult != nullptr) {
            for (int i = 0; i < n; ++i)
                out[i] = w * mult[i] * d[i] + dry * d[i];
        } else {
            float phase = vc.phase;
            for (int i = 0; i < n; ++i)
                out[i] = advance(phase, increment) * w * d[i] + dry * d[i];
            vc.phase = phase;
        }
        return;
    }

    // The areas must add up to the size init allocates, 4 * (kH + n) + 5 * n floats, or 524 for a
    // block of 44. Anything added here needs room there.
    float* x = work_.get();  // kH + n: audio
    float* m = x + kH + n;   // kH + n: multiplier
    float* p0 = m + kH + n;  // kH + n: products, first 2x phase
    float* p1 = p0 + kH + n; // kH + n: products, second 2x phase
    float* d0 = p1 + kH + n; // n each below
    float* d1 = d0 + n;
    float* m0 = d1 + n;
    float* m1 = m0 + n;
    float* y = m1 + n;

    std::copy(vc.upAudio.begin(), vc.upAudio.end(), x);
    std::copy(d, d + n, x + kH);
    // Multiplying two signals can double the bandwidth, so both factors are brought to twice the
    // rate first and the product is filtered on the way back down.
    upsample(x, n, d0, d1);
    std::copy(vc.down0.begin(), vc.down0.end(), p0);
    std::copy(vc.down1.begin(), vc.down1.end(), p1);
    float* q0 = p0 + kH;
    float* q1 = p1 + kH;
    if (mult != nullptr) {
        std::copy(vc.upMultiplier.begin(), vc.upMultiplier.end(), m);
        std::copy(mult, mult + n, m + kH);
        upsample(m, n, m0, m1);
        for (int i = 0; i < n; ++i) {
            q0[i] = m0[i] * w * d0[i];
            q1[i] = m1[i] * w * d1[i];
        }
        std::copy(m + n, m + n + kH, vc.upMultiplier.begin());
    } else {
        float phase = vc.phase;
        for (int i = 0; i < n; ++i) {
            // Two steps per input sample, which is why process halves the increment when
            // oversampling is on.
            q0[i] = advance(phase, increment) * w * d0[i];
            q1[i] = advance(phase, increment) * w * d1[i];
        }
        vc.phase = phase;
    }
    downsample(p0, p1, n, y);
    for (int i = 0; i < n; ++i)
        out[i] = y[i] + dry * d[i];
    // Saves the last kH entries of history plus block, because the next voice overwrites the work
    // area. This holds for blocks shorter than kH too: with n = 8, 24 older samples and 8 new ones
    // are kept.
    std::copy(x + n, x + n + kH, vc.upAudio.begin());
    std::copy(p0 + n, p0 + n + kH, vc.down0.begin());
    std::copy(p1 + n, p1 + n + kH, vc.down1.begin());
}

void RingModulator::process() noexcept {
    if (!out_.allocated()) return;
    if (!active_) {
        if (clearPending_) {
            clearPending_ = false;
            out_.zero();
        }
        return;
    }
    for (int v = 0; v < voices_; ++v) {
        Voice& vc = voice_[static_cast<std::size_t>(v)];
        if (vc.state != kVoicePlaying) {
            // wasProcessed limits the clearing to the first block after the voice stops playing.
            if (vc.wasProcessed) {
                vc.wasProcessed = false;
                std::fill_n(out_.buffer(v), history_ + block_, 0.0f);
            }
            continue;
        }
        if (outputUses_ <= 0 || vc.audio == nullptr) {
            if (vc.wasProcessed) cleanUp(vc, v);
            continue;
        }

        float f = base_;
        if (const VoicePort* fm = source(&Voice::fm, v); fm != nullptr) {
            // Only the first sample of the modulation block is read. The range is six octaves per
            // unit: e = 0.5 raises 100 Hz by 2^3 to 800 Hz.
            const float e = fmAmount_ * fm->data[0];
            if (e != 0.0f) f = base_ * std::exp2(6.0f * e);
        }
        // Must come before the clamp, which would let a NaN through into the phase increment.
        if (f != f) f = base_; // not a number: the base frequency
        f = std::clamp(f, kMinFrequency, kMaxFrequency);

        float target = depth_;
        if (const VoicePort* dm = source(&Voice::depth, v); dm != nullptr) {
            const float e = depthAmount_ * dm->data[0];
            // The added 0.01 lets modulation open a depth of zero: e = 1 gives 100 * 0.01 = 1, the
            // full effect. With e = 0 the depth is used unchanged, without the offset.
            if (e != 0.0f) target = std::pow(10.0f, 2.0f * e) * (depth_ + 0.01f);
        }
        if (target != target) target = depth_;
        target = std::clamp(target, 0.0f, 1.0f);

        // Table points per sample: 100 Hz at 44100 Hz is 8192 * 100 / 44100 = 18.58, or 9.29 per
        // half-step when oversampling.
        float increment = kPoints * f * invRate_;
        if (oversampling_) increment *= 0.5f;

        vc.wasProcessed = true;
        // Has to run before renderVoice overwrites the block.
        out_.shiftHistory(v);
        if (std::fabs(vc.mix - target) > 0.0001f)
            vc.mix -= (vc.mix - target) * kMix_;
        else
            vc.mix = target;
        renderVoice(v, increment, vc.mix);
    }
}

} // namespace engine
