/*
 * Checks the phaser's frequency response, stability, memory clearing, settings, buffer handling
 * and real-time behaviour from the outside. A test fills a Settings, made() turns it into an
 * initialised module through one settings message, and render() feeds that module a tone or noise
 * and returns both output sides. The module carries filter and LFO state from one render to the
 * next, so tests that compare two signals or settings build a fresh phaser for each run.
 */
#include "engine/modules/phaser.h"
#include "tests/support/rtcheck/rtcheck.h"
#include "tests/support/signal/stereo_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace phaser_test {
namespace {

using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::Phaser;

constexpr double kTwoPi = 6.283185307179586;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults hold the sweep still at 1 kHz with no feedback, so a test changes just what it
// studies. Field order matters: one test fills the struct by position.
struct Settings {
    std::int32_t stages = 6;
    float centreHz = 1000.0f;
    float rateHz = 0.0f; // the slowest LFO
    float depth = 0.0f;
    float feedback = 0.0f;
    float offset = 0.0f;
    float levelDb = 0.0f;

    ModuleMessage message() const {
        ModuleMessage m;
        m.setI(2, stages).setF(3, centreHz).setF(4, rateHz).setF(5, depth);
        m.setF(6, feedback).setF(7, offset).setF(8, levelDb);
        return m;
    }
};

using Output = test_signal::StereoOutput;

// Uses EXPECT because ASSERT needs a function that returns void. The settings go in after init(),
// which sets up its own.
Phaser made(const Settings& s) {
    Phaser p;
    ModuleConfig config;
    config.sampleRate = 44100.0f;
    EXPECT_EQ(p.init(config), 0);
    p.message(s.message(), Phaser::kCodeSettings);
    return p;
}

Output render(Phaser& p, const std::vector<float>& in, int block = 44, float base = 0.0f) {
    return test_signal::renderStereo(p, in, block, base);
}

std::vector<float> tone(double hz, std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(std::cos(kTwoPi * hz * static_cast<double>(i) / 44100.0 + 0.3));
    return v;
}

// A fixed seed makes each call return the same sequence, so separate runs can be compared sample
// by sample.
std::vector<float> noise(std::size_t n, std::uint32_t seed = 5u) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and map to [-1, 1): 0 gives -1, 8388608 gives 0.
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// Steady-state gain of a tone through the left side.
double toneGain(const Settings& s, double hz) {
    Phaser p = made(s);
    const std::vector<float> in = tone(hz, 40000);
    const Output out = render(p, in);
    double num = 0.0, den = 0.0;
    // The first 20000 samples are left out so that the filters' start-up does not count; the rest
    // gives the ratio of output to input RMS.
    for (std::size_t i = 20000; i < in.size(); ++i) {
        num += static_cast<double>(out.left[i]) * out.left[i];
        den += static_cast<double>(in[i]) * in[i];
    }
    return std::sqrt(num / den);
}

// With no feedback and a still LFO each side is the input mixed half and half with a fixed
// allpass chain: notches where the chain's phase is an odd multiple of 180 degrees, the roots
// of N arg H(f) = (2k + 1) pi for the sections H(z) = (r - 1/z) / (1 - r/z) at a 1 kHz corner.
TEST(PhaserResponse, NotchFrequenciesForSixAndTwelveStages) {
    struct Case {
        int stages;
        std::vector<double> notches;
    };
    const Case cases[] = {
        {6, {267.917, 998.314, 3647.670}},
        {12, {131.649, 414.093, 766.564, 1299.500, 2390.824, 6962.429}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.stages = c.stages;
        for (std::size_t k = 0; k < c.notches.size(); ++k) {
            EXPECT_LT(toneGain(s, c.notches[k]), 0.005) << c.stages << " stages, " << c.notches[k];
            // Between two notches the chain is back in phase with the input.
            const double next = k + 1 < c.notches.size() ? c.notches[k + 1] : 20000.0;
            // The geometric mean lies midway on a log scale: for six stages sqrt(267.917 *
            // 998.314) is about 517 Hz. After the last notch 20 kHz serves as the upper end,
            // giving about 8541 Hz.
            EXPECT_GT(toneGain(s, std::sqrt(c.notches[k] * next)), 0.5)
                << c.stages << " stages, after " << c.notches[k];
        }
        EXPECT_GT(toneGain(s, 20.0), 0.95) << "no notch below the first";
    }
}

// Feedback of 5 and a centre of 1 MHz lie far outside usable values; the output must stay bounded
// for them too, with the sweep at full depth.
TEST(PhaserResponse, StableAtTheHighestFeedback) {
    for (int stages : {6, 12}) {
        for (float feedback : {0.99f, -0.99f, 5.0f, -5.0f}) {
            for (float centre : {20.0f, 1000.0f, 22000.0f, 1e6f}) {
                Settings s;
                s.stages = stages;
                s.feedback = feedback;
                s.centreHz = centre;
                s.depth = 1.0f;
                s.rateHz = 4.0f;
                Phaser p = made(s);
                const Output out = render(p, noise(88200));
                double early = 0.0, late = 0.0, peak = 0.0;
                for (std::size_t i = 0; i < out.left.size(); ++i) {
                    const double v = out.left[i];
                    // Checked on its own because std::max(peak, NaN) returns peak and would hide a
                    // NaN.
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::fabs(v));
                    (i < 44100 ? early : late) += v * v;
                }
                EXPECT_LT(peak, 200.0) << stages << " " << feedback << " " << centre;
                // The render lasts two seconds. A loop that slowly builds up would put far more
                // energy into the second half than into the first.
                EXPECT_LT(late, 2.0 * early) << stages << " " << feedback << " " << centre;
            }
        }
    }
}

// A run of thirteen exactly-zero input samples clears the memory; zeros inside a signal do not.
TEST(PhaserMemory, ThirteenZerosInARowClearTheMemory) {
    Settings s;
    s.feedback = 0.9f;
    s.stages = 12;
    Phaser p = made(s);
    std::vector<float> in = noise(2000);
    in.resize(2000 + 40, 0.0f);
    const Output out = render(p, in);
    // The input is 0 from sample 2000 on, so any output there comes from the chain's memory.
    // Samples 2000 to 2011 are the first twelve zeros.
    bool ringing = false;
    for (std::size_t i = 2000; i < 2012; ++i)
        ringing = ringing || out.left[i] != 0.0f;
    EXPECT_TRUE(ringing) << "twelve zeros keep the memory";
    // Sample 2012 is the thirteenth zero and must itself come out as exactly 0.
    for (std::size_t i = 2012; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }

    // Every fourth sample exactly 0, against the same signal with 1e-30 in their place.
    std::vector<float> holes = noise(4000), filled = holes;
    // 1e-30 is not zero, so it breaks a run while adding nothing audible. If the count did not
    // restart at a nonzero sample, the thirteenth hole, sample 48, would clear the memory and the
    // two outputs would part.
    for (std::size_t i = 0; i < holes.size(); i += 4) {
        holes[i] = 0.0f;
        filled[i] = 1e-30f;
    }
    Phaser a = made(s), b = made(s);
    const Output withHoles = render(a, holes);
    const Output withoutHoles = render(b, filled);
    for (std::size_t i = 0; i < holes.size(); ++i)
        ASSERT_NEAR(withHoles.left[i], withoutHoles.left[i], 1e-5f) << i;
}

TEST(PhaserSettings, PhaseOffsetOpposesTheSides) {
    Settings s;
    s.depth = 1.0f;
    s.rateHz = 2.0f;
    s.stages = 12;
    const std::vector<float> in = noise(20000);
    Phaser same = made(s);
    const Output together = render(same, in);
    EXPECT_EQ(together.left, together.right) << "offset 0: both sides equal";

    s.offset = 1.0f;
    Phaser opposed = made(s);
    const Output apart = render(opposed, in);
    // Offset 1 puts the two LFO values in opposition, read here as they stand after the last
    // sample.
    EXPECT_NEAR(opposed.lfo().valueB(), -opposed.lfo().valueA(), 1e-3f);
    double diff = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i)
        diff += std::fabs(apart.left[i] - apart.right[i]);
    EXPECT_GT(diff / static_cast<double>(in.size()), 0.05);
}

TEST(PhaserSettings, StageCountAndOddSettings) {
    struct Case {
        std::int32_t word;
        int stages;
    };
    // Only the word 6 selects six stages; any other tried here, 0 and negative ones included,
    // selects twelve.
    for (const Case& c : {Case{6, 6}, Case{12, 12}, Case{7, 12}, Case{0, 12}, Case{-6, 12}}) {
        Settings s;
        s.stages = c.word;
        EXPECT_EQ(made(s).stages(), c.stages) << c.word;
    }
    Phaser fresh;
    fresh.init(ModuleConfig{});
    EXPECT_EQ(fresh.stages(), 6);
    Phaser p = made(Settings{});
    p.message(Settings{.stages = 12}.message(), 22);
    EXPECT_EQ(p.stages(), 6) << "other codes do nothing";

    const std::vector<float> in = noise(5000);
    // The values follow the field order of Settings. The expected defaults are the module's own,
    // 100 Hz, 0.015 Hz and depth 0.5, not those of the struct. A NaN reaching the output would
    // also fail, since NaN never equals itself.
    Phaser nan = made(Settings{6, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN});
    Phaser defaults = made(Settings{6, 100.0f, 0.015f, 0.5f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(render(nan, in).left, render(defaults, in).left) << "NaN settings are the defaults";
}

TEST(PhaserBuffers, AddsIntoTheOutputs) {
    Settings s;
    // Minus infinity dB is a gain of 0, so after the glide the outputs must keep exactly the 0.25
    // they held before.
    s.levelDb = -std::numeric_limits<float>::infinity();
    Phaser p = made(s);
    render(p, std::vector<float>(44, 0.0f)); // the level glides down within a block
    const Output out = render(p, noise(3000), 44, 0.25f);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.25f) << i;
        ASSERT_EQ(out.right[i], 0.25f) << i;
    }
    Phaser q = made(Settings{});
    const Output silent = render(q, std::vector<float>(3000, 0.0f), 44, 0.25f);
    for (float v : silent.left)
        ASSERT_EQ(v, 0.25f);
}

// The engine may hand the phaser its input as the right output; block length does not matter.
TEST(PhaserBuffers, SharedInputAndBlockLength) {
    Settings s;
    s.depth = 0.7f;
    s.rateHz = 1.1f;
    s.feedback = 0.6f;
    s.offset = 0.5f;
    s.stages = 12;
    // 6028 samples are exactly 137 blocks of 44.
    const std::vector<float> in = noise(6028);
    // The factory gives each run a new phaser, so that all start from the same state.
    test_signal::expectSharedInputAndBlockLengthChangeNothing([&] { return made(s); }, in);
}

TEST(PhaserRealTime, RenderingMessagesAndRateChangesDoNotAllocate) {
    // Without a working allocation counter the zero counts below would prove nothing.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Phaser p = made(Settings{});
    // The buffers are allocated before the scope opens, so they are not counted.
    std::vector<float> x = noise(44), l(44), r(44);
    rtcheck::Scope scope;
    for (int block = 0; block < 300; ++block) {
        Settings s;
        // The stage count flips every block, and feedback climbs from -0.45 to about 0.447, so
        // each message really changes the filter.
        s.stages = block % 2 ? 6 : 12;
        s.centreHz = 100.0f + static_cast<float>(block * 20);
        s.feedback = 0.003f * static_cast<float>(block % 300) - 0.45f;
        s.depth = 0.5f;
        s.rateHz = 3.0f;
        p.message(s.message(), Phaser::kCodeSettings);
        if (block == 100) p.setSampleRate(96000.0f);
        if (block == 200) p.clear();
        p.process(x.data(), l.data(), r.data(), 44);
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
} // namespace phaser_test
