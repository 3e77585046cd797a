// The cord set: colours and shades, drawing, hit test, filter, reorder, capacity, stale cords
// and the redraw box.
#include "gui/cables/cable_set_view.h"
#include "gui/component.h"
#include "platform/gui/offscreen_context.h"

#include <gtest/gtest.h>

namespace {

struct CordSet : ::testing::Test {
    CordSet() { set.setSize(1010, 1360); }
    // Takes the cords' drawn points from the ropes (the hit test and reorder work on them).
    void drawAll() { set.draw(&context, 500, 300, 0.001, CRect(0, 0, 1010, 1360)); }
    CableCord* add(double x1, double y1, double x2, double y2, std::int32_t kind = 5) {
        CableCord* cord = set.addCable(x1, y1, x2, y2, nullptr);
        cord->setColourKind(kind);
        return cord;
    }

    CableSetView set;
    COffscreenContext context{nullptr, 1010, 600};
};

TEST(CordColours, KindsShadesAndSelectedColour) {
    const std::pair<int, CColor> kinds[] = {{1, {255, 192, 160, 255}},
                                            {2, {224, 208, 160, 255}},
                                            {3, {192, 224, 192, 255}},
                                            {4, {160, 192, 224, 255}},
                                            {5, {224, 224, 224, 255}}};
    CablePhysics physics;
    for (const auto& [kind, colour] : kinds) {
        CableCord cord(0, 0, 10, 10, &physics, nullptr);
        cord.setColourKind(kind);
        EXPECT_EQ(cord.polyline().shades[255], colour) << kind;
        EXPECT_EQ(cord.polyline().shades[0], (CColor{40, 40, 40, 255})) << kind;
    }
    CableCord cord(0, 0, 10, 10, &physics, nullptr);
    EXPECT_EQ(cord.polyline().shades[255], kWhiteCColor); // white until a kind is set
    cord.setColourKind(1);
    // c - trunc((c - 40) (255 - i) / 255) per channel; selected: c - trunc((c - 255) 128 / 255).
    EXPECT_EQ(cord.polyline().shades[64], (CColor{94, 79, 71, 255}));
    EXPECT_EQ(cord.polyline().selectedColour, (CColor{255, 223, 207, 255}));
    cord.setColourKind(7); // outside 1..5: colours stay
    EXPECT_EQ(cord.polyline().shades[255], (CColor{255, 192, 160, 255}));
    EXPECT_EQ(cord.getColourKind(), 7);
}

TEST_F(CordSet, DrawsFiveStrokesWithTheShadedTopStroke) {
    CableCord* cord = add(100, 100, 490, 100, 4);
    drawAll();
    // The top stroke's middle is the colour itself, its ends level 192.
    EXPECT_EQ(context.getPoint(CPoint(295, 100)), (CColor{160, 192, 224, 255}));
    EXPECT_EQ(context.getPoint(CPoint(105, 100)), cord->polyline().shades[192]);
    // The wider strokes show beside it: width 5 alone at y 102, widths 5 and 4 at y 98.
    EXPECT_EQ(context.getPoint(CPoint(295, 102)), cord->polyline().shades[64]);
    EXPECT_EQ(context.getPoint(CPoint(295, 98)), cord->polyline().shades[106]);
    set.getPhysics()->shading = false;
    drawAll();
    EXPECT_EQ(context.getPoint(CPoint(295, 100)), cord->polyline().shades[234]);
    set.select(cord);
    drawAll();
    EXPECT_EQ(context.getPoint(CPoint(295, 100)), cord->polyline().selectedColour);
}

TEST_F(CordSet, HitTestWithinFourPixelsLeavingOutTheEndSegments) {
    add(0, 100, 390, 100); // flat
    add(600, 0, 600, 390); // steep
    add(800, 50, 800, 50); // no length
    drawAll();
    struct Case {
        int x, y;
        bool hit;
    };
    const Case cases[] = {{200, 104, true},  {200, 96, true},  {200, 105, false}, {7, 100, true},
                          {5, 100, false},   {384, 100, true}, {385, 100, false}, {604, 200, true},
                          {605, 200, false}, {600, 5, false},  {804, 54, true},   {805, 50, false}};
    for (const Case& c : cases)
        EXPECT_EQ(set.cordAt(c.x, c.y) != nullptr, c.hit) << c.x << "," << c.y;
}

TEST_F(CordSet, TheTopmostShownCordIsHit) {
    CableCord* under = add(0, 100, 390, 100, 1);
    CableCord* over = add(0, 101, 390, 101, 2);
    drawAll();
    EXPECT_EQ(set.cordAt(200, 100), over);
    set.getCableFilter()->hideColours(2);
    EXPECT_EQ(set.cordAt(200, 100), under);
    set.getCableFilter()->setSelectedOnly(true);
    EXPECT_EQ(set.cordAt(200, 100), nullptr);
    set.select(over);
    EXPECT_EQ(set.cordAt(200, 100), over);
}

TEST(CordFilter, HidesByKindShowsAllOrOnlyTheSelected) {
    CablePhysics physics;
    CableCord a(0, 0, 1, 1, &physics, nullptr), b(0, 0, 1, 1, &physics, nullptr),
        none(0, 0, 1, 1, &physics, nullptr);
    a.setColourKind(1);
    b.setColourKind(5);
    CableFilter filter;
    EXPECT_FALSE(filter.isHidden(&a));
    EXPECT_TRUE(filter.isHidden(&none)); // kind 0
    filter.hideColours(1 | 16);
    EXPECT_TRUE(filter.isChanged());
    EXPECT_TRUE(filter.isHidden(&a));
    EXPECT_TRUE(filter.isHidden(&b));
    filter.showColours(16);
    EXPECT_FALSE(filter.isHidden(&b));
    filter.setShowAll(true);
    EXPECT_FALSE(filter.isHidden(&a));
    EXPECT_FALSE(filter.isHidden(&none));
    filter.setSelected(&b);
    filter.setSelectedOnly(true);
    EXPECT_TRUE(filter.isHidden(&a));
    EXPECT_FALSE(filter.isHidden(&b));
}

TEST_F(CordSet, AddingTheSameEndsReturnsTheHeldCord) {
    CableCord* cord = set.addCable(10, 20, 300, 40, nullptr);
    EXPECT_EQ(set.addCable(300, 40, 10, 20, nullptr), cord);
    EXPECT_EQ(set.addCable(10, 20, 300, 40, nullptr), cord);
    EXPECT_EQ(set.getCount(), 1);
    EXPECT_FALSE(set.isSetChanged()); // adding leaves the flag alone
}

TEST_F(CordSet, AFullSetRefusesANewCord) {
    for (int i = 0; i < CableSetView::kCapacity; ++i)
        ASSERT_NE(add(0, i, 100, i), nullptr);
    EXPECT_EQ(set.addCable(0, 1000, 100, 1000, nullptr), nullptr);
    EXPECT_EQ(set.getCount(), 500);
    EXPECT_EQ(set.addCable(100, 7, 0, 7, nullptr), set.getCord(7)); // held cords still found
}

TEST_F(CordSet, RemovingStaleCordsKeepsOrderAndForgetsTheSelection) {
    CableCord* a = add(0, 0, 10, 0);
    CableCord* b = add(0, 10, 10, 10);
    CableCord* c = add(0, 20, 10, 20);
    set.select(b);
    drawAll();
    set.clearUsedMarks();
    a->setUsed(true);
    c->setUsed(true);
    set.removeStale();
    ASSERT_EQ(set.getCount(), 2);
    EXPECT_EQ(set.getCord(0), a);
    EXPECT_EQ(set.getCord(1), c);
    EXPECT_EQ(set.getCableFilter()->getSelected(), nullptr);
    EXPECT_TRUE(set.isSetChanged());
    EXPECT_EQ(set.dirtyBox(), CRect(0, 0, 1010, 1360)); // the whole panel for one draw
    drawAll();
    EXPECT_FALSE(set.isSetChanged());
    set.clearUsedMarks();
    a->setUsed(true);
    c->setUsed(true);
    set.removeStale(); // nothing went
    EXPECT_FALSE(set.isSetChanged());
}

TEST_F(CordSet, DirtyBoxUnitesTheMovingCordsDrawnBoxes) {
    CableCord* a = add(100, 100, 200, 100);
    add(300, 300, 400, 300);
    EXPECT_TRUE(set.needsRedraw());
    drawAll();
    EXPECT_FALSE(set.needsRedraw());
    EXPECT_EQ(set.dirtyBox(), kNoArea);
    a->swing(0, 3);
    EXPECT_TRUE(set.needsRedraw());
    // Where it was drawn and where it is now, widened by 5.
    EXPECT_EQ(set.dirtyBox(), CRect(95, 95, 206, 109));
    set.getCableFilter()->hideColours(16);
    EXPECT_TRUE(set.needsRedraw()); // the filter changed
    drawAll();
    EXPECT_FALSE(set.needsRedraw()); // hidden cords never count as moving
}

// Only the cords whose look a selection changes are drawn again: the one selected and the one
// that was; selecting the selected cord again changes nothing. With only the selected cord
// shown they appear and vanish; a cord of a hidden kind stays out of sight.
TEST_F(CordSet, SelectingRedrawsOnlyTheCordsWhoseLookChanged) {
    CableCord* a = add(100, 100, 200, 100, 1);
    CableCord* b = add(300, 300, 400, 300, 2);
    CableCord* c = add(500, 500, 600, 500, 3);
    drawAll();
    const CRect boxA = a->drawnBox();
    const CRect boxB = b->drawnBox();
    const CRect both = CRect(boxA).unite(boxB);
    struct Step {
        const char* what;
        bool selectedOnly;
        std::uint8_t hiddenKinds;
        CableCord* select;
        CRect dirty;
    };
    const Step steps[] = {{"a", false, 0, a, boxA},
                          {"a again", false, 0, a, kNoArea},
                          {"b", false, 0, b, both},
                          {"none", false, 0, nullptr, boxB},
                          {"none again", false, 0, nullptr, kNoArea},
                          {"a alone shown", true, 0, a, boxA},
                          {"b alone shown", true, 0, b, both},
                          {"b alone shown again", true, 0, b, kNoArea},
                          {"c of a hidden kind", false, 4, c, boxB}};
    for (const Step& step : steps) {
        CableFilter& filter = *set.getCableFilter();
        filter.setSelectedOnly(step.selectedOnly);
        filter.showColours(0xff);
        filter.hideColours(step.hiddenKinds);
        drawAll(); // a filter change draws the whole set
        set.select(step.select);
        EXPECT_EQ(set.needsRedraw(), !step.dirty.isEmpty()) << step.what;
        EXPECT_EQ(set.dirtyBox(), step.dirty) << step.what;
        EXPECT_EQ(filter.getSelected(), step.select) << step.what;
    }
}

// A lies under B; B's end crosses A's middle, which is deeper: one reorder step puts A on top.
TEST_F(CordSet, ReorderRunsOneStepEvery500Milliseconds) {
    CableCord* a = add(0, 100, 390, 100);
    CableCord* b = add(195, 60, 195, 400);
    add(0, 1000, 500, 1000); // far away and longer than A: stays on top of it
    drawAll();
    set.step(500); // not more than 500 ms after 0
    EXPECT_EQ(set.getReorderPosition(), 0);
    EXPECT_EQ(set.getCord(0), a);
    set.step(501);
    EXPECT_EQ(set.getReorderPosition(), 1);
    EXPECT_EQ(set.getCord(0), b);
    EXPECT_EQ(set.getCord(1), a);
    set.step(1001);
    EXPECT_EQ(set.getReorderPosition(), 1);
    set.step(1002);
    EXPECT_EQ(set.getReorderPosition(), 2);
    set.step(1503);
    EXPECT_EQ(set.getReorderPosition(), 0);
    EXPECT_EQ(set.getCord(0), b); // settled
}

TEST_F(CordSet, CordsOfEqualDepthNeverSwap) {
    CableCord* a = add(0, 100, 390, 100);
    CableCord* b = add(0, 102, 390, 102);
    drawAll();
    EXPECT_FALSE(CableSetView::shouldSwap(*a, *b));
    EXPECT_FALSE(CableSetView::shouldSwap(*b, *a));
    for (int t = 1; t <= 8; ++t) {
        set.step(t * 501);
        EXPECT_EQ(set.getCord(0), a) << t;
    }
    // Apart, the longer cord goes on top.
    CableCord* shortCord = add(600, 500, 650, 500);
    CableCord* longCord = add(600, 900, 900, 900);
    drawAll();
    EXPECT_TRUE(CableSetView::shouldSwap(*longCord, *shortCord));
    EXPECT_FALSE(CableSetView::shouldSwap(*shortCord, *longCord));
}

} // namespace
