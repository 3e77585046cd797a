// MIDI control windows: layout, what they show at opening, the list, the box and the learn
// flow against a fake instrument, closing through the close button, and when a control opens
// one.
#include "gui/controls/midi_control_window.h"
#include "gui/controls/slider.h"
#include "tests/gui_controls/controls_fixture.h"

namespace tw::gui::controls_test {
namespace {

class MidiWindowTest : public ClockFixture {
protected:
    MidiWindowTest() {
        fake.names[5] = "Cutoff";
        fake.names[6] = "Resonance";
        fake.learnable = {5, 6};
    }
    // Presses and releases at (x, y) of the root.
    void click(std::int32_t x, std::int32_t y) {
        root.mouseDown(x, y, kLButton);
        root.mouseUp(x, y);
    }
};

TEST_F(MidiWindowTest, LayoutOfTheSingleAndDoubleWindows) {
    AMidiControlWindow single(&fake, 5);
    EXPECT_EQ(single.getRect(), CRect(0, 0, 200, 114));
    EXPECT_EQ(single.getPanel().getRect(), CRect(4, 16, 196, 110));
    EXPECT_FALSE(single.isPopup());
    ADoubleControlWindow twin(&fake, 5, 6);
    EXPECT_EQ(twin.getRect(), CRect(0, 0, 200, 212));
    EXPECT_EQ(twin.getFirstPanel().getRect(), CRect(4, 16, 196, 110));
    EXPECT_EQ(twin.getSecondPanel().getRect(), CRect(4, 114, 196, 208));
    EXPECT_STREQ(twin.getFirstPanel().getName(), "Cutoff");
    EXPECT_STREQ(twin.getSecondPanel().getName(), "Resonance");
    AMidiControlPanel& panel = single.getPanel();
    EXPECT_EQ(panel.getList().getRect(), CRect(16, 50, 112, 66));
    EXPECT_EQ(panel.getActiveBox().getRect(), CRect(18, 30, 30, 42));
    EXPECT_EQ(panel.getLearnButton().getRect(), CRect(16, 70, 112, 86));
    EXPECT_EQ(single.getChildren().back()->getRect(), CRect(184, 2, 196, 14)); // close button
    EXPECT_STREQ(panel.getList().getSelectedText(), "Control #0");
}

TEST_F(MidiWindowTest, OpensShowingTheBinding) {
    struct Case {
        std::int32_t bound, listed;
        bool ticked;
    };
    for (const Case& c : {Case{7, 7, true}, Case{-1, 0, false}, Case{125, 119, true}}) {
        fake.controllers[5] = c.bound;
        AMidiControlWindow window(&fake, 5);
        EXPECT_EQ(window.getPanel().getList().getSelected(), c.listed) << c.bound;
        EXPECT_EQ(window.getPanel().getActiveBox().isChecked(), c.ticked) << c.bound;
    }
}

TEST_F(MidiWindowTest, BoxUnbindsAndBindsTheControllerShownBefore) {
    fake.controllers[5] = 7;
    AMidiControlWindow window(&fake, 5);
    AMidiControlPanel& panel = window.getPanel();
    panel.getActiveBox().mouseDown(2, 2, kLButton);
    EXPECT_EQ(fake.controllers[5], -1);
    EXPECT_EQ(panel.getList().getSelected(), 0);
    panel.getActiveBox().mouseDown(2, 2, kLButton);
    EXPECT_EQ(fake.controllers[5], 7);
    EXPECT_EQ(panel.getList().getSelected(), 7);
    // A choice from the list binds it and ticks the box.
    panel.getActiveBox().mouseDown(2, 2, kLButton);
    panel.choiceChanged(&panel.getList(), 33);
    EXPECT_EQ(fake.controllers[5], 33);
    EXPECT_TRUE(panel.getActiveBox().isChecked());
}

TEST_F(MidiWindowTest, LearnBindsTheNextControllerAndCancelRestoresTheEarlierBinding) {
    fake.controllers[5] = 7;
    AMidiControlWindow window(&fake, 5);
    ASSERT_TRUE(root.openWindow(&window));
    AMidiControlPanel& panel = window.getPanel();
    // The learn button in root coordinates: window + panel (4, 16) + button (16, 70).
    const std::int32_t bx = window.getX() + 4 + 16 + 10;
    const std::int32_t by = window.getY() + 16 + 70 + 5;

    click(bx, by);
    EXPECT_EQ(panel.getLearnButton().getState(), 1);
    EXPECT_EQ(fake.log, (Log{"cc 5 -1", "learn 5"}));
    root.idle();
    EXPECT_EQ(panel.getLearnButton().getState(), 1); // nothing learnt yet

    // Cancelled: the queue is emptied and controller 7 is bound and shown again.
    click(bx, by);
    EXPECT_EQ(panel.getLearnButton().getState(), 0);
    EXPECT_EQ(fake.controllers[5], 7);
    EXPECT_EQ(panel.getList().getSelected(), 7);
    EXPECT_TRUE(panel.getActiveBox().isChecked());
    EXPECT_EQ(fake.log, (Log{"cc 5 -1", "learn 5", "cancel 5", "cc 5 7"}));

    // Learnt: the plug-in bound controller 21 on its MIDI path.
    click(bx, by);
    fake.controllers[5] = 21;
    root.idle();
    EXPECT_EQ(panel.getLearnButton().getState(), 0);
    EXPECT_EQ(panel.getList().getSelected(), 21);
    EXPECT_TRUE(panel.getActiveBox().isChecked());
    panel.getActiveBox().mouseDown(2, 2, kLButton);
    panel.getActiveBox().mouseDown(2, 2, kLButton);
    EXPECT_EQ(fake.controllers[5], 21);
}

TEST_F(MidiWindowTest, CancellingAnUnboundParametersLearnLeavesItUnbound) {
    AMidiControlWindow window(&fake, 5);
    AMidiControlPanel& panel = window.getPanel();
    panel.buttonPressed(&panel.getLearnButton(), kLButton);
    panel.buttonPressed(&panel.getLearnButton(), kLButton);
    EXPECT_EQ(fake.controllers[5], -1);
    EXPECT_FALSE(panel.getActiveBox().isChecked());
    EXPECT_EQ(fake.log, (Log{"cc 5 -1", "learn 5", "cancel 5"}));
}

TEST_F(MidiWindowTest, CloseButtonClosesAndTheWindowIsDeletedLater) {
    ASliderStyle style(nullptr, 26, 57, 26, 15, 42);
    ASlider slider(&style, &fake, 5);
    slider.setPosition(100, 100);
    root.addComponent(&slider);
    collectClosedMidiControlWindows();
    root.mouseDown(105, 105, kLButton | kControl);
    root.mouseUp(105, 105);
    AWindow* window = root.getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getRect(), CRect(126, 157, 326, 271));
    EXPECT_EQ(keptMidiControlWindows(), 1);

    // The close button at (184, 2) of the window: closed inside its handler, still alive.
    click(window->getX() + 190, window->getY() + 8);
    EXPECT_EQ(root.getWindow(), nullptr);
    EXPECT_EQ(keptMidiControlWindows(), 1);
    slider.idle();
    EXPECT_EQ(keptMidiControlWindows(), 0);

    // Replacing an open window by a new one deletes the old one at that opening.
    root.mouseDown(105, 105, kLButton | kControl);
    root.mouseUp(105, 105);
    root.mouseDown(105, 105, kLButton | kControl); // the press beside closes it, then reopens
    root.mouseUp(105, 105);
    EXPECT_NE(root.getWindow(), nullptr);
    EXPECT_EQ(keptMidiControlWindows(), 1);
}

TEST_F(MidiWindowTest, OpensOnlyWhenEveryIdIsLearnable) {
    ASliderStyle style(nullptr, 26, 57, 26, 15, 42);
    ASlider slider(&style, &fake, 5);
    root.addComponent(&slider);
    EXPECT_FALSE(openMidiControlWindow(&slider, &fake, 5, 9, 500, 400));
    EXPECT_FALSE(openMidiControlWindow(&slider, &fake, 9, -1, 500, 400));
    EXPECT_EQ(root.getWindow(), nullptr);
    EXPECT_TRUE(openMidiControlWindow(&slider, &fake, 5, 6, 500, 400));
    ASSERT_NE(dynamic_cast<ADoubleControlWindow*>(root.getWindow()), nullptr);
}

} // namespace
} // namespace tw::gui::controls_test
