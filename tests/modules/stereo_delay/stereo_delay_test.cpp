/*
 * Checks a stereo delay effect by feeding it impulses, sines and silence and comparing the echoes,
 * limited gains and delay times with worked values. Most tests fill a Settings, have made() build
 * a delay and send it the packed message, then push buffers through render() and inspect the two
 * outputs. The processing calls add to their output buffers, so render() chooses what those hold
 * beforehand. Tests that compare two delays build a separate one for each run, because the lines
 * keep their contents between calls.
 */
#include "engine/modules/stereo_delay.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace stereo_delay_test {
namespace {

using engine::ModuleMessage;
using engine::StereoDelay;

constexpr float kOff = -std::numeric_limits<float>::infinity(); // a gain of 0
// Stands for an unusable setting. The limit tests expect a NaN gain to become 0, a NaN tempo to
// leave the millisecond times in force and a NaN time to become 1000 ms.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults give one full-level echo per side after 10 ms: feedback and cross gains are off,
// the output level is 0 dB and sync is off. A test therefore sets just the fields it is about.
struct Settings {
    float leftMs = 10.0f;
    float rightMs = 10.0f;
    float feedbackLeftDb = kOff;
    float feedbackRightDb = kOff;
    float crossRightToLeftDb = kOff;
    float crossLeftToRightDb = kOff;
    std::int32_t sync = 0;
    float tempo = 0.0f;
    std::int32_t beatsLeft = 1;
    std::int32_t beatsRight = 1;
    float levelDb = 0.0f;

    ModuleMessage message() const {
        ModuleMessage m;
        // Slot numbers and types are the message layout. They don't follow the field order above:
        // the beat counts sit in integer slots 1 and 3, and the right time comes in slot 4, after
        // the right beats. A value put in the wrong slot would set another parameter.
        m.setF(0, leftMs).setI(1, beatsLeft).setF(2, feedbackLeftDb).setI(3, beatsRight);
        m.setF(4, rightMs).setF(5, feedbackRightDb).setF(6, crossRightToLeftDb);
        m.setF(7, crossLeftToRightDb).setI(8, sync).setF(9, tempo).setF(10, levelDb);
        return m;
    }
};

struct Output {
    std::vector<float> left, right;
};

// Runs `inLeft`/`inRight` through the delay in blocks of `block` samples (mono when inRight is
// empty), onto outputs that start at `base`.
Output render(StereoDelay& d, const std::vector<float>& inLeft, const std::vector<float>& inRight,
              int block = 44, float base = 0.0f) {
    // Both outputs take their length from inLeft, so a non-empty inRight must be at least as long.
    // A non-zero base shows whether the delay adds to the buffers or overwrites them.
    Output out{std::vector<float>(inLeft.size(), base), std::vector<float>(inLeft.size(), base)};
    for (std::size_t i = 0; i < inLeft.size(); i += static_cast<std::size_t>(block)) {
        // The last block may be shorter: 5000 samples in blocks of 37 end with a block of 5.
        const int n = static_cast<int>(std::min<std::size_t>(block, inLeft.size() - i));
        if (inRight.empty())
            d.processMono(inLeft.data() + i, out.left.data() + i, out.right.data() + i, n);
        else
            d.processStereo(inLeft.data() + i, inRight.data() + i, out.left.data() + i,
                            out.right.data() + i, n);
    }
    return out;
}

// `at` must be below `length`, since the write is not bounds-checked.
std::vector<float> impulse(std::size_t length, std::size_t at = 0) {
    std::vector<float> v(length, 0.0f);
    v[at] = 1.0f;
    return v;
}

// The comparison is exact, so even the faintest residue counts as an echo. It makes sense just for
// outputs rendered onto a base of 0.
std::vector<std::size_t> nonZero(const std::vector<float>& v) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) at.push_back(i);
    return at;
}

// Initialises at `rate` and, when newRate is positive, resizes for the new rate before switching
// to it. The settings go last, so they reach a delay already running at its final rate. EXPECT is
// used because ASSERT macros can't be used in a function that returns a value.
StereoDelay made(int rate, const Settings& s, float newRate = 0.0f) {
    StereoDelay d;
    EXPECT_EQ(d.init(rate), 0);
    if (newRate > 0.0f) {
        EXPECT_EQ(d.resize(newRate), 0);
        d.setSampleRate(newRate);
    }
    d.message(s.message(), StereoDelay::kCodeSettings);
    return d;
}

// A delay of D samples answers an impulse D + 1 samples later, once, at full level.
TEST(StereoDelayEcho, EchoComesOneSampleAfterTheDelay) {
    struct Case {
        float rate;
        float ms;
        std::size_t at;
    };
    // The position is rate * ms / 1000 in whole samples, plus 1: 0.5 ms at 44100 Hz is 22.05, so
    // 22 samples and an echo at 23. A delay of 0 ms still answers one sample late.
    const Case cases[] = {{44100.0f, 10.0f, 442},       {44100.0f, 0.0f, 1},
                          {44100.0f, 0.5f, 23},         {48000.0f, 3000.0f, 144001},
                          {96000.0f, 10.0f, 961},       {96000.0f, 3000.0f, 288001},
                          {192000.0f, 3000.0f, 576001}, {44100.0f, 3000.0f, 132301}};
    for (const Case& c : cases) {
        Settings s;
        s.leftMs = s.rightMs = c.ms;
        StereoDelay d = made(44100, s, c.rate);
        // The extra 100 samples leave room after the echo, so an unwanted second one close behind
        // it would be found.
        const Output out = render(d, impulse(c.at + 100), {});
        for (const std::vector<float>* side : {&out.left, &out.right}) {
            const std::vector<std::size_t> at = nonZero(*side);
            ASSERT_EQ(at.size(), 1u) << c.rate << " " << c.ms;
            EXPECT_EQ(at[0], c.at) << c.rate << " " << c.ms;
            EXPECT_EQ((*side)[at[0]], 1.0f);
        }
    }
}

TEST(StereoDelayEcho, FeedbackOfMinusSixDecibelsHalvesEachEcho) {
    for (float rate : {44100.0f, 96000.0f}) {
        Settings s;
        s.leftMs = 10.0f;
        s.rightMs = 4.0f;
        s.feedbackLeftDb = s.feedbackRightDb = -6.0f;
        StereoDelay d = made(44100, s, rate);
        const Output out = render(d, impulse(20000), {});
        const double g = std::pow(10.0, -6.0 * 0.05);
        // One trip round the loop takes the delay plus one sample, so echo k falls at k * period.
        // At 44100 Hz the left period is 441 + 1 = 442 and the right one 176 + 1 = 177.
        const std::size_t periodLeft = static_cast<std::size_t>(std::lround(rate * 0.010)) + 1;
        const std::size_t periodRight = static_cast<std::size_t>(std::lround(rate * 0.004)) + 1;
        for (int k = 1; k <= 4; ++k) {
            // The first echo leaves at full level and feedback applies from the second on, hence
            // the power k - 1: 1, 0.501, 0.251, 0.126.
            EXPECT_NEAR(out.left[periodLeft * k], std::pow(g, k - 1), 1e-6) << rate << " " << k;
            EXPECT_NEAR(out.right[periodRight * k], std::pow(g, k - 1), 1e-6) << rate << " " << k;
        }
        // Index 0 holds no echo, so the count is the number of whole periods that fit: 20000 / 442
        // gives 45 at 44100 Hz. A stray sample between echoes would raise it.
        EXPECT_EQ(nonZero(out.left).size(), 20000 / periodLeft);
    }
}

// The cross gains carry one line's echo into the other line.
TEST(StereoDelayEcho, CrossRouting) {
    struct Case {
        float crossRightToLeftDb;
        float crossLeftToRightDb;
        bool impulseLeft;
        // first echoes: left at 442, right at 442, left at 884, right at 884
        float left1, right1, left2, right2;
    };
    const float half = static_cast<float>(std::pow(10.0, -6.0 * 0.05));
    // The second row sends the impulse into the right line while just left-to-right is open, so
    // nothing may cross. In the last row the echo crosses to the right at 884; its return to the
    // left would be due at 1326, past the 1000 samples rendered.
    const Case cases[] = {
        {-6.0f, kOff, false, 0.0f, 1.0f, half, 0.0f},
        {kOff, -6.0f, false, 0.0f, 1.0f, 0.0f, 0.0f},
        {kOff, -6.0f, true, 1.0f, 0.0f, 0.0f, half},
        {-6.0f, -6.0f, true, 1.0f, 0.0f, 0.0f, half},
    };
    for (const Case& c : cases) {
        Settings s;
        s.crossRightToLeftDb = c.crossRightToLeftDb;
        s.crossLeftToRightDb = c.crossLeftToRightDb;
        StereoDelay d = made(44100, s);
        const std::vector<float> pulse = impulse(1000);
        const std::vector<float> silence(1000, 0.0f);
        const Output out = c.impulseLeft ? render(d, pulse, silence) : render(d, silence, pulse);
        EXPECT_NEAR(out.left[442], c.left1, 1e-6);
        EXPECT_NEAR(out.right[442], c.right1, 1e-6);
        EXPECT_NEAR(out.left[884], c.left2, 1e-6);
        EXPECT_NEAR(out.right[884], c.right2, 1e-6);
    }
}

TEST(StereoDelayLimits, LoopGainsStayAtOrBelow099) {
    struct Case {
        float fbL, fbR, crossRL, crossLR;
        float wantFbL, wantFbR, wantCrossRL, wantCrossLR;
    };
    const float h = static_cast<float>(std::pow(10.0, -6.0 * 0.05));
    // Feedback is limited to 0.99 first, and the cross gain entering the same line gets what
    // remains. At -6 dB both ways, feedback keeps 0.501 and cross is cut to 0.489; at 0 dB
    // feedback, cross falls to 0. Two gains of 0.1 fit together and stay as they are.
    const Case cases[] = {
        {0.0f, kOff, -6.0f, kOff, 0.99f, 0.0f, 0.0f, 0.0f},
        {-6.0f, -6.0f, -6.0f, -6.0f, h, h, 0.99f - h, 0.99f - h},
        {6.0f, 6.0f, 6.0f, 6.0f, 0.99f, 0.99f, 0.0f, 0.0f},
        {kOff, kOff, 0.0f, 20.0f, 0.0f, 0.0f, 0.99f, 0.99f},
        {-20.0f, -20.0f, -20.0f, -20.0f, 0.1f, 0.1f, 0.1f, 0.1f},
        {kNaN, kNaN, kNaN, kNaN, 0.0f, 0.0f, 0.0f, 0.0f},
        // +inf dB is no setting, as NaN is
        {std::numeric_limits<float>::infinity(), kOff, kOff, kOff, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Settings s;
        s.feedbackLeftDb = c.fbL;
        s.feedbackRightDb = c.fbR;
        s.crossRightToLeftDb = c.crossRL;
        s.crossLeftToRightDb = c.crossLR;
        StereoDelay d = made(44100, s);
        EXPECT_NEAR(d.gainTarget(StereoDelay::kFeedbackLeft), c.wantFbL, 1e-6f);
        EXPECT_NEAR(d.gainTarget(StereoDelay::kFeedbackRight), c.wantFbR, 1e-6f);
        EXPECT_NEAR(d.gainTarget(StereoDelay::kCrossRightToLeft), c.wantCrossRL, 1e-6f);
        EXPECT_NEAR(d.gainTarget(StereoDelay::kCrossLeftToRight), c.wantCrossLR, 1e-6f);
    }
}

// With every gain at its highest the echoes still die away.
TEST(StereoDelayLimits, LoudestLoopDecays) {
    Settings s;
    s.leftMs = 1.0f;
    s.rightMs = 1.3f;
    // -0.5 dB is a gain of about 0.944, which leaves about 0.046 for the cross gains although they
    // ask for 0 dB. Each line's loop total is then 0.99.
    s.feedbackLeftDb = s.feedbackRightDb = -0.5f;
    s.crossRightToLeftDb = s.crossLeftToRightDb = 0.0f;
    StereoDelay d = made(44100, s);
    const Output out = render(d, impulse(44100 * 4), {});
    float early = 0.0f, late = 0.0f;
    for (std::size_t i = 0; i < 4410; ++i)
        early = std::max(early, std::fabs(out.left[i]));
    // Compares the peak of the last 100 ms of four seconds with that of the first 100 ms.
    for (std::size_t i = out.left.size() - 4410; i < out.left.size(); ++i)
        late = std::max(late, std::fabs(out.left[i]));
    EXPECT_GT(early, 0.5f);
    EXPECT_LT(late, early * 1e-3f);
}

TEST(StereoDelayLimits, DelayTimesAndTempo) {
    struct Case {
        std::int32_t sync;
        float tempo;
        std::int32_t beatsLeft, beatsRight;
        float leftMs, rightMs;
        float wantLeft, wantRight;
    };
    // With sync non-zero and a usable tempo, a beat lasts 60000 / tempo ms; positive counts
    // multiply it and negative ones divide it, so 120 with 1 and -2 gives 500 and 250. Tempo 0 or
    // NaN falls back to the millisecond times. Results are held within 0 to 3000 ms, so 8 beats at
    // 60 give 3000, not 8000. INT_MIN must divide by 2147483648, a magnitude that a 32-bit int
    // can't hold.
    const Case cases[] = {
        {1, 120.0f, 1, -2, 10.0f, 20.0f, 500.0f, 250.0f},
        {1, 60.0f, 8, 2, 10.0f, 20.0f, 3000.0f, 2000.0f},
        {1, 120.0f, -4, 3, 10.0f, 20.0f, 125.0f, 1500.0f},
        {1, 0.0f, 1, 1, 10.0f, 20.0f, 10.0f, 20.0f},
        {0, 120.0f, 1, 1, 10.0f, 20.0f, 10.0f, 20.0f},
        {7, 100.0f, 1, 1, 10.0f, 20.0f, 600.0f, 600.0f},
        {1, 120.0f, 0, INT_MIN, 10.0f, 20.0f, 0.0f, 500.0f / 2147483648.0f},
        {1, -120.0f, 1, 1, 10.0f, 20.0f, 0.0f, 0.0f},
        {1, 1e-30f, 1, -1, 10.0f, 20.0f, 3000.0f, 3000.0f},
        {1, kNaN, 1, 1, 10.0f, 20.0f, 10.0f, 20.0f},
        {0, 0.0f, 1, 1, 5000.0f, -5.0f, 3000.0f, 0.0f},
        {0, 0.0f, 1, 1, kNaN, std::numeric_limits<float>::infinity(), 1000.0f, 1000.0f},
    };
    for (const Case& c : cases) {
        Settings s;
        s.sync = c.sync;
        s.tempo = c.tempo;
        s.beatsLeft = c.beatsLeft;
        s.beatsRight = c.beatsRight;
        s.leftMs = c.leftMs;
        s.rightMs = c.rightMs;
        StereoDelay d = made(44100, s);
        EXPECT_FLOAT_EQ(d.delayMs(0), c.wantLeft) << c.sync << " " << c.tempo << " " << c.beatsLeft;
        EXPECT_FLOAT_EQ(d.delayMs(1), c.wantRight)
            << c.sync << " " << c.tempo << " " << c.beatsRight;
    }
}

// Before its first setting the delay repeats once after 1000 ms and has no feedback.
TEST(StereoDelayLifecycle, StartsWithoutFeedback) {
    StereoDelay d;
    ASSERT_EQ(d.init(44100), 0);
    // Three seconds would also show a second echo at 88202 if there were any feedback.
    const Output out = render(d, impulse(44100 * 3), {});
    const std::vector<std::size_t> at = nonZero(out.left);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0], 44101u);
    // The message carries 10 ms, so a delay time still at 1000 ms proves it was ignored.
    EXPECT_EQ(d.message(Settings{}.message(), 21), 0);
    EXPECT_EQ(d.delayMs(0), 1000.0f) << "other codes do nothing";
}

TEST(StereoDelayLifecycle, ClearForgetsTheLines) {
    StereoDelay d = made(44100, Settings{});
    // The impulse is still inside the line when this render ends. Without clear() its echo would
    // appear in the next one at index 352, which is 10 + 442 - 100.
    std::vector<float> in = impulse(100, 10);
    render(d, in, {});
    d.clear();
    const Output out = render(d, std::vector<float>(1000, 0.0f), {});
    EXPECT_TRUE(nonZero(out.left).empty());
    EXPECT_TRUE(nonZero(out.right).empty());
}

// The mono entry is the stereo entry with one input on both sides; in place (the engine's use,
// inputs = outputs) the delay adds its echoes to what the buffers held; output is independent
// of the block length.
// Once its echoes have died out and the lines hold only zeros for their whole length, a silent
// delay is passed over; an input after that is echoed as by a delay that only ever heard
// silence before it.
TEST(StereoDelayLifecycle, SilenceAfterTheEchoesIsPassedOver) {
    Settings s;
    s.leftMs = 7.0f;
    s.rightMs = 11.0f;
    s.feedbackLeftDb = -6.0f;
    s.feedbackRightDb = -3.0f;
    s.crossRightToLeftDb = -12.0f;
    const std::size_t settle = 441, length = 8000;
    const std::vector<float> burst = impulse(length, settle);

    StereoDelay fresh = made(44100, s);
    const Output want = render(fresh, burst, {}, 44, 0.5f);

    StereoDelay used = made(44100, s);
    // Eight seconds is over 700 trips round the right-hand loop, which has the higher feedback, so
    // the echoes have time to die out before the burst.
    render(used, impulse(44100 * 8, 0), {});
    const Output got = render(used, burst, {}, 44, 0.5f);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
    // Guards against a hollow match in which neither delay produced an echo.
    EXPECT_TRUE(std::any_of(want.left.begin(), want.left.end(), [](float v) { return v != 0.5f; }));
}

TEST(StereoDelayEntries, MonoStereoInPlaceAndBlockLengthAgree) {
    Settings s;
    s.leftMs = 3.1f;
    s.rightMs = 5.2f;
    s.feedbackLeftDb = -3.0f;
    s.feedbackRightDb = -4.0f;
    s.crossRightToLeftDb = -9.0f;
    s.crossLeftToRightDb = -12.0f;
    s.levelDb = -2.0f;
    std::vector<float> x(5000);
    // The last 2000 samples are silent, so the comparison also covers echoes that ring on after
    // the input stops.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.013f * static_cast<float>(i)) * (i < 3000 ? 1.0f : 0.0f);

    StereoDelay mono = made(44100, s);
    StereoDelay stereo = made(44100, s);
    StereoDelay odd = made(44100, s);
    const Output a = render(mono, x, {}, 44, 0.25f);
    const Output b = render(stereo, x, x, 44, 0.25f);
    // Blocks of 37 split the signal at other points than blocks of 44, and the results must still
    // be equal bit for bit.
    const Output c = render(odd, x, {}, 37, 0.25f);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.left, c.left);
    EXPECT_EQ(a.right, c.right);

    StereoDelay inPlace = made(44100, s);
    StereoDelay apart = made(44100, s);
    std::vector<float> l = x, r = x;
    // The sides are made different so that swapped channels would show.
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] *= -0.5f;
    const Output want = [&] {
        // The separate outputs start as copies of the inputs, because in-place processing adds its
        // echoes to the input already in the buffer.
        Output o{l, r};
        for (std::size_t i = 0; i < l.size(); i += 44)
            apart.processStereo(l.data() + i, r.data() + i, o.left.data() + i, o.right.data() + i,
                                static_cast<int>(std::min<std::size_t>(44, l.size() - i)));
        return o;
    }();
    for (std::size_t i = 0; i < l.size(); i += 44)
        inPlace.processStereo(l.data() + i, r.data() + i, l.data() + i, r.data() + i,
                              static_cast<int>(std::min<std::size_t>(44, l.size() - i)));
    EXPECT_EQ(l, want.left);
    EXPECT_EQ(r, want.right);
}

TEST(StereoDelayEntries, AddsIntoTheOutputs) {
    Settings s;
    // With the output level at 0 the echoes, due from sample 442, contribute nothing, so the base
    // must survive exactly.
    s.levelDb = kOff;
    StereoDelay d = made(44100, s);
    std::vector<float> x(2000, 0.5f);
    const Output out = render(d, x, {}, 44, 0.25f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.25f) << i;
        ASSERT_EQ(out.right[i], 0.25f) << i;
    }
}

TEST(StereoDelayRealTime, RenderingMessagesRateChangesAndClearDoNotAllocate) {
    // Checked first, because a count of zero proves nothing unless allocations are really being
    // observed.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    StereoDelay d;
    ASSERT_EQ(d.init(44100), 0);
    std::vector<float> x(44, 0.3f), l(44), r(44);
    Settings s;
    s.feedbackLeftDb = -3.0f;
    s.crossLeftToRightDb = -6.0f;
    // Opened after init and the vectors, whose allocations would otherwise be counted. Building
    // the messages falls inside it and must not allocate either.
    rtcheck::Scope scope;
    for (int block = 0; block < 200; ++block) {
        // Sweeps the time in 17 ms steps up to 3383 ms, past the 3000 ms limit. Odd blocks turn
        // sync on and take their time from the tempo instead, so the delay time jumps from block
        // to block.
        s.leftMs = static_cast<float>(block * 17 % 3500);
        s.sync = block % 2;
        s.tempo = 90.0f + static_cast<float>(block);
        d.message(s.message(), StereoDelay::kCodeSettings);
        if (block == 100) d.setSampleRate(96000.0f);
        if (block == 150) d.clear();
        d.processMono(x.data(), l.data(), r.data(), 44);
        d.processStereo(l.data(), r.data(), l.data(), r.data(), 44);
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
} // namespace stereo_delay_test
