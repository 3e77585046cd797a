// Voices in groups of four: the per-voice recursions of the voice modules (filter states, glides,
// phases, the saturators' filters) run for four voices at once in one SSE2 register.
//
// Grouping: voice v is lane v % 4 of group v / 4. A module that keeps per-voice state for a
// grouped loop keeps it as structure of arrays, one aligned F4 per group and quantity. A group
// always runs whole: lanes of voices that are not running compute on their own (held or zero)
// state and their results are dropped, so every voice goes through the same instructions whatever
// sounds beside it, and its output does not depend on how many voices run. Lane arithmetic is
// plain IEEE single precision (+ - * / in the order the source gives, no fused multiply-add), so a
// lane computes exactly what the same expression computes on one float.
//
// Per-voice buffers stay where they are (one buffer per voice port); a grouped loop reads four
// samples of each of four voices at once and transposes them (load4x4 / store4x4).
#pragma once

#include "engine/constants.h"

#include <emmintrin.h>

#include <cstdint>

namespace engine::dsp {

inline constexpr int kGroupLanes = 4;
inline constexpr int kVoiceGroups = (kMaxVoices + kGroupLanes - 1) / kGroupLanes;

// Groups that cover voices 0 .. voices-1.
constexpr int groupsFor(int voices) noexcept {
    return voices <= 0 ? 0 : (voices + kGroupLanes - 1) / kGroupLanes;
}

// Four floats, one per voice of a group.
struct F4 {
    __m128 v;

    F4() noexcept : v(_mm_setzero_ps()) {}
    F4(__m128 x) noexcept : v(x) {} // NOLINT: implicit from the register type
    F4(float x) noexcept : v(_mm_set1_ps(x)) {} // NOLINT: implicit broadcast
    static F4 lanes(float a, float b, float c, float d) noexcept { return _mm_setr_ps(a, b, c, d); }
    static F4 load(const float* p) noexcept { return _mm_load_ps(p); }   // 16-byte aligned
    static F4 loadu(const float* p) noexcept { return _mm_loadu_ps(p); } // any alignment
    void store(float* p) const noexcept { _mm_store_ps(p, v); }
    void storeu(float* p) const noexcept { _mm_storeu_ps(p, v); }
    // Sample i of four separate buffers.
    static F4 gather(const float* const p[kGroupLanes], int i) noexcept {
        return _mm_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i]);
    }
    void scatter(float* const p[kGroupLanes], int i) const noexcept {
        alignas(16) float t[kGroupLanes];
        _mm_store_ps(t, v);
        p[0][i] = t[0];
        p[1][i] = t[1];
        p[2][i] = t[2];
        p[3][i] = t[3];
    }
    float lane(int k) const noexcept {
        alignas(16) float t[kGroupLanes];
        _mm_store_ps(t, v);
        return t[k & 3];
    }

    friend F4 operator+(F4 a, F4 b) noexcept { return _mm_add_ps(a.v, b.v); }
    friend F4 operator-(F4 a, F4 b) noexcept { return _mm_sub_ps(a.v, b.v); }
    friend F4 operator*(F4 a, F4 b) noexcept { return _mm_mul_ps(a.v, b.v); }
    friend F4 operator/(F4 a, F4 b) noexcept { return _mm_div_ps(a.v, b.v); }
    friend F4 operator-(F4 a) noexcept { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
    F4& operator+=(F4 b) noexcept { return *this = *this + b; }
    F4& operator-=(F4 b) noexcept { return *this = *this - b; }
    F4& operator*=(F4 b) noexcept { return *this = *this * b; }

    // Comparisons give lane masks (all bits set where true); false where either lane is NaN
    // (!= : true).
    friend F4 operator<(F4 a, F4 b) noexcept { return _mm_cmplt_ps(a.v, b.v); }
    friend F4 operator<=(F4 a, F4 b) noexcept { return _mm_cmple_ps(a.v, b.v); }
    friend F4 operator>(F4 a, F4 b) noexcept { return _mm_cmpgt_ps(a.v, b.v); }
    friend F4 operator>=(F4 a, F4 b) noexcept { return _mm_cmpge_ps(a.v, b.v); }
    friend F4 operator==(F4 a, F4 b) noexcept { return _mm_cmpeq_ps(a.v, b.v); }
    friend F4 operator!=(F4 a, F4 b) noexcept { return _mm_cmpneq_ps(a.v, b.v); }
    friend F4 operator&(F4 a, F4 b) noexcept { return _mm_and_ps(a.v, b.v); }
    friend F4 operator|(F4 a, F4 b) noexcept { return _mm_or_ps(a.v, b.v); }
};

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
inline F4 select(F4 mask, F4 a, F4 b) noexcept {
    return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v));
}
// Lane-wise (a < b ? a : b) and (a > b ? a : b): with a NaN in either lane, the answer is b.
inline F4 min(F4 a, F4 b) noexcept { return _mm_min_ps(a.v, b.v); }
inline F4 max(F4 a, F4 b) noexcept { return _mm_max_ps(a.v, b.v); }
inline F4 abs(F4 a) noexcept { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
// Bit k set when lane k's mask is set.
inline int laneBits(F4 mask) noexcept { return _mm_movemask_ps(mask.v); }
inline bool anyLane(F4 mask) noexcept { return laneBits(mask) != 0; }

// Truncation toward zero to 32-bit integers (out of range: INT32_MIN), and back.
inline __m128i truncToInt(F4 a) noexcept { return _mm_cvttps_epi32(a.v); }
inline F4 toFloat(__m128i i) noexcept { return _mm_cvtepi32_ps(i); }

// Four samples (i .. i+3) of four voices' buffers, transposed: out[k] holds sample i + k of the
// four voices. Buffers need not be aligned.
inline void load4x4(const float* const p[kGroupLanes], int i, F4 out[4]) noexcept {
    __m128 r0 = _mm_loadu_ps(p[0] + i);
    __m128 r1 = _mm_loadu_ps(p[1] + i);
    __m128 r2 = _mm_loadu_ps(p[2] + i);
    __m128 r3 = _mm_loadu_ps(p[3] + i);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    out[3] = r3;
}
// The inverse: in[k] holds sample i + k of the four voices.
inline void store4x4(float* const p[kGroupLanes], int i, const F4 in[4]) noexcept {
    __m128 r0 = in[0].v;
    __m128 r1 = in[1].v;
    __m128 r2 = in[2].v;
    __m128 r3 = in[3].v;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(p[0] + i, r0);
    _mm_storeu_ps(p[1] + i, r1);
    _mm_storeu_ps(p[2] + i, r2);
    _mm_storeu_ps(p[3] + i, r3);
}

} // namespace engine::dsp
