// The editor's menus open at their anchors in the window and wait for a choice: the release of
// the click that opened one chooses nothing. The pointer reaches the patch panel only inside
// the frame view, and the toolbar's controls, which are no host parameters, tell the host of no
// edit. A jack's Connect menu lists only the jacks the panel shows.
#include "gui/cables/jacks.h"
#include "gui/controls/choice.h"
#include "gui/controls/knob.h"
#include "gui/controls/midi_control_window.h"
#include "platform/gui/frame_impl.h"
#include "tests/editor_racks/racks_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace racks_test {
namespace {

constexpr int kRow = tw::gui::MenuPopup::kRowHeight;

class MenusAndPointer : public RacksFixture {
protected:
    const tw::gui::MenuPopup* popup() const { return editor->getFrame()->impl().popup.get(); }
    // A level of the open popup in window coordinates; kNoArea when it is not open.
    CRect level(std::size_t i) const {
        const tw::gui::MenuPopup* p = popup();
        return p != nullptr && p->levels().size() > i ? p->levels()[i].rect : kNoArea;
    }
    std::size_t levels() const { return popup() != nullptr ? popup()->levels().size() : 0; }
    // The middle of entry i in the first column of a level.
    CPoint entry(std::size_t lvl, int i) const {
        const CRect r = level(lvl);
        return CPoint(r.left + 20, r.top + 1 + i * kRow + kRow / 2);
    }
    static CPoint corner(AComponent* c) { return CPoint(c->getGlobalX(true), c->getGlobalY(true)); }
    void clickOn(AComponent* c, int dx, int dy, int buttons = kLButton) {
        driver->click(c->getGlobalX(true) + dx, c->getGlobalY(true) + dy, buttons);
    }
    void clickAt(CPoint p) { driver->click(static_cast<int>(p.x), static_cast<int>(p.y)); }
    void screenshot(const char* name) {
        std::filesystem::create_directories(TW_RACKS_SCREENSHOTS);
        EXPECT_TRUE(driver->writePng((std::string(TW_RACKS_SCREENSHOTS "/") + name).c_str()));
    }
    TarnFilterPanel* filter1() const {
        return dynamic_cast<TarnFilterPanel*>(rack2U->getModule(0));
    }
};

TEST_F(MenusAndPointer, AClickOnATitleStripLeavesTheChooserOpenAtThePanel) {
    weaver->setParameter(392, 6.0F); // slot 1 empty: Filter 2 is free to choose (entry 1)
    idle();
    ModulePanel* panel = rack2U->getCurrent(0);
    clickRack(false, 30, 4);
    ASSERT_EQ(driver->shownMenu(), rack2U->getChooser());
    EXPECT_EQ(level(0).getTopLeft(), corner(panel));
    idle();
    screenshot("chooser_at_title_strip.png");
    EXPECT_EQ(shown(false, 0), 0);
    EXPECT_FLOAT_EQ(param(391), 0.0F);

    // A click on an entry chooses it.
    clickAt(entry(0, 1));
    idle();
    EXPECT_EQ(driver->shownMenu(), nullptr);
    EXPECT_EQ(shown(false, 0), 1);
}

TEST_F(MenusAndPointer, AClickOnAMidiWindowsListChangesNothingUntilAnEntryIsChosen) {
    AKnob* cutoff = filter1()->getCutoffKnob();
    facade->setMidiController(40, 21);
    // The knob near the view's top: its window opens below it, with room under the list for
    // the whole menu.
    router->setScrollOffset(cutoff->getGlobalY(false) - 40);
    clickOn(cutoff, 27, 26, kLButton | kControl);
    auto* window = dynamic_cast<AMidiControlWindow*>(root->getWindow());
    ASSERT_NE(window, nullptr);
    AChoice& list = window->getPanel().getList();
    EXPECT_STREQ(list.getSelectedText(), "Control #21");

    clickOn(&list, 40, 8);
    ASSERT_EQ(driver->shownMenu(), list.getMenu());
    EXPECT_EQ(level(0).getTopLeft(), corner(&list));
    idle();
    screenshot("midi_list_at_its_choice.png");
    EXPECT_EQ(facade->getMidiController(40), 21);

    clickAt(entry(0, 22));
    EXPECT_EQ(driver->shownMenu(), nullptr);
    EXPECT_EQ(facade->getMidiController(40), 22);
    EXPECT_STREQ(list.getSelectedText(), "Control #22");
}

TEST_F(MenusAndPointer, AJacksMenuOpensBelowItAndConnectOpensUnderThePointer) {
    ACableInput* input = filter1()->findInput(577);
    clickOn(input, 9, 9, kRButton);
    ASSERT_NE(driver->shownMenu(), nullptr);
    EXPECT_EQ(level(0).getTopLeft(), CPoint(corner(input).x, corner(input).y + input->getHeight()));
    EXPECT_EQ(levels(), 1U);

    driver->moveTo(static_cast<int>(entry(0, 0).x), static_cast<int>(entry(0, 0).y));
    ASSERT_EQ(levels(), 2U);
    EXPECT_EQ(popup()->levels()[1].menu, driver->shownMenu()->getSubMenu(0));
    EXPECT_EQ(level(1).top, level(0).top);
    idle();
    screenshot("jack_menu_connect.png");
    driver->dismissMenu();
}

TEST_F(MenusAndPointer, AnOutputsConnectMenuListsOnlyTheInputsTheLayoutShows) {
    // "Freq. modulation 1" and "Res. modulation" share a place: each type shows one of them.
    struct Layout {
        float type;
        std::vector<std::string> inputs;
    };
    const Layout layouts[] = {
        {0.0F, {"Input", "Freq. modulation 2", "Freq. modulation 3", "Res. modulation"}},
        {0.3333F, {"Input", "Freq. modulation 1", "Freq. modulation 2", "Freq. modulation 3"}},
    };
    ACableOutput* output = filter1()->findOutput(45);
    for (const Layout& l : layouts) {
        weaver->setParameter(433, l.type);
        idle();
        clickOn(output, 9, 9, kRButton);
        ASSERT_NE(driver->shownMenu(), nullptr);
        COptionMenu* connect = driver->shownMenu()->getSubMenu(0);
        ASSERT_NE(connect, nullptr);
        int module = 0;
        while (module < connect->getNbEntries() &&
               std::string(connect->getEntryText(module)) != "Filter 1")
            ++module;
        ASSERT_LT(module, connect->getNbEntries()) << l.type;
        const COptionMenu* inputs = connect->getSubMenu(module);
        std::vector<std::string> listed;
        for (int i = 0; i < inputs->getNbEntries(); ++i)
            listed.emplace_back(inputs->getEntryText(i));
        EXPECT_EQ(listed, l.inputs) << l.type;

        driver->moveTo(static_cast<int>(entry(0, 0).x), static_cast<int>(entry(0, 0).y));
        driver->moveTo(static_cast<int>(entry(1, module).x), static_cast<int>(entry(1, module).y));
        EXPECT_EQ(levels(), 3U);
        idle();
        if (l.type > 0.0F) screenshot("output_menu_connect_filter_1.png");
        driver->dismissMenu();
    }
}

TEST_F(MenusAndPointer, ThePointerOverTheToolbarHoversNothingBelowIt) {
    // Resting on the cord switches: the point lies over a knob of the scrolled panel.
    driver->moveTo(700, 15);
    for (int k = 0; k < 60; ++k)
        idle();
    EXPECT_EQ(root->getWindow(), nullptr);

    // Inside the view the same rest shows the knob's value, and leaving for the toolbar
    // hides it.
    AKnob* cutoff = filter1()->getCutoffKnob();
    driver->moveTo(cutoff->getGlobalX(true) + 27, cutoff->getGlobalY(true) + 26);
    for (int k = 0; k < 60; ++k)
        idle();
    EXPECT_EQ(root->getWindow(), cutoff->getValuePopup());
    driver->moveTo(700, 15);
    idle();
    EXPECT_EQ(root->getWindow(), nullptr);
}

TEST_F(MenusAndPointer, ToolbarControlsTellTheHostOfNoEdit) {
    const float stiffness = router->getCableStiffness();
    driver->drag(667, 17, {CPoint(675, 17), CPoint(686, 17)}); // the cord tension slider
    idle();
    EXPECT_NE(router->getCableStiffness(), stiffness);
    driver->click(749, 14); // the filter bank's effect pair
    driver->click(560, 14); // all cords
    idle();
    EXPECT_TRUE(hostCalls(audioMasterBeginEdit).empty());
    EXPECT_TRUE(hostCalls(audioMasterEndEdit).empty());
}

} // namespace
} // namespace racks_test
