// Jacks: styles, drawing from the parameter (lamp, bypass overlay, modulation frames,
// highlight), registration, and where presses go.
#include "tests/gui_cables/cables_fixture.h"

#include "gui/value_popups.h"
#include "platform/gui/bitmap.h"

#include <gtest/gtest.h>

namespace tw::gui::test {
namespace {

// A strip of frames of size x size, frame i filled with (i, 100, 200).
CBitmap* strip(int size, int frames) {
    // The frames lie one below the other, so frame f begins size * size * f pixels into the buffer
    // and the bitmap is size wide and size * frames high.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size * frames));
    for (int f = 0; f < frames; ++f) {
        // The frame number goes into bits 16 to 23, the red channel, which lets a test tell from
        // one drawn pixel which frame it sees. Green and blue are the same in each frame.
        for (int p = 0; p < size * size; ++p)
            pixels[static_cast<std::size_t>(f * size * size + p)] =
                0xFF000000u | (static_cast<std::uint32_t>(f) << 16) | (100u << 8) | 200u;
    }
    // The caller takes over the reference that new creates and gives it up with forget, as the
    // destructor of Jacks does.
    return new CBitmap(size, size * frames, pixels.data());
}

struct Jacks : ::testing::Test {
    // The body runs before the members are destroyed, so the rig still exists while these
    // references are dropped.
    ~Jacks() override {
        lampBitmap->forget();
        overlayBitmap->forget();
        modulationBitmap->forget();
    }
    // The frame a jack shows, read from the red channel of its middle pixel.
    int shownFrame(ACable* jack) {
        // Redrawing first makes the pixel reflect the latest parameter values. Offset 10, 10 is
        // the middle of the 20 x 20 jacks used here, well inside a highlight frame drawn along the
        // border.
        rig.redraw();
        return rig.driver.pixel(jack->getX() + 10, jack->getY() + 10).red;
    }

    CableRig rig;
    CBitmap* lampBitmap = strip(20, 2);
    CBitmap* overlayBitmap = strip(20, 1);
    CBitmap* modulationBitmap = strip(20, 64);
};

TEST(JackStyle, FourArgumentsGiveOneFrameAndGreenIsTransparent) {
    CBitmap bitmap(9000);
    // Starting from red proves that the green found below was set by the style's constructor,
    // which changes the bitmap it is given.
    bitmap.setTransparentColor(kRedCColor);
    const AJackStyle four(&bitmap, 19, 19, true);
    EXPECT_EQ(four.frameCount, 1);
    EXPECT_EQ(four.bypassOverlay, nullptr);
    EXPECT_FALSE(four.lamp);
    EXPECT_EQ(bitmap.getTransparentColor(), (CColor{0, 255, 0, 255}));
    const AJackStyle five(&bitmap, 20, 20, false, 64);
    EXPECT_EQ(five.frameCount, 64);
    EXPECT_FALSE(five.transparent);
    // A null bitmap must be accepted even with transparency asked for, when there is no bitmap to
    // set the colour on.
    const AJackStyle none(nullptr, 19, 19, true);
    EXPECT_EQ(none.width, 19);
}

TEST_F(Jacks, KindsSizesAndRegistration) {
    ACableInput* in = rig.input(40, 100, 100, "Filter 1");
    ACableOutput* out = rig.output(7, 200, 100, "LFO 1");
    EXPECT_EQ(in->getJackKind(), 1);
    EXPECT_EQ(out->getJackKind(), 2);
    EXPECT_EQ(in->getWidth(), 19);
    EXPECT_EQ(in->getHeight(), 19);
    EXPECT_EQ(in->getModuleName(), "Filter 1");
    EXPECT_EQ(out->getModuleName(), "LFO 1");
    EXPECT_EQ(in->getConnectionManager(), &rig.manager);
    // The jack registers itself as a receptor of its parameter, once; that is how later parameter
    // changes reach it.
    EXPECT_EQ(rig.fake.gui.countReceptor(40, in), 1);
    ACableOutput plain(&rig.jackStyle, &rig.fake, 3, "Out", 1);
    EXPECT_EQ(plain.getColourKind(), 5);
    {
        // The inner scope ends the jack's life before the last check, which shows that its
        // destructor takes the registration back.
        ACableInput gone(&rig.jackStyle, &rig.fake, 41, "In", 1);
        EXPECT_EQ(rig.fake.gui.countReceptor(41, &gone), 1);
    }
    EXPECT_EQ(rig.fake.gui.countReceptor(41, nullptr), 0);
}

TEST_F(Jacks, BypassMarkFollowsMinusTwoAndShowsTheOverlay) {
    AJackStyle style(lampBitmap, 20, 20, false);
    style.bypassOverlay = overlayBitmap;
    ACableInput* in = rig.input(40, 100, 100, "Filter 1", 1, &style);
    EXPECT_TRUE(in->canBypassDefault());
    // The value -2 comes twice with -1 between, so the mark has to be cleared as well as set, and
    // plain unplugged (-1) must not count as bypassed.
    const std::pair<float, bool> values[] = {
        {-2.0F, true}, {-1.0F, false}, {-2.0F, true}, {12.0F, false}, {0.0F, false}};
    for (const auto& [value, marked] : values) {
        rig.fake.setParameter(40, value);
        EXPECT_EQ(in->isBypassMarked(), marked) << value;
    }
    rig.fake.setParameter(40, -2.0F);
    EXPECT_EQ(shownFrame(in), 0); // the overlay's top frame over the jack
    EXPECT_FALSE(rig.input(41, 300, 100, "Filter 2")->canBypassDefault());
    // Built while bypassed: marked from the start.
    rig.fake.params[42] = -2.0F;
    // The -2 was written straight into params, not through setParameter, so no change is announced
    // and the constructor has to read the current value itself.
    ACableInput built(&style, &rig.fake, 42, "In", 1);
    EXPECT_TRUE(built.isBypassMarked());
}

TEST_F(Jacks, ALampStyleLightsForEverySource) {
    AJackStyle style(lampBitmap, 20, 20, false);
    style.lamp = true;
    ACableInput* in = rig.input(40, 100, 100, "Trig", 1, &style);
    // Source 0 is a real source and lights the lamp like source 12; the negative values for
    // unplugged and bypassed leave frame 0.
    const std::pair<float, int> cases[] = {{0.0F, 1}, {12.0F, 1}, {-1.0F, 0}, {-2.0F, 0}};
    for (const auto& [value, frame] : cases) {
        rig.fake.setParameter(40, value);
        EXPECT_EQ(shownFrame(in), frame) << value;
    }
}

TEST_F(Jacks, AModulationInputShowsItsAmountFrameOrFrame31) {
    AJackStyle style(modulationBitmap, 20, 20, false, 64);
    AModulationInput* in = rig.modulationInput(40, 41, 100, 100, "Filter 1", &style);
    // Besides its source parameter 40, the input listens to its amount parameter 41, so a change
    // of either can alter the frame.
    EXPECT_EQ(rig.fake.gui.countReceptor(41, in), 1);
    struct Case {
        float source, amount;
        int frame;
    };
    // With a source, the frame is the amount times 63, cut off and not rounded: 0.5 gives 31.5 and
    // frame 31, 0.25 gives 15.75 and frame 15. Without one, frame 31 shows whatever the amount is,
    // as the 0.9 and 0.0 cases check.
    const Case cases[] = {{-1, 0.9F, 31}, {-2, 0.0F, 31}, {3, 0.0F, 0},
                          {3, 0.5F, 31},  {3, 1.0F, 63},  {3, 0.25F, 15}};
    for (const Case& c : cases) {
        rig.fake.setParameter(40, c.source);
        rig.fake.setParameter(41, c.amount);
        EXPECT_EQ(shownFrame(in), c.frame) << c.source << " " << c.amount;
    }
}

TEST_F(Jacks, AHighlightedJackIsFramed) {
    ACableOutput* out = rig.output(7, 200, 100, "LFO 1");
    out->setHighlight(true);
    rig.redraw();
    const CColor frame{224, 192, 0, 255};
    // The jack is 19 x 19 at (200, 100), so its last column is 218 and its last row 118. The three
    // points are two opposite corners and one point on the right side.
    EXPECT_EQ(rig.driver.pixel(200, 100), frame);
    EXPECT_EQ(rig.driver.pixel(218, 118), frame);
    EXPECT_EQ(rig.driver.pixel(218, 105), frame);
    out->setHighlight(false);
    rig.redraw();
    EXPECT_NE(rig.driver.pixel(200, 100), frame);
}

TEST_F(Jacks, DraggingTheAmountAtTheEdgeOfAConnectedModulationInput) {
    AJackStyle style(modulationBitmap, 20, 20, false, 64);
    AModulationInput* in = rig.modulationInput(40, 41, 100, 100, "Filter 1", &style);
    // A source must be plugged in first, since on an unplugged input the edge starts a cable
    // instead.
    rig.fake.setParameter(40, 3);
    struct Case {
        int localX, localY, buttons;
        float expected;
    };
    // 64 pixels up from 0.25: 128 pixels a full range, or 2000 with Shift.
    const Case cases[] = {{5, 10, 1, 0.75F}, {14, 10, 1, 0.75F}, {10, 2, 9, 0.282F}};
    // Local x 5 and 14 lie just outside the centre area, and y 2 lies above it. The first two
    // cases add 64 / 128 = 0.5 to 0.25; the third holds Shift (8) with the left button (1) and
    // adds 64 / 2000 = 0.032.
    for (const Case& c : cases) {
        rig.fake.setParameter(41, 0.25F);
        rig.fake.log.clear();
        rig.driver.moveTo(100 + c.localX, 100 + c.localY);
        rig.driver.press(c.buttons);
        // Press mode 2 is an amount drag, 1 a cable drag and 0 no press in progress.
        EXPECT_EQ(in->getPressMode(), 2);
        ASSERT_NE(in->getValuePopup(), nullptr);
        EXPECT_EQ(rig.root->getWindow(), static_cast<AWindow*>(in->getValuePopup()));
        rig.driver.moveTo(100 + c.localX, 100 + c.localY - 64);
        rig.driver.release();
        EXPECT_NEAR(rig.fake.params[41], c.expected, 1e-6) << c.localX << "," << c.localY;
        // The amount drag must leave the source alone, so the cable stays plugged.
        EXPECT_EQ(rig.fake.params[40], 3.0F);
        EXPECT_EQ(in->getPressMode(), 0);
        EXPECT_EQ(in->getValuePopup(), nullptr);
        EXPECT_EQ(rig.root->getWindow(), nullptr);
        EXPECT_TRUE(rig.fake.edits().empty()); // no edit brackets for the amount
    }
    // Far down: limited to 0.
    rig.driver.drag(105, 110, {{105, 400}});
    // The drag covers 290 pixels, more than two full ranges, so the unlimited result would be far
    // below 0.
    EXPECT_EQ(rig.fake.params[41], 0.0F);
}

TEST_F(Jacks, TheCentreOfAModulationInputOrAnUnpluggedOneStartsACable) {
    AJackStyle style(modulationBitmap, 20, 20, false, 64);
    AModulationInput* in = rig.modulationInput(40, 41, 100, 100, "Filter 1", &style);
    rig.output(3, 300, 100, "LFO 1");
    rig.fake.setParameter(40, 3);
    // These are opposite corners of the centre area, which spans 6 to 13 both ways; one pixel
    // further out, at 5 or 14, the amount drag begins.
    for (const CPoint p : {CPoint(6, 6), CPoint(13, 13)}) {
        rig.fake.setParameter(40, 3);
        rig.driver.moveTo(100 + p.x, 100 + p.y);
        rig.driver.press(1);
        EXPECT_EQ(in->getPressMode(), 1);
        EXPECT_TRUE(rig.manager.isDragging());
        EXPECT_EQ(rig.fake.params[40], -1.0F); // the cord came off
        rig.driver.release();                  // dropped back on the same input: plugged again
        EXPECT_FALSE(rig.manager.isDragging());
        EXPECT_EQ(rig.fake.params[40], 3.0F);
    }
    // Unplugged: even the edge starts a cable drag from the input.
    rig.fake.setParameter(40, -1);
    // Local point (1, 10) would drag the amount if a source were plugged in.
    rig.driver.moveTo(101, 110);
    rig.driver.press(1);
    EXPECT_EQ(rig.manager.getDragInput(), in);
    rig.driver.release();
}

TEST_F(Jacks, CtrlOnAConnectedModulationInputOpensItsMidiWindowBesideIt) {
    AJackStyle style(modulationBitmap, 20, 20, false, 64);
    AModulationInput* left = rig.modulationInput(40, 41, 100, 100, "Filter 1", &style);
    AModulationInput* right = rig.modulationInput(42, 43, 600, 400, "Filter 2", &style);
    // Only the amounts are marked learnable, not the sources 40 and 42.
    rig.fake.learnable = {41, 43};
    rig.fake.setParameter(40, 3);
    rig.fake.setParameter(42, 3);
    rig.driver.click(110, 110, 1 | 16);
    AWindow* window = rig.root->getWindow();
    ASSERT_NE(window, nullptr);
    // The window's top left corner meets the jack's bottom right corner: a jack at (100, 100), 20
    // pixels wide and high, puts it at (120, 120).
    EXPECT_EQ(window->getX(), left->getX() + 20);
    EXPECT_EQ(window->getY(), left->getY() + 20);
    rig.driver.click(610, 410, 1 | 16);
    window = rig.root->getWindow();
    ASSERT_NE(window, nullptr);
    // For the jack further right and down, the window goes to the opposite side, its bottom right
    // corner on the jack's top left corner.
    EXPECT_EQ(window->getX(), right->getX() - window->getWidth());
    EXPECT_EQ(window->getY(), right->getY() - window->getHeight());
    EXPECT_FALSE(rig.manager.isDragging());
    rig.root->closeWindow(nullptr);
}

TEST_F(Jacks, PressesGoToTheMenuOrTheDragByButtonAndPlane) {
    ACableInput* plane1 = rig.input(40, 100, 100, "Filter 1");
    ACableInput* plane2 = rig.input(50, 200, 100, "Filter 1", 2);
    ACableOutput* out2 = rig.output(60, 300, 100, "LFO 1", 2);
    rig.driver.click(105, 105, 4); // right button: the menu
    EXPECT_EQ(rig.manager.getMenuJack(), plane1);
    EXPECT_NE(rig.driver.shownMenu(), nullptr);
    rig.driver.dismissMenu();
    rig.driver.click(105, 105, 1 | 8); // Shift: the menu too
    EXPECT_EQ(rig.manager.getMenuJack(), plane1);
    rig.driver.dismissMenu();
    rig.driver.moveTo(205, 105); // left button on plane 2: its menu, never a drag
    rig.driver.press(1);
    EXPECT_EQ(rig.manager.getMenuJack(), plane2);
    EXPECT_FALSE(rig.manager.isDragging());
    rig.driver.release();
    rig.driver.dismissMenu();
    rig.driver.moveTo(305, 105); // an output of plane 2: nothing at all
    rig.driver.press(1);
    // The menu jack was plane2 a moment ago, so null also shows that it does not outlast its menu.
    EXPECT_EQ(rig.manager.getMenuJack(), nullptr);
    EXPECT_FALSE(rig.manager.isDragging());
    EXPECT_EQ(rig.driver.shownMenu(), nullptr);
    rig.driver.release();
    EXPECT_EQ(out2->getJackKind(), 2);
    plane1->setEnabled(false); // a disabled jack does not take the press
    // The handlers are called directly, in the jack's own coordinates, to check that they
    // themselves refuse the press and the drag.
    EXPECT_FALSE(plane1->mouseDown(5, 5, 1));
    EXPECT_FALSE(plane1->mouseDragged(5, 5));
    EXPECT_FALSE(rig.manager.isDragging());
}

TEST_F(Jacks, DisconnectUnplugsThroughTheInstrument) {
    ACableInput* in = rig.input(40, 100, 100, "Filter 1");
    rig.fake.setParameter(40, 12);
    in->disconnect();
    EXPECT_EQ(rig.fake.params[40], -1.0F);
    // Unplugging is bracketed as exactly one edit of the source parameter, unlike the amount drag,
    // which logs no brackets.
    EXPECT_EQ(rig.fake.edits(), (Log{"begin 40", "end 40"}));
    EXPECT_EQ(in->getSource(), -1);
}

} // namespace
} // namespace tw::gui::test
