// Engine frame: shared tables, per-voice spread, coefficients, sample-rate changes and the
// fixed processing order of one block.
#include "engine/denormal_guard.h"
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

using test::makeEngine;
using test::renderOneBlock;
using test::sendRate;

// The cases hold references to the engine's own tables, so the engine must outlive them. The
// expected values also fix how an index maps to an argument: the 8^x table runs from -3 in steps
// of 6 / 8192, so index 4096 is x = 0 and reads 1. In the semitone table index 508 is the centre,
// and 508 + 12 = 520 reads 2, one octave up.
TEST(EngineTables, SpotValuesAndDomains) {
    auto e = makeEngine();
    struct Case {
        const char* name;
        const LookupTable& table;
        int index;
        float expected;
    };
    // Reference values computed outside this code base (double precision, stored as float).
    const Case cases[] = {
        {"sine 0", e->sineTable(), 0, 0.0f},
        {"sine 1000", e->sineTable(), 1000, 0.6939714550971985f},
        {"sine 2048", e->sineTable(), 2048, 1.0f},
        {"sine guard", e->sineTable(), 8192, 0.0f},
        {"512^x first", e->exp512Table(), 0, 7.450580596923828e-09f},
        {"8^x centre", e->exp8Table(), 4096, 1.0f},
        {"16^x 1", e->exp16Table(), 1, 0.0002446369035169482f},
        {"10^x 6000", e->exp10Table(), 6000, 24.80454444885254f},
        {"64^x last", e->exp64Table(), 8191, 261346.703125f},
        {"semitone first", e->semitoneTable(), 0, 1.8046660357502048e-13f},
        {"semitone centre", e->semitoneTable(), 508, 1.0f},
        {"semitone octave", e->semitoneTable(), 520, 2.0f},
        {"semitone last", e->semitoneTable(), 1016, 5541191483392.0f},
        {"tan quarter", e->tanTable(), 4096, 1.0f},
        {"tan last", e->tanTable(), 8191, 5216.3779296875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.table.valid());
        // The relative part scales with the large entries, about 0.01 at 5216; the absolute part
        // gives the entries expected to be 0 some room.
        EXPECT_NEAR(c.table.data[c.index], c.expected, std::fabs(c.expected) * 2e-6f + 1e-7f);
    }
    // The point count leaves out the guard entry, which was read above at index 8192, one past the
    // last counted point.
    EXPECT_EQ(e->sineTable().points, 8192);
    EXPECT_FLOAT_EQ(e->sineTable().max, 6.2831855f);
    EXPECT_EQ(e->exp512Table().points, 8192);
    EXPECT_FLOAT_EQ(e->exp512Table().min, -3.0f);
    EXPECT_FLOAT_EQ(e->exp512Table().max, 3.0f);
    EXPECT_EQ(e->semitoneTable().points, 1017);
    EXPECT_FLOAT_EQ(e->tanTable().max, 1.5707964f);
}

// NaN and everything below the domain read the first entry, and everything from the upper end on
// reads the last. Neighbouring entries of this table differ by about 0.15 percent, so the
// tolerance of 0.1 percent still tells the last entry from the one before it.
TEST(EngineTables, ReadsClampEveryArgumentIntoTheTable) {
    auto e = makeEngine();
    const LookupTable& t = e->exp8Table();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        float expected;
    };
    const Case cases[] = {
        {-3.0f, t.data[0]},   {-100.0f, t.data[0]}, {nan, t.data[0]}, {-inf, t.data[0]},
        {3.0f, t.data[8191]}, {inf, t.data[8191]},  {0.0f, 1.0f},     {1.0f, 8.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(t.read(c.x), c.expected, c.expected * 1e-3f) << c.x;
    // Halfway between two points reads their mean.
    const float x = -3.0f + 6.0f * 100.5f / 8192.0f;
    // The argument lies at index 100.5. The tolerance is far smaller than half a step, so a read
    // that picked either neighbour instead of interpolating would fail.
    EXPECT_NEAR(t.read(x), 0.5f * (t.data[100] + t.data[101]), t.data[100] * 1e-4f);

    struct IndexCase {
        float value;
        int expected;
    };
    const IndexCase indexes[] = {{nan, 0},        {-5.0f, 0},   {0.7f, 0},  {12.9f, 12},
                                 {1016.0f, 1016}, {1e9f, 1016}, {inf, 1016}};
    // Fractions are cut off, not rounded, and the top index is the count less one. The limits have
    // to be applied before the conversion to int, because converting NaN or infinity is undefined
    // in C++.
    for (const IndexCase& c : indexes)
        EXPECT_EQ(clampIndex(c.value, 1017), c.expected) << c.value;
}

TEST(EngineSpread, InitAndRespreadSpotValues) {
    auto e = makeEngine();
    struct Case {
        int voice;
        float detune, bus1, bus2;
    };
    // In each row the two bus weights add up to 1, for example 0.51656 + 0.48344, so a voice moves
    // between the buses without changing its total weight.
    const Case atInit[] = {
        {0, 1.0000360012054443f, 0.5165600180625916f, 0.48344001173973083f},
        {1, 1.0000921487808228f, 0.5941506028175354f, 0.4058493673801422f},
        {15, 1.0000016689300537f, 0.500192403793335f, 0.49980756640434265f},
        {31, 1.0000653266906738f, 0.5491754412651062f, 0.4508245289325714f},
    };
    for (const Case& c : atInit) {
        SCOPED_TRACE(c.voice);
        EXPECT_FLOAT_EQ(e->detune(c.voice), c.detune);
        EXPECT_NEAR(e->bus1Weight(c.voice), c.bus1, 1e-6f);
        EXPECT_NEAR(e->bus2Weight(c.voice), c.bus2, 1e-6f);
    }
    // The spread message continues the generator from where init left it.
    EngineMessage m;
    // The expected values below depend on how many random numbers were drawn before this message,
    // so another draw added to init or to the spread code shifts them all. The message redraws the
    // weights as well as the detune: voice 0 goes from 0.5166 to 0.5544 on bus 1.
    m.setF(26, 0.5f);
    e->message(m, 121);
    e->applyPending();
    const Case afterMessage[] = {
        {0, 1.0000905990600586f, 0.5543794631958008f, 0.4456205368041992f},
        {31, 1.106562614440918f, 0.500066876411438f, 0.499933123588562f},
    };
    for (const Case& c : afterMessage) {
        SCOPED_TRACE(c.voice);
        EXPECT_FLOAT_EQ(e->detune(c.voice), c.detune);
        EXPECT_NEAR(e->bus1Weight(c.voice), c.bus1, 1e-6f);
        EXPECT_NEAR(e->bus2Weight(c.voice), c.bus2, 1e-6f);
    }
}

TEST(EngineRate, CoefficientsAtInitAndAfterTheFirstRateMessage) {
    auto e = makeEngine();
    EXPECT_FLOAT_EQ(e->perVoiceCoefficient(), 0.007530084811151028f);
    EXPECT_FLOAT_EQ(e->globalCoefficient(), 0.20288583636283875f);
    EXPECT_FLOAT_EQ(e->levelCoefficient(), 0.00022673165949527174f);
    // The output-gain ramp starts with its fast value and takes the 10 ms one with a rate message.
    EXPECT_FLOAT_EQ(e->outputGainCoefficient(), 0.9892746806144714f);
    sendRate(*e, 48000.0f);
    EXPECT_FLOAT_EQ(e->sampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ(e->samplesPerMs(), 48.0f);
    // At 48000 Hz a ramp of 10 ms spans 480 samples, and 1 - exp(-1 / 480) is about 0.00208.
    EXPECT_FLOAT_EQ(e->outputGainCoefficient(), 0.002081164624541998f);
    // The block is counted in samples, so at this rate it lasts 44 / 48, about 0.92 ms.
    EXPECT_EQ(e->blockLength(), 44);
    EXPECT_EQ(e->historyLength(), 9);
    for (int v = 0; v < kMaxVoices; ++v)
        EXPECT_EQ(e->keyboard().voiceState[v], kVoiceIdle);
}

TEST(EngineRate, RatesThatAreNotFiniteAndPositiveAreIgnored) {
    auto e = makeEngine();
    // The setter is queued like the message form and needs applyPending. It sets a known good rate
    // that each bad one below must leave in place.
    e->setSampleRate(48000.0f);
    e->applyPending();
    EXPECT_FLOAT_EQ(e->sampleRate(), 48000.0f);
    const float bad[] = {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float rate : bad) {
        sendRate(*e, rate);
        EXPECT_FLOAT_EQ(e->sampleRate(), 48000.0f) << rate;
        EXPECT_FLOAT_EQ(e->samplesPerMs(), 48.0f) << rate;
        // The coefficient is derived from the rate, so a NaN let through would lodge in the gain
        // ramp and spoil the samples after it.
        EXPECT_TRUE(std::isfinite(e->outputGainCoefficient())) << rate;
    }
}

// The retrigger mark has to last for one block so that the modules reading the gate can see it.
// Only gates with a cable are cleared after the block; an unpatched one keeps its mark.
TEST(EngineGates, RetriggersLastOneBlockForGatesInUse) {
    struct Case {
        const char* name;
        bool inUse;
        int retriggerAfterBlock;
    };
    const Case cases[] = {{"in use", true, 0}, {"not in use", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine();
        if (c.inUse) e->connect(77, 136); // key gate -> envelope 1
        // The cable must be in place before the gates are set and the block runs, since it decides
        // whether the gate counts as in use.
        e->applyPending();
        e->setGate(SystemSourceType::KeyGate, 1, 2);
        e->setGate(SystemSourceType::KeyGate, 1, 2); // on while on: a retrigger
        const VoicePort* gate = e->systemPort(SystemSourceType::KeyGate, 2);
        const VoicePort* gate0 = e->systemPort(SystemSourceType::KeyGate, 0);
        ASSERT_NE(gate->gate, nullptr);
        EXPECT_EQ(gate->gate->gate, 1);
        EXPECT_EQ(gate->gate->retrigger, 1);
        // Voice 0's port also carries the summary over the voices, so a gate on voice 2 raises its
        // anyGate and anyRetrigger.
        EXPECT_EQ(gate0->gate->anyGate, 1);
        EXPECT_EQ(gate0->gate->anyRetrigger, 1);
        renderOneBlock(*e);
        EXPECT_EQ(gate->gate->gate, 1);
        EXPECT_EQ(gate->gate->retrigger, c.retriggerAfterBlock);
        EXPECT_EQ(gate0->gate->anyRetrigger, c.retriggerAfterBlock);
        e->setGate(SystemSourceType::KeyGate, 0, 2);
        EXPECT_EQ(gate->gate->gate, 0);
        // Voice 2 was the one voice held, so its release also clears the summary.
        EXPECT_EQ(gate0->gate->anyGate, 0);
    }
}

TEST(EngineReadouts, OutOfRangeIndexesAnswerSafely) {
    auto e = makeEngine();
    renderOneBlock(*e);
    for (int follower : {-1, 4, 1000})
        EXPECT_EQ(e->getFollowerGate(follower), 0) << follower;
    // The two sets start from different values, so they can only agree below if the calls wrote
    // them. Index 99 has to give the same display as index 3, which shows that an index too high
    // is held at 3.
    float f = -1.0f, g = -1.0f, q = -1.0f;
    float f3 = -2.0f, g3 = -2.0f, q3 = -2.0f;
    e->getFormantDisplay(99, f, g, q);
    e->getFormantDisplay(3, f3, g3, q3);
    EXPECT_EQ(f, f3);
    EXPECT_EQ(g, g3);
    EXPECT_EQ(q, q3);
    EXPECT_EQ(e->takeLfoCycle(0), 0);
    EXPECT_EQ(e->takeLfoCycle(-7), 0);
}

// The flags live in the processor's MXCSR register, which belongs to the thread, so a setting left
// behind would change the arithmetic of whatever runs on it next.
TEST(DenormalGuard, SetsFlushToZeroInsideAndRestoresOnExit) {
    const unsigned before = _mm_getcsr();
    {
        DenormalGuard guard;
        const unsigned inside = _mm_getcsr();
        EXPECT_EQ(inside & DenormalGuard::kFlushToZero, DenormalGuard::kFlushToZero);
        EXPECT_EQ(inside & DenormalGuard::kDenormalsAreZero, DenormalGuard::kDenormalsAreZero);
        // The volatile variables keep the multiplication at run time, where the flags apply,
        // instead of letting the compiler fold it. The product 1e-40 lies below the smallest
        // normal float, about 1.18e-38, but is still representable as a denormal, so without the
        // flags it would not be 0.
        volatile float tiny = 1e-30f;
        volatile float product = tiny * 1e-10f; // a denormal result flushes to zero
        EXPECT_EQ(product, 0.0f);
    }
    // The whole register is compared, including the sticky exception bits that the multiplication
    // may have set.
    EXPECT_EQ(_mm_getcsr(), before);
}

// Names a trace entry for readable failures.
std::string traceName(const ProcessTrace::Entry& entry) {
    // Members count from 0 while the names count from 1, so member 3 of the oscillators reads
    // "Oscillator4".
    return std::string(moduleClassInfo(entry.cls).name) + std::to_string(entry.member + 1);
}

std::vector<std::string> names(const ProcessTrace& t) {
    std::vector<std::string> out;
    // Reads just the first count entries, so setting count to 0 is enough to empty a trace.
    for (int k = 0; k < t.count; ++k)
        out.push_back(traceName(t.entries[static_cast<std::size_t>(k)]));
    return out;
}

TEST(EngineOrder, ModulesRunInTheFixedOrderAndInactiveOnesAreSkipped) {
    const std::vector<std::string> always = {"Lfo1",
                                             "Lfo2",
                                             "StepSequencer1",
                                             "TriggerDelay1",
                                             "EnvelopeGenerator1",
                                             "EnvelopeGenerator2"};
    const std::vector<std::string> auxEnvelopes = {"EnvelopeGenerator3", "EnvelopeGenerator4",
                                                   "EnvelopeGenerator5", "EnvelopeGenerator6",
                                                   "EnvelopeGenerator7", "EnvelopeGenerator8"};
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> cables; // output, input (72 leads to no module input)
        std::vector<std::string> middle;         // after the auxiliary envelopes
    };
    // A cable on a module's output is enough to make it run: output 15 wakes oscillator 4 even
    // though input 72 leads nowhere. The amplifiers wake through their inputs 132 and 133. The run
    // order does not follow the order of the cables: 153 is connected before 152 and 88 before
    // both, yet the VCA bank runs ahead of them all.
    const Case cases[] = {
        {"nothing patched", {}, {"VcaBank1"}},
        {"one oscillator, one filter, one follower",
         {{15, 72}, {47, 73}, {141, 74}},
         {"Oscillator4", "MultimodeFilter3", "VcaBank1", "EnvelopeFollower2"}},
        {"everything",
         {{0, 100},   {5, 101},   {10, 102},  {15, 103},  {20, 104},  {25, 105},  {30, 106},
          {35, 107},  {40, 108},  {45, 109},  {46, 110},  {47, 111},  {48, 112},  {88, 113},
          {153, 114}, {152, 115}, {154, 116}, {150, 117}, {151, 118}, {138, 119}, {141, 120},
          {144, 121}, {147, 122}, {1, 132},   {6, 133}},
         {"Oscillator1",       "Oscillator2",       "Oscillator3",       "Oscillator4",
          "Oscillator5",       "Oscillator6",       "Oscillator7",       "Oscillator8",
          "Oscillator9",       "MultimodeFilter1",  "MultimodeFilter2",  "MultimodeFilter3",
          "MultimodeFilter4",  "VcaBank1",          "NoiseGenerator1",   "FormantFilter1",
          "RingModulator1",    "FrequencyShifter1", "SampleAndHold1",    "SampleAndHold2",
          "EnvelopeFollower1", "EnvelopeFollower2", "EnvelopeFollower3", "EnvelopeFollower4",
          "OutputAmplifier1",  "OutputAmplifier2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine();
        for (auto [o, i] : c.cables)
            e->connect(o, i);
        e->applyPending();
        ProcessTrace trace;
        e->setProcessTrace(&trace);
        renderOneBlock(*e);
        std::vector<std::string> expected = always;
        expected.insert(expected.end(), auxEnvelopes.begin(), auxEnvelopes.end());
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        EXPECT_EQ(names(trace), expected);
        // The trace is declared after the engine and so destroyed before it; detaching it keeps
        // the engine from holding a dangling pointer.
        e->setProcessTrace(nullptr);
    }
}

TEST(EngineOrder, CablesTakeEffectFromTheNextBlock) {
    auto e = makeEngine();
    ProcessTrace trace;
    e->setProcessTrace(&trace);
    // Left without applyPending on purpose: the render call itself has to pick up the queued cable
    // before it decides which modules run.
    e->connect(88, 100); // noise into the VCA bank
    renderOneBlock(*e);
    auto ran = [&](const char* name) {
        const auto n = names(trace);
        return std::find(n.begin(), n.end(), name) != n.end();
    };
    EXPECT_TRUE(ran("NoiseGenerator1"));
    e->disconnect(100);
    // Emptied here so that the search covers just the second block and cannot find the noise
    // generator's entry from the first.
    trace.count = 0;
    renderOneBlock(*e);
    EXPECT_FALSE(ran("NoiseGenerator1"));
    e->setProcessTrace(nullptr);
}

} // namespace
} // namespace engine
