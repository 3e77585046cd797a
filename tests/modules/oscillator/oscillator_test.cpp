#include "oscillator_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

namespace osctest {
namespace {

constexpr double kTicksPerSecond44 = 512.0 * 44100.0;

// Largest |a[n] - a[n + lag]| over [from, to).
double periodicityError(const std::vector<float>& a, std::size_t lag, std::size_t from,
                        std::size_t to) {
    double worst = 0.0;
    for (std::size_t n = from; n < to && n + lag < a.size(); ++n)
        worst = std::max(worst, static_cast<double>(std::fabs(a[n] - a[n + lag])));
    return worst;
}

// Largest magnitude; infinite when a value is not finite.
float peak(const std::vector<float>& a) {
    float p = 0.0f;
    for (float x : a)
        p = std::isfinite(x) ? std::max(p, std::fabs(x)) : std::numeric_limits<float>::infinity();
    return p;
}

bool allFinite(const std::vector<float>& a) {
    return std::all_of(a.begin(), a.end(), [](float x) { return std::isfinite(x); });
}

// ---------------------------------------------------------------------------------------------
// Waveforms

struct ShapeCase {
    float width;
    double duty;    // fraction of pulse samples above 0
    double highEnd; // saw value at the end of the high part
};

class OscillatorShape : public ::testing::TestWithParam<ShapeCase> {};

// 441 Hz is exactly 100 samples per period at 44100 Hz (51200 ticks).
TEST_P(OscillatorShape, SawAndPulseAt441Hz) {
    const ShapeCase c = GetParam();
    Rig rig;
    rig.set(0, {441.0f, c.width});
    rig.acquire(0, {});
    rig.run(60);
    const std::vector<float>& saw = rig.out.saw;
    const std::vector<float>& pulse = rig.out.pulse;
    ASSERT_TRUE(allFinite(saw) && allFinite(pulse));
    const std::size_t from = 1000;
    const std::size_t to = from + 1000;

    const auto high =
        std::count_if(pulse.begin() + from, pulse.begin() + to, [](float x) { return x > 0.0f; });
    EXPECT_NEAR(static_cast<double>(high) / (to - from), c.duty, 0.011);

    // Overall range of the saw: +0.5 to -0.5, with the steps' ringing on top.
    const auto [lo, hi] = std::minmax_element(saw.begin() + from, saw.begin() + to);
    EXPECT_NEAR(*hi, 0.5, 0.1);
    EXPECT_NEAR(*lo, -0.5, 0.1);

    // Away from the steps the saw falls by 1 / (P - W) per tick: 100 / (100 - 100 w) samples.
    const double fall = 1.0 / (100.0 * (1.0 - c.width));
    const double jitter = 0.001;
    std::vector<double> slopes;
    for (std::size_t n = from; n < to; ++n) {
        const double d = saw[n] - saw[n + 1];
        if (std::fabs(d - fall) < 0.2 * fall) slopes.push_back(d);
    }
    ASSERT_GT(slopes.size(), (to - from) / 3);
    const double mean = std::accumulate(slopes.begin(), slopes.end(), 0.0) / slopes.size();
    EXPECT_NEAR(mean, fall, fall * 0.01);

    if (c.width == 0.0f) {
        // A plain falling saw: the pulse never leaves its low level.
        for (std::size_t n = from; n < to; ++n)
            ASSERT_NEAR(pulse[n], -0.5f, 1e-3f) << n;
    } else {
        // Just before the high part ends the saw is at 0.5 - W / (P - W).
        std::vector<double> ends;
        for (double t : crossings(pulse, false, 0.0, from)) {
            if (t > to) break;
            ends.push_back(interpolate(saw, t - 3.0) - 3.0 * fall);
        }
        ASSERT_GE(ends.size(), 8u);
        for (double e : ends)
            EXPECT_NEAR(e, c.highEnd, 0.01 + jitter);
    }
    if (c.width == 0.5f) {
        // Two equal teeth: the saw repeats after half a period.
        double sum = 0.0;
        for (std::size_t n = from; n < to; ++n)
            sum += std::fabs(saw[n] - saw[n + 50]);
        EXPECT_LT(sum / (to - from), 0.01);
        double opposite = 0.0;
        for (std::size_t n = from; n < to; ++n)
            opposite = std::max(opposite, std::fabs(static_cast<double>(pulse[n] + pulse[n + 50])));
        EXPECT_LT(opposite, 0.06); // the pulse's halves mirror each other
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, OscillatorShape,
                         ::testing::Values(ShapeCase{0.0f, 0.0, 0.5},
                                           ShapeCase{0.25f, 0.25, 0.5 - 1.0 / 3.0},
                                           ShapeCase{0.5f, 0.5, -0.5}));

// ---------------------------------------------------------------------------------------------
// Start from the seeds

struct StartCase {
    int number;
    float width;
    float pulse; // level of the first pulse samples
    bool randomStart = true;
};

TEST(OscillatorStart, FirstSamplesFollowTheSeedOfEachOscillator) {
    // x3 starts at 0.1 k and steps once: x3 = 4 * 0.999 * x3 (1 - x3); the ramp starts at
    // 0.5 - x3 and falls by the slope before the first sample is written.
    // Without the random start the ramp starts at +0.5: in the low part at width 0 (no high
    // part), in the high part otherwise.
    const StartCase cases[] = {{1, 0.0f, -0.5f},        {2, 0.0f, -0.5f},      {1, 0.5f, 0.5f},
                               {2, 0.5f, 0.5f},         {1, 0.25f, -0.5f},     {2, 0.25f, -0.5f},
                               {1, 0.0f, -0.5f, false}, {2, 0.3f, 0.5f, false}};
    for (const StartCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "oscillator " << c.number << " width " << c.width
                                        << (c.randomStart ? "" : ", no random start"));
        // 220.5 Hz: 200 samples a period, no step within reach of the first samples.
        Rig rig(c.number);
        if (!c.randomStart) rig.osc.message(ModuleMessage().setI(9, 0), 4);
        rig.set(0, {220.5f, c.width});
        rig.acquire(0, {});
        rig.run(1);
        const double x = 0.1 * c.number;
        const double x3 = c.randomStart ? 4.0 * 0.999 * x * (1.0 - x) : 0.0;
        const double slope = 1.0 / (200.0 * (1.0 - c.width));
        for (int n = 0; n < 4; ++n)
            EXPECT_NEAR(rig.out.saw[n], 0.5 - x3 - (n + 1) * slope, 1e-5) << n;
        EXPECT_EQ(rig.out.pulse[0], c.pulse);
        EXPECT_NEAR(rig.out.sine[0], std::sin(2.0 * kPi * 220.5 / 44100.0), 1e-5);
    }
}

TEST(OscillatorStart, RestartClearsTheRingsAndTakesTheNextStartValue) {
    Rig rig(1);
    VoiceSettings s{110.25f, 0.0f};
    rig.set(0, s);
    rig.acquire(0, {});
    rig.run(10);
    s.state = engine::kVoiceIdle;
    rig.set(0, s);
    rig.run(2);
    for (std::size_t n = 10 * kBlock; n < 12 * kBlock; ++n)
        ASSERT_EQ(rig.out.saw[n], 0.0f);
    s.state = engine::kVoicePlaying;
    rig.set(0, s);
    rig.run(1);
    double x = 0.1;
    x = 4.0 * 0.999 * x * (1.0 - x);
    x = 4.0 * 0.999 * x * (1.0 - x);
    EXPECT_NEAR(rig.out.saw[12 * kBlock], 0.5 - x - 0.0025, 1e-4);
    EXPECT_NEAR(rig.out.sine[12 * kBlock], std::sin(2.0 * kPi * 110.25 / 44100.0), 1e-5);
}

// ---------------------------------------------------------------------------------------------
// Frequency

struct FrequencyCase {
    const char* what;
    float base;
    float fm1; // exponential, control rate
    float fm3; // linear
    bool audioRate;
    double expected;
    double tolerance;      // relative
    float fm1Level = 1.0f; // code 7, words 13 and 15
    float fm3Level = 1.0f;
};

TEST(OscillatorFrequency, BaseAndModulatedFrequencies) {
    const FrequencyCase cases[] = {
        {"2 kHz", 2000.0f, 0.0f, 0.0f, false, 2000.0, 1e-4},
        {"10 kHz", 10000.0f, 0.0f, 0.0f, false, 10000.0, 1e-4},
        {"FM1 0.25 doubles", 1000.0f, 0.25f, 0.0f, false, 2000.0, 1e-4},
        {"FM1 0.25 doubles, audio-rate source", 1000.0f, 0.25f, 0.0f, true, 2000.0, 1e-4},
        {"FM1 -0.25 halves", 4000.0f, -0.25f, 0.0f, false, 2000.0, 1e-4},
        {"FM3 0.01 adds 100 Hz", 2000.0f, 0.0f, 0.01f, false, 2100.0, 1e-4},
        {"FM3 0.01 adds 100 Hz, audio-rate source", 2000.0f, 0.0f, 0.01f, true, 2100.0, 1e-4},
        {"FM1 at the table's top: 16^3", 1.0f, 3.0f, 0.0f, false, 4096.0, 1e-4},
        {"FM1 beyond the table: 16^3", 1.0f, 7.5f, 0.0f, false, 4096.0, 1e-4},
        {"FM1 just below the top", 1.0f, 2.999f, 0.0f, false, 4096.0 * std::pow(16.0, -0.001),
         2e-4},
        {"modulated above 20 kHz is held", 15000.0f, 0.25f, 0.0f, false, 20000.0, 1e-4},
        {"linear FM below the floor is held", 100.0f, 0.0f, -1.0f, false, 0.0107, 1e-3},
        {"FM1 level 2", 1000.0f, 0.125f, 0.0f, false, 2000.0, 1e-4, 2.0f},
        {"FM3 level 0.5, audio-rate source", 2000.0f, 0.0f, 0.02f, true, 2100.0, 1e-4, 1.0f, 0.5f},
        {"a NaN modulation leaves the base", 2000.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f,
         false, 2000.0, 1e-4},
    };
    for (const FrequencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        Source fm1(c.fm1, !c.audioRate);
        Source fm3(c.fm3, !c.audioRate);
        rig.osc.message(ModuleMessage()
                            .setF(13, c.fm1Level)
                            .setF(14, 1.0f)
                            .setF(15, c.fm3Level)
                            .setF(16, 1.0f)
                            .setF(17, 1.0f),
                        7);
        if (c.fm1 != 0.0f) rig.osc.connectInput(Oscillator::kFm1, &fm1.port, 0);
        if (c.fm3 != 0.0f) rig.osc.connectInput(Oscillator::kFm3, &fm3.port, 0);
        rig.set(0, {c.base, 0.3f});
        rig.acquire(0, {false, true, false, true, true, false});
        const int blocks = c.expected < 1.0 ? 4 : 1100;
        rig.run(blocks);
        EXPECT_NEAR(rig.ports[4]->frequency, c.expected, c.expected * c.tolerance);
        if (c.expected < 1.0) continue;
        EXPECT_NEAR(measureFrequency(rig.out.pulse, 44100.0, 500), c.expected,
                    c.expected * c.tolerance);
        EXPECT_NEAR(measureFrequency(rig.out.sine, 44100.0, 500), c.expected,
                    c.expected * c.tolerance);
    }
}

TEST(OscillatorFrequency, ChangeReachesTheOutputOneBlockAfterItsMessage) {
    Rig steady;
    Rig changed;
    for (Rig* r : {&steady, &changed}) {
        r->set(0, {1000.0f, 0.5f});
        r->acquire(0, {false, false, false, true, false, false});
        r->run(20);
    }
    changed.set(0, {2000.0f, 0.5f});
    steady.run(3);
    changed.run(3);
    const std::size_t first = 20 * kBlock; // the block rendered with the message
    for (std::size_t n = 0; n < first + kBlock; ++n)
        ASSERT_EQ(steady.out.sine[n], changed.out.sine[n]) << n;
    // From the next block on the sine turns by 2 pi 2000 / 44100 per sample:
    // x[n - 1] + x[n + 1] = 2 cos(w) x[n].
    double num = 0.0;
    double den = 0.0;
    const std::vector<float>& x = changed.out.sine;
    for (std::size_t n = first + kBlock + 1; n + 1 < first + 3 * kBlock; ++n) {
        num += (x[n - 1] + x[n + 1]) * x[n];
        den += 2.0 * x[n] * x[n];
    }
    EXPECT_NEAR(std::acos(num / den), 2.0 * kPi * 2000.0 / 44100.0, 1e-3);
}

// Drift: x2 starts at 0.2 k and steps once per generated chunk as x2 = 4 x2 (1 - x2) (held off
// 0 and 1); the smoothed drift moves toward 1 - 2 x2 by the smoothing coefficient; the base
// frequency is multiplied by 1 + drift x depth at each chunk until the next pitch message. Two
// chunks run in a voice's first block, one in every later block. Oscillator 6 starts outside
// the map's range (x2 = 1.2) and is caught by the guard.
TEST(OscillatorFrequency, DriftFollowsTheSeededMap) {
    for (int number : {1, 3, 6}) {
        SCOPED_TRACE(testing::Message() << "oscillator " << number);
        Rig rig(number);
        rig.osc.message(ModuleMessage().setF(11, 0.3f).setF(12, 0.05f), 6);
        rig.set(0, {1000.0f, 0.5f});
        rig.acquire(0, {false, false, false, false, true, false});
        double x2 = 0.2 * number;
        double drift = 0.0;
        auto step = [&](float base) {
            x2 = 4.0 * x2 * (1.0 - x2);
            if (x2 < 1e-12) x2 = 1e-6;
            if (x2 > 0.9999999999999) x2 = 0.999999;
            drift -= (drift - (1.0 - 2.0 * x2)) * static_cast<double>(0.3f);
            return static_cast<float>(base * (1.0 + drift * static_cast<double>(0.05f)));
        };
        for (int b = 0; b < 30; ++b) {
            rig.block();
            float expected = step(1000.0f);
            if (b == 0) expected = step(expected);
            ASSERT_NEAR(rig.ports[4]->frequency, expected, 1e-3f) << b;
        }
    }
}

TEST(OscillatorFrequency, MessageValuesAreHeldInRange) {
    struct Case {
        float frequency;
        float width;
        float expectedFrequency;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{1e9f, 0.5f, 20000.0f}, {-5.0f, 0.5f, 0.0107f}, {nan, 0.5f, 1.0f},
                          {inf, nan, 20000.0f},   {440.0f, 7.0f, 440.0f}, {440.0f, -3.0f, 440.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, width " << c.width);
        Rig rig;
        rig.set(0, {c.frequency, c.width});
        rig.acquire(0, {true, true, true, true, true, true});
        rig.run(30);
        EXPECT_NEAR(rig.ports[4]->frequency, c.expectedFrequency, c.expectedFrequency * 1e-4);
        EXPECT_TRUE(allFinite(rig.out.saw) && allFinite(rig.out.pulse) &&
                    allFinite(rig.out.triangle) && allFinite(rig.out.sine));
    }
}

// ---------------------------------------------------------------------------------------------
// Band-limiting

struct AliasCase {
    float sampleRate;
};

class OscillatorAliasing : public ::testing::TestWithParam<AliasCase> {};

// The saw's spectrum over 32768 samples (Blackman-Harris window, sidelobes below -92 dB): the
// energy in the bins within 8 of each harmonic below Nyquist against the energy in every other
// bin above DC. A harmonic above Nyquist folds back between the harmonics, so that second
// energy is the aliased energy. The period is a whole number of ticks, so the harmonics sit at
// exactly k times the frequency the sync output reports.
TEST_P(OscillatorAliasing, SawAt5kHzAliasesFarBelowItsHarmonics) {
    const float sr = GetParam().sampleRate;
    Rig rig(1, sr);
    rig.set(0, {5000.0f, 0.0f});
    rig.acquire(0, {true, false, false, false, true, false});
    const std::size_t n = 32768;
    rig.run(static_cast<int>(n / kBlock) + 60);
    const double f = rig.ports[4]->frequency;
    const double ticksPerSecond = rig.osc.ticksPerSample() * static_cast<double>(sr);
    const double exact = ticksPerSecond / std::floor(ticksPerSecond / f + 0.5);
    const double ours = aliasRatioDb(powerSpectrum(rig.out.saw, 2000, n), exact, sr, n);

    std::vector<float> naive(rig.out.saw.size());
    for (std::size_t i = 0; i < naive.size(); ++i) {
        const double p = std::fmod(static_cast<double>(i) * exact / sr, 1.0);
        naive[i] = static_cast<float>(0.5 - p);
    }
    const double plain = aliasRatioDb(powerSpectrum(naive, 2000, n), exact, sr, n);
    RecordProperty("alias_db", std::to_string(ours));
    RecordProperty("naive_alias_db", std::to_string(plain));
    EXPECT_LT(ours, -40.0);
    EXPECT_LT(ours, plain - 25.0);
}

INSTANTIATE_TEST_SUITE_P(RateClasses, OscillatorAliasing,
                         ::testing::Values(AliasCase{44100.0f}, AliasCase{48000.0f},
                                           AliasCase{96000.0f}));

// ---------------------------------------------------------------------------------------------
// Edge timing

struct TimingCase {
    std::int64_t periodTicks;
    float width;
};

// Periods of a whole number of ticks but not of samples, above 1500 Hz (no per-edge jitter).
// Every rising edge of the pulse comes one period after the last, to 0.01 sample, whatever the
// fraction of a sample it falls on (crossings found on the sinc-interpolated signal). The
// falling edge is placed by the pulse's mean over a whole number of periods that is also a
// whole number of samples: W / P - 0.5 for edges at the exact ticks (a band-limited step keeps
// the area of the ideal one; the crossings of a narrow pulse are pulled by the other step's
// ringing, its mean is not).
TEST(OscillatorEdges, EdgesAreTimedToTheTickAtNonIntegerPeriods) {
    const TimingCase cases[] = {{10426, 0.5f}, {10427, 0.3f}, {7777, 0.5f}, {4003, 0.7f}};
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.periodTicks << " ticks, width " << c.width);
        Rig rig;
        rig.set(0, {static_cast<float>(kTicksPerSecond44 / c.periodTicks), c.width});
        rig.acquire(0, {false, true, false, false, false, false});
        rig.run(400);
        const double period = c.periodTicks / 512.0;
        const std::vector<double> up = crossings(rig.out.pulse, true, 0.0, 200);
        ASSERT_GT(up.size(), 50u);
        double spread = 0.0;
        for (std::size_t k = 1; k < up.size(); ++k) {
            ASSERT_NEAR(up[k] - up[k - 1], period, 0.01) << k;
            spread = std::max(spread, std::fabs(std::fmod(up[k], 1.0) - std::fmod(up[0], 1.0)));
        }
        EXPECT_GT(spread, 0.5); // the edges fall on many fractions of a sample

        std::int64_t p = c.periodTicks;
        std::int64_t w =
            static_cast<std::int64_t>(std::floor(p * static_cast<double>(c.width) + 0.5));
        if (c.width == 0.5f) w = p / 2, p = 2 * w;
        const std::size_t samples = static_cast<std::size_t>(p / std::gcd(p, std::int64_t{512}));
        ASSERT_LT(samples + 1000, rig.out.pulse.size());
        const double mean = std::accumulate(rig.out.pulse.begin() + 1000,
                                            rig.out.pulse.begin() + 1000 + samples, 0.0) /
                            samples;
        EXPECT_NEAR((mean + 0.5) * period, static_cast<double>(w) / 512.0, 0.01);
    }
}

// ---------------------------------------------------------------------------------------------
// Width

// Below 32 Hz every edge's size is jittered by up to 0.6 %. Over twenty seconds (1200 edges)
// the pulse still settles at +-0.5 after each edge, within the jitter of one edge: the level
// does not wander.
TEST(OscillatorWidth, JitteredPulseKeepsItsLevels) {
    Rig rig;
    rig.set(0, {30.0f, 0.5f});
    rig.acquire(0, {true, true, false, false, false, false});
    rig.run(20000);
    const std::vector<float>& pulse = rig.out.pulse;
    // Samples further than a step's reach (16 samples) from every edge.
    const std::size_t from = pulse.size() - 44100;
    std::vector<bool> nearEdge(pulse.size(), false);
    for (std::size_t n = from - 20; n < pulse.size(); ++n)
        if ((pulse[n - 1] < 0.0f) != (pulse[n] < 0.0f))
            for (std::size_t k = n - 18; k < std::min(n + 18, pulse.size()); ++k)
                nearEdge[k] = true;
    std::size_t settled = 0;
    for (std::size_t n = from; n + 20 < pulse.size(); ++n) { // the next edge may follow the end
        if (nearEdge[n]) continue;
        ++settled;
        ASSERT_NEAR(std::fabs(pulse[n]), 0.5f, 0.007f) << n;
    }
    EXPECT_GT(settled, 40000u);
    const auto [lo, hi] = std::minmax_element(rig.out.saw.end() - 44100, rig.out.saw.end());
    EXPECT_LT(*hi, 0.6f);
    EXPECT_GT(*lo, -0.6f);
}

TEST(OscillatorWidth, WidthChangesTakeEffectAtTheNextHighPart) {
    Rig rig;
    rig.set(0, {441.0f, 0.25f});
    rig.osc.message(ModuleMessage().setI(10, 1), 5); // no per-edge jitter
    rig.acquire(0, {false, true, false, false, false, false});
    rig.run(20);
    rig.set(0, {441.0f, 0.5f});
    rig.run(40);
    const std::vector<double> up = crossings(rig.out.pulse, true, 0.0, 300);
    const std::vector<double> down = crossings(rig.out.pulse, false, 0.0, 300);
    double last = 0.0;
    for (std::size_t k = 1; k < up.size(); ++k) {
        // Each period keeps its length: the width never changes inside one.
        ASSERT_NEAR(up[k] - up[k - 1], 100.0, 0.01) << k;
        const auto d = std::upper_bound(down.begin(), down.end(), up[k - 1]);
        ASSERT_NE(d, down.end());
        const double high = *d - up[k - 1];
        EXPECT_GE(high, last - 0.01);
        last = high;
    }
    EXPECT_NEAR(last, 50.0, 0.01);
}

TEST(OscillatorWidth, PulseWidthModulationIsHeldAt95Percent) {
    struct Case {
        float base;
        float pwm1;
        float pwm2;
        double duty;
        float level1 = 1.0f; // code 8, words 13 and 14
        float level2 = 1.0f;
    };
    const Case cases[] = {{0.5f, 1.0f, 0.0f, 0.95},
                          {0.2f, 0.2f, 0.2f, 0.4},
                          {0.3f, -2.0f, 0.0f, 0.0},
                          {0.2f, 0.2f, 0.2f, 0.5, 2.0f, 1.0f},
                          {0.2f, 0.2f, 0.2f, 0.2, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.level1 << " x " << c.pwm1 << " + "
                                        << c.level2 << " x " << c.pwm2);
        Rig rig;
        rig.osc.message(ModuleMessage().setF(13, c.level1).setF(14, c.level2), 8);
        Source p1(c.pwm1);
        Source p2(c.pwm2);
        rig.osc.connectInput(Oscillator::kPwm1, &p1.port, 0);
        rig.osc.connectInput(Oscillator::kPwm2, &p2.port, 0);
        rig.set(0, {441.0f, c.base});
        rig.acquire(0, {false, true, false, false, false, false});
        rig.run(60);
        const auto high = std::count_if(rig.out.pulse.begin() + 1000, rig.out.pulse.end(),
                                        [](float x) { return x > 0.0f; });
        EXPECT_NEAR(static_cast<double>(high) / (rig.out.pulse.size() - 1000), c.duty, 0.011);
    }
}

// ---------------------------------------------------------------------------------------------
// Sync

// Master: oscillator 1 at 2205 Hz, 20 samples a period. Slave: oscillator 2 at 17 samples a
// period. Mode 1 restarts the slave at every master wrap; mode 2 only at a wrap that comes in the
// last quarter of the slave's period: 3, 6, 9, 12 samples into it are ignored, 15 is taken, so
// the slave repeats every 5 master periods.
TEST(OscillatorSync, SlaveFollowsTheMasterAndModeTwoIgnoresEarlyWraps) {
    struct Case {
        int mode;
        std::size_t repeats;    // slave period in samples
        std::size_t notRepeats; // a lag at which it must differ
    };
    const Case cases[] = {{0, 17, 20}, {1, 20, 17}, {2, 100, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Rig master(1);
        master.set(0, {2205.0f, 0.5f});
        master.acquire(0, {false, false, false, false, true, false});
        Rig slave(2);
        slave.set(0, {static_cast<float>(kTicksPerSecond44 / (17 * 512)), 0.3f,
                      engine::kVoicePlaying, 0, c.mode});
        slave.acquire(0, {true, true, false, false, false, false});
        slave.osc.connectInput(Oscillator::kSyncIn, master.ports[4], 0);
        ASSERT_EQ(slave.osc.inputPort(Oscillator::kSyncIn, 0), master.ports[4]);
        for (int b = 0; b < 80; ++b) {
            master.block();
            slave.block();
        }
        const std::size_t from = 1000;
        const std::size_t to = 3000;
        EXPECT_LT(periodicityError(slave.out.saw, c.repeats, from, to), 1e-3);
        EXPECT_LT(periodicityError(slave.out.pulse, c.repeats, from, to), 1e-3);
        EXPECT_GT(periodicityError(slave.out.saw, c.notRepeats, from, to), 0.05);
        EXPECT_TRUE(allFinite(slave.out.saw));
    }
}

// A slave slower than its master is in its low part at every master wrap: its pulse rises
// exactly at the master's wrap, one block later (the slave reads the master's output block while
// it generates a block ahead). The master's period is not a whole number of samples.
TEST(OscillatorSync, SyncEdgesLandOnTheMastersWrap) {
    Rig master(1);
    master.set(0, {static_cast<float>(kTicksPerSecond44 / 10426), 0.5f});
    master.acquire(0, {false, true, false, false, true, false});
    Rig slave(2);
    slave.set(
        0, {static_cast<float>(kTicksPerSecond44 / (25 * 512)), 0.3f, engine::kVoicePlaying, 0, 1});
    slave.acquire(0, {false, true, false, false, false, false});
    slave.osc.connectInput(Oscillator::kSyncIn, master.ports[4], 0);
    for (int b = 0; b < 60; ++b) {
        master.block();
        slave.block();
    }
    const std::vector<double> wraps = crossings(master.out.pulse, true, 0.0, 300);
    const std::vector<double> rises = crossings(slave.out.pulse, true, 0.0, 300 + kBlock);
    ASSERT_GT(rises.size(), 50u);
    for (double r : rises) {
        const auto w = std::lower_bound(wraps.begin(), wraps.end(), r - kBlock - 0.5);
        ASSERT_NE(w, wraps.end());
        ASSERT_NEAR(r - kBlock, *w, 0.01) << r;
    }
}

TEST(OscillatorSync, OnlyAnotherOscillatorsSyncOutputIsAccepted) {
    Rig rig;
    Rig other(2);
    other.acquire(0, {false, false, false, false, true, true});
    Source signal(0.0f);
    engine::GateState gate;
    Source gatePort(0.0f, true, engine::kPortGate);
    gatePort.port.gate = &gate;
    for (const VoicePort* p : {&signal.port, &gatePort.port, other.ports[5]}) {
        rig.osc.connectInput(Oscillator::kSyncIn, p, 0);
        EXPECT_EQ(rig.osc.inputPort(Oscillator::kSyncIn, 0), nullptr);
    }
    rig.osc.connectInput(Oscillator::kSyncIn, other.ports[4], 0);
    EXPECT_EQ(rig.osc.inputPort(Oscillator::kSyncIn, 0), other.ports[4]);
    rig.osc.disconnectInput(Oscillator::kSyncIn, 0);
    EXPECT_EQ(rig.osc.inputPort(Oscillator::kSyncIn, 0), nullptr);
}

// Two slaves on one master both follow it (a wrap is not used up by the first slave).
TEST(OscillatorSync, TwoSlavesOfOneMasterBothFollowIt) {
    Rig master(1);
    master.set(0, {2205.0f, 0.5f});
    master.acquire(0, {false, false, false, false, true, false});
    Rig slave(2);
    for (int v = 0; v < 2; ++v) {
        slave.set(v, {static_cast<float>(kTicksPerSecond44 / (17 * 512)), 0.3f,
                      engine::kVoicePlaying, 0, 1});
        slave.osc.connectInput(Oscillator::kSyncIn, master.ports[4], v);
    }
    VoicePort* second = slave.osc.acquireOutput(Oscillator::kSaw, 1);
    slave.acquire(0, {true, false, false, false, false, false});
    std::vector<float> other;
    for (int b = 0; b < 80; ++b) {
        master.block();
        slave.block();
        other.insert(other.end(), second->data, second->data + kBlock);
    }
    EXPECT_LT(periodicityError(slave.out.saw, 20, 1000, 3000), 1e-3);
    EXPECT_LT(periodicityError(other, 20, 1000, 3000), 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Triangle

TEST(OscillatorTriangle, LeakyAndDirectTriangles) {
    for (bool low : {false, true}) {
        SCOPED_TRACE(low ? "direct" : "leaky integrator");
        Rig rig;
        if (low) rig.osc.message(ModuleMessage().setI(10, 1), 5);
        rig.set(0, {441.0f, 0.5f});
        rig.acquire(0, {false, true, true, false, false, false});
        rig.run(80);
        const std::vector<float>& t = rig.out.triangle;
        ASSERT_TRUE(allFinite(t));
        const std::size_t from = 2000;
        const auto [lo, hi] = std::minmax_element(t.begin() + from, t.end());
        // About one peak to peak, centred, one period of 100 samples.
        EXPECT_NEAR(*hi - *lo, 1.0, low ? 0.01 : 0.3);
        EXPECT_NEAR(*hi + *lo, 0.0, 0.05);
        EXPECT_LT(periodicityError(t, 100, from, t.size() - 100), low ? 1e-3 : 0.02);
        EXPECT_GT(periodicityError(t, 50, from, t.size() - 100), 0.5);
        if (low) {
            // Straight segments: rising 1 / 50 per sample, then falling.
            std::size_t straight = 0;
            for (std::size_t n = from; n + 1 < t.size(); ++n)
                if (std::fabs(std::fabs(t[n + 1] - t[n]) - 0.02) < 1e-4) ++straight;
            EXPECT_GT(straight, (t.size() - from) * 9 / 10);
        }
    }
}

// The leaky triangle's DC removal follows the pitch: a voice that started high and then plays
// lower has the level of one that started at the lower pitch.
TEST(OscillatorTriangle, LevelFollowsAPitchChangeOfARunningVoice) {
    struct Case {
        float startHz, endHz, width;
    };
    const Case cases[] = {{4000.0f, 100.0f, 0.5f}, {4000.0f, 440.0f, 0.5f},
                          {4000.0f, 100.0f, 0.2f}, {100.0f, 4000.0f, 0.5f}};
    auto peakToPeak = [](const std::vector<float>& t, std::size_t count) {
        const auto [lo, hi] = std::minmax_element(t.end() - static_cast<long>(count), t.end());
        return static_cast<double>(*hi - *lo);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startHz) + " Hz to " + std::to_string(c.endHz) + " Hz");
        Rig moved;
        Rig direct;
        moved.set(0, {c.startHz, c.width});
        moved.acquire(0, {false, false, true, false, false, false});
        moved.run(40);
        moved.set(0, {c.endHz, c.width});
        direct.set(0, {c.endHz, c.width});
        direct.acquire(0, {false, false, true, false, false, false});
        moved.run(200);
        direct.run(200);
        ASSERT_TRUE(allFinite(moved.out.triangle));
        const double want = peakToPeak(direct.out.triangle, 2000);
        EXPECT_GT(want, 0.3);
        EXPECT_NEAR(peakToPeak(moved.out.triangle, 2000), want, 0.03 * want);
    }
}

TEST(OscillatorTriangle, RangeFlagChangeFadesTheTriangleIn) {
    Rig rig;
    rig.set(0, {441.0f, 0.5f});
    rig.acquire(0, {false, false, true, false, false, false});
    rig.run(40);
    const std::size_t at = rig.out.triangle.size();
    rig.osc.message(ModuleMessage().setI(10, 1), 5);
    rig.run(10);
    const std::vector<float>& t = rig.out.triangle;
    EXPECT_LT(std::fabs(t[at]), 0.03);
    // The 2 ms fade: well below full level after 10 samples, full after 10 ms.
    double early = 0.0;
    for (std::size_t n = at; n < at + 10; ++n)
        early = std::max(early, static_cast<double>(std::fabs(t[n])));
    EXPECT_LT(early, 0.25);
    const auto [lo, hi] = std::minmax_element(t.end() - 200, t.end());
    EXPECT_NEAR(*hi - *lo, 1.0, 0.02);
}

// A width whose high part rounds to no tick is width 0: no division by it.
TEST(OscillatorTriangle, TinyWidthAtTheTopFrequencyStaysFinite) {
    Rig rig;
    rig.osc.message(ModuleMessage().setI(10, 1), 5);
    rig.set(0, {20000.0f, 1e-5f});
    rig.acquire(0, {true, true, true, true, true, true});
    rig.run(20);
    EXPECT_TRUE(allFinite(rig.out.triangle) && allFinite(rig.out.saw));
    for (float p : rig.out.pulse)
        ASSERT_NEAR(p, -0.5f, 1e-3f);
}

// ---------------------------------------------------------------------------------------------
// Long periods

// 0.0107 Hz at 192 kHz is 3.7e10 ticks a period: phases and periods beyond 32 bits.
TEST(OscillatorPhase, LowestFrequencyAtTheHighestRateKeepsItsPhase) {
    Rig rig(1, 192000.0f);
    rig.set(0, {0.0107f, 0.5f});
    rig.acquire(0, {true, true, false, false, true, false});
    rig.run(4);
    const double ticksPerSecond = 2048.0 * 192000.0;
    const double period = std::floor(ticksPerSecond / 0.0107 / 2.0 + 0.5) * 2.0;
    const double x3 = 4.0 * 0.999 * 0.1 * 0.9;
    // High part (width 0.5): the phase grows from x3 (P - W) by 2048 a sample.
    const std::int64_t first = rig.out.sync[0];
    EXPECT_GT(first, std::int64_t{1} << 32);
    EXPECT_NEAR(static_cast<double>(first), x3 * period / 2.0, 2048.0 * 2.0);
    for (std::size_t n = 1; n < rig.out.sync.size(); ++n)
        ASSERT_EQ(rig.out.sync[n] - rig.out.sync[n - 1], 2048) << n;
    EXPECT_NEAR(rig.out.saw[0], 0.5 - x3, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Trigger

TEST(OscillatorTrigger, GateFollowsThePulseUnlessModulationIsAudioRate) {
    for (bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "audio-rate FM" : "control-rate FM");
        Rig rig;
        Source fm(0.0f, !audio);
        rig.osc.connectInput(Oscillator::kFm2, &fm.port, 0);
        rig.set(0, {200.0f, 0.5f});
        rig.acquire(0, {false, true, false, false, false, true});
        rig.run(40);
        for (std::size_t b = 2; b < rig.out.trigger.size(); ++b) {
            const auto first = rig.out.pulse.begin() + static_cast<long>(b * kBlock);
            const bool high = std::any_of(first, first + kBlock, [](float x) { return x > 0.0f; });
            ASSERT_EQ(rig.out.trigger[b], !audio && high ? 1 : 0) << b;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Lifecycle and voices

TEST(OscillatorLifecycle, ReleasingTheLastOutputClearsEveryOutputOnce) {
    Rig rig;
    rig.set(0, {441.0f, 0.5f});
    rig.acquire(0, {true, true, true, true, true, true});
    rig.run(10);
    EXPECT_TRUE(rig.osc.isActive());
    for (int kind : {1, 2, 3, 4, 16, 17})
        EXPECT_EQ(rig.osc.releaseOutput(kind, 0), 0);
    EXPECT_FALSE(rig.osc.isActive());
    rig.osc.process();
    for (int slot : {0, 1, 2, 3}) {
        const VoicePort* p = rig.ports[static_cast<std::size_t>(slot)];
        for (int n = -p->historyLength; n < kBlock; ++n)
            ASSERT_EQ(p->data[n], 0.0f) << slot;
    }
    const VoicePort* sync = rig.ports[4];
    for (int n = -sync->historyLength; n < kBlock; ++n)
        ASSERT_EQ(sync->syncPhases[n], Oscillator::kNoPhase);
    EXPECT_EQ(rig.ports[5]->gate->gate, 0);

    // In use again, the voice starts afresh from the next start value.
    rig.ports.clear();
    rig.acquire(0, {true, false, false, false, false, false});
    rig.out = Signals{};
    rig.set(0, {110.25f, 0.0f});
    rig.run(1);
    double x = 0.1;
    x = 4.0 * 0.999 * x * (1.0 - x);
    x = 4.0 * 0.999 * x * (1.0 - x);
    EXPECT_NEAR(rig.out.saw[0], 0.5 - x - 0.0025, 1e-4);
}

TEST(OscillatorLifecycle, UnknownKindsAndCodesChangeNothing) {
    Rig rig;
    EXPECT_EQ(rig.osc.acquireOutput(5, 0), nullptr);
    EXPECT_EQ(rig.osc.acquireOutput(1, 32), nullptr);
    EXPECT_FALSE(rig.osc.isActive());
    Source s(0.0f);
    rig.osc.connectInput(8, &s.port, 0);
    rig.osc.connectInput(17, &s.port, 0);
    EXPECT_EQ(rig.osc.inputPort(8, 0), nullptr);
    EXPECT_EQ(rig.osc.releaseOutput(1, 0), 0);
    for (int code : {-1, 0, 1, 14, 99})
        EXPECT_EQ(rig.osc.message(ModuleMessage().setI(0, 1), code), 0);
    EXPECT_EQ(rig.osc.voices(), 32);
    // Code 10 is accepted and does nothing: its word is not the random-start switch.
    EXPECT_EQ(rig.osc.message(ModuleMessage().setI(9, 0), 10), 0);
    rig.set(0, {220.5f, 0.0f});
    rig.acquire(0, {true, false, false, false, false, false});
    rig.run(1);
    EXPECT_NEAR(rig.out.saw[0], 0.5 - 4.0 * 0.999 * 0.1 * 0.9 - 0.005, 1e-5);
}

TEST(OscillatorVoices, VoiceCountIsHeldAt32AndEveryVoiceRuns) {
    struct Case {
        int code;
        int count;
        int expected;
    };
    for (const Case& c : {Case{2, 40, 32}, Case{11, 32, 32}, Case{11, 5, 5}, Case{2, -3, 1}}) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " count " << c.count);
        Rig rig(1, 44100.0f, 1);
        rig.osc.message(ModuleMessage().setI(0, c.count), c.code);
        EXPECT_EQ(rig.osc.voices(), c.expected);
        for (int v = 0; v < 32; ++v) {
            rig.set(v, {441.0f + v, 0.5f});
            rig.osc.acquireOutput(Oscillator::kSine, v);
        }
        rig.run(2);
        for (int v = 0; v < 32; ++v) {
            const VoicePort* p = rig.osc.acquireOutput(Oscillator::kSine, v);
            const bool sounding =
                std::any_of(p->data, p->data + kBlock, [](float x) { return x != 0.0f; });
            EXPECT_EQ(sounding, v < c.expected) << v;
        }
    }
}

TEST(OscillatorVoices, AllVoicesRunFlagAndSharedVoice) {
    Rig rig;
    VoicePort* sine1 = rig.osc.acquireOutput(Oscillator::kSine, 1);
    rig.set(1, {441.0f, 0.5f, engine::kVoiceIdle});
    rig.run(1);
    EXPECT_EQ(sine1->data[5], 0.0f);
    rig.osc.message(ModuleMessage(), 12); // every voice runs, whatever its state
    rig.run(1);
    EXPECT_NE(sine1->data[5], 0.0f);
    rig.osc.message(ModuleMessage(), 13);
    rig.run(1);
    EXPECT_EQ(sine1->data[5], 0.0f);

    // Shared voice: voice 0 plays, every port of the count is flagged mono.
    rig.settings.clear();
    rig.sent.clear();
    rig.osc.message(ModuleMessage().setI(7, 1), 9);
    EXPECT_EQ(sine1->mono, 1);
    VoicePort* sine0 = rig.osc.acquireOutput(Oscillator::kSine, 0);
    rig.run(1);
    EXPECT_NE(sine0->data[5], 0.0f);
    EXPECT_EQ(sine1->data[5], 0.0f);
    rig.osc.message(ModuleMessage().setI(7, 0), 9);
    EXPECT_EQ(sine1->mono, 0);
    rig.run(1);
    EXPECT_EQ(sine0->data[5], 0.0f);
}

// A mono source is read from voice 0 for every voice.
TEST(OscillatorVoices, MonoSourceIsReadFromVoiceZero) {
    Rig rig;
    Source shared(0.25f);
    shared.port.mono = 1;
    Source other(0.0f);
    rig.osc.connectInput(Oscillator::kFm1, &shared.port, 0);
    rig.osc.connectInput(Oscillator::kFm1, &other.port, 1);
    rig.set(1, {500.0f, 0.5f});
    VoicePort* sync = rig.osc.acquireOutput(Oscillator::kSync, 1);
    rig.run(3);
    EXPECT_NEAR(sync->frequency, 1000.0f, 0.1f);
}

TEST(OscillatorVoices, ControlRateWordFlagsTheSignalPorts) {
    Rig rig;
    rig.acquire(3, {true, true, true, true, true, true});
    for (int flag : {1, 0}) {
        rig.sendVoice(3, {441.0f, 0.5f, engine::kVoicePlaying, flag, 0});
        for (int slot : {0, 1, 2, 3})
            EXPECT_EQ(rig.ports[static_cast<std::size_t>(slot)]->controlRate, flag);
        EXPECT_EQ(rig.ports[4]->controlRate, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Properties

TEST(OscillatorProperties, ThirtyTwoModulatedVoicesStayFiniteAndBounded) {
    Rig rig;
    Source fmAudio(0.0f, false);
    Source pwm(0.3f);
    for (int v = 0; v < 32; ++v) {
        rig.set(v, {30.0f * std::pow(1.25f, static_cast<float>(v % 24)), 0.05f * (v % 19),
                    engine::kVoicePlaying, 0, v % 3});
        rig.osc.connectInput(Oscillator::kFm1, &fmAudio.port, v);
        rig.osc.connectInput(Oscillator::kPwm1, &pwm.port, v);
        for (int kind : {1, 2, 3, 4, 16, 17})
            rig.osc.acquireOutput(kind, v);
    }
    Rig master(3);
    master.set(0, {333.0f, 0.5f});
    master.acquire(0, {false, false, false, false, true, false});
    for (int v = 0; v < 32; ++v)
        rig.osc.connectInput(Oscillator::kSyncIn, master.ports[4], v);
    for (int b = 0; b < 200; ++b) {
        for (int i = -engine::kHistoryLength; i < kBlock; ++i)
            fmAudio.port.data[i] = 0.5f * static_cast<float>(std::sin(0.05 * (b * kBlock + i)));
        master.block();
        rig.block();
        for (int v = 0; v < 32; ++v)
            for (int kind : {1, 2, 3, 4}) {
                const VoicePort* p = rig.osc.acquireOutput(kind, v);
                rig.osc.releaseOutput(kind, v);
                // The saw falls to 0.5 - W / (P - W): -18.5 at the widest pulse, and its
                // band-limited step of 19 overshoots by some 9 %.
                const float bound = kind == Oscillator::kSaw ? 22.0f : 3.0f;
                for (int n = 0; n < kBlock; ++n)
                    ASSERT_TRUE(std::isfinite(p->data[n]) && std::fabs(p->data[n]) < bound)
                        << "voice " << v << " kind " << kind << " block " << b << " value "
                        << p->data[n];
            }
    }
}

// At every host rate, a frequency pushed far above the rate (a high setting, full FM up, both
// at once) in either range and at the widths' extremes leaves every output finite and in its
// range; the top frequency in effect is 20000 Hz scaled down with rates below 44.1 kHz.
TEST(OscillatorProperties, ExtremeFrequenciesAtEveryHostRateStayInRange) {
    struct Push {
        const char* name;
        float frequency;
        float fm; // FM 1 level: 16^(3 fm) times the set frequency
        bool audioRate;
    };
    const Push pushes[] = {{"top setting", 20000.0f, 0.0f, false},
                           {"FM up, control rate", 5000.0f, 1.0f, false},
                           {"FM up, audio rate", 20000.0f, 1.0f, true},
                           {"lowest, FM down", 0.0107f, -1.0f, true}};
    for (float rate :
         {8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (const Push& push : pushes)
            for (std::int32_t lowRange : {0, 1})
                for (float width : {0.0f, 0.5f, 0.95f}) {
                    SCOPED_TRACE(::testing::Message() << rate << " Hz, " << push.name << ", range "
                                                      << lowRange << ", width " << width);
                    Rig rig(1, rate, 1);
                    rig.osc.message(ModuleMessage().setI(10, lowRange), 5);
                    rig.osc.message(ModuleMessage().setF(13, 3.0f), 7);
                    Source fm(push.fm, !push.audioRate);
                    rig.osc.connectInput(Oscillator::kFm1, &fm.port, 0);
                    rig.set(0, {push.frequency, width});
                    rig.acquire(0, {true, true, true, true, false, false});
                    rig.run(40);
                    // The saw's low end is 0.5 - W / (P - W), with some 9 % overshoot of steps.
                    const float sawBound = 1.1f * (0.5f + width / (1.0f - width)) + 0.05f;
                    EXPECT_LE(peak(rig.out.saw), sawBound);
                    EXPECT_LE(peak(rig.out.pulse), 0.7f); // band-limited steps overshoot
                    EXPECT_LE(peak(rig.out.triangle), 1.5f);
                    EXPECT_LE(peak(rig.out.sine), 1.01f);
                }
}

} // namespace
} // namespace osctest
