// Output stage: silence when no bus runs, the reference tone, bus gains and effect-chain gains,
// bus 2 writing or adding, the effect order, the end-of-sound detector and the master volume.
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace engine {
namespace {

using test::makeEngine;
using test::renderOneBlock;
using Sys = SystemSourceType;

constexpr int kAmp1Input = 132;
constexpr int kAmp2Input = 133;
constexpr double kPi = 3.14159265358979323846;

void send(SynthEngine& e, int code, const EngineMessage& m) {
    e.message(m, code);
    e.applyPending();
}
void referenceTone(SynthEngine& e, bool on) {
    EngineMessage m;
    m.setI(4, on ? 1 : 0);
    send(e, 105, m);
}
void masterVolume(SynthEngine& e, float db) {
    EngineMessage m;
    m.setF(26, 1.0f).setF(61, db);
    send(e, 136, m);
}
// An engine at 44100 Hz (10 ms gain ramps) with the tone on and the given amplifiers patched.
std::unique_ptr<SynthEngine> toneEngine(bool amp1, bool amp2) {
    auto e = makeEngine();
    test::sendRate(*e, 44100.0f);
    if (amp1) e->connect(88, kAmp1Input); // noise: anything that brings the amplifier in
    if (amp2) e->connect(89, kAmp2Input);
    e->applyPending();
    referenceTone(*e, true);
    return e;
}
struct Stereo {
    std::vector<float> left, right;
};
Stereo render(SynthEngine& e, int blocks) {
    Stereo s{std::vector<float>(static_cast<std::size_t>(blocks * kBlockSize)),
             std::vector<float>(static_cast<std::size_t>(blocks * kBlockSize))};
    for (int b = 0; b < blocks; ++b)
        renderOneBlock(e, s.left.data() + b * kBlockSize, s.right.data() + b * kBlockSize);
    return s;
}
// Settles every gain ramp (10 ms to within 1e-4 takes about 93 blocks).
constexpr int kSettleBlocks = 150;

TEST(OutputStage, NothingPluggedIsExactSilenceAlsoAtTheOwnOutputs) {
    auto e = toneEngine(false, false);
    e->connect(157, 84); // own output left -> filter 1 audio
    e->connect(158, 89); // own output right -> filter 2 audio
    e->connect(88, 100); // noise -> VCA bank: something runs, just not an amplifier
    e->applyPending();
    const Stereo s = render(*e, 20);
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        ASSERT_EQ(s.left[i], 0.0f) << i;
        ASSERT_EQ(s.right[i], 0.0f) << i;
    }
    for (Sys own : {Sys::OwnOutputLeft, Sys::OwnOutputRight}) {
        const VoicePort* p = e->systemPort(own, 0);
        for (int i = -p->historyLength; i < p->blockLength; ++i)
            ASSERT_EQ(p->data[i], 0.0f) << i;
    }
}

TEST(OutputStage, ReferenceToneIs440HzAtAQuarterThroughTheActiveBuses) {
    struct Case {
        const char* name;
        bool amp1, amp2;
        float bus2Left, bus2Right; // bus 1 keeps its targets 1, 1
        float left, right;         // expected multiples of the tone
    };
    const Case cases[] = {
        {"first amplifier only", true, false, 0.5f, 0.25f, 1.0f, 1.0f},
        {"second amplifier only: bus 2 writes", false, true, 0.5f, 0.25f, 0.5f, 0.25f},
        {"both: bus 2 adds", true, true, 0.5f, 0.25f, 1.5f, 1.25f},
        {"second amplifier at its initial gains", false, true, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = toneEngine(c.amp1, c.amp2);
        EngineMessage left, right;
        left.setF(63, 1.0f).setF(64, c.bus2Left);
        right.setF(63, 1.0f).setF(64, c.bus2Right);
        send(*e, 60, left);
        send(*e, 61, right);
        render(*e, kSettleBlocks);
        const long first = static_cast<long>(kSettleBlocks) * kBlockSize;
        const int blocks = 100;
        const Stereo s = render(*e, blocks);
        for (std::size_t i = 0; i < s.left.size(); ++i) {
            // The tone advances its phase before each sample.
            const double t = static_cast<double>(first + static_cast<long>(i) + 1) / 44100.0;
            const double tone = 0.25 * std::sin(2.0 * kPi * 440.0 * t);
            ASSERT_NEAR(s.left[i], c.left * tone, 3e-3) << i;
            ASSERT_NEAR(s.right[i], c.right * tone, 3e-3) << i;
        }
        if (c.left == 0.0f) {
            EXPECT_TRUE(
                std::all_of(s.left.begin(), s.left.end(), [](float x) { return x == 0.0f; }));
            continue;
        }
        // Peak and frequency measured on the left channel alone.
        const float peak = *std::max_element(s.left.begin(), s.left.end());
        EXPECT_NEAR(peak, 0.25f * c.left, 1e-3f);
        double firstCross = -1.0, lastCross = -1.0;
        int crossings = 0;
        for (std::size_t i = 1; i < s.left.size(); ++i) {
            if (s.left[i - 1] < 0.0f && s.left[i] >= 0.0f) {
                const double at = static_cast<double>(i - 1) +
                                  s.left[i - 1] / static_cast<double>(s.left[i - 1] - s.left[i]);
                if (firstCross < 0.0) firstCross = at;
                lastCross = at;
                ++crossings;
            }
        }
        ASSERT_GT(crossings, 40);
        EXPECT_NEAR((crossings - 1) * 44100.0 / (lastCross - firstCross), 440.0, 0.05);
    }
}

TEST(OutputStage, EffectSwitchesScaleTheBusGains) {
    struct Case {
        const char* name;
        bool bank, delay, chorus;
        float delayDb, chorusDb;
        float factor;
    };
    const Case cases[] = {
        {"no effect", false, false, false, 0.0f, 0.0f, 1.0f},
        {"filter bank doubles", true, false, false, 0.0f, 0.0f, 2.0f},
        {"delay dry", false, true, false, -6.0f, 0.0f, 0.50118723f},
        {"chorus dry", false, false, true, 0.0f, 6.0f, 1.9952623f},
        {"bank, then both dry factors", true, true, true, -20.0f, -6.0f, 2.0f * 0.1f * 0.50118723f},
        {"dry factors without their effects", false, false, false, -20.0f, -6.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = toneEngine(true, false);
        EngineMessage m;
        m.setF(63, 0.8f).setF(64, 0.0f);
        send(*e, 60, m); // bus 1 left 0.8, right stays 1
        m = EngineMessage{};
        m.setI(59, c.bank ? 1 : 0).setI(20, 0);
        send(*e, 64, m);
        m = EngineMessage{};
        m.setI(59, 1).setF(86, c.delayDb);
        send(*e, 73, m);
        m.setI(59, c.delay ? 1 : 0);
        send(*e, 73, m);
        m = EngineMessage{};
        m.setI(59, c.chorus ? 1 : 0).setF(86, c.chorusDb);
        send(*e, 134, m);
        render(*e, kSettleBlocks);
        const auto& st = e->outputSettings();
        EXPECT_NEAR(st.leftGain[0], 0.8f * c.factor, 1e-6f * c.factor);
        EXPECT_NEAR(st.rightGain[0], c.factor, 1e-6f * c.factor);
    }
}

TEST(OutputStage, EffectsRunPerBusInChainOrder) {
    struct Case {
        const char* name;
        bool amp2;
        int selector; // nonzero chorus
        bool bank, fx, delay;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"everything on, chorus",
         true,
         1,
         true,
         true,
         true,
         {"FixedFilterBank1", "StereoChorus1", "StereoDelay1", "FixedFilterBank2", "StereoChorus2",
          "StereoDelay2"}},
        {"phaser only", true, 0, false, true, false, {"Phaser1", "Phaser2"}},
        {"delay only", true, 0, false, false, true, {"StereoDelay1", "StereoDelay2"}},
        {"bus 2 not running",
         false,
         1,
         true,
         true,
         true,
         {"FixedFilterBank1", "StereoChorus1", "StereoDelay1"}},
        {"nothing on", true, 1, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = toneEngine(true, c.amp2);
        EngineMessage m;
        m.setI(4, c.selector);
        send(*e, 133, m);
        for (int chain = 0; chain < 2; ++chain) {
            m = EngineMessage{};
            m.setI(59, c.bank ? 1 : 0);
            send(*e, 64 + chain, m);
            m.setI(59, c.fx ? 1 : 0);
            send(*e, 134 + chain, m);
            m.setI(59, c.delay ? 1 : 0);
            send(*e, chain == 0 ? 73 : 80, m);
        }
        ProcessTrace trace;
        e->setProcessTrace(&trace);
        renderOneBlock(*e);
        e->setProcessTrace(nullptr);
        std::vector<std::string> effects;
        for (int k = 0; k < trace.count; ++k) {
            const auto& t = trace.entries[static_cast<std::size_t>(k)];
            switch (t.cls) {
            case ModuleClass::FixedFilterBank:
            case ModuleClass::StereoChorus:
            case ModuleClass::Phaser:
            case ModuleClass::StereoDelay:
                effects.push_back(std::string(moduleClassInfo(t.cls).name) +
                                  std::to_string(t.member + 1));
                break;
            default:
                break;
            }
        }
        EXPECT_EQ(effects, c.expected);
    }
}

TEST(OutputStage, AResetLeavesNothingOfTheOldSoundInTheEffects) {
    // The tone through both buses' filter banks (every band boosted, sharp) and a phaser near
    // its feedback limit, then the tone off and a reset: from the next block on, silence.
    for (int selector : {0, 1}) {
        SCOPED_TRACE(selector == 0 ? "phaser" : "chorus");
        auto e = toneEngine(true, true);
        EngineMessage m;
        m.setI(4, selector);
        send(*e, 133, m);
        for (int chain = 0; chain < 2; ++chain) {
            for (int band = 0; band < FixedFilterBank::kBands; ++band) {
                m = EngineMessage{};
                m.setI(20, band).setF(57, 18.0f).setF(58, 1.0f).setI(59, 1);
                send(*e, 64 + chain, m);
            }
            m = EngineMessage{};
            m.setI(87, 12).setF(89, 800.0f).setF(90, 0.5f).setF(88, 0.5f).setF(40, 0.95f);
            m.setF(92, 0.0f).setF(85, 0.0f);
            send(*e, 131 + chain, m);
            m = EngineMessage{};
            m.setI(59, 1);
            send(*e, 134 + chain, m);
        }
        const Stereo playing = render(*e, kSettleBlocks);
        ASSERT_GT(std::fabs(playing.left.back()) + std::fabs(playing.left[playing.left.size() - 7]),
                  0.01f);
        referenceTone(*e, false);
        e->reset();
        e->applyPending();
        const Stereo after = render(*e, 20);
        for (std::size_t i = 0; i < after.left.size(); ++i) {
            ASSERT_EQ(after.left[i], 0.0f) << i;
            ASSERT_EQ(after.right[i], 0.0f) << i;
        }
    }
}

// A reset of a sounding output fades it out over about 4 ms of whole blocks; what was sent after
// the reset (here: the tone switched off) waits for the fade. A caller that asks for everything
// at once cuts the fade short.
TEST(OutputStage, AResetFadesASoundingOutputAndHoldsWhatFollows) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "faded");
        auto e = toneEngine(true, false);
        render(*e, kSettleBlocks);
        e->reset();
        EngineMessage off;
        off.setI(4, 0);
        e->message(off, 105);
        if (cut) e->applyPending();
        const Stereo out = render(*e, 8);
        const std::size_t fade = 4 * kBlockSize;
        if (cut) {
            for (float x : out.left)
                ASSERT_EQ(x, 0.0f);
            continue;
        }
        float peak = 0.0f;
        for (std::size_t i = 0; i < kBlockSize; ++i)
            peak = std::max(peak, std::fabs(out.left[i]));
        EXPECT_GT(peak, 0.15f);
        for (std::size_t i = 1; i < fade; ++i) {
            const float gain = static_cast<float>(fade - 1 - i) / static_cast<float>(fade);
            ASSERT_LE(std::fabs(out.left[i]), 0.25f * gain + 1e-6f) << i;
            ASSERT_LE(std::fabs(out.left[i] - out.left[i - 1]), 0.02f) << i;
        }
        for (std::size_t i = fade - 1; i < out.left.size(); ++i)
            ASSERT_EQ(out.left[i], 0.0f) << i;
        EXPECT_FALSE(e->resetFading());
    }
}

TEST(OutputStage, MasterVolumeScalesAfterTheOwnOutputs) {
    struct Case {
        float db;
        float gain;
    };
    for (const Case c : {Case{-6.0f, 0.50118723f}, Case{6.0f, 1.9952623f}, Case{-1000.0f, 0.0f}}) {
        SCOPED_TRACE(c.db);
        auto e = toneEngine(true, false);
        e->connect(157, 84); // own output left in use
        e->applyPending();
        masterVolume(*e, c.db);
        EXPECT_NEAR(e->masterVolumeTarget(), c.gain, 1e-6f * std::max(c.gain, 1.0f));
        render(*e, kSettleBlocks);
        std::vector<float> l(kBlockSize), r(kBlockSize);
        renderOneBlock(*e, l.data(), r.data());
        const VoicePort* own = e->systemPort(Sys::OwnOutputLeft, 0);
        float peak = 0.0f;
        for (int i = 0; i < kBlockSize; ++i) {
            EXPECT_EQ(l[static_cast<std::size_t>(i)], own->data[i] * e->masterVolumeTarget()) << i;
            peak = std::max(peak, std::fabs(own->data[i]));
        }
        EXPECT_GT(peak, 0.1f); // the own output carries the tone before the master volume
        if (c.gain == 0.0f) {
            EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.0f; }));
        }
    }
}

TEST(OutputStage, AFeedbackLoopThroughTheOwnOutputIsHeldWithinTheBound) {
    // The engine's own left output played back into amplifier 1 at its +12 dB, seeded by the
    // reference tone: each block hears the last one four times louder. Whatever the loop does,
    // no sample handed on is beyond the bound, none is non-finite, and the loop keeps being cut
    // back to silence rather than held at the bound. With the master volume at +12 dB as well.
    for (float masterDb : {0.0f, 12.0f}) {
        SCOPED_TRACE(masterDb);
        auto e = makeEngine();
        test::sendRate(*e, 44100.0f);
        e->connect(77, 136); // the key gate drives envelope 1
        e->connect(157, kAmp1Input);
        e->applyPending();
        EngineMessage env; // rises at once and holds full level
        env.setF(7, 0.5f).setF(8, 1.0f).setF(9, 1.0f).setF(10, 100.0f);
        env.setF(13, 1.0f).setF(14, 1.0f).setI(18, 0).setI(19, 0).setI(4, 0);
        send(*e, 2, env);
        referenceTone(*e, true);
        EngineMessage level;
        level.setF(16, 12.0f);
        send(*e, 66, level);
        masterVolume(*e, masterDb);
        test::note(*e, 60, true);
        const Stereo out = render(*e, 2000);
        float peak = 0.0f;
        long quiet = 0;
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
            peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
            quiet += std::fabs(out.left[i]) < 1.0f;
        }
        EXPECT_LE(peak, 63.1f) << "+36 dBFS";
        EXPECT_GT(peak, 1.0f) << "the loop does grow";
        EXPECT_GT(quiet, static_cast<long>(out.left.size() / 10)) << "and is cut back";
    }
}

TEST(OutputStage, EndOfSoundGateRisesAsTheBusFallsSilentAndDropsAtTheResetLevel) {
    auto e = toneEngine(true, false);
    e->connect(134, 137); // end of sound 1 -> envelope 2's gate: the source is in use
    e->applyPending();
    const GateState& gate = *e->systemPort(Sys::EndOfSound1, 0)->gate;
    const int toneBlocks = 400;
    for (int b = 0; b < toneBlocks; ++b) {
        renderOneBlock(*e);
        ASSERT_EQ(gate.gate, 0) << b;
    }
    referenceTone(*e, false);
    // The level follows |tone| (mean 0.25 x 2 / pi) with a 100 ms time constant, then decays.
    const double samplesPerTau = 4410.0;
    const double start =
        0.25 * 2.0 / kPi * (1.0 - std::exp(-toneBlocks * kBlockSize / samplesPerTau));
    const double onAt = samplesPerTau * std::log(start / std::pow(10.0, -3.5)) / kBlockSize;
    const double offAt = onAt + samplesPerTau * std::log(std::pow(10.0, 0.25)) / kBlockSize;
    int on = -1, off = -1;
    for (int b = 0; b < 800 && off < 0; ++b) {
        renderOneBlock(*e);
        if (on < 0 && gate.gate == 1) on = b;
        if (on >= 0 && gate.gate == 0) off = b;
    }
    EXPECT_NEAR(on, onAt, 3.0);
    EXPECT_NEAR(off, offAt, 3.0);
    // Silence afterwards does not raise it again.
    for (int b = 0; b < 50; ++b)
        renderOneBlock(*e);
    EXPECT_EQ(gate.gate, 0);
}

} // namespace
} // namespace engine
