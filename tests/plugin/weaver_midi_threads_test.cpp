// The audio thread processing MIDI and blocks while the user-interface thread plays the editor's
// keyboard, changes the receive channel, arms learning and reads the lamps.
#include "tests/plugin/weaver_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace weaver_test;

class WeaverMidiThreadsTest : public InstallFixture {};

TEST_F(WeaverMidiThreadsTest, KeyboardLearningAndLampsBesideProcessing) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    weaver->assignController(342, 7);
    std::vector<VstMidiEvent> list = {midiEvent(0x90, 60, 100, 0), midiEvent(0xB0, 7, 10, 5),
                                      midiEvent(0xB0, 7, 120, 9),  midiEvent(0xE0, 0, 70, 20),
                                      midiEvent(0x80, 60, 0, 100), midiEvent(0xB0, 21, 64, 30)};
    std::vector<unsigned char> storage(sizeof(VstEvents) + list.size() * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = static_cast<VstInt32>(list.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        events->events[k] = reinterpret_cast<VstEvent*>(&list[k]);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        while (!stop.load()) {
            weaver->processEvents(events);
            weaver->processReplacing(nullptr, outputs, 256);
        }
    });
    for (int k = 0; k < 300; ++k) {
        weaver->playNote(64 + k % 8, k % 2 == 0 ? 90 : 0, 0);
        weaver->setMidiChannel(k % 3 == 0 ? 0 : 1);
        if (k % 50 == 0) weaver->queueLearn(343);
        weaver->takeMidiActivity();
        weaver->getParameter(342);
        weaver->setParameter(244, 0.5f);
    }
    stop.store(true);
    audio.join();
    // A learn armed last is completed by the next controller that is not a bank or sustain.
    weaver->queueLearn(343);
    weaver->processEvents(events);
    EXPECT_EQ(weaver->getController(343), 7);
}

} // namespace
