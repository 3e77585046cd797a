// SampleAndHold driven directly: clock ticks inside blocks, external trigger, glide, rate
// modulation and the control-rate flag.
#include "engine/modules/sample_and_hold.h"
#include "tests/support/module_rig/port_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if TW_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

namespace {

using engine::GateState;
using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::SampleAndHold;
using engine::VoicePort;

constexpr double kSr = 44100.0;

// One patched input. port.gate points at this object's own gate, so a Source has to stay in place
// while its port is connected and rendered; a copied port would still refer to the first object's
// gate.
struct Source : test_support::PortBuffer {
    explicit Source(int kind = engine::kPortSignal, int mono = 0) {
        port.kind = kind;
        port.mono = mono;
        port.gate = &gate;
    }
    GateState gate;
};

// Starts each test with voice 0 playing, its signal patched and its output acquired. For another
// voice a test repeats those steps itself with acquireOutput, connectInput and voiceState.
class SampleAndHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleConfig config;
        config.voices = kMaxVoices;
        // Code 52 makes init take its sizes from the config; OwnTableWithoutConfiguration passes 7
        // and gets the defaults instead.
        ASSERT_EQ(sh.init(config, 52, static_cast<int>(kSr)), 0);
        out = sh.acquireOutput(SampleAndHold::kOutput, 0);
        ASSERT_NE(out, nullptr);
        sh.connectInput(SampleAndHold::kSignalInput, &signal.port, 0);
        voiceState(0, engine::kVoicePlaying);
    }
    void voiceState(int voice, int state) {
        ModuleMessage m;
        m.setI(3, voice).setI(4, state);
        sh.message(m, 54);
    }
    // Each call sends all four values, so arguments left out switch the external trigger off and
    // set the modulation amount back to 0.
    void settings(float rate, float glideMs, int external = 0, float amount = 0.0f) {
        ModuleMessage m;
        m.setF(5, amount).setF(6, glideMs).setF(7, rate).setI(8, external);
        sh.message(m, 55);
    }

    SampleAndHold sh;
    Source signal;
    const VoicePort* out = nullptr;
};

// The signal carries the running sample index, so the held value names the sample taken.
TEST_F(SampleAndHoldTest, ClockTicksLandOnTheExactSampleInsideBlocks) {
    settings(1000.0f, 0.0f);
    std::vector<float> output;
    for (int b = 0; b < 120; ++b) {
        for (int i = 0; i < kBlockSize; ++i)
            signal.port.data[i] = static_cast<float>(b * kBlockSize + i);
        sh.process();
        output.insert(output.end(), out->data, out->data + kBlockSize);
    }
    // A period of 44.1 samples: tick j takes sample ceil(44.1 j) - 1.
    for (int j = 1; j < 120; ++j) {
        if (j % 10 == 0) continue; // exact multiples of 441: float rounding may go either way
        // Tick 1 gives ceil(44.1) - 1 = 44, the first sample of the second block, and tick 11
        // gives ceil(485.1) - 1 = 485, one sample into its block. Each tick moves a tenth of a
        // sample against the 44-sample block, which is how ticks come to fall inside blocks.
        const int n = static_cast<int>(std::ceil(44.1 * j)) - 1;
        ASSERT_EQ(output[static_cast<std::size_t>(n)], static_cast<float>(n)) << "tick " << j;
        // Just before a tick the output still shows the previous one, taken 44 or 45 samples
        // earlier, so it must lie below n - 40. Before tick 1 it is the initial 0, below 4.
        ASSERT_LT(output[static_cast<std::size_t>(n - 1)], static_cast<float>(n - 40))
            << "tick " << j;
    }
    EXPECT_EQ(output[43], 0.0f) << "no tick in the first block";
}

TEST_F(SampleAndHoldTest, ExternalTriggerTakesTheBlockStartOnRisingGatesAndRetriggers) {
    Source trigger(engine::kPortGate);
    sh.connectInput(SampleAndHold::kTriggerInput, &trigger.port, 0);
    settings(1000.0f, 0.0f, 1);
    struct Step {
        int gate;
        int retrigger;
        float held; // signal is 100 + block
    };
    // Block 1 samples on the rising gate, block 3 on a retrigger with the gate held. In block 6
    // the retrigger comes with the gate off and 103 stays; block 7 rises again and takes 107.
    const Step steps[] = {{0, 0, 0.0f},   {1, 0, 101.0f}, {1, 0, 101.0f}, {1, 1, 103.0f},
                          {1, 0, 103.0f}, {0, 0, 103.0f}, {0, 1, 103.0f}, {1, 0, 107.0f}};
    int b = 0;
    for (const Step& s : steps) {
        signal.fill(100.0f + static_cast<float>(b));
        trigger.gate.gate = s.gate;
        trigger.gate.retrigger = s.retrigger;
        sh.process();
        EXPECT_EQ(out->data[kBlockSize - 1], s.held) << "block " << b;
        EXPECT_EQ(out->controlRate, 1);
        ++b;
    }
}

TEST_F(SampleAndHoldTest, TriggerFromANonGatePortIsIgnoredAndAMonoTriggerIsReadFromVoiceZero) {
    Source notGate(engine::kPortSignal);
    // The gate word is on, so the port's kind alone keeps the trigger from firing.
    notGate.gate.gate = 1;
    sh.connectInput(SampleAndHold::kTriggerInput, &notGate.port, 0);
    settings(1000.0f, 0.0f, 1);
    signal.fill(5.0f);
    sh.process();
    EXPECT_EQ(out->data[0], 0.0f);

    Source mono(engine::kPortGate, 1);
    Source other(engine::kPortGate, 1); // what voice 3's slot holds; never read
    Source signal3;
    const VoicePort* out3 = sh.acquireOutput(SampleAndHold::kOutput, 3);
    sh.connectInput(SampleAndHold::kSignalInput, &signal3.port, 3);
    sh.connectInput(SampleAndHold::kTriggerInput, &mono.port, 0);
    sh.connectInput(SampleAndHold::kTriggerInput, &other.port, 3);
    voiceState(3, engine::kVoicePlaying);
    signal3.fill(7.0f);
    // Only voice 0's slot carries the raised gate. If voice 3 read its own slot, where the gate is
    // off, its output would stay 0 instead of 7.
    mono.gate.gate = 1;
    sh.process();
    EXPECT_EQ(out3->data[0], 7.0f);
}

TEST_F(SampleAndHoldTest, OutputGlidesTowardTheHeldValue) {
    Source trigger(engine::kPortGate);
    sh.connectInput(SampleAndHold::kTriggerInput, &trigger.port, 0);
    struct Case {
        float glideMs;
        double k;
    };
    // The coefficient is 1 - exp(-1 / glide in samples). At 44.1 samples per millisecond, 1 ms
    // gives about 0.0224 and 0.01 ms (0.441 samples) about 0.896. Zero and negative glides give 1,
    // a jump within one sample.
    const Case cases[] = {{0.0f, 1.0},
                          {1.0f, 1.0 - std::exp(-1.0 / 44.1)},
                          {0.01f, 1.0 - std::exp(-1.0 / 0.441)},
                          {-5.0f, 1.0}};
    float level = 0.0f;
    for (const Case& c : cases) {
        settings(1.0f, c.glideMs, 1);
        EXPECT_NEAR(sh.glideCoefficient(), c.k, 1e-6) << c.glideMs;
        const float from = out->data[kBlockSize - 1];
        level = level == 0.0f ? 1.0f : 0.0f;
        signal.fill(level);
        trigger.gate.gate = 1;
        // From the second case on the gate is already high, so the retrigger is what makes the
        // module sample again.
        trigger.gate.retrigger = 1;
        sh.process();
        for (int i : {0, 10, 43}) {
            // Each sample closes the fraction k of the remaining distance, and sample 0 already
            // includes one such move, hence the exponent i + 1. Gliding from 1 to 0 over 1 ms,
            // sample 10 is exp(-11 / 44.1), about 0.779.
            const double expected = level + (from - level) * std::pow(1.0 - c.k, i + 1);
            EXPECT_NEAR(out->data[i], expected, 1e-5) << "glide " << c.glideMs << " sample " << i;
        }
        trigger.gate.retrigger = 0;
        for (int b = 0; b < 200; ++b)
            sh.process(); // settle on the held value
    }
}

TEST_F(SampleAndHoldTest, RateModulationReadsEightToThePower) {
    struct Case {
        float x;
        double factor;
    };
    // The exponent is limited to -3 .. 3, so the factor stays within 1/512 .. 512: 7 reads as 3
    // and -9 as -3. 2.999 checks the last stretch below the upper limit, where 8^2.999 is about
    // 510.9.
    const Case cases[] = {
        {0.0f, 1.0},     {1.0f, 8.0},   {-1.0f, 0.125},     {0.5f, std::sqrt(8.0)}, {3.0f, 512.0},
        {2.999f, 511.0}, {7.0f, 512.0}, {-3.0f, 1.0 / 512}, {-9.0f, 1.0 / 512}};
    for (const Case& c : cases)
        EXPECT_NEAR(sh.rateFactor(c.x), c.factor, c.factor * 2e-3) << c.x;
    // NaN is read as the low end of the range, which keeps the factor a finite, positive number.
    EXPECT_NEAR(sh.rateFactor(std::numeric_limits<float>::quiet_NaN()), 1.0 / 512, 1e-5);
}

TEST_F(SampleAndHoldTest, FullModulationMultipliesTheClockByEight) {
    Source mod;
    mod.fill(1.0f);
    sh.connectInput(SampleAndHold::kRateInput, &mod.port, 0);
    settings(10.0f, 0.0f, 0, 1.0f);
    int ticks = 0;
    float last = -1.0f;
    for (int b = 0; b < 1002; ++b) { // one second
        for (int i = 0; i < kBlockSize; ++i)
            signal.port.data[i] = static_cast<float>(b * kBlockSize + i);
        sh.process();
        for (int i = 0; i < kBlockSize; ++i) {
            // The signal never repeats a value, so a change of the output means a tick. At a
            // period of 551.25 samples the run holds about 79 ticks, and the initial 0 adds one
            // more change because last starts at -1.
            ticks += out->data[i] != last ? 1 : 0;
            last = out->data[i];
        }
    }
    EXPECT_NEAR(sh.currentRate(), 80.0, 0.1);
    EXPECT_NEAR(ticks, 80, 1);
}

TEST_F(SampleAndHoldTest, ControlRateFlagUpTo250Hz) {
    struct Case {
        float rate;
        int external;
        int controlRate;
        double rateInEffect;
    };
    // 250 Hz itself still counts as control rate, 251 Hz does not. The clock is held between 1e-6
    // Hz and the sample rate, so 0 and 1e7 come back as those limits. The external trigger sets
    // the flag even at 1000 Hz.
    const Case cases[] = {{100.0f, 0, 1, 100.0},   {250.0f, 0, 1, 250.0}, {251.0f, 0, 0, 251.0},
                          {1000.0f, 0, 0, 1000.0}, {1e7f, 0, 0, kSr},     {0.0f, 0, 1, 1e-6},
                          {1000.0f, 1, 1, 1e-6}};
    signal.port.controlRate = 0;
    for (const Case& c : cases) {
        settings(c.rate, 0.0f, c.external);
        sh.process();
        EXPECT_EQ(out->controlRate, c.controlRate) << c.rate;
        if (c.external == 0) {
            EXPECT_NEAR(sh.currentRate(), c.rateInEffect, 1e-9) << c.rate;
        }
    }
}

TEST_F(SampleAndHoldTest, AtTheSampleRateEverySampleIsTaken) {
    settings(1e9f, 0.0f);
    for (int b = 0; b < 5; ++b) {
        for (int i = 0; i < kBlockSize; ++i)
            signal.port.data[i] = static_cast<float>(1000 * b + i);
        sh.process();
    }
    for (int i = 0; i < kBlockSize; ++i)
        EXPECT_EQ(out->data[i], static_cast<float>(4000 + i));
}

TEST_F(SampleAndHoldTest, IdleUnpatchedAndMonoVoicesAreSilentLastReleaseClears) {
    settings(5000.0f, 0.0f);
    signal.fill(0.5f);
    Source mono(engine::kPortSignal, 1);
    mono.fill(0.25f);
    const VoicePort* out1 = sh.acquireOutput(SampleAndHold::kOutput, 1);
    const VoicePort* out2 = sh.acquireOutput(SampleAndHold::kOutput, 2);
    voiceState(1, engine::kVoicePlaying);
    voiceState(2, engine::kVoicePlaying); // no signal patched
    sh.connectInput(SampleAndHold::kSignalInput, &signal.port, 1);
    for (int b = 0; b < 4; ++b)
        sh.process();
    EXPECT_EQ(out->data[kBlockSize - 1], 0.5f);
    EXPECT_EQ(out1->data[kBlockSize - 1], 0.5f);
    EXPECT_EQ(out2->data[kBlockSize - 1], 0.0f);
    voiceState(1, engine::kVoiceIdle);
    sh.process();
    // Covers the history samples in front of the block as well: going idle clears those along with
    // the current block.
    for (int i = -kHistoryLength; i < kBlockSize; ++i)
        EXPECT_EQ(out1->data[i], 0.0f);

    // A source serving all voices is sampled by voice 0 alone; its output says so.
    voiceState(1, engine::kVoicePlaying);
    sh.connectInput(SampleAndHold::kSignalInput, &mono.port, 0);
    sh.connectInput(SampleAndHold::kSignalInput, &mono.port, 1);
    for (int b = 0; b < 4; ++b)
        sh.process();
    EXPECT_EQ(out->data[0], 0.25f);
    EXPECT_EQ(out->mono, 1);
    EXPECT_EQ(out1->data[0], 0.0f);

    // A kind that is no output gives null and adds no use: three releases are enough to make the
    // module inactive below.
    EXPECT_EQ(sh.acquireOutput(3, 0), nullptr);
    sh.releaseOutput(SampleAndHold::kOutput, 0);
    sh.releaseOutput(SampleAndHold::kOutput, 1);
    EXPECT_TRUE(sh.isActive());
    sh.releaseOutput(SampleAndHold::kOutput, 2);
    EXPECT_FALSE(sh.isActive());
    sh.process();
    for (int i = -kHistoryLength; i < kBlockSize; ++i)
        EXPECT_EQ(out->data[i], 0.0f);
}

TEST(SampleAndHoldTable, OwnTableWithoutConfiguration) {
    SampleAndHold sh;
    // With code 52 an empty config gives zero voices, yet rateFactor already works.
    ASSERT_EQ(sh.init(ModuleConfig{}, 52, 44100), 0);
    EXPECT_NEAR(sh.rateFactor(1.0f), 8.0, 0.01);
    EXPECT_EQ(sh.voices(), 0);
    SampleAndHold other;
    ASSERT_EQ(other.init(ModuleConfig{}, 7, 44100), 0);
    EXPECT_EQ(other.voices(), 1) << "another code keeps the default sizes";
}

TEST_F(SampleAndHoldTest, RenderingAllocatesNothing) {
#if TW_HAVE_RTCHECK
    // Set-up that allocates, such as this vector, comes before the Scope, which counts from its
    // construction on.
    std::vector<Source> signals(kMaxVoices);
    Source mod;
    mod.fill(0.3f);
    for (int v = 1; v < kMaxVoices; ++v)
        sh.acquireOutput(SampleAndHold::kOutput, v);
    for (int v = 0; v < kMaxVoices; ++v) {
        sh.connectInput(SampleAndHold::kSignalInput, &signals[v].port, v);
        sh.connectInput(SampleAndHold::kRateInput, &mod.port, v);
    }
    rtcheck::Scope scope;
    settings(300.0f, 2.0f, 0, 1.0f);
    for (int v = 0; v < kMaxVoices; ++v)
        voiceState(v, engine::kVoicePlaying);
    for (int b = 0; b < 200; ++b)
        sh.process();
    sh.setSampleRate(48000.0f);
    sh.process();
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
#else
    GTEST_SKIP() << "the allocation counter is not part of this build";
#endif
}

} // namespace
