// Selectors, sliders, switches and kick buttons against a fake instrument: stored values, steps,
// drags, handle positions, hover popups on the fake clock, edit brackets and disabled controls.
#include "gui/controls/select.h"
#include "gui/controls/slider.h"
#include "gui/controls/switch.h"
#include "gui/value_popups.h"
#include "gui/window.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/offscreen_context.h"
#include "tests/gui_controls/controls_fixture.h"

#include <vector>

namespace tw::gui::controls_test {
namespace {

// Drives selectors, sliders, switches and kick buttons by calling their mouse handlers directly,
// then reads the outcome from the control and from a fake instrument. Starting values mostly go
// straight into fake.params, so no edit is logged before the press. fake.edits() then shows the
// begin and end marks around a gesture, and fake.writes shows whether anything was stored. Tests
// that open a popup or window put the control under root first and ask root which window is
// showing.
const char* const kLabels[128] = {"0", "1", "2", "3", "4", "5"};

class SelectTest : public ClockFixture {
protected:
    ASelectStyle style{nullptr, 18, 11, 10, kWhiteCColor};
    float valueOf(std::int32_t index, std::int32_t positions) {
        // Spreads the positions evenly over 0..1 with both ends used: of six, index 2 is 0.4 and
        // index 5 is 1.0. Needs at least two positions, as one would divide by zero.
        return static_cast<float>(index) / static_cast<float>(positions - 1);
    }
};

TEST_F(SelectTest, ClicksStepForwardOrBackAndWrap) {
    struct Case {
        std::int32_t positions, index, buttons, expected;
    };
    // A left click steps forward, while a right click or shift with the left button steps back.
    // Both wrap: 5 goes on to 0 among six positions, and 0 goes back to 5.
    const std::vector<Case> cases = {
        {6, 5, kLButton, 0}, {6, 5, kRButton, 4}, {6, 0, kLButton | kShift, 5},
        {6, 2, kLButton, 3}, {2, 1, kLButton, 0}, {128, 127, kRButton, 126},
    };
    for (const Case& c : cases) {
        ASelect select(&style, &fake, 7, kLabels, c.positions);
        fake.params[7] = valueOf(c.index, c.positions);
        // Stops here if the stored value does not read back as the starting index, since the step
        // would then be judged from the wrong place.
        ASSERT_EQ(select.getIndex(), c.index);
        EXPECT_TRUE(select.mouseDown(5, 5, c.buttons));
        EXPECT_TRUE(select.mouseUp(5, 5));
        EXPECT_EQ(select.getIndex(), c.expected) << c.positions << " from " << c.index;
    }
}

TEST_F(SelectTest, VerticalDragsCrossAllPositionsIn256Pixels) {
    struct Case {
        std::int32_t positions, index, dy, expected;
    };
    // One position takes 256 / positions pixels, and moving up raises the index. With 128
    // positions that is 2 pixels. With six it is about 42.7, so 43 pixels give one step and 255
    // give 5.98, cut to 5. Unlike clicks, drags stop at the ends: 300 pixels down from 3 ends at
    // 0.
    const std::vector<Case> cases = {
        {128, 10, -2, 11}, {128, 10, 2, 9}, {128, 0, -256, 127},
        {6, 0, -43, 1},    {6, 0, -255, 5}, {6, 3, 300, 0},
    };
    for (const Case& c : cases) {
        ASelect select(&style, &fake, 7, kLabels, c.positions);
        fake.params[7] = valueOf(c.index, c.positions);
        select.mouseDown(5, 100, kLButton);
        select.mouseDragged(5, 100 + c.dy);
        select.mouseUp(5, 100 + c.dy);
        EXPECT_EQ(select.getIndex(), c.expected) << c.positions << " " << c.dy;
    }
}

TEST_F(SelectTest, DragThatKeepsTheIndexDoesNotStepAtTheRelease) {
    ASelect select(&style, &fake, 7, kLabels, 6);
    fake.params[7] = 0.0F;
    select.mouseDown(5, 5, kLButton);
    select.mouseDragged(5, 40); // downwards from index 0: stays at 0
    // A release without a drag would count as a click and step to 1. The drag must cancel that
    // even though it left the index alone.
    select.mouseUp(5, 40);
    EXPECT_EQ(select.getIndex(), 0);
    // The edit is still closed properly when the gesture changed nothing.
    EXPECT_EQ(fake.edits(), (Log{"begin 7", "end 7"}));
}

TEST_F(SelectTest, DisabledSelectorIgnoresThePress) {
    ASelect select(&style, &fake, 7, kLabels, 6);
    select.setEnabled(false);
    EXPECT_FALSE(select.mouseDown(5, 5, kLButton));
    EXPECT_FALSE(select.mouseUp(5, 5));
    EXPECT_EQ(fake.writes, 0);
    // The whole log is checked, not just the edits, so a refused press must leave no trace at all.
    EXPECT_TRUE(fake.log.empty());
}

class SliderTest : public ClockFixture {
protected:
    SliderTest() { fake.names[3] = "Attack"; }
    // The tests below rely on 26 and 57 for where the popup appears and on 42 as the handle
    // position at value 0.
    ASliderStyle style{nullptr, 26, 57, 26, 15, 42};
};

TEST_F(SliderTest, HandleFollowsTheValue) {
    ASlider slider(&style, &fake, 3);
    // The handle sits at 42 * (1 - value) with the fraction dropped, 0 being the top: 0.25 gives
    // 31.5 and so 31, and 0.99 gives 0.42 and so 0.
    const std::vector<std::pair<float, std::int32_t>> cases = {
        {0.0F, 42}, {1.0F, 0}, {0.5F, 21}, {0.25F, 31}, {0.99F, 0}};
    for (const auto& [value, handle] : cases) {
        fake.setParameter(3, value);
        EXPECT_EQ(slider.getHandlePosition(), handle) << value;
    }
}

TEST_F(SliderTest, DragsAt128PixelsPerRangeOr2000WhenFine) {
    struct Case {
        float start;
        std::int32_t buttons, dy;
        float expected;
    };
    // 64 pixels down is 64 / 128 = 0.5 of the range, or 64 / 2000 = 0.032 when fine, which both
    // shift and the right button select. Results are held to 0..1: 100 pixels up from 0.5 would
    // reach 1.28 and stores 1.
    const std::vector<Case> cases = {
        {1.0F, kLButton, 64, 0.5F},   {1.0F, kLButton | kShift, 64, 0.968F},
        {1.0F, kRButton, 64, 0.968F}, {0.5F, kLButton, -100, 1.0F},
        {0.2F, kLButton, 128, 0.0F},  {0.5F, kLButton, -32, 0.75F},
    };
    for (const Case& c : cases) {
        ASlider slider(&style, &fake, 3);
        root.addComponent(&slider);
        fake.params[3] = c.start;
        // The fake outlives each case, so its log is emptied to leave only this drag's edit marks
        // for the check below.
        fake.log.clear();
        slider.mouseDown(10, 20, c.buttons);
        slider.mouseDragged(10, 20 + c.dy);
        slider.mouseUp(10, 20 + c.dy);
        EXPECT_NEAR(fake.params[3], c.expected, 1e-6) << c.start << " " << c.dy;
        EXPECT_EQ(fake.edits(), (Log{"begin 3", "end 3"}));
    }
}

TEST_F(SliderTest, HoverShowsThePopupOnlyAfterASecondAndLeavingHidesIt) {
    fake.hoverPopups = true;
    ASlider slider(&style, &fake, 3);
    slider.setPosition(100, 100);
    root.addComponent(&slider);
    slider.mouseMoved(5, 5);
    // The wait must be exceeded, not just reached: at exactly 1000 nothing shows, and one tick
    // later the next idle call opens the popup.
    advance(1000);
    slider.idle();
    EXPECT_EQ(root.getWindow(), nullptr);
    advance(1);
    slider.idle();
    ASSERT_EQ(root.getWindow(), static_cast<AWindow*>(slider.getValuePopup()));
    // Beside the slider: right of it and below it.
    EXPECT_EQ(slider.getValuePopup()->getX(), 126);
    // The slider stands at (100, 100), so its size of 26 by 57 puts the popup at 126 and 157.
    EXPECT_EQ(slider.getValuePopup()->getY(), 157);
    slider.mouseLeft();
    EXPECT_EQ(root.getWindow(), nullptr);
}

TEST_F(SliderTest, CtrlClickOpensTheMidiWindowOnlyForALearnableParameter) {
    // Parameter 3 is not learnable yet, so control is ignored and the click runs as an ordinary
    // edit.
    ASlider plain(&style, &fake, 3);
    root.addComponent(&plain);
    plain.mouseDown(5, 5, kLButton | kControl);
    plain.mouseUp(5, 5);
    EXPECT_EQ(root.getWindow(), nullptr);
    EXPECT_EQ(fake.edits(), (Log{"begin 3", "end 3"}));

    fake.learnable.insert(3);
    fake.log.clear();
    ASlider learnable(&style, &fake, 3);
    learnable.setPosition(600, 450);
    root.addComponent(&learnable);
    learnable.mouseDown(5, 5, kLButton | kControl);
    learnable.mouseUp(5, 5);
    ASSERT_NE(root.getWindow(), nullptr);
    // The value popup is found through the same getWindow(), so this tells the MIDI window from
    // it.
    EXPECT_FALSE(root.getWindow()->isPopup());
    // Left of and above the slider, past the thresholds 500 and 400.
    EXPECT_EQ(root.getWindow()->getX(), 600 - 200);
    EXPECT_EQ(root.getWindow()->getY(), 450 - 114);
    EXPECT_TRUE(fake.edits().empty()); // no edit began, so none ends
}

TEST_F(SliderTest, DisabledSliderTakesNoPress) {
    ASlider slider(&style, &fake, 3);
    slider.setEnabled(false);
    EXPECT_FALSE(slider.mouseDown(5, 5, kLButton));
    EXPECT_FALSE(slider.mouseDragged(5, 40));
    slider.mouseUp(5, 40);
    EXPECT_EQ(fake.writes, 0);
    EXPECT_TRUE(fake.edits().empty());
}

class SwitchTest : public ClockFixture {};

TEST_F(SwitchTest, PressesStoreTheMiddleOfTheNextPositionsBand) {
    struct Case {
        std::int32_t positions;
        std::vector<float> stored;
    };
    // A press stores (position + 0.5) / positions, which keeps the value clear of the band edges.
    // With three positions, starting from 0, that is 1.5 / 3, then 2.5 / 3, then 0.5 / 3 after the
    // wrap.
    const std::vector<Case> cases = {
        {2, {0.75F, 0.25F, 0.75F}},
        {3, {0.5F, 5.0F / 6.0F, 1.0F / 6.0F}},
        {4, {0.375F, 0.625F, 0.875F, 0.125F}},
    };
    for (const Case& c : cases) {
        ASwitchStyle style(nullptr, 20, 20, c.positions, true);
        ASwitch sw(&style, &fake, 9);
        fake.params[9] = 0.0F;
        // No value is reset between presses, so each one steps on from what the last one stored.
        for (float expected : c.stored) {
            EXPECT_TRUE(sw.mouseDown(5, 5, kLButton));
            EXPECT_NEAR(fake.params[9], expected, 1e-6) << c.positions;
        }
    }
    EXPECT_EQ(fake.edits().front(), "begin 9");
}

TEST_F(SwitchTest, InvertedSwitchStoresTheComplement) {
    ASwitchStyle style(nullptr, 20, 20, 2, true);
    ASwitch sw(&style, &fake, 9);
    sw.setInverted(1.0);
    fake.params[9] = 1.0F; // reads 0
    EXPECT_EQ(sw.getPosition(), 0);
    sw.mouseDown(5, 5, kLButton);
    // The next position is 1, whose middle is 0.75; the complement 0.25 is stored and reads back
    // as position 1.
    EXPECT_NEAR(fake.params[9], 0.25F, 1e-6);
    EXPECT_EQ(sw.getPosition(), 1);
}

TEST_F(SwitchTest, DisabledSwitchTakesNoPress) {
    ASwitchStyle style(nullptr, 20, 20, 2, true);
    ASwitch sw(&style, &fake, 9);
    sw.setEnabled(false);
    EXPECT_FALSE(sw.mouseDown(5, 5, kLButton));
    EXPECT_EQ(fake.writes, 0);
}

TEST_F(SwitchTest, DisabledFrameOnlyWhenTheStripHoldsOne) {
    // Each frame one colour: frame i has red 40 i + 20.
    auto strip = [](int frames) {
        std::vector<std::uint32_t> px(static_cast<std::size_t>(4 * 4 * frames));
        // A 4 x 4 frame is 16 pixels and the frames are stacked downwards, so i / 16 is the frame
        // number.
        for (int i = 0; i < frames * 16; ++i)
            px[static_cast<std::size_t>(i)] =
                0xff000000u | (static_cast<std::uint32_t>(40 * (i / 16) + 20) << 16);
        return new CBitmap(4, 4 * frames, px.data());
    };
    for (int frames : {2, 3}) {
        CBitmap* bitmap = strip(frames);
        ASwitchStyle style(bitmap, 4, 4, 2, false);
        EXPECT_EQ(style.disabledFrame, frames == 3);
        ASwitch sw(&style, &fake, 9);
        fake.params[9] = 0.75F; // position 1
        sw.setEnabled(false);
        COffscreenContext context(nullptr, 4, 4);
        sw.draw(&context, 0, 0);
        // With three frames the one after the two positions is drawn, red 40 * 2 + 20 = 100. With
        // two there is no spare, so the frame of position 1 is drawn, red 60.
        EXPECT_EQ(context.getPoint(CPoint(2, 2)).red, frames == 3 ? 100 : 60) << frames;
        bitmap->forget();
    }
}

TEST_F(SwitchTest, KickButtonWritesOneWhilePressedAndZeroAtTheRelease) {
    ASwitchStyle style(nullptr, 21, 21, 2, false);
    for (const bool inverted : {false, true}) {
        AKickButton kick(&style, &fake, 12);
        kick.setInverted(inverted ? 1.0 : 0.0);
        fake.log.clear();
        EXPECT_TRUE(kick.mouseDown(5, 5, kLButton));
        EXPECT_TRUE(kick.isPressed());
        // Inversion swaps the two stored values but not the pressed state, which follows the mouse
        // alone.
        EXPECT_EQ(fake.params[12], inverted ? 0.0F : 1.0F);
        EXPECT_TRUE(kick.mouseUp(5, 5));
        EXPECT_FALSE(kick.isPressed());
        EXPECT_EQ(fake.params[12], inverted ? 1.0F : 0.0F);
        EXPECT_EQ(fake.edits(), (Log{"begin 12", "end 12"}));
    }
    AKickButton disabled(&style, &fake, 12);
    disabled.setEnabled(false);
    fake.log.clear();
    EXPECT_FALSE(disabled.mouseDown(5, 5, kLButton));
    // The release after a refused press must not log an end without its begin.
    disabled.mouseUp(5, 5);
    EXPECT_TRUE(fake.edits().empty());
}

} // namespace
} // namespace tw::gui::controls_test
