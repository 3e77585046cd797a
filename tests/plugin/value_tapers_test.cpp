// Value tapers against values worked out by hand from the curves' knots and lines: ends, ties at
// breakpoints (which take the upper segment), extrapolation, the amount dead zone and the
// quantisers.
#include "plugin/value_tapers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace tw::plugin {
namespace {

// Pins the conversions between a control's position and the value it stands for, in both
// directions. The first test runs a table of tapers through one loop and demands exact floats, the
// second covers the integer MIDI conversion including inputs an int cannot hold, and the third
// sends positions through three tapers and back through their inverses. The tests share no state,
// so they can run in any order. Expectations are literals or limits rather than results of the
// code under test, so a change to a curve has to be matched by hand here.
struct TaperCase {
    const char* what;
    std::function<float(float)> taper;
    float x;
    float expected;
};

// The table calls a taper with one argument, so rows for the two-argument taper use a lambda that
// fixes the kind and passes it on through this helper.
float kindTaper(float x, int kind) {
    return bipolarRangeTaper(x, kind);
}

TEST(ValueTapers, KnotsTiesExtrapolationAndDeadZone) {
    // Extrapolated rows can be checked from their neighbours. The last gain line rises 90 per
    // unit, so 1.5 gives 24 + 0.5 * 90 = 69, and the first frequency line rises 400 per unit, so
    // -0.1 gives 20 - 40 = -20. The tempo rows sit on both sides of a step: 0.43 still gives -2
    // while 0.4375, which is 7/16, already gives 1.
    const TaperCase cases[] = {
        // ends and middles
        {"expTaper14 0", expTaper14, 0.0f, 0.0f},
        {"expTaper14 0.5", expTaper14, 0.5f, 195.0f},
        {"expTaper14 1", expTaper14, 1.0f, 38415.0f},
        {"followerTimeTaper 0", followerTimeTaper, 0.0f, 2.0f},
        {"followerTimeTaper 1", followerTimeTaper, 1.0f, 300.0f},
        {"envelopeTimeTaper 0", envelopeTimeTaper, 0.0f, 2.0f},
        {"envelopeTimeTaper 0.5", envelopeTimeTaper, 0.5f, 3120.0f},
        {"envelopeTimeTaper 1", envelopeTimeTaper, 1.0f, 70000.0f},
        {"timeTaper3000 1", timeTaper3000, 1.0f, 3000.0f},
        {"timeTaper5000 0.5", timeTaper5000, 0.5f, 500.0f},
        {"timeTaper5000 1", timeTaper5000, 1.0f, 5000.0f},
        {"rangeTaper30 1", rangeTaper30, 1.0f, 30.0f},
        {"frequencyTaper 0", frequencyTaper, 0.0f, 20.0f},
        {"frequencyTaper 0.5", frequencyTaper, 0.5f, 7012.85742f},
        {"frequencyTaper 1", frequencyTaper, 1.0f, 22045.0f},
        {"rateTaper5000 0", rateTaper5000, 0.0f, 0.01f},
        {"rateTaper5000 1", rateTaper5000, 1.0f, 5000.0f},
        {"rateTaper20 0", rateTaper20, 0.0f, 0.00625f},
        {"rateTaper20 1", rateTaper20, 1.0f, 20.0f},
        {"fineTaper15 0", fineTaper15, 0.0f, 1e-07f},
        {"fineTaper15 1", fineTaper15, 1.0f, 15.0f},
        {"rangeTaper20 0.8", rangeTaper20, 0.8f, 19.8f},
        {"rangeTaper20 1", rangeTaper20, 1.0f, 20.0f},
        {"halfRangeTaper 0.9", halfRangeTaper, 0.9f, 0.49f},
        {"halfRangeTaper 1", halfRangeTaper, 1.0f, 0.5f},
        {"gainDbTaper 0", gainDbTaper, 0.0f, -60.0f},
        {"gainDbTaper 0.25", gainDbTaper, 0.25f, -16.666666f},
        {"gainDbTaper 1", gainDbTaper, 1.0f, 24.0f},
        {"levelDbTaper 0", levelDbTaper, 0.0f, -100.0f},
        {"levelDbTaper 0.5", levelDbTaper, 0.5f, -12.0f},
        {"levelDbTaper 1", levelDbTaper, 1.0f, 12.0f},
        {"ratioTaper 0", ratioTaper, 0.0f, 0.9405369f},
        {"ratioTaper 0.5", ratioTaper, 0.5f, 1.0f},
        {"ratioTaper 0.75", ratioTaper, 0.75f, 1.0115f},
        {"ratioTaper 1", ratioTaper, 1.0f, 1.0594631f},
        {"reciprocalRatioTaper 0", reciprocalRatioTaper, 0.0f, 0.03125f},
        {"reciprocalRatioTaper 0.25", reciprocalRatioTaper, 0.25f, 0.1f},
        {"reciprocalRatioTaper 0.5", reciprocalRatioTaper, 0.5f, 1.0f},
        {"reciprocalRatioTaper 0.75", reciprocalRatioTaper, 0.75f, 10.0f},
        {"reciprocalRatioTaper 1", reciprocalRatioTaper, 1.0f, 32.0f},
        {"bipolarRangeTaper kind 1 at 0", [](float x) { return kindTaper(x, 1); }, 0.0f, 2.0f},
        {"bipolarRangeTaper kind 1 at 1", [](float x) { return kindTaper(x, 1); }, 1.0f, 1024.0f},
        {"bipolarRangeTaper kind 3", [](float x) { return kindTaper(x, 3); }, 0.75f, 25.0f},
        {"bipolarRangeTaper kind 5", [](float x) { return kindTaper(x, 5); }, 0.0f, -5000.0f},
        // a value equal to a breakpoint takes the upper line, a few ulps off the lower one
        {"envelopeTimeTaper tie 0.05", envelopeTimeTaper, 0.05f, 30.000003814697266f},
        {"envelopeTimeTaper tie 0.7", envelopeTimeTaper, 0.7f, 5000.00048828125f},
        {"frequencyTaper tie 0.3", frequencyTaper, 0.3f, 1000.0003662109375f},
        {"gainDbTaper tie 0.2", gainDbTaper, 0.2f, -19.999998092651367f},
        {"timeTaper3000 tie 0.7", timeTaper3000, 0.7f, 999.9999389648438f},
        {"followerTimeTaper tie 0.7", followerTimeTaper, 0.7f, 49.999996185302734f},
        {"rateTaper20 tie 0.3", rateTaper20, 0.3f, 1.0000003576278687f},
        // out of range follows the first or last line
        {"gainDbTaper 1.5", gainDbTaper, 1.5f, 69.0f},
        {"frequencyTaper -0.1", frequencyTaper, -0.1f, -20.0f},
        {"levelDbTaper -1", levelDbTaper, -1.0f, -500.0f},
        // signed amounts: dead zone for 0.455 < x < 0.545, ends short of 1
        {"signedAmountTaper 0", signedAmountTaper, 0.0f, -0.99999976f},
        {"signedAmountTaper 0.45", signedAmountTaper, 0.45f, -0.00010001361f},
        {"signedAmountTaper 0.455", signedAmountTaper, 0.455f, 0.0f},
        {"signedAmountTaper 0.54", signedAmountTaper, 0.54f, 0.0f},
        {"signedAmountTaper 0.545", signedAmountTaper, 0.545f, 9.000003e-05f},
        {"signedAmountTaper 0.55", signedAmountTaper, 0.55f, 0.00010001361f},
        {"signedAmountTaper 0.75", signedAmountTaper, 0.75f, 0.20002f},
        {"signedAmountTaper 1", signedAmountTaper, 1.0f, 0.99999976f},
        // quantisers
        {"quarterSnapTaper 0.1", quarterSnapTaper, 0.1f, 0.4f},
        {"quarterSnapTaper 0.27", quarterSnapTaper, 0.27f, 1.0f},
        {"quarterSnapTaper 0.31", quarterSnapTaper, 0.31f, 1.24f},
        {"quarterSnapTaper 0.5", quarterSnapTaper, 0.5f, 2.0f},
        {"quarterSnapTaper 0.96", quarterSnapTaper, 0.96f, 4.0f},
        {"tempoRatioTaper 0", tempoRatioTaper, 0.0f, -8.0f},
        {"tempoRatioTaper 0.43", tempoRatioTaper, 0.43f, -2.0f},
        {"tempoRatioTaper 0.4375", tempoRatioTaper, 0.4375f, 1.0f},
        {"tempoRatioTaper 0.9374", tempoRatioTaper, 0.9374f, 8.0f},
        {"tempoRatioTaper 0.9375", tempoRatioTaper, 0.9375f, 9.0f},
        {"tempoRatioTaper 1", tempoRatioTaper, 1.0f, 9.0f},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide the rows after it; the
    // label in each message tells which taper failed.
    for (const auto& c : cases) {
        const float got = c.taper(c.x);
        // Equality is exact because a tolerance would blur the tie rows: at 0.3 the upper
        // frequency line gives 1000.0003662109375, only six float steps from 1000. Reordering the
        // arithmetic in a taper can therefore fail here even when the curve is the same. A NaN
        // result fails too, as it equals nothing.
        EXPECT_EQ(got, c.expected) << c.what << " gave " << got;
        // -0.0f == 0.0f holds, so the check above cannot tell them apart; this one makes the dead
        // zone return positive zero.
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.what << ": sign of zero";
    }
}

// The value is scaled by 127, then 0.5 is added and the fraction dropped: 0.5 becomes 63.5 + 0.5 =
// 64, and 1 becomes 127.5, cut to 127.
TEST(ValueTapers, MidiValueRoundsAndSaturates) {
    const struct {
        float x;
        // The huge inputs expect the limits of the 32-bit integer, not 0 and 127, so callers get
        // no MIDI range clamp from the taper. Converting a NaN or an out-of-range float straight
        // to an integer is undefined in C++, hence the rows that fix those results.
        std::int32_t expected;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 64},
        {1.0f, 127},
        {-0.001f, 0}, // -0.127 + 0.5 truncates to 0
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, std::numeric_limits<std::int32_t>::max()},
        {-1e30f, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(midiValueTaper(c.x), c.expected) << c.x;
    }
}

TEST(ValueTapers, InversesRoundTripOverTheRange) {
    const struct {
        const char* what;
        // Forward takes a position in 0..1 to a value and inverse takes it back; swapping the two
        // in a row would feed positions to a function that expects values.
        float (*forward)(float);
        float (*inverse)(float);
    } pairs[] = {
        {"frequency", frequencyTaper, frequencyUntaper},
        {"range20", rangeTaper20, rangeUntaper20},
        {"gainDb", gainDbTaper, gainDbUntaper},
    };
    for (const auto& p : pairs) {
        for (int i = 0; i <= 10000; ++i) {
            // Each position is divided out afresh instead of adding a step, so rounding does not
            // build up and both ends, 0 and 1, are hit exactly.
            const float x = static_cast<float>(i) / 10000.0f;
            // Both directions round, so the trip is held to an absolute error in position, not to
            // equality.
            EXPECT_NEAR(p.inverse(p.forward(x)), x, 1e-6) << p.what << " at " << x;
        }
    }
    // A value equal to a threshold takes the segment above (19.8 is the single-precision value).
    EXPECT_EQ(rangeUntaper20(19.8f), 0.7999998927116394f);
    // One float step below 0.2f, the mirror of the forward tie, where 0.2f gives a value one step
    // above -20.
    EXPECT_EQ(gainDbUntaper(-20.0f), 0.19999998807907104f);
    // The bottom of the range must come back as exactly 0, with no rounding residue.
    EXPECT_EQ(frequencyUntaper(20.0f), 0.0f);
}

} // namespace
} // namespace tw::plugin
