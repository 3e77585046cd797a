#include "engine/modules/envelope_generator.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using engine::EnvelopeGenerator;
using engine::GateState;
using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VoicePort;

struct Settings {
    float attack = 0.0f;
    float slope = 0.0f;
    float decay = 0.0f;
    float release = 0.0f;
    float slopeLevel = 1.0f;
    float sustain = 1.0f;
    int loop = 0;
    int retrigger = 0;
};

// An envelope with every voice's gate fed from a gate port of the rig, and its output in use.
class Rig {
public:
    explicit Rig(int voices = kMaxVoices, int mode = 1, bool monoSource = false) {
        ModuleConfig c;
        c.voices = voices;
        c.mode = mode;
        EXPECT_EQ(env.init(c, EnvelopeGenerator::kCodeInit, 44100), 0);
        for (int v = 0; v < kMaxVoices; ++v) {
            VoicePort& p = ports[static_cast<std::size_t>(v)];
            p.kind = engine::kPortGate;
            p.controlRate = 1;
            p.mono = monoSource ? 1 : 0;
            p.gate = &gates[static_cast<std::size_t>(v)];
            env.connectInput(0, &p, v);
            outs[static_cast<std::size_t>(v)] =
                env.acquireOutput(EnvelopeGenerator::kOutputKind, v);
        }
    }

    void set(const Settings& s) {
        ModuleMessage m;
        m.setF(3, s.attack).setF(4, s.slope).setF(5, s.decay).setF(6, s.release);
        m.setF(9, s.slopeLevel).setF(10, s.sustain).setI(14, s.loop).setI(17, s.retrigger);
        env.message(m, EnvelopeGenerator::kCodeSettings);
    }
    void send(int code, int word, int value) {
        ModuleMessage m;
        m.setI(word, value);
        env.message(m, code);
    }
    // The engine's gate writer: an on while on raises the retrigger word for one block.
    void gate(int v, bool on) {
        GateState& g = gates[static_cast<std::size_t>(v)];
        if (!on) {
            g.gate = 0;
            g.retrigger = 0;
        } else if (g.gate != 1) {
            g.gate = 1;
            g.retrigger = 0;
        } else {
            g.retrigger = 1;
        }
    }
    void block() {
        env.process();
        for (GateState& g : gates)
            g.retrigger = 0;
    }
    const float* out(int v) const { return outs[static_cast<std::size_t>(v)]->data; }
    // Renders whole blocks and returns voice v's samples.
    std::vector<float> render(int v, int samples) {
        std::vector<float> y;
        while (static_cast<int>(y.size()) < samples) {
            block();
            y.insert(y.end(), out(v), out(v) + kBlockSize);
        }
        return y;
    }
    int stage(int v) const { return env.stageOf(v); }

    EnvelopeGenerator env;
    std::array<GateState, kMaxVoices> gates{};
    std::array<VoicePort, kMaxVoices> ports{};
    std::array<VoicePort*, kMaxVoices> outs{};
};

std::string stageName(int s) {
    return std::string(1, static_cast<char>(s));
}

// First index (0-based) from `from` at which pred holds, or -1.
template <class P> int firstIndex(const std::vector<float>& y, int from, P pred) {
    for (int i = from; i < static_cast<int>(y.size()); ++i)
        if (pred(y[static_cast<std::size_t>(i)])) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Stage timing: every stage is x_n = target + (start - target) * e^(-n / tau), tau = the stage's
// time (raised to its minimum) in samples; its end is the first sample that comes within 0.001
// of the target (release: below 0.0001).

struct TimingCase {
    const char* name;
    Settings settings;
    bool fromRelease; // release rows start from a held 1.0 and open the gate
    int stageStart;   // 0-based index of the stage's first sample in the rendered stream
    double target;
    double tauMs;    // the effective time constant
    int expectedEnd; // 1-based sample count of the stage's last sample (-1: not checked)
    int endSign;     // +1: the stage's end is the output's peak; -1: its trough; 0: release
};

TEST(EnvelopeTiming, StagesFollowTheirExponentialWithMinimumTimes) {
    const TimingCase cases[] = {
        // attack from 0 toward 1; afterwards a slow decay toward 0.5 makes the end a peak
        {"attack 10 ms", {10.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.5f}, false, 0, 1.0, 10.0, 3047, +1},
        {"attack 0 -> 0.3 ms", {0.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.5f}, false, 0, 1.0, 0.3, 92, +1},
        {"attack 0.1 -> 0.3 ms",
         {0.1f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.5f},
         false,
         0,
         1.0,
         0.3,
         92,
         +1},
        // slope after a 0.3 ms attack (ends at sample 92) toward 0.6; decay toward 0.9 rises
        {"slope 0.5 -> 1 ms", {0.0f, 0.5f, 1000.0f, 0.0f, 0.6f, 0.9f}, false, 92, 0.6, 1.0, -1, -1},
        {"slope 20 ms", {0.0f, 20.0f, 1000.0f, 0.0f, 0.6f, 0.9f}, false, 92, 0.6, 20.0, -1, -1},
        // decay after the attack toward 0.3 (slope level 1.0 skips the slope)
        {"decay 0.2 -> 1 ms", {0.0f, 0.0f, 0.2f, 0.0f, 1.0f, 0.3f}, false, 92, 0.3, 1.0, -1, 0},
        {"decay 20 ms", {0.0f, 0.0f, 20.0f, 0.0f, 1.0f, 0.3f}, false, 92, 0.3, 20.0, -1, 0},
        // release from a held 1.0
        {"release 10 ms", {0.0f, 0.0f, 0.0f, 10.0f, 1.0f, 1.0f}, true, 0, 0.0, 10.0, 4062, 0},
        {"release 0 -> 10 ms", {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, true, 0, 0.0, 10.0, 4062, 0},
        {"release 3 -> 10 ms", {0.0f, 0.0f, 0.0f, 3.0f, 1.0f, 1.0f}, true, 0, 0.0, 10.0, 4062, 0},
        {"release 50 ms", {0.0f, 0.0f, 0.0f, 50.0f, 1.0f, 1.0f}, true, 0, 0.0, 50.0, 20309, 0},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.set(c.settings);
        rig.gate(0, true);
        double start = 0.0;
        if (c.fromRelease) {
            rig.render(0, 300 * kBlockSize); // attack and decay settle on 1.0
            start = rig.out(0)[kBlockSize - 1];
            ASSERT_NEAR(start, 1.0, 1e-7);
            rig.gate(0, false);
        }
        const std::vector<float> y = rig.render(0, 30000);
        if (c.stageStart > 0) start = y[static_cast<std::size_t>(c.stageStart - 1)];
        const double tau = c.tauMs * 44.1;

        const int checked = c.expectedEnd > 0 ? c.expectedEnd : 200;
        for (int n = 1; n <= checked; ++n) {
            const double ideal = c.target + (start - c.target) * std::exp(-n / tau);
            ASSERT_NEAR(y[static_cast<std::size_t>(c.stageStart + n - 1)], ideal,
                        2e-6 + 2e-6 * std::fabs(start - c.target))
                << "sample " << n;
        }
        if (c.expectedEnd > 0 && c.endSign != 0) {
            // The last sample of the stage is an extremum: the next stage turns away.
            const auto at = static_cast<std::size_t>(c.stageStart + c.expectedEnd - 1);
            EXPECT_GT(c.endSign * y[at], c.endSign * y[at + 1]);
            EXPECT_GE(c.endSign * y[at], c.endSign * y[at - 1]);
        }
        if (c.fromRelease) {
            // The release ends with the first sample below 0.0001 and finishes at that block's
            // end.
            EXPECT_EQ(firstIndex(y, 0, [](float x) { return x < 0.0001f; }) + 1, c.expectedEnd);
            EXPECT_EQ(rig.stage(0), 'H');
        }
    }
}

TEST(EnvelopeTiming, TenMillisecondAttackReachesOneMinusOneOverE) {
    Rig rig;
    rig.set({10.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.5f});
    rig.gate(0, true);
    const std::vector<float> y = rig.render(0, 4000);
    EXPECT_NEAR(y[440], 1.0 - std::exp(-1.0), 1e-5);
    // The attack hands over at its 3047th sample, the first above 0.999.
    EXPECT_LE(y[3045], 0.999f);
    EXPECT_GT(y[3046], 0.999f);
}

TEST(EnvelopeTiming, TimesStayTimesWhenTheRateChanges) {
    Rig rig;
    rig.set({10.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.5f});
    rig.env.setSampleRate(48000.0f);
    rig.gate(0, true);
    const std::vector<float> y = rig.render(0, 1000);
    EXPECT_NEAR(y[479], 1.0 - std::exp(-1.0), 1e-5); // 10 ms = 480 samples at 48 kHz
}

// ---------------------------------------------------------------------------------------------
// Stage machine

// A retrigger from 0.5 attacks toward 1.05; the attack then hands over to the slope unless the
// slope level is exactly 1.0, which goes straight to the decay.
TEST(EnvelopeStages, SlopeIsSkippedOnlyAtExactlyOne) {
    struct Case {
        float slopeLevel;
        int stageAfterAttack;
    };
    for (const Case c : {Case{1.0f, 'C'}, Case{1.0001f, 'J'}, Case{0.9999f, 'J'}}) {
        Rig rig;
        rig.set({0.0f, 1000.0f, 10.0f, 0.0f, c.slopeLevel, 0.5f});
        rig.gate(0, true);
        rig.render(0, 200 * kBlockSize);
        ASSERT_EQ(rig.stage(0), 'D');
        rig.set({0.0f, 1000.0f, 1000.0f, 0.0f, c.slopeLevel, 0.5f});
        rig.gate(0, true);
        const std::vector<float> y = rig.render(0, 4 * kBlockSize);
        ASSERT_GT(*std::max_element(y.begin(), y.end()), 1.049f);
        EXPECT_EQ(stageName(rig.stage(0)), stageName(c.stageAfterAttack)) << c.slopeLevel;
    }
}

TEST(EnvelopeStages, SustainFollowsLevelChangesWithATwoMillisecondGlide) {
    Rig rig;
    rig.set({0.0f, 0.0f, 0.0f, 0.0f, 0.7f, 0.4f});
    rig.gate(0, true);
    std::vector<float> y = rig.render(0, 40 * kBlockSize);
    EXPECT_EQ(rig.stage(0), 'D');
    const double held = y.back();
    EXPECT_NEAR(held, 0.4, 1e-5);
    // A sustain level above the slope level: the voice stays in sustain and glides up.
    rig.set({0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.8f});
    y = rig.render(0, 10 * kBlockSize);
    EXPECT_EQ(rig.stage(0), 'D');
    for (int n : {1, 44, 88, 200})
        EXPECT_NEAR(y[static_cast<std::size_t>(n - 1)], 0.8 + (held - 0.8) * std::exp(-n / 88.2),
                    1e-5)
            << n;
}

TEST(EnvelopeStages, RetriggerWithoutTheFlagAimsAboveOne) {
    Rig rig;
    rig.set({5.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.5f});
    rig.gate(0, true);
    rig.render(0, 20 * kBlockSize);
    rig.set({5.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.5f});
    rig.render(0, 400 * kBlockSize);
    ASSERT_NEAR(rig.out(0)[kBlockSize - 1], 0.5f, 1e-6);
    rig.gate(0, true); // on while on: the gate record's retrigger word
    const std::vector<float> y = rig.render(0, 40 * kBlockSize);
    // From 0.5 the attack aims at min(0.5 + 1, 1.05) = 1.05 with its 5 ms time constant.
    EXPECT_NEAR(y[0], 1.05 - 0.55 * std::exp(-1.0 / 220.5), 1e-5);
    EXPECT_NEAR(y[99], 1.05 - 0.55 * std::exp(-100.0 / 220.5), 1e-5);
    const float peak = *std::max_element(y.begin(), y.end());
    EXPECT_GT(peak, 1.049f);
    EXPECT_LT(peak, 1.05f);
}

TEST(EnvelopeStages, RetriggerWithTheFlagResetsForOneBlock) {
    Rig rig;
    rig.set({5.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.5f, 0, 1});
    rig.gate(0, true);
    rig.render(0, 400 * kBlockSize);
    ASSERT_NEAR(rig.out(0)[kBlockSize - 1], 0.5f, 1e-6);
    rig.gate(0, true);
    std::vector<float> y = rig.render(0, kBlockSize);
    EXPECT_EQ(rig.stage(0), 'B');
    // One block toward 0 with the 0.2 ms time constant...
    for (int n : {1, 10, 44})
        EXPECT_NEAR(y[static_cast<std::size_t>(n - 1)], 0.5 * std::exp(-n / 8.82), 1e-6) << n;
    // ... then an attack toward 1.0 from there.
    const double from = y.back();
    y = rig.render(0, 400 * kBlockSize);
    EXPECT_NEAR(y[99], 1.0 - (1.0 - from) * std::exp(-100.0 / 220.5), 1e-5);
    EXPECT_LE(*std::max_element(y.begin(), y.end()), 1.0f);
}

TEST(EnvelopeStages, LoopCyclesWhileTheGateStaysOn) {
    Rig rig;
    rig.set({1.0f, 2.0f, 2.0f, 2.0f, 0.6f, 0.3f, 1});
    rig.gate(0, true);
    std::string stages;
    for (int b = 0; b < 300; ++b) {
        rig.block();
        const char s = static_cast<char>(rig.stage(0));
        if (stages.empty() || stages.back() != s) stages.push_back(s);
    }
    // Attack, slope, decay, sustain for a block, then a release that restarts the attack.
    EXPECT_EQ(stages.substr(0, 10), "BJCDFBJCDF") << stages;
    EXPECT_GE(std::count(stages.begin(), stages.end(), 'B'), 3) << stages;
    EXPECT_EQ(stages.find('H'), std::string::npos) << stages;

    rig.gate(0, false);
    stages.clear();
    for (int b = 0; b < 100; ++b) {
        rig.block();
        const char s = static_cast<char>(rig.stage(0));
        if (stages.empty() || stages.back() != s) stages.push_back(s);
    }
    EXPECT_EQ(stages, "FH");
}

TEST(EnvelopeStages, PedalHoldsReleasedVoicesAtTheSustainLevel) {
    Rig rig;
    rig.set({30.0f, 0.0f, 5.0f, 10.0f, 1.0f, 0.6f});
    rig.gate(0, true);
    rig.render(0, 5 * kBlockSize);
    const float released = rig.out(0)[kBlockSize - 1];
    ASSERT_LT(released, 0.6f); // still rising in the attack
    rig.send(EnvelopeGenerator::kCodePedal, 19, 1);
    rig.gate(0, false);
    std::vector<float> y = rig.render(0, 100 * kBlockSize);
    EXPECT_EQ(rig.stage(0), 'F');
    // Toward the sustain level with the decay time constant (5 ms).
    EXPECT_NEAR(y[99], 0.6 + (released - 0.6) * std::exp(-100.0 / 220.5), 1e-5);
    EXPECT_NEAR(y.back(), 0.6f, 1e-5);
    EXPECT_EQ(rig.env.blocksSinceRelease(0), 100);

    rig.send(EnvelopeGenerator::kCodePedal, 19, 0);
    y = rig.render(0, 100 * kBlockSize);
    EXPECT_NEAR(y[440], 0.6 * std::exp(-441.0 / 441.0), 1e-5);
    EXPECT_EQ(rig.stage(0), 'H');
}

TEST(EnvelopeStages, BlockCountersFollowTriggerAndRelease) {
    Rig rig;
    rig.set({1.0f, 1.0f, 1.0f, 100.0f, 1.0f, 0.5f});
    rig.gate(3, true);
    rig.render(3, 10 * kBlockSize);
    EXPECT_EQ(rig.env.blocksSinceTrigger(3), 10);
    EXPECT_EQ(rig.env.blocksSinceRelease(3), 0);
    rig.gate(3, false);
    rig.render(3, 4 * kBlockSize);
    EXPECT_EQ(rig.env.blocksSinceTrigger(3), 14);
    EXPECT_EQ(rig.env.blocksSinceRelease(3), 4);
    rig.gate(3, true); // a new note zeroes both
    rig.block();
    EXPECT_EQ(rig.env.blocksSinceTrigger(3), 1);
    EXPECT_EQ(rig.env.blocksSinceRelease(3), 0);
    EXPECT_EQ(rig.env.blocksSinceTrigger(4), 0); // an idle voice does not count
}

// ---------------------------------------------------------------------------------------------
// Gates, voices and messages

TEST(EnvelopeGates, OnlyGatePortsDriveTheEnvelope) {
    Rig rig;
    rig.set({});
    float signal[engine::kBufferLength];
    std::fill(std::begin(signal), std::end(signal), 1.0f);
    GateState stray{1, 1, 1, 0, 1};
    VoicePort notGate;
    notGate.kind = engine::kPortSignal;
    notGate.data = signal + engine::kHistoryLength;
    notGate.gate = &stray; // even with a gate record, a signal port is no gate
    rig.env.connectInput(0, &notGate, 2);
    rig.render(2, 3 * kBlockSize);
    EXPECT_EQ(rig.stage(2), 'I');
    EXPECT_EQ(rig.out(2)[0], 0.0f);

    rig.env.connectInput(0, &rig.ports[2], 2);
    rig.gate(2, true);
    rig.block();
    EXPECT_NE(rig.stage(2), 'I');
}

TEST(EnvelopeGates, MonoSourcesAreReadThroughVoiceZero) {
    struct Case {
        int mode;
        bool monoSource;
        bool followsVoiceZero;
    };
    const Case cases[] = {{2, true, true}, {1, true, true}, {0, true, false}, {2, false, false}};
    for (const Case& c : cases) {
        Rig rig(kMaxVoices, c.mode, c.monoSource);
        rig.set({});
        rig.gate(0, true); // the source writes voice 0 only
        rig.block();
        EXPECT_EQ(rig.stage(5) != 'I', c.followsVoiceZero)
            << "mode " << c.mode << " mono " << c.monoSource;
        EXPECT_EQ(rig.env.monoGate(), c.mode != 0);
    }
}

TEST(EnvelopeVoices, GateOffReleasesItsOwnVoiceAfterTheCountIsLowered) {
    Rig rig(8);
    rig.set({0.0f, 0.0f, 0.0f, 10.0f, 1.0f, 0.8f});
    for (int v = 0; v < 8; ++v)
        rig.gate(v, true);
    rig.render(0, 10 * kBlockSize);
    rig.send(EnvelopeGenerator::kCodeVoiceCount, 0, 4);

    // Voice 6, above the new count, keeps playing and is released by its own gate-off.
    rig.render(6, 10 * kBlockSize);
    EXPECT_EQ(rig.stage(6), 'D');
    EXPECT_NEAR(rig.out(6)[0], 0.8f, 1e-5);
    rig.gate(6, false);
    rig.render(6, 200 * kBlockSize);
    EXPECT_EQ(rig.stage(6), 'H');
    EXPECT_EQ(rig.stage(3), 'D'); // voice count - 1 is not touched
    EXPECT_EQ(rig.stage(7), 'D');

    // Reset messages reach voices above the count too.
    rig.send(EnvelopeGenerator::kCodeResetVoice, 16, 7);
    rig.block();
    EXPECT_EQ(rig.stage(7), 'I');
    EXPECT_EQ(rig.out(7)[0], 0.0f);

    // Blocks later, with every voice above the count at rest, a reset of the finished voice 6
    // (its last sample small but not 0) still zeroes its buffer.
    for (int b = 0; b < 5; ++b)
        rig.block();
    ASSERT_NE(rig.out(6)[kBlockSize - 1], 0.0f);
    rig.send(EnvelopeGenerator::kCodeResetVoice, 16, 6);
    rig.block();
    EXPECT_EQ(rig.stage(6), 'I');
    const float* buffer = rig.out(6) - engine::kHistoryLength;
    EXPECT_TRUE(
        std::all_of(buffer, buffer + engine::kBufferLength, [](float x) { return x == 0; }));
}

TEST(EnvelopeVoices, IdleVoicesAreZeroedIncludingTheirHistory) {
    Rig rig;
    rig.set({});
    rig.gate(1, true);
    rig.render(1, 4 * kBlockSize);
    ASSERT_NE(rig.out(1)[0], 0.0f);
    rig.send(EnvelopeGenerator::kCodeResetVoice, 16, 1);
    rig.block();
    EXPECT_EQ(rig.stage(1), 'I');
    const float* buffer = rig.out(1) - engine::kHistoryLength;
    EXPECT_TRUE(
        std::all_of(buffer, buffer + engine::kBufferLength, [](float x) { return x == 0; }));
}

TEST(EnvelopeMessages, CountsAndCodes) {
    Rig rig(4);
    struct Case {
        int value;
        int expected;
    };
    for (const Case c : {Case{40, 32}, Case{-3, 0}, Case{16, 16}}) {
        rig.send(EnvelopeGenerator::kCodeVoiceCount, 0, c.value);
        EXPECT_EQ(rig.env.voices(), c.expected) << c.value;
    }
    // Unknown codes change nothing.
    rig.send(99, 0, 1);
    EXPECT_EQ(rig.env.voices(), 16);
    // Word 15 of the settings is accepted without effect: same output either way.
    Rig a;
    Rig b;
    ModuleMessage m;
    m.setF(3, 5.0f).setF(4, 1.0f).setF(5, 50.0f).setF(6, 20.0f).setF(9, 0.7f).setF(10, 0.5f);
    a.env.message(m, EnvelopeGenerator::kCodeSettings);
    m.setF(15, 123.0f);
    b.env.message(m, EnvelopeGenerator::kCodeSettings);
    a.gate(0, true);
    b.gate(0, true);
    EXPECT_EQ(a.render(0, 2000), b.render(0, 2000));
}

TEST(EnvelopeModule, InactiveModuleReportsIdleAndClearsItsOutputsOnce) {
    Rig rig;
    rig.set({});
    rig.gate(0, true);
    rig.render(0, 4 * kBlockSize);
    ASSERT_EQ(rig.stage(0), 'D');
    for (int v = 0; v < kMaxVoices; ++v)
        EXPECT_EQ(rig.env.releaseOutput(EnvelopeGenerator::kOutputKind, v), kMaxVoices - 1 - v);
    EXPECT_FALSE(rig.env.isActive());
    EXPECT_EQ(rig.stage(0), 'I');
    rig.block();
    EXPECT_EQ(rig.out(0)[kBlockSize - 1], 0.0f);
    // Kinds 80 and 81 are the one output; others are refused without changing the count.
    EXPECT_EQ(rig.env.acquireOutput(3, 0), nullptr);
    EXPECT_FALSE(rig.env.isActive());
    EXPECT_EQ(rig.env.acquireOutput(81, 0), rig.env.acquireOutput(80, 0));
    EXPECT_TRUE(rig.env.isActive());
}

TEST(EnvelopeModule, OutputsStayFiniteUnderHostileSettings) {
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    rig.set({nan, -5.0f, inf, nan, nan, inf});
    for (int v = 0; v < kMaxVoices; ++v)
        rig.gate(v, true);
    for (int b = 0; b < 50; ++b) {
        rig.block();
        if (b == 20)
            for (int v = 0; v < kMaxVoices; v += 2)
                rig.gate(v, false);
        for (int v = 0; v < kMaxVoices; ++v)
            for (int i = 0; i < kBlockSize; ++i)
                ASSERT_TRUE(std::isfinite(rig.out(v)[i])) << v;
    }
}

TEST(EnvelopeModule, RendersAndTakesMessagesWithoutAllocatingOrLocking) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    rtcheck::Scope scope;
    rig.set({1.0f, 2.0f, 3.0f, 10.0f, 0.7f, 0.4f, 1, 1});
    rig.env.setSampleRate(48000.0f);
    rig.send(EnvelopeGenerator::kCodePedal, 19, 1);
    for (int b = 0; b < 200; ++b) {
        for (int v = 0; v < kMaxVoices; ++v)
            rig.gate(v, (b / 20 + v) % 3 != 0);
        if (b == 100) rig.send(EnvelopeGenerator::kCodeVoiceCount, 0, 5);
        rig.send(EnvelopeGenerator::kCodeResetVoice, 16, b % kMaxVoices);
        rig.block();
    }
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

} // namespace
