/*
 * Feeds impulses, seeded noise and silence through a StereoChorus and checks the two outputs
 * against spline weights, against a second chorus or against bounds. A settings struct is packed
 * into one message, a helper builds a chorus at the wanted rate and sends it, and a render helper
 * runs the input through in blocks. The chorus keeps its delay lines, LFO phases and level between
 * renders, so tests either build a new one for each run or rely on that carried state. The outputs
 * are added to, not overwritten, which several tests check with a nonzero starting value.
 */
#include "engine/modules/stereo_chorus.h"
#include "tests/support/rtcheck/rtcheck.h"
#include "tests/support/signal/stereo_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace chorus_test {
namespace {

using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::StereoChorus;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Several tests fill this by position, so the order of the fields must not change. The defaults
// give one unswept tap at 10 ms with equal sides and unit level, and they are not the values the
// chorus itself falls back to for NaN.
struct Settings {
    std::int32_t extraTaps = 0;
    float rateHz = 0.5f;
    float depth = 0.0f;
    float stereoRateHz = 0.2f;
    float spread = 0.0f;
    float baseMs = 10.0f;
    float levelDb = 0.0f;

    ModuleMessage message() const {
        // Slots 2 to 8 follow the order of the fields, and the whole set is sent each time, so a
        // field left at its default also replaces an earlier setting.
        ModuleMessage m;
        m.setI(2, extraTaps).setF(3, rateHz).setF(4, depth).setF(5, stereoRateHz);
        m.setF(6, spread).setF(7, baseMs).setF(8, levelDb);
        return m;
    }
};

using Output = test_signal::StereoOutput;

// For a rate other than 44100, resize comes before setSampleRate so that the lines fit the longer
// delays: 10 ms is 441 samples at 44100 Hz but 960 at 96000 Hz. The settings are sent last, when
// the rate is final.
StereoChorus made(const Settings& s, float rate = 44100.0f) {
    StereoChorus c;
    ModuleConfig config;
    config.sampleRate = 44100.0f;
    EXPECT_EQ(c.init(config), 0);
    if (rate != 44100.0f) {
        EXPECT_EQ(c.resize(rate), 0);
        c.setSampleRate(rate);
    }
    c.message(s.message(), StereoChorus::kCodeSettings);
    return c;
}

// base is the value the output buffers hold before the chorus adds to them. The chorus is taken by
// reference and keeps its state, so a second call continues where the first one stopped.
Output render(StereoChorus& c, const std::vector<float>& in, int block = 44, float base = 0.0f) {
    return test_signal::renderStereo(c, in, block, base);
}

std::vector<float> impulse(std::size_t length, std::size_t at) {
    std::vector<float> v(length, 0.0f);
    v[at] = 1.0f;
    return v;
}

// A linear congruential generator that relies on unsigned wraparound, so a seed gives the same
// sequence in each run. The upper 24 bits fit a float exactly and map 0 to -1 and 16777215 to just
// below 1.
std::vector<float> noise(std::size_t n, std::uint32_t seed = 3u) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// One tap, no sweep, no spread: the B-spline reader answers an impulse with its three weights,
// sign inverted. The very first sample reads at the stereo offset only (delay 0).
TEST(StereoChorusImpulse, OneTapAnswersWithTheInvertedSplineWeights) {
    struct Case {
        float rate;
        float baseMs;
        std::size_t at;
        std::map<std::size_t, float> expected; // samples after the impulse
    };
    // For a fractional delay f the weights are (1 - f)^2 / 2, 1/2 + f * (1 - f) and f^2 / 2. 1 ms
    // at 44100 Hz is 44.1 samples, so f = 0.1 gives 0.405, 0.59 and 0.005; a whole delay such as
    // 441 gives 0.5, 0.5 and 0. The last row puts the impulse on the very first sample, which is
    // read at delay 0 and so also answers at once.
    const Case cases[] = {
        {44100.0f, 10.0f, 100, {{441, -0.5f}, {442, -0.5f}}},
        {44100.0f, 1.0f, 100, {{44, -0.405f}, {45, -0.59f}, {46, -0.005f}}},
        {48000.0f, 5.0f, 100, {{240, -0.5f}, {241, -0.5f}}},
        {96000.0f, 10.0f, 100, {{960, -0.5f}, {961, -0.5f}}},
        {44100.0f, 10.0f, 0, {{0, -0.5f}, {441, -0.5f}, {442, -0.5f}}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.baseMs = c.baseMs;
        StereoChorus chorus = made(s, c.rate);
        const Output out = render(chorus, impulse(c.at + 1200, c.at));
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            float want = 0.0f;
            if (i >= c.at) {
                // Offsets missing from the map expect silence, so a stray echo anywhere in the run
                // fails too.
                const auto it = c.expected.find(i - c.at);
                if (it != c.expected.end()) want = it->second;
            }
            ASSERT_NEAR(out.left[i], want, 1e-4f) << c.rate << " " << c.baseMs << " at " << i;
            ASSERT_EQ(out.left[i], out.right[i]) << i;
        }
    }
}

TEST(StereoChorusSettings, TapLfosRunAtFixedRatios) {
    for (float hz : {1.0f, 0.2f, 3.0f}) {
        Settings s;
        s.rateHz = hz;
        s.stereoRateHz = 0.37f;
        StereoChorus c = made(s);
        EXPECT_FLOAT_EQ(c.lfo(0).frequency(), hz);
        EXPECT_FLOAT_EQ(c.lfo(1).frequency(), hz * 0.707106f);
        EXPECT_FLOAT_EQ(c.lfo(2).frequency(), hz * 0.353553f);
        EXPECT_FLOAT_EQ(c.lfo(3).frequency(), 0.37f);
    }
    StereoChorus c = made(Settings{});
    // 24 is not the settings code, so the 9 Hz in the message must leave the first LFO at 0.5.
    c.message(Settings{.rateHz = 9.0f}.message(), 24);
    EXPECT_FLOAT_EQ(c.lfo(0).frequency(), 0.5f) << "other codes do nothing";
}

// Without sweep every tap reads at the same delay: n taps give n times one tap.
TEST(StereoChorusSettings, TapCountWithoutSweep) {
    struct Case {
        std::int32_t word;
        float taps;
    };
    // The word counts the taps beyond the first. Values outside 0 to 2, negative ones included,
    // give the full three taps.
    const Case cases[] = {{0, 1.0f}, {1, 2.0f}, {2, 3.0f}, {7, 3.0f}, {-1, 3.0f}};
    const std::vector<float> in = noise(3000);
    StereoChorus one = made(Settings{});
    const Output ref = render(one, in);
    for (const Case& c : cases) {
        Settings s;
        s.extraTaps = c.word;
        s.spread = 0.5f;
        StereoChorus chorus = made(s);
        // The reference has the same spread, because spread shifts the two sides apart. Each side
        // is then compared with a single tap at its own delay.
        StereoChorus single = made(Settings{.spread = 0.5f});
        const Output out = render(chorus, in);
        const Output base = render(single, in);
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_NEAR(out.left[i], c.taps * base.left[i], 1e-5f) << c.word << " at " << i;
            ASSERT_NEAR(out.right[i], c.taps * base.right[i], 1e-5f) << c.word << " at " << i;
        }
    }
}

TEST(StereoChorusSettings, SpreadSeparatesTheSides) {
    const std::vector<float> in = noise(20000);
    Settings narrow;
    narrow.extraTaps = 2;
    // Three moving taps are used, so equal sides at spread 0 show that the sweep itself is shared
    // by left and right.
    narrow.depth = 0.8f;
    narrow.rateHz = 2.0f;
    StereoChorus a = made(narrow);
    const Output same = render(a, in);
    EXPECT_EQ(same.left, same.right) << "spread 0: both sides equal";

    Settings wide = narrow;
    wide.spread = 1.0f;
    wide.stereoRateHz = 3.0f;
    StereoChorus b = made(wide);
    const Output apart = render(b, in);
    double diff = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i)
        diff += std::fabs(apart.left[i] - apart.right[i]);
    EXPECT_GT(diff / static_cast<double>(in.size()), 0.05);
}

// The sweep moves the tap: with depth, the echo of an impulse lands away from the base delay.
TEST(StereoChorusSettings, DepthSweepsTheDelay) {
    Settings s;
    s.depth = 1.0f;
    s.rateHz = 5.0f; // a quarter cycle (value 1, factor 4) after 2205 samples
    StereoChorus c = made(s);
    // At the crest the delay is 4 * 441 = 1764 samples, so an impulse at 2205 - 1764 = 441 is read
    // back at about sample 2205. Without the sweep the echo would come at 441 + 441 = 882, far
    // outside the tolerance.
    const std::size_t at = 2205 - 4 * 441;
    const Output out = render(c, impulse(4000, at));
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.left.size(); ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[peak])) peak = i;
    EXPECT_NEAR(static_cast<double>(peak), 2205.0, 40.0);
}

TEST(StereoChorusBuffers, AddsIntoTheOutputs) {
    struct Case {
        float levelDb;
        float tolerance;
    };
    // Minus infinity dB is a gain of exactly 0, so the outputs must stay at 0.25 bit for bit. At
    // -100 dB the gain is 0.00001, and three taps of noise within 1 add at most 0.00003.
    const Case cases[] = {{-std::numeric_limits<float>::infinity(), 0.0f}, {-100.0f, 1e-4f}};
    for (const Case& c : cases) {
        Settings s;
        s.levelDb = c.levelDb;
        s.extraTaps = 2;
        StereoChorus chorus = made(s);
        render(chorus, std::vector<float>(44, 0.0f)); // the level glides down within a block
        const Output out = render(chorus, noise(3000), 44, 0.25f);
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_NEAR(out.left[i], 0.25f, c.tolerance) << c.levelDb;
            ASSERT_NEAR(out.right[i], 0.25f, c.tolerance) << c.levelDb;
        }
    }
    StereoChorus chorus = made(Settings{});
    const Output out = render(chorus, std::vector<float>(3000, 0.0f), 44, 0.25f);
    for (float v : out.left)
        ASSERT_EQ(v, 0.25f) << "silence adds nothing";
}

// The engine may hand the chorus its input as the right output; block length does not matter.
TEST(StereoChorusBuffers, SharedInputAndBlockLength) {
    Settings s;
    s.extraTaps = 2;
    s.depth = 0.6f;
    s.rateHz = 1.3f;
    s.spread = 0.7f;
    s.stereoRateHz = 0.9f;
    const std::vector<float> in = noise(6028); // 137 blocks of 44
    // The helper gets a function that builds a chorus, so each run it compares can start from the
    // same fresh state. Sweep and spread are both on, so an LFO that advanced by block instead of
    // by sample would change the result.
    test_signal::expectSharedInputAndBlockLengthChangeNothing([&] { return made(s); }, in);
}

// Reads beyond the lines are clamped; odd settings take defaults and stay finite.
TEST(StereoChorusSettings, OddSettingsStayFinite) {
    const std::vector<float> in = noise(50000);
    const Settings cases[] = {
        {2, 0.3f, 1.0f, 0.2f, 4.0f, 1000.0f, 0.0f},
        {2, 0.3f, 40.0f, 0.2f, 1e9f, 1e30f, 0.0f},
        {2, 1e9f, -7.0f, 1e9f, -4.0f, -20.0f, 0.0f},
        {2, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
    };
    for (const Settings& s : cases) {
        StereoChorus c = made(s);
        const Output out = render(c, in);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The weights of a tap are not negative and add up to 1, so with noise within 1 and a
            // level of 0 dB each tap stays within 1 and three taps within 3.
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::fabs(out.left[i]) <= 3.0f) << i;
            ASSERT_TRUE(std::isfinite(out.right[i]) && std::fabs(out.right[i]) <= 3.0f) << i;
        }
    }
    StereoChorus nan = made(Settings{2, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN});
    // These are the values that NaN fields are replaced by, one for each setting. The outputs must
    // match exactly, so changing a fallback in the chorus means changing it here.
    StereoChorus defaults = made(Settings{2, 0.015f, 0.5f, 0.015f, 0.4f, 5.0f, 0.0f});
    const std::vector<float> shortIn(in.begin(), in.begin() + 5000);
    EXPECT_EQ(render(nan, shortIn).left, render(defaults, shortIn).left);
}

TEST(StereoChorusLifecycle, ClearEmptiesTheLines) {
    StereoChorus c = made(Settings{});
    // 2000 samples of noise fill the 441-sample delay, so without clear() the next render would
    // begin with the echo of the noise.
    render(c, noise(2000));
    c.clear();
    const Output out = render(c, std::vector<float>(2000, 0.0f));
    for (float v : out.left)
        ASSERT_EQ(v, 0.0f);
}

// Input that has been silent for longer than the lines hold is passed over: the taps would
// read only zeros. The sweep and the stereo LFO go on as before, so what follows the silence is
// what a chorus that ran through it sample by sample gives (one fed values that its input stage
// flushes to 0, which never count as silence), and nothing is added meanwhile.
TEST(StereoChorusLifecycle, LongSilenceIsPassedOverWithoutChangingWhatFollows) {
    const Settings s{2, 3.0f, 0.7f, 1.3f, 0.8f, 12.0f, -2.0f};
    // Both lengths are whole numbers of 44-sample blocks, but not of 37-sample ones, so in the
    // second pass the silence begins and ends inside a block.
    const std::size_t burst = 13200, silence = 66000;
    std::vector<float> in = noise(burst);
    in.resize(burst + silence, 0.0f);
    const std::vector<float> tail = noise(burst, 11u);
    in.insert(in.end(), tail.begin(), tail.end());
    std::vector<float> flushed = in;
    // 1e-38 is below the smallest normal float yet not zero, which keeps this chorus on the
    // sample-by-sample path.
    std::fill(flushed.begin() + burst, flushed.begin() + burst + silence, 1e-38f);

    for (const int block : {44, 37}) {
        StereoChorus quiet = made(s);
        StereoChorus busy = made(s);
        const Output want = render(busy, flushed, block, 0.25f);
        const Output got = render(quiet, in, block, 0.25f);
        // The silence lasts about 1.5 s, in which the 3 Hz sweep makes about 4.49 cycles. Had it
        // stood still meanwhile, it would be almost half a cycle off and the noise after the
        // silence would come out differently.
        ASSERT_EQ(got.left, want.left) << block;
        ASSERT_EQ(got.right, want.right) << block;
        for (std::size_t i = burst + 50000; i < burst + silence; ++i)
            ASSERT_EQ(got.left[i], 0.25f) << i;
    }
}

TEST(StereoChorusRealTime, RenderingMessagesRateChangesAndClearDoNotAllocate) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    StereoChorus c = made(Settings{});
    // The buffers are created before counting starts. The outputs pile up from block to block,
    // which does not matter as their content is not checked.
    std::vector<float> x = noise(44), l(44), r(44);
    rtcheck::Scope scope;
    for (int block = 0; block < 300; ++block) {
        Settings s;
        s.extraTaps = block % 3;
        s.depth = 0.01f * static_cast<float>(block % 100);
        s.baseMs = static_cast<float>(block % 40);
        c.message(s.message(), StereoChorus::kCodeSettings);
        // The rate is raised here without a resize, since setSampleRate alone must be callable
        // while audio is running. The base delay, which cycles from 0 to 39 ms, is then asked for
        // at the higher rate as well.
        if (block == 100) c.setSampleRate(96000.0f);
        if (block == 200) c.clear();
        c.process(x.data(), l.data(), r.data(), 44);
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
} // namespace chorus_test
