// Option menus in a headless frame: choices in the menu and its submenus, dismissal, greyed
// entries and separators, columns, scripted answers, and the entry list itself.
#include "platform/gui/frame_impl.h"
#include "platform/gui/gui_kit.h"
#include "platform/gui/headless.h"
#include "platform/gui/menu_popup.h"
#include "tests/gui_kit/gui_test.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using gui_test::Listener;

std::string screenshot(const char* name) {
    std::filesystem::create_directories(TW_GUI_SCREENSHOTS);
    return std::string(TW_GUI_SCREENSHOTS) + "/" + name;
}

constexpr int kRow = tw::gui::MenuPopup::kRowHeight;

class Menus : public ::testing::Test {
protected:
    Menus() : frame(new CFrame(CRect(0, 0, 400, 480), nullptr, nullptr)) {
        CBitmap* panel = gui_test::makeSolid(400, 480, CColor{40, 44, 52, 255});
        frame->setBackground(panel);
        panel->forget();
        // A menu view at (20, 20)-(80, 40): its popup opens below it, at (20, 40).
        top = new COptionMenu(CRect(20, 20, 80, 40), &listener, 10);
        sub = new COptionMenu(CRect(), nullptr, 10);
        for (const char* t : {"Alpha", "Beta", "Gamma", "Delta"})
            sub->addEntry(t);
        top->addEntry("Bank");
        top->addEntry(sub, "Sub banks");
        top->addEntry("-");
        top->addEntry("-GTaken");
        top->addEntry("S && H 1");
        sub->forget(); // the menu holds it now
        frame->addView(top);
        frame->idle();
    }
    ~Menus() override { frame->forget(); }

    tw::gui::HeadlessDriver& input() { return *frame->getHeadless(); }
    void open() { input().click(30, 30); }
    // The middle of entry i of the popup's first column.
    CPoint row(int i) const { return CPoint(50, 40 + 1 + kRow * i + kRow / 2); }

    CFrame* frame;
    COptionMenu* top;
    COptionMenu* sub;
    Listener listener;
};

TEST_F(Menus, AChoiceReportsTheMenuHoldingTheEntry) {
    open();
    ASSERT_EQ(input().shownMenu(), top);
    input().click(row(4).x, row(4).y);
    EXPECT_EQ(input().shownMenu(), nullptr);
    EXPECT_EQ(listener.controls, std::vector<CControl*>{top});
    EXPECT_EQ(listener.values, std::vector<float>{4.0f});
    EXPECT_EQ(top->getCurrent(), 4);
    EXPECT_EQ(top->getLastResult(), 4);

    // In a submenu: the submenu is the control, with the entry's index as its value; the
    // opened menu's listener is told.
    open();
    input().moveTo(row(1).x, row(1).y);
    ASSERT_EQ(frame->impl().popup->levels().size(), 2u);
    frame->idle();
    EXPECT_TRUE(input().writePng(screenshot("option_menu.png").c_str()));
    EXPECT_TRUE(input().chooseMenuEntry({1, 3}));
    EXPECT_EQ(listener.controls.back(), sub);
    EXPECT_EQ(listener.values.back(), 3.0f);
    EXPECT_EQ(sub->getCurrent(), 3);
    int index = -1;
    EXPECT_EQ(top->getLastItemMenu(index), sub);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(top->getCurrent(), 4);

    // Through the pointer: over the opener, then along its row into the submenu, release on
    // the second entry.
    open();
    input().moveTo(row(1).x, row(1).y);
    const CRect subRect = frame->impl().popup->levels()[1].rect;
    input().moveTo(subRect.left + 10, row(1).y);
    input().moveTo(subRect.left + 10, subRect.top + 1 + kRow + kRow / 2);
    input().press(kLButton);
    input().release();
    EXPECT_EQ(listener.controls.back(), sub);
    EXPECT_EQ(listener.values.back(), 1.0f);
}

// Opens the menu with its popup's first entry under the pointer, as a widget that places its
// menu at its own corner does; lift moves the popup further up.
struct CornerOpener : CView {
    CornerOpener(const CRect& r, COptionMenu* m) : CView(r), menu(m) {}
    void mouse(CDrawContext* context, CPoint& where, int) override {
        const CRect at(where.x - 10, where.y - lift, where.x - 10, where.y - lift);
        menu->setViewSize(at);
        menu->setMouseableArea(at);
        menu->mouse(context, where, -1);
    }
    COptionMenu* menu;
    int lift = 10;
};

TEST_F(Menus, TheReleaseOfTheOpeningClickChoosesNothing) {
    auto* opener = new CornerOpener(CRect(200, 200, 260, 240), top);
    frame->addView(opener);
    input().click(220, 220);
    ASSERT_EQ(input().shownMenu(), top);
    EXPECT_TRUE(listener.controls.empty());

    // A press inside the popup makes its release a choice.
    input().click(220, 220);
    EXPECT_EQ(input().shownMenu(), nullptr);
    EXPECT_EQ(listener.values, std::vector<float>{0.0f});

    // So does a move onto an entry: pressed, dragged onto "S && H 1" and released there.
    input().moveTo(220, 220);
    input().press(kLButton);
    input().moveTo(220, 220 + 4 * kRow);
    input().release();
    EXPECT_EQ(listener.values.back(), 4.0f);

    // Opened with an opener under the pointer: its submenu shows at once, and the release
    // chooses nothing.
    opener->lift = 10 + kRow;
    input().click(220, 220);
    ASSERT_EQ(input().shownMenu(), top);
    ASSERT_EQ(frame->impl().popup->levels().size(), 2u);
    EXPECT_EQ(frame->impl().popup->levels()[1].menu, sub);
    EXPECT_EQ(listener.values.size(), 2u);
    input().dismissMenu();

    // A release over an opener the pointer reached without a move report shows its submenu.
    tw::gui::MenuPopup popup(top, CRect(0, 0, 0, 0), CRect(0, 0, 400, 480), CPoint(300, 300));
    const auto out = popup.released(CPoint(20, 1 + kRow + kRow / 2));
    EXPECT_EQ(out.kind, tw::gui::MenuPopup::Outcome::changed);
    EXPECT_EQ(popup.levels().size(), 2u);
    frame->removeView(opener);
}

// A hand rarely clicks without moving: a menu that opens with an entry under the pointer
// takes a release as a choice only once the pointer has gone a few pixels from the press.
TEST_F(Menus, ASmallMoveAfterTheOpeningPressChoosesNothing) {
    auto* opener = new CornerOpener(CRect(200, 200, 260, 240), top);
    frame->addView(opener);
    struct Case {
        int dx, dy;
        bool chosen;
    };
    for (const Case c :
         {Case{1, 0, false}, Case{0, 1, false}, Case{3, 0, false}, Case{-3, 3, false},
          Case{4, -4, false}, Case{0, 5, true}, Case{-6, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "moved by " << c.dx << ", " << c.dy);
        listener.values.clear();
        input().drag(220, 220, {CPoint(220 + c.dx, 220 + c.dy)});
        EXPECT_EQ(input().shownMenu() == nullptr, c.chosen);
        EXPECT_EQ(listener.values, c.chosen ? std::vector<float>{0.0f} : std::vector<float>{});
        if (input().shownMenu() != nullptr) input().dismissMenu();
    }
    frame->removeView(opener);
}

TEST_F(Menus, DismissalReportsNoControlAndMinusOne) {
    open();
    input().click(300, 300);
    EXPECT_EQ(input().shownMenu(), nullptr);
    EXPECT_EQ(listener.controls, std::vector<CControl*>{nullptr});
    EXPECT_EQ(top->getValue(), -1.0f);
    EXPECT_EQ(top->getLastResult(), -1);
    EXPECT_EQ(top->getCurrent(), 0); // the shown entry stays

    open();
    EXPECT_TRUE(input().key(VstKeyCode{0, VKEY_ESCAPE, 0}));
    EXPECT_EQ(input().shownMenu(), nullptr);
    EXPECT_EQ(listener.controls.size(), 2u);
    EXPECT_EQ(listener.controls.back(), nullptr);

    // Taken out of its frame while open: closed, nothing reported.
    open();
    frame->removeView(top, false);
    EXPECT_EQ(input().shownMenu(), nullptr);
    EXPECT_EQ(listener.controls.size(), 2u);
    frame->addView(top);
}

TEST_F(Menus, GreyedEntriesSeparatorsAndOpenersCannotBeChosen) {
    open();
    for (int i : {2, 3}) {
        input().click(row(i).x, row(i).y);
        EXPECT_EQ(input().shownMenu(), top) << i;
    }
    for (const std::vector<int>& path :
         std::vector<std::vector<int>>{{2}, {3}, {1}, {7}, {1, 9}, {1, 2, 0}, {0, 0}})
        EXPECT_FALSE(input().chooseMenuEntry(path)) << path.front();
    EXPECT_EQ(input().shownMenu(), top);
    EXPECT_TRUE(listener.controls.empty());
    EXPECT_FALSE(top->isEntryEnabled(3));
    EXPECT_FALSE(top->isEntryEnabled(2));
    EXPECT_TRUE(top->isSeparator(2));
    EXPECT_TRUE(top->isEntryEnabled(4));
    input().dismissMenu();
}

TEST_F(Menus, LabelsDropTheGreyPrefixAndShowDoubledAmpersandsOnce) {
    EXPECT_EQ(tw::gui::menuLabel("-GEnvelope 1"), "Envelope 1");
    EXPECT_EQ(tw::gui::menuLabel("S && H 1"), "S & H 1");
    EXPECT_EQ(tw::gui::menuLabel("&Save"), "Save");
    EXPECT_EQ(tw::gui::menuLabel("-"), "-");
    EXPECT_EQ(tw::gui::menuLabel(nullptr), "");
}

TEST_F(Menus, ColumnsHoldTheAskedNumberOfEntries) {
    // As a widget opens its list: an empty rectangle at a point, opened by code.
    auto* list = new COptionMenu(CRect(10, 10, 10, 10), &listener, 0);
    for (int i = 0; i < 30; ++i)
        list->addEntry(("Control #" + std::to_string(i)).c_str());
    list->setNbItemsPerColumn(24);
    frame->addView(list);
    CPoint where(0, 0);
    list->mouse(nullptr, where, -1);
    ASSERT_EQ(input().shownMenu(), list);
    const auto& level = frame->impl().popup->levels()[0];
    EXPECT_EQ(level.perColumn, 24);
    ASSERT_EQ(level.columnX.size(), 2u);
    EXPECT_EQ(level.rect.top, 10);
    EXPECT_EQ(level.rect.height(), 24 * kRow + 2);
    frame->idle();
    EXPECT_TRUE(input().writePng(screenshot("option_menu_columns.png").c_str()));
    // The first entry of the second column is entry 24.
    input().click(level.rect.left + level.columnX[1] + 5, 10 + 1 + kRow / 2);
    EXPECT_EQ(listener.controls.back(), list);
    EXPECT_EQ(listener.values.back(), 24.0f);

    // Without a count the columns are as tall as the screen allows.
    list->setNbItemsPerColumn(-1);
    list->mouse(nullptr, where, -1);
    EXPECT_EQ(frame->impl().popup->levels()[0].perColumn, (480 - 4) / kRow);
    input().dismissMenu();
}

TEST_F(Menus, AScriptedChoiceAnswersTheNextMenuAtTheNextIdle) {
    input().scriptMenuChoice({2 + 2}); // "S && H 1"
    input().scriptMenuChoice({3});     // greyed: the menu is dismissed
    input().scriptMenuChoice({-1});
    CPoint where(0, 0);
    for (int i = 0; i < 3; ++i) {
        top->mouse(nullptr, where, -1);
        EXPECT_EQ(input().shownMenu(), top);
        frame->idle();
        EXPECT_EQ(input().shownMenu(), nullptr);
    }
    EXPECT_EQ(listener.controls, (std::vector<CControl*>{top, nullptr, nullptr}));
    EXPECT_EQ(listener.values[0], 4.0f);
}

TEST_F(Menus, TheMenuViewShowsItsCurrentEntry) {
    top->setFontColor(kWhiteCColor);
    top->setFont(kNormalFontSmall);
    auto ink = [&] {
        frame->idle();
        int n = 0;
        for (int y = 20; y < 40; ++y)
            for (int x = 20; x < 80; ++x)
                n += gui_test::sameRgb(input().pixel(x, y), kWhiteCColor, 60) ? 1 : 0;
        return n;
    };
    EXPECT_GT(ink(), 10); // "Bank"
    top->setValue(2.0f);  // a separator shows nothing
    EXPECT_EQ(ink(), 0);
    top->setValue(4.0f);
    EXPECT_GT(ink(), 10);
    top->setStyle(kNoTextStyle);
    EXPECT_EQ(ink(), 0);
}

TEST(OptionMenuEntries, ListOperations) {
    auto* menu = new COptionMenu(CRect(), nullptr, 0);
    EXPECT_FALSE(menu->addEntry(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(menu->addEntry(menu, "self"));
    EXPECT_FALSE(menu->addEntry(static_cast<COptionMenu*>(nullptr), "none"));
    menu->addEntry("b");
    menu->addEntry("c");
    menu->addEntry("a", 0);
    menu->addEntry("b");
    EXPECT_EQ(menu->getNbEntries(), 4);
    EXPECT_EQ(menu->getIndex("b"), 1); // the first with that text
    EXPECT_EQ(menu->getIndex("z"), -1);
    EXPECT_STREQ(menu->getEntryText(0), "a");
    EXPECT_STREQ(menu->getEntryText(9), "");
    const std::string longText(300, 'x');
    menu->addEntry(longText.c_str());
    EXPECT_EQ(std::string(menu->getEntryText(4)).size(), 255u);
    char small[4];
    EXPECT_TRUE(menu->getEntry(4, small, sizeof small));
    EXPECT_STREQ(small, "xxx");
    EXPECT_FALSE(menu->getEntry(5, small, sizeof small));

    auto* sub = new COptionMenu(CRect(), nullptr, 0);
    menu->addEntry(sub, "more");
    EXPECT_EQ(sub->getNbReference(), 2);
    EXPECT_EQ(menu->getSubMenu(5), sub);
    EXPECT_TRUE(menu->removeEntry(0));
    EXPECT_EQ(menu->getSubMenu(4), sub);
    menu->removeAllEntry();
    EXPECT_EQ(menu->getNbEntries(), 0);
    EXPECT_EQ(sub->getNbReference(), 1);
    EXPECT_FALSE(menu->setCurrent(0));
    sub->forget();
    menu->forget();
}

} // namespace
