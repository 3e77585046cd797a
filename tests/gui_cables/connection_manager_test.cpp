// The connection manager in a headless editor: cable drags with the pointer, drops, menus and
// their tags, the cord rebuild from the parameters and its warning line; and a screenshot of a
// patched panel.
#include "tests/gui_cables/cables_fixture.h"

#include "gui/controls/tagged_option_menu.h"
#include "platform/gui/option_menu.h"

#include <gtest/gtest.h>

namespace tw::gui::test {
namespace {

struct Connections : ::testing::Test {
    Connections() {
        // Outputs 3 and 4 of "LFO 1", 9 of "Envelope 2" (kind 2), 12 of "Bode shifter".
        lfo3 = rig.output(3, 100, 100, "LFO 1");
        lfo4 = rig.output(4, 140, 100, "LFO 1");
        env9 = rig.output(9, 100, 200, "Envelope 2", 1, 2);
        bode12 = rig.output(12, 100, 300, "Bode shifter");
        // Inputs 40 and 41 of "Filter 1", 50 of "Envelope 2".
        in40 = rig.input(40, 600, 100, "Filter 1");
        in41 = rig.input(41, 640, 100, "Filter 1");
        in50 = rig.input(50, 600, 300, "Envelope 2");
        rig.idle();
    }
    // The texts of a menu's entries.
    static std::vector<std::string> texts(const COptionMenu* menu) {
        std::vector<std::string> out;
        for (int i = 0; i < menu->getNbEntries(); ++i)
            out.push_back(menu->getEntryText(i));
        return out;
    }
    bool allHighlighted(const std::vector<ACable*>& jacks, bool on) {
        return std::all_of(jacks.begin(), jacks.end(),
                           [on](ACable* j) { return j->isHighlighted() == on; });
    }

    CableRig rig;
    ACableOutput* lfo3;
    ACableOutput* lfo4;
    ACableOutput* env9;
    ACableOutput* bode12;
    ACableInput* in40;
    ACableInput* in41;
    ACableInput* in50;
};

TEST_F(Connections, DraggingFromAnOutputToAnInputConnectsItAsOneEdit) {
    rig.driver.moveTo(105, 106);
    rig.driver.press(1);
    EXPECT_TRUE(rig.manager.isDragging());
    EXPECT_EQ(rig.manager.getDragOutput(), lfo3);
    EXPECT_EQ(rig.manager.getStartPoint(), CPoint(109, 109)); // the centre, halves truncated
    EXPECT_TRUE(allHighlighted({in40, in41, in50}, true));
    EXPECT_TRUE(allHighlighted({lfo3, lfo4, env9}, false));
    EXPECT_TRUE(rig.view->isAutoScroll());
    rig.driver.moveTo(400, 200);
    EXPECT_EQ(rig.manager.getCurrentPoint(), CPoint(400, 200));
    rig.idle(600); // the rebuild makes the dragged cord
    CableCord* dragged = rig.manager.getDraggedCord();
    ASSERT_NE(dragged, nullptr);
    EXPECT_TRUE(dragged->getMoving());
    EXPECT_TRUE(dragged->isSelected());
    EXPECT_EQ(dragged->getColourKind(), 5);
    EXPECT_EQ(dragged->getUserData(), nullptr);
    rig.driver.moveTo(500, 150);
    EXPECT_EQ(dragged->point(39).x, 500.0); // the free end follows the pointer
    rig.driver.moveTo(607, 112);
    rig.fake.log.clear();
    rig.driver.release();
    EXPECT_FALSE(rig.manager.isDragging());
    EXPECT_FALSE(dragged->getMoving());
    EXPECT_EQ(rig.manager.getCurrentPoint(), CPoint(609, 109)); // snapped to the input's centre
    EXPECT_EQ(rig.fake.params[40], 3.0F);
    EXPECT_EQ(rig.fake.edits(), (Log{"begin 40", "end 40"}));
    EXPECT_TRUE(allHighlighted({in40, in41, in50}, false));
    EXPECT_FALSE(rig.view->isAutoScroll());
    // The next rebuild keeps the dropped cord as the connection's cord, from input to output.
    rig.idle(600);
    CableSetView& set = *rig.root->getCableSet();
    ASSERT_EQ(set.getCount(), 1);
    EXPECT_EQ(set.getCord(0), dragged);
    EXPECT_EQ(dragged->getUserData(), in40);
}

// A held cord costs the X server only what changes on screen: held still, nothing is shown
// however many rebuilds pass; moved, where it was drawn and where it is drawn now.
TEST_F(Connections, AHeldCordShowsOnlyWhereItMoves) {
    rig.driver.moveTo(105, 106);
    rig.driver.press(1);
    rig.driver.moveTo(400, 250);
    rig.idle(600); // the rebuild makes the dragged cord
    CableCord* cord = rig.manager.getDraggedCord();
    ASSERT_NE(cord, nullptr);
    for (int i = 0; i < 2000 && !cord->isResting(); ++i)
        rig.idle();
    ASSERT_TRUE(cord->isResting());
    rig.idle(); // drawn where it rests

    const std::int64_t shown = rig.driver.shownPixels();
    const int showings = rig.driver.showings();
    for (int i = 0; i < 4; ++i)
        rig.idle(600); // each a rebuild that finds the held cord
    EXPECT_TRUE(cord->isSelected());
    EXPECT_EQ(rig.driver.shownPixels(), shown);
    EXPECT_EQ(rig.driver.showings(), showings);

    for (const CPoint to : {CPoint(430, 280), CPoint(380, 300), CPoint(700, 120)}) {
        const CRect before = cord->drawnBox();
        const std::int64_t shownBefore = rig.driver.shownPixels();
        rig.driver.moveTo(to.x, to.y);
        rig.idle(600); // a rebuild with the move
        const CRect changed = CRect(before).unite(cord->drawnBox());
        EXPECT_EQ(rig.driver.shownPixels() - shownBefore, changed.getWidth() * changed.getHeight())
            << to.x << "," << to.y;
    }
    rig.driver.release();
}

TEST_F(Connections, DraggingOverAnInputThatHasASourceReplacesIt) {
    rig.fake.setParameter(40, 9);
    rig.idle(600);
    ASSERT_EQ(rig.root->getCableSet()->getCount(), 1);
    EXPECT_EQ(rig.root->getCableSet()->getCord(0)->getColourKind(), 2); // the output's kind
    CableCord* old = rig.root->getCableSet()->getCord(0);
    rig.driver.drag(145, 105, {{400, 300}, {605, 105}});
    EXPECT_EQ(rig.fake.params[40], 4.0F);
    rig.idle(600);
    ASSERT_EQ(rig.root->getCableSet()->getCount(), 1);
    EXPECT_NE(rig.root->getCableSet()->getCord(0), old);
}

TEST_F(Connections, PressingAPluggedInputHoldsTheCordByItsFreeEnd) {
    rig.fake.setParameter(41, 3);
    rig.driver.moveTo(645, 105);
    rig.driver.press(1);
    EXPECT_EQ(rig.fake.params[41], -1.0F); // the cord came off the input
    EXPECT_EQ(rig.manager.getDragOutput(), lfo3);
    EXPECT_EQ(rig.manager.getDragInput(), nullptr);
    EXPECT_EQ(rig.manager.getStartPoint(), CPoint(109, 109));
    EXPECT_TRUE(allHighlighted({in40, in41, in50}, true));
    rig.driver.moveTo(605, 305);
    rig.driver.release();
    EXPECT_EQ(rig.fake.params[50], 3.0F); // moved over to another input
    EXPECT_EQ(rig.fake.params[41], -1.0F);
    // Released over empty space: the input stays unplugged.
    rig.driver.drag(605, 305, {{800, 500}});
    EXPECT_EQ(rig.fake.params[50], -1.0F);
}

TEST_F(Connections, DraggingFromAnUnpluggedInputToAnOutput) {
    rig.driver.moveTo(605, 305);
    rig.driver.press(1);
    EXPECT_EQ(rig.manager.getDragInput(), in50);
    EXPECT_EQ(rig.manager.getStartPoint(), CPoint(609, 309));
    EXPECT_TRUE(allHighlighted({lfo3, lfo4, env9, bode12}, true));
    EXPECT_TRUE(allHighlighted({in40, in41, in50}, false));
    rig.idle(600);
    ASSERT_NE(rig.manager.getDraggedCord(), nullptr);
    EXPECT_EQ(rig.manager.getDraggedCord()->getUserData(), in50);
    rig.driver.moveTo(105, 305);
    rig.driver.release();
    EXPECT_EQ(rig.fake.params[50], 12.0F);
    EXPECT_TRUE(allHighlighted({lfo3, lfo4, env9, bode12}, false));
}

TEST_F(Connections, ADropLandsOnlyOnAnEnabledPlaneOneJackOfTheOtherKind) {
    ACableInput* plane2 = rig.input(60, 800, 100, "Formant", 2);
    in41->setEnabled(false);
    rig.driver.drag(105, 105, {{805, 105}}); // an input of plane 2
    EXPECT_EQ(rig.fake.params[60], -1.0F);
    rig.driver.drag(105, 105, {{645, 105}}); // a disabled input
    EXPECT_EQ(rig.fake.params[41], -1.0F);
    rig.driver.drag(105, 105, {{145, 105}}); // another output
    EXPECT_EQ(rig.fake.params[40], -1.0F);
    EXPECT_FALSE(plane2->isHighlighted());
    rig.driver.drag(105, 105, {{605, 105}});
    EXPECT_EQ(rig.fake.params[40], 3.0F);
}

TEST_F(Connections, PressingAnInputFedByAnUnknownOutputStartsFromTheInput) {
    rig.fake.setParameter(40, 48);
    rig.driver.moveTo(605, 105);
    rig.driver.press(1);
    EXPECT_EQ(rig.fake.params[40], -1.0F);
    EXPECT_EQ(rig.manager.getDragInput(), in40);
    EXPECT_EQ(rig.manager.getDragOutput(), nullptr);
    rig.driver.release();
}

TEST_F(Connections, RebuildsAtMostEvery500MillisecondsAndWarnsOfUnknownOutputs) {
    rig.fake.setParameter(40, 48); // no jack stands for output 48
    rig.fake.setParameter(50, 9);
    rig.fake.setParameter(41, -2); // bypassed: no cord
    CableSetView& set = *rig.root->getCableSet();
    const std::int64_t last = rig.manager.getLastRebuildTime();
    testing::internal::CaptureStderr();
    rig.manager.idle(last + 500, &set); // exactly 500 ms: not yet
    EXPECT_EQ(rig.manager.getLastRebuildTime(), last);
    EXPECT_EQ(set.getCount(), 0);
    rig.manager.idle(last + 501, &set);
    rig.manager.idle(last + 900, &set);
    rig.manager.idle(last + 1002, &set);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, "WARNING : connection 40 -> 48 output not found\n"
                        "WARNING : connection 40 -> 48 output not found\n");
    EXPECT_EQ(rig.manager.getLastRebuildTime(), last + 1002);
    ASSERT_EQ(set.getCount(), 1);
    CableCord* cord = set.getCord(0);
    EXPECT_EQ(cord->getUserData(), in50);
    EXPECT_EQ(cord->point(0).x, 609.0);  // from the input ...
    EXPECT_EQ(cord->point(39).y, 209.0); // ... to the output
    // Unplugged: gone at the next rebuild.
    rig.fake.setParameter(50, -1);
    rig.manager.idle(last + 1503, &set);
    EXPECT_EQ(set.getCount(), 0);
}

TEST_F(Connections, DisabledJacksShowNoCord) {
    rig.fake.setParameter(40, 3);
    rig.fake.setParameter(41, 9);
    rig.fake.setParameter(50, 12);
    in40->setEnabled(false); // an input whose module is out of every slot
    env9->setEnabled(false); // an output likewise
    CableSetView& set = *rig.root->getCableSet();
    rig.manager.idle(rig.manager.getLastRebuildTime() + 501, &set);
    ASSERT_EQ(set.getCount(), 1);
    EXPECT_EQ(set.getCord(0)->getUserData(), in50);
}

TEST_F(Connections, TheFirstIdleAlwaysRebuilds) {
    FakeInstrument fake;
    CableConnectionManager manager(&fake, &fake.gui);
    CableSetView set;
    manager.idle(5, &set);
    EXPECT_EQ(manager.getLastRebuildTime(), 5);
    manager.idle(400, &set);
    EXPECT_EQ(manager.getLastRebuildTime(), 5);
}

TEST_F(Connections, TheOutputMenuListsModulesAndConnections) {
    in50->setEnabled(false); // "Envelope 2" has no enabled input: no submenu
    rig.fake.setParameter(40, 3);
    rig.fake.setParameter(41, 3);
    COptionMenu* menu = rig.manager.showOutputMenu(lfo3);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(rig.driver.shownMenu(), menu);
    EXPECT_EQ(menu->getTag(), -1000);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"Connect", "-", "Remove connection", "-",
                                                     "Connected to [ Filter 1 - In 40 ]",
                                                     "Connected to [ Filter 1 - In 41 ]"}));
    COptionMenu* connect = menu->getSubMenu(0);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->getTag(), -1);
    EXPECT_EQ(texts(connect), (std::vector<std::string>{"Filter 1"}));
    auto* filter = dynamic_cast<AOptionMenu*>(connect->getSubMenu(0));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->CControl::getTag(), -998);
    EXPECT_EQ(texts(filter), (std::vector<std::string>{"In 40", "In 41"}));
    EXPECT_EQ(filter->getTag(0), 40);
    EXPECT_EQ(filter->getTag(1), 41);
    // "Remove connection" unplugs every input fed by the output.
    EXPECT_TRUE(rig.driver.chooseMenuEntry({2}));
    EXPECT_EQ(rig.fake.params[40], -1.0F);
    EXPECT_EQ(rig.fake.params[41], -1.0F);
    EXPECT_EQ(rig.manager.getMenuJack(), nullptr);
    EXPECT_EQ(rig.view->getOpenOptionMenu(), nullptr);
    // Nothing plugged: "[ Not Connected ]"; a module entry connects that input.
    menu = rig.manager.showOutputMenu(lfo4);
    EXPECT_EQ(texts(menu).back(), "[ Not Connected ]");
    EXPECT_EQ(menu->getNbEntries(), 5);
    EXPECT_TRUE(rig.driver.chooseMenuEntry({0, 0, 1}));
    EXPECT_EQ(rig.fake.params[41], 4.0F);
    EXPECT_EQ(rig.fake.edits().back(), "end 41");
    // Only outputs of exactly plane 1 have a menu.
    ACableOutput* both = rig.output(20, 900, 100, "Noise", 1 | 2);
    EXPECT_EQ(rig.manager.showOutputMenu(both), nullptr);
}

TEST_F(Connections, TheInputMenuConnectsRemovesAndBypasses) {
    AJackStyle bypassStyle = rig.jackStyle;
    bypassStyle.bypassOverlay = rig.jackStyle.bitmap;
    ACableInput* bypassable = rig.input(45, 700, 100, "Filter 1", 1, &bypassStyle);
    rig.fake.setParameter(45, 9);
    COptionMenu* menu = rig.manager.showInputMenu(bypassable);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getTag(), -999);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"Connect", "-", "Remove connection",
                                                     "Bypass default connection", "-",
                                                     "Connected to [ Envelope 2 - Out 9 ]"}));
    // Modules in byte-wise name order, jacks in registration order.
    COptionMenu* connect = menu->getSubMenu(0);
    EXPECT_EQ(texts(connect), (std::vector<std::string>{"Bode shifter", "Envelope 2", "LFO 1"}));
    auto* lfo = dynamic_cast<AOptionMenu*>(connect->getSubMenu(2));
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->CControl::getTag(), -997);
    EXPECT_EQ(texts(lfo), (std::vector<std::string>{"Out 3", "Out 4"}));
    EXPECT_TRUE(rig.driver.chooseMenuEntry({3}));
    EXPECT_EQ(rig.fake.params[45], -2.0F);
    EXPECT_TRUE(bypassable->isBypassMarked());
    menu = rig.manager.showInputMenu(bypassable);
    EXPECT_EQ(texts(menu).back(), "[ Not Connected ]"); // bypassed counts as not connected
    EXPECT_TRUE(rig.driver.chooseMenuEntry({0, 2, 1}));
    EXPECT_EQ(rig.fake.params[45], 4.0F);
    menu = rig.manager.showInputMenu(bypassable);
    EXPECT_TRUE(rig.driver.chooseMenuEntry({2}));
    EXPECT_EQ(rig.fake.params[45], -1.0F);
    // Without a bypass overlay: no bypass entry; a source no jack stands for shows its number.
    rig.fake.setParameter(40, 48);
    menu = rig.manager.showInputMenu(in40);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"Connect", "-", "Remove connection", "-",
                                                     "Connected to [ 48 ]"}));
    rig.driver.dismissMenu();
    EXPECT_EQ(rig.manager.getMenuJack(), nullptr);
    EXPECT_EQ(rig.fake.params[40], 48.0F);
}

TEST_F(Connections, PlaneTwoAndFourMenus) {
    rig.output(70, 800, 200, "Formant", 2);
    rig.output(71, 840, 200, "Ring mod", 2 | 4);
    rig.output(72, 880, 200, "Noise", 4);
    ACableInput* in2 = rig.input(80, 800, 300, "Trig", 2);
    ACableInput* in4 = rig.input(81, 840, 300, "Trig", 4);
    rig.fake.setParameter(80, 71);
    COptionMenu* menu = rig.manager.showInputMenu(in2);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getTag(), -996);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"Connect", "-", "Remove connection", "-",
                                                     "Connected to [ Ring mod - Out 71 ]"}));
    EXPECT_EQ(texts(menu->getSubMenu(0)), (std::vector<std::string>{"Formant", "Ring mod"}));
    EXPECT_TRUE(rig.driver.chooseMenuEntry({2}));
    EXPECT_EQ(rig.fake.params[80], -1.0F);
    menu = rig.manager.showInputMenu(in4);
    EXPECT_EQ(menu->getTag(), -994);
    auto* flat = dynamic_cast<AOptionMenu*>(menu->getSubMenu(0));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->CControl::getTag(), -997);
    EXPECT_EQ(texts(flat), (std::vector<std::string>{"Out 71", "Out 72"}));
    EXPECT_TRUE(rig.driver.chooseMenuEntry({0, 1}));
    EXPECT_EQ(rig.fake.params[81], 72.0F);
    // No cords for planes 2 and 4.
    rig.idle(600);
    EXPECT_EQ(rig.root->getCableSet()->getCount(), 0);
}

TEST_F(Connections, MenusAreRebuiltOnlyWhenAsked) {
    COptionMenu* menu = rig.manager.showInputMenu(in40);
    rig.driver.dismissMenu();
    EXPECT_EQ(texts(menu->getSubMenu(0)),
              (std::vector<std::string>{"Bode shifter", "Envelope 2", "LFO 1"}));
    bode12->setEnabled(false);
    menu = rig.manager.showInputMenu(in40);
    rig.driver.dismissMenu();
    EXPECT_EQ(menu->getSubMenu(0)->getNbEntries(), 3); // the fixed part stays
    rig.manager.setNeedsRebuild();
    menu = rig.manager.showInputMenu(in40);
    rig.driver.dismissMenu();
    EXPECT_EQ(texts(menu->getSubMenu(0)), (std::vector<std::string>{"Envelope 2", "LFO 1"}));
}

TEST_F(Connections, PlaneOneMenusListOnlyJacksInTheTree) {
    // A layout takes a jack out of its panel: it keeps its registration but has no place.
    rig.root->removeComponent(bode12);
    rig.root->removeComponent(in41);
    // Plane-2 outputs stand in menus only and need no place (the sequencer's trigger outputs).
    auto trigger = std::make_unique<ACableOutput>(&rig.jackStyle, &rig.fake, 73, "Out 73", 2);
    rig.manager.addOutput(trigger.get(), "Trig");
    ACableInput* in2 = rig.input(80, 800, 300, "Trig", 2);
    rig.manager.setNeedsRebuild();

    COptionMenu* menu = rig.manager.showInputMenu(in40);
    EXPECT_EQ(texts(menu->getSubMenu(0)), (std::vector<std::string>{"Envelope 2", "LFO 1"}));
    menu = rig.manager.showOutputMenu(lfo3);
    EXPECT_EQ(texts(menu->getSubMenu(0)->getSubMenu(1)), (std::vector<std::string>{"In 40"}));
    menu = rig.manager.showInputMenu(in2);
    EXPECT_EQ(texts(menu->getSubMenu(0)), (std::vector<std::string>{"Trig"}));
    rig.driver.dismissMenu();
}

TEST_F(Connections, DisconnectingAndFindingByOutput) {
    rig.fake.setParameter(41, 3);
    rig.fake.setParameter(50, 3);
    EXPECT_EQ(rig.manager.firstInputFedBy(3), 41);
    EXPECT_EQ(rig.manager.firstInputFedBy(4), -1);
    rig.manager.disconnectOutput(3);
    EXPECT_EQ(rig.fake.params[41], -1.0F);
    EXPECT_EQ(rig.fake.params[50], -1.0F);
    rig.fake.setParameter(40, 9);
    rig.manager.disconnectInput(40);
    EXPECT_EQ(rig.fake.params[40], -1.0F);
}

} // namespace
} // namespace tw::gui::test

namespace tw::gui::test {
namespace {

// A module box: a framed, slightly lighter panel with its name at the top.
class ModuleBox : public APanel {
public:
    ModuleBox(const char* name, CRect rect) : name_(name) {
        setBounds(rect.left, rect.top, rect.width(), rect.height());
    }
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint&,
                        std::int32_t) override {
        context->setFillColor(CColor{62, 64, 70, 255});
        context->fillRect(area);
    }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        APanel::draw(context, x, y);
        context->setFrameColor(CColor{110, 112, 120, 255});
        context->drawRect(CRect(x, y, x + getWidth() - 1, y + getHeight() - 1));
        context->setFontColor(CColor{220, 220, 220, 255});
        context->setFont(kNormalFontSmall, 11, kBoldFace);
        context->drawString(name_, CRect(x, y + 4, x + getWidth(), y + 18), false, kCenterText);
    }

private:
    const char* name_;
};

TEST(CablePatchScreenshot, ADozenCordsOverThePatchPanel) {
    CableRig rig;
    struct Module {
        const char* name;
        CRect rect;
    };
    const Module modules[] = {
        {"LFO 1", {40, 60, 200, 200}},      {"Envelope 2", {40, 280, 200, 420}},
        {"Noise", {40, 480, 200, 600}},     {"Filter 1", {760, 60, 960, 200}},
        {"Ring mod", {760, 280, 960, 420}}, {"Formant", {420, 440, 620, 600}},
    };
    std::vector<std::unique_ptr<ModuleBox>> boxes;
    for (const Module& m : modules) {
        boxes.push_back(std::make_unique<ModuleBox>(m.name, m.rect));
        rig.root->addComponent(boxes.back().get());
    }
    // Three outputs in each source module (one colour kind each), three inputs in each target.
    std::int32_t outputId = 0;
    for (int m = 0; m < 3; ++m) {
        for (int j = 0; j < 3; ++j) {
            ACableOutput* out = rig.output(outputId, 0, 0, modules[m].name, 1, 1 + (outputId % 5));
            rig.root->removeComponent(out);
            boxes[static_cast<std::size_t>(m)]->addComponent(out);
            out->setPosition(30 + 45 * j, 70);
            ++outputId;
        }
    }
    std::int32_t inputId = 100;
    for (int m = 3; m < 6; ++m) {
        for (int j = 0; j < 4; ++j) {
            ACableInput* in = rig.input(inputId, 0, 0, modules[m].name);
            rig.root->removeComponent(in);
            boxes[static_cast<std::size_t>(m)]->addComponent(in);
            in->setPosition(22 + 45 * j, 70);
            ++inputId;
        }
    }
    // A dozen connections: every input fed by one of the nine outputs.
    for (std::int32_t i = 0; i < 12; ++i)
        rig.fake.setParameter(100 + i, (i * 4) % 9);
    rig.idle(); // first full draw and rebuild
    for (int i = 0; i < 160; ++i)
        rig.idle(25); // four seconds: the cords settle
    ASSERT_EQ(rig.root->getCableSet()->getCount(), 12);
    rig.root->selectCord(rig.root->getCableSet()->getCord(5));
    rig.idle();
    EXPECT_TRUE(rig.driver.writePng((CableRig::screenshotDir() / "cables_patch.png").c_str()));
    // The cords hang below the straight line between their jacks.
    const CableCord* cord = rig.root->getCableSet()->getCord(0);
    EXPECT_GT(cord->point(20).y, (cord->point(0).y + cord->point(39).y) / 2 + 5);
    // A cord pulled from the Noise module's last output: the inputs light up.
    rig.driver.moveTo(40 + 30 + 90 + 9, 480 + 70 + 9);
    rig.driver.press(1);
    rig.driver.moveTo(600, 300);
    for (int i = 0; i < 30; ++i)
        rig.idle(25);
    EXPECT_NE(rig.manager.getDraggedCord(), nullptr);
    EXPECT_TRUE(rig.driver.writePng((CableRig::screenshotDir() / "cables_drag.png").c_str()));
    rig.driver.release();
    for (auto& box : boxes)
        rig.root->removeComponent(box.get());
}

} // namespace
} // namespace tw::gui::test
