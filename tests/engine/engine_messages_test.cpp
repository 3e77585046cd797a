// Engine messages: every code that forwards to a module fills exactly the record words it should
// and sends the right module codes in order; ignored codes change nothing; the engine-side codes
// store what they should, with their limits.
#include "engine/message_limits.h"
#include "tests/engine/engine_fixture.h"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace engine {
namespace {

using test::makeEngine;
using MC = ModuleClass;

// Message word k holds a bit pattern unique to k, so a copied word names its source.
constexpr std::uint32_t wordPattern(int k) {
    // The index appears in both low bytes: word 20 gives 0x5A001414. The patterns stay distinct
    // for the indices used here, so a record word filled from the wrong message word cannot match
    // by chance.
    return 0x5A000000u + static_cast<std::uint32_t>(k) * 0x101u;
}
// Message word that picks the oscillator for codes 46 and 47. Its pattern, read as an integer,
// would be over a billion, so the test overwrites it with a real index.
constexpr int kOscillatorIndexWord = 20;

// A value unique to word k inside the range of a float word that the code reads.
float inRangeValue(int code, int k) {
    // The limit is dereferenced unchecked, so the pair of code and word must have an entry in the
    // limit table. The fraction starts at a quarter of the range and grows by 1/512 per word: word
    // 64 lands at 0.375. It stays inside the range as long as k is below 384.
    const WordLimit* l = wordLimit(code, k);
    return l->low + (l->high - l->low) * (0.25f + static_cast<float>(k) / 512.0f);
}

// Expected record word: copied from a message word, or a fixed bit pattern.
struct Word {
    int record;
    int from = -1;        // message word
    std::uint32_t bits{}; // when from < 0
};
// A source index of zero or more makes the test read the expected bits from the message it sent;
// the zero in bits is then unused.
Word from(int record, int message) {
    return {record, message, 0};
}
// The source of -1 marks the word as fixed. Keeping the bits rather than the float makes the later
// comparison exact, so 0.0f and -0.0f would count as different.
Word fixed(int record, float value) {
    return {record, -1, std::bit_cast<std::uint32_t>(value)};
}

// One module message the engine is expected to send: the class and member it goes to, the module
// code, and the record words to compare.
struct Send {
    MC cls;
    int member;
    int code;
    // Words not listed here are not compared. An empty list therefore checks the destination and
    // the code alone.
    std::vector<Word> words;
};

// One engine code with its expected sends. Their order matters, because the test pairs them with
// the trace by position.
struct ForwardCase {
    int code;
    std::vector<Send> sends;
};

// Expects the same message at members 0 to count - 1, in ascending order. The order is part of the
// expectation, since the sends are compared one by one.
std::vector<Send> toEvery(MC cls, int count, int code, std::vector<Word> words) {
    std::vector<Send> s;
    for (int k = 0; k < count; ++k)
        s.push_back({cls, k, code, words});
    return s;
}

// Appends b after a, so a's sends are expected first. The first list is taken by value and serves
// as the result; the second is left untouched.
std::vector<Send> join(std::vector<Send> a, const std::vector<Send>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the table that drives the parameterised test. Word pairs read as record word first,
// message word second: from(3, 7) expects record word 3 to hold message word 7. A code may appear
// in one entry only, because the test name is made from it and names must be unique.
std::vector<ForwardCase> forwardCases() {
    std::vector<ForwardCase> c;
    // Envelopes.
    for (int e = 0; e < 2; ++e)
        c.push_back({2 + e, join({{MC::EnvelopeGenerator,
                                   e,
                                   54,
                                   {from(3, 7), from(4, 8), from(5, 9), from(6, 10), fixed(7, 0.0f),
                                    fixed(8, 1.0f), from(9, 13), from(10, 14), fixed(11, 0.0f),
                                    from(14, 18), from(15, 17), from(17, 19)}}},
                                 toEvery(MC::EnvelopeGenerator, 8, 55, {from(19, 4)}))});
    // These codes reach envelope members 2 to 7, so code 4 goes to member 2. Record words 7, 8 and
    // 11 come from the message here, whereas codes 2 and 3 expect the fixed values 0, 1 and 0 and
    // a further send to all eight envelopes.
    for (int code = 4; code <= 9; ++code)
        c.push_back({code,
                     {{MC::EnvelopeGenerator,
                       code - 2,
                       54,
                       {from(3, 7), from(4, 8), from(5, 9), from(6, 10), from(7, 11), from(8, 12),
                        from(9, 13), from(10, 14), from(11, 15), from(14, 18), from(15, 17),
                        from(17, 19)}}}});
    // VCA bank and amplifiers.
    c.push_back(
        {21, {{MC::VcaBank, 0, 119, {from(4, 60), from(6, 61), from(9, 4), from(10, 62)}}}});
    c.push_back({22, {{MC::VcaBank, 0, 120, {from(4, 60), from(6, 61)}}}});
    // Message word 62 is expected in record word 8 here but in record word 10 for code 21, so the
    // two layouts cannot share one word list.
    c.push_back({23, {{MC::VcaBank, 0, 121, {from(4, 60), from(8, 62)}}}});
    for (int a = 0; a < 2; ++a) {
        c.push_back({48 + a, {{MC::OutputAmplifier, a, 102, {from(5, 65)}}}});
        // Two sends to the same amplifier, module code 112 before 103. Message word 16 has to
        // arrive in record word 7 of both.
        c.push_back({66 + a,
                     {{MC::OutputAmplifier, a, 112, {from(7, 16)}},
                      {MC::OutputAmplifier, a, 103, {from(6, 62), from(7, 16)}}}});
    }
    // Filters' modulation amounts.
    for (int f = 0; f < 4; ++f)
        c.push_back({42 + f,
                     {{MC::MultimodeFilter,
                       f,
                       5,
                       {from(10, 65), from(11, 66), from(12, 67), from(14, 68), from(13, 69)}}}});
    // Oscillators addressed by word 20 (4 in the pattern below: the fifth oscillator).
    c.push_back({46,
                 {{MC::Oscillator,
                   4,
                   7,
                   {from(13, 65), from(14, 66), from(15, 67), from(16, 68), from(17, 69)}}}});
    c.push_back({47, {{MC::Oscillator, 4, 8, {from(13, 65), from(14, 66)}}}});
    // Reaches all nine oscillators, although word 20 of the test message names just one of them.
    c.push_back({102, toEvery(MC::Oscillator, 9, 10, {from(9, 113)})});
    // Effects.
    for (int b = 0; b < 2; ++b)
        c.push_back(
            {64 + b, {{MC::FixedFilterBank, b, 3, {from(0, 20), from(2, 57), from(1, 58)}}}});
    // The two delays have codes that are not neighbours, 73 and 80, so the code is chosen by case
    // instead of being added to a base.
    for (int d = 0; d < 2; ++d)
        c.push_back(
            {d == 0 ? 73 : 80,
             {{MC::StereoDelay,
               d,
               22,
               {from(0, 75), from(1, 83), from(2, 77), from(3, 84), from(4, 76), from(5, 78),
                from(6, 80), from(7, 79), from(8, 81), from(9, 82), from(10, 85)}}}});
    for (int k = 0; k < 2; ++k) {
        c.push_back({81 + k,
                     {{MC::StereoChorus,
                       k,
                       25,
                       {from(2, 87), from(3, 90), from(4, 88), from(5, 91), from(6, 92),
                        from(7, 89), from(8, 85)}}}});
        // The module code is 25, as for the chorus, but the layout differs: message word 90 goes
        // to record word 4 here and to record word 3 there. The class of the send is what tells
        // the two apart.
        c.push_back({131 + k,
                     {{MC::Phaser,
                       k,
                       25,
                       {from(2, 87), from(3, 89), from(4, 90), from(5, 88), from(6, 40),
                        from(7, 92), from(8, 85)}}}});
        c.push_back({83 + k,
                     {{MC::Lfo,
                       k,
                       1,
                       {from(1, 93), from(2, 94), from(4, 96), from(5, 95), from(6, 65),
                        from(7, 66), from(13, 81), from(14, 82), from(15, 83)}}}});
        c.push_back(
            {118 + k,
             {{MC::SampleAndHold, k, 55, {from(5, 65), from(6, 56), from(7, 93), from(8, 62)}}}});
    }
    // Other modules.
    c.push_back({68, {{MC::TriggerDelay, 0, 130, {from(5, 70), from(6, 71), from(7, 72)}}}});
    c.push_back({70, {{MC::NoiseGenerator, 0, 39, {from(5, 73), from(6, 74)}}}});
    c.push_back({85,
                 {{MC::StepSequencer,
                   0,
                   21,
                   {from(4, 97), from(6, 98), from(7, 99), from(8, 100), from(9, 101),
                    from(10, 102), from(11, 103), from(12, 104)}}}});
    c.push_back({86,
                 {{MC::StepSequencer,
                   0,
                   20,
                   {from(13, 93), from(14, 65), from(16, 81), from(17, 82), from(18, 83),
                    from(19, 107), from(20, 108), from(21, 109), from(22, 110), from(23, 111),
                    from(24, 112), from(25, 105)}}}});
    // No record words are compared for codes 87 and 88; the class, the member and the module code
    // are the whole expectation.
    c.push_back({87, {{MC::StepSequencer, 0, 16, {}}}});
    c.push_back({88, {{MC::StepSequencer, 0, 17, {}}}});
    c.push_back(
        {89,
         {{MC::StepSequencer, 0, 22, {from(4, 97)}}, {MC::StepSequencer, 0, 23, {from(4, 60)}}}});
    // Module code 23 takes record word 4 from message word 97 here, but from message word 60 when
    // it is the second send of code 89.
    c.push_back({90, {{MC::StepSequencer, 0, 23, {from(4, 97)}}}});
    for (int f = 0; f < 4; ++f)
        c.push_back(
            {114 + f, {{MC::EnvelopeFollower, f, 39, {from(5, 7), from(6, 11), from(8, 4)}}}});
    // Record word 7 is expected from message words 61, 65 and 66 in turn, so sends in the wrong
    // order show up in the words as well as in the codes.
    c.push_back({120,
                 {{MC::RingModulator, 0, 34, {from(6, 93), from(7, 61), from(12, 4)}},
                  {MC::RingModulator, 0, 37, {from(6, 93), from(7, 65), from(12, 4)}},
                  {MC::RingModulator, 0, 38, {from(7, 66)}}}});
    c.push_back({129,
                 {{MC::FormantFilter, 0, 135, {from(3, 60), from(5, 41), from(6, 43), from(7, 40)}},
                  {MC::FormantFilter, 0, 136, {from(10, 65), from(11, 66), from(12, 67)}}}});
    c.push_back({137, {{MC::FormantFilter, 0, 137, {from(8, 42), from(9, 4), from(13, 68)}}}});
    c.push_back({130,
                 {{MC::FrequencyShifter, 0, 34, {from(6, 93), from(10, 21), from(11, 61)}},
                  {MC::FrequencyShifter, 0, 37, {from(7, 65), from(8, 66), from(9, 67)}}}});
    // Computed words: drift (10 x word 26) to the oscillators and the first three filters.
    const float depth = 10.0f * inRangeValue(128, 26);
    // Twelve sends in all: nine oscillators first, then filters 0 to 2. The fourth filter is
    // expected to receive nothing, and an extra send to it would fail the count.
    c.push_back(
        {128, join(toEvery(MC::Oscillator, 9, 6, {fixed(11, 2e-6f), fixed(12, depth)}),
                   toEvery(MC::MultimodeFilter, 3, 11, {fixed(15, 2e-6f), fixed(16, depth)}))});
    return c;
}

class ForwardingCodes : public ::testing::TestWithParam<ForwardCase> {};

// Sends one engine code with a distinct value in each message word, records what reaches the
// modules, and compares that trace with the table entry send by send.
TEST_P(ForwardingCodes, FillTheRecordWordsAndSendTheModuleCodesInOrder) {
    const ForwardCase& c = GetParam();
    auto e = makeEngine();
    // Applies anything still pending from the set-up before the trace is attached, so the trace
    // holds the sends of the tested code alone.
    e->applyPending();
    EngineMessage m;
    for (int k = 0; k < EngineMessage::kWords; ++k) {
        // Read as a float the pattern is about 9e15 (2 to the power 53), far too large for an
        // ordinary range, and a limited value would no longer equal its source. Words with a limit
        // are therefore overwritten just below.
        m.setRaw(k, wordPattern(k));
        // A float word the code reads is held in its range: a value inside it, unique to k.
        if (wordLimit(c.code, k) != nullptr) m.setF(k, inRangeValue(c.code, k));
    }
    // Must follow the loop, which would otherwise put the pattern back into this word.
    m.setI(kOscillatorIndexWord, 4);

    // The trace writes through a pointer into this vector, so the vector must outlive its use by
    // the engine. The largest table entry needs 12 of the 64 places.
    std::vector<ModuleMessageTrace::Entry> storage(64);
    ModuleMessageTrace trace{storage.data(), static_cast<int>(storage.size()), 0};
    e->setModuleMessageTrace(&trace);
    e->message(m, c.code);
    e->applyPending();
    // Detached before the checks, since a failing assertion leaves the function at once and the
    // engine outlives the local trace.
    e->setModuleMessageTrace(nullptr);

    // Has to stop the test on a mismatch: the loop below indexes the expected sends by the trace's
    // count.
    ASSERT_EQ(trace.count, static_cast<int>(c.sends.size()));
    for (int k = 0; k < trace.count; ++k) {
        SCOPED_TRACE("send " + std::to_string(k));
        const auto& got = storage[static_cast<std::size_t>(k)];
        const Send& want = c.sends[static_cast<std::size_t>(k)];
        EXPECT_EQ(got.cls, want.cls);
        EXPECT_EQ(got.member, want.member);
        EXPECT_EQ(got.code, want.code);
        for (const Word& w : want.words) {
            // The expectation is read back from the message itself, so the in-range floats and the
            // oscillator index set above are covered without special cases.
            const std::uint32_t expected = w.from >= 0 ? m.raw(w.from) : w.bits;
            EXPECT_EQ(got.record.raw(w.record), expected) << "record word " << w.record;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EngineMessages, ForwardingCodes, ::testing::ValuesIn(forwardCases()),
                         [](const ::testing::TestParamInfo<ForwardCase>& info) {
                             return "code" + std::to_string(info.param.code);
                         });

// What an ignored code could disturb.
struct Snapshot {
    SynthEngine::KeyboardState keys;
    SynthEngine::OutputStage stage;
    float tune;
    float master;
    int sustain;
    float sampleRate;
    std::array<float, kMaxVoices> detune;
    // Compares member by member, so a field added to the struct joins the check without further
    // code. Floats compare by value, and a NaN in any of them would make a snapshot differ even
    // from itself.
    bool operator==(const Snapshot&) const = default;
};

// The members are copies, not references into the engine, so a snapshot keeps the old state while
// later messages are applied.
Snapshot snapshot(const SynthEngine& e) {
    Snapshot s{e.keyboard(),
               e.outputSettings(),
               e.tuneFactor(),
               e.masterVolumeTarget(),
               e.sustainHeld(),
               e.sampleRate(),
               {}};
    for (int v = 0; v < kMaxVoices; ++v)
        s.detune[static_cast<std::size_t>(v)] = e.detune(v);
    return s;
}

TEST(EngineMessages, IgnoredCodesChangeNothing) {
    std::vector<int> ignored = {-1000, -1, 0,  25, 32, 33,  35,  40,
                                62,    63, 69, 71, 72, 113, 138, 5000};
    // First codes of the unbroken runs of ignored codes; the matching last code is picked below,
    // for example 10 to 15 and 122 to 127. A new run needs an entry in both places.
    for (int r : {10, 50, 74, 91, 106, 122}) {
        const int last = r == 10    ? 15
                         : r == 50  ? 59
                         : r == 74  ? 79
                         : r == 91  ? 95
                         : r == 106 ? 111
                                    : 127;
        for (int code = r; code <= last; ++code)
            ignored.push_back(code);
    }
    int handled = 0;
    for (int code = 1; code <= 137; ++code)
        handled += SynthEngine::handlesCode(code) ? 1 : 0;
    // The lists agree with this count: between 1 and 137 there are 11 single ignored codes and 39
    // in the runs, and 137 - 50 = 87. Handling a new code means changing this number and the list
    // together.
    EXPECT_EQ(handled, 87);

    auto e = makeEngine();
    e->applyPending();
    EngineMessage m;
    for (int k = 0; k < EngineMessage::kWords; ++k)
        m.setF(k, 3.0f);
    m.setI(4, 3);
    m.setI(5, 60);
    // Taken once, ahead of all the codes. If one code did change something, the later ones would
    // fail too, so the first code reported is the one to look at.
    const Snapshot before = snapshot(*e);
    std::vector<ModuleMessageTrace::Entry> storage(8);
    ModuleMessageTrace trace{storage.data(), static_cast<int>(storage.size()), 0};
    e->setModuleMessageTrace(&trace);
    for (int code : ignored) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(SynthEngine::handlesCode(code));
        EXPECT_EQ(e->message(m, code), 0);
        e->applyPending();
        EXPECT_EQ(trace.count, 0);
        EXPECT_TRUE(snapshot(*e) == before);
    }
    e->setModuleMessageTrace(nullptr);
}

TEST(EngineMessages, OscillatorSettingsAreLimitedAndAddressed) {
    struct Case {
        const char* name;
        int index;        // word 20
        int range;        // word 21
        float width;      // word 25
        int expectMember; // oscillator addressed
        float expectWidth;
        float expectRatioOverBase; // range ratio / (table ratio x fine)
        int expectControlRate;
    };
    // Ranges 3, 4 and 5 give 1, 2 and 4 times the base ratio, doubling at each step. Range 0
    // leaves that pattern: it drops to 1/1024 and switches the oscillator to control rate.
    const Case cases[] = {
        {"index 12 is the ninth", 12, 3, 0.3f, 8, 0.3f, 1.0f, 0},
        {"index -3 is the first", -3, 3, 0.3f, 0, 0.3f, 1.0f, 0},
        {"width above 0.5", 2, 4, 0.8f, 2, 0.5f, 2.0f, 0},
        {"width below 0", 2, 5, -0.2f, 2, 0.0f, 4.0f, 0},
        {"lowest range runs at control rate", 1, 0, 0.2f, 1, 0.2f, 1.0f / 1024.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each case, so that no setting from the previous one can satisfy a
        // check.
        auto e = makeEngine();
        e->applyPending();
        EngineMessage m;
        m.setI(20, c.index).setI(21, c.range).setI(22, 2).setI(24, 1).setF(25, c.width);
        m.setF(26, 1.5f).setI(27, 0).setF(28, 1.0f).setF(29, 13.0f / 24.0f).setI(31, 1);
        std::vector<ModuleMessageTrace::Entry> storage(8);
        ModuleMessageTrace trace{storage.data(), 8, 0};
        e->setModuleMessageTrace(&trace);
        e->message(m, 16);
        e->applyPending();
        e->setModuleMessageTrace(nullptr);
        // Reads the oscillator at the limited index. The index sent, such as 12 or -3, may lie
        // outside the nine oscillators and must not be used here.
        const auto& o = e->keyboard().oscillators[static_cast<std::size_t>(c.expectMember)];
        EXPECT_EQ(o.followChoice, 2);
        EXPECT_FLOAT_EQ(o.width, c.expectWidth);
        EXPECT_EQ(o.syncMode, 1);
        EXPECT_FLOAT_EQ(o.tune, 1.5f);
        // Table entry 24 of the semitone steps is s^12 = 2, fine entry 13 is s^1.
        const float base = 2.0f * std::pow(2.0f, 1.0f / 12.0f);
        // The tolerance scales with the expected ratio, because the cases span 1/1024 to 4 and a
        // fixed tolerance would be too loose for the smallest. With range 5 the full ratio is 4 x
        // 2.1189, about 8.476.
        EXPECT_NEAR(o.rangeRatio / base, c.expectRatioOverBase, 1e-6f * c.expectRatioOverBase);
        EXPECT_EQ(o.controlRate, c.expectControlRate);
        ASSERT_EQ(trace.count, 2);
        EXPECT_EQ(storage[0].member, c.expectMember);
        EXPECT_EQ(storage[0].code, 5);
        EXPECT_EQ(storage[0].record.i(10), c.expectControlRate);
        EXPECT_EQ(storage[1].code, 9);
        EXPECT_EQ(storage[1].record.i(7), 0); // keyboard tracking on: no shared voice
    }
}

// Runs all its steps on one engine, so the state builds up: the polyphony, the follows and the
// bend ranges set early are used by later checks. Moving a step can change what the following ones
// should expect.
TEST(EngineMessages, EngineSideCodesStoreWithTheirLimits) {
    const float s = std::pow(2.0f, 1.0f / 12.0f);
    auto e = makeEngine();
    e->applyPending();
    // Each call starts from a new message, so words the caller leaves out hold the defaults and
    // not the values of the previous send.
    auto send = [&](int code, auto fill) {
        EngineMessage m;
        fill(m);
        e->message(m, code);
        e->applyPending();
    };
    // A reference to the engine's own state, so the checks below see the result of the latest send
    // without fetching it again.
    const auto& k = e->keyboard();

    // Word 51 spans 1 to 48 semitones: 1.0 gives s^48 = 16, and 0.0 still gives one semitone, s.
    send(34, [](EngineMessage& m) { m.setF(51, 1.0f).setF(52, 3.0f); });
    EXPECT_NEAR(k.oscillatorBendRatio, 16.0f, 1e-4f);
    EXPECT_FLOAT_EQ(k.filterBendRange, 3.0f);
    send(34, [](EngineMessage& m) { m.setF(51, 0.0f); });
    EXPECT_FLOAT_EQ(k.oscillatorBendRatio, s);

    EXPECT_EQ(k.polyphony, 16);
    send(39, [](EngineMessage& m) { m.setI(2, 0); });
    EXPECT_EQ(k.stealThreshold, 1);
    // The upper limit reached here is 15, one below the polyphony of 16 checked above; the lower
    // limit is 1.
    send(39, [](EngineMessage& m) { m.setI(2, 40); });
    EXPECT_EQ(k.stealThreshold, 15);
    send(39, [](EngineMessage& m) { m.setI(2, 6); });
    EXPECT_EQ(k.stealThreshold, 6);

    send(101, [](EngineMessage& m) { m.setI(3, 40); });
    EXPECT_EQ(k.storedVoiceCount, 32);
    EXPECT_EQ(k.polyphony, 32);
    send(101, [](EngineMessage& m) { m.setI(3, -4); });
    EXPECT_EQ(k.storedVoiceCount, 1);
    send(24, [](EngineMessage& m) { m.setI(36, 0); }); // mono
    // In mono the count is stored but does not take effect: polyphony stays 1 until the next mode
    // change picks up the 8.
    send(101, [](EngineMessage& m) { m.setI(3, 8); });
    EXPECT_EQ(k.storedVoiceCount, 8);
    EXPECT_EQ(k.polyphony, 1);
    send(24, [](EngineMessage& m) { m.setI(36, 1); }); // unison takes the stored count
    EXPECT_EQ(k.polyphony, 8);

    // The volume arrives in decibels and is stored as a factor: 10^(-6/20) = 0.50118723.
    send(136, [](EngineMessage& m) { m.setF(26, 1.25f).setF(61, -6.0f); });
    EXPECT_FLOAT_EQ(e->masterVolumeTarget(), 0.50118723f);
    EXPECT_FLOAT_EQ(e->tuneFactor(), 1.25f);

    send(28, [](EngineMessage& m) {
        m.setI(44, 30).setI(45, 48).setF(46, 0.5f).setI(47, 72).setI(48, 48).setI(49, 2).setI(50,
                                                                                              2);
    });
    // Zone limits are kept as sent, even with the low key 72 above the high key 48. Word 49 at 2
    // sets both glide and stepped, at 1 glide alone; word 50 at 2 means bend with sign -1, at 0 no
    // bend and sign +1.
    const auto& f2 = k.follows[1];
    EXPECT_EQ(f2.thresholdKey, 30);
    EXPECT_EQ(f2.pivotKey, 48);
    EXPECT_FLOAT_EQ(f2.slope, 0.5f);
    EXPECT_EQ(f2.zoneLow, 72);
    EXPECT_EQ(f2.zoneHigh, 48);
    EXPECT_EQ(f2.glide, 1);
    EXPECT_EQ(f2.stepped, 1);
    EXPECT_EQ(f2.bend, 1);
    EXPECT_FLOAT_EQ(f2.bendSign, -1.0f);
    send(28, [](EngineMessage& m) { m.setI(49, 1).setI(50, 0); });
    EXPECT_EQ(f2.glide, 1);
    EXPECT_EQ(f2.stepped, 0);
    EXPECT_EQ(f2.bend, 0);
    EXPECT_FLOAT_EQ(f2.bendSign, 1.0f);

    send(31, [](EngineMessage& m) { m.setI(37, 1).setI(38, 0).setF(56, 50.0f).setI(59, 1); });
    EXPECT_EQ(k.glideFromLast, 1);
    EXPECT_EQ(k.legato, 0);
    EXPECT_EQ(k.glideSwitch, 1);
    EXPECT_FLOAT_EQ(k.glideStep, 127.0f / 500.0f);
    // A glide value of 0 gives the full step of 1, where 50 gave 127/500 = 0.254.
    send(31, [](EngineMessage& m) { m.setF(56, 0.0f); });
    EXPECT_FLOAT_EQ(k.glideStep, 1.0f);

    // Bus gains, effect switches and dry factors.
    send(60, [](EngineMessage& m) { m.setF(63, 0.7f).setF(64, 0.2f); });
    send(61, [](EngineMessage& m) { m.setF(63, 0.6f).setF(64, 0.1f); });
    // Codes 135, 80 and 65 switch the second chain, so index 0 must stay off below. The dry level
    // has no chain index: -20 dB is stored as 0.1, and +20 dB on the delay as 10.
    send(135, [](EngineMessage& m) { m.setI(59, 1).setF(86, -20.0f); });
    send(80, [](EngineMessage& m) { m.setI(59, 1).setF(86, 20.0f); });
    send(65, [](EngineMessage& m) { m.setI(59, 1); });
    send(133, [](EngineMessage& m) { m.setI(4, 1); });
    send(105, [](EngineMessage& m) { m.setI(4, 1); });
    const auto& st = e->outputSettings();
    EXPECT_FLOAT_EQ(st.leftTarget[0], 0.7f);
    EXPECT_FLOAT_EQ(st.leftTarget[1], 0.2f);
    EXPECT_FLOAT_EQ(st.rightTarget[0], 0.6f);
    EXPECT_FLOAT_EQ(st.rightTarget[1], 0.1f);
    EXPECT_EQ(st.chorusOrPhaserOn[0], 0);
    EXPECT_EQ(st.chorusOrPhaserOn[1], 1);
    EXPECT_FLOAT_EQ(st.chorusDry, 0.1f);
    EXPECT_EQ(st.delayOn[0], 0);
    EXPECT_EQ(st.delayOn[1], 1);
    EXPECT_FLOAT_EQ(st.delayDry, 10.0f);
    EXPECT_EQ(st.filterBankOn[0], 0);
    EXPECT_EQ(st.filterBankOn[1], 1);
    EXPECT_EQ(st.chorusSelected, 1);
    EXPECT_EQ(st.referenceTone, 1);

    // Filter records and pitch bend.
    send(19, [](EngineMessage& m) {
        m.setI(39, 3).setF(40, 2.0f).setF(41, 500.0f).setF(42, 0.5f).setF(43, -3.0f).setI(22, 2);
    });
    const auto& f3 = k.filters[2];
    EXPECT_EQ(f3.mode, 3);
    EXPECT_FLOAT_EQ(f3.cutoff, 500.0f);
    EXPECT_EQ(f3.followChoice, 2);
    // The value 11.5/47 falls in the middle of a step, so a small rounding error cannot tip it
    // into the neighbouring semitone.
    send(34, [](EngineMessage& m) { m.setF(51, 11.5f / 47.0f).setF(52, 4.0f); }); // s^12 = 2
    send(28, [](EngineMessage& m) { m.setI(49, 1).setI(50, 2); }); // follow 2 bends downward
    send(16, [](EngineMessage& m) { m.setI(20, 0).setI(22, 1).setI(21, 3).setI(24, 1); });
    send(16, [](EngineMessage& m) { m.setI(20, 1).setI(22, 2).setI(21, 3).setI(24, 1); });
    send(16, [](EngineMessage& m) { m.setI(20, 2).setI(22, 0).setI(21, 3).setI(24, 1); });
    // Half bend, sent after the ranges and follow choices it depends on. An oscillator range of 2
    // gives 2^0.5 upward and 2^-0.5 downward.
    send(36, [](EngineMessage& m) { m.setF(53, 0.5f); });
    EXPECT_NEAR(k.oscillators[0].bendFactor, std::sqrt(2.0f), 1e-5f);        // follow 1 bends up
    EXPECT_NEAR(k.oscillators[1].bendFactor, 1.0f / std::sqrt(2.0f), 1e-5f); // follow 2: down
    EXPECT_FLOAT_EQ(k.oscillators[2].bendFactor, 1.0f);                      // no follow
    EXPECT_NEAR(f3.bendFactor, 0.5f, 1e-6f);                                 // 4^-0.5
    EXPECT_FLOAT_EQ(k.filters[0].bendFactor, 1.0f);
}

TEST(EngineMessages, SequencerRowUseCountsEachChoiceOnce) {
    auto e = makeEngine();
    e->applyPending();
    auto row = [&](int code, int value) {
        EngineMessage m;
        // One message layout serves all three row codes: word 23 carries the choice, with 0
        // meaning none, and word 20 addresses oscillator index 3, which the last check reads.
        m.setI(23, value).setI(20, 3);
        e->message(m, code);
        e->applyPending();
    };
    EXPECT_FALSE(e->sequencer().isActive());
    row(97, 2);
    row(97, 2);
    // Changing from one nonzero choice to another must not count as a second use, or the single 0
    // that follows would leave the sequencer active.
    row(97, 3);
    EXPECT_TRUE(e->sequencer().isActive());
    row(97, 0);
    EXPECT_FALSE(e->sequencer().isActive()); // one use only, so one release ends it
    row(100, 1);
    row(99, 4);
    row(100, 0);
    // Two different choices are in use by now, so releasing the one of code 100 still leaves the
    // one of code 99 holding the sequencer active.
    EXPECT_TRUE(e->sequencer().isActive());
    row(99, 0);
    EXPECT_FALSE(e->sequencer().isActive());
    EXPECT_EQ(e->keyboard().oscillators[3].rowChoice, 0);
}

} // namespace
} // namespace engine
