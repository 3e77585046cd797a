// The cable panel: cords drawn over the children, selection by click, window-move swing,
// redraw areas and the shading switch, in a headless editor.
#include "tests/gui_cables/cables_fixture.h"

#include <gtest/gtest.h>

namespace tw::gui::test {
namespace {

// A control that logs its presses.
class Knob : public AComponent {
public:
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        context->setFillColor(kGreyCColor);
        context->fillRect(rectAt(x, y));
    }
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t) override {
        presses.push_back(CPoint(x, y));
        return true;
    }
    std::vector<CPoint> presses;
};

// Records where offscreen copies land.
class CopyRecorder : public COffscreenContext {
public:
    CopyRecorder() : COffscreenContext(nullptr, 1016, 646) {}
    void drawSurface(Surface& source, const CRect& dest, const CPoint& srcOffset,
                     int opacity) override {
        copies.push_back(dest);
        COffscreenContext::drawSurface(source, dest, srcOffset, opacity);
    }
    std::vector<CRect> copies;
};

struct CablePanel : ::testing::Test {
    CablePanel() {
        rig.idle(); // first full draw
    }
    CableCord* cord(double x1, double y1, double x2, double y2, std::int32_t kind = 5) {
        CableCord* c = rig.root->getCableSet()->addCable(x1, y1, x2, y2, nullptr);
        c->setColourKind(kind);
        return c;
    }

    CableRig rig;
};

TEST_F(CablePanel, AClickOnACordSelectsItEvenOverAControl) {
    Knob knob;
    knob.setBounds(180, 80, 40, 40);
    rig.root->addComponent(&knob);
    CableCord* c = cord(100, 100, 400, 100);
    rig.redraw(); // drawn: the hit test works on the drawn points
    rig.driver.click(200, 103);
    EXPECT_EQ(rig.root->getCableSet()->getCableFilter()->getSelected(), c);
    EXPECT_TRUE(c->isSelected());
    EXPECT_TRUE(knob.presses.empty());
    rig.driver.click(200, 112); // beside the cord, on the knob
    EXPECT_EQ(rig.root->getCableSet()->getCableFilter()->getSelected(), nullptr);
    EXPECT_FALSE(c->isSelected());
    ASSERT_EQ(knob.presses.size(), 1u);
    EXPECT_EQ(knob.presses[0], CPoint(20, 32));
    rig.root->removeComponent(&knob);
}

TEST_F(CablePanel, HiddenCordsAreNeitherDrawnNorSelectable) {
    CableCord* c = cord(100, 100, 400, 100, 2);
    rig.redraw();
    const CColor drawn = rig.driver.pixel(250, 100);
    EXPECT_NE(drawn, (CColor{46, 48, 52, 255}));
    rig.root->showCableColour(2, false);
    rig.idle();
    EXPECT_EQ(rig.driver.pixel(250, 100), (CColor{46, 48, 52, 255}));
    rig.driver.click(250, 100);
    EXPECT_FALSE(c->isSelected());
    rig.root->showCableColour(2, true);
    rig.root->showSelectedCableOnly(true); // nothing selected: nothing shown
    rig.idle();
    EXPECT_EQ(rig.driver.pixel(250, 100), (CColor{46, 48, 52, 255}));
    rig.root->selectCord(c);
    rig.idle();
    EXPECT_EQ(rig.driver.pixel(250, 100), c->polyline().selectedColour);
}

TEST_F(CablePanel, WindowMovesSwingTheCordsAtMostFourPixelsEitherWay) {
    CableCord* c = cord(100, 100, 490, 100);
    const double x0 = c->point(20).x;
    struct Move {
        int x, y;
        double dx, dy; // point 20's displacement from the start (weight 1)
    };
    const Move moves[] = {
        {1000, 500, 0, 0},  // first position: nothing known before
        {1000, 500, 0, 0},  // same position: nothing
        {960, 500, 4, 0},   // 40 to the left: (1000 - 960) / 4 = 10, limited to 4
        {1000, 500, 0, 0},  // 40 to the right: -10, limited to -4
        {1003, 492, 0, 2},  // (1000 - 1003) / 4 = 0 (toward zero), (500 - 492) / 4 = 2
        {1003, 600, 0, -2}, // -25 limited to -4
    };
    for (const Move& m : moves) {
        rig.root->windowPositionChanged(m.x, m.y);
        EXPECT_NEAR(c->point(20).x - x0, m.dx, 1e-9) << m.x << "," << m.y;
        EXPECT_NEAR(c->point(20).y - 100.0, m.dy, 1e-9) << m.x << "," << m.y;
    }
}

TEST_F(CablePanel, AnIdleEditorWithCordsAtRestStopsRedrawing) {
    cord(100, 100, 490, 100);
    cord(200, 300, 600, 250, 3);
    for (int i = 0; i < 400; ++i)
        rig.idle(25); // ten seconds: the ropes settle
    rig.view->onIdle(rig.pointerX, rig.pointerY);
    EXPECT_TRUE(rig.root->isUpToDate());
    COffscreenContext context(nullptr, 1016, 646);
    DrawnAreas drawn;
    rig.root->redraw(&context, 0, 0, drawn);
    EXPECT_TRUE(drawn.isEmpty());
}

TEST_F(CablePanel, AMovingCordRedrawsItsOldAndNewBoxesOnly) {
    CableCord* c = cord(100, 100, 490, 100);
    cord(100, 400, 490, 400);
    rig.redraw();
    CRect box = c->drawnBox();
    c->swing(0, 3);
    box.unite(c->currentBox());
    EXPECT_EQ(box, CRect(95, 95, 496, 109));
    CopyRecorder context;
    DrawnAreas drawn;
    rig.root->redraw(&context, 0, 0, drawn);
    EXPECT_EQ(std::vector<CRect>(drawn.begin(), drawn.end()), std::vector<CRect>{box});
    // The copy from the offscreen covers both boxes; the cord then draws where it is now.
    EXPECT_EQ(context.copies, std::vector<CRect>{box});
    EXPECT_FALSE(c->isMoving());
    EXPECT_EQ(context.getPoint(CPoint(295, 103)), c->polyline().shades[255]);
}

// A window closed over a cord leaves a damaged area that the panel repaints into its offscreen
// copy; the copy must not keep the cord, or it would stay on screen after the cord went.
TEST_F(CablePanel, TheOffscreenCopyNeverHoldsCords) {
    class Box : public AWindow {
    public:
        Box() { setBounds(200, 80, 100, 60); }
        void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
            context->setFillColor(kBlueCColor);
            context->fillRect(rectAt(x, y));
        }
    } box;
    CableCord* c = cord(100, 100, 490, 100);
    rig.redraw();
    rig.root->openWindow(&box);
    rig.redraw();
    EXPECT_EQ(rig.driver.pixel(250, 100), kBlueCColor);
    rig.root->closeWindow(&box);
    rig.redraw();
    EXPECT_NE(rig.driver.pixel(250, 100), (CColor{46, 48, 52, 255}));
    c->setUsed(false);
    rig.root->getCableSet()->removeStale();
    rig.redraw();
    for (const int x : {150, 250, 400})
        EXPECT_EQ(rig.driver.pixel(x, 100), (CColor{46, 48, 52, 255})) << x;
}

TEST_F(CablePanel, TenSlowRedrawsSwitchTheShadingOffAndTenQuickOnesOn) {
    CableCord* c = cord(100, 100, 490, 100);
    COffscreenContext context(nullptr, 1016, 646);
    CablePhysics& physics = *rig.root->getCableSet()->getPhysics();
    const auto redraws = [&](int count, std::int64_t gap) {
        for (int i = 0; i < count; ++i) {
            c->swing(0, i % 2 == 0 ? 2 : -2); // keep it moving
            gTestNow += gap;
            DrawnAreas drawn;
            rig.root->redraw(&context, 0, 0, drawn);
        }
    };
    redraws(10, 150);
    EXPECT_TRUE(physics.shading); // ten redraws: the counter has not passed 9 yet
    redraws(1, 150);
    EXPECT_FALSE(physics.shading); // 1500 ms for ten redraws
    redraws(11, 100);
    EXPECT_TRUE(physics.shading); // exactly 1000 ms
    // A redraw with nothing moving starts the count again.
    redraws(5, 300);
    DrawnAreas drawn;
    rig.root->redraw(&context, 0, 0, drawn); // at rest now
    redraws(11, 50);
    EXPECT_TRUE(physics.shading);
}

TEST_F(CablePanel, StiffnessAndRepulsionReachThePhysics) {
    rig.root->setCableStiffness(2.5 + 17.5);
    EXPECT_EQ(rig.root->getCableStiffness(), 20.0);
    rig.root->setCableRepulsion(false);
    EXPECT_FALSE(rig.root->getCableSet()->getPhysics()->repulsionOn);
    rig.pointerX = 321;
    rig.pointerY = 123;
    rig.idle();
    EXPECT_EQ(rig.root->getCableSet()->getPhysics()->pointerX, 321.0);
    EXPECT_EQ(rig.root->getCableSet()->getPhysics()->pointerY, 123.0);
}

} // namespace
} // namespace tw::gui::test
