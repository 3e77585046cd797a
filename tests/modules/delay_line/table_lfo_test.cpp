/*
 * Checks a sine oscillator read from a table of 8192 points, and a variant that gives a second,
 * lagging value. A frequency message sets how many table points the phase moves per tick, and tick
 * then updates the value that the depth functions turn into a factor between 1/4 and 4. Expected
 * values come from std::sin or from a second oscillator stepped another way. Several tests choose
 * rate and frequency so that one tick is exactly one table point, which makes positions in the
 * cycle easy to count.
 */
#include "engine/dsp/table_lfo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace table_lfo_test {
namespace {

using engine::ModuleMessage;
using engine::dsp::TableLfo;
using engine::dsp::TwoPhaseLfo;

constexpr double kTwoPi = 6.283185307179586;

// Word 0 carries the frequency and word 2 the offset of the second value, which only the
// TwoPhaseLfo tests set to something other than 0.
ModuleMessage frequencyMessage(float hz, float offset = 0.0f) {
    ModuleMessage m;
    m.setF(0, hz).setF(2, offset);
    return m;
}

// The value after n ticks follows sin(2 pi f n steps / rate), for several rates, step counts and
// frequencies; a step count of s advances s samples per tick.
TEST(TableLfo, FollowsTheSineAtItsRateAndStepCount) {
    struct Case {
        float rate;
        int steps;
        float hz;
    };
    // The phase moves 8192 * hz * steps / rate points per tick: 0.75 Hz with 44 steps at 44100 Hz
    // gives about 6.13 points, and 440 Hz at 96000 Hz about 37.5.
    const Case cases[] = {
        {44100.0f, 1, 5.0f}, {44100.0f, 44, 0.75f}, {96000.0f, 1, 440.0f}, {1000.0f, 1, 1.0f}};
    for (const Case& c : cases) {
        TableLfo lfo;
        ASSERT_EQ(lfo.init(c.rate, c.steps), 0);
        lfo.message(frequencyMessage(c.hz), TableLfo::kCodeFrequency);
        double worst = 0.0;
        // Counting starts at 1 because tick moves the phase before it returns the value.
        for (int n = 1; n <= 3000; ++n) {
            const double want = std::sin(kTwoPi * c.hz * n * c.steps / c.rate);
            worst = std::max(worst, std::fabs(lfo.tick() - want));
        }
        // Neighbouring table points differ by at most 2 pi / 8192, about 0.00077, so the limit
        // allows an error of nearly four points for table lookup and accumulated rounding.
        EXPECT_LT(worst, 3e-3) << c.rate << " Hz, " << c.steps << " steps, " << c.hz << " Hz";
    }
}

TEST(TableLfo, OneTablePointPerCallComesBackAfter8192Calls) {
    for (int steps : {1, 44}) {
        TableLfo lfo;
        lfo.init(44100.0f, steps);
        // Dividing by the step count cancels it, leaving one point per tick: about 5.38 Hz for 1
        // step and 0.122 Hz for 44.
        lfo.setFrequency(44100.0f / static_cast<float>(steps) / 8192.0f);
        // Moves the start to about point 100, away from the wrap, where phases such as 8191.99 and
        // 0.01 are close on the circle but far apart as numbers.
        for (int i = 0; i < 100; ++i)
            lfo.tick();
        const float start = lfo.phase();
        for (int i = 0; i < 8192; ++i)
            lfo.tick();
        EXPECT_NEAR(lfo.phase(), start, 0.05f) << steps;
    }
}

// advance(n) lands where n ticks land, bit for bit, whatever the run length, across wraps, and
// at more than a cycle per step.
TEST(TableLfo, AdvanceMatchesTicksBitForBit) {
    struct Case {
        float rate;
        float hz;
        int steps;
    };
    // The increments range from about 2e-7 points at 1e-6 Hz to 20 whole cycles per step at 20000
    // Hz on a 1000 Hz rate.
    const Case cases[] = {{44100.0f, 0.3f, 44},  {44100.0f, 7.0f, 44},  {48000.0f, 1.7f, 45},
                          {44100.0f, 40.0f, 3},  {1000.0f, 999.0f, 44}, {1000.0f, 20000.0f, 7},
                          {44100.0f, 1e-6f, 44}, {44100.0f, 5.0f, 1}};
    for (const Case& c : cases) {
        TableLfo ticked;
        TableLfo advanced;
        // Both oscillators take one sample per step, so the run length comes only from the loop of
        // ticks or the argument of advance.
        ticked.init(c.rate, 1);
        advanced.init(c.rate, 1);
        ticked.setFrequency(c.hz);
        advanced.setFrequency(c.hz);
        for (int call = 0; call < 3000; ++call) {
            for (int i = 0; i < c.steps; ++i)
                ticked.tick();
            advanced.advance(c.steps);
            // Comparing bits leaves no tolerance. Adding n increments at once rounds differently
            // from n separate additions, and such a difference would build up over the 3000 calls.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(advanced.phase()),
                      std::bit_cast<std::uint32_t>(ticked.phase()))
                << c.hz << " Hz, " << c.steps << " steps, call " << call;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(advanced.value()),
                      std::bit_cast<std::uint32_t>(ticked.value()));
        }
    }
}

TEST(TableLfo, FrequencyLimits) {
    struct Case {
        float word;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Zero and negative words rise to 1e-6 Hz, large ones and infinity stop at the maximum, and
    // NaN ends at the default.
    const Case cases[] = {{0.0f, 1e-6f},
                          {-3.0f, 1e-6f},
                          {2.5f, 2.5f},
                          {std::numeric_limits<float>::quiet_NaN(), TableLfo::kDefaultFrequency},
                          {inf, TableLfo::kMaxFrequency},
                          {1e30f, TableLfo::kMaxFrequency}};
    for (const Case& c : cases) {
        TableLfo lfo;
        lfo.init(44100.0f, 1);
        EXPECT_EQ(lfo.frequency(), TableLfo::kDefaultFrequency);
        lfo.message(frequencyMessage(c.word), TableLfo::kCodeFrequency);
        lfo.message(frequencyMessage(99.0f), 7); // other codes do nothing
        EXPECT_EQ(lfo.frequency(), c.expected) << c.word;
    }
    // The fastest LFO at a very low rate moves many cycles per tick and stays in its table.
    TableLfo lfo;
    // A low rate and 64 samples per tick make the increment as large as possible compared with the
    // table, which puts the wrap under the most strain.
    lfo.init(10.0f, 64);
    lfo.setFrequency(1e30f);
    for (int i = 0; i < 1000; ++i) {
        const float v = lfo.tick();
        ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
        ASSERT_TRUE(lfo.phase() > -1.0f && lfo.phase() < 8192.0f) << lfo.phase();
    }
}

// depth(d) = 4^(value * d); outside |value * d| <= 1 the table's ends.
TEST(TableLfo, DepthIsFourToTheValueTimesDepth) {
    TableLfo lfo;
    lfo.init(8192.0f, 1);
    lfo.setFrequency(1.0f); // one table point per tick
    EXPECT_FLOAT_EQ(lfo.depth(0.7f), 1.0f) << "value 0 before the first tick";
    // 2048 ticks are a quarter of the 8192 points, so the sine stands at its peak and depth(d)
    // becomes 4^d.
    for (int i = 0; i < 2048; ++i)
        lfo.tick();
    ASSERT_NEAR(lfo.value(), 1.0f, 1e-6f);
    struct Case {
        float d;
        float expected;
    };
    // 0.25 gives 4^0.25 = 1.41421356. The products 40 and -40 are held at 1 and -1, giving 4 and
    // 0.25, and NaN falls to the low end.
    const Case cases[] = {
        {1.0f, 4.0f},   {0.5f, 2.0f},         {0.0f, 1.0f},
        {-1.0f, 0.25f}, {0.25f, 1.41421356f}, {-0.5f, 0.5f},
        {40.0f, 4.0f},  {-40.0f, 0.25f},      {std::numeric_limits<float>::quiet_NaN(), 0.25f}};
    for (const Case& c : cases)
        EXPECT_NEAR(lfo.depth(c.d), c.expected, 2e-3f) << c.d;
}

// The second value lags the first by offset word x half a cycle.
TEST(TwoPhaseLfo, SecondValueLagsByTheOffset) {
    struct Case {
        float word;
        double lagCycles;
    };
    // The lag is half the word, taken modulo one cycle: 2.5 gives 1.25 and so 0.25, while -0.5
    // gives -0.25 and so 0.75. NaN counts as no offset.
    const Case cases[] = {{0.0f, 0.0},
                          {0.5f, 0.25},
                          {1.0f, 0.5},
                          {1.5f, 0.75},
                          {-0.5f, 0.75},
                          {2.5f, 0.25},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0}};
    constexpr float kRate = 48000.0f;
    constexpr float kHz = 3.0f;
    for (const Case& c : cases) {
        TwoPhaseLfo lfo;
        ASSERT_EQ(lfo.init(kRate), 0);
        lfo.message(frequencyMessage(kHz, c.word), TwoPhaseLfo::kCodeFrequency);
        EXPECT_EQ(lfo.frequency(), kHz);
        double worstA = 0.0, worstB = 0.0;
        // 40000 ticks at 3 Hz and 48 kHz cover 2.5 cycles, so both values pass the table's end.
        for (int n = 1; n <= 40000; ++n) {
            lfo.tick();
            const double cycles = static_cast<double>(kHz) * n / kRate;
            worstA = std::max(worstA, std::fabs(lfo.valueA() - std::sin(kTwoPi * cycles)));
            worstB = std::max(worstB,
                              std::fabs(lfo.valueB() - std::sin(kTwoPi * (cycles - c.lagCycles))));
        }
        EXPECT_LT(worstA, 3e-3) << c.word;
        EXPECT_LT(worstB, 3e-3) << c.word;
    }
}

TEST(TwoPhaseLfo, DepthsReadTheirOwnValues) {
    TwoPhaseLfo lfo;
    lfo.init(8192.0f);
    // An offset of 1 lags by half a cycle. After a quarter cycle the first value is 1 and the
    // second -1, hence the depths 4 and 1/4.
    lfo.message(frequencyMessage(1.0f, 1.0f), TwoPhaseLfo::kCodeFrequency);
    for (int i = 0; i < 2048; ++i)
        lfo.tick();
    EXPECT_NEAR(lfo.depthA(1.0f), 4.0f, 2e-3f);
    EXPECT_NEAR(lfo.depthB(1.0f), 0.25f, 2e-3f);
    // The new rate applies to the frequency already set, without another message, and the phase
    // continues from where it stood.
    lfo.setSampleRate(16384.0f); // half a point per tick from here on
    const float before = lfo.phase();
    lfo.tick();
    EXPECT_NEAR(lfo.phase() - before, 0.5f, 1e-3f);
}

} // namespace
} // namespace table_lfo_test
