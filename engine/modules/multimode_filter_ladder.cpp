// MultimodeFilter's ladder modes: the resonant 4-pole low-pass (mode 12) with its loudness
// control, noise burst and phase-continuous restart, and the one-pole section modes 13..15.
// Each runs per voice after the common part of processVoice (input with lookahead, output
// history, FM mix, drift, restart decision).
#include "engine/modules/multimode_filter.h"

#include "engine/modules/multimode_filter_ladder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr float kMinCutoff = 30.0f;
// Mode 13 under per-sample control: below this its sections would stop blocking DC.
constexpr float kMinSectionCutoff = 1.0f;
constexpr float kLoudResonance = 3.5f;
constexpr float kBurstResonance = 3.99f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The feedback and limiter of mode 12 while the resonance glides or self-oscillates.
struct Loudness {
    float k;
    float peak;
    float factor;
    float gain;
};

// One sample under loudness control: the feedback glides toward target x limiter gain, the
// closed loop is recomputed, and the limiter follows the output's peak.
inline double loudTick(Loudness& s, float target, float k05, LadderCoefficients& c, double in,
                       std::array<double, 4>& x, std::array<double, 4>& y) noexcept {
    s.k -= (s.k - target * s.gain) * k05;
    ladder::closeLoop(s.k, c);
    const double out = ladder::tick(c, in, x, y);
    const float level = static_cast<float>(std::fabs(out));
    s.peak = level > s.peak ? level : s.peak - (s.peak - level) * k05;
    s.factor = ladder::limiterFactor(s.peak);
    s.gain -= (s.gain - s.factor) * k05;
    return out;
}

// Output 2y, faded in over the old filter's tail (already in the output) while w > 0.
inline float fadeIn(double y, float& w, float tail) noexcept {
    if (w <= 0.0f) return static_cast<float>(2.0 * y);
    const float out = static_cast<float>(2.0 * y * (1.0 - w) + static_cast<double>(w * tail));
    w -= MultimodeFilter::kFadeStep;
    if (w < 0.5f * MultimodeFilter::kFadeStep) w = 0.0f;
    return out;
}

inline double highPassTick(const ladder::HighPass& h, double in, double& x1, double& y1) noexcept {
    const double out = ladder::flush(h.g * (in - x1) + h.p * y1);
    x1 = in;
    y1 = out;
    return out;
}

inline double lowPassTick(double c, double in, double& y1) noexcept {
    const double out = ladder::flush(in - (in - y1) * c);
    y1 = out;
    return out;
}

// One sample of mode 13 (four high-pass), 14 (low-pass and high-pass interleaved) or 15 (four
// high-pass plus four low-pass, summed).
template <int Mode>
inline double sectionsTick(const ladder::HighPass& hp, double lp, double in,
                           FilterVoice& fv) noexcept {
    if constexpr (Mode == 13) {
        double s = in;
        for (std::size_t j = 0; j < 4; ++j)
            s = highPassTick(hp, s, fv.x[j], fv.y[j]);
        return s;
    } else if constexpr (Mode == 14) {
        double s = in;
        for (std::size_t j = 0; j < 4; ++j) {
            s = lowPassTick(lp, s, fv.lp[j]);
            s = highPassTick(hp, s, fv.x[j], fv.y[j]);
        }
        return s;
    } else {
        double h = in;
        double l = in;
        for (std::size_t j = 0; j < 4; ++j) {
            h = highPassTick(hp, h, fv.x[j], fv.y[j]);
            l = lowPassTick(lp, l, fv.lp[j]);
        }
        return h + l;
    }
}

} // namespace

void MultimodeFilter::runLadder(FilterVoice& fv, VoiceIo& io, bool restarted) noexcept {
    if (restarted) ladderEntry(fv);
    if (fv.mode == 12)
        runResonantLowPass(fv, io);
    else
        runSections(fv, io);
}

void MultimodeFilter::ladderEntry(FilterVoice& fv) noexcept {
    const float k = fv.resonanceTarget;
    fv.resonance = k;
    const float cutoff =
        std::clamp(fv.smoothedCutoff * fmFactor(mix_[0]), kMinCutoff, (1.0f - k / 64.0f) * fmax_);
    fv.cutoff1 = cutoff;
    if (fv.mode == 14 || fv.mode == 15) {
        const float sign = fv.mode == 14 ? 1.0f : -1.0f;
        fv.cutoff1 = std::clamp(cutoff * readExp8_.read(-sign * bandWidth_), kMinCutoff, fmax_);
        fv.cutoff2 = std::clamp(cutoff * readExp8_.read(sign * bandWidth_), kMinCutoff, fmax_);
    }
    if (fv.mode == 12) {
        ladder::openLoop(2.0 * readTan_.read(std::numbers::pi_v<float> / rate_ * cutoff),
                         fv.ladder);
        ladder::closeLoop(k, fv.ladder);
    }
    fv.peak = 1.0f;
    fv.limiterGain = 1.0f;
    fv.burstBlocks = (k > kBurstResonance && fv.mode == 12)
                         ? fv.burstPeriod * rate_ * 3.0f * invBlock_ + 0.1f
                         : 0.0f;
}

void MultimodeFilter::addNoiseBurst(const VoiceIo& io) noexcept {
    for (int i = 0; i < block_; ++i)
        io.in[1 + i] += static_cast<float>(2.0 * (2.0 * chaos() - 1.0));
}

// ---------------------------------------------------------------------------------------------
// Mode 12

void MultimodeFilter::runResonantLowPass(FilterVoice& fv, VoiceIo& io) noexcept {
    if (fv.burstBlocks > 0.0f) addNoiseBurst(io);
    const float target = fv.resonanceTarget;
    const float tanScale = std::numbers::pi_v<float> / rate_;
    auto limit = [&](float f) {
        return std::clamp(f, kMinCutoff, (1.0f - fv.resonance / 64.0f) * fmax_);
    };
    auto open = [&](float f) {
        ladder::openLoop(2.0 * static_cast<double>(readTan_.read(tanScale * f)), fv.ladder);
    };
    const float* in = io.in + 1;
    float* out = io.out;
    Loudness loud{fv.resonance, fv.peak, fv.limiterFactor, fv.limiterGain};
    auto store = [&] {
        fv.resonance = loud.k;
        fv.peak = loud.peak;
        fv.limiterFactor = loud.factor;
        fv.limiterGain = loud.gain;
    };

    bool perSample = !io.fmPerBlock;
    if (!perSample) {
        const float cutoff = limit(fv.smoothedCutoff * fmFactor(mix_[0]));
        const float ratio = fv.cutoff1 / cutoff;
        if (ratio > 1.1f || ratio < 0.9f) {
            perSample = true;
            std::fill_n(mix_ + 1, block_ - 1, mix_[0]);
        } else {
            fv.cutoff1 = cutoff;
            open(cutoff);
            const bool steady = target < kLoudResonance && fv.resonance == target;
            if (target < kLoudResonance) loud.peak = loud.gain = 1.0f;
            if (steady) {
                ladder::closeLoop(fv.resonance, fv.ladder);
                for (int i = 0; i < block_; ++i)
                    out[i] = fadeIn(ladder::tick(fv.ladder, in[i], fv.x, fv.y), fv.fade, out[i]);
            } else {
                for (int i = 0; i < block_; ++i) {
                    const double y = loudTick(loud, target, k05_, fv.ladder, in[i], fv.x, fv.y);
                    out[i] = fadeIn(y, fv.fade, out[i]);
                }
            }
            store();
        }
    }

    if (perSample) {
        const bool steady = target < kLoudResonance && fv.resonance == target;
        const ladder::RestartBand band =
            steady ? ladder::restartBand(target) : ladder::RestartBand{0.0f, 1.01f, 0.99f};
        if (steady) loud.peak = loud.gain = 1.0f;
        // Working copies in locals: the output stores cannot alias them.
        const float smoothed = fv.smoothedCutoff;
        const float fmax = fmax_;
        const float k01 = k01_;
        const TableReader tan = readTan_;
        const TableReader exp512 = readExp512_;
        const float* mix = mix_;
        float previous = fv.cutoff1;
        float fade = fv.fade;
        LadderCoefficients c = fv.ladder;
        std::array<double, 4> x = fv.x;
        std::array<double, 4> y = fv.y;
        for (int i = 0; i < block_; ++i) {
            const float ceiling = (1.0f - loud.k / 64.0f) * fmax;
            const float factor = mix[i] == 0.0f ? 1.0f : exp512.read(mix[i]);
            const float cutoff = std::clamp(smoothed * factor, kMinCutoff, ceiling);
            if ((previous > band.hi * cutoff || previous < band.lo * cutoff) && fade == 0.0f) {
                fv.cutoff1 = previous;
                fv.fade = fade;
                fv.ladder = c;
                fv.x = x;
                fv.y = y;
                store();
                restartLowPass(fv, io, i, cutoff);
                previous = fv.cutoff1;
                fade = fv.fade;
                c = fv.ladder;
                x = fv.x;
                y = fv.y;
                loud = {fv.resonance, fv.peak, fv.limiterFactor, fv.limiterGain};
            } else {
                previous -= (previous - cutoff) * k01;
                ladder::openLoop(2.0 * static_cast<double>(tan.read(tanScale * previous)), c);
            }
            double s;
            if (steady) {
                ladder::closeLoop(loud.k, c);
                s = ladder::tick(c, in[i], x, y);
            } else {
                s = loudTick(loud, target, k05_, c, in[i], x, y);
            }
            out[i] = fadeIn(s, fade, out[i]);
        }
        fv.cutoff1 = previous;
        fv.fade = fade;
        fv.ladder = c;
        fv.x = x;
        fv.y = y;
        store();
    }

    if (std::fabs(fv.resonance - target) < 0.0001f) fv.resonance = target;
    fv.burstBlocks = std::max(0.0f, fv.burstBlocks - 1.0f);
}

// Phase-continuous re-initialisation at sample i for a new cutoff: the old filter's next 40
// outputs go into the output as a tail, and the new filter starts from the state of a sinusoid
// at the new cutoff that passes through the current output with the current slope.
void MultimodeFilter::restartLowPass(FilterVoice& fv, const VoiceIo& io, int i,
                                     float cutoff) noexcept {
    float* out = io.out;
    const float k = fv.resonance;
    {
        LadderCoefficients c = fv.ladder;
        std::array<double, 4> x = fv.x;
        std::array<double, 4> y = fv.y;
        Loudness loud{k, fv.peak, fv.limiterFactor, fv.limiterGain};
        const bool fixed = k < kLoudResonance;
        if (fixed) ladder::closeLoop(k, c);
        for (int j = 0; j < kLookahead; ++j) {
            const double in = io.in[1 + i + j];
            const double s = fixed ? ladder::tick(c, in, x, y)
                                   : loudTick(loud, fv.resonanceTarget, k05_, c, in, x, y);
            out[i + j] = static_cast<float>(2.0 * s);
        }
    }
    std::fill(out + i + kLookahead, out + block_ + kLookahead, 0.0f);

    fv.cutoff1 = cutoff;
    ladder::openLoop(
        2.0 * static_cast<double>(readTan_.read(std::numbers::pi_v<float> / rate_ * cutoff)),
        fv.ladder);
    ladder::closeLoop(k, fv.ladder);

    const float v = static_cast<float>(kTwoPi * static_cast<double>(cutoff) / rate_);
    float quarter = v + 0.5f * std::numbers::pi_v<float>;
    if (quarter >= readSine_.max) quarter -= readSine_.max;
    const double s2 = 2.0 * static_cast<double>(readSine_.read(v));
    const double c2 = 2.0 * static_cast<double>(readSine_.read(quarter));
    const double amp = ladder::oscillationAmplitude(k);
    const double h = 0.5 * static_cast<double>(out[i]);
    double e = h * h * (c2 * c2 - 4.0) + s2 * s2 * amp * amp;
    double f = h;
    if (e < 0.0) {
        e = 0.0;
        f = h < 0.0 ? -0.99 * amp : 0.99 * amp;
    }
    const double root = std::sqrt(e);
    double y1 = 0.5 * (root + c2 * f);
    if ((static_cast<double>(out[i - 1]) - static_cast<double>(out[i])) * (y1 - f) < 0.0)
        y1 = 0.5 * (c2 * f - root);
    const double y2 = c2 * y1 - f;
    const double y3 = c2 * y2 - y1;
    const double y4 = c2 * y3 - y2;
    fv.y = {y1, y2, y3, y4};
    fv.x.fill(0.0);
    fv.fade = 1.0f;
    fv.peak = 1.0f;
    fv.limiterGain = 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Modes 13..15

template <int Mode> void MultimodeFilter::runSectionsKernel(FilterVoice& fv, VoiceIo& io) noexcept {
    const double rate = rate_;
    const double fmax = fmax_;
    const float rm0 = io.rm != nullptr ? io.rm[0] : 0.0f;
    // Exponent of the band: first cutoff base 8^-e, second base 8^e (mode 14), the reverse for
    // mode 15.
    auto cutoffs = [&](float base, float rm, float& f1, float& f2) {
        if constexpr (Mode == 13) {
            f1 = base;
            f2 = base;
        } else {
            const float e = Mode == 14 ? bandWidth_ + rmAmount_ * rm : bandWidth_ - rmAmount_ * rm;
            const float sign = Mode == 14 ? 1.0f : -1.0f;
            f1 = base * readExp8_.read(-sign * e);
            f2 = base * readExp8_.read(sign * e);
        }
    };
    auto limit = [this](float f) { return std::clamp(f, kMinCutoff, fmax_); };
    const float* in = io.in + 1;
    float* out = io.out;

    bool perSample = !io.fmPerBlock || (Mode != 13 && io.rmAudioRate);
    if (!perSample) {
        float f1, f2;
        cutoffs(fv.smoothedCutoff * fmFactor(mix_[0]), rm0, f1, f2);
        f1 = limit(f1);
        f2 = limit(f2);
        const float tolerance2 = io.rm != nullptr ? 0.05f : 0.01f;
        if (std::fabs(f1 - fv.cutoff1) > 0.05f * f1 ||
            (Mode != 13 && std::fabs(f2 - fv.cutoff2) > tolerance2 * f2)) {
            perSample = true;
            std::fill_n(mix_ + 1, block_ - 1, mix_[0]);
        } else {
            fv.cutoff1 = f1;
            fv.cutoff2 = f2;
            const ladder::HighPass hp = ladder::highPass(f1, fmax, rate);
            const double lp = ladder::lowPass(f2, rate);
            for (int i = 0; i < block_; ++i)
                out[i] = static_cast<float>(sectionsTick<Mode>(hp, lp, in[i], fv));
            return;
        }
    }

    for (int i = 0; i < block_; ++i) {
        float f1, f2;
        const float rm = io.rmAudioRate ? io.rm[i] : rm0;
        cutoffs(fv.smoothedCutoff * fmFactor(mix_[i]), rm, f1, f2);
        if constexpr (Mode == 13) {
            fv.cutoff1 -= (fv.cutoff1 - std::max(f1, kMinSectionCutoff)) * k01_;
        } else {
            fv.cutoff1 -= (fv.cutoff1 - limit(f1)) * k01_;
            fv.cutoff2 -= (fv.cutoff2 - limit(f2)) * k01_;
        }
        const ladder::HighPass hp = ladder::highPass(fv.cutoff1, fmax, rate);
        const double lp = Mode == 13 ? 0.0 : ladder::lowPass(fv.cutoff2, rate);
        out[i] = static_cast<float>(sectionsTick<Mode>(hp, lp, in[i], fv));
    }
}

void MultimodeFilter::runSections(FilterVoice& fv, VoiceIo& io) noexcept {
    if (fv.mode == 13)
        runSectionsKernel<13>(fv, io);
    else if (fv.mode == 14)
        runSectionsKernel<14>(fv, io);
    else
        runSectionsKernel<15>(fv, io);
}

} // namespace engine
