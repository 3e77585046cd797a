// The editor window on the headless back end, driven through the dispatcher as a host drives it:
// its rectangle, what open builds, idle and the preset-library poll, notices while open and
// closed, the toolbar's requests, the note lamps and the remembered height.
#include "editor/tarn_bar.h"
#include "editor/tarn_editor.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "gui/bitmap_cache.h"
#include "gui/controls/keyboard.h"
#include "gui/frame_control.h"
#include "gui/parameter_receptor.h"
#include "platform/gui/frame.h"
#include "platform/gui/headless.h"
#include "tests/editor/fake_plugin.h"
#include "tests/gui/gui_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using editor_test::FakePlugin;
using editor_test::Recorder;

class EditorWindow : public ::testing::Test {
protected:
    // The remembered height is static and so outlives each editor. Clearing it before and after a
    // test keeps one test's height out of the next one's rectangle; with 0 an editor starts at its
    // default of 646.
    void SetUp() override { TarnEditor::setRememberedHeight(0); }
    void TearDown() override { TarnEditor::setRememberedHeight(0); }

    // The plug-in takes ownership of the new editor, so tests keep the plain pointer and never
    // delete it.
    TarnEditor* makeEditor() { return new TarnEditor(&plugin, &plugin); }
    ERect rect() {
        // The dispatcher writes the address of a rectangle through the pointer argument. The
        // caller gets a copy, or an empty rectangle when none was given, so a failed call shows as
        // a failed expectation and not as a null access.
        ERect* r = nullptr;
        EXPECT_EQ(plugin.dispatcher(effEditGetRect, 0, 0, &r, 0.0f), 1);
        return r != nullptr ? *r : ERect{};
    }
    bool open() { return plugin.dispatcher(effEditOpen, 0, 0, nullptr, 0.0f) == 1; }
    void close() { plugin.dispatcher(effEditClose, 0, 0, nullptr, 0.0f); }
    void idle(int times = 1) {
        for (int k = 0; k < times; ++k)
            plugin.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    }

    FakePlugin plugin;
};

TEST_F(EditorWindow, DeclaresItselfWithItsRectangle) {
    TarnEditor* editor = makeEditor();
    EXPECT_EQ(plugin.getEditor(), editor);
    EXPECT_NE(plugin.getAeffect()->flags & effFlagsHasEditor, 0);
    const ERect r = rect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1016);
    EXPECT_EQ(r.bottom, 646);
    EXPECT_EQ(editor->getFrameView(), nullptr);
}

TEST_F(EditorWindow, ImageLineHostsGetTheirLineAbove) {
    plugin.hostChecks = 8;
    TarnEditor* editor = makeEditor();
    // The extra line is 25 pixels high: 646 + 25 = 671. The frame keeps its 646 and moves down by
    // 25, and the panel's view starts another 26 lower, below the toolbar, at 51.
    EXPECT_EQ(rect().bottom, 671);
    ASSERT_TRUE(open());
    CRect frameRect;
    editor->getFrame()->getSize(frameRect);
    EXPECT_EQ(frameRect.top, 25);
    EXPECT_EQ(frameRect.getHeight(), 646);
    EXPECT_EQ(editor->getFrameView()->getViewSize().top, 25 + 26);
}

TEST_F(EditorWindow, OpenBuildsTheWindowAndPublishesTheRouter) {
    TarnEditor* editor = makeEditor();
    ASSERT_TRUE(open());
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_TRUE(editor->getFrame()->isHeadless());
    EXPECT_TRUE(editor->isOpen());
    AFrame* view = editor->getFrameView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getScrollOffset(), 322);
    // The panel is 1360 high and the window 646, so only part of it shows at a time.
    EXPECT_TRUE(view->isScrollable());
    EXPECT_EQ(view->getPanel(), editor->getRootPanel());
    EXPECT_EQ(editor->getRootPanel()->getWidth(), 1016);
    EXPECT_EQ(editor->getRootPanel()->getHeight(), 1360);
    TarnGuiInterface* router = editor->getRouter();
    EXPECT_EQ(router->getFrame(), view);
    EXPECT_EQ(router->getToolbar(), editor->getToolbar());
    EXPECT_EQ(router->getCablePanel(), editor->getRootPanel());
    EXPECT_EQ(editor->getToolbar()->getViewSize(), CRect(0, 0, 1010, 26));

    Recorder recorder;
    router->addReceptor(932, &recorder);
    router->addReceptor(10, &recorder);
    // Three changes, two notices: the router reports parameter 63 under number 932 and parameter
    // 10 under its own, while 100010 reaches neither receptor. The recorder keeps them in order of
    // arrival.
    plugin.setParameter(63, 0.5f);
    plugin.setParameter(10, 0.25f);
    plugin.setParameter(100010, 1.0f);
    ASSERT_EQ(recorder.heard.size(), 2u);
    EXPECT_EQ(recorder.heard[0], (std::pair<std::int32_t, float>{932, 0.5f}));
    EXPECT_EQ(recorder.heard[1], (std::pair<std::int32_t, float>{10, 0.25f}));
    // The recorder is a local and the editor stays open until the fixture's plug-in goes, so the
    // router must let go of it here.
    router->removeReceptor(932, &recorder);
    router->removeReceptor(10, &recorder);

    // The first full frame shows the patch panel below the toolbar.
    idle();
    tw::gui::HeadlessDriver* screen = editor->getFrame()->getHeadless();
    ASSERT_NE(screen, nullptr);
    std::filesystem::create_directories(TW_EDITOR_SCREENSHOTS);
    EXPECT_TRUE(screen->writePng(TW_EDITOR_SCREENSHOTS "/editor_headless.png"));
}

TEST_F(EditorWindow, IdlePollsThePresetLibraryOnTheSecondCallThenEvery42nd) {
    TarnEditor* editor = makeEditor();
    ASSERT_TRUE(open());
    idle();
    EXPECT_EQ(plugin.polls, 0);
    idle();
    EXPECT_EQ(plugin.polls, 1);
    // Counted from the first idle, polls fall on calls 2, 44 and 86. These 41 calls end at call
    // 43, one short of the second poll; the single idle after them makes it, and 42 more reach
    // call 86.
    idle(41);
    EXPECT_EQ(plugin.polls, 1);
    idle();
    EXPECT_EQ(plugin.polls, 2);
    idle(42);
    EXPECT_EQ(plugin.polls, 3);
    EXPECT_EQ(plugin.idles, 86);
    // The countdown survives a close.
    close();
    ASSERT_TRUE(open());
    // 86 + 42 = 128, the call of the fourth poll.
    idle(42);
    EXPECT_EQ(editor->getLibraryPolls(), 4);
}

TEST_F(EditorWindow, NoticesWhileClosedChangeNothing) {
    TarnEditor* editor = makeEditor();
    plugin.setParameter(10, 0.5f);
    editor->showNoteOn(60, 100);
    editor->presetTreeChanged();
    editor->showMidiChannel(5);
    EXPECT_FALSE(editor->isKeyLit(60));
    // An idle with no window must neither fail nor store the earlier notices for later: after the
    // open below, the key is dark, no menu has been rebuilt and the channel is still 0.
    idle();
    ASSERT_TRUE(open());
    idle();
    EXPECT_FALSE(editor->isKeyLit(60));
    EXPECT_EQ(editor->getToolbar()->getMenuRebuilds(), 0);
    EXPECT_EQ(editor->getToolbar()->getMidiChannel(), 0);
    close();
    EXPECT_EQ(editor->getRouter(), nullptr);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_FALSE(editor->isOpen());
    // The router is gone by now, so a parameter change has to get by without one.
    plugin.setParameter(10, 0.75f);
    close(); // twice is harmless
}

TEST_F(EditorWindow, PresetNoticesAndChannelReachTheToolbarAtTheNextIdle) {
    TarnEditor* editor = makeEditor();
    ASSERT_TRUE(open());
    TarnBar* bar = editor->getToolbar();
    editor->presetTreeChanged();
    idle();
    EXPECT_EQ(bar->getMenuRebuilds(), 1);
    editor->presetListChanged();
    idle();
    EXPECT_EQ(bar->getMenuRebuilds(), 2);
    // The request is used up by the idle that serves it, so an idle with nothing new rebuilds no
    // menu.
    idle();
    EXPECT_EQ(bar->getMenuRebuilds(), 2);
    editor->showMidiChannel(16);
    idle();
    EXPECT_EQ(bar->getMidiChannel(), 16);
    // 17 and -1 lie outside the accepted channels and are dropped, which leaves the 16 from before
    // in place.
    editor->showMidiChannel(17);
    editor->showMidiChannel(-1);
    idle();
    EXPECT_EQ(bar->getMidiChannel(), 16);
}

TEST_F(EditorWindow, NoteLampsLightTheRegisteredKeyboardAtTheNextIdle) {
    TarnEditor* editor = makeEditor();
    ASSERT_TRUE(open());
    AKeyboard keyboard(editor->getFacade());
    editor->getRouter()->setKeyboard(&keyboard);
    editor->showNoteOn(60, 100);
    // -1 and 128 are the nearest numbers outside the MIDI note range 0 to 127 and must be ignored.
    editor->showNoteOn(-1, 100);
    editor->showNoteOn(128, 100);
    // The editor's own lamp state changes at once, but the widget follows only at the next idle,
    // so a notice itself touches no widget. The keyboard counts its keys from kLowestNote, hence
    // the subtraction.
    EXPECT_TRUE(editor->isKeyLit(60));
    EXPECT_FALSE(keyboard.isKeyLit(60 - AKeyboard::kLowestNote));
    idle();
    EXPECT_TRUE(keyboard.isKeyLit(60 - AKeyboard::kLowestNote));
    editor->showNoteOff(60);
    idle();
    EXPECT_FALSE(keyboard.isKeyLit(60 - AKeyboard::kLowestNote));
    // The keyboard is destroyed at the end of this test, before the editor, so the router must not
    // keep its address.
    editor->getRouter()->setKeyboard(nullptr);
}

// A window the host only hid costs its idle no walk of the widgets: lamps, toolbar requests
// and the tree's own idle wait until it shows again; the library poll keeps its pace.
TEST_F(EditorWindow, AHiddenWindowIdlesNoWidgetButKeepsPollingTheLibrary) {
    TarnEditor* editor = makeEditor();
    ASSERT_TRUE(open());
    AKeyboard keyboard(editor->getFacade());
    editor->getRouter()->setKeyboard(&keyboard);
    // Declared before the probe that writes to it, so that it is destroyed after it.
    tw::gui::test::EventLog log;
    tw::gui::test::Probe probe("probe", log);
    editor->getRootPanel()->addComponent(&probe);
    const auto treeIdles = [&] { return std::count(log.begin(), log.end(), "probe idle"); };
    idle();
    ASSERT_EQ(treeIdles(), 1);

    editor->getFrame()->getHeadless()->setViewable(false);
    editor->showNoteOn(60, 100);
    editor->presetTreeChanged();
    // With the one visible idle before, 43 hidden ones make 44, which lands exactly on the second
    // library poll.
    idle(43);
    EXPECT_EQ(treeIdles(), 1);
    EXPECT_FALSE(keyboard.isKeyLit(60 - AKeyboard::kLowestNote));
    EXPECT_EQ(editor->getToolbar()->getMenuRebuilds(), 0);
    EXPECT_EQ(plugin.polls, 2); // the second call and the 44th
    EXPECT_EQ(plugin.idles, 44);

    editor->getFrame()->getHeadless()->setViewable(true);
    // One visible idle catches up on what waited: the lamp lights, the menu is rebuilt once and
    // the probe is idled once, not 43 times.
    idle();
    EXPECT_EQ(treeIdles(), 2);
    EXPECT_TRUE(keyboard.isKeyLit(60 - AKeyboard::kLowestNote));
    EXPECT_EQ(editor->getToolbar()->getMenuRebuilds(), 1);
    // Probe and keyboard are locals that the longer-lived editor still refers to, so both are
    // detached before they go.
    editor->getRootPanel()->removeComponent(&probe);
    editor->getRouter()->setKeyboard(nullptr);
}

TEST_F(EditorWindow, HeightIsRememberedForTheNextEditor) {
    // Set before the editor is made, because a new editor takes its height from this value.
    TarnEditor::setRememberedHeight(700);
    TarnEditor* editor = makeEditor();
    EXPECT_EQ(rect().bottom, 700);
    ASSERT_TRUE(open());
    CRect size;
    editor->getFrame()->getSize(size);
    EXPECT_EQ(size.getHeight(), 700);
    // A differing value is put in while the editor is open, so finding 700 afterwards shows that
    // close stored the editor's own height.
    TarnEditor::setRememberedHeight(500);
    close();
    EXPECT_EQ(TarnEditor::rememberedHeight(), 700);
    // Reopened, the same editor keeps its own height and scroll position.
    ASSERT_TRUE(open());
    EXPECT_EQ(editor->getEditorHeight(), 700);
    EXPECT_EQ(editor->getFrameView()->getScrollOffset(), 322);
}

TEST_F(EditorWindow, OpenWhileOpenBuildsAnew) {
    TarnEditor* editor = makeEditor();
    ASSERT_TRUE(open());
    // No close comes between the two opens: the second has to replace the first window and leave a
    // router and a frame that can idle.
    ASSERT_TRUE(open());
    EXPECT_NE(editor->getRouter(), nullptr);
    idle();
}

TEST(EditorObject, KeepsOneBitmapCacheReferenceForItsLife) {
    // The count is shared by the whole process, so the test compares against its starting value
    // instead of assuming zero.
    const std::int32_t users = bitmapCacheUsers();
    {
        FakePlugin plugin;
        // The pointer is not kept, since the plug-in deletes the editor when the block ends. That
        // gives back the cache reference, and the count returns to its start.
        new TarnEditor(&plugin, &plugin);
        EXPECT_EQ(bitmapCacheUsers(), users + 1);
    }
    EXPECT_EQ(bitmapCacheUsers(), users);
}

} // namespace
