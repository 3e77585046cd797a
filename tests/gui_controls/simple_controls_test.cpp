// The plain controls: buttons and their listener, the check box, the learn button's texts, the
// drop-down choice through a frame control with a scripted menu choice, the tagged option menu
// and the display.
#include "gui/controls/buttons.h"
#include "gui/controls/choice.h"
#include "gui/controls/display.h"
#include "gui/controls/tagged_option_menu.h"
#include "gui/frame_control.h"
#include "platform/gui/frame.h"
#include "platform/gui/headless.h"
#include "tests/gui/gui_probes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::gui::controls_test {
namespace {

using test::EventLog;
using test::ProbePanel;
using test::RecordingContext;

// Checks controls that report to a listener or just show text, most of them by calling their
// handlers directly with no frame behind them. One listener serves buttons, check boxes and
// choices and turns each callback into a string, so a single list comparison covers order,
// arguments and unwanted calls. Drawing goes into a recording context that gives back texts and
// pixels. The drop-down tests need more: a frame, a frame control and a root panel, through which
// a driver moves the mouse and answers the menu.
struct Listener : AButtonListener, ACheckBoxListener, AChoiceListener {
    void buttonPressed(AButton*, std::int32_t buttons) override {
        events.push_back("pressed " + std::to_string(buttons));
    }
    void buttonReleased(AButton*) override { events.push_back("released"); }
    void checkBoxChanged(ACheckBox*, bool state) override {
        events.push_back(state ? "ticked" : "unticked");
    }
    void choiceChanged(AChoice*, std::int32_t index) override {
        events.push_back("chose " + std::to_string(index));
    }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(SimpleControls, ButtonReportsPressAndReleaseUnlessDisabled) {
    Listener listener;
    ACloseButton button;
    // The button has its size from construction, without a call to setBounds.
    EXPECT_EQ(button.getRect(), CRect(0, 0, 12, 12));
    button.setListener(&listener);
    EXPECT_TRUE(button.mouseDown(3, 3, kRButton));
    EXPECT_TRUE(button.mouseUp(3, 3));
    EXPECT_TRUE(button.mouseMoved(3, 3));
    button.setEnabled(false);
    EXPECT_FALSE(button.mouseDown(3, 3, kLButton));
    EXPECT_FALSE(button.mouseUp(3, 3));
    EXPECT_FALSE(button.mouseMoved(3, 3));
    // The 4 is kRButton, passed through to the listener. The refused calls after disabling add
    // nothing.
    EXPECT_EQ(listener.events, (Events{"pressed 4", "released"}));
}

TEST(SimpleControls, LearnButtonTextsByState) {
    ALearnButton button;
    EXPECT_EQ(button.getRect(), CRect(0, 0, 128, 16));
    // State 2 draws no text, yet the border and the white inside are checked for it as for the
    // others.
    const std::vector<std::pair<std::int32_t, std::vector<std::string>>> cases = {
        {0, {"Learn"}}, {1, {"Learning..."}}, {2, {}}};
    for (const auto& [state, texts] : cases) {
        button.setState(state);
        RecordingContext context(128, 16);
        button.draw(&context, 0, 0);
        EXPECT_EQ(context.texts(), texts) << state;
        EXPECT_EQ(context.getPoint(CPoint(0, 0)), kBlackCColor);
        EXPECT_EQ(context.getPoint(CPoint(3, 3)), kWhiteCColor);
    }
}

TEST(SimpleControls, CheckBoxTogglesAndTellsTheListener) {
    Listener listener;
    ACheckBox box(&listener);
    box.setBounds(0, 0, 12, 12);
    // Setting the state from code does not call the listener: the events below begin with the
    // first press.
    box.setChecked(true);
    EXPECT_TRUE(box.mouseDown(2, 2, kLButton));
    EXPECT_FALSE(box.isChecked());
    EXPECT_TRUE(box.mouseDown(2, 2, kLButton));
    box.setEnabled(false);
    // A refused press leaves the box ticked by the second press, and that is the state drawn
    // below.
    EXPECT_FALSE(box.mouseDown(2, 2, kLButton));
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(listener.events, (Events{"unticked", "ticked"}));
    RecordingContext context(12, 12);
    box.draw(&context, 0, 0);
    EXPECT_LT(context.getPoint(CPoint(6, 6)).red, 40); // the cross's middle
}

TEST(SimpleControls, TaggedMenuTagsTheEntryJustAdded) {
    AOptionMenu* menu = new AOptionMenu(CRect(), nullptr, 0, nullptr, 3);
    EXPECT_TRUE(menu->addTaggedEntry("Env 1", 10));
    EXPECT_TRUE(menu->addTaggedEntry("Env 2", 11));
    EXPECT_TRUE(menu->addTaggedEntry("Env 1", 12)); // same text: its own index
    // An entry added without a tag reads as -1, the same answer as for an index outside the table.
    menu->addEntry("-");
    EXPECT_EQ(menu->getTag(0), 10);
    EXPECT_EQ(menu->getTag(2), 12);
    EXPECT_EQ(menu->getTag(3), -1);
    EXPECT_EQ(menu->getTag(-1), -1);
    EXPECT_EQ(menu->getTag(256), -1);
    // Fills entries 4 to 255 with their own index as tag, so the last slot can be told from its
    // neighbours.
    for (int i = menu->getNbEntries(); i < 256; ++i)
        menu->addTaggedEntry("x", i);
    EXPECT_EQ(menu->getTag(255), 255);
    // Tags exist for indices 0 to 255 only. The entry is still added, which makes 257 entries, and
    // false says that its tag was not kept.
    EXPECT_FALSE(menu->addTaggedEntry("past the end", 999));
    EXPECT_EQ(menu->getNbEntries(), 257);
    EXPECT_EQ(menu->getUserValue(), 3);
    menu->forget();
}

TEST(SimpleControls, DisplayCutsLongTexts) {
    ADisplayStyle style;
    style.width = 65;
    style.height = 11;
    ADisplay display(&style, "LFO 1");
    EXPECT_EQ(display.getRect(), CRect(0, 0, 65, 11));
    EXPECT_STREQ(display.getText(), "LFO 1");
    // The string is a temporary that is gone after this statement, so the display has to keep its
    // own copy for the check below.
    display.setText(std::string(300, 'a').c_str());
    EXPECT_EQ(std::string(display.getText()), std::string(255, 'a'));
    EXPECT_FALSE(display.mouseDown(1, 1, kLButton));
}

// A choice in a root panel shown by a frame control in a headless frame.
class ChoiceTest : public ::testing::Test {
protected:
    // The driver is built from *frame, so frame must stay declared before driver: members are
    // initialised in the order of declaration.
    ChoiceTest() : frame(new CFrame(CRect(0, 0, 400, 300), nullptr, nullptr)), driver(*frame) {
        control = new AFrame(CRect(0, 0, 400, 300), nullptr, 0, CPoint(0, 0), frame);
        root = new ProbePanel("root", log);
        root->setBounds(0, 0, 400, 300);
        control->setPanel(root);
        frame->addView(control);
        for (int i = 0; i < 120; ++i) {
            texts.push_back("Control #" + std::to_string(i));
        }
        // The pointers are taken only once texts is complete. Taking them in the loop above would
        // leave them dangling, since a growing vector moves its strings.
        for (const std::string& t : texts)
            entries.push_back(t.c_str());
        // The style points into the entries vector, which must not change size while the choice is
        // in use.
        style.entries = entries.data();
        style.count = static_cast<std::int32_t>(entries.size());
        choice = new AChoice(&style, &listener);
        choice->setBounds(40, 60, 96, 16);
        root->addComponent(choice);
    }
    ~ChoiceTest() override {
        // The choice is deleted here by hand, while the frame and the panel it was added to still
        // exist.
        delete choice;
        frame->forget();
    }

    EventLog log;
    CFrame* frame;
    HeadlessDriver driver;
    AFrame* control;
    ProbePanel* root;
    std::vector<std::string> texts;
    std::vector<const char*> entries;
    AChoiceStyle style;
    Listener listener;
    AChoice* choice;
};

TEST_F(ChoiceTest, PressOpensTheMenuAndAChoiceSelectsIt) {
    EXPECT_EQ(choice->getMenu()->getNbEntries(), 120);
    // 120 entries at 24 to a column make five columns.
    EXPECT_EQ(choice->getMenu()->getNbItemsPerColumn(), 24);
    // Frame coordinates, inside the choice, which covers 40 to 136 across and 60 to 76 down.
    driver.moveTo(50, 65);
    driver.press(kLButton);
    ASSERT_EQ(driver.shownMenu(), choice->getMenu());
    // The menu gets an empty rectangle at the choice's top left corner: a place to open at, not a
    // size.
    EXPECT_EQ(choice->getMenu()->getViewSize(), CRect(40, 60, 40, 60));
    EXPECT_TRUE(driver.chooseMenuEntry({33}));
    driver.release();
    EXPECT_EQ(choice->getSelected(), 33);
    EXPECT_STREQ(choice->getSelectedText(), "Control #33");
    EXPECT_EQ(listener.events, (Events{"chose 33"}));
    // The frame control must let go of the menu after a choice, and equally after a dismissal
    // below.
    EXPECT_EQ(control->getOpenOptionMenu(), nullptr);

    // Dismissed: nothing changes.
    driver.press(kLButton);
    driver.dismissMenu();
    driver.release();
    EXPECT_EQ(choice->getSelected(), 33);
    // The count is still 1 from the first choice, so a dismissal does not report the old selection
    // again.
    EXPECT_EQ(listener.events.size(), 1U);
    EXPECT_EQ(control->getOpenOptionMenu(), nullptr);
}

TEST_F(ChoiceTest, DisabledChoiceOpensNothingButTakesThePress) {
    choice->setEnabled(false);
    // The press is taken although disabled, unlike the button and check box above, which return
    // false.
    EXPECT_TRUE(choice->mouseDown(5, 5, kLButton));
    EXPECT_EQ(driver.shownMenu(), nullptr);
}

TEST_F(ChoiceTest, SelectionIsLimitedToTheEntries) {
    for (const auto& [asked, selected] :
         std::vector<std::pair<int, int>>{{-3, 0}, {500, 119}, {7, 7}}) {
        // Out of range requests go to the nearest end: -3 selects 0, and 500 selects 119, the last
        // of 120.
        choice->setSelected(asked);
        EXPECT_EQ(choice->getSelected(), selected);
    }
    // The value is an entry index here, not a fraction of the range, and its decimals are dropped
    // rather than rounded: 12.7 selects 12.
    choice->parameterChanged(0, 12.7F);
    EXPECT_EQ(choice->getSelected(), 12);
}

} // namespace
} // namespace tw::gui::controls_test
