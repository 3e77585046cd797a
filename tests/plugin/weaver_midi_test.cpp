// MIDI input and the processing calls of in-process instances: what each event sends to the
// engine and stores, the note queue and its timing by engine block, controller ramps, the
// host's tempo and transport, the sample-rate handshake, and what the host's buffers receive.
#include "plugin/value_tapers.h"
#include "tests/plugin/weaver_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace weaver_test;

// A host that answers the version and, when set, the time information; nothing else.
VstTimeInfo gTime{};
bool gTimeGiven = false;
VstIntPtr timeHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return gTimeGiven ? reinterpret_cast<VstIntPtr>(&gTime) : 0;
    return 0;
}

// One log of what an instance sends, in order: engine messages and editor notices.
class SequenceTap final : public tw::plugin::WeaverTap {
public:
    struct Entry {
        bool engine;
        int code; // engine: the code; notice: the index
        engine::EngineMessage message;
        float value; // notice value
    };
    void engineMessage(const engine::EngineMessage& m, int code) noexcept override {
        log.push_back({true, code, m, 0.0f});
        if (onMessage) onMessage(code);
    }
    void editorNotice(std::int32_t index, float value) noexcept override {
        log.push_back({false, index, {}, value});
    }
    std::vector<Entry> engineOf(int code) const {
        std::vector<Entry> out;
        for (const auto& e : log)
            if (e.engine && e.code == code) out.push_back(e);
        return out;
    }
    std::vector<Entry> log;
    std::function<void(int)> onMessage;
};

struct Buffers {
    explicit Buffers(int frames, float fill = 0.0f)
        : left(static_cast<std::size_t>(frames), fill), right(left), inL(left.size()),
          inR(left.size()) {}
    float** out() {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    float** in() {
        inPtrs[0] = inL.data();
        inPtrs[1] = inR.data();
        return inPtrs;
    }
    std::vector<float> left, right, inL, inR;
    float* ptrs[2] = {};
    float* inPtrs[2] = {};
};

class WeaverMidiTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        gTimeGiven = false;
        gTime = VstTimeInfo{};
        AudioEffect* effect = tw::plugin::createWeaver(&timeHost, tw::plugin::kInstrumentIdentity);
        ASSERT_NE(effect, nullptr);
        weaver.reset(static_cast<CWeaver*>(effect));
        weaver->resume();
        weaver->setTap(&tap);
    }
    void TearDown() override {
        if (weaver) weaver->setTap(nullptr);
        weaver.reset();
        InstallFixture::TearDown();
    }
    void send(std::vector<VstMidiEvent> list) {
        EXPECT_EQ(sendEvents(*weaver, std::move(list)), 1);
    }
    void render(int frames) {
        Buffers b(std::max(frames, 1));
        weaver->processReplacing(b.in(), b.out(), frames);
    }
    // The notes delivered, as (key, velocity).
    std::vector<std::pair<int, int>> notes() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : tap.engineOf(engine::code::kNoteEvent))
            out.emplace_back(e.message.i(5), e.message.i(4) == 3 ? e.message.i(6) : 0);
        return out;
    }

    SequenceTap tap;
    std::unique_ptr<CWeaver> weaver;
};

// --- what each event does -------------------------------------------------------------------

struct EventCase {
    const char* name;
    int channel; // receive channel
    std::vector<VstMidiEvent> events;
    std::vector<std::pair<int, int>> notes; // delivered by the next block
    std::vector<int> codes;                 // other engine codes sent, in order
};

TEST_F(WeaverMidiTest, EventsReachTheEngineAsTheirKindAsks) {
    const std::vector<EventCase> cases = {
        {"note on and off",
         0,
         {midiEvent(0x90, 60, 100), midiEvent(0x80, 60, 90)},
         {{60, 100}, {60, 0}},
         {}},
        {"velocity 0 releases", -1, {midiEvent(0x93, 61, 0)}, {{61, 0}}, {}},
        {"data bytes masked", 0, {midiEvent(0x90, 0x80 | 62, 0x80 | 5)}, {{62, 5}}, {}},
        {"channel filter",
         3,
         {midiEvent(0x92, 63, 10), midiEvent(0x95, 64, 10), midiEvent(0x82, 63, 0)},
         {{63, 10}, {63, 0}},
         {}},
        {"mode messages release all",
         0,
         {midiEvent(0xB0, 123, 0), midiEvent(0xB0, 124, 0), midiEvent(0xB0, 127, 0)},
         {{-1, 0}, {-1, 0}, {-1, 0}},
         {}},
        {"sustain", 0, {midiEvent(0xB0, 64, 64), midiEvent(0xB0, 64, 63)}, {}, {112, 112}},
        {"aftertouch", 0, {midiEvent(0xA0, 60, 127), midiEvent(0xD0, 64, 0)}, {}, {41, 41}},
        {"transport, also on another channel",
         3,
         {midiEvent(0xFA, 0, 0), midiEvent(0xFC, 0, 0)},
         {},
         {103, 104, 103, 104}},
        {"clock and running status ignored",
         0,
         {midiEvent(0xF8, 0, 0), midiEvent(0x40, 1, 2)},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        weaver->setMidiChannel(c.channel);
        render(44); // settle what an earlier case left
        tap.log.clear();
        send(c.events);
        std::vector<int> codes;
        for (const auto& e : tap.log)
            if (e.engine) codes.push_back(e.code);
        EXPECT_EQ(codes, c.codes);
        render(64);
        EXPECT_EQ(notes(), c.notes);
    }
    // The words of the messages above.
    weaver->setMidiChannel(0);
    tap.log.clear();
    send({midiEvent(0xB0, 64, 100), midiEvent(0xA1, 60, 127), midiEvent(0xD0, 64, 0),
          midiEvent(0xFA, 0, 0)});
    const auto sustain = tap.engineOf(112);
    ASSERT_EQ(sustain.size(), 1u);
    EXPECT_EQ(sustain[0].message.i(4), 1);
    const auto touch = tap.engineOf(41);
    ASSERT_EQ(touch.size(), 2u);
    EXPECT_EQ(touch[0].message.i(5), 60);
    EXPECT_FLOAT_EQ(touch[0].message.f(55), 1.0f);
    EXPECT_EQ(touch[1].message.i(5), -1);
    EXPECT_FLOAT_EQ(touch[1].message.f(55), 64.0f / 127.0f);
    EXPECT_EQ(tap.engineOf(103).at(0).message.i(4), 1);
    EXPECT_EQ(tap.engineOf(104).at(0).message.i(4), 0);
    EXPECT_TRUE(weaver->isTransportRunning());
    EXPECT_EQ(weaver->takeMidiActivity(), 1);
    EXPECT_EQ(weaver->takeMidiActivity(), 0);
}

TEST_F(WeaverMidiTest, BendAndWheelSetTheirParameters) {
    struct Case {
        int status, d1, d2, parameter;
        float value;
    };
    const Case cases[] = {
        {0xE0, 0, 0, 243, 0.0f},
        {0xE0, 0, 64, 243, 0.5f},
        {0xE0, 127, 127, 243, 0.99993896484375f},
        {0xB0, 1, 64, 244, 0.503937006f},
        {0xB0, 1, 0, 244, 0.0f},
    };
    for (const auto& c : cases) {
        send({midiEvent(c.status, c.d1, c.d2)});
        EXPECT_EQ(weaver->getParameter(c.parameter), c.value) << c.status << " " << c.d1;
    }
}

TEST_F(WeaverMidiTest, ANoteQueueOfOneBlockPlaysAtMost127NoteOnsButEveryRelease) {
    std::vector<VstMidiEvent> list;
    for (int k = 0; k < 128; ++k)
        list.push_back(midiEvent(0x90, k, 100));
    for (int k = 0; k < 10; ++k)
        list.push_back(midiEvent(0x80, k, 0));
    send(list);
    render(128);
    const auto played = notes();
    int ons = 0, offs = 0;
    for (const auto& [key, velocity] : played) {
        ons += velocity > 0;
        offs += velocity == 0;
        EXPECT_NE(key, 127) << "the 128th note-on must not play";
    }
    EXPECT_EQ(ons, 127);
    EXPECT_EQ(offs, 10);
    // The queue is empty afterwards.
    tap.log.clear();
    render(128);
    EXPECT_TRUE(notes().empty());
}

TEST_F(WeaverMidiTest, NotesAreDeliveredAtTheEngineBlockThatReachesTheirFrame) {
    // A mapped controller with a long glide: every pull steps it once and tells the editor, so
    // the notices before a note count the pulls before it.
    const tw::plugin::ParameterIndex mapped = 342;
    ASSERT_TRUE(weaver->isLearnable(mapped));
    weaver->assignController(mapped, 7);
    send({midiEvent(0xB0, 7, 0), midiEvent(0xB0, 7, 127), midiEvent(0x90, 10, 1, 0),
          midiEvent(0x90, 11, 1, 43), midiEvent(0x90, 12, 1, 44), midiEvent(0x90, 13, 1, 45),
          midiEvent(0x90, 14, 1, 255), midiEvent(0x90, 15, 1, 900)});
    tap.log.clear();
    render(256);
    std::vector<std::pair<int, int>> pullOfKey;
    int pulls = 0;
    for (const auto& e : tap.log) {
        if (!e.engine && e.code == mapped) ++pulls;
        if (e.engine && e.code == engine::code::kNoteEvent)
            pullOfKey.emplace_back(e.message.i(5), pulls);
    }
    // Pulls start at frames 0, 44, ..., 220; the last pass comes at frame 256.
    const std::vector<std::pair<int, int>> expected = {{10, 0}, {11, 1}, {12, 1},
                                                       {13, 2}, {14, 6}, {15, 6}};
    EXPECT_EQ(pullOfKey, expected);
    EXPECT_EQ(pulls, 7);
}

TEST_F(WeaverMidiTest, ControllerRampsGlideOnlyWhileLive) {
    const tw::plugin::ParameterIndex mapped = 342;
    weaver->assignController(mapped, 7);
    // A value that finds no live entry is applied as it is.
    send({midiEvent(0xB0, 7, 127)});
    render(44);
    EXPECT_EQ(weaver->getParameter(mapped), 1.0f);
    // Two values in one block: the second finds the first's entry live and glides to it. Each
    // 44-frame call steps twice (its one pull and the pass after it).
    send({midiEvent(0xB0, 7, 0), midiEvent(0xB0, 7, 127)});
    auto after = [](int steps) {
        float v = 0.0f;
        for (int s = 0; s < steps; ++s) {
            const float d = v - 1.0f;
            v = v - (std::fabs(d) > 0.2f ? 0.0224206f : 0.0037722f) * d;
        }
        return v;
    };
    render(44);
    EXPECT_NEAR(weaver->getParameter(mapped), 0.0443385f, 1e-6);
    render(44);
    EXPECT_NEAR(weaver->getParameter(mapped), after(4), 1e-6);
    EXPECT_NEAR(weaver->getParameter(mapped), 0.0867111f, 1e-6);
    // Near the target the slow coefficient takes over; within 0.01 the ramp lands and ends.
    for (int k = 0; k < 600; ++k)
        render(44);
    EXPECT_EQ(weaver->getParameter(mapped), 1.0f);
}

TEST_F(WeaverMidiTest, HostTempoIsClampedAndTransportFollowsThePlayingBit) {
    gTimeGiven = true;
    gTime.flags = kVstTempoValid;
    const std::pair<double, double> tempos[] = {{400.0, 350.0}, {0.5, 1.0}, {133.0, 133.0}};
    for (const auto& [host, kept] : tempos) {
        gTime.tempo = host;
        render(44);
        EXPECT_EQ(weaver->getHostTempo(), kept) << host;
    }
    // Playing with a moving beat starts; a start message is undone when the host is stopped.
    gTime.flags = kVstPpqPosValid | kVstTransportPlaying;
    gTime.ppqPos = 3.7;
    render(44);
    EXPECT_TRUE(weaver->isTransportRunning());
    gTime.flags = kVstPpqPosValid;
    render(44);
    EXPECT_FALSE(weaver->isTransportRunning());
    send({midiEvent(0xFA, 0, 0)});
    EXPECT_TRUE(weaver->isTransportRunning());
    render(44);
    EXPECT_FALSE(weaver->isTransportRunning());
}

TEST_F(WeaverMidiTest, ARateChangeDuringProcessingSilencesTheNextBlock) {
    // While setSampleRate hands the rate to the engine, a processing call writes silence and
    // keeps the queue; the call after it releases every voice and resets the engine first.
    send({midiEvent(0x90, 60, 100)});
    bool inside = false;
    Buffers during(64, 0.7f);
    tap.onMessage = [&](int code) {
        if (code != engine::code::kSampleRate || inside) return;
        inside = true;
        weaver->processReplacing(during.in(), during.out(), 64);
    };
    weaver->setSampleRate(48000.0f);
    tap.onMessage = nullptr;
    ASSERT_TRUE(inside);
    for (float v : during.left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(notes().empty());
    tap.log.clear();
    render(64);
    const auto played = notes();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], std::make_pair(-1, 0));
    EXPECT_EQ(played[1], std::make_pair(60, 100));
}

TEST_F(WeaverMidiTest, ZeroFramesDeliverNothingAndEmptyTheQueue) {
    send({midiEvent(0x90, 60, 100)});
    render(0);
    render(64);
    EXPECT_TRUE(notes().empty());
}

TEST_F(WeaverMidiTest, ReplacingWritesEveryFrameAndAccumulatingAddsToWhatIsThere) {
    Buffers replaced(300, 0.25f);
    weaver->processReplacing(replaced.in(), replaced.out(), 300);
    for (float v : replaced.left)
        ASSERT_EQ(v, 0.0f);
    for (float v : replaced.right)
        ASSERT_EQ(v, 0.0f);
    Buffers added(300, 0.25f);
    weaver->process(added.in(), added.out(), 300);
    for (float v : added.left)
        ASSERT_EQ(v, 0.25f);
    // Missing buffers are tolerated.
    weaver->processReplacing(nullptr, nullptr, 64);
    float* oneSide[2] = {replaced.left.data(), nullptr};
    weaver->processReplacing(nullptr, oneSide, 300);
    weaver->process(nullptr, oneSide, 300);
}

TEST_F(WeaverMidiTest, MidiLearnTakesTheNextController) {
    const tw::plugin::ParameterIndex p = 342;
    weaver->queueLearn(p);
    tap.log.clear();
    send({midiEvent(0xB0, 123, 0), midiEvent(0xB0, 64, 127), midiEvent(0xB0, 20, 127)});
    EXPECT_EQ(weaver->getController(p), 20);
    bool told = false;
    for (const auto& e : tap.log)
        told = told || (!e.engine && e.code == CWeaver::kLearnNoticeBase + p);
    EXPECT_TRUE(told);
    render(44);
    EXPECT_EQ(weaver->getParameter(p), 1.0f);
}

// A program change is applied on the audio thread from the preset images: while another thread
// holds the preset tree it still loads at once, and the selection follows as soon as it is read.
TEST_F(WeaverMidiTest, ProgramChangesLoadAtOnceWhileTheTreeIsBusy) {
    weaver->setTap(nullptr);
    // Two presets, each with its own master volume: Default0 (0.3) sorts before Default_Preset.
    weaver->setParameter(342, 0.3f);
    ASSERT_EQ(weaver->saveAsNewPreset(), 0);
    ASSERT_EQ(weaver->getPresetCount(0, 0), 2);
    weaver->selectPreset(1);
    ASSERT_EQ(weaver->getSelectedName(2), "Default_Preset");
    const float own = weaver->getParameter(342);
    ASSERT_NE(own, 0.3f);

    // Program 5 of 2 presets: the last one, Default_Preset.
    weaver->selectPreset(0);
    std::promise<void> locked, done;
    std::thread holder([&] {
        auto guard = gPresetManager->lock();
        locked.set_value();
        done.get_future().wait();
    });
    locked.get_future().wait();
    send({midiEvent(0xC0, 5, 0)});
    render(44);
    EXPECT_EQ(weaver->getParameter(342), own);
    EXPECT_EQ(weaver->getParameter(698), 0.5f);
    done.set_value();
    holder.join();
    EXPECT_EQ(weaver->getCurrentPreset(), 1);
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Saved);

    // The same program again: nothing loads, an edit of the sound stays.
    weaver->setParameter(342, 0.77f);
    send({midiEvent(0xC0, 1, 0)});
    render(44);
    EXPECT_EQ(weaver->getParameter(342), 0.77f);
}

TEST_F(WeaverMidiTest, AVowelChangeReadsBackItsOwnBandsAtOnce) {
    // Frequency (Hz), Q and gain (dB) of formant 1 and 4 of the vowels at these positions.
    struct Case {
        float position;
        float f1, q1, g1, f4, q4, g4;
    };
    const Case cases[] = {
        {0.45f, 2430.0f, 12.0f, 15.0f, 5000.0f, 20.0f, 8.0f},
        {0.9f, 150.0f, 9.0f, 18.0f, 2050.0f, 16.0f, 10.0f},
        {0.0f, 980.0f, 6.0f, 18.0f, 2500.0f, 16.0f, 6.0f},
    };
    for (const auto& c : cases) {
        weaver->setParameter(316, c.position); // no block rendered in between
        EXPECT_FLOAT_EQ(weaver->getParameter(318), tw::plugin::frequencyUntaper(c.f1))
            << c.position;
        EXPECT_FLOAT_EQ(weaver->getParameter(320), tw::plugin::rangeUntaper20(c.q1)) << c.position;
        EXPECT_FLOAT_EQ(weaver->getParameter(319), tw::plugin::gainDbUntaper(c.g1)) << c.position;
        EXPECT_FLOAT_EQ(weaver->getParameter(327), tw::plugin::frequencyUntaper(c.f4))
            << c.position;
        EXPECT_FLOAT_EQ(weaver->getParameter(329), tw::plugin::rangeUntaper20(c.q4)) << c.position;
        EXPECT_FLOAT_EQ(weaver->getParameter(328), tw::plugin::gainDbUntaper(c.g4)) << c.position;
    }
}

// Hosts restore and automate while processing is stopped: the vowel sent again loads nothing, so
// the bands keep what was set after it, whether or not blocks ran in between.
TEST_F(WeaverMidiTest, TheSameVowelAgainKeepsTheBandsSetAfterIt) {
    enum class Processing { Suspended, ResumedNoBlock, Rendering };
    for (const Processing state :
         {Processing::Suspended, Processing::ResumedNoBlock, Processing::Rendering}) {
        SCOPED_TRACE(static_cast<int>(state));
        weaver->setTap(nullptr);
        weaver.reset(static_cast<CWeaver*>(
            tw::plugin::createWeaver(&timeHost, tw::plugin::kInstrumentIdentity)));
        if (state != Processing::Suspended) weaver->dispatcher(effMainsChanged, 0, 1, nullptr, 0);
        const auto step = [&] {
            if (state == Processing::Rendering) render(441);
        };
        weaver->setParameter(316, 0.5f);
        step();
        std::vector<float> bands;
        for (tw::plugin::ParameterIndex p = 318; p <= 329; ++p)
            bands.push_back(weaver->getParameter(p));
        const std::pair<tw::plugin::ParameterIndex, float> set[] = {
            {318, 0.9f}, {322, 0.3f}, {329, 0.7f}};
        for (const auto& [p, value] : set) {
            weaver->setParameter(p, value);
            bands[static_cast<std::size_t>(p - 318)] = value;
        }
        step();
        weaver->setParameter(316, 0.5f);
        weaver->setParameter(317, weaver->getParameter(317));
        step();
        for (tw::plugin::ParameterIndex p = 318; p <= 329; ++p)
            EXPECT_EQ(weaver->getParameter(p), bands[static_cast<std::size_t>(p - 318)]) << p;
    }
}

// A host that sets every parameter to the value it reads back (restoring its saved values, say)
// changes no word of the chunk, with or without blocks in between.
TEST_F(WeaverMidiTest, EveryParameterSetToItsOwnValueKeepsTheChunk) {
    const auto chunk = [&] {
        void* data = nullptr;
        const VstInt32 size = weaver->getChunk(&data);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    };
    weaver->dispatcher(effMainsChanged, 0, 1, nullptr, 0);
    weaver->setParameter(316, 0.5f);
    for (const bool rendering : {true, false}) {
        SCOPED_TRACE(rendering ? "rendering" : "no block");
        render(441);
        // Band settings that the engine's units do not give back exactly.
        weaver->setParameter(318, rendering ? 0.9f : 0.8f);
        weaver->setParameter(325, rendering ? 0.37f : 0.41f);
        weaver->setParameter(329, rendering ? 0.7f : 0.3f);
        if (rendering) render(441);
        const std::vector<std::uint8_t> before = chunk();
        for (tw::plugin::ParameterIndex p = 0; p < CWeaver::kHostParameters; ++p) {
            weaver->setParameter(p, weaver->getParameter(p));
            if (rendering) render(64);
        }
        const std::vector<std::uint8_t> after = chunk();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t w = 0; w + 4 <= before.size(); w += 4)
            EXPECT_EQ(std::memcmp(&before[w], &after[w], 4), 0) << "word " << w / 4;
    }
}

TEST_F(WeaverMidiTest, TheMidiLampReportsEventsActedOnOnce) {
    EXPECT_EQ(weaver->takeMidiActivity(), 0);
    send({midiEvent(0xF8, 0, 0)}); // clock: not acted on
    EXPECT_EQ(weaver->takeMidiActivity(), 0);
    send({midiEvent(0x90, 60, 1)});
    EXPECT_EQ(weaver->takeMidiActivity(), 1);
    EXPECT_EQ(weaver->takeMidiActivity(), 0);
}

} // namespace
