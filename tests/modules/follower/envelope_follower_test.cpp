// EnvelopeFollower driven directly: envelope level and time constant, gates with hysteresis,
// control input, the any-voice words and the gate state the editor reads.
#include "engine/modules/envelope_follower.h"
#include "engine/synth_engine.h"
#include "tests/support/module_rig/port_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#if TW_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

namespace {

using engine::EnvelopeFollower;
using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VoicePort;

constexpr double kSr = 44100.0;
constexpr double kPi = std::numbers::pi;

// An input a test can patch into the follower. controlRate 1 marks block-rate data, and the
// default 0 audio rate.
struct Source : test_support::PortBuffer {
    explicit Source(int controlRate = 0) { port.controlRate = controlRate; }
};

// Sets up a follower for kMaxVoices voices with just voice 0 playing; a test that uses other
// voices must start them itself. If init() fails, the ASSERT in SetUp() keeps the test body from
// running.
class FollowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleConfig config;
        config.voices = kMaxVoices;
        ASSERT_EQ(follower.init(config, 36, static_cast<int>(kSr)), 0);
        voiceState(0, engine::kVoicePlaying);
    }
    void voiceState(int voice, int state) {
        ModuleMessage m;
        m.setI(3, voice).setI(4, state);
        follower.message(m, 38);
    }
    // Takes the time in units of 10 ms. Time 0 gives an unsmoothed envelope, which lets many tests
    // see a gate change after a single process() call.
    void settings(float time, float thresholdDb, int mode) {
        ModuleMessage m;
        m.setF(5, time).setF(6, thresholdDb).setI(8, mode);
        follower.message(m, 39);
    }

    EnvelopeFollower follower;
};

// The expected value is 1 - exp(-1 / n), with n the time in samples: time 20 is 200 ms, or 8820
// samples at 44100 Hz. Times of 0 and below give 1, so the envelope follows at once.
TEST_F(FollowerTest, CoefficientFollowsTimeAndSampleRate) {
    struct Case {
        float time; // units of 10 ms
        float rate;
        double coefficient;
    };
    const Case cases[] = {
        {20.0f, 44100.0f, 1.0 - std::exp(-1.0 / (20 * 441.0))}, // about 0.000113
        {1.0f, 44100.0f, 1.0 - std::exp(-1.0 / 441.0)},
        {0.0f, 44100.0f, 1.0},
        {-3.0f, 44100.0f, 1.0},
        {20.0f, 96000.0f, 1.0 - std::exp(-1.0 / (20 * 960.0))},
    };
    for (const Case& c : cases) {
        follower.setSampleRate(c.rate);
        settings(c.time, 0.0f, 1);
        EXPECT_NEAR(follower.coefficient(), c.coefficient, c.coefficient * 1e-5) << c.time;
    }
    // The last case is still in force: 200 ms at 96000 Hz are 19200 samples, and 1 / 19200 is
    // about 0.0000521.
    EXPECT_NEAR(follower.coefficient(), 0.0000521, 1e-7);
    follower.setSampleRate(44100.0f); // the stored time is recomputed for the new rate
    EXPECT_NEAR(follower.coefficient(), 0.000113, 1e-6);
}

// The mean of a rectified sine is 2A / pi, about 0.509 for amplitude 0.8. The envelope ripples
// around that level, so its average is compared instead of single samples.
TEST_F(FollowerTest, SineSettlesAtTwoAOverPi) {
    Source sine;
    const VoicePort* env = follower.acquireOutput(EnvelopeFollower::kEnvelopeOutput, 0);
    follower.connectInput(EnvelopeFollower::kSignalInput, &sine.port, 0);
    for (const float amplitude : {0.8f, 0.25f}) {
        settings(2.0f, 0.0f, 1); // 20 ms
        double phase = 0.0;
        double sum = 0.0;
        int n = 0;
        for (int b = 0; b < 1500; ++b) {
            for (int i = 0; i < kBlockSize; ++i) {
                sine.port.data[i] = amplitude * static_cast<float>(std::sin(phase));
                phase += 2.0 * kPi * 441.0 / kSr; // 100 samples a period
            }
            follower.process();
            // The first 1000 blocks let the envelope settle. The other 500 hold 500 * kBlockSize
            // samples, a whole number of 100-sample periods for any block size, so no partial
            // period shifts the mean.
            if (b >= 1000) {
                for (int i = 0; i < kBlockSize; ++i)
                    sum += env->data[i];
                n += kBlockSize;
            }
        }
        EXPECT_NEAR(sum / n, 2.0 * amplitude / kPi, 0.005 * amplitude) << amplitude;
        EXPECT_EQ(env->controlRate, 0) << "mode 1 takes the source's flag";
    }
}

TEST_F(FollowerTest, HysteresisAroundTheThreshold) {
    settings(0.0f, -6.0f, 1);
    // The thresholds lie 1 dB either side of the setting: 10^(-5/20) = 0.5623 opens the gate and
    // 10^(-7/20) = 0.4467 closes it.
    EXPECT_NEAR(follower.highThreshold(), 0.5623, 1e-4);
    EXPECT_NEAR(follower.lowThreshold(), 0.4467, 1e-4);

    Source control(1);
    Source signal;
    follower.connectInput(EnvelopeFollower::kSignalInput, &signal.port, 0);
    follower.connectInput(EnvelopeFollower::kControlInput, &control.port, 0);
    const VoicePort* gate = follower.acquireOutput(EnvelopeFollower::kGateOutput, 0);
    const VoicePort* inverted = follower.acquireOutput(EnvelopeFollower::kInvertedGateOutput, 0);
    struct Step {
        float level;
        int gate;
    };
    // Between the thresholds the gate keeps its state: 0.55 leaves it closed on the way up, while
    // 0.5 and 0.45 leave it open after 0.57. The magnitude counts, so -0.6 holds it open and later
    // opens it again.
    const Step steps[] = {{0.3f, 0},  {0.55f, 0}, {0.57f, 1}, {0.5f, 1},  {0.45f, 1},
                          {-0.6f, 1}, {0.44f, 0}, {0.5f, 0},  {-0.6f, 1}, {0.0f, 0}};
    for (const Step& s : steps) {
        control.fill(s.level);
        follower.process();
        EXPECT_EQ(gate->gate->gate, s.gate) << s.level;
        EXPECT_EQ(inverted->gate->gate, 1 - s.gate) << s.level;
        EXPECT_EQ(follower.gateState(), s.gate) << s.level;
    }
}

// At -20 dB the gate opens at 10^(-19/20) = 0.112, so the constant 1.0 on the signal input opens
// both voices while no control input is patched.
TEST_F(FollowerTest, ControlInputOverridesTheEnvelopeAndSkipsVoicesWithoutOne) {
    settings(0.0f, -20.0f, 1);
    Source loud, silent(1);
    loud.fill(1.0f);
    const VoicePort* gate0 = follower.acquireOutput(EnvelopeFollower::kGateOutput, 0);
    const VoicePort* gate1 = follower.acquireOutput(EnvelopeFollower::kGateOutput, 1);
    voiceState(1, engine::kVoicePlaying);
    for (int v : {0, 1})
        follower.connectInput(EnvelopeFollower::kSignalInput, &loud.port, v);
    follower.process();
    EXPECT_EQ(gate0->gate->gate, 1) << "the envelope switches without a control input";
    EXPECT_EQ(gate1->gate->gate, 1);

    // Patched for voice 0 alone. Once a control input exists, voice 1, which has none, is passed
    // over and its gate stays as the envelope left it.
    follower.connectInput(EnvelopeFollower::kControlInput, &silent.port, 0);
    follower.process();
    EXPECT_EQ(gate0->gate->gate, 0) << "the control input decides";
    EXPECT_EQ(gate1->gate->gate, 1) << "a voice without a control input keeps its gates";
    // The read-out is 0 while voice 1's gate is still 1, so it is not an OR over the voices.
    EXPECT_EQ(follower.gateState(), 0);
    follower.disconnectInput(EnvelopeFollower::kControlInput, 0);
    follower.process();
    EXPECT_EQ(gate0->gate->gate, 1);
}

TEST_F(FollowerTest, ModeZeroTestsOneSamplePerBlock) {
    Source pulse; // audio rate: the first sample of each block is 0, the rest 1
    pulse.fill(1.0f);
    // Negative indices reach the history in front of the block. It is zeroed too, so a single test
    // sample taken from there or from index 0 finds 0.
    for (int i = -kHistoryLength; i <= 0; ++i)
        pulse.port.data[i] = 0.0f;
    const VoicePort* env = follower.acquireOutput(EnvelopeFollower::kEnvelopeOutput, 0);
    const VoicePort* gate = follower.acquireOutput(EnvelopeFollower::kGateOutput, 0);
    follower.connectInput(EnvelopeFollower::kSignalInput, &pulse.port, 0);
    struct Case {
        int mode;
        int controlRate;
        int gate;
    };
    // Mode 1 tests the whole block and finds the ones; mode 0 sees a zero. Returning to mode 0
    // shows that an open gate closes again and the output's rate flag changes back.
    const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {0, 1, 0}};
    for (const Case& c : cases) {
        settings(0.0f, -6.0f, c.mode);
        follower.process();
        EXPECT_EQ(env->controlRate, c.controlRate) << "mode " << c.mode;
        EXPECT_EQ(gate->gate->gate, c.gate) << "mode " << c.mode;
    }
}

// Three voices share one control source, so their gates switch together; the any-voice words are
// read through voice 0's ports.
TEST_F(FollowerTest, AnyVoiceWordsAndRetrigger) {
    settings(0.0f, -6.0f, 1);
    Source control(1);
    std::vector<const VoicePort*> gate, inverted;
    for (int v = 0; v < 3; ++v) {
        voiceState(v, engine::kVoicePlaying);
        follower.connectInput(EnvelopeFollower::kControlInput, &control.port, v);
        gate.push_back(follower.acquireOutput(EnvelopeFollower::kGateOutput, v));
        inverted.push_back(follower.acquireOutput(EnvelopeFollower::kInvertedGateOutput, v));
    }
    struct Step {
        float level;
        int anyGate, anyRetrigger, invAnyGate, invAnyRetrigger;
    };
    // The retrigger word follows its gate word one block late: level 0.9 sets anyGate in block 2
    // and anyRetrigger from block 3, and both drop in block 5. The inverted pair does the same at
    // level 0, starting with block 0.
    const Step steps[] = {
        {0.0f, 0, 0, 1, 0}, {0.0f, 0, 0, 1, 1}, {0.9f, 1, 0, 0, 0}, {0.9f, 1, 1, 0, 0},
        {0.9f, 1, 1, 0, 0}, {0.0f, 0, 0, 1, 0}, {0.0f, 0, 0, 1, 1},
    };
    int b = 0;
    for (const Step& s : steps) {
        control.fill(s.level);
        follower.process();
        EXPECT_EQ(gate[0]->gate->anyGate, s.anyGate) << "block " << b;
        EXPECT_EQ(gate[0]->gate->anyRetrigger, s.anyRetrigger) << "block " << b;
        EXPECT_EQ(inverted[0]->gate->anyGate, s.invAnyGate) << "block " << b;
        EXPECT_EQ(inverted[0]->gate->anyRetrigger, s.invAnyRetrigger) << "block " << b;
        ++b;
    }
}

// No output is acquired here, so the patched input alone has to keep the module active.
TEST_F(FollowerTest, PatchedSignalAloneRunsTheModule) {
    settings(0.0f, -6.0f, 1);
    Source signal;
    EXPECT_FALSE(follower.isActive());
    follower.connectInput(EnvelopeFollower::kSignalInput, &signal.port, 0);
    // Connecting the same slot twice must count once: the single disconnect further down has to
    // make the module inactive.
    follower.connectInput(EnvelopeFollower::kSignalInput, &signal.port, 0); // same slot again
    EXPECT_TRUE(follower.isActive());
    signal.fill(0.9f);
    follower.process();
    EXPECT_EQ(follower.gateState(), 1);
    signal.fill(0.1f);
    follower.process();
    EXPECT_EQ(follower.gateState(), 0);
    // Opens the gate again before the cable is pulled; otherwise the final 0 would not show that
    // anything was cleared.
    signal.fill(0.9f);
    follower.process();
    follower.disconnectInput(EnvelopeFollower::kSignalInput, 0);
    EXPECT_FALSE(follower.isActive());
    follower.process();
    EXPECT_EQ(follower.gateState(), 0) << "cleared once inactive";
}

// Through the engine: a cable into the signal input alone makes follower 1 run, and its gate
// reaches the editor's read-out.
TEST(FollowerInEngine, PatchedSignalAloneDrivesTheGateReadOut) {
    engine::SynthEngine synth;
    engine::EngineMessage message;
    message.setI(1, 2);
    ASSERT_EQ(synth.init(message), 0);
    synth.connect(83, 169); // OUT_MOLETTE into INPUT_SUIVEUR1
    std::vector<float> left(kBlockSize), right(kBlockSize);
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            int frames = kBlockSize, more = 0;
            synth.renderReplacing(left.data(), right.data(), frames, more);
        }
    };
    render(1);
    ASSERT_TRUE(synth.follower(0).isActive());
    ModuleMessage running;
    // No note is played in this test, so voice 0 is set to playing directly; the next message
    // removes the smoothing and sets the threshold to -6 dB.
    running.setI(3, 0).setI(4, engine::kVoicePlaying);
    synth.follower(0).message(running, 38);
    ModuleMessage fast;
    fast.setF(5, 0.0f).setF(6, -6.0f).setI(8, 0);
    synth.follower(0).message(fast, 39);
    // Slot 54 of message 37 carries the wheel position. Full up must pass the opening threshold of
    // 0.5623, and 0 must fall below the closing one of 0.4467.
    message.setF(54, 1.0f);
    synth.message(message, 37); // the wheel up
    render(20);
    EXPECT_EQ(synth.getFollowerGate(0), 1);
    // The second follower has no cable, so its read-out must stay 0.
    EXPECT_EQ(synth.getFollowerGate(1), 0);
    message.setF(54, 0.0f);
    synth.message(message, 37);
    render(20);
    EXPECT_EQ(synth.getFollowerGate(0), 0);
    synth.releaseAll();
}

TEST_F(FollowerTest, IdleVoicesAreZeroedAndTheLastReleaseClears) {
    settings(1.0f, -6.0f, 1);
    Source signal;
    signal.fill(0.9f);
    const VoicePort* env = follower.acquireOutput(EnvelopeFollower::kEnvelopeOutput, 0);
    const VoicePort* gate = follower.acquireOutput(EnvelopeFollower::kGateOutput, 0);
    follower.connectInput(EnvelopeFollower::kSignalInput, &signal.port, 0);
    // Time 1 is 10 ms, or 441 samples, and 200 blocks are enough for the envelope to come within
    // 0.001 of 0.9.
    for (int b = 0; b < 200; ++b)
        follower.process();
    EXPECT_NEAR(env->data[kBlockSize - 1], 0.9f, 1e-3f);
    EXPECT_EQ(gate->gate->gate, 1);
    voiceState(0, engine::kVoiceIdle);
    follower.process();
    EXPECT_EQ(gate->gate->gate, 0);
    // The history in front of the block is cleared as well, so no old envelope values remain for a
    // reader that looks back.
    for (int i = -kHistoryLength; i < kBlockSize; ++i)
        EXPECT_EQ(env->data[i], 0.0f);
    voiceState(0, engine::kVoicePlaying);
    follower.process();
    // From 0 the first sample is about 0.9 * 0.00227 = 0.002. A voice that had kept its old
    // envelope would start near 0.9.
    EXPECT_GT(env->data[0], 0.0f);
    EXPECT_LT(env->data[0], 0.1f) << "restarts from 0";

    // Kind 6 is refused, and the refusal must not count as an output in use, or the module would
    // still be active after the releases below.
    EXPECT_EQ(follower.acquireOutput(6, 0), nullptr);
    follower.disconnectInput(EnvelopeFollower::kSignalInput, 0);
    follower.releaseOutput(EnvelopeFollower::kEnvelopeOutput, 0);
    // With the cable gone, the gate output still held keeps the module active; releasing that last
    // one stops it, and the next process() zeroes the buffers.
    EXPECT_TRUE(follower.isActive());
    follower.releaseOutput(EnvelopeFollower::kGateOutput, 0);
    EXPECT_FALSE(follower.isActive());
    follower.process();
    for (int i = -kHistoryLength; i < kBlockSize; ++i)
        EXPECT_EQ(env->data[i], 0.0f);
    EXPECT_EQ(gate->gate->gate, 0);
}

TEST_F(FollowerTest, RenderingAllocatesNothing) {
#if TW_HAVE_RTCHECK
    std::vector<Source> signals(kMaxVoices);
    for (int v = 0; v < kMaxVoices; ++v) {
        // The levels rise by 0.01 per voice. At -12 dB the gate opens at 10^(-11/20) = 0.282, so
        // low voices stay closed and voices from 29 up can open.
        signals[static_cast<std::size_t>(v)].fill(0.01f * v);
        follower.connectInput(EnvelopeFollower::kSignalInput, &signals[v].port, v);
        for (int kind = 3; kind <= 5; ++kind)
            follower.acquireOutput(kind, v);
    }
    // Cables and outputs are set up before the counting starts; from here on messages, rendering
    // and a rate change must neither allocate nor lock.
    rtcheck::Scope scope;
    settings(2.0f, -12.0f, 1);
    for (int v = 0; v < kMaxVoices; ++v)
        voiceState(v, engine::kVoicePlaying);
    for (int b = 0; b < 200; ++b)
        follower.process();
    follower.setSampleRate(48000.0f);
    follower.process();
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
#else
    GTEST_SKIP() << "the allocation counter is not part of this build";
#endif
}

} // namespace
