// With the editor open, the audio thread's part of the editor (parameter notices through the
// router to its receptors, the keyboard lamps) neither allocates nor locks.
#include "tests/editor/weaver_editor_fixture.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <vector>

namespace {

using namespace editor_test;

class EditorRealtime : public WeaverEditorFixture {};

TEST_F(EditorRealtime, NoticesAndLampsWithTheEditorOpenNeitherAllocateNorLock) {
    // Without a working allocation counter the zeros expected below would prove nothing, so the
    // test is skipped rather than passed.
    if (!rtcheck::allocationsObserved()) GTEST_SKIP() << "allocations are not observed here";
    std::unique_ptr<CWeaver> weaver = makeWithEditor();
    ASSERT_NE(weaver, nullptr);
    ASSERT_EQ(weaver->dispatcher(effEditOpen, 0, 0, nullptr, 0.0f), 1);
    auto* editor = editorOf(*weaver);
    ASSERT_NE(editor, nullptr);

    std::vector<VstMidiEvent> list = {midiEvent(0x90, 60, 100, 0), midiEvent(0x90, 64, 90, 10),
                                      midiEvent(0xB0, 1, 80, 20), midiEvent(0x80, 60, 0, 30)};
    // VstEvents ends in a pointer array declared too short for this list, so raw storage is taken
    // for the structure plus one pointer per event, here four.
    std::vector<unsigned char> storage(sizeof(VstEvents) + list.size() * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = static_cast<VstInt32>(list.size());
    for (std::size_t k = 0; k < list.size(); ++k)
        events->events[k] = reinterpret_cast<VstEvent*>(&list[k]);
    std::vector<float> left(512), right(512), in(512, 0.0f);
    float* outputs[2] = {left.data(), right.data()};
    float* inputs[2] = {in.data(), in.data()};
    const VstInt32 indexes[] = {63, 74, 346, 347, 350, 391, 10, 593, 100010};

    // A first round outside the count: the audio thread's first visit.
    weaver->processEvents(events);
    weaver->processReplacing(inputs, outputs, 512);

    rtcheck::Counts counts;
    {
        rtcheck::Scope scope;
        for (int round = 0; round < 4; ++round) {
            weaver->processEvents(events);
            weaver->processReplacing(inputs, outputs, 512);
            for (VstInt32 index : indexes)
                weaver->setParameter(index, 0.25f * round);
        }
        // Read while the scope still lives and checked after it ends, so the work of the
        // expectations stays outside the measurement.
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    // Key 64 gets a note-on and no note-off, while key 60 goes on at frame 0 and off at frame 30
    // of the same list, so each round ends with 64 lit and 60 dark. No idle is dispatched:
    // isKeyLit answers from state the processing calls have already changed.
    EXPECT_TRUE(editor->isKeyLit(64));
    EXPECT_FALSE(editor->isKeyLit(60));
    weaver->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
}

} // namespace
