// MultimodeFilter's ladder modes: the resonant 4-pole low-pass (mode 12) with its loudness
// control, noise burst and phase-continuous restart, and the one-pole section modes 13..15.
// Each mode's block-level part runs per voice after the common part of prepareVoice (input with
// lookahead, output history, FM mix, drift, restart decision); its per-sample loop runs for a
// voice group at once.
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
// Mode 12 under block control: a move of the smoothed cutoff up to this factor is a glide.
constexpr float kBlockGlide = 1.5f;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

using dsp::F4;

template <class D> inline D highPassTick(D g, D p, D in, D& x1, D& y1) noexcept {
    const D out = ladder::flush(g * (in - x1) + p * y1);
    x1 = in;
    y1 = out;
    return out;
}

template <class D> inline D lowPassTick(D c, D in, D& y1) noexcept {
    const D out = ladder::flush(in - (in - y1) * c);
    y1 = out;
    return out;
}

// The memory of the four high-pass (x input, y output) and four low-pass sections, as lanes.
template <class D> struct SectionLanes {
    D x[4];
    D y[4];
    D lp[4];

    // One sample of mode 13 (four high-pass), 14 (low-pass and high-pass interleaved) or 15
    // (four high-pass plus four low-pass, summed).
    template <int Mode> D tick(D g, D p, D c, D in) noexcept {
        if constexpr (Mode == 13) {
            D s = in;
            for (int j = 0; j < 4; ++j)
                s = highPassTick(g, p, s, x[j], y[j]);
            return s;
        } else if constexpr (Mode == 14) {
            D s = in;
            for (int j = 0; j < 4; ++j) {
                s = lowPassTick(c, s, lp[j]);
                s = highPassTick(g, p, s, x[j], y[j]);
            }
            return s;
        } else {
            D h = in;
            D l = in;
            for (int j = 0; j < 4; ++j) {
                h = highPassTick(g, p, h, x[j], y[j]);
                l = lowPassTick(c, l, lp[j]);
            }
            return h + l;
        }
    }
};

template <class Get> F4 floatLanes(FilterVoice* const fv[4], Get get) noexcept {
    return F4::lanes(get(*fv[0]), get(*fv[1]), get(*fv[2]), get(*fv[3]));
}
template <class D, class Get> D doubleLanes(FilterVoice* const fv[4], Get get) noexcept {
    return D::lanes(get(*fv[0]), get(*fv[1]), get(*fv[2]), get(*fv[3]));
}

// The lanes' section memory from their voices, and back to one voice.
template <class D> SectionLanes<D> loadSections(FilterVoice* const fv[4]) noexcept {
    SectionLanes<D> s;
    for (std::size_t j = 0; j < 4; ++j) {
        s.x[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.x[j]; });
        s.y[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.y[j]; });
        s.lp[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.lp[j]; });
    }
    return s;
}
template <class D> void storeSections(const SectionLanes<D>& s, FilterVoice& f, int l) noexcept {
    for (std::size_t j = 0; j < 4; ++j) {
        f.x[j] = s.x[j].lane(l);
        f.y[j] = s.y[j].lane(l);
        f.lp[j] = s.lp[j].lane(l);
    }
}

// Mode 12's filter as lanes: coefficients, memory, loudness control and cross-fade.
template <class D> struct LowPassLanes {
    ladder::LadderLanes<D> c;
    D x[4];
    D y[4];
    F4 previous; // applied cutoff
    F4 fade;
    F4 k;
    F4 peak;
    F4 factor;
    F4 gain;

    static LowPassLanes load(FilterVoice* const fv[4]) noexcept {
        LowPassLanes s;
        s.c.a4 = doubleLanes<D>(fv, [](const FilterVoice& f) { return f.ladder.a4; });
        s.c.m = doubleLanes<D>(fv, [](const FilterVoice& f) { return f.ladder.m; });
        for (std::size_t j = 0; j < 5; ++j)
            s.c.d[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.ladder.d[j]; });
        for (std::size_t j = 0; j < 4; ++j) {
            s.c.l[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.ladder.l[j]; });
            s.x[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.x[j]; });
            s.y[j] = doubleLanes<D>(fv, [j](const FilterVoice& f) { return f.y[j]; });
        }
        s.previous = floatLanes(fv, [](const FilterVoice& f) { return f.cutoff1; });
        s.fade = floatLanes(fv, [](const FilterVoice& f) { return f.fade; });
        s.k = floatLanes(fv, [](const FilterVoice& f) { return f.resonance; });
        s.peak = floatLanes(fv, [](const FilterVoice& f) { return f.peak; });
        s.factor = floatLanes(fv, [](const FilterVoice& f) { return f.limiterFactor; });
        s.gain = floatLanes(fv, [](const FilterVoice& f) { return f.limiterGain; });
        return s;
    }
    void store(FilterVoice& f, int l) const noexcept {
        f.ladder.a4 = c.a4.lane(l);
        f.ladder.m = c.m.lane(l);
        for (std::size_t j = 0; j < 5; ++j)
            f.ladder.d[j] = c.d[j].lane(l);
        for (std::size_t j = 0; j < 4; ++j) {
            f.ladder.l[j] = c.l[j].lane(l);
            f.x[j] = x[j].lane(l);
            f.y[j] = y[j].lane(l);
        }
        f.cutoff1 = previous.lane(l);
        f.fade = fade.lane(l);
        f.resonance = k.lane(l);
        f.peak = peak.lane(l);
        f.limiterFactor = factor.lane(l);
        f.limiterGain = gain.lane(l);
    }
};

// The loudness control's limiter factor for an output peak (multimode_filter_ladder.h).
inline F4 limiterFactor(F4 peak) noexcept {
    const F4 below = peak < F4(1.5f);
    F4 r = dsp::laneBits(below) == 0xf ? F4(0.9f) : dsp::select(below, F4(0.9f), F4(1.0f) / peak);
    r = dsp::select(peak < F4(1.3f), F4(0.99f), r);
    return dsp::select(peak < F4(1.0f), F4(1.0f), r);
}

// The first part of a restart at sample i: the old filter's next 40 outputs (2y) go into the
// output as the tail the new filter fades in over; feedback fixed where it was below 3.5, else
// under the loudness control. The old filters of restarted lanes run here a sample at a time
// beside the new ones (step before the new filter's sample), so the two independent recursions
// overlap. Lanes without a tail compute on and are dropped.
template <class D> struct TailLanes {
    ladder::LadderLanes<D> c;
    D x[4];
    D y[4];
    F4 k;
    F4 peak;
    F4 gain;
    F4 fixed;
    int bits = 0;    // lanes with a tail
    int end[4] = {}; // one past each tail's last sample
    int nextEnd = 0; // the first of those ends

    // The lanes in `start` take over the old filter s at sample i.
    void begin(const LowPassLanes<D>& s, int start, int i) noexcept {
        const F4 fixedNow = s.k < F4(kLoudResonance);
        if (bits == 0) {
            c = s.c;
            for (int j = 0; j < 4; ++j) {
                x[j] = s.x[j];
                y[j] = s.y[j];
            }
            k = s.k;
            peak = s.peak;
            gain = s.gain;
            fixed = fixedNow;
        } else {
            const F4 mask = dsp::laneMask(start);
            const D wide = D::widen(mask);
            c.a4 = dsp::select(wide, s.c.a4, c.a4);
            for (int j = 0; j < 5; ++j)
                c.d[j] = dsp::select(wide, s.c.d[j], c.d[j]);
            for (int j = 0; j < 4; ++j) {
                x[j] = dsp::select(wide, s.x[j], x[j]);
                y[j] = dsp::select(wide, s.y[j], y[j]);
            }
            k = dsp::select(mask, s.k, k);
            peak = dsp::select(mask, s.peak, peak);
            gain = dsp::select(mask, s.gain, gain);
            fixed = dsp::select(mask, fixedNow, fixed);
        }
        // Running lanes keep their values: their loop is closed at their k already.
        ladder::closeLoop(D(k), c);
        bits |= start;
        nextEnd = i + MultimodeFilter::kLookahead;
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            if ((start >> l) & 1) end[l] = i + MultimodeFilter::kLookahead;
            if ((bits >> l) & 1) nextEnd = std::min(nextEnd, end[l]);
        }
    }

    // The state as plain values for a later finish, and back.
    template <class Pending>
    void save(Pending& p, F4 target, const float* const in[4], float* const out[4]) const noexcept {
        auto put = [](double* a, D v) {
            for (int l = 0; l < dsp::kGroupLanes; ++l)
                a[l] = v.lane(l);
        };
        put(p.a4, c.a4);
        put(p.m, c.m);
        for (int j = 0; j < 5; ++j)
            put(p.d[j], c.d[j]);
        for (int j = 0; j < 4; ++j) {
            put(p.l[j], c.l[j]);
            put(p.x[j], x[j]);
            put(p.y[j], y[j]);
        }
        k.store(p.k);
        peak.store(p.peak);
        gain.store(p.gain);
        fixed.store(p.fixed);
        target.store(p.target);
        p.bits = bits;
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            p.end[l] = end[l];
            p.in[l] = in[l];
            p.out[l] = out[l];
        }
        p.nextEnd = nextEnd;
    }
    template <class Pending> void load(const Pending& p) noexcept {
        auto get = [](const double* a) { return D::lanes(a[0], a[1], a[2], a[3]); };
        c.a4 = get(p.a4);
        c.m = get(p.m);
        for (int j = 0; j < 5; ++j)
            c.d[j] = get(p.d[j]);
        for (int j = 0; j < 4; ++j) {
            c.l[j] = get(p.l[j]);
            x[j] = get(p.x[j]);
            y[j] = get(p.y[j]);
        }
        k = F4::load(p.k);
        peak = F4::load(p.peak);
        gain = F4::load(p.gain);
        fixed = F4::load(p.fixed);
        bits = p.bits;
        for (int l = 0; l < dsp::kGroupLanes; ++l)
            end[l] = p.end[l];
        nextEnd = p.nextEnd;
    }

    // Sample n of the tails. AnyLoud: some lane of the group may be under the loudness control.
    template <bool AnyLoud>
    void step(const float* const in[4], float* const out[4], int n, F4 target, F4 k05) noexcept {
        const bool loud = AnyLoud && (~dsp::laneBits(fixed) & bits) != 0;
        if (loud) {
            k = dsp::select(fixed, k, k - (k - target * gain) * k05);
            ladder::closeLoop(D(k), c);
        }
        const D y0 = ladder::tick(c, D(F4::gather(in, n)), x, y);
        if (loud) {
            const F4 level = dsp::abs(y0).toFloat();
            peak = dsp::select(level > peak, level, peak - (peak - level) * k05);
            gain = gain - (gain - limiterFactor(peak)) * k05;
        }
        alignas(16) float o[4];
        (D(2.0) * y0).toFloat().store(o);
        for (int l = 0; l < dsp::kGroupLanes; ++l)
            if ((bits >> l) & 1) out[l][n] = o[l];
        if (n + 1 == nextEnd) {
            nextEnd = n + 1 + MultimodeFilter::kLookahead;
            for (int l = 0; l < dsp::kGroupLanes; ++l) {
                if (((bits >> l) & 1) && end[l] == n + 1) bits &= ~(1 << l);
                if ((bits >> l) & 1) nextEnd = std::min(nextEnd, end[l]);
            }
        }
    }
};

// The sampled tables and rate a restart reads.
struct RestartTables {
    TableReader tan;
    TableReader sine;
    F4 tanScale; // pi / rate
    double rate;
};

// Phase-continuous re-initialisation at sample i of the lanes in `bits`, at their new cutoffs,
// once the old filter's tail has put its first output at i (TailLanes): the new filter starts
// from the state of a sinusoid at the new cutoff that passes through the current output with
// the current slope, and fades in from the full tail.
template <class D>
void restartLanes(LowPassLanes<D>& s, float* const out[4], int bits, int i, int block, F4 cutoff,
                  const RestartTables& t) noexcept {
    for (int l = 0; l < dsp::kGroupLanes; ++l)
        if ((bits >> l) & 1)
            std::fill(out[l] + i + MultimodeFilter::kLookahead,
                      out[l] + block + MultimodeFilter::kLookahead, 0.0f);
    const F4 mask = dsp::laneMask(bits);
    const D wide = D::widen(mask);

    ladder::LadderLanes<D> c;
    ladder::openLoop(D(2.0) * D(ladder::read(t.tan, t.tanScale * cutoff)), c);
    const D k = D(s.k);
    ladder::closeLoop(k, c);

    const F4 v = (D(kTwoPi) * D(cutoff) / D(t.rate)).toFloat();
    F4 quarter = v + F4(0.5f * std::numbers::pi_v<float>);
    quarter = dsp::select(quarter >= F4(t.sine.max), quarter - F4(t.sine.max), quarter);
    const D s2 = D(2.0) * D(ladder::read(t.sine, v));
    const D c2 = D(2.0) * D(ladder::read(t.sine, quarter));
    const D amp = ladder::oscillationAmplitude(k);
    const D now = D(F4::gather(out, i));
    const D before = D(F4::gather(out, i - 1));
    const D h = D(0.5) * now;
    // The sinusoid takes the expected oscillation amplitude, but no more than that of the one
    // through the last two outputs (for which e is (c2 h - 2 h[i-1])^2): below self-oscillation
    // a quiet signal would otherwise restart as a ring far louder than itself.
    const D fit = c2 * h - before;
    const D expected = h * h * (c2 * c2 - D(4.0)) + s2 * s2 * amp * amp;
    D e = dsp::select(fit * fit < expected, fit * fit, expected);
    const D negative = e < D(0.0);
    e = dsp::zeroWhere(negative, e);
    const D f = dsp::select(negative, dsp::select(h < D(0.0), D(-0.99) * amp, D(0.99) * amp), h);
    const D root = D::lanes(std::sqrt(e.lane(0)), std::sqrt(e.lane(1)), std::sqrt(e.lane(2)),
                            std::sqrt(e.lane(3)));
    D y1 = D(0.5) * (root + c2 * f);
    y1 = dsp::select((before - now) * (y1 - f) < D(0.0), D(0.5) * (c2 * f - root), y1);
    const D y2 = c2 * y1 - f;
    const D y3 = c2 * y2 - y1;
    const D y4 = c2 * y3 - y2;

    s.c.a4 = dsp::select(wide, c.a4, s.c.a4);
    s.c.m = dsp::select(wide, c.m, s.c.m);
    for (int j = 0; j < 5; ++j)
        s.c.d[j] = dsp::select(wide, c.d[j], s.c.d[j]);
    for (int j = 0; j < 4; ++j) {
        s.c.l[j] = dsp::select(wide, c.l[j], s.c.l[j]);
        s.x[j] = dsp::zeroWhere(wide, s.x[j]);
    }
    s.y[0] = dsp::select(wide, y1, s.y[0]);
    s.y[1] = dsp::select(wide, y2, s.y[1]);
    s.y[2] = dsp::select(wide, y3, s.y[2]);
    s.y[3] = dsp::select(wide, y4, s.y[3]);
    s.previous = dsp::select(mask, cutoff, s.previous);
    s.fade = dsp::select(mask, F4(1.0f), s.fade);
    s.peak = dsp::select(mask, F4(1.0f), s.peak);
    s.gain = dsp::select(mask, F4(1.0f), s.gain);
}

} // namespace

void MultimodeFilter::planLadder(FilterVoice& fv, VoiceIo& io, bool restarted) noexcept {
    if (restarted) ladderEntry(fv, io);
    if (fv.mode == 12)
        planLowPass(fv, io);
    else if (fv.mode == 13)
        planSections<13>(fv, io);
    else if (fv.mode == 14)
        planSections<14>(fv, io);
    else
        planSections<15>(fv, io);
}

void MultimodeFilter::ladderEntry(FilterVoice& fv, const VoiceIo& io) noexcept {
    const float k = fv.resonanceTarget;
    fv.resonance = k;
    const float cutoff =
        std::clamp(fv.smoothedCutoff * fmFactor(io.mix[0]), kMinCutoff, (1.0f - k / 64.0f) * fmax_);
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

void MultimodeFilter::planLowPass(FilterVoice& fv, VoiceIo& io) noexcept {
    if (fv.burstBlocks > 0.0f) addNoiseBurst(io);
    const float target = fv.resonanceTarget;
    auto limit = [&](float f) {
        return std::clamp(f, kMinCutoff, (1.0f - fv.resonance / 64.0f) * fmax_);
    };
    if (io.fmPerBlock) {
        const float fm = blockFmFactor(io);
        const float cutoff = limit(fv.smoothedCutoff * fm);
        const float ratio = fv.cutoff1 / cutoff;
        const bool inBand = !(ratio > 1.1f || ratio < 0.9f);
        // A move beyond the band that the cutoff's own smoothing makes, the FM as in the last
        // block (a host's coarse steps, passed on as moves of some 10 % a block at 44.1 kHz),
        // is taken at the band's edge, the rest in the blocks that follow: restarting on each
        // would click. Moves of the FM, and larger ones, restart as before.
        const bool glide = fm == fv.blockFm && !(ratio > kBlockGlide || ratio < 1.0f / kBlockGlide);
        fv.blockFm = fm;
        if (inBand || glide) {
            // The grouped loop opens the loop at this cutoff (and closes it for fixed feedback).
            fv.cutoff1 = inBand ? cutoff : std::clamp(cutoff, fv.cutoff1 / 1.1f, fv.cutoff1 / 0.9f);
            const bool steady = target < kLoudResonance && fv.resonance == target;
            if (target < kLoudResonance) fv.peak = fv.limiterGain = 1.0f;
            io.steady = steady;
            io.path = kPathLowPassBlock;
            return;
        }
        std::fill_n(io.mix + 1, block_ - 1, io.mix[0]);
    }
    const bool steady = target < kLoudResonance && fv.resonance == target;
    const ladder::RestartBand band =
        steady ? ladder::restartBand(target) : ladder::RestartBand{0.0f, 1.01f, 0.99f};
    if (steady) fv.peak = fv.limiterGain = 1.0f;
    io.steady = steady;
    io.restartHi = band.hi;
    io.restartLo = band.lo;
    io.path = kPathLowPassAudio;
}

// Per sample: (PerSample) the cutoff glides toward the FM'd cutoff and the open loop follows, or
// the filter restarts on a jump; the feedback is fixed (steady lanes) or, under the loudness
// control (AnyLoud: some lane is), glides toward target x limiter gain with the closed loop
// recomputed and the limiter following the output's peak; the output 2y fades in over an old
// filter's tail (already in the output) while the fade weight is above 0.
template <class D, bool PerSample, bool AnyLoud>
void MultimodeFilter::groupLowPass(const GroupLanes& gl) noexcept {
    FilterVoice* const* fv = gl.fv;
    VoiceIo* const* io = gl.io;
    LowPassLanes<D> s = LowPassLanes<D>::load(fv);
    int steadyBits = 0;
    for (int l = 0; l < dsp::kGroupLanes; ++l)
        steadyBits |= io[l]->steady ? 1 << l : 0;
    const F4 steady = dsp::laneMask(steadyBits);
    const F4 active = dsp::laneMask(gl.bits);
    const F4 target = floatLanes(fv, [](const FilterVoice& f) { return f.resonanceTarget; });
    const F4 smoothed = floatLanes(fv, [](const FilterVoice& f) { return f.smoothedCutoff; });
    const F4 hi = F4::lanes(io[0]->restartHi, io[1]->restartHi, io[2]->restartHi, io[3]->restartHi);
    const F4 lo = F4::lanes(io[0]->restartLo, io[1]->restartLo, io[2]->restartLo, io[3]->restartLo);
    const F4 tanScale = std::numbers::pi_v<float> / rate_;
    const F4 fmax = fmax_;
    const F4 k01 = k01_;
    const F4 k05 = k05_;
    const TableReader tan = readTan_;
    const TableReader exp512 = readExp512_;

    // One sample: the filter's output for input x, faded over the tail.
    // No lane that runs has a fixed feedback: the loudness updates need no per-lane choice.
    const bool allLoud = (steadyBits & gl.bits) == 0;
    auto step = [&](F4 x, F4 tail) {
        if constexpr (AnyLoud) {
            const F4 k = s.k - (s.k - target * s.gain) * k05;
            s.k = allLoud ? k : dsp::select(steady, s.k, k);
        }
        if constexpr (PerSample || AnyLoud) ladder::closeLoop(D(s.k), s.c);
        const D y = ladder::tick(s.c, D(x), s.x, s.y);
        if constexpr (AnyLoud) {
            const F4 level = dsp::abs(y).toFloat();
            const F4 peak = dsp::select(level > s.peak, level, s.peak - (s.peak - level) * k05);
            const F4 factor = limiterFactor(peak);
            const F4 gain = s.gain - (s.gain - factor) * k05;
            if (allLoud) {
                s.peak = peak;
                s.factor = factor;
                s.gain = gain;
            } else {
                s.peak = dsp::select(steady, s.peak, peak);
                s.factor = dsp::select(steady, s.factor, factor);
                s.gain = dsp::select(steady, s.gain, gain);
            }
        }
        const F4 plain = (D(2.0) * y).toFloat();
        const F4 over = s.fade <= F4(0.0f);
        if (dsp::laneBits(over) == 0xf) return plain; // no lane fades
        const F4 faded = (D(2.0) * y * (D(1.0) - D(s.fade)) + D(s.fade * tail)).toFloat();
        F4 w = s.fade - F4(MultimodeFilter::kFadeStep);
        w = dsp::select(w < F4(0.5f * MultimodeFilter::kFadeStep), F4(0.0f), w);
        s.fade = dsp::select(over, s.fade, w);
        return dsp::select(over, plain, faded);
    };

    if constexpr (!PerSample) {
        // One cutoff for the block: the open loop there; the feedback closes it once where it is
        // fixed in every lane (otherwise every sample).
        ladder::openLoop(D(2.0) * D(ladder::read(tan, tanScale * s.previous)), s.c);
        if constexpr (!AnyLoud) ladder::closeLoop(D(s.k), s.c);
        if constexpr (!AnyLoud) {
            if (dsp::laneBits(s.fade <= F4(0.0f)) == 0xf) {
                // Fixed feedback, no lane fading: the output is 2y. The recursion runs on
                // locals (ladder::tick, the same expressions) so its state stays in registers.
                const D a4 = s.c.a4, m = s.c.m;
                const D l0 = s.c.l[0], l1 = s.c.l[1], l2 = s.c.l[2], l3 = s.c.l[3];
                D x0 = s.x[0], x1 = s.x[1], x2 = s.x[2], x3 = s.x[3];
                D y0 = s.y[0], y1 = s.y[1], y2 = s.y[2], y3 = s.y[3];
                auto tick = [&](F4 input) {
                    const D in = D(input);
                    const D feed = in + x3 + D(4.0) * (x0 + x2) + D(6.0) * x1;
                    const D back = l0 * y0 + l1 * y1 + l2 * y2 + l3 * y3;
                    const D out = ladder::flush(m * (a4 * feed - back));
                    x3 = x2;
                    x2 = x1;
                    x1 = x0;
                    x0 = in;
                    y3 = y2;
                    y2 = y1;
                    y1 = y0;
                    y0 = out;
                    return (D(2.0) * out).toFloat();
                };
                int i = 0;
                for (; i + 4 <= block_; i += 4) {
                    F4 x[4];
                    F4 y[4];
                    dsp::load4x4(gl.in, i, x);
                    for (int k = 0; k < 4; ++k)
                        y[k] = tick(x[k]);
                    dsp::store4x4(gl.out, i, y);
                }
                for (; i < block_; ++i)
                    tick(F4::gather(gl.in, i)).scatter(gl.out, i);
                s.x[0] = x0;
                s.x[1] = x1;
                s.x[2] = x2;
                s.x[3] = x3;
                s.y[0] = y0;
                s.y[1] = y1;
                s.y[2] = y2;
                s.y[3] = y3;
                for (int l = 0; l < dsp::kGroupLanes; ++l) {
                    if (!((gl.bits >> l) & 1)) continue;
                    FilterVoice& f = *fv[l];
                    s.store(f, l);
                    if (std::fabs(f.resonance - f.resonanceTarget) < 0.0001f)
                        f.resonance = f.resonanceTarget;
                    f.burstBlocks = std::max(0.0f, f.burstBlocks - 1.0f);
                }
                return;
            }
        }
        // No restart in the block: four samples at a time, the tail read before it is written.
        for (int i = 0; i < block_; i += 4) {
            const int count = block_ - i < 4 ? block_ - i : 4;
            F4 x[4];
            F4 tail[4];
            F4 y[4];
            if (count == 4) {
                dsp::load4x4(gl.in, i, x);
                dsp::load4x4(gl.out, i, tail);
            } else {
                for (int k = 0; k < count; ++k) {
                    x[k] = F4::gather(gl.in, i + k);
                    tail[k] = F4::gather(gl.out, i + k);
                }
            }
            for (int k = 0; k < count; ++k)
                y[k] = step(x[k], tail[k]);
            if (count == 4) {
                dsp::store4x4(gl.out, i, y);
            } else {
                for (int k = 0; k < count; ++k)
                    y[k].scatter(gl.out, i + k);
            }
        }
    } else {
        TailLanes<D> tails;
        const RestartTables tables{tan, readSine_, tanScale, static_cast<double>(rate_)};
        int i = 0;
        // The cutoff's course (glide, restarts, fade weight) depends on the recursion only where
        // the ceiling, which follows the feedback, clamps it. So it is planned a few samples
        // ahead without the ceiling, and the recursion runs on the plan with its state in
        // registers; each sample confirms that the ceiling leaves the planned cutoff of every
        // running lane as it is, else the per-sample loop below takes over from that sample.
        {
            struct Planned {
                F4 cutoff;   // clamped below only
                F4 glided;   // the cutoff the open loop takes where no restart
                F4 fade;     // the weight the sample fades with
                F4 previous; // the applied cutoff after the sample
                F4 fadeNext; // the fade weight after the sample
                int restart; // lanes restarting at the sample
            };
            constexpr int kRing = 16; // a power of two above kLead + 1
            constexpr int kLead = 6;
            Planned plan[kRing];
            F4 previous = s.previous;
            F4 fade = s.fade;
            int planned = 0;
            auto planNext = [&] {
                Planned& p = plan[planned & (kRing - 1)];
                const F4 m = F4::gather(gl.mix, planned);
                const F4 raw =
                    smoothed * dsp::select(m == F4(0.0f), F4(1.0f), ladder::read(exp512, m));
                const F4 cutoff = dsp::select(raw < F4(kMinCutoff), F4(kMinCutoff), raw);
                const F4 restart = active & ((previous > hi * cutoff) | (previous < lo * cutoff)) &
                                   (fade == F4(0.0f));
                const F4 glided = previous - (previous - cutoff) * k01;
                p.cutoff = cutoff;
                p.glided = glided;
                p.restart = dsp::laneBits(restart);
                // A restart applies its cutoff at once and fades in from the full tail.
                previous = dsp::select(restart, cutoff, glided);
                fade = dsp::select(restart, F4(1.0f), fade);
                p.previous = previous;
                p.fade = fade;
                F4 w = fade - F4(MultimodeFilter::kFadeStep);
                w = dsp::select(w < F4(0.5f * MultimodeFilter::kFadeStep), F4(0.0f), w);
                fade = dsp::select(fade <= F4(0.0f), fade, w);
                p.fadeNext = fade;
                ++planned;
            };
            for (int j = 0; j < kLead && planned < block_; ++j)
                planNext();

            D x0 = s.x[0], x1 = s.x[1], x2 = s.x[2], x3 = s.x[3];
            D y0 = s.y[0], y1 = s.y[1], y2 = s.y[2], y3 = s.y[3];
            F4 k = s.k;
            F4 peak = s.peak;
            F4 factor = s.factor;
            F4 gain = s.gain;
            // The recursion's locals to the lanes' state and back, around a restart.
            auto spill = [&] {
                s.x[0] = x0;
                s.x[1] = x1;
                s.x[2] = x2;
                s.x[3] = x3;
                s.y[0] = y0;
                s.y[1] = y1;
                s.y[2] = y2;
                s.y[3] = y3;
                s.k = k;
                s.peak = peak;
                s.gain = gain;
            };
            auto reload = [&] {
                x0 = s.x[0];
                x1 = s.x[1];
                x2 = s.x[2];
                x3 = s.x[3];
                y0 = s.y[0];
                y1 = s.y[1];
                y2 = s.y[2];
                y3 = s.y[3];
                peak = s.peak;
                gain = s.gain;
            };
            for (; i < block_; ++i) {
                if (planned < block_) planNext();
                const Planned& p = plan[i & (kRing - 1)];
                // k / 64 as k x 2^-6: the same value.
                const F4 ceiling = (F4(1.0f) - k * F4(1.0f / 64.0f)) * fmax;
                if (dsp::anyLane(active & (ceiling < p.cutoff))) break;
                ladder::LadderLanes<D> open;
                ladder::openLoop(D(2.0) * D(ladder::read(tan, tanScale * p.glided)), open);
                if (const int bits = p.restart) {
                    spill();
                    tails.begin(s, bits, i);
                    tails.template step<AnyLoud>(gl.in, gl.out, i, target, k05);
                    restartLanes(s, gl.out, bits, i, block_, p.cutoff, tables);
                    // The restarted lanes keep the coefficients of their new filter.
                    const D kept = D::widen(dsp::laneMask(bits));
                    open.a4 = dsp::select(kept, s.c.a4, open.a4);
                    for (int e = 0; e < 5; ++e)
                        open.d[e] = dsp::select(kept, s.c.d[e], open.d[e]);
                    reload();
                } else if (tails.bits != 0) {
                    tails.template step<AnyLoud>(gl.in, gl.out, i, target, k05);
                }
                s.c.a4 = open.a4;
                for (int e = 0; e < 5; ++e)
                    s.c.d[e] = open.d[e];
                if constexpr (AnyLoud) {
                    const F4 glided = k - (k - target * gain) * k05;
                    k = allLoud ? glided : dsp::select(steady, k, glided);
                }
                // ladder::closeLoop and ladder::tick on the locals.
                const D ka4 = D(k) * open.a4;
                const D mul = D(1.0) / (ka4 + open.d[0]);
                const D l0 = D(4.0) * ka4 + open.d[1];
                const D l1 = D(6.0) * ka4 + open.d[2];
                const D l2 = D(4.0) * ka4 + open.d[3];
                const D l3 = ka4 + open.d[4];
                const D in = D(F4::gather(gl.in, i));
                const D feed = in + x3 + D(4.0) * (x0 + x2) + D(6.0) * x1;
                const D back = l0 * y0 + l1 * y1 + l2 * y2 + l3 * y3;
                const D y = ladder::flush(mul * (open.a4 * feed - back));
                x3 = x2;
                x2 = x1;
                x1 = x0;
                x0 = in;
                y3 = y2;
                y2 = y1;
                y1 = y0;
                y0 = y;
                if constexpr (AnyLoud) {
                    const F4 level = dsp::abs(y).toFloat();
                    const F4 peakNow = dsp::select(level > peak, level, peak - (peak - level) * k05);
                    const F4 factorNow = limiterFactor(peakNow);
                    const F4 gainNow = gain - (gain - factorNow) * k05;
                    if (allLoud) {
                        peak = peakNow;
                        factor = factorNow;
                        gain = gainNow;
                    } else {
                        peak = dsp::select(steady, peak, peakNow);
                        factor = dsp::select(steady, factor, factorNow);
                        gain = dsp::select(steady, gain, gainNow);
                    }
                }
                const F4 plain = (D(2.0) * y).toFloat();
                const F4 over = p.fade <= F4(0.0f);
                if (dsp::laneBits(over) == 0xf) {
                    plain.scatter(gl.out, i);
                } else {
                    const F4 tail = F4::gather(gl.out, i);
                    const F4 faded =
                        (D(2.0) * y * (D(1.0) - D(p.fade)) + D(p.fade * tail)).toFloat();
                    dsp::select(over, plain, faded).scatter(gl.out, i);
                }
            }
            if (i > 0) {
                const Planned& last = plan[(i - 1) & (kRing - 1)];
                s.previous = last.previous;
                s.fade = last.fadeNext;
            }
            spill();
            s.factor = factor;
            // The closed loop of the last sample.
            if (i == block_) ladder::closeLoop(D(k), s.c);
        }
        for (; i < block_; ++i) {
            // k / 64 as k x 2^-6: the same value.
            const F4 ceiling = (F4(1.0f) - s.k * F4(1.0f / 64.0f)) * fmax;
            const F4 m = F4::gather(gl.mix, i);
            const F4 factor = dsp::select(m == F4(0.0f), F4(1.0f), ladder::read(exp512, m));
            const F4 cutoff = dsp::stdClamp(smoothed * factor, F4(kMinCutoff), ceiling);
            const F4 restart = active & ((s.previous > hi * cutoff) | (s.previous < lo * cutoff)) &
                               (s.fade == F4(0.0f));
            const int restarted = dsp::laneBits(restart);
            if (const int bits = restarted) {
                tails.begin(s, bits, i);
                tails.template step<AnyLoud>(gl.in, gl.out, i, target, k05);
                restartLanes(s, gl.out, bits, i, block_, cutoff, tables);
            } else if (tails.bits != 0) {
                tails.template step<AnyLoud>(gl.in, gl.out, i, target, k05);
            }
            const F4 glided = s.previous - (s.previous - cutoff) * k01;
            ladder::LadderLanes<D> open;
            ladder::openLoop(D(2.0) * D(ladder::read(tan, tanScale * glided)), open);
            if (restarted == 0) {
                s.previous = glided;
                s.c.a4 = open.a4;
                for (int j = 0; j < 5; ++j)
                    s.c.d[j] = open.d[j];
            } else {
                const D kept = D::widen(restart);
                s.previous = dsp::select(restart, s.previous, glided);
                s.c.a4 = dsp::select(kept, s.c.a4, open.a4);
                for (int j = 0; j < 5; ++j)
                    s.c.d[j] = dsp::select(kept, s.c.d[j], open.d[j]);
            }
            step(F4::gather(gl.in, i), F4::gather(gl.out, i)).scatter(gl.out, i);
        }
        // The tails' samples past the block (into the lookahead) run after the last group.
        if (tails.bits != 0) {
            tails.save(pendingTails_[static_cast<std::size_t>(gl.group)], target, gl.in, gl.out);
            pendingGroups_ |= 1u << gl.group;
        }
    }

    for (int l = 0; l < dsp::kGroupLanes; ++l) {
        if (!((gl.bits >> l) & 1)) continue;
        FilterVoice& f = *fv[l];
        s.store(f, l);
        if (std::fabs(f.resonance - f.resonanceTarget) < 0.0001f) f.resonance = f.resonanceTarget;
        f.burstBlocks = std::max(0.0f, f.burstBlocks - 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Modes 13..15

// Exponent of the band: first cutoff base 8^-e, second base 8^e (mode 14), the reverse for
// mode 15.
template <int Mode> void MultimodeFilter::planSections(FilterVoice& fv, VoiceIo& io) noexcept {
    constexpr int blockPath = kPathSections13Block + 2 * (Mode - 13);
    const float rm0 = io.rm != nullptr ? io.rm[0] : 0.0f;
    auto limit = [this](float f) { return std::clamp(f, kMinCutoff, fmax_); };
    io.path = blockPath + 1;
    if (!io.fmPerBlock || (Mode != 13 && io.rmAudioRate)) return;
    const float base = fv.smoothedCutoff * blockFmFactor(io);
    float f1 = base;
    float f2 = base;
    if constexpr (Mode != 13) {
        const float e = Mode == 14 ? bandWidth_ + rmAmount_ * rm0 : bandWidth_ - rmAmount_ * rm0;
        const float sign = Mode == 14 ? 1.0f : -1.0f;
        f1 = base * readExp8_.read(-sign * e);
        f2 = base * readExp8_.read(sign * e);
    }
    f1 = limit(f1);
    f2 = limit(f2);
    const float tolerance2 = io.rm != nullptr ? 0.05f : 0.01f;
    if (std::fabs(f1 - fv.cutoff1) > 0.05f * f1 ||
        (Mode != 13 && std::fabs(f2 - fv.cutoff2) > tolerance2 * f2)) {
        std::fill_n(io.mix + 1, block_ - 1, io.mix[0]);
        return;
    }
    fv.cutoff1 = f1;
    fv.cutoff2 = f2;
    const ladder::HighPass hp = ladder::highPass(f1, fmax_, rate_);
    io.hpG = hp.g;
    io.hpP = hp.p;
    io.lpC = ladder::lowPass(f2, rate_);
    io.path = blockPath;
}

template <class D, int Mode, bool PerSample>
void MultimodeFilter::groupSections(const GroupLanes& gl) noexcept {
    FilterVoice* const* fv = gl.fv;
    VoiceIo* const* io = gl.io;
    SectionLanes<D> s = loadSections<D>(fv);
    const float* const* in = gl.in;
    float* const* out = gl.out;

    if constexpr (!PerSample) {
        const D g = D::lanes(io[0]->hpG, io[1]->hpG, io[2]->hpG, io[3]->hpG);
        const D p = D::lanes(io[0]->hpP, io[1]->hpP, io[2]->hpP, io[3]->hpP);
        const D c = D::lanes(io[0]->lpC, io[1]->lpC, io[2]->lpC, io[3]->lpC);
        int i = 0;
        for (; i + 4 <= block_; i += 4) {
            F4 x[4];
            F4 y[4];
            dsp::load4x4(in, i, x);
            for (int k = 0; k < 4; ++k)
                y[k] = s.template tick<Mode>(g, p, c, D(x[k])).toFloat();
            dsp::store4x4(out, i, y);
        }
        for (; i < block_; ++i)
            s.template tick<Mode>(g, p, c, D(F4::gather(in, i))).toFloat().scatter(out, i);
    } else {
        const double rate = rate_;
        const double fmaxD = fmax_;
        const F4 smoothed = floatLanes(fv, [](const FilterVoice& f) { return f.smoothedCutoff; });
        F4 cutoff1 = floatLanes(fv, [](const FilterVoice& f) { return f.cutoff1; });
        F4 cutoff2 = floatLanes(fv, [](const FilterVoice& f) { return f.cutoff2; });
        const F4 k01 = k01_;
        const F4 lo = kMinCutoff;
        const F4 hi = fmax_;
        const F4 width = bandWidth_;
        const F4 amount = rmAmount_;
        constexpr float sign = Mode == 14 ? 1.0f : -1.0f;
        const TableReader exp512 = readExp512_;
        const TableReader exp8 = readExp8_;
        // Resonance modulation per lane: audio rate, held, or none (a zero).
        const float* rm[4];
        int rmStride[4];
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            const bool on = (gl.bits >> l) & 1;
            rm[l] = on && io[l]->rm != nullptr ? io[l]->rm : scratchIn_;
            rmStride[l] = on && io[l]->rm != nullptr && io[l]->rmAudioRate ? 1 : 0;
        }
        for (int i = 0; i < block_; ++i) {
            const F4 m = F4::gather(gl.mix, i);
            const F4 base =
                smoothed * dsp::select(m == F4(0.0f), F4(1.0f), ladder::read(exp512, m));
            if constexpr (Mode == 13) {
                cutoff1 = cutoff1 - (cutoff1 - dsp::stdMax(base, F4(kMinSectionCutoff))) * k01;
            } else {
                const F4 r = F4::lanes(rm[0][i * rmStride[0]], rm[1][i * rmStride[1]],
                                       rm[2][i * rmStride[2]], rm[3][i * rmStride[3]]);
                const F4 e = Mode == 14 ? width + amount * r : width - amount * r;
                const F4 f1 = base * ladder::read(exp8, F4(-sign) * e);
                const F4 f2 = base * ladder::read(exp8, F4(sign) * e);
                cutoff1 = cutoff1 - (cutoff1 - dsp::stdClamp(f1, lo, hi)) * k01;
                cutoff2 = cutoff2 - (cutoff2 - dsp::stdClamp(f2, lo, hi)) * k01;
            }
            // ladder::highPass: above fmax the section runs at fmax, attenuated.
            D f = D(cutoff1);
            const D above = f >= D(fmaxD);
            D p;
            D g;
            if (const int over = dsp::laneBits(dsp::narrow(above))) {
                D b = 1.0;
                for (int l = 0; l < dsp::kGroupLanes; ++l)
                    if ((over & gl.bits) >> l & 1)
                        b.setLane(l, std::pow(10.0, (24.0 - 24.0 * f.lane(l) / fmaxD) / 20.0));
                f = dsp::select(above, D(fmaxD), f);
                const D r = D(1.0) - D(2.0) * f / D(rate);
                p = b * r * r;
                g = b / (D(2.0) - p);
            } else {
                // b = 1: 1 x r is r.
                const D r = D(1.0) - D(2.0) * f / D(rate);
                p = r * r;
                g = D(1.0) / (D(2.0) - p);
            }
            D c = 0.0;
            if constexpr (Mode != 13) {
                const D r2 = D(1.0) - D(2.0) * D(cutoff2) / D(rate);
                c = r2 * r2;
            }
            s.template tick<Mode>(g, p, c, D(F4::gather(in, i))).toFloat().scatter(out, i);
        }
        for (int l = 0; l < dsp::kGroupLanes; ++l) {
            if (!((gl.bits >> l) & 1)) continue;
            fv[l]->cutoff1 = cutoff1.lane(l);
            if constexpr (Mode != 13) fv[l]->cutoff2 = cutoff2.lane(l);
        }
    }
    for (int l = 0; l < dsp::kGroupLanes; ++l)
        if ((gl.bits >> l) & 1) storeSections(s, *fv[l], l);
}

// Every group's pending tails, a sample of each group in turn so that their recursions overlap
// (whether a lane is under the loudness control is in its state).
template <class D> void MultimodeFilter::finishTailsLanes() noexcept {
    TailLanes<D> tails[dsp::kVoiceGroups];
    F4 target[dsp::kVoiceGroups];
    const F4 k05 = k05_;
    int end = block_;
    for (int g = 0; g < dsp::kVoiceGroups; ++g) {
        if (!((pendingGroups_ >> g) & 1)) continue;
        const PendingTails& p = pendingTails_[static_cast<std::size_t>(g)];
        tails[g].load(p);
        target[g] = F4::load(p.target);
        for (int l = 0; l < dsp::kGroupLanes; ++l)
            if ((p.bits >> l) & 1) end = std::max(end, p.end[l]);
    }
    for (int n = block_; n < end; ++n)
        for (int g = 0; g < dsp::kVoiceGroups; ++g)
            if (tails[g].bits != 0) {
                const PendingTails& p = pendingTails_[static_cast<std::size_t>(g)];
                tails[g].template step<true>(p.in, p.out, n, target[g], k05);
            }
    pendingGroups_ = 0;
}

void MultimodeFilter::finishTails() noexcept {
    if (wide_)
        finishTailsWide();
    else
        finishTailsLanes<dsp::D4>();
}

#if TW_MMF_WIDE
[[gnu::target("avx"), gnu::flatten]] void MultimodeFilter::finishTailsWide() noexcept {
    finishTailsLanes<dsp::D4W>();
}
#else
[[gnu::target("avx"), gnu::flatten]] void MultimodeFilter::finishTailsWide() noexcept {
    finishTailsLanes<dsp::D4>();
}
#endif

template void MultimodeFilter::planSections<13>(FilterVoice&, VoiceIo&) noexcept;
template void MultimodeFilter::planSections<14>(FilterVoice&, VoiceIo&) noexcept;
template void MultimodeFilter::planSections<15>(FilterVoice&, VoiceIo&) noexcept;

// The ladder paths' grouped loops on lane type D (after prepareVoice chose the path).
template <class D>
inline void MultimodeFilter::runLadderLanes(int path, const GroupLanes& gl, bool loud) noexcept {
    switch (path) {
    case kPathLowPassBlock:
        if (loud)
            groupLowPass<D, false, true>(gl);
        else
            groupLowPass<D, false, false>(gl);
        break;
    case kPathLowPassAudio:
        if (loud)
            groupLowPass<D, true, true>(gl);
        else
            groupLowPass<D, true, false>(gl);
        break;
    case kPathSections13Block:
        groupSections<D, 13, false>(gl);
        break;
    case kPathSections13Audio:
        groupSections<D, 13, true>(gl);
        break;
    case kPathSections14Block:
        groupSections<D, 14, false>(gl);
        break;
    case kPathSections14Audio:
        groupSections<D, 14, true>(gl);
        break;
    case kPathSections15Block:
        groupSections<D, 15, false>(gl);
        break;
    case kPathSections15Audio:
        groupSections<D, 15, true>(gl);
        break;
    default:
        break;
    }
}

void MultimodeFilter::runLadderGroup(int path, const GroupLanes& gl, bool loud) noexcept {
    runLadderLanes<dsp::D4>(path, gl, loud);
}

#if TW_MMF_WIDE
[[gnu::target("avx"), gnu::flatten]] void MultimodeFilter::runLadderGroupWide(int path, const GroupLanes& gl, bool loud) noexcept {
    runLadderLanes<dsp::D4W>(path, gl, loud);
}
#else
[[gnu::target("avx"), gnu::flatten]] void MultimodeFilter::runLadderGroupWide(int path, const GroupLanes& gl, bool loud) noexcept {
    runLadderLanes<dsp::D4>(path, gl, loud);
}
#endif

} // namespace engine
