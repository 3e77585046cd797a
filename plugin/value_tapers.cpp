/*
 * Maps stored settings to engine units, mostly through four-segment line tables that segmentOf,
 * lineOf and apply evaluate. Two-sided curves first measure how far x lies from 0.5, then add,
 * invert or negate the shape read at that distance. The untapers choose a segment by engine value
 * and solve the same line for x, so they depend on the forward table they refer to. A few tapers
 * use powers, snapping or fixed steps instead. The functions share only constant tables, so they
 * can be called in any order.
 */
#include "plugin/value_tapers.h"

#include "plugin/saturating_cast.h"

#include <array>
#include <cmath>

namespace tw::plugin {
namespace {

// y = slope * x + offset on each of four segments; the segment is that of the first breakpoint
// that x is strictly below, the last one at or above the last breakpoint. Every constant is a
// float; the line is evaluated in double.
struct Curve {
    // Must not descend, since the search stops at the first match. A repeated breakpoint makes the
    // segment between the two unreachable, which is how a three-segment curve fits here.
    std::array<float, 3> breaks;
    std::array<float, 4> slope;
    std::array<float, 4> offset;
};

// NaN compares false with every breakpoint and so lands in segment 3; the line then carries the
// NaN through to the result.
constexpr int segmentOf(const std::array<float, 3>& breaks, float x) noexcept {
    for (int i = 0; i < 3; ++i) {
        if (x < breaks[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return 3;
}

// The line before the final rounding, for curves whose result is rounded by the caller.
constexpr double lineOf(const Curve& c, float x) noexcept {
    // The index is 0..3 for any x, so the table reads stay in bounds. For kFrequency at x = 0.25
    // it is 2, and 7999.9995 * 0.25 - 1399.9999 gives about 600 Hz.
    const auto s = static_cast<std::size_t>(segmentOf(c.breaks, x));
    return static_cast<double>(c.slope[s]) * static_cast<double>(x) +
           static_cast<double>(c.offset[s]);
}

constexpr float apply(const Curve& c, float x) noexcept {
    return static_cast<float>(lineOf(c, x));
}

// Knots in the comments: (x, y) pairs the lines pass through.
// (0, 2) (0.1, 10) (0.2, 30) (0.7, 50) (1, 300)
constexpr Curve kFollowerTime{
    {0.1f, 0.2f, 0.7f}, {80.0f, 200.0f, 40.0f, 833.3333f}, {2.0f, -10.0f, 22.0f, -533.3333f}};
// (0, 2) (0.05, 30) (0.2, 300) (0.7, 5000) (1, 70000)
constexpr Curve kEnvelopeTime{{0.05f, 0.2f, 0.7f},
                              {560.0f, 1799.9999f, 9400.0f, 216666.66f},
                              {2.0f, -59.999992f, -1580.0f, -146666.66f}};
// (0, 0) (0.1, 100) (0.2, 500) (0.7, 1000) (1, 3000)
constexpr Curve kTime3000{{0.1f, 0.2f, 0.7f},
                          {1000.0f, 4000.0f, 1000.0f, 6666.6665f},
                          {0.0f, -300.0f, 300.0f, -3666.6665f}};
// (0, 0) (0.5, 500) (0.8, 2000) (1, 5000)
constexpr Curve kTime5000{{0.1f, 0.5f, 0.8f},
                          {1000.0f, 1000.0f, 5000.0f, 15000.001f},
                          {0.0f, 0.0f, -2000.0f, -10000.001f}};
// (0, 0) (0.3, 1) (0.5, 5) (0.8, 20) (1, 30)
constexpr Curve kRange30{{0.3f, 0.5f, 0.8f},
                         {3.3333333f, 20.000002f, 49.999996f, 50.000004f},
                         {0.0f, -5.000001f, -19.999998f, -20.000004f}};
// (0, 20) (0.05, 40) (0.2, 200) (0.3, 1000) (1, 22045)
constexpr Curve kFrequency{{0.05f, 0.2f, 0.3f},
                           {400.0f, 1066.6666f, 7999.9995f, 30064.287f},
                           {20.0f, -13.333332f, -1399.9999f, -8019.286f}};
// (0, 0.01) (0.05, 5) (0.2, 50) (0.3, 500) (1, 5000)
constexpr Curve kRate5000{{0.05f, 0.2f, 0.3f},
                          {99.799995f, 300.0f, 4499.9995f, 6428.572f},
                          {0.01f, -10.0f, -849.99994f, -1428.5717f}};
// (0, 0.00625) (0.1, 0.025) (0.2, 0.1) (0.3, 1) (1, 20)
constexpr Curve kRate20{{0.1f, 0.2f, 0.3f},
                        {0.1875f, 0.75f, 8.999999f, 27.142859f},
                        {0.00625f, -0.050000004f, -1.6999998f, -7.1428576f}};
// (0, 0.0000001) (0.01, 0.1) (0.1, 0.2) (0.3, 5) (1, 15)
constexpr Curve kFine15{{0.01f, 0.1f, 0.3f},
                        {9.99999f, 1.111111f, 23.999998f, 14.285714f},
                        {1e-07f, 0.08888889f, -2.1999998f, 0.7142854f}};
// (0, 0) (0.1, 4) (0.5, 18) (0.8, 19.8) (1, 20)
constexpr Curve kRange20{{0.1f, 0.5f, 0.8f},
                         {40.0f, 35.0f, 5.999997f, 1.0000039f},
                         {0.0f, 0.5f, 15.000002f, 18.999996f}};
// (0, 0) (0.1, 0.01) (0.9, 0.49) (1, 0.5)
constexpr Curve kHalfRange{{0.1f, 0.5f, 0.9f},
                           {0.099999994f, 0.59999996f, 0.6000001f, 0.09999988f},
                           {0.0f, -0.049999997f, -0.05000004f, 0.40000013f}};
// (0, -60) (0.2, -20) (0.5, 0) (0.8, 6) (1, 24)
constexpr Curve kGainDb{{0.2f, 0.5f, 0.8f},
                        {200.0f, 66.666664f, 20.0f, 90.00001f},
                        {-60.0f, -33.333332f, -10.0f, -66.00001f}};
// (0, -100) (0.05, -80) (0.5, -12) (1, 12); three segments, the last one repeated
constexpr Curve kLevelDb{
    {0.05f, 0.5f, 0.5f}, {400.0f, 151.11111f, 48.0f, 48.0f}, {-100.0f, -87.55556f, -36.0f, -36.0f}};

// Shapes of the bipolar tapers on the distance d from 0.5, 0 .. 0.5.
// (0, 0) (0.1, 0.0005) (0.2, 0.003) (0.3, 0.02) (0.5, 0.0594631)
constexpr Curve kRatioShape{{0.1f, 0.2f, 0.3f},
                            {0.0050000004f, 0.024999999f, 0.16999997f, 0.19731548f},
                            {0.0f, -0.0019999999f, -0.030999994f, -0.039194647f}};
// (0, 1) (0.1, 1.5) (0.2, 4) (0.3, 16) (0.5, 32)
constexpr Curve kReciprocalShape{{0.1f, 0.2f, 0.3f},
                                 {5.0f, 25.0f, 119.99999f, 80.00001f},
                                 {1.0f, -1.0f, -19.999998f, -8.000004f}};
// (0, 0) (0.05, 0.0001) (0.3, 0.25) (0.45, 0.6) (0.5, 1)
constexpr Curve kAmountShape{{0.05f, 0.3f, 0.45f},
                             {0.0019999999f, 0.9996f, 2.333334f, 7.9999976f},
                             {0.0f, -0.049879998f, -0.45000023f, -2.999999f}};

// An inverse: thresholds on the engine value, and each segment undoes the forward line.
struct Inverse {
    // These are the forward curve's y values at its own breakpoints, and they pick the right
    // segment only because that curve rises throughout. Changing a forward table means changing
    // these too: kFrequency bends at 0.05, 0.2 and 0.3, where y is 40, 200 and 1000.
    std::array<float, 3> breaks;
    const Curve& forward;
};

// The slope is a divisor, so a forward curve used here may have no flat segment. For 600 Hz,
// segment 2 gives (600 + 1399.9999) / 7999.9995, about 0.25. Values beyond the curve's ends
// extrapolate: 0 Hz gives -0.05.
constexpr float applyInverse(const Inverse& inv, float y) noexcept {
    const auto s = static_cast<std::size_t>(segmentOf(inv.breaks, y));
    return static_cast<float>(
        (static_cast<double>(y) - static_cast<double>(inv.forward.offset[s])) /
        static_cast<double>(inv.forward.slope[s]));
}

constexpr Inverse kFrequencyInverse{{40.0f, 200.0f, 1000.0f}, kFrequency};
constexpr Inverse kRange20Inverse{{4.0f, 18.0f, 19.8f}, kRange20};
constexpr Inverse kGainDbInverse{{-20.0f, 0.0f, 6.0f}, kGainDb};

// The distance from 0.5 on the side x lies, rounded to single precision.
constexpr float distanceAbove(float x) noexcept {
    return static_cast<float>(static_cast<double>(x) - 0.5);
}
constexpr float distanceBelow(float x) noexcept {
    return static_cast<float>(0.5 - static_cast<double>(x));
}

} // namespace

float expTaper14(float x) noexcept {
    // The power is rounded to single precision before 1 is subtracted, so the order of these two
    // steps affects the last bits. x = 0.5 gives 14^2 - 1 = 195.
    const auto power = static_cast<float>(std::pow(14.0, 4.0 * static_cast<double>(x)));
    return static_cast<float>(static_cast<double>(power) - 1.0);
}

float followerTimeTaper(float x) noexcept {
    return apply(kFollowerTime, x);
}
float envelopeTimeTaper(float x) noexcept {
    return apply(kEnvelopeTime, x);
}
float timeTaper3000(float x) noexcept {
    return apply(kTime3000, x);
}
// The first two segments are the same line, so the breakpoint at 0.1 causes no bend; the slope
// first changes at 0.5.
float timeTaper5000(float x) noexcept {
    return apply(kTime5000, x);
}
float rangeTaper30(float x) noexcept {
    return apply(kRange30, x);
}
float frequencyTaper(float x) noexcept {
    return apply(kFrequency, x);
}
float frequencyUntaper(float y) noexcept {
    return applyInverse(kFrequencyInverse, y);
}

float bipolarRangeTaper(float x, int kind) noexcept {
    // Kind 1 is exponential and stays positive: 2 at x = 0, 1024 at x = 1. The other kinds are
    // linear and change sign at 0.5.
    if (kind == 1) {
        const auto exponent = static_cast<float>(9.0 * static_cast<double>(x));
        const auto power = static_cast<float>(std::pow(2.0, static_cast<double>(exponent)));
        return static_cast<float>(2.0 * static_cast<double>(power));
    }
    constexpr std::array<double, 4> kSpan = {10.0, 100.0, 1000.0, 10000.0};
    if (kind >= 2 && kind <= 5) {
        // Kind 2 reads the first span, and the range check above keeps the index within the table.
        // Kind 4 at x = 0.75 gives 0.25 * 1000 = 250.
        return static_cast<float>((static_cast<double>(x) - 0.5) *
                                  kSpan[static_cast<std::size_t>(kind - 2)]);
    }
    return 0.0f; // no such range
}

float rateTaper5000(float x) noexcept {
    return apply(kRate5000, x);
}
float rateTaper20(float x) noexcept {
    return apply(kRate20, x);
}
float fineTaper15(float x) noexcept {
    return apply(kFine15, x);
}

// The two sides mirror each other by difference, not by reciprocal: 0.75 gives about 1.0115 and
// 0.25 about 0.9885. x = 0.5 takes the lower branch at distance 0 and gives exactly 1.
float ratioTaper(float x) noexcept {
    if (x > 0.5f) {
        return static_cast<float>(1.0 + static_cast<double>(apply(kRatioShape, distanceAbove(x))));
    }
    return static_cast<float>(1.0 - static_cast<double>(apply(kRatioShape, distanceBelow(x))));
}

float reciprocalRatioTaper(float x) noexcept {
    if (x > 0.5f) {
        return apply(kReciprocalShape, distanceAbove(x));
    }
    // The shape starts at 1 and rises with distance, so the divisor cannot reach zero. x = 0.25
    // gives 1 / 10, the reciprocal of the 10 that x = 0.75 gives.
    return static_cast<float>(1.0 / static_cast<double>(apply(kReciprocalShape, distanceBelow(x))));
}

float signedAmountTaper(float x) noexcept {
    const float y =
        x > 0.5f ? apply(kAmountShape, distanceAbove(x)) : -apply(kAmountShape, distanceBelow(x));
    // The dead zone also turns the -0 of x = 0.5 into +0.
    if (static_cast<double>(y) > -0.00009 && static_cast<double>(y) < 0.00009) {
        // On the first segment y is about 0.002 times the distance, so distances below roughly
        // 0.045 end here: x from about 0.455 to 0.545 gives zero.
        return 0.0f;
    }
    return y;
}

float rangeTaper20(float x) noexcept {
    return apply(kRange20, x);
}
float rangeUntaper20(float y) noexcept {
    return applyInverse(kRange20Inverse, y);
}
float halfRangeTaper(float x) noexcept {
    return apply(kHalfRange, x);
}
float gainDbTaper(float x) noexcept {
    return apply(kGainDb, x);
}
// Exactly 0 dB is not below the 0 threshold, so it uses segment 2: (0 + 10) / 20 = 0.5.
float gainDbUntaper(float y) noexcept {
    return applyInverse(kGainDbInverse, y);
}
// 0 dB lies at x = 0.75, on the last line: 48 * 0.75 - 36.
float levelDbTaper(float x) noexcept {
    return apply(kLevelDb, x);
}

std::int32_t midiValueTaper(float x) noexcept {
    // Adding 0.5 before truncation rounds non-negative values to the nearest integer: x = 0.5
    // gives 64, and x = 1 gives 127.5, cut to 127. Nothing here limits the result to 127, so x = 2
    // gives 254.
    return saturatingTrunc(static_cast<double>(x) * 127.0 + 0.5);
}

float quarterSnapTaper(float x) noexcept {
    const double v = static_cast<double>(x);
    constexpr std::array<double, 4> kQuarters = {0.25, 0.5, 0.75, 1.0};
    for (std::size_t i = 0; i < kQuarters.size(); ++i) {
        // The windows are narrower than the gaps between quarters, so at most one matches. x =
        // 0.27 snaps to 1, while 0.35 falls through to 1.4. Zero has no window, so small values
        // stay continuous.
        if (std::fabs(v - kQuarters[i]) < 0.05) {
            return static_cast<float>(i + 1);
        }
    }
    return static_cast<float>(4.0 * v);
}

float tempoRatioTaper(float x) noexcept {
    // Step k (x < (k + 1) / 16) for k = 0 .. 15; -1 and 0 never occur.
    constexpr std::array<float, 16> kSteps = {-8.0f, -7.0f, -6.0f, -5.0f, -4.0f, -3.0f,
                                              -2.0f, 1.0f,  2.0f,  3.0f,  4.0f,  5.0f,
                                              6.0f,  7.0f,  8.0f,  9.0f};
    // The loop stops one short of the table because the last step has no upper bound. Sixteenths
    // are exact in single precision, so x = 0.5 fails the test for k = 7 and gives kSteps[8],
    // which is 2.
    for (std::size_t k = 0; k + 1 < kSteps.size(); ++k) {
        if (x < static_cast<float>(k + 1) / 16.0f) {
            return kSteps[k];
        }
    }
    // Reached from x = 15/16 upward, and also by NaN, which fails every comparison above.
    return kSteps.back();
}

} // namespace tw::plugin
