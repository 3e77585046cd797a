// Lfo driven directly: rates, waveforms, modulation, per-voice delay and fade, ranges.
#include "engine/modules/lfo.h"
#include "engine/synth_engine.h"
#include "tests/support/module_rig/port_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if TW_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

namespace {

using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::Lfo;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VoicePort;

constexpr double kSr = 44100.0;
// One process() call renders one block, so test durations are counted in blocks. The rate limit of
// 501.14 Hz checked below equals 44100 / (2 x kBlockSize), which makes a block 44 samples and
// gives 1002.27 blocks per second.
constexpr double kBlocksPerSecond = kSr / kBlockSize;

// A patch source of constant value.
struct Source : test_support::PortBuffer {
    // With mono at 1 one block serves all voices; with 0 the port counts as a per-voice source,
    // which changes how the FM input reads it. The LFO is handed a pointer to the port, so a
    // Source must stay alive until it is unplugged.
    explicit Source(float value, int mono = 1) {
        port.controlRate = 1;
        port.mono = mono;
        fill(value);
    }
};

// set() sends the whole struct, so a field left out of a designated initializer goes back to the
// default given here and does not keep the value of an earlier call.
struct Settings {
    float rate = 1.0f;
    float width = 0.5f;
    float fadeMs = 0.0f;
    float delayMs = 0.0f;
    float fm = 1.0f;
    float pwm = 1.0f;
    // With sync at 1 the rate comes from tempo and factor, and the rate field is ignored. A
    // positive factor multiplies the beats per second, a negative one divides them.
    int sync = 0;
    float tempo = 120.0f;
    int factor = 1;
};

// Each test gets a fresh Lfo for 32 voices at 44100 Hz. The helpers wrap the numbered messages: 1
// carries the settings, 3 a voice's state, 6 a voice's restart; message 5, sent directly by some
// tests, sets the voice count.
class LfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleConfig config;
        config.voices = 32;
        ASSERT_EQ(lfo.init(config, 5, static_cast<int>(kSr)), 0);
    }

    void set(const Settings& s) {
        ModuleMessage m;
        m.setF(1, s.rate).setF(2, s.width).setF(4, s.fadeMs).setF(5, s.delayMs);
        m.setF(6, s.fm).setF(7, s.pwm).setI(13, s.sync).setF(14, s.tempo).setI(15, s.factor);
        lfo.message(m, 1);
    }
    void voiceState(int voice, int state) {
        ModuleMessage m;
        m.setI(12, voice).setI(10, state);
        lfo.message(m, 3);
    }
    // Sends the voice number alone. The voice keeps playing, but its gain drops to 0 and its delay
    // and fade run again from the start.
    void restart(int voice) {
        ModuleMessage m;
        m.setI(12, voice);
        lfo.message(m, 6);
    }
    // Raises the use count of that output and voice, which is what makes the module active. The
    // returned port stays the same across blocks, so tests keep the pointer and read it after each
    // process().
    const VoicePort* take(int kind, int voice = 0) { return lfo.acquireOutput(kind, voice); }
    // Plugs the same port into the input of every possible voice; a null port unplugs them all.
    void connect(int kind, const VoicePort* port) {
        for (int v = 0; v < engine::kMaxVoices; ++v)
            lfo.connectInput(kind, port, v);
    }
    // Cycle starts seen over a number of blocks.
    int countCycles(int blocks) {
        // Drops a flag raised by earlier blocks, which would otherwise be counted as a start.
        // Reading the flag also clears it: without that the sum below would grow with each block
        // after the first start.
        lfo.takeCycle();
        int cycles = 0;
        for (int b = 0; b < blocks; ++b) {
            lfo.process();
            cycles += lfo.takeCycle();
        }
        return cycles;
    }

    Lfo lfo;
};

// currentRate() is read right after set(), with no block between them, so a settings message has
// to update the rate by itself.
TEST_F(LfoTest, RateFollowsSettingTempoAndFloor) {
    struct Case {
        const char* what;
        Settings s;
        double rate;
    };
    // At 120 bpm there are 2 beats per second, so factor 3 gives 6 Hz and factor -4 gives 2 / 4 =
    // 0.5 Hz; at 90 bpm factor 2 gives 1.5 x 2 = 3 Hz. Factor 0 cannot divide or multiply usefully
    // and lands on the floor, as do zero, negative and NaN rates. The 9 Hz in two sync cases must
    // have no effect.
    const Case cases[] = {
        {"free", {.rate = 2.5f}, 2.5},
        {"rate 0 runs at the floor", {.rate = 0.0f}, 1e-5},
        {"negative rate", {.rate = -3.0f}, 1e-5},
        {"NaN rate", {.rate = std::numeric_limits<float>::quiet_NaN()}, 1e-5},
        {"sync factor 3 at 120 bpm", {.rate = 9.0f, .sync = 1, .factor = 3}, 6.0},
        {"sync factor -4 at 120 bpm", {.rate = 9.0f, .sync = 1, .factor = -4}, 0.5},
        {"sync factor 0", {.sync = 1, .factor = 0}, 1e-5},
        {"sync factor 2 at 90 bpm", {.sync = 1, .tempo = 90.0f, .factor = 2}, 3.0},
        {"above the block-rate limit", {.rate = 5000.0f}, kSr / (2.0 * kBlockSize)},
    };
    for (const Case& c : cases) {
        set(c.s);
        // The tolerance is relative, since a fixed one loose enough for 501 Hz would let nearly
        // anything pass at the floor of 1e-5 Hz.
        EXPECT_NEAR(lfo.currentRate(), c.rate, c.rate * 1e-6) << c.what;
    }
    EXPECT_NEAR(lfo.maxRate(), 501.14, 0.01);
}

TEST_F(LfoTest, MeasuredCyclesMatchTheRate) {
    // Taken only to put the module in use; the test reads the cycle flag and no samples.
    take(Lfo::kSquareOutput);
    struct Case {
        Settings s;
        double seconds;
    };
    // The lengths give whole expected counts: 2.5 x 4 = 10, 7 x 2 = 14, 6 x 2 = 12 and 0.5 x 8 = 4
    // cycles.
    const Case cases[] = {
        {{.rate = 2.5f}, 4.0},
        {{.rate = 7.0f, .width = 0.25f}, 2.0},
        {{.sync = 1, .factor = 3}, 2.0},
        {{.sync = 1, .factor = -4}, 8.0},
    };
    for (const Case& c : cases) {
        set(c.s);
        const int blocks = static_cast<int>(c.seconds * kBlocksPerSecond);
        const double expected = lfo.currentRate() * c.seconds;
        // Counting may begin anywhere within a cycle, so the number of starts can differ by one
        // from rate times time.
        EXPECT_NEAR(countCycles(blocks), expected, 1.0) << "rate " << lfo.currentRate();
    }
}

TEST_F(LfoTest, SineRunsOnItsOwnPhaseAtTheRate) {
    // Only the sine is taken, so the cycle flag counted below has to come from the sine's phase
    // with none of the other shapes in use.
    const VoicePort* sine = take(Lfo::kSineOutput);
    voiceState(0, engine::kVoicePlaying);
    set({.rate = 3.0f});
    lfo.process(); // voice gain reaches 1
    EXPECT_NEAR(countCycles(static_cast<int>(2.0 * kBlocksPerSecond)), 6, 1);
    // Both starting values lie outside the sine's range, so the first block replaces them.
    float lo = 2.0f, hi = -2.0f;
    // 2000 blocks hold about six cycles of 334 blocks each. The block nearest a peak is at most
    // half a step, 0.0094 rad, away from it and misses it by about 0.00004, well within the 0.001
    // allowed.
    for (int b = 0; b < 2000; ++b) {
        lfo.process();
        lo = std::min(lo, sine->data[0]);
        hi = std::max(hi, sine->data[0]);
        // The output holds one value for the whole block, which is why these tests mostly read
        // data[0] alone.
        EXPECT_EQ(sine->data[0], sine->data[kBlockSize - 1]);
    }
    EXPECT_NEAR(lo, -1.0f, 1e-3f);
    EXPECT_NEAR(hi, 1.0f, 1e-3f);
}

// One cycle at 1 Hz, block by block: square duty, triangle slopes and the saw's two teeth.
TEST_F(LfoTest, ShapesAndDutyFollowTheWidth) {
    const VoicePort* saw = take(Lfo::kSawOutput);
    const VoicePort* sqr = take(Lfo::kSquareOutput);
    const VoicePort* tri = take(Lfo::kTriangleOutput);
    voiceState(0, engine::kVoicePlaying);
    struct Case {
        float width;
        double turnPoint; // lowest saw value of the second tooth
    };
    // Both turn points fit 1 - 2w / (1 - w): the first tooth spans 2 over the part 1 - w, and the
    // second has the same slope over the remaining w. For 0.25 that is 1 - 0.5 / 0.75 = 1/3, for
    // 0.5 it is 1 - 2 = -1.
    const Case cases[] = {{0.5f, -1.0}, {0.25f, 1.0 / 3.0}};
    for (const Case& c : cases) {
        set({.rate = 1.0f, .width = c.width});
        // Run to the start of a falling half.
        for (int b = 0; b < 3000; ++b) {
            // A 1 followed by a 0 is the start of the falling half. Edges in the first three
            // blocks after the settings change do not count, so the search ends at a later one;
            // 3000 blocks cover about three cycles at 1 Hz.
            const float before = sqr->data[0];
            lfo.process();
            if (b > 2 && before == 1.0f && sqr->data[0] == 0.0f) break;
        }
        // 1002 blocks, one cycle at 1 Hz, so the share of high blocks is the duty itself.
        const int blocks = static_cast<int>(kBlocksPerSecond);
        int high = 0;
        double sawMinRising = 2.0, sawMinFalling = 2.0, triMin = 2.0, triMax = -2.0;
        float prevTri = tri->data[0];
        // Slopes are compared only between two blocks of the same half. Where the halves meet, the
        // triangle turns somewhere between the two blocks, and the step across the turn may go
        // either way.
        bool prevRising = false;
        for (int b = 0; b < blocks; ++b) {
            lfo.process();
            // The square is the reference for the other shapes: 1 marks the rising half, 0 the
            // falling one. It can be compared exactly because voice 0 has gain 1.
            const bool rising = sqr->data[0] == 1.0f;
            high += rising ? 1 : 0;
            (rising ? sawMinRising : sawMinFalling) =
                std::min(rising ? sawMinRising : sawMinFalling, double{saw->data[0]});
            triMin = std::min(triMin, double{tri->data[0]});
            triMax = std::max(triMax, double{tri->data[0]});
            // The triangle falls in the falling half and climbs in the rising half.
            if (b > 0 && rising == prevRising) {
                if (rising)
                    EXPECT_GE(tri->data[0], prevTri) << "width " << c.width << " block " << b;
                else
                    EXPECT_LE(tri->data[0], prevTri) << "width " << c.width << " block " << b;
            }
            prevTri = tri->data[0];
            prevRising = rising;
        }
        // The tolerance of 0.003 amounts to three blocks of 1002. For the triangle the steepest
        // step is 2 / (0.25 x 1002) = 0.008 per block, so the block nearest a turn misses the
        // extreme by at most 0.004.
        EXPECT_NEAR(static_cast<double>(high) / blocks, c.width, 0.003) << "width " << c.width;
        EXPECT_NEAR(sawMinFalling, -1.0, 0.005) << "width " << c.width;
        EXPECT_NEAR(sawMinRising, c.turnPoint, 0.005) << "width " << c.width;
        EXPECT_NEAR(triMin, -1.0, 0.005) << "width " << c.width;
        EXPECT_NEAR(triMax, 1.0, 0.005) << "width " << c.width;
    }
}

TEST_F(LfoTest, CycleGateMarksTheHalves) {
    const VoicePort* gate = take(Lfo::kCycleGateOutput);
    const VoicePort* sqr = take(Lfo::kSquareOutput);
    // Asserted, not just expected, because the lines below read through this pointer.
    ASSERT_NE(gate->gate, nullptr);
    EXPECT_EQ(gate->mono, 1);
    EXPECT_EQ(gate->kind, engine::kPortGate);
    voiceState(0, engine::kVoicePlaying);
    set({.rate = 5.0f, .width = 0.3f});
    for (int b = 0; b < 2000; ++b) {
        lfo.process();
        const int rising = sqr->data[0] == 1.0f ? 1 : 0;
        // The two fields are complements: gate is 1 during the falling half and anyGate during the
        // rising half. A retrigger is never reported, not even at the change of halves.
        ASSERT_EQ(gate->gate->gate, 1 - rising);
        ASSERT_EQ(gate->gate->anyGate, rising);
        ASSERT_EQ(gate->gate->anyRetrigger, 0);
    }
}

TEST_F(LfoTest, FmMultipliesTheRateAndStaysWhenUnplugged) {
    take(Lfo::kSquareOutput);
    // factor is what the modulation should multiply the rate by, 64^(value x amount). So 1/3 at
    // amount 0.5 gives 64^(1/6) = 2, and -1/6 at amount 1 gives 0.5.
    struct Case {
        const char* what;
        float value;
        int mono;
        float amount;
        double factor;
    };
    // 64^(1/6) = 2: voices 0 and 1 of a per-voice source add up.
    const Case cases[] = {
        {"mono source doubles", 1.0f / 6.0f, 1, 1.0f, 2.0},
        {"per-voice source sums voices 0 and 1", 1.0f / 12.0f, 0, 1.0f, 2.0},
        {"amount scales", 1.0f / 3.0f, 1, 0.5f, 2.0},
        {"negative halves", -1.0f / 6.0f, 1, 1.0f, 0.5},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop only, so it has to be unplugged before the pass ends or
        // the LFO would keep a pointer to a dead port.
        Source fm(c.value, c.mono);
        set({.rate = 4.0f, .fm = c.amount});
        connect(Lfo::kFmInput, &fm.port);
        // The input is read while a block is processed, so one block has to run before
        // currentRate() shows the modulated rate.
        lfo.process();
        EXPECT_NEAR(lfo.currentRate(), 4.0 * c.factor, 1e-4) << c.what;
        EXPECT_NEAR(countCycles(static_cast<int>(2 * kBlocksPerSecond)), 8.0 * c.factor, 1.0)
            << c.what;
        // Unplugging does not bring back the plain 4 Hz: the last modulated rate stays in effect
        // until the next settings message, which is also what gives each case a clean start.
        connect(Lfo::kFmInput, nullptr);
        lfo.process();
        EXPECT_NEAR(lfo.currentRate(), 4.0 * c.factor, 1e-4) << "unplugged: " << c.what;
    }
    set({.rate = 4.0f});
    EXPECT_NEAR(lfo.currentRate(), 4.0, 1e-6) << "a setting resets the modulated rate";
}

TEST_F(LfoTest, PwmWidthWaitsForTheRisingHalf) {
    const VoicePort* sqr = take(Lfo::kSquareOutput);
    voiceState(0, engine::kVoicePlaying);
    set({.rate = 2.0f, .width = 0.5f, .pwm = 1.0f});
    lfo.process();
    Source pwm(0.5f); // width 0.5 + 0.5 x 0.5
    // Into the falling half, then plug the PWM source.
    for (int b = 0; b < 2000 && sqr->data[0] != 0.0f; ++b)
        lfo.process();
    lfo.process();
    // The source asks for 0.75 at once, but the width in effect must stay at 0.5 for as long as
    // the square is 0.
    connect(Lfo::kPwmInput, &pwm.port);
    int blocks = 0;
    // The falling half lasts about 250 blocks at 2 Hz; the bound of 2000 ends the loop if the
    // square never rises.
    while (sqr->data[0] == 0.0f && blocks < 2000) {
        EXPECT_DOUBLE_EQ(lfo.widthInEffect(), 0.5) << "block " << blocks;
        lfo.process();
        ++blocks;
    }
    // The wait ends on the first block of the rising half, which is where the new width has to
    // have been taken over.
    EXPECT_DOUBLE_EQ(lfo.widthInEffect(), 0.75);
    // The new duty holds from that cycle on.
    int high = 0;
    // 501 blocks, one cycle at 2 Hz. The sample is read before process(), so the block that ended
    // the wait counts as the first of the cycle.
    const int cycle = static_cast<int>(kBlocksPerSecond / 2.0);
    for (int b = 0; b < cycle; ++b) {
        high += sqr->data[0] == 1.0f ? 1 : 0;
        lfo.process();
    }
    EXPECT_NEAR(static_cast<double>(high) / cycle, 0.75, 0.01);
}

// Voice 0 runs at full gain; every other voice's output divided by voice 0's is its gain.
TEST_F(LfoTest, DelayAndFadePerVoice) {
    // The sample-and-hold output is used because its value is strictly above 0, so dividing by
    // voice 0's block is defined at any time.
    std::vector<const VoicePort*> sh;
    for (int v = 0; v < engine::kMaxVoices; ++v)
        sh.push_back(take(Lfo::kSampleHoldOutput, v));
    set({.rate = 1.0f, .fadeMs = 0.0f});
    // Started while fade and delay are 0, so one block brings voice 0 to full gain. Setting the
    // fade first would leave no full-gain voice to divide by.
    voiceState(0, engine::kVoicePlaying);
    lfo.process();
    ASSERT_FLOAT_EQ(lfo.voiceGain(0), 1.0f);

    set({.rate = 1.0f, .fadeMs = 5.0f, .delayMs = 10.0f});
    EXPECT_EQ(lfo.delayBlocks(), 10); // 10 ms x 1.0023 blocks per ms
    // 5 ms are 220.5 samples, so c is about 0.00452. The gain takes one step per block: it is 0
    // through block 10, c after block 11 and 1 - (1 - c)^30 = 0.127 after block 40.
    const double c = 1.0 - std::exp(-1.0 / (kSr * 0.005));
    EXPECT_NEAR(lfo.fadeCoefficient(), c, 1e-7);
    voiceState(3, engine::kVoicePlaying);
    voiceState(7, engine::kVoicePlaying);
    for (int b = 1; b <= 40; ++b) {
        // Sent before block 20 is processed, so block 20 is the first of the new delay. Hence
        // since = b - 19: the gain stays 0 through block 29 and takes its first step in block 30.
        if (b == 20) restart(7);
        lfo.process();
        const double expected3 = b <= 10 ? 0.0 : 1.0 - std::pow(1.0 - c, b - 10);
        ASSERT_NEAR(lfo.voiceGain(3), expected3, 1e-5) << "block " << b;
        if (b >= 20) {
            const int since = b - 19;
            const double expected7 = since <= 10 ? 0.0 : 1.0 - std::pow(1.0 - c, since - 10);
            ASSERT_NEAR(lfo.voiceGain(7), expected7, 1e-5) << "restarted, block " << b;
        }
        EXPECT_FLOAT_EQ(sh[5]->data[0], 0.0f) << "idle voice";
    }
    // The block shows the gain the voice had before this block's step.
    const float before = lfo.voiceGain(3);
    lfo.process();
    EXPECT_NEAR(sh[3]->data[0] / sh[0]->data[0], before, 1e-5);

    // Going idle sets the gain to 0 at once, without a fade and without a block in between.
    voiceState(3, engine::kVoiceIdle);
    EXPECT_FLOAT_EQ(lfo.voiceGain(3), 0.0f);
}

// Every voice's buffer, history included, holds exactly (bits, sign of zero too) its gain before
// the block times the block's value, and the history the previous block's: also for voices that
// sat idle for a long time and then start, stop, restart, and after the outputs were cleared.
TEST_F(LfoTest, EveryVoiceBufferHoldsItsGainTimesTheValueAcrossIdleStretches) {
    constexpr int kVoices = 4;
    const int kinds[] = {Lfo::kSineOutput, Lfo::kSawOutput, Lfo::kSquareOutput};
    std::vector<std::vector<const VoicePort*>> ports;
    // Also run again after the outputs are released, so that the pointers and the use counts are
    // both renewed.
    auto takeAll = [&] {
        ports.clear();
        for (int kind : kinds) {
            ports.emplace_back();
            for (int v = 0; v < kVoices; ++v)
                ports.back().push_back(take(kind, v));
        }
    };
    takeAll();
    set({.rate = 3.0f, .width = 0.3f, .fadeMs = 4.0f, .delayMs = 2.0f});
    ModuleMessage count;
    count.setI(11, kVoices);
    lfo.message(count, 5);
    // The value each voice's last block held, which the next block must show in its history.
    std::vector<std::vector<float>> previous(std::size(kinds), std::vector<float>(kVoices));
    // Compares bit patterns because 0.0f == -0.0f is true for floats, while a gain of 0 times a
    // negative value gives -0 and the buffer must hold exactly that.
    auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    // Voice 0 plays at gain 1 throughout: its block is the value every other voice scales.
    set({.rate = 3.0f, .width = 0.3f});
    voiceState(0, engine::kVoicePlaying);
    lfo.process();
    for (std::size_t k = 0; k < std::size(kinds); ++k)
        for (std::size_t v = 0; v < kVoices; ++v)
            previous[k][v] = ports[k][v]->data[0];
    set({.rate = 3.0f, .width = 0.3f, .fadeMs = 4.0f, .delayMs = 2.0f});
    for (int b = 0; b < 400; ++b) {
        // Voices 1 and 2 start one block apart, voice 1 stops and starts again, voice 2 restarts
        // in the middle, and voice 3 stays idle throughout, so its buffer must still follow the
        // sign of the value.
        if (b == 60) voiceState(1, engine::kVoicePlaying);
        if (b == 61) voiceState(2, engine::kVoicePlaying);
        if (b == 150) voiceState(1, engine::kVoiceIdle);
        if (b == 220) restart(2);
        if (b == 260) voiceState(1, engine::kVoicePlaying);
        if (b == 300) { // every output released (cleared once), then taken again
            for (int kind : kinds)
                for (int v = 0; v < kVoices; ++v)
                    lfo.releaseOutput(kind, v);
            // With no output in use this block clears the buffers. The history after it is
            // therefore zero, which is why previous is zeroed as well.
            lfo.process();
            takeAll();
            for (auto& p : previous)
                std::fill(p.begin(), p.end(), 0.0f);
        }
        // Read before process(), because a block is scaled by the gain from before its own step.
        std::vector<float> gain(kVoices);
        for (int v = 0; v < kVoices; ++v)
            gain[static_cast<std::size_t>(v)] = lfo.voiceGain(v);
        ASSERT_EQ(gain[0], 1.0f);
        lfo.process();
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            // Voice 0's gain is exactly 1, so its block is the unscaled value and the product
            // below can match to the last bit.
            const float value = ports[k][0]->data[0];
            for (int v = 0; v < kVoices; ++v) {
                const auto vi = static_cast<std::size_t>(v);
                const float expected = gain[vi] * value;
                const float* d = ports[k][vi]->data;
                for (int i = -kHistoryLength; i < 0; ++i)
                    ASSERT_EQ(bits(d[i]), bits(previous[k][vi]))
                        << "kind " << kinds[k] << " voice " << v << " block " << b << " history";
                for (int i = 0; i < kBlockSize; ++i)
                    ASSERT_EQ(bits(d[i]), bits(expected))
                        << "kind " << kinds[k] << " voice " << v << " block " << b;
                previous[k][vi] = expected;
            }
        }
    }
    // Makes sure the two voices did fade in; with gains stuck at 0 the comparisons above would
    // only have covered zeros.
    EXPECT_GT(lfo.voiceGain(1), 0.0f);
    EXPECT_GT(lfo.voiceGain(2), 0.0f);
}

TEST_F(LfoTest, ChaoticValueStaysInsideTheUnitIntervalAndStepsOncePerPeriod) {
    const VoicePort* sh = take(Lfo::kSampleHoldOutput);
    voiceState(0, engine::kVoicePlaying);
    lfo.process(); // the voice's gain reaches 1
    for (const float width : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 3.0f}) {
        // Below a width of about 0.5 the map settles toward a fixed point or a short cycle.
        const bool chaotic = width >= 0.5f;
        set({.rate = 20.0f, .width = width});
        int changes = 0;
        // Lies outside the output's range, so the first block counts as a change.
        float last = -1.0f;
        const int blocks = static_cast<int>(5 * kBlocksPerSecond);
        for (int b = 0; b < blocks; ++b) {
            lfo.process();
            const float x = sh->data[0];
            ASSERT_GT(x, 0.0f) << "width " << width;
            ASSERT_LT(x, 1.0f) << "width " << width;
            changes += x != last ? 1 : 0;
            last = x;
        }
        // One step per period of 1/20 s (rounded up to whole blocks).
        if (chaotic) {
            // A period of 1/20 s is 50.1 blocks. Stepping after 51 whole blocks gives about 98
            // changes in the 5011 blocks, near the expected 97.8. Settled maps may repeat a value,
            // so their changes are not counted.
            EXPECT_NEAR(changes, 5 * 20 * (45.0 / 46.0), 4.0) << "width " << width;
        }
    }
}

TEST_F(LfoTest, OutputsStayInRangeAtTheHighestRateAndExtremeWidths) {
    // The checks below go by position, so the order of the kinds matters: out[1] must be exactly 0
    // or 1, out[4] strictly between 0 and 1, and the other three within -1 to 1.
    std::vector<const VoicePort*> out;
    for (int kind : {65, 66, 67, 69, 70})
        out.push_back(take(kind));
    take(Lfo::kCycleGateOutput);
    voiceState(0, engine::kVoicePlaying);
    lfo.process(); // the voice's gain reaches 1
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float width;
        float fmValue; // through amount 1
        float pwmValue;
    };
    // Besides widths at and beyond both ends, the modulation is pushed past what a float can hold:
    // 64^40 is 2^240, above the float limit near 2^128. Infinite and NaN sources must be caught as
    // well.
    const Case cases[] = {
        {1e-7f, 0.0f, 0.0f}, {1e-6f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f},    {0.999999f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f},  {5.0f, 0.0f, 0.0f},  {0.5f, 40.0f, 3.0f},   {0.5f, inf, -inf},
        {0.01f, 1e30f, nan}, {0.99f, nan, 1e30f}, {0.5f, -1e30f, -3.0f},
    };
    for (const Case& c : cases) {
        Source fm(c.fmValue), pwm(c.pwmValue);
        set({.rate = 1e9f, .width = c.width});
        connect(Lfo::kFmInput, &fm.port);
        connect(Lfo::kPwmInput, &pwm.port);
        for (int b = 0; b < 3000; ++b) {
            lfo.process();
            for (const VoicePort* p : out)
                for (int i = 0; i < kBlockSize; ++i)
                    ASSERT_TRUE(std::isfinite(p->data[i])) << "width " << c.width;
            ASSERT_GE(out[0]->data[0], -1.0f);
            ASSERT_LE(out[0]->data[0], 1.0f);
            ASSERT_TRUE(out[1]->data[0] == 0.0f || out[1]->data[0] == 1.0f);
            for (int k : {2, 3}) {
                ASSERT_GE(out[static_cast<std::size_t>(k)]->data[0], -1.0f) << c.width;
                ASSERT_LE(out[static_cast<std::size_t>(k)]->data[0], 1.0f) << c.width;
            }
            ASSERT_GT(out[4]->data[0], 0.0f);
            ASSERT_LT(out[4]->data[0], 1.0f);
        }
        // Comparisons with NaN are false, so these three checks also fail if a NaN source got into
        // the stored rate or width.
        EXPECT_LE(lfo.currentRate(), lfo.maxRate());
        EXPECT_GE(lfo.widthInEffect(), Lfo::kMinWidth);
        EXPECT_LE(lfo.widthInEffect(), Lfo::kMaxWidth);
        connect(Lfo::kFmInput, nullptr);
        connect(Lfo::kPwmInput, nullptr);
    }
}

TEST_F(LfoTest, UseCountsDecideActivityAndTheLastReleaseClearsOnce) {
    // Kinds 64 and 68 are no outputs. They give null and must not raise a use count, or the module
    // would count as active here.
    EXPECT_EQ(take(64), nullptr);
    EXPECT_EQ(take(68), nullptr);
    EXPECT_FALSE(lfo.isActive());
    const VoicePort* saw = take(Lfo::kSawOutput, 2);
    const VoicePort* tri = take(Lfo::kTriangleOutput, 2);
    ASSERT_NE(saw, nullptr);
    EXPECT_TRUE(lfo.isActive());
    EXPECT_EQ(saw->controlRate, 1);
    EXPECT_EQ(saw->mono, 0);
    voiceState(2, engine::kVoicePlaying);
    set({.rate = 0.3f});
    for (int b = 0; b < 50; ++b)
        lfo.process();
    ASSERT_NE(saw->data[0], 0.0f);
    EXPECT_EQ(lfo.releaseOutput(Lfo::kSawOutput, 2), 0);
    // If the count fell below 0 here, it could offset the triangle's use and make the module look
    // idle too early.
    EXPECT_EQ(lfo.releaseOutput(Lfo::kSawOutput, 2), 0) << "not below 0";
    EXPECT_TRUE(lfo.isActive());
    lfo.releaseOutput(Lfo::kTriangleOutput, 2);
    EXPECT_FALSE(lfo.isActive());
    // The first block after the last release zeroes the buffers, history included. The ports stay
    // readable after their release, so the old pointers can check it.
    lfo.process();
    for (int i = -kHistoryLength; i < kBlockSize; ++i) {
        EXPECT_EQ(saw->data[i], 0.0f);
        EXPECT_EQ(tri->data[i], 0.0f);
    }
}

TEST_F(LfoTest, VoiceMessagesAreClampedAndTheCountLimitsTheVoices) {
    const VoicePort* last = take(Lfo::kSquareOutput, 31);
    ModuleMessage m;
    // The count is limited to the 32 voices given at init().
    m.setI(11, 99);
    lfo.message(m, 5);
    EXPECT_EQ(lfo.voices(), 32);
    voiceState(500, engine::kVoicePlaying); // clamped to voice 31
    set({.rate = 1.0f, .width = 0.5f});
    for (int b = 0; b < 800 && last->data[0] == 0.0f; ++b)
        lfo.process();
    EXPECT_EQ(last->data[0], 1.0f);
    // Lowering the count also moves the clamp for voice numbers: 31 now addresses voice 7.
    m.setI(11, 8);
    lfo.message(m, 5);
    voiceState(31, engine::kVoicePlaying); // clamped to voice 7
    EXPECT_EQ(lfo.voices(), 8);
    lfo.process();
    EXPECT_FLOAT_EQ(lfo.voiceGain(7), 1.0f);
}

TEST(LfoTable, OwnTableWithoutConfigurationAndSharedTableWithIt) {
    Lfo own;
    ASSERT_EQ(own.init(ModuleConfig{}, 5, 44100), 0);
    ASSERT_EQ(own.tableLength(), 8192);
    // Index 2048 is a quarter of 8192, where the sine peaks at 1. Entry 8192 lies one past the
    // period and repeats entry 0, so reading between neighbours needs no wrap at the end.
    EXPECT_FLOAT_EQ(own.table().data[2048], 1.0f);
    EXPECT_FLOAT_EQ(own.table().data[8192], own.table().data[0]);

    // Declared before the Lfo that points into it, so it is destroyed after it. The values are no
    // sine; only the pointer is compared, which shows that the table is shared and not copied.
    std::vector<float> shared(8193, 0.25f);
    ModuleConfig config;
    config.sine = {shared.data(), 8192, 0.0f, 6.2831855f};
    Lfo lfo;
    ASSERT_EQ(lfo.init(config, 5, 44100), 0);
    EXPECT_EQ(lfo.table().data, shared.data());
    lfo.release();
    // A second release() must do no harm.
    lfo.release();
}

// Through the engine: a cable puts LFO 1 in use, the cycle flag reaches the editor's read-out,
// and unplugging the cable stops the LFO.
TEST(LfoInEngine, CycleFlagReachesTheReadOutWhileACableUsesTheLfo) {
    engine::SynthEngine synth;
    engine::EngineMessage start;
    start.setI(1, 2);
    ASSERT_EQ(synth.init(start), 0);
    synth.connect(96, 72); // OUT_LFO1_SQR into an input that leads to no module
    ModuleMessage m;
    m.setF(1, 20.0f).setF(2, 0.5f);
    synth.lfo(0).message(m, 1);
    std::vector<float> left(kBlockSize), right(kBlockSize);
    int cycles[2] = {0, 0};
    // One second of audio, so LFO 1 at 20 Hz should report about 20 starts, while LFO 2, used by
    // no cable, reports none.
    for (int b = 0; b < static_cast<int>(kBlocksPerSecond); ++b) {
        int frames = kBlockSize, more = 0;
        synth.renderReplacing(left.data(), right.data(), frames, more);
        cycles[0] += synth.takeLfoCycle(0);
        cycles[1] += synth.takeLfoCycle(1);
    }
    EXPECT_TRUE(synth.lfo(0).isActive());
    EXPECT_NEAR(cycles[0], 20, 1);
    EXPECT_EQ(cycles[1], 0);
    // The activity is checked only after one more rendered block.
    synth.disconnect(72);
    int frames = kBlockSize, more = 0;
    synth.renderReplacing(left.data(), right.data(), frames, more);
    EXPECT_FALSE(synth.lfo(0).isActive());
    synth.releaseAll();
}

TEST_F(LfoTest, RenderingAllocatesNothing) {
#if TW_HAVE_RTCHECK
    for (int v = 0; v < engine::kMaxVoices; ++v)
        for (int kind : {65, 66, 67, 69, 70, 71})
            take(kind, v);
    // Ports and sources are set up before the scope opens, so their own allocations are not
    // counted. Inside it run the messages, the rendering and a change of sample rate.
    Source fm(0.1f), pwm(0.2f);
    connect(Lfo::kFmInput, &fm.port);
    connect(Lfo::kPwmInput, &pwm.port);
    rtcheck::Scope scope;
    set({.rate = 3.0f, .width = 0.3f, .fadeMs = 10.0f, .delayMs = 5.0f});
    for (int v = 0; v < engine::kMaxVoices; ++v)
        voiceState(v, engine::kVoicePlaying);
    for (int b = 0; b < 500; ++b)
        lfo.process();
    lfo.setSampleRate(48000.0f);
    lfo.process();
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
#else
    GTEST_SKIP() << "the allocation counter is not part of this build";
#endif
}

} // namespace
