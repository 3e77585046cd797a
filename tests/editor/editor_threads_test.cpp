// Notices from the host's other threads while the editor opens and closes: a second thread
// automates parameters (group members, effect pair members, rack slots, plain ones) and plays
// notes through the processing calls, which light the keyboard lamps, while the UI thread opens,
// idles and closes the editor fifty times on the headless back end.
#include "tests/editor/weaver_editor_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace editor_test;

class EditorThreads : public WeaverEditorFixture {};

TEST_F(EditorThreads, NoticesFromAnotherThreadWhileTheEditorOpensAndCloses) {
    std::unique_ptr<CWeaver> weaver = makeWithEditor();
    ASSERT_NE(weaver, nullptr);
    auto* editor = editorOf(*weaver);
    ASSERT_NE(editor, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread host([&] {
        VstMidiEvent on = midiEvent(0x90, 60, 100);
        VstMidiEvent off = midiEvent(0x80, 60, 0);
        VstEvents events{};
        events.numEvents = 1;
        std::vector<float> left(64), right(64), in(64, 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        float* inputs[2] = {in.data(), in.data()};
        const VstInt32 indexes[] = {63, 74, 346, 347, 352, 391, 395, 10, 593, 798, 523};
        int k = 0;
        while (!done.load()) {
            for (VstInt32 index : indexes)
                weaver->setParameter(index, (k % 10) / 10.0f);
            events.events[0] = reinterpret_cast<VstEvent*>((k % 2) == 0 ? &on : &off);
            weaver->processEvents(&events);
            weaver->processReplacing(inputs, outputs, 64);
            ++k;
            rounds.fetch_add(1);
        }
    });

    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(weaver->dispatcher(effEditOpen, 0, 0, nullptr, 0.0f), 1);
        weaver->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        weaver->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        weaver->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    }
    // Let the other thread get some work in even on a slow machine.
    while (rounds.load() < 20)
        std::this_thread::yield();
    done.store(true);
    host.join();
    EXPECT_FALSE(editor->isOpen());
}

} // namespace
