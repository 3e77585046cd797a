// The component tree: incremental redraw on a recording context, repaint of removed children,
// press routing with fall-through and the active child, hover, keys and the idle walk.
#include "tests/gui/gui_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tw::gui::test {
namespace {

// A root panel 300 x 200 with two children, drawn once so the tree is up to date.
struct TwoChildren {
    // Declaration order matters: the log is handed to each probe's constructor, so it has to exist
    // first. The root comes before its children and so is destroyed after them, which lets each
    // child still leave a living panel.
    EventLog log;
    ProbePanel root{"root", log};
    Probe lower{"lower", log, kRedCColor};
    Probe upper{"upper", log, kBlueCColor};
    RecordingContext context{300, 200};

    TwoChildren(CRect lowerRect, CRect upperRect) {
        root.setBounds(0, 0, 300, 200);
        lower.setBounds(lowerRect.left, lowerRect.top, lowerRect.width(), lowerRect.height());
        upper.setBounds(upperRect.left, upperRect.top, upperRect.width(), upperRect.height());
        root.addComponent(&lower);
        root.addComponent(&upper);
        DrawnAreas drawn;
        root.redraw(&context, 0, 0, drawn);
        // Forgets what the first full draw logged and painted, so a test sees only the events and
        // pixels it causes itself.
        log.clear();
        context.ops.clear();
    }
};

TEST(ComponentTree, UpToDateTreeDrawsNothingAndReportsNoArea) {
    TwoChildren tree({10, 10, 60, 60}, {100, 10, 150, 60});
    EXPECT_TRUE(tree.root.isUpToDate());
    DrawnAreas drawn;
    tree.root.redraw(&tree.context, 0, 0, drawn);
    EXPECT_TRUE(drawn.isEmpty());
    EXPECT_TRUE(tree.log.empty());
    EXPECT_EQ(tree.context.pixelsTouched(), 0);
}

TEST(ComponentTree, FirstRedrawDrawsInFullAndLeavesEveryoneUpToDate) {
    NestedTree tree;
    RecordingContext context(400, 300);
    DrawnAreas drawn;
    tree.root.redraw(&context, 0, 0, drawn);
    // One area is enough although three components drew: the rack and the knob lie inside the
    // root's rectangle, so their areas are absorbed by it.
    EXPECT_EQ(areasOf(drawn), std::vector<CRect>{CRect(0, 0, 400, 300)});
    // The order is part of the check. A parent's background has to come before its children, or it
    // would paint over them.
    EXPECT_EQ(tree.log, (EventLog{"root background 0,0,400,300 at 0,0",
                                  "rack background 100,50,300,250 at 0,0", "knob draw 110,60"}));
    EXPECT_TRUE(tree.root.isUpToDate());
    EXPECT_TRUE(tree.knob.isUpToDate());
}

// Only the lower child changed: the upper one is drawn again in full when it overlaps or
// touches the lower one, and left alone when apart.
TEST(ComponentTree, RedrawDrawsWhatASiblingPaintedOver) {
    struct Case {
        const char* name;
        CRect upper;
        bool upperDrawn;
        CRect reported;
    };
    // The lower child ends at x = 60. An upper child starting at 60 shares only an edge with it,
    // or only a corner, and still counts as touching; one starting at 61 leaves a gap of one pixel
    // and is not drawn. When both are drawn, the report is the rectangle around them: {10, 10, 60,
    // 60} and {60, 60, 80, 80} give {10, 10, 80, 80}.
    const Case cases[] = {
        {"overlapping", {40, 40, 90, 90}, true, {10, 10, 90, 90}},
        {"touching", {60, 10, 100, 60}, true, {10, 10, 100, 60}},
        {"touching corner", {60, 60, 80, 80}, true, {10, 10, 80, 80}},
        {"disjoint", {61, 10, 100, 60}, false, {10, 10, 60, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoChildren tree({10, 10, 60, 60}, c.upper);
        tree.lower.invalidate();
        // Only the child was invalidated. The root has to answer for its whole subtree, or a
        // caller asking the root alone would miss the change.
        EXPECT_FALSE(tree.root.isUpToDate());
        DrawnAreas drawn;
        tree.root.redraw(&tree.context, 0, 0, drawn);
        EXPECT_EQ(areasOf(drawn), std::vector<CRect>{c.reported});
        // The lower child comes first, so that the upper one ends up on top where the two overlap.
        EventLog expected{"lower draw 10,10"};
        if (c.upperDrawn)
            expected.push_back("upper draw " + std::to_string(c.upper.left) + "," +
                               std::to_string(c.upper.top));
        EXPECT_EQ(tree.log, expected);
        EXPECT_TRUE(tree.root.isUpToDate());
        // Each child drew within its own rectangle.
        for (const DrawOp& op : tree.context.ops) {
            EXPECT_TRUE(op.clip == CRect(10, 10, 60, 60) || op.clip == c.upper);
        }
    }
}

// Two children that changed far apart are reported as two areas, not the rectangle spanning
// both; areas that touch are one.
TEST(ComponentTree, ChangesApartAreReportedApart) {
    TwoChildren tree({10, 10, 60, 60}, {200, 100, 250, 150});
    tree.lower.invalidate();
    tree.upper.invalidate();
    DrawnAreas drawn;
    tree.root.redraw(&tree.context, 0, 0, drawn);
    // The extra parentheses keep the macro from splitting its argument at the commas, since braces
    // do not group for the preprocessor.
    EXPECT_EQ(areasOf(drawn), (std::vector<CRect>{{10, 10, 60, 60}, {200, 100, 250, 150}}));
    // Two squares of 50 x 50 make 5000 pixels; the rectangle spanning both, {10, 10, 250, 150},
    // would have cost 240 * 140 = 33600.
    EXPECT_EQ(tree.context.pixelsTouched(), 2 * 50 * 50);
}

TEST(DrawnAreas, MergesWhatOverlapsOrTouchesAndKeepsTheRestApart) {
    struct Case {
        const char* name;
        std::vector<CRect> added;
        std::vector<CRect> kept;
    };
    // A merge can set off another one. In "bridged", the third area overlaps two that were apart,
    // and all three become one. In "grown into a third", {10, 0, 12, 10} closes the gap between 10
    // and 12, giving {0, 0, 20, 10}; that still ends short of 30, so the other area stays. The
    // expected order counts too: the merged area is listed after the one left alone.
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 10, 10}, {20, 0, 30, 10}}},
        {"touching", {{0, 0, 10, 10}, {10, 5, 20, 15}}, {{0, 0, 20, 15}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 20, 20}}, {{0, 0, 20, 20}}},
        {"bridged", {{0, 0, 10, 10}, {40, 0, 50, 10}, {8, 2, 42, 4}}, {{0, 0, 50, 10}}},
        {"grown into a third",
         {{0, 0, 10, 10}, {30, 0, 40, 10}, {12, 0, 20, 10}, {10, 0, 12, 10}},
         {{30, 0, 40, 10}, {0, 0, 20, 10}}},
        {"empty ones left out", {{5, 5, 5, 9}, kNoArea, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnAreas areas;
        for (const CRect& r : c.added)
            areas.add(r);
        EXPECT_EQ(areasOf(areas), c.kept);
    }

    // Beyond the limit a new area joins the one it enlarges least.
    DrawnAreas row;
    // Each area is 10 wide and starts 100 after the last, so none of them merge and the list is
    // filled exactly to its limit.
    for (int i = 0; i < static_cast<int>(DrawnAreas::kMaxAreas); ++i)
        row.add(CRect(i * 100, 0, i * 100 + 10, 10));
    // Touches nothing, as it starts 2 pixels after the area that ends at 310. Joining that one
    // only stretches it from 310 to 320, while every other area would have to grow much further.
    // The area at 300 is the fourth, so the check needs a limit of at least four.
    row.add(CRect(312, 0, 320, 10));
    const std::vector<CRect> kept = areasOf(row);
    EXPECT_EQ(kept.size(), DrawnAreas::kMaxAreas);
    EXPECT_NE(std::find(kept.begin(), kept.end(), CRect(300, 0, 320, 10)), kept.end());
    // The joined area ends at 320, so a rectangle starting there shares its edge. The next one
    // starts 10 pixels further on and stops at 390, short of 400, where a fifth area would begin.
    EXPECT_TRUE(row.touches(CRect(320, 0, 330, 10)));
    EXPECT_FALSE(row.touches(CRect(330, 0, 390, 10)));
}

TEST(ComponentTree, ChangedUpperChildLeavesTheLowerAlone) {
    TwoChildren tree({10, 10, 60, 60}, {40, 40, 90, 90});
    tree.upper.invalidate();
    DrawnAreas drawn;
    tree.root.redraw(&tree.context, 0, 0, drawn);
    // The lower child is not drawn again although the two overlap: it lies beneath, so painting
    // the upper one leaves nothing of it to restore.
    EXPECT_EQ(tree.log, (EventLog{"upper draw 40,40"}));
    EXPECT_EQ(areasOf(drawn), std::vector<CRect>{CRect(40, 40, 90, 90)});
    EXPECT_EQ(tree.context.pixelsTouched(), 50 * 50);
}

TEST(ComponentTree, RemovedChildIsRepaintedWithWhatLayUnderIt) {
    TwoChildren tree({10, 10, 60, 60}, {40, 40, 90, 90});
    tree.root.removeComponent(&tree.upper);
    EXPECT_EQ(tree.root.getDamagedArea(), CRect(40, 40, 90, 90));
    // A pending repaint keeps the tree from counting as up to date.
    EXPECT_FALSE(tree.root.isUpToDate());
    DrawnAreas drawn;
    tree.root.redraw(&tree.context, 0, 0, drawn);
    EXPECT_EQ(areasOf(drawn), std::vector<CRect>{CRect(40, 40, 90, 90)});
    // The repaint is confined to the vacated rectangle. The background fills it first, then the
    // lower child draws only the part of itself inside: {10, 10, 60, 60} cut by {40, 40, 90, 90}
    // is {40, 40, 60, 60}.
    EXPECT_EQ(tree.log,
              (EventLog{"root background 40,40,90,90 at 40,40", "lower drawRect 40,40,60,60"}));
    // This point lay under the removed child alone, so the background shows; (50, 50) lay in the
    // overlap, so the lower child's red shows.
    EXPECT_EQ(tree.context.getPoint(CPoint(80, 80)), kGreyCColor);
    EXPECT_EQ(tree.context.getPoint(CPoint(50, 50)), kRedCColor);
    EXPECT_TRUE(tree.root.isUpToDate());
    tree.log.clear();
    // Starts from an empty collection, so anything found in it afterwards comes from the second
    // redraw. Finding nothing shows that the first redraw used up the pending damage.
    drawn = DrawnAreas();
    tree.root.redraw(&tree.context, 0, 0, drawn);
    EXPECT_TRUE(drawn.isEmpty());
    EXPECT_TRUE(tree.log.empty());
}

TEST(ComponentTree, SecondRemovalBeforeTheRedrawRepaintsBoth) {
    TwoChildren tree({10, 10, 60, 60}, {100, 100, 150, 150});
    tree.root.removeComponent(&tree.lower);
    tree.root.removeComponent(&tree.upper);
    DrawnAreas drawn;
    tree.root.redraw(&tree.context, 0, 0, drawn);
    // Pending damage is kept as one rectangle, unlike the drawn areas. The second removal has to
    // enlarge it rather than replace it, or the first child would stay on the screen.
    EXPECT_EQ(areasOf(drawn), std::vector<CRect>{CRect(10, 10, 150, 150)});
    EXPECT_EQ(tree.context.getPoint(CPoint(20, 20)), kGreyCColor);
    EXPECT_EQ(tree.context.getPoint(CPoint(120, 120)), kGreyCColor);
}

TEST(ComponentTree, RemovingAStrangerDoesNothing) {
    TwoChildren tree({10, 10, 60, 60}, {100, 100, 150, 150});
    EventLog other;
    Probe stranger("stranger", other);
    // As large as the root, so any damage recorded for it by mistake would show.
    stranger.setBounds(0, 0, 300, 200);
    tree.root.removeComponent(&stranger);
    EXPECT_TRUE(tree.root.getDamagedArea().isEmpty());
    EXPECT_TRUE(tree.root.isUpToDate());
}

TEST(ComponentTree, PressGoesToTheUpperChildFirstAndFallsThrough) {
    TwoChildren tree({10, 10, 60, 60}, {40, 40, 90, 90});
    tree.upper.takesPress = false;
    EXPECT_TRUE(tree.root.mouseDown(50, 50, 1));
    // Each child gets the press in its own coordinates: (50, 50) is (10, 10) for the child at (40,
    // 40) and (40, 40) for the one at (10, 10). A child that refuses gets its exit before the next
    // one is tried.
    EXPECT_EQ(tree.log, (EventLog{"upper enter", "upper down 10,10 1", "upper exit", "lower enter",
                                  "lower down 40,40 1"}));
    EXPECT_EQ(tree.root.getActiveChild(), &tree.lower);
    tree.log.clear();
    // The point (55, 57) lies over the upper child as well, yet only the active child hears of it:
    // drags and releases follow the press, not the position.
    EXPECT_TRUE(tree.root.mouseDragged(55, 57));
    EXPECT_TRUE(tree.root.mouseUp(55, 57));
    EXPECT_EQ(tree.log, (EventLog{"lower dragged 45,47", "lower up 45,47"}));

    tree.log.clear();
    tree.upper.takesPress = true;
    EXPECT_TRUE(tree.root.mouseDown(50, 50, 4));
    // The lower child's exit comes only now: a release does not end its turn, the next press that
    // goes to another child does.
    EXPECT_EQ(tree.log, (EventLog{"lower exit", "upper enter", "upper down 10,10 4"}));
}

TEST(ComponentTree, PressNobodyTakesIsRefused) {
    TwoChildren tree({10, 10, 60, 60}, {40, 40, 90, 90});
    tree.lower.takesPress = false;
    tree.upper.takesPress = false;
    EXPECT_FALSE(tree.root.mouseDown(50, 50, 1));
    EXPECT_EQ(tree.root.getActiveChild(), nullptr);
    EXPECT_FALSE(tree.root.mouseDragged(51, 51));
    EXPECT_FALSE(tree.root.mouseUp(51, 51));
    // No child lies at this point, so the press is refused without anyone being asked.
    EXPECT_FALSE(tree.root.mouseDown(250, 150, 1));
}

// A press taken before it reaches a panel makes that panel forget its own active child, so a
// later drag or release never reaches a control pressed earlier.
TEST(ComponentTree, PressTakenAboveANestedPanelClearsItsActiveChild) {
    NestedTree tree;
    Probe cover("cover", tree.log);
    cover.setBounds(250, 40, 100, 100); // over the rack's right part
    tree.root.addComponent(&cover);

    ASSERT_TRUE(tree.root.mouseDown(115, 65, 1));
    EXPECT_EQ(tree.rack.getActiveChild(), &tree.knob);
    tree.root.mouseUp(115, 65);
    // Inside both the rack and the cover; the cover was added later, lies on top and takes the
    // press, so the rack never sees it.
    ASSERT_TRUE(tree.root.mouseDown(260, 60, 1));
    EXPECT_EQ(tree.root.getActiveChild(), &cover);
    EXPECT_EQ(tree.rack.getActiveChild(), nullptr);
    tree.log.clear();
    // Calls the rack directly, in its own coordinates, as a late drag would reach it.
    EXPECT_FALSE(tree.rack.mouseDragged(20, 20));
    EXPECT_FALSE(tree.rack.mouseUp(20, 20));
    EXPECT_TRUE(tree.log.empty());
}

TEST(ComponentTree, DeletedChildLeavesItsPanel) {
    EventLog log;
    ProbePanel root("root", log);
    root.setBounds(0, 0, 100, 100);
    auto knob = std::make_unique<Probe>("knob", log);
    knob->setBounds(10, 10, 20, 20);
    root.addComponent(knob.get());
    ASSERT_TRUE(root.mouseDown(15, 15, 1));
    // Destroys the child while it is the active one. It has to take itself out of the panel, or
    // the drag below would go through a dangling pointer.
    knob.reset();
    EXPECT_EQ(root.getChildCount(), 0);
    EXPECT_EQ(root.getActiveChild(), nullptr);
    EXPECT_FALSE(root.mouseDragged(16, 16));
    EXPECT_EQ(root.getDamagedArea(), CRect(10, 10, 30, 30));
}

TEST(ComponentTree, MovingAChildToAnotherPanelTakesItOutOfTheFirst) {
    EventLog log;
    ProbePanel slotA("slotA", log), slotB("slotB", log);
    auto module = std::make_unique<Probe>("module", log);
    module->setBounds(0, 0, 50, 20);
    slotA.addComponent(module.get());
    // There is no removal beforehand: adding to the second panel has to detach the child from the
    // first, which keeps the vacated rectangle to repaint.
    slotB.addComponent(module.get());
    EXPECT_FALSE(slotA.contains(module.get()));
    EXPECT_EQ(slotA.getDamagedArea(), CRect(0, 0, 50, 20));
    EXPECT_EQ(module->getParent(), &slotB);
    module.reset();
    EXPECT_EQ(slotB.getChildCount(), 0);
}

TEST(ComponentTree, HoverFollowsTheChildThatTakesTheMove) {
    TwoChildren tree({10, 10, 60, 60}, {100, 10, 150, 60});
    EXPECT_TRUE(tree.root.mouseMoved(20, 20));
    EXPECT_EQ(tree.root.getHoverChild(), &tree.lower);
    EXPECT_TRUE(tree.root.mouseMoved(110, 20));
    EXPECT_EQ(tree.root.getHoverChild(), &tree.upper);
    EXPECT_FALSE(tree.root.mouseMoved(250, 150));
    EXPECT_EQ(tree.root.getHoverChild(), nullptr);
    // The new child takes the move before the old one is told that the pointer left, hence "upper
    // moved" ahead of "lower left".
    EXPECT_EQ(tree.log,
              (EventLog{"lower moved 10,10", "upper moved 10,10", "lower left", "upper left"}));
}

TEST(ComponentTree, KeysGoFirstToLastUntilTaken) {
    TwoChildren tree({10, 10, 60, 60}, {100, 10, 150, 60});
    VstKeyCode key{'a', 0, 0};
    EXPECT_FALSE(tree.root.onKeyDown(key));
    tree.lower.takesKey = true;
    EXPECT_TRUE(tree.root.onKeyDown(key));
    // The first key is refused by both, so both are asked. The second is taken by the lower child,
    // and the upper one is not asked again.
    EXPECT_EQ(tree.log, (EventLog{"lower key", "upper key", "lower key"}));
}

TEST(ComponentTree, IdleWalkStopsWhenAChildChangesTheList) {
    EventLog log;
    ProbePanel root("root", log);
    Probe a("a", log), b("b", log), c("c", log), added("added", log);
    root.addComponent(&a);
    root.addComponent(&b);
    root.addComponent(&c);
    bool once = true;
    b.onIdle = [&] {
        // Adds a child only on the first pass; doing so on each pass would cut every walk short at
        // b.
        if (once) root.addComponent(&added);
        once = false;
    };
    root.idle();
    // The walk ends after b, whose callback changed the list, so c misses this pass and gets its
    // turn in the next one.
    EXPECT_EQ(log, (EventLog{"a idle", "b idle"}));
    log.clear();
    root.idle();
    EXPECT_EQ(log, (EventLog{"a idle", "b idle", "c idle", "added idle"}));
}

TEST(ComponentTree, FindsTheDeepestComponentAndGlobalPositions) {
    NestedTree tree;
    EXPECT_EQ(tree.root.findComponentAt(115, 65), &tree.knob);
    EXPECT_EQ(tree.root.findComponentAt(105, 55), &tree.rack);
    EXPECT_EQ(tree.root.findComponentAt(5, 5), &tree.root);
    // The knob's own x of 10 plus the rack's 100.
    EXPECT_EQ(tree.knob.getGlobalX(false), 110);
    EXPECT_EQ(tree.knob.getGlobalY(true), 60); // no frame control: root coordinates
    EXPECT_EQ(tree.root.getGlobalX(false), 0);
    EXPECT_EQ(tree.knob.getFrame(), nullptr);
}

TEST(ComponentTree, DisablingInvalidatesOnlyOnChange) {
    EventLog log;
    Probe knob("knob", log);
    RecordingContext context(10, 10);
    DrawnAreas drawn;
    // Drawn first, so that a later "not up to date" can come only from setEnabled.
    knob.redraw(&context, 0, 0, drawn);
    knob.setEnabled(true);
    EXPECT_TRUE(knob.isUpToDate());
    knob.setEnabled(false);
    EXPECT_FALSE(knob.isUpToDate());
    EXPECT_FALSE(knob.isEnabled());
}

} // namespace
} // namespace tw::gui::test
