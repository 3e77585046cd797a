// Lane helpers of the multimode filter's grouped loops (engine/modules/multimode_filter*.cpp):
// four doubles, one per voice of a group (the filter's arithmetic runs in doubles), and the
// standard library's min/max/clamp with their exact NaN behaviour on four floats.
//
// D4 holds lanes 0 and 1 in `lo` and lanes 2 and 3 in `hi`; its arithmetic is plain IEEE double
// precision in the order the source gives, so a lane computes what the same expression computes
// on one double. Conversions to and from F4 round exactly as static_cast does on one value.
#pragma once

#include "engine/dsp/voice_group.h"

#include <emmintrin.h>

namespace engine::dsp {

struct D4 {
    __m128d lo;
    __m128d hi;

    D4() noexcept : lo(_mm_setzero_pd()), hi(_mm_setzero_pd()) {}
    D4(__m128d l, __m128d h) noexcept : lo(l), hi(h) {}
    // Copies move the two registers (a plain 32-byte copy can go through general registers and
    // stall the next vector load).
    D4(const D4& o) noexcept : lo(o.lo), hi(o.hi) {}
    D4& operator=(const D4& o) noexcept {
        lo = o.lo;
        hi = o.hi;
        return *this;
    }
    D4(double x) noexcept : lo(_mm_set1_pd(x)), hi(_mm_set1_pd(x)) {} // NOLINT: broadcast
    static D4 widen(F4 mask) noexcept;
    explicit D4(F4 f) noexcept : lo(_mm_cvtps_pd(f.v)), hi(_mm_cvtps_pd(_mm_movehl_ps(f.v, f.v))) {}
    static D4 lanes(double a, double b, double c, double d) noexcept {
        return {_mm_setr_pd(a, b), _mm_setr_pd(c, d)};
    }
    F4 toFloat() const noexcept { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
    double lane(int k) const noexcept {
        alignas(16) double t[4];
        _mm_store_pd(t, lo);
        _mm_store_pd(t + 2, hi);
        return t[k & 3];
    }
    void setLane(int k, double x) noexcept {
        alignas(16) double t[4];
        _mm_store_pd(t, lo);
        _mm_store_pd(t + 2, hi);
        t[k & 3] = x;
        lo = _mm_load_pd(t);
        hi = _mm_load_pd(t + 2);
    }

    friend D4 operator+(D4 a, D4 b) noexcept {
        return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)};
    }
    friend D4 operator-(D4 a, D4 b) noexcept {
        return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)};
    }
    friend D4 operator*(D4 a, D4 b) noexcept {
        return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
    }
    friend D4 operator/(D4 a, D4 b) noexcept {
        return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)};
    }
    // Lane masks (all bits set where true; false where either lane is NaN).
    friend D4 operator<(D4 a, D4 b) noexcept {
        return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)};
    }
    friend D4 operator>=(D4 a, D4 b) noexcept {
        return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)};
    }
};

inline D4 select(D4 mask, D4 a, D4 b) noexcept {
    return {_mm_or_pd(_mm_and_pd(mask.lo, a.lo), _mm_andnot_pd(mask.lo, b.lo)),
            _mm_or_pd(_mm_and_pd(mask.hi, a.hi), _mm_andnot_pd(mask.hi, b.hi))};
}
inline D4 abs(D4 a) noexcept {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_andnot_pd(sign, a.lo), _mm_andnot_pd(sign, a.hi)};
}
// mask ? 0 : a.
inline D4 zeroWhere(D4 mask, D4 a) noexcept {
    return {_mm_andnot_pd(mask.lo, a.lo), _mm_andnot_pd(mask.hi, a.hi)};
}
// A float lane mask as a double lane mask, and back.
inline D4 widen(F4 mask) noexcept {
    return {_mm_castps_pd(_mm_unpacklo_ps(mask.v, mask.v)),
            _mm_castps_pd(_mm_unpackhi_ps(mask.v, mask.v))};
}
inline F4 narrow(D4 mask) noexcept {
    return _mm_shuffle_ps(_mm_castpd_ps(mask.lo), _mm_castpd_ps(mask.hi), _MM_SHUFFLE(2, 0, 2, 0));
}
inline D4 D4::widen(F4 mask) noexcept {
    return dsp::widen(mask);
}
// A lane mask from bit k of `bits` for lane k.
inline F4 laneMask(int bits) noexcept {
    const __m128i bit = _mm_setr_epi32(1, 2, 4, 8);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), bit), bit));
}

// std::max(a, b) = (a < b) ? b : a; std::min(a, b) = (b < a) ? b : a;
// std::clamp(v, lo, hi) = v < lo ? lo : (hi < v ? hi : v): a NaN in v passes through.
inline F4 stdMax(F4 a, F4 b) noexcept {
    return select(a < b, b, a);
}
inline F4 stdMin(F4 a, F4 b) noexcept {
    return select(b < a, b, a);
}
inline F4 stdClamp(F4 v, F4 lo, F4 hi) noexcept {
    return select(v < lo, lo, select(hi < v, hi, v));
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define TW_MMF_WIDE 1

struct D4W {
    using V = double __attribute__((vector_size(32)));
    using M = long long __attribute__((vector_size(32)));
    using VF = float __attribute__((vector_size(16)));
    using VI = int __attribute__((vector_size(16)));
    V v;

    [[gnu::always_inline]] D4W() noexcept : v(V{0.0, 0.0, 0.0, 0.0}) {}
    [[gnu::always_inline]] D4W(V x) noexcept : v(x) {} // NOLINT: implicit from the vector
    [[gnu::always_inline]] D4W(double x) noexcept : v(V{x, x, x, x}) {} // NOLINT: broadcast
    // In registers (the generic vector conversion takes the upper half through memory).
    [[gnu::always_inline]] explicit D4W(F4 f) noexcept
        : v(__builtin_shufflevector(_mm_cvtps_pd(f.v), _mm_cvtps_pd(_mm_movehl_ps(f.v, f.v)), 0,
                                    1, 2, 3)) {}
    [[gnu::always_inline]] static D4W lanes(double a, double b, double c, double d) noexcept {
        return V{a, b, c, d};
    }
    [[gnu::always_inline]] static D4W widen(F4 mask) noexcept {
        return reinterpret_cast<V>(
            __builtin_convertvector(reinterpret_cast<VI>(_mm_castps_si128(mask.v)), M));
    }
    [[gnu::always_inline]] F4 toFloat() const noexcept {
        return reinterpret_cast<__m128>(__builtin_convertvector(v, VF));
    }
    [[gnu::always_inline]] double lane(int k) const noexcept { return v[k & 3]; }
    [[gnu::always_inline]] void setLane(int k, double x) noexcept { v[k & 3] = x; }

    [[gnu::always_inline]] friend D4W operator+(D4W a, D4W b) noexcept { return a.v + b.v; }
    [[gnu::always_inline]] friend D4W operator-(D4W a, D4W b) noexcept { return a.v - b.v; }
    [[gnu::always_inline]] friend D4W operator*(D4W a, D4W b) noexcept { return a.v * b.v; }
    [[gnu::always_inline]] friend D4W operator/(D4W a, D4W b) noexcept { return a.v / b.v; }
    [[gnu::always_inline]] friend D4W operator<(D4W a, D4W b) noexcept {
        return reinterpret_cast<V>(a.v < b.v);
    }
    [[gnu::always_inline]] friend D4W operator>=(D4W a, D4W b) noexcept {
        return reinterpret_cast<V>(a.v >= b.v);
    }
};

[[gnu::always_inline]] inline D4W select(D4W mask, D4W a, D4W b) noexcept {
    const D4W::M m = reinterpret_cast<D4W::M>(mask.v);
    return reinterpret_cast<D4W::V>((m & reinterpret_cast<D4W::M>(a.v)) |
                                    (~m & reinterpret_cast<D4W::M>(b.v)));
}
[[gnu::always_inline]] inline D4W abs(D4W a) noexcept {
    const D4W::M magnitude = reinterpret_cast<D4W::M>(a.v) & ~reinterpret_cast<D4W::M>(D4W::V{-0.0, -0.0, -0.0, -0.0});
    return reinterpret_cast<D4W::V>(magnitude);
}
[[gnu::always_inline]] inline D4W zeroWhere(D4W mask, D4W a) noexcept {
    return reinterpret_cast<D4W::V>(~reinterpret_cast<D4W::M>(mask.v) &
                                    reinterpret_cast<D4W::M>(a.v));
}
[[gnu::always_inline]] inline F4 narrow(D4W mask) noexcept {
    return reinterpret_cast<__m128>(
        __builtin_convertvector(reinterpret_cast<D4W::M>(mask.v), D4W::VI));
}
#endif

} // namespace engine::dsp
