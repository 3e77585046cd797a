// The keyboard's key hit table and key states, lamp timing on the fake clock, the XY pad's
// drags and handle frames, hit zones and highlight frames.
#include "gui/bitmap_cache.h"
#include "gui/controls/hit_zone.h"
#include "gui/controls/joystick.h"
#include "gui/controls/keyboard.h"
#include "gui/controls/lamp.h"
#include "gui/controls/switch.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/offscreen_context.h"
#include "tests/gui_controls/controls_fixture.h"

#include <vector>

namespace tw::gui::controls_test {
namespace {

class KeyboardTest : public ClockFixture {
protected:
    KeyboardTest() { retainBitmapCache(); }
    ~KeyboardTest() override { releaseBitmapCache(); }
};

TEST_F(KeyboardTest, KeyHitTable) {
    struct Case {
        std::int32_t x, y, note; // -1: nothing plays
    };
    const std::vector<Case> cases = {
        {160, 100, 48},     // octave 1, C
        {151 + 14, 10, 49}, // C sharp, inside its drawn key
        {160, 10, 48},      // r = 9: left of the C sharp, the C under the pointer
        {151 + 70, 10, 53}, // r = 70, between the black keys: F
        {151 + 14, 0, 48},  // above the black key's top edge: white
        {151 + 14, 74, 48}, // below its lower edge
        {151 + 32, 73, 49}, // its last column and row
        {151 + 33, 40, 50}, // just right of it: D
        {38, 40, 39},
        {79, 40, 42},
        {102, 40, 44},
        {125, 40, 46},
        {143, 40, 46},
        {144, 40, 47},            // B right of the A sharp
        {4 * 151 + 140, 100, 95}, // B of the top octave
        {755 + 21, 100, 96},
        {755 + 21, 10, 96},
        {755 + 22, 100, -1},
        {2000, 50, -1},
    };
    for (const Case& c : cases) {
        AKeyboard keyboard(&fake);
        fake.log.clear();
        EXPECT_TRUE(keyboard.mouseDown(c.x, c.y, kLButton));
        keyboard.mouseUp(c.x, c.y);
        if (c.note < 0) {
            EXPECT_TRUE(fake.log.empty()) << c.x << "," << c.y;
        } else {
            const std::string n = std::to_string(c.note);
            EXPECT_EQ(fake.log, (Log{"on " + n + " 64", "off " + n})) << c.x << "," << c.y;
        }
    }
}

TEST_F(KeyboardTest, KeysLightOnlyWhenTheNoteComesBack) {
    AKeyboard keyboard(&fake);
    keyboard.mouseDown(160, 100, kLButton);
    EXPECT_FALSE(keyboard.isKeyLit(12));
    keyboard.markUpToDate();
    keyboard.setKeyState(35, 1); // outside: nothing but a redraw
    EXPECT_FALSE(keyboard.isUpToDate());
    keyboard.setKeyState(96, 1);
    EXPECT_TRUE(keyboard.isKeyLit(60));
    keyboard.setKeyState(48, 1);
    EXPECT_TRUE(keyboard.isKeyLit(12));
    keyboard.setKeyState(48, 0);
    EXPECT_FALSE(keyboard.isKeyLit(12));
    keyboard.setEnabled(false);
    fake.log.clear();
    EXPECT_FALSE(keyboard.mouseDown(160, 100, kLButton));
    keyboard.mouseUp(160, 100); // the earlier press still ends its note
    EXPECT_EQ(fake.log, (Log{"off 48"}));
}

class LampTest : public ClockFixture {
protected:
    ASwitchStyle style{nullptr, 18, 17, 2, true};
};

TEST_F(LampTest, LightsAtOnceAndGoesOutAHundredMillisecondsAfterTheLastOn) {
    ALamp lamp(&style);
    lamp.setState(1);
    lamp.setState(0);
    EXPECT_EQ(lamp.getState(), 1);
    struct Step {
        std::int64_t advance;
        std::int32_t set; // -1: only idle
        std::int32_t state;
    };
    const std::vector<Step> steps = {
        {100, -1, 1},                           // at the off time: still lit
        {1, -1, 0},                             // after it: out at the idle
        {0, 1, 1},    {60, 1, 1},  {60, 0, 1},  // on again 60 ms later holds it
        {40, -1, 1},  {1, -1, 0},  {500, 0, 0}, // off while out: nothing
        {0, 1, 1},    {200, 0, 0},              // off long after the last on: out at once
    };
    for (const Step& s : steps) {
        advance(s.advance);
        if (s.set >= 0) lamp.setState(s.set);
        lamp.idle();
        EXPECT_EQ(lamp.getState(), s.state) << "at " << gTestNow;
    }
}

TEST_F(LampTest, PaintsItsParentsBackgroundUnderItsFrame) {
    std::vector<std::uint32_t> px(18 * 34, 0xff00ff00u); // all transparent but one pixel a frame
    px[8 * 18 + 9] = 0xffff0000u;
    px[(17 + 8) * 18 + 9] = 0xff0000ffu;
    CBitmap* bitmap = new CBitmap(18, 34, px.data());
    ASwitchStyle lampStyle(bitmap, 18, 17, 2, true);
    ALamp lamp(&lampStyle);
    lamp.setPosition(10, 10);
    root.addComponent(&lamp);
    COffscreenContext context(nullptr, 40, 40, kWhiteCColor);
    for (const bool reversed : {false, true}) {
        lampStyle.reversed = reversed;
        for (const std::int32_t state : {0, 1}) {
            lamp.setState(state);
            advance(200);
            lamp.idle();
            lamp.draw(&context, 10, 10);
            EXPECT_EQ(context.getPoint(CPoint(11, 11)), (CColor{52, 54, 58, 255}));
            const bool red = (state == 0) != reversed;
            EXPECT_EQ(context.getPoint(CPoint(19, 18)), red ? kRedCColor : kBlueCColor);
        }
    }
    root.removeComponent(&lamp);
    bitmap->forget();
}

class PadTest : public ClockFixture {
protected:
    // The editor's pad: field 84 x 81, handle 22 x 19.
    AJoystickStyle style{nullptr, nullptr, nullptr, 84, 81, 10, 10, 22, 19, 64, 60, 0};
};

TEST_F(PadTest, DragMovesBothValuesTwoHundredPixelsPerRange) {
    struct Case {
        float x0, y0;
        std::int32_t dx, dy;
        float x1, y1;
    };
    const std::vector<Case> cases = {
        {0.8F, 0.5F, 100, 0, 0.3F, 0.5F},
        {0.5F, 0.5F, -50, 50, 0.75F, 0.25F},
        {0.1F, 0.9F, 100, -100, 0.0F, 1.0F},
        {0.5F, 0.5F, 0, 0, 0.5F, 0.5F},
    };
    for (const Case& c : cases) {
        fake.params[20] = c.x0;
        fake.params[21] = c.y0;
        AJoystick pad(&style, &fake, 20, 21);
        fake.log.clear();
        pad.mouseDown(40, 40, kLButton);
        pad.mouseDragged(40 + c.dx, 40 + c.dy);
        pad.mouseUp(40 + c.dx, 40 + c.dy);
        EXPECT_NEAR(pad.getXValue(), c.x1, 1e-6);
        EXPECT_NEAR(pad.getYValue(), c.y1, 1e-6);
        EXPECT_NEAR(fake.params[20], c.x1, 1e-6);
        EXPECT_EQ(fake.edits(), (Log{"begin 20", "begin 21", "end 20", "end 21"}));
    }
}

TEST_F(PadTest, HandleFramesRunInASerpentineAndFollowTheValues) {
    struct Case {
        float x, y;
        std::int32_t frame;
        CPoint at;
    };
    const std::vector<Case> cases = {
        {1.0F, 1.0F, 0, {-1, 1}},   {0.0F, 1.0F, 8, {63, 1}},   {1.0F, 0.875F, 17, {-1, 8}},
        {0.0F, 0.875F, 9, {63, 8}}, {0.5F, 0.5F, 40, {31, 31}}, {0.0F, 0.0F, 80, {63, 61}},
        {1.0F, 0.0F, 72, {-1, 61}},
    };
    AJoystick pad(&style, &fake, 20, 21);
    for (const Case& c : cases) {
        fake.setParameter(20, c.x);
        fake.setParameter(21, c.y);
        EXPECT_EQ(pad.getHandleFrame(), c.frame) << c.x << "," << c.y;
        EXPECT_EQ(pad.getHandlePosition().x, c.at.x);
        EXPECT_EQ(pad.getHandlePosition().y, c.at.y);
    }
}

TEST_F(PadTest, CtrlClickOpensTheDoubleWindowOnlyWhenBothAreLearnable) {
    AJoystick pad(&style, &fake, 20, 21);
    pad.setBounds(100, 350, 84, 81);
    root.addComponent(&pad);
    fake.learnable = {20};
    pad.mouseDown(5, 5, kLButton | kControl);
    pad.mouseUp(5, 5);
    EXPECT_EQ(root.getWindow(), nullptr);
    fake.learnable = {20, 21};
    pad.mouseDown(5, 5, kLButton | kControl);
    pad.mouseUp(5, 5);
    ASSERT_NE(root.getWindow(), nullptr);
    // Right of the pad; above it, y being past 320.
    EXPECT_EQ(root.getWindow()->getRect(), CRect(184, 350 - 212, 384, 350));
}

struct ZoneListener : AHitZoneListener {
    void hitZoneClicked(std::int32_t zoneId) override { zones.push_back(zoneId); }
    std::vector<std::int32_t> zones;
};

class ZoneTest : public ClockFixture {};

TEST_F(ZoneTest, HitZoneReportsAndTheCadreLightsWhileHovered) {
    ZoneListener listener;
    AHitZone zone(4, &listener);
    zone.setBounds(10, 10, 50, 50);
    AHighlightCadre cadre;
    cadre.setBounds(10, 10, 50, 50);
    root.addComponent(&zone);
    root.addComponent(&cadre); // on top, but presses pass through it
    root.mouseDown(20, 20, kLButton);
    root.mouseUp(20, 20);
    EXPECT_EQ(listener.zones, (std::vector<std::int32_t>{4}));
    root.mouseMoved(20, 20);
    EXPECT_TRUE(cadre.isLit());
    root.markUpToDate();
    root.mouseMoved(200, 200);
    EXPECT_FALSE(cadre.isLit());
    EXPECT_FALSE(root.AComponent::isUpToDate()); // the parent repaints to erase the frame
    zone.setEnabled(false);
    root.mouseDown(20, 20, kLButton);
    EXPECT_EQ(listener.zones.size(), 1U);
}

} // namespace
} // namespace tw::gui::controls_test
