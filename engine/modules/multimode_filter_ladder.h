// Building blocks of the filter's ladder modes (12..15), all in doubles.
//
// Mode 12: the bilinear image (s = 2 (1 - 1/z) / (1 + 1/z)) of a^4 / (s + a)^4 with
// a = 2 tan(pi f / rate), closed with a negative feedback k (0..4; 4 oscillates at f):
//   y = m (n0 x + n1 x1 + .. + n4 x4 - l1 y1 - .. - l4 y4),  m = 1 / (k n0 + d0),
//   l[i] = k n[i+1] + d[i+1], with n = a^4 (1, 4, 6, 4, 1).
// Modes 13..15: one-pole sections. High-pass y = g (x - x1) + p y1 with p = b (1 - 2 f/rate)^2,
// g = b / (2 - p), where b attenuates cutoffs above fmax; low-pass y = x - (x - y1) c with
// c = (1 - 2 f/rate)^2. The caller keeps the state and flushes it.
#pragma once

#include "engine/dsp/multimode_filter_lanes.h"
#include "engine/dsp/voice_group.h"
#include "engine/modules/multimode_filter.h"

#include <cmath>
#include <cstdint>

namespace engine::ladder {

// Magnitudes below this are flushed to zero after each section.
constexpr double kFlush = 1e-38;

inline double flush(double v) noexcept {
    return std::fabs(v) < kFlush ? 0.0 : v;
}

// Open-loop numerator and denominator for a = 2 tan(pi f / rate).
inline void openLoop(double a, LadderCoefficients& c) noexcept {
    const double a2 = a * a;
    c.a4 = a2 * a2;
    const double p = a + 2.0;
    const double q = a - 2.0;
    const double p2 = p * p;
    const double q2 = q * q;
    c.d = {p2 * p2, 4.0 * p2 * p * q, 6.0 * p2 * q2, 4.0 * p * q2 * q, q2 * q2};
}

// Closed loop with feedback k.
inline void closeLoop(double k, LadderCoefficients& c) noexcept {
    const double ka4 = k * c.a4;
    c.m = 1.0 / (ka4 + c.d[0]);
    c.l = {4.0 * ka4 + c.d[1], 6.0 * ka4 + c.d[2], 4.0 * ka4 + c.d[3], ka4 + c.d[4]};
}

// The loudness control's limiter factor for an output peak: 1 below 1, 0.99 below 1.3, 0.9
// below 1.5, else 1 / peak (on lanes: limiterFactor in multimode_filter_ladder.cpp).

// Restart thresholds of the cutoff ratio (previous / new) for a steady resonance target below
// 3.5, by target; the first row whose bound the target is below applies.
struct RestartBand {
    float below;
    float hi;
    float lo;
};
inline constexpr RestartBand kRestartBands[] = {
    {1.0f, 1.3f, 0.73f},   {2.0f, 1.2f, 0.83f},   {2.5f, 1.1f, 0.91f},
    {3.0f, 1.05f, 0.952f}, {1e30f, 1.02f, 0.98f},
};
inline RestartBand restartBand(float target) noexcept {
    for (const RestartBand& b : kRestartBands)
        if (target < b.below) return b;
    return kRestartBands[4];
}

// One-pole high-pass coefficients.
struct HighPass {
    double g = 0.0;
    double p = 0.0;
};

// High-pass section at cutoff f: above fmax it runs at fmax, attenuated by
// b = 10^((24 - 24 f / fmax) / 20).
inline HighPass highPass(double f, double fmax, double rate) noexcept {
    double b = 1.0;
    if (f >= fmax) {
        b = std::pow(10.0, (24.0 - 24.0 * f / fmax) / 20.0);
        f = fmax;
    }
    const double r = 1.0 - 2.0 * f / rate;
    const double p = b * r * r;
    return {b / (2.0 - p), p};
}

// One-pole low-pass coefficient at cutoff f.
inline double lowPass(double f, double rate) noexcept {
    const double r = 1.0 - 2.0 * f / rate;
    return r * r;
}

// ---------------------------------------------------------------------------------------------
// The recursions on the four lanes of a voice group (engine/dsp/multimode_filter_lanes.h): every
// expression in the order of the one-voice form (openLoop and closeLoop above), so each lane's
// bits match it.

using dsp::F4;

// The lane-type templates below run on dsp::D4 (SSE2) or dsp::D4W (one vector).
template <class D> inline D flush(D v) noexcept {
    return dsp::zeroWhere(dsp::abs(v) < D(kFlush), v);
}

// TableReader::read on four lanes.
inline F4 read(const TableReader& t, F4 x) noexcept {
    const F4 pos = (x - F4(t.min)) * F4(t.scale);
    const __m128i i = dsp::truncToInt(pos);
    // Lanes out of the table's range take index 0; their result is replaced below.
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(i, _mm_set1_epi32(-1)),
                                         _mm_cmplt_epi32(i, _mm_set1_epi32(t.last)));
    const __m128i j = _mm_and_si128(i, inside);
    // Each lane's pair (data[j], data[j + 1]) in one 8-byte load, then transposed.
    auto pair = [&](__m128i lane) {
        return _mm_castsi128_ps(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.data + _mm_cvtsi128_si32(lane))));
    };
    const __m128 p01 = _mm_unpacklo_ps(pair(j), pair(_mm_shuffle_epi32(j, 0x55))); // a0 a1 b0 b1
    const __m128 p23 = _mm_unpacklo_ps(pair(_mm_shuffle_epi32(j, 0xAA)),
                                       pair(_mm_shuffle_epi32(j, 0xFF))); // a2 a3 b2 b3
    const F4 d0 = _mm_movelh_ps(p01, p23);
    const F4 d1 = _mm_movehl_ps(p23, p01);
    const F4 frac = pos - dsp::toFloat(i);
    const F4 r = d0 + frac * (d1 - d0);
    const F4 top =
        (x >= F4(t.max)) | F4(_mm_castsi128_ps(_mm_cmpgt_epi32(i, _mm_set1_epi32(t.last - 1))));
    return dsp::select(x > F4(t.min), dsp::select(top, F4(t.data[t.last]), r), F4(t.data[0]));
}

// Expected oscillation amplitude (of y, half the output) at feedback k, for a restart: 0.025 k
// below 3.5, 0.0825 + 0.125 (k - 3.5) below 3.95, else 0.13875 + 0.125 (k - 3.95).
template <class D> inline D oscillationAmplitude(D k) noexcept {
    return dsp::select(k < D(3.5), D(0.025) * k,
                       dsp::select(k < D(3.95), D(0.0825) + D(0.125) * (k - D(3.5)),
                                   D(0.13875) + D(0.125) * (k - D(3.95))));
}

// LadderCoefficients as lanes.
template <class D = dsp::D4> struct LadderLanes {
    D a4;
    D d[5];
    D m;
    D l[4];
};

template <class D> inline void openLoop(D a, LadderLanes<D>& c) noexcept {
    const D a2 = a * a;
    c.a4 = a2 * a2;
    const D p = a + D(2.0);
    const D q = a - D(2.0);
    const D p2 = p * p;
    const D q2 = q * q;
    c.d[0] = p2 * p2;
    c.d[1] = D(4.0) * p2 * p * q;
    c.d[2] = D(6.0) * p2 * q2;
    c.d[3] = D(4.0) * p * q2 * q;
    c.d[4] = q2 * q2;
}

template <class D> inline void closeLoop(D k, LadderLanes<D>& c) noexcept {
    const D ka4 = k * c.a4;
    c.m = D(1.0) / (ka4 + c.d[0]);
    c.l[0] = D(4.0) * ka4 + c.d[1];
    c.l[1] = D(6.0) * ka4 + c.d[2];
    c.l[2] = D(4.0) * ka4 + c.d[3];
    c.l[3] = ka4 + c.d[4];
}

// One sample of the fourth-order recursion; shifts x and y and returns the flushed output.
template <class D> inline D tick(const LadderLanes<D>& c, D in, D x[4], D y[4]) noexcept {
    const D feed = in + x[3] + D(4.0) * (x[0] + x[2]) + D(6.0) * x[1];
    const D back = c.l[0] * y[0] + c.l[1] * y[1] + c.l[2] * y[2] + c.l[3] * y[3];
    const D out = flush(c.m * (c.a4 * feed - back));
    x[3] = x[2];
    x[2] = x[1];
    x[1] = x[0];
    x[0] = in;
    y[3] = y[2];
    y[2] = y[1];
    y[1] = y[0];
    y[0] = out;
    return out;
}

} // namespace engine::ladder
