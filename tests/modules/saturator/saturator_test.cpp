/*
 * Checks the halfband filter's taps and runs signals through Saturator, which up-samples, applies
 * an arctangent curve and filters back down. Most signal tests build an input vector and hand it
 * to run, which pushes a copy through a new Saturator block by block; the expected levels, delays
 * and bounds are worked out from the taps and the curve. Filter memory lives in the Saturator per
 * channel and carries over from block to block, so the tests on channels, clear and release drive
 * one object directly instead.
 */
#include "engine/dsp/halfband_fir.h"
#include "engine/dsp/saturator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

using engine::dsp::AtanTable;
using engine::dsp::halfbandFir;
using engine::dsp::kHalfbandFirDcGain;
using engine::dsp::Saturator;

// DC gain of each 32-tap up-sampling branch, times the up-sampling factor 2.
constexpr double kUpDcGain = 1.0071322244466105;

std::vector<float> sine(int n, double freq, double amp, double rate = 44100.0) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate));
    return x;
}

// Takes x by value and shapes that copy in place. The last block may be shorter: 400 samples at 44
// make nine full blocks and one of 4. A new Saturator per call keeps earlier signals out of the
// result.
std::vector<float> run(std::vector<float> x, int block = 44, int channel = 0) {
    Saturator s;
    EXPECT_EQ(s.init(44100.0f), 0);
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block))
        s.process(
            x.data() + at,
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - at)),
            channel);
    return x;
}

// Leaves out the first `from` samples, where the filters are still filling. There must be samples
// left after them, or the division is by 0.
double rms(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(HalfbandFir, IsSymmetricWithTheStatedSum) {
    for (std::size_t k = 0; k < halfbandFir.size(); ++k)
        EXPECT_EQ(halfbandFir[k], halfbandFir[halfbandFir.size() - 1 - k]) << k;
    const double sum = std::accumulate(halfbandFir.begin(), halfbandFir.end(), 0.0);
    EXPECT_NEAR(sum, kHalfbandFirDcGain, 1e-15);
    double odd = 0.0;
    // The odd-numbered taps make up one up-sampling branch; doubled for the up-sampling factor,
    // their sum is kUpDcGain.
    for (std::size_t k = 1; k < halfbandFir.size() - 1; k += 2)
        odd += halfbandFir[k];
    EXPECT_NEAR(2.0 * odd, kUpDcGain, 1e-15);
}

TEST(Saturator, ShapeFollowsTheArctangentAndClampsOutsideTheTable) {
    Saturator s;
    ASSERT_EQ(s.init(44100.0f), 0);
    const float first = static_cast<float>(std::atan(-10.0));
    // The table ends one step short of 10, at 8191 * 20 / 16384 = 9.99878, so inputs from 10 up
    // read slightly less than atan(10).
    const float last = static_cast<float>(std::atan((16383.0 - 8192.0) * 20.0 / 16384.0));
    struct Case {
        float in;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},
        {0.25f, static_cast<float>(std::atan(0.25)), 2e-6f},
        {-1.0f, static_cast<float>(std::atan(-1.0)), 2e-6f},
        {3.3f, static_cast<float>(std::atan(3.3)), 2e-6f},
        {9.9999f, last, 1e-6f}, // last interval: both neighbours are the last point
        {std::nextafter(10.0f, 0.0f), last, 1e-6f},
        {10.0f, last, 0.0f},
        {1e30f, last, 0.0f},
        {std::numeric_limits<float>::infinity(), last, 0.0f},
        {-10.0f, first, 1e-6f},
        {-10.5f, first, 0.0f},
        {-std::numeric_limits<float>::infinity(), first, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(s.shape(c.in), c.expected, c.tolerance) << c.in;
}

// A constant settles to 1.0063234527635552 * atan(1.0071322244466105 * c).
TEST(Saturator, DcTransfer) {
    for (double c : {0.001, 0.1, 0.5, 1.0, -2.0, 4.0, 9.5, 50.0, -1000.0}) {
        const std::vector<float> y = run(std::vector<float>(400, static_cast<float>(c)));
        // For c = 1 the curve sees 1.00713 and gives 0.78895, which the second filter scales to
        // about 0.7939. 9.5 becomes 9.568 and is still inside the table; 50 and -1000 read its
        // ends.
        const double up = kUpDcGain * c;
        // Outside [-10, 10) the curve holds the table's end points, atan(-10) and
        // atan(8191 * 20 / 16384).
        const double curve = up >= 10.0   ? std::atan(8191.0 * 20.0 / 16384.0)
                             : up < -10.0 ? std::atan(-10.0)
                                          : std::atan(up);
        const double expected = kHalfbandFirDcGain * curve;
        EXPECT_NEAR(y.back(), expected, 2e-6 + 2e-6 * std::fabs(expected)) << c;
    }
}

TEST(Saturator, OutputStaysBoundedAndFinite) {
    double absTaps = 0.0;
    for (double h : halfbandFir)
        absTaps += std::fabs(h);
    // The curve's largest magnitude is atan(10), at the table's first point, and a filter cannot
    // exceed the largest input times the sum of its absolute taps.
    const double bound = std::atan(10.0) * absTaps;

    std::vector<std::vector<float>> inputs;
    inputs.push_back(sine(4000, 100.0, 100.0));
    inputs.push_back(sine(4000, 15000.0, 30.0));
    std::vector<float> square(4000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 7) % 2 == 0 ? 1e6f : -1e6f;
    inputs.push_back(square);
    // A NaN or an infinity spreads over the up-sampled values that include it, but the curve turns
    // NaN into 0 and infinities into the end points, so the second filter receives finite numbers.
    std::vector<float> hostile(400, 1.0f);
    hostile[10] = std::numeric_limits<float>::quiet_NaN();
    hostile[50] = std::numeric_limits<float>::infinity();
    hostile[90] = -std::numeric_limits<float>::infinity();
    hostile[130] = std::numeric_limits<float>::max();
    inputs.push_back(hostile);

    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const std::vector<float> y = run(inputs[k]);
        float peak = 0.0f;
        for (float v : y) {
            ASSERT_TRUE(std::isfinite(v)) << "input " << k;
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LE(peak, bound) << "input " << k;
        EXPECT_GT(peak, 1.4f) << "input " << k; // every one of them drives the curve hard
    }
}

// Passband ripple of the up- and down-sampling filters is within 0.15 dB up to 15 kHz.
TEST(Saturator, SmallSignalsKeepTheirLevel) {
    for (double f : {50.0, 440.0, 1000.0, 2000.0, 8000.0, 12000.0, 15000.0}) {
        const std::vector<float> x = sine(20000, f, 0.01);
        const std::vector<float> y = run(x);
        // At an amplitude of 0.01 the arctangent is almost a straight line, so this measures the
        // filters' gain.
        const double gainDb = 20.0 * std::log10(rms(y, 2000) / rms(x, 2000));
        EXPECT_NEAR(gainDb, 0.0, 0.15) << f << " Hz";
    }
    // ... and what lies above the 2x band edge is filtered out.
    const std::vector<float> high = sine(20000, 21000.0, 0.01);
    EXPECT_LT(rms(run(high), 2000), 0.1 * rms(high, 2000));
}

// Linear phase with a delay of 32.5 samples: the impulse response is symmetric about it, its two
// equal peaks 32 and 33 samples after the input.
TEST(Saturator, DelaysByThirtyTwoAndAHalfSamples) {
    std::vector<float> x(200, 0.0f);
    x[20] = 0.001f;
    const std::vector<float> y = run(x);
    // The two peaks are equal up to rounding, so either of them may be the one found.
    const auto peak = std::max_element(
        y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const auto at = peak - y.begin();
    EXPECT_TRUE(at == 52 || at == 53) << at;
    EXPECT_EQ(20 + Saturator::kDelaySamples, 52.5);
    for (int k = 0; k <= 32; ++k)
        EXPECT_NEAR(y[static_cast<std::size_t>(52 - k)], y[static_cast<std::size_t>(53 + k)], 1e-9)
            << k;
    // Nothing arrives before the input sample has entered the up-sampler.
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(y[static_cast<std::size_t>(i)], 0.0f) << i;
}

TEST(Saturator, ResultDoesNotDependOnTheBlockLength) {
    const std::vector<float> x = sine(3000, 1234.0, 3.0);
    const std::vector<float> reference = run(x, 44);
    // Exact equality: splitting the signal differently must not change even the rounding. 7 leaves
    // a last block of 4 samples, and 3000 is the whole signal in one call.
    for (int block : {1, 7, 64, 65, 200, 3000})
        EXPECT_EQ(run(x, block), reference) << block;
}

TEST(Saturator, ChannelsAreIndependent) {
    const std::vector<float> a = sine(880, 300.0, 4.0);
    const std::vector<float> b = sine(880, 2100.0, 0.7);
    const std::vector<float> soloA = run(a, 44, 0);
    const std::vector<float> soloB = run(b, 44, 31);

    Saturator s;
    ASSERT_EQ(s.init(44100.0f), 0);
    std::vector<float> ya = a;
    std::vector<float> yb = b;
    std::vector<float> silent(a.size(), 0.0f);
    // 880 samples are exactly 20 blocks of 44, so the fixed length passed below does not run past
    // the end. The channels take turns, so memory shared between them would show in the comparison
    // with the solo runs.
    for (std::size_t at = 0; at < a.size(); at += 44) {
        s.process(ya.data() + at, 44, 0);
        s.process(silent.data() + at, 44, 5);
        s.process(yb.data() + at, 44, 31);
    }
    EXPECT_EQ(ya, soloA);
    EXPECT_EQ(yb, soloB);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
}

TEST(Saturator, ClearRestartsAChannelAndForeignChannelsAreUntouched) {
    const std::vector<float> x = sine(440, 500.0, 2.0);
    Saturator s;
    ASSERT_EQ(s.init(44100.0f, 4), 0);
    std::vector<float> first = x;
    s.process(first.data(), static_cast<int>(first.size()), 2);
    s.clear(2);
    std::vector<float> again = x;
    s.process(again.data(), static_cast<int>(again.size()), 2);
    EXPECT_EQ(again, first);

    // With 4 channels only 0 to 3 exist; these numbers leave the block as it was.
    for (int channel : {-1, 4, 32, 1000}) {
        std::vector<float> y = x;
        s.process(y.data(), static_cast<int>(y.size()), channel);
        s.clear(channel);
        EXPECT_EQ(y, x) << channel;
    }
}

TEST(Saturator, ReleasedSaturatorLeavesBlocksAlone) {
    Saturator s;
    ASSERT_EQ(s.init(44100.0f), 0);
    s.release();
    std::vector<float> x = sine(44, 500.0, 2.0);
    const std::vector<float> before = x;
    s.process(x.data(), 44, 0);
    EXPECT_EQ(x, before);
    EXPECT_EQ(s.init(48000.0f), 0); // usable again
    EXPECT_EQ(s.channels(), engine::kMaxVoices);
}

} // namespace
