/*
 * Checks a delay line from its sample reads to its memory. Samples go in through push, and read
 * takes a delay in milliseconds that the current sample rate turns into a position behind the
 * newest sample, where the chosen kind interpolates. Two calls deal with rates and their order
 * matters: resize provides memory for a rate, while setSampleRate changes the conversion and the
 * length in use within the memory already held. The tests compare reads with hand-computed values
 * or a plain history, and count allocated bytes to pin down which calls may allocate.
 */
#include "engine/dsp/delay_line.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

namespace delay_line_test {
namespace {

using engine::ModuleMessage;
using engine::dsp::DelayLine;

// At 1000 Hz one millisecond is one sample, so delays read as sample counts.
constexpr float kMsRate = 1000.0f;

// Selects the reader through word 1 of a kCodeKind message, so each test that picks a kind this
// way also runs the message path.
void setKind(DelayLine& line, int kind) {
    ModuleMessage m;
    m.setI(1, kind);
    line.message(m, DelayLine::kCodeKind);
}

// A line whose sample k positions older than the newest is k * k.
DelayLine squaresLine(int kind) {
    DelayLine line;
    EXPECT_EQ(line.init(kMsRate, 100.0f), 0);
    setKind(line, kind);
    // Counting down makes 0 the newest sample and 3600 the oldest. Squares grow by uneven steps,
    // so a read that is one sample off or weights its neighbours wrongly gives a different value.
    for (int k = 60; k >= 0; --k)
        line.push(static_cast<float>(k * k));
    return line;
}

TEST(DelayLineRead, InterpolationKinds) {
    struct Case {
        int kind;
        float ms;
        float expected;
        const char* what;
    };
    // With i the whole part and f the fraction of the delay, 3.9 truncates to s[3] = 9, and linear
    // 2.5 gives (4 + 9) / 2 = 6.5. The B-spline output is negated: at 3.0 it is -(9 + 16) / 2 =
    // -12.5.
    const Case cases[] = {
        {DelayLine::kNearest, 0.0f, 0.0f, "no interpolation, t = 0: the sample just pushed"},
        {DelayLine::kNearest, 3.9f, 9.0f, "no interpolation truncates"},
        {DelayLine::kLinear, 2.5f, 6.5f, "linear: mean of s[2] and s[3]"},
        {0, 2.25f, 0.75f * 4.0f + 0.25f * 9.0f, "unknown kinds read linearly"},
        {DelayLine::kBSpline, 3.0f, -12.5f, "B-spline, f = 0: minus the mean of s[3], s[4]"},
        {DelayLine::kBSpline, 3.5f, -(0.125f * 9.0f + 0.75f * 16.0f + 0.125f * 25.0f),
         "B-spline, f = 0.5"},
        {DelayLine::kBSpline, 0.0f, -0.5f, "B-spline at 0: s[0] = 0, s[1] = 1"},
    };
    for (const Case& c : cases) {
        DelayLine line = squaresLine(c.kind);
        EXPECT_NEAR(line.read(c.ms), c.expected, 1e-4f) << c.what;
    }
}

TEST(DelayLineRead, AllpassReaderCarriesItsState) {
    DelayLine line = squaresLine(DelayLine::kAllpass);
    // v = (1 - f)(s[i] - v') + s[i+1] with v' = 0, then v' = 11.
    EXPECT_FLOAT_EQ(line.read(2.5f), 0.5f * 4.0f + 9.0f);
    // The same delay without a push in between gives 5.5 instead of 11, because each allpass read
    // feeds its result into the next one. Reads of this kind therefore depend on how often they
    // are made.
    EXPECT_FLOAT_EQ(line.read(2.5f), 0.5f * (4.0f - 11.0f) + 9.0f);
    line.clear();
    // With f = 0 and silent samples the formula reduces to -v', so a state of 5.5 left over from
    // the last read would show up as -5.5 here.
    line.push(0.0f);
    EXPECT_FLOAT_EQ(line.read(0.0f), 0.0f) << "clear resets the reader's state";
}

TEST(DelayLineRead, EveryDelayIsExactAcrossTheMirroredWrap) {
    DelayLine line;
    ASSERT_EQ(line.init(kMsRate, 20.0f), 0);
    setKind(line, DelayLine::kNearest);
    const int n = line.capacity();
    const int reach = static_cast<int>(line.maxDelaySamples());
    // The three samples between capacity and reach leave room for the neighbours that
    // interpolation takes beyond the longest delay.
    ASSERT_EQ(reach, n - 3);
    std::deque<float> history; // front: newest
    // Five full turns and seven more pushes run the write position over the ring's end repeatedly,
    // with each delay checked after each push.
    for (int step = 0; step < 5 * n + 7; ++step) {
        // Multiples of 0.5 are exact in float, which permits ASSERT_EQ. Starting at 1 keeps every
        // pushed value distinct from the 0 expected where nothing has been written yet.
        const float x = static_cast<float>(step) * 0.5f + 1.0f;
        line.push(x);
        history.push_front(x);
        auto h = [&](int k) { return k < static_cast<int>(history.size()) ? history[k] : 0.0f; };
        for (int d = 0; d <= reach; ++d) {
            ASSERT_EQ(line.read(static_cast<float>(d)), h(d)) << "step " << step << " delay " << d;
            // Half a sample past the reach would be limited to the reach, so the interpolated
            // comparisons end at reach - 0.5.
            if (d == reach) break;
            // Interpolating reads take the neighbours across the ring's end as well.
            const float half = static_cast<float>(d) + 0.5f;
            ASSERT_NEAR(line.readAs<DelayLine::kLinear>(half), 0.5f * (h(d) + h(d + 1)), 1e-4f)
                << "step " << step << " delay " << d;
            ASSERT_NEAR(line.readAs<DelayLine::kBSpline>(half),
                        -(0.125f * h(d) + 0.75f * h(d + 1) + 0.125f * h(d + 2)), 1e-4f)
                << "step " << step << " delay " << d;
        }
    }
}

TEST(DelayLineRead, ReadsStayInsideTheLine) {
    DelayLine line;
    ASSERT_EQ(line.init(kMsRate, 20.0f), 0);
    setKind(line, DelayLine::kBSpline);
    // 200 pushes overfill the 20 ms line, so its longest delay lands on real samples. The rising
    // values keep the reads at both ends apart.
    for (int i = 0; i < 200; ++i)
        line.push(static_cast<float>(i + 1));
    // The reach is in samples but can be passed to read as milliseconds, since both are equal at
    // 1000 Hz.
    const float reach = line.maxDelaySamples();
    const float oldest = line.read(reach);
    struct Case {
        float ms;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Delays that are too long, infinity included, stop at the oldest readable point. Negative
    // ones and NaN read as delay 0.
    const Case cases[] = {
        {1e9f, oldest},
        {inf, oldest},
        {-5.0f, line.read(0.0f)},
        {-inf, line.read(0.0f)},
        {std::numeric_limits<float>::quiet_NaN(), line.read(0.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line.read(c.ms), c.expected) << c.ms;
}

// After clear the line reads silence beyond what was pushed since, also inside interpolation.
TEST(DelayLineRead, ClearSilencesEverythingPushedBefore) {
    struct Case {
        int kind;
        float ms;
        float expected;
    };
    // After clear the line is 2, 2, 2 followed by zeros, so reads around delay 2 straddle the
    // edge: linear 2.5 gives (2 + 0) / 2 = 1, and B-spline 1.5 gives -(0.125 * 2 + 0.75 * 2 +
    // 0.125 * 0) = -1.75. Any old 1.0 that survived would shift these sums.
    const Case cases[] = {
        {DelayLine::kNearest, 0.0f, 2.0f},   {DelayLine::kNearest, 2.0f, 2.0f},
        {DelayLine::kNearest, 3.0f, 0.0f},   {DelayLine::kNearest, 40.0f, 0.0f},
        {DelayLine::kLinear, 2.5f, 1.0f},    {DelayLine::kLinear, 1.5f, 2.0f},
        {DelayLine::kBSpline, 1.5f, -1.75f}, {DelayLine::kBSpline, 2.0f, -1.0f},
        {DelayLine::kBSpline, 0.0f, -2.0f},  {DelayLine::kAllpass, 2.5f, 1.0f},
    };
    for (const Case& c : cases) {
        DelayLine line;
        ASSERT_EQ(line.init(kMsRate, 60.0f), 0);
        setKind(line, c.kind);
        for (int i = 0; i < 100; ++i)
            line.push(1.0f);
        line.clear();
        for (int i = 0; i < 3; ++i)
            line.push(2.0f);
        EXPECT_FLOAT_EQ(line.read(c.ms), c.expected) << c.kind << " at " << c.ms;
    }
}

// A 3000 ms line built at 44.1 kHz holds 3000 ms at every rate up to 192 kHz: an impulse comes
// back exactly 3000 ms later.
TEST(DelayLineRate, LongestDelayFitsUpToTheHighestRate) {
    struct Case {
        float rate;
        int samples;
    };
    const Case cases[] = {{44100.0f, 132300},
                          {48000.0f, 144000},
                          {96000.0f, 288000},
                          {192000.0f, 576000},
                          {22050.0f, 66150}};
    for (const Case& c : cases) {
        DelayLine line;
        ASSERT_EQ(line.init(44100.0f, 3000.0f), 0);
        setKind(line, DelayLine::kNearest);
        // Memory comes first: setSampleRate does not grow the line, as the end of this test shows.
        ASSERT_EQ(line.resize(c.rate), 0);
        line.setSampleRate(c.rate);
        line.push(1.0f);
        for (int i = 0; i < c.samples; ++i)
            line.push(0.0f);
        EXPECT_EQ(line.read(3000.0f), 1.0f) << c.rate;
        // At 44.1 kHz, 2999.9 ms is 132295.59 samples, truncated to 132295. That is younger than
        // the impulse at 132300, so it must read 0.
        EXPECT_EQ(line.read(2999.9f), 0.0f) << c.rate;
    }
    // Above the rate it was sized for the longest delays shorten to what the memory holds.
    DelayLine line;
    ASSERT_EQ(line.init(44100.0f, 3000.0f), 0);
    // Without a resize the line keeps 48 samples for each of its 3000 ms, about 144000. At 96 kHz
    // that lasts only some 1500 ms.
    line.setSampleRate(96000.0f);
    EXPECT_LE(line.maxDelaySamples(), 48.0f * 3000.0f + 4.0f);
    EXPECT_GE(line.maxDelaySamples(), 48.0f * 3000.0f);
}

// A line holds at least 48 samples a millisecond, so an instance made at 44.1 kHz (the
// engine's rate at init) in a host at 44.1 or 48 kHz never sizes a line twice.
TEST(DelayLineRate, InitHoldsTheMemoryOf48kHz) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    struct Case {
        float initRate, hostRate;
        std::uint64_t resizeBytes;
    };
    // The line is 1000 ms long, so its sample count equals the rate, plus 6 extra floats. Going
    // from 44100 to 22050 allocates nothing because both rest on the 48 kHz minimum, while going
    // from 96000 to 48000 allocates the smaller block.
    const Case cases[] = {{44100.0f, 48000.0f, 0},
                          {44100.0f, 44100.0f, 0},
                          {48000.0f, 48000.0f, 0},
                          {44100.0f, 22050.0f, 0},
                          {44100.0f, 96000.0f, (96000 + 6) * sizeof(float)},
                          {96000.0f, 96000.0f, 0},
                          {96000.0f, 48000.0f, (48000 + 6) * sizeof(float)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initRate << " then " << c.hostRate);
        DelayLine line;
        {
            // The inner block ends this scope before resize gets its own, so each count covers one
            // call.
            rtcheck::Scope scope;
            ASSERT_EQ(line.init(c.initRate, 1000.0f), 0);
            EXPECT_EQ(scope.counts().allocatedBytes,
                      (static_cast<std::uint64_t>(std::max(c.initRate, 48000.0f)) + 6) *
                          sizeof(float));
        }
        rtcheck::Scope scope;
        ASSERT_EQ(line.resize(c.hostRate), 0);
        EXPECT_EQ(scope.counts().allocatedBytes, c.resizeBytes);
    }
}

// The memory follows the rate it is sized for, up and down, never below 48 kHz's; a resize
// starts from silence.
TEST(DelayLineRate, ResizeHoldsTheMemoryOfItsRate) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    DelayLine line;
    ASSERT_EQ(line.init(44100.0f, 1000.0f), 0);
    setKind(line, DelayLine::kNearest);
    struct Case {
        float rate;
        int heldSamples; // 0: the memory held stays
    };
    // The order matters, as each case starts from the memory the previous one left. 8000 shrinks
    // the line to the 48 kHz minimum, which is why 48000 right after it allocates nothing.
    for (const Case c : {Case{192000.0f, 192000}, Case{8000.0f, 48000}, Case{48000.0f, 0},
                         Case{96000.0f, 96000}, Case{44100.0f, 48000}}) {
        SCOPED_TRACE(c.rate);
        // Puts a non-zero sample in the line, so that the final read of 0 shows it was silenced.
        line.push(1.0f);
        rtcheck::Scope scope;
        ASSERT_EQ(line.resize(c.rate), 0);
        EXPECT_EQ(scope.counts().allocatedBytes,
                  c.heldSamples == 0 ? 0 : (c.heldSamples + 6) * sizeof(float))
            << "one second and the reader's points";
        line.setSampleRate(c.rate);
        // Capacity follows the rate in use and not the memory held: at 8000 Hz it is 8004 although
        // 48006 floats are allocated.
        EXPECT_EQ(line.capacity(), static_cast<int>(c.rate) + 4);
        EXPECT_EQ(line.read(0.0f), 0.0f);
    }
}

TEST(DelayLineRate, ARateChangeOfTheLengthInUseStartsFromSilence) {
    DelayLine line;
    ASSERT_EQ(line.init(44100.0f, 10.0f), 0);
    ASSERT_EQ(line.resize(192000.0f), 0); // room for the higher rates below
    setKind(line, DelayLine::kNearest);
    for (int i = 0; i < 300; ++i)
        line.push(1.0f);
    // The resize to 192 kHz left the rate in use at 44100, so this call changes nothing. 5 ms is
    // 220 samples back, within the 300 pushed.
    line.setSampleRate(44100.0f);
    EXPECT_EQ(line.read(5.0f), 1.0f) << "same rate: the content stays";
    line.setSampleRate(96000.0f);
    for (float ms : {0.0f, 2.0f, 5.0f, 9.9f})
        EXPECT_EQ(line.read(ms), 0.0f) << ms;
    line.setSampleRate(-1.0f);
    line.setSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(line.samplesPerMs(), 96.0f) << "invalid rates are ignored";
}

TEST(DelayLineMemory, WithoutMemoryItIsSilentAndEnsureBufferRestoresIt) {
    DelayLine line;
    EXPECT_EQ(line.read(1.0f), 0.0f) << "never initialised";
    line.push(1.0f);
    ASSERT_EQ(line.init(kMsRate, 10.0f), 0);
    // Releasing twice must be harmless, and the push, clear and rate change that follow must cope
    // with having no buffer.
    line.release();
    line.release();
    EXPECT_FALSE(line.ready());
    line.push(1.0f);
    line.clear();
    line.setSampleRate(2000.0f);
    EXPECT_EQ(line.read(0.0f), 0.0f);
    ASSERT_EQ(line.ensureBuffer(), 0);
    setKind(line, DelayLine::kNearest);
    line.push(0.75f);
    EXPECT_EQ(line.read(0.0f), 0.75f);
}

TEST(DelayLineRealTime, PushReadRateChangeAndClearDoNotAllocate) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    DelayLine line;
    // init allocates, so it has to come before the counting scope opens.
    ASSERT_EQ(line.init(44100.0f, 1000.0f), 0);
    rtcheck::Scope scope;
    float sum = 0.0f;
    // The list goes past the 48 kHz memory, up to 384 kHz, and the reads go up to 1099 ms on a
    // 1000 ms line, so the limited paths are covered as well.
    for (float rate : {44100.0f, 96000.0f, 192000.0f, 384000.0f, 8000.0f}) {
        line.setSampleRate(rate);
        for (int i = 0; i < 5000; ++i) {
            line.push(static_cast<float>(i % 7));
            sum += line.read(static_cast<float>(i % 1100));
        }
        line.clear();
    }
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
} // namespace delay_line_test
