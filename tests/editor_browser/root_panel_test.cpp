// The root panel in an open editor: view modes from the toolbar and the keypad, the window
// height steps and the keyboard-only window, the scroll limit under the toolbar, and the
// keyboard panel: its lamps, the pad displays' refresh, note labels, the About message and its
// keyboard as shown and played; every component of the editor has an area.
#include "tests/editor_browser/browser_fixture.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_keyboard_panel.h"
#include "gui/cables/jacks.h"
#include "gui/controls/display.h"
#include "gui/controls/keyboard.h"
#include "gui/controls/lamp.h"
#include "gui/frame_control.h"
#include "platform/gui/offscreen_context.h"

#include <chrono>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace browser_test {
namespace {

class RootPanelTest : public BrowserFixture {
protected:
    TarnPanel* root() { return open->root(); }
    AFrame* view() { return open->editor->getFrameView(); }
    int scroll() { return view()->getScrollOffset(); }
    int frameHeight() {
        CRect size;
        open->editor->getFrame()->getSize(size);
        return static_cast<int>(size.height());
    }
};

TEST_F(RootPanelTest, KeypadChoosesViewsWithinTheScrollLimit) {
    EXPECT_EQ(root()->getViewMode(), 1);
    EXPECT_EQ(scroll(), 322);
    struct Case {
        unsigned char key;
        int mode, scroll;
    };
    // 1013 is asked for the keyboard; 1360 less the 620 pixels under the toolbar is the limit.
    const Case cases[] = {{VKEY_NUMPAD2, 2, 0}, {VKEY_NUMPAD3, 3, 740}, {VKEY_NUMPAD1, 1, 322}};
    for (const Case& c : cases) {
        EXPECT_TRUE(open->key(c.key));
        EXPECT_EQ(root()->getViewMode(), c.mode);
        EXPECT_EQ(scroll(), c.scroll);
    }
    // Keys the root panel does not take.
    EXPECT_FALSE(open->key(VKEY_BACK));
    EXPECT_FALSE(open->key(VKEY_DELETE));
}

TEST_F(RootPanelTest, ViewButtonsApplyAtTheNextIdle) {
    struct Case {
        int x, mode, scroll;
    };
    const Case cases[] = {{858, 2, 0}, {936, 3, 740}, {897, 1, 322}};
    for (const Case& c : cases) {
        open->driver().click(c.x, 12);
        EXPECT_NE(root()->getViewMode(), c.mode);
        open->idle();
        EXPECT_EQ(root()->getViewMode(), c.mode);
        EXPECT_EQ(scroll(), c.scroll);
    }
}

TEST_F(RootPanelTest, KeyboardOnlyShrinksTheWindowAndAnotherModeRestoresIt) {
    const auto sizeRequests = [] { return host().count(audioMasterSizeWindow); };
    const int requestsBefore = sizeRequests();
    open->driver().click(975, 12);
    open->idle();
    EXPECT_EQ(root()->getViewMode(), 4);
    EXPECT_EQ(frameHeight(), 348);
    EXPECT_EQ(view()->getVisibleHeight(), 322);
    EXPECT_FALSE(view()->isScrollable());
    // The keyboard panel's top under the toolbar: the limit is 1360 - 322.
    EXPECT_EQ(scroll(), 1013);
    EXPECT_EQ(sizeRequests(), requestsBefore + 1);
    // Height steps do nothing here, and 348 is never what the editor remembers.
    open->driver().click(1002, 19);
    open->idle();
    EXPECT_EQ(frameHeight(), 348);
    EXPECT_EQ(root()->getWindowHeight(), 646);

    EXPECT_TRUE(open->key(VKEY_NUMPAD1));
    EXPECT_EQ(frameHeight(), 646);
    EXPECT_EQ(view()->getVisibleHeight(), 620);
    EXPECT_EQ(view()->getViewSize().height(), 620);
    EXPECT_TRUE(view()->isScrollable());
    EXPECT_EQ(scroll(), 322);
}

TEST_F(RootPanelTest, HeightStepsStayWithinTheirLimits) {
    open->driver().click(1002, 19); // up, at the next idle
    EXPECT_EQ(root()->getWindowHeight(), 646);
    open->idle();
    EXPECT_EQ(root()->getWindowHeight(), 656);
    EXPECT_EQ(frameHeight(), 656);
    EXPECT_EQ(view()->getVisibleHeight(), 630);
    open->driver().click(1002, 6); // down
    open->idle();
    EXPECT_EQ(root()->getWindowHeight(), 646);

    struct Case {
        int from;
        bool up;
        int to;
    };
    const Case cases[] = {
        {405, false, 400}, {400, false, 400}, {1355, true, 1360}, {1360, true, 1360}};
    for (const Case& c : cases) {
        while (root()->getWindowHeight() > c.from)
            root()->heightDown();
        while (root()->getWindowHeight() < c.from)
            root()->heightUp();
        // Steps of ten from 646 reach the odd values through the limits.
        if (root()->getWindowHeight() != c.from) continue;
        c.up ? root()->heightUp() : root()->heightDown();
        EXPECT_EQ(root()->getWindowHeight(), c.to) << c.from;
    }
    // The bottom step and the top step themselves.
    while (root()->getWindowHeight() > 400)
        root()->heightDown();
    EXPECT_EQ(root()->getWindowHeight(), 400);
    while (root()->getWindowHeight() < 1360)
        root()->heightUp();
    EXPECT_EQ(root()->getWindowHeight(), 1360);
    EXPECT_EQ(frameHeight(), 1360);

    // The next editor opens with the height this one closed with.
    open.reset();
    EXPECT_EQ(TarnEditor::rememberedHeight(), 1360);
    TarnEditor::setRememberedHeight(0);
}

TEST_F(RootPanelTest, CutOffLampsFollowTheirInputs) {
    TarnKeyboardPanel* keys = root()->getKeyboardPanel();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->getInputLamp(1)->getState(), 0);
    open->weaver->setParameter(582, 117.0f); // a pad output into the second cut-off input
    open->idle();
    EXPECT_EQ(keys->getInputLamp(1)->getState(), 1);
    EXPECT_EQ(keys->getInputLamp(0)->getState(), 0);
    // The lamp goes out at an idle once it has shown for a moment.
    open->weaver->setParameter(582, -1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(ALamp::kHoldMs + 50));
    open->idle();
    EXPECT_EQ(keys->getInputLamp(1)->getState(), 0);
}

TEST_F(RootPanelTest, PadDisplaysAreRefreshedEveryTwelfthIdle) {
    TarnKeyboardPanel* keys = root()->getKeyboardPanel();
    // A cut-off input jack fed by the first pad output.
    auto* jack =
        new ACableInput(TarnGuiInterface::getJackStyle(0), open->facade(), 582, "Cutoff 2", 1);
    jack->setBounds(20, 20, 19, 19);
    root()->addComponent(jack);
    open->weaver->setParameter(582, 117.0f);
    int calls = 0;
    while (std::string(keys->getPadDisplay(0)->getText()).empty() && calls < 30) {
        keys->idle();
        ++calls;
    }
    EXPECT_EQ(std::string(keys->getPadDisplay(0)->getText()), "Cutoff 2");
    open->weaver->setParameter(582, -1.0f);
    for (int n = 0; n < 11; ++n)
        keys->idle();
    EXPECT_EQ(std::string(keys->getPadDisplay(0)->getText()), "Cutoff 2");
    keys->idle();
    EXPECT_EQ(std::string(keys->getPadDisplay(0)->getText()), "");
    root()->removeComponent(jack);
    delete jack;
}

// A component placed without a size is neither drawn (its clip is empty, so the background
// shows through) nor found by the pointer.
TEST_F(RootPanelTest, EveryComponentOfTheEditorHasAnArea) {
    std::vector<std::string> empty;
    const auto walk = [&empty](const auto& self, APanel* panel) -> void {
        for (AComponent* child : panel->getChildren()) {
            if (child->getWidth() <= 0 || child->getHeight() <= 0)
                empty.push_back(typeid(*child).name() + std::string(" at ") +
                                std::to_string(child->getGlobalX(false)) + "," +
                                std::to_string(child->getGlobalY(false)));
            if (auto* inner = dynamic_cast<APanel*>(child)) self(self, inner);
        }
    };
    walk(walk, root());
    EXPECT_EQ(empty, std::vector<std::string>{});
}

TEST_F(RootPanelTest, TheKeyboardPanelsKeyboardShowsAndPlays) {
    AKeyboard* keyboard = root()->getKeyboardPanel()->getKeyboard();
    EXPECT_TRUE(open->key(VKEY_NUMPAD3));
    open->idle();
    // The window shows the keyboard as it draws alone.
    COffscreenContext alone(nullptr, AKeyboard::kWidth, AKeyboard::kHeight);
    keyboard->draw(&alone, 0, 0);
    const int left = keyboard->getGlobalX(true);
    const int top = keyboard->getGlobalY(true);
    EXPECT_EQ(left, 207);
    EXPECT_EQ(top, 26 + 1013 + 167 - scroll());
    int differing = 0;
    for (int y = 0; y < AKeyboard::kHeight; y += 3)
        for (int x = 0; x < AKeyboard::kWidth; x += 5)
            if (!(open->driver().pixel(left + x, top + y) == alone.getPoint(CPoint(x, y))))
                ++differing;
    EXPECT_EQ(differing, 0);
    // A press on its C (note 48) plays the note until the release.
    open->driver().moveTo(left + 160, top + 100);
    open->driver().press(kLButton);
    EXPECT_TRUE(open->editor->isKeyLit(48));
    open->driver().release();
    EXPECT_FALSE(open->editor->isKeyLit(48));
}

TEST_F(RootPanelTest, KeyboardPanelLabelsAndAbout) {
    const std::pair<int, const char*> notes[] = {
        {0, "C-2"}, {23, "B-1"}, {24, "C0"}, {61, "C#3"}, {127, "G8"}};
    for (const auto& [note, label] : notes)
        EXPECT_STREQ(TarnKeyboardPanel::noteLabel(note), label);
    EXPECT_EQ(open->weaver->editorLink(), open->editor);
    EXPECT_NE(open->editor->getRouter()->getKeyboard(), nullptr);

    // The About zone (886, 115 of the keyboard panel) shows the version with the build date
    // and time.
    EXPECT_TRUE(open->key(VKEY_NUMPAD3));
    open->driver().click(900, 26 + 1013 + 125 - scroll());
    const auto dialogs = takeDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], "Tarn Weave 2|" + TarnKeyboardPanel::aboutText());
}

} // namespace
} // namespace browser_test
