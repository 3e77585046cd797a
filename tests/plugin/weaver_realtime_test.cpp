// The audio path of an instance neither allocates nor locks: MIDI events of every kind the
// plug-in acts on (program changes and bank selects included: each loads its preset's program
// from the ready images at its frame),
// selector parameters applied there, controller ramps, a host tempo change and transport, and
// the processing calls themselves.
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <chrono>
#include <vector>

namespace {

using namespace weaver_test;

VstTimeInfo gTime{};
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return reinterpret_cast<VstIntPtr>(&gTime);
    return 0;
}

class WeaverRealtimeTest : public InstallFixture {};

TEST_F(WeaverRealtimeTest, EventsAndProcessingNeitherAllocateNorLock) {
    if (!rtcheck::allocationsObserved()) GTEST_SKIP() << "allocations are not observed here";
    AudioEffect* effect = tw::plugin::createWeaver(&quietHost, tw::plugin::kInstrumentIdentity);
    ASSERT_NE(effect, nullptr);
    std::unique_ptr<CWeaver> weaver(static_cast<CWeaver*>(effect));
    ASSERT_EQ(weaver->saveAsNewPreset(), 0); // a second preset for the program changes
    weaver->resume(); // as a host does: the program changes apply from the preset images
    weaver->assignController(342, 7);
    weaver->setMidiChannel(0);

    std::vector<VstMidiEvent> list = {
        midiEvent(0x90, 60, 100, 0), midiEvent(0x90, 64, 90, 50),  midiEvent(0xB0, 7, 0, 0),
        midiEvent(0xB0, 7, 127, 10), midiEvent(0xB0, 64, 127, 20), midiEvent(0xB0, 1, 80, 30),
        midiEvent(0xE0, 0, 90, 40),  midiEvent(0xA0, 60, 50, 60),  midiEvent(0xD0, 70, 0, 70),
        midiEvent(0xFA, 0, 0, 80),   midiEvent(0x80, 60, 0, 100),  midiEvent(0xB0, 123, 0, 200),
        midiEvent(0xFC, 0, 0, 300),  midiEvent(0xB0, 64, 0, 400),  midiEvent(0xB0, 0, 1, 410),
        midiEvent(0xB0, 32, 1, 420), midiEvent(0xC0, 1, 0, 430),   midiEvent(0xC0, 0, 0, 440),
    };
    EventBlock block(std::move(list));
    VstEvents* events = block.get();
    std::vector<float> left(512), right(512), inLeft(512, 0.1f), inRight(512, 0.1f);
    float* outputs[2] = {left.data(), right.data()};
    float* inputs[2] = {inLeft.data(), inRight.data()};

    gTime.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
    gTime.tempo = 120.0;
    // A first round outside the count: the audio thread's first visit.
    weaver->processEvents(events);
    weaver->processReplacing(inputs, outputs, 512);

    for (int round = 0; round < 4; ++round) {
        gTime.tempo = 100.0 + round; // a tempo change re-sends the tempo settings
        gTime.ppqPos = round;
        rtcheck::Scope scope;
        weaver->processEvents(events);
        weaver->setParameter(696 + round % 3, round % 2 == 0 ? 0.5f : 0.0f);
        if (round % 2 == 0)
            weaver->processReplacing(inputs, outputs, 512);
        else
            weaver->process(inputs, outputs, 512);
        const rtcheck::Counts counts = scope.counts();
        EXPECT_EQ(counts.allocations, 0u) << "round " << round;
        EXPECT_EQ(counts.locks, 0u) << "round " << round;
    }
}

} // namespace
