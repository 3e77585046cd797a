// Knobs against a fake instrument on the fake clock: circular values around the pivot with the
// jump guard, linear and fine drags, the second parameter, click steps, spring back, hover,
// double-click reset, edit brackets, MIDI windows and the double knob.
#include "gui/controls/knob.h"
#include "gui/value_popups.h"
#include "tests/gui_controls/controls_fixture.h"

#include <vector>

namespace tw::gui::controls_test {
namespace {

// Turns a knob by calling its mouse methods directly and reads the outcome from the fixture's fake
// instrument: parameter values, the edit log and the window held by root. A test usually adjusts
// the style or the fake, builds its own knob from them, plants a start value in fake.params and
// then presses, drags and releases. Writing fake.params changes the stored number without telling
// the knob, while fake.setParameter also reaches it. Timed behaviour is driven by advance followed
// by idle or a new press, so limits can be checked to the millisecond.
class KnobTest : public ClockFixture {
protected:
    KnobTest() {
        fake.names[1] = "Cutoff";
        fake.names[2] = "Cutoff amount";
    }
    // 40 x 40, pivot (20, 20), 64 frames.
    AKnobStyle style{nullptr, 40, 40, 64, true, nullptr};
};

// Pointer 10 pixels from the pivot in eight directions, and the value each gives.
struct Direction {
    const char* name;
    std::int32_t dx, dy;
    float value;
};
// Values grow clockwise by about 0.15 per 45 degrees. Zero lies 30 degrees past straight down, so
// down-left, at 45 degrees, is 15 degrees into a sweep of about 300 and gives 0.05. Straight down
// falls in the gap between the two ends and counts as 0. y grows downwards, so up is a negative
// dy.
const std::vector<Direction> kDirections = {
    {"down", 0, 10, 0.0F},      {"down-left", -10, 10, 0.05008F},
    {"left", -10, 0, 0.20016F}, {"up-left", -10, -10, 0.35024F},
    {"up", 0, -10, 0.50030F},   {"up-right", 10, -10, 0.65036F},
    {"right", 10, 0, 0.80044F}, {"down-right", 10, 10, 0.95052F},
};

TEST_F(KnobTest, CircularDragFollowsThePointersAngleWithTheJumpGuard) {
    struct Case {
        float previous;
        bool stepped;
    };
    for (const Case c : {Case{0.5F, false}, Case{0.95F, false}, Case{0.05F, false},
                         Case{0.95F, true}, Case{0.05F, true}}) {
        style.stepped = c.stepped;
        AKnob knob(&style, &fake, 1);
        for (const Direction& d : kDirections) {
            fake.params[1] = c.previous;
            knob.mouseDown(20, 0, kLButton); // straight up: 0.5003 unless guarded
            // The press may already have moved the value, so the start is planted again. From 0.95
            // the press straight up gives 0.5003; a drag judged from there would never meet the
            // guard.
            fake.params[1] = c.previous;
            knob.mouseDragged(20 + d.dx, 20 + d.dy);
            knob.mouseUp(20 + d.dx, 20 + d.dy);
            // The guard holds the value when the pointer crosses the gap between the ends: from
            // 0.95, the directions down, down-left and left (0 to 0.2) leave 0.95 in place, and
            // from 0.05, right and down-right do the same. A stepped knob has no guard and takes
            // the new value.
            const bool guarded = !c.stepped && ((c.previous > 0.9F && d.value < 0.3F) ||
                                                (c.previous < 0.1F && d.value > 0.7F));
            EXPECT_NEAR(fake.params[1], guarded ? c.previous : d.value, 1e-4)
                << d.name << " from " << c.previous << (c.stepped ? " stepped" : "");
        }
    }
}

TEST_F(KnobTest, CircularPressJumpsToThePointer) {
    AKnob knob(&style, &fake, 1);
    fake.params[1] = 0.95F;
    knob.mouseDown(10, 20, kLButton); // left: 0.2, across the gap from 0.95
    EXPECT_NEAR(fake.params[1], 0.95F, 1e-6);
    knob.mouseUp(10, 20);
    // 0.35 is above the guard's limit of 0.3, so from the same 0.95 this press does jump.
    knob.mouseDown(10, 10, kLButton); // up-left: 0.35
    EXPECT_NEAR(fake.params[1], 0.35024F, 1e-4);
    knob.mouseUp(10, 10);
    fake.params[1] = 0.3F;
    knob.mouseDown(20, 20, kLButton); // on the pivot: unchanged
    EXPECT_NEAR(fake.params[1], 0.3F, 1e-6);
    knob.mouseUp(20, 20);
}

TEST_F(KnobTest, DragModeFromKnobModeAltAndStyle) {
    struct Case {
        std::int32_t knobMode;
        std::int32_t buttons;
        bool circularAllowed;
        bool linear;
    };
    // Modes 0 and 1 turn in a circle and 2 is linear. Alt swaps the two, shown for modes 0 and 2,
    // and a style that forbids circular turning makes even mode 0 linear.
    const std::vector<Case> cases = {
        {0, kLButton, true, false},       {1, kLButton, true, false},
        {2, kLButton, true, true},        {2, kLButton | kAlt, true, false},
        {0, kLButton | kAlt, true, true}, {0, kLButton, false, true},
    };
    for (const Case& c : cases) {
        fake.knobMode = c.knobMode;
        style.circularAllowed = c.circularAllowed;
        AKnob knob(&style, &fake, 1);
        fake.params[1] = 0.5F;
        // Pressed on the right, dragged 32 pixels up: 0.75 when linear; circular, the angle of
        // (10, -32) from the pivot gives 0.5582.
        knob.mouseDown(30, 20, c.buttons);
        knob.mouseDragged(30, -12);
        knob.mouseUp(30, -12);
        if (c.linear) {
            EXPECT_NEAR(fake.params[1], 0.75F, 1e-6) << c.knobMode << " " << c.buttons;
        } else {
            EXPECT_NEAR(fake.params[1], 0.5582F, 1e-3) << c.knobMode << " " << c.buttons;
        }
    }
}

TEST_F(KnobTest, LinearAndFineDragsAndTheSecondParameter) {
    fake.knobMode = 2;
    struct Case {
        std::int32_t secondId, buttons, dy;
        float first, second; // expected values, from 0.5 each
    };
    // A full range takes 128 pixels, so 64 up adds 0.5. Without a second parameter, Shift or the
    // right button makes the drag fine, 2000 pixels per range: 200 up adds 0.1. With a second
    // parameter the same buttons turn that one instead, at the coarse rate: 32 up adds 0.25.
    const std::vector<Case> cases = {
        {-1, kLButton, -64, 1.0F, 0.5F},           {-1, kLButton, 32, 0.25F, 0.5F},
        {-1, kLButton | kShift, -200, 0.6F, 0.5F}, {-1, kRButton, 200, 0.4F, 0.5F},
        {2, kRButton, -32, 0.5F, 0.75F},           {2, kLButton | kShift, 64, 0.5F, 0.0F},
    };
    for (const Case& c : cases) {
        AKnob knob(&style, &fake, 1, c.secondId);
        fake.params[1] = 0.5F;
        fake.params[2] = 0.5F;
        fake.log.clear();
        // y = 100 lies outside the 40 x 40 picture; that does no harm here, as the knob is called
        // directly and a linear drag counts only the distance moved.
        knob.mouseDown(20, 100, c.buttons);
        knob.mouseDragged(20, 100 + c.dy);
        const std::int32_t edited = c.secondId >= 0 ? c.secondId : 1;
        EXPECT_EQ(knob.getActiveId(), edited);
        knob.mouseUp(20, 100 + c.dy);
        EXPECT_EQ(knob.getActiveId(), 1); // the release returns to the main parameter
        EXPECT_NEAR(fake.params[1], c.first, 1e-6) << c.buttons << " " << c.dy;
        EXPECT_NEAR(fake.params[2], c.second, 1e-6) << c.buttons << " " << c.dy;
        const std::string id = std::to_string(edited);
        EXPECT_EQ(fake.edits(), (Log{"begin " + id, "end " + id}));
    }
}

TEST_F(KnobTest, ClickStepAdvancesOneFrameWithoutJumpingAtThePress) {
    style.frameCount = 5;
    style.clickStep = true;
    AKnob knob(&style, &fake, 1);
    // Five frames make a click step of 1/5. From 0.8 the step reaches 1.0 and wraps to 0.
    const std::vector<std::pair<float, float>> cases = {{0.8F, 0.0F}, {0.6F, 0.8F}, {0.0F, 0.2F}};
    for (const auto& [from, to] : cases) {
        fake.params[1] = from;
        knob.mouseDown(30, 20, kLButton); // the pointer's angle says 0.8: no jump
        EXPECT_NEAR(fake.params[1], from, 1e-6);
        knob.mouseUp(30, 20);
        EXPECT_NEAR(fake.params[1], to, 1e-6) << from;
    }
    // Dragged: no step at the release.
    fake.params[1] = 0.2F;
    // The drag ends at the pointer's 0.35. A click step added at the release would show as about
    // 0.55.
    knob.mouseDown(10, 20, kLButton);
    knob.mouseDragged(10, 10);
    knob.mouseUp(10, 10);
    EXPECT_NEAR(fake.params[1], 0.35024F, 1e-4);
}

TEST_F(KnobTest, SpringBackGlidesToTheTargetOverTheSpringTime) {
    fake.knobMode = 2;
    AKnob knob(&style, &fake, 1);
    // The glide is linear: from 1.0 to 0.5 in 200 ms, a quarter of the time covers a quarter of
    // the way, so 50 ms gives 0.875.
    knob.setSpringBack(true, 0.5F, 200);
    fake.params[1] = 1.0F;
    knob.mouseDown(20, 20, kLButton);
    knob.mouseUp(20, 20);
    const std::vector<std::pair<std::int64_t, float>> timeline = {
        {0, 1.0F}, {50, 0.875F}, {100, 0.75F}, {200, 0.5F}, {250, 0.5F}};
    std::int64_t elapsed = 0;
    for (const auto& [at, value] : timeline) {
        advance(at - elapsed);
        elapsed = at;
        knob.idle();
        EXPECT_NEAR(fake.params[1], value, 1e-6) << at << " ms";
    }
    // No edit bracket around the glide.
    EXPECT_EQ(fake.edits(), (Log{"begin 1", "end 1"}));
    // A glide still running would overwrite this value at the next idle.
    fake.params[1] = 0.9F;
    advance(100);
    knob.idle();
    EXPECT_NEAR(fake.params[1], 0.9F, 1e-6); // the glide is over
}

TEST_F(KnobTest, HoverPopupAfterASecondAndDragPopup) {
    fake.hoverPopups = true;
    AKnob knob(&style, &fake, 1);
    knob.setPosition(600, 300);
    root.addComponent(&knob);
    knob.mouseMoved(5, 5);
    // Exactly 1000 ms is not yet enough; the popup needs one millisecond more.
    advance(1000);
    knob.idle();
    EXPECT_EQ(root.getWindow(), nullptr);
    advance(1);
    knob.idle();
    ASSERT_EQ(root.getWindow(), knob.getValuePopup());
    // Left of the knob (x past 500), below it (y at most 400).
    EXPECT_EQ(knob.getValuePopup()->getRect(), CRect(600 - 192, 340, 600, 370));
    knob.mouseLeft();
    EXPECT_EQ(root.getWindow(), nullptr);

    // No time is advanced before the next check: the drag popup opens at the press itself and goes
    // at the release.
    fake.dragPopups = true;
    knob.mouseDown(20, 20, kLButton);
    EXPECT_EQ(root.getWindow(), knob.getValuePopup());
    knob.mouseUp(20, 20);
    EXPECT_EQ(root.getWindow(), nullptr);
}

TEST_F(KnobTest, DoubleClickResetsToTheDefault) {
    fake.knobMode = 2;
    style.doubleClickTime = 300;
    style.defaultValue = 0.25F;
    AKnob knob(&style, &fake, 1);
    fake.params[1] = 0.9F;
    knob.mouseDown(20, 20, kLButton);
    knob.mouseUp(20, 20);
    EXPECT_NEAR(fake.params[1], 0.9F, 1e-6); // the first click resets nothing
    // The gap is measured against doubleClickTime, 300 here: 299 ms counts as a double click and
    // 300 ms does not. The value is set back to 0.9 between the two so that a second reset would
    // show.
    advance(299);
    knob.mouseDown(20, 20, kLButton);
    knob.mouseUp(20, 20);
    EXPECT_NEAR(fake.params[1], 0.25F, 1e-6);
    fake.params[1] = 0.9F;
    advance(300);
    knob.mouseDown(20, 20, kLButton);
    knob.mouseUp(20, 20);
    EXPECT_NEAR(fake.params[1], 0.9F, 1e-6);
}

TEST_F(KnobTest, CtrlClickOpensTheWindowWithoutAnEditAndDisabledKnobIgnoresTheMouse) {
    fake.learnable = {1};
    AKnob knob(&style, &fake, 1);
    knob.setPosition(100, 200); // y above 160: the window opens above
    root.addComponent(&knob);
    EXPECT_TRUE(knob.mouseDown(20, 20, kLButton | kControl));
    knob.mouseUp(20, 20);
    ASSERT_NE(root.getWindow(), nullptr);
    EXPECT_EQ(root.getWindow()->getRect(), CRect(140, 200 - 114, 340, 200));
    EXPECT_TRUE(fake.edits().empty());
    EXPECT_EQ(fake.writes, 0);

    // A second id that is not learnable: no window, the press drags the main parameter.
    root.closeWindow(nullptr);
    AKnob pair(&style, &fake, 1, 2);
    root.addComponent(&pair);
    pair.mouseDown(20, 20, kLButton | kControl);
    pair.mouseUp(20, 20);
    EXPECT_EQ(root.getWindow(), nullptr);
    EXPECT_EQ(fake.edits(), (Log{"begin 1", "end 1"}));

    fake.log.clear();
    // The log was emptied just before, so a single write or edit from the disabled knob would fail
    // the last check.
    knob.setEnabled(false);
    EXPECT_FALSE(knob.mouseDown(20, 20, kLButton));
    EXPECT_FALSE(knob.mouseDragged(20, 0));
    knob.mouseUp(20, 0);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(KnobTest, FrameFollowsTheReportedValueAndTheAlternateDims) {
    AKnob knob(&style, &fake, 1, 2);
    // The frame is the value times 64, rounded down and held to 0..63: 0.999 gives 63.9 and so 63,
    // while 1.0 would give 64 and is held at the last frame.
    const std::vector<std::pair<float, std::int32_t>> cases = {
        {0.0F, 0}, {0.5F, 32}, {0.999F, 63}, {1.0F, 63}, {-0.5F, 0}};
    for (const auto& [value, frame] : cases) {
        fake.setParameter(1, value);
        EXPECT_EQ(knob.getFrameIndex(), frame) << value;
    }
    fake.setParameter(2, 0.1F); // the second parameter does not move the picture
    EXPECT_EQ(knob.getFrameIndex(), 0);
    // These two writes bypass the knob, so refresh is needed to make it read both the value and
    // the alternate mark again.
    fake.params[1] = 0.5F;
    fake.alternates.insert(1);
    knob.refresh();
    EXPECT_TRUE(knob.isDimmed());
    EXPECT_EQ(knob.getFrameIndex(), 32);
}

TEST_F(KnobTest, DoubleKnobTurnsItsPartnerWithTheRightButton) {
    fake.knobMode = 2;
    style.stepped = true;
    style.frameCount = 5;
    ADoubleKnob knob(&style, &fake, 1, 2);
    fake.params[1] = 0.5F;
    fake.params[2] = 0.5F;
    knob.mouseDown(20, 100, kRButton);
    EXPECT_EQ(knob.getWhich(), 2);
    // Five stepped frames put the values 1/4 apart, unlike the 1/5 of a click step. 40 of 128
    // pixels lift 0.5 to 0.8125, which drops to 0.75, shown as frame 3.
    knob.mouseDragged(20, 100 - 40); // +0.3125, rounded down to frame steps: 0.75
    knob.mouseUp(20, 60);
    EXPECT_NEAR(fake.params[2], 0.75F, 1e-6);
    EXPECT_NEAR(fake.params[1], 0.5F, 1e-6);
    EXPECT_EQ(knob.getFrameIndex(), 3);
    EXPECT_EQ(fake.edits(), (Log{"begin 2", "end 2"}));
    // The picture shows the parameter last turned.
    fake.setParameter(1, 0.0F);
    EXPECT_EQ(knob.getFrameIndex(), 3);
    fake.setParameter(2, 1.0F);
    EXPECT_EQ(knob.getFrameIndex(), 4);

    fake.dragPopups = true;
    root.addComponent(&knob);
    knob.mouseDown(20, 100, kLButton);
    EXPECT_EQ(knob.getWhich(), 1);
    // The cast gives null for a missing window as well as for another type, so this checks both
    // that a popup opened and that it is the kind a double knob uses.
    EXPECT_NE(dynamic_cast<AOscFreqPopup*>(root.getWindow()), nullptr);
    knob.mouseUp(20, 100);
    EXPECT_EQ(root.getWindow(), nullptr);
}

} // namespace
} // namespace tw::gui::controls_test
