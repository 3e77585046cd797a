// The design panel's jacks in the connection manager: listed in the connection menus under
// their module names in their order, per connection plane, with their cord colours; a cord
// drawn with the pointer writes the cable parameter and the patch sounds.
#include "gui/cables/cable_rope.h"
#include "gui/cables/jacks.h"
#include "gui/controls/display.h"
#include "platform/gui/option_menu.h"
#include "tests/editor_design/design_fixture.h"

#include <map>
#include <string>

namespace design_test {
namespace {

using Names = std::vector<std::string>;

Names entries(COptionMenu* menu) {
    Names out;
    for (int i = 0; menu != nullptr && i < menu->getNbEntries(); ++i)
        out.emplace_back(menu->getEntryText(i));
    return out;
}

// The "Connect" part of a jack's menu: module name to the jack names under it, in menu order.
std::map<std::string, Names> connectMenu(COptionMenu* menu) {
    std::map<std::string, Names> out;
    COptionMenu* connect = menu != nullptr ? menu->getSubMenu(0) : nullptr;
    for (int i = 0; connect != nullptr && i < connect->getNbEntries(); ++i)
        out[connect->getEntryText(i)] = entries(connect->getSubMenu(i));
    return out;
}

// True when expected appears in listed in the same order (other panels may add their own).
bool inOrder(const Names& expected, const Names& listed) {
    auto it = listed.begin();
    for (const std::string& name : expected) {
        it = std::find(it, listed.end(), name);
        if (it == listed.end()) return false;
        ++it;
    }
    return true;
}

Names numbered(const std::string& prefix, int count, const std::string& suffix = "") {
    Names out;
    for (int k = 1; k <= count; ++k)
        out.push_back(prefix + std::to_string(k) + suffix);
    return out;
}

class DesignJacks : public DesignFixture {
protected:
    template <class Jack> Jack* jackAt(std::int32_t x, std::int32_t y) {
        return dynamic_cast<Jack*>(design->findComponentAt(x + 9, y + 9));
    }
};

TEST_F(DesignJacks, OutputsAreListedUnderTheirModulesInOrder) {
    auto* vcaInput = jackAt<ACableInput>(901, 552);
    ASSERT_NE(vcaInput, nullptr);
    const auto menu = connectMenu(manager->showInputMenu(vcaInput));
    driver->dismissMenu();

    Names osc;
    for (int n = 1; n <= 9; ++n)
        for (const char* wave : {"SIN", "TRI", "SAW", "SQR"})
            osc.push_back("Osc " + std::to_string(n) + " " + wave);
    const std::map<std::string, Names> expected = {
        {"Ext audio", {"Ext Left", "Ext Right", "Out TWX Left", "Out TWX Right"}},
        {"Keyboard",
         {"Velocity", "After Touch", "Modulation Wheel", "Keyboard follow 1", "Keyboard follow 2",
          "Keyboard follow 3", "Keyboard follow 4", "Joystick 1 X", "Joystick 1 Y", "Joystick 2 X",
          "Joystick 2 Y"}},
        {"LFO 2", {"SIN", "TRI", "SAW", "SQR", "S&H"}},
        {"Mixer", numbered("Out ", 16)},
        {"Osc", osc},
        {"Sequencer", numbered("Sequencer output ", 4)},
        {"VCA 1", {"Out"}},
        {"VCA 2", {"Out"}},
    };
    for (const auto& [module, names] : expected) {
        ASSERT_EQ(menu.count(module), 1u) << module;
        EXPECT_TRUE(inOrder(names, menu.at(module))) << module;
    }
}

TEST_F(DesignJacks, InputsAreListedUnderTheirModulesInOrder) {
    auto* saw = jackAt<ACableOutput>(116, 464);
    ASSERT_NE(saw, nullptr);
    EXPECT_EQ(saw->getName(), "Osc 1 SAW");
    const auto menu = connectMenu(manager->showOutputMenu(saw));
    driver->dismissMenu();

    Names mixer;
    for (int k = 1; k <= 16; ++k) {
        mixer.push_back("In " + std::to_string(k));
        mixer.push_back("Mod " + std::to_string(k));
    }
    Names osc = numbered("Osc ", 9, " FM 1");
    for (const std::string& name : numbered("Osc ", 9, " FM 2"))
        osc.push_back(name);
    for (int d = 1; d <= 3; ++d)
        for (const char* input : {"FM 1", "FM 2", "FM 3", "PWM 1", "PWM 2"})
            osc.push_back("Driver " + std::to_string(d) + " " + input);
    const std::map<std::string, Names> expected = {
        {"LFO 2", {"FM", "PWM"}},
        {"Mixer", mixer},
        {"Osc", osc},
        {"Sequencer", {"Sequencer FM"}},
        {"VCA 1", {"Input", "Mod"}},
        {"VCA 2", {"Input", "Mod"}},
    };
    for (const auto& [module, names] : expected) {
        ASSERT_EQ(menu.count(module), 1u) << module;
        EXPECT_TRUE(inOrder(names, menu.at(module))) << module;
    }
    // The sync inputs (plane 4) and the envelope trigger inputs (plane 2) are not plane-1 jacks.
    EXPECT_EQ(menu.count("Trigg"), 0u);
    EXPECT_FALSE(inOrder({"Osc 1 synchro"}, menu.at("Osc")));
}

TEST_F(DesignJacks, TriggerAndSyncSourcesAreListedOnlyInTheirPlanesMenus) {
    auto* trigger = jackAt<ACableInput>(875, 498);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->getName(), "Envelope VCA 1");
    EXPECT_EQ(trigger->getModuleName(), "Trigg");
    const auto triggers = connectMenu(manager->showInputMenu(trigger));
    driver->dismissMenu();
    const std::map<std::string, Names> expected = {
        {"External Sequencer", {"External Sequencer Start", "External Sequencer Stop"}},
        {"LFO 1", {"LFO 1 sync"}},
        {"LFO 2", {"LFO 2 sync"}},
        {"Oscillator", numbered("Osc ", 9, " sync")},
        {"VCA Envelope", {"VCA Envelope 1 end", "VCA Envelope 2 end"}},
    };
    for (const auto& [module, names] : expected) {
        ASSERT_EQ(triggers.count(module), 1u) << module;
        EXPECT_TRUE(inOrder(names, triggers.at(module))) << module;
    }
    EXPECT_EQ(triggers.count("Osc"), 0u);

    // The sync input's menu lists the nine sync sources flat; choosing the third connects it.
    auto* sync = jackAt<ACableInput>(90, 442);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->getName(), "Osc 1 synchro");
    COptionMenu* menu = manager->showInputMenu(sync);
    EXPECT_EQ(entries(menu->getSubMenu(0)), numbered("Osc ", 9, " sync"));
    ASSERT_TRUE(driver->chooseMenuEntry({0, 2}));
    idle();
    EXPECT_FLOAT_EQ(weaver->getParameter(595), 14.0F); // OUT_OSC3_SYNCHRO into IN_SYNC_OSC1

    // Sources that exist only in menus are nowhere in the widget tree.
    for (AComponent* child : design->getChildren()) {
        if (auto* out = dynamic_cast<ACableOutput*>(child)) {
            EXPECT_EQ(out->getPlanes() & 6, 0);
        }
    }
}

TEST_F(DesignJacks, OutputsCarryTheirCordColours) {
    struct Colour {
        std::int32_t x, y, kind;
    };
    const Colour colours[] = {
        {116, 422, 1}, // Osc 1 SIN
        {78, 592, 4},  // mixer Out 1
        {754, 486, 3}, // LFO 2 SIN
        {902, 498, 5}, // VCA 1 envelope Out
        {45, 646, 5},  // Velocity
        {692, 646, 1}, // Ext Left
        {951, 646, 1}, // Out TWX Right
    };
    for (const Colour& c : colours) {
        auto* out = jackAt<ACableOutput>(c.x, c.y);
        ASSERT_NE(out, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(out->getColourKind(), c.kind) << out->getName();
    }
}

TEST_F(DesignJacks, APadDisplayNamesTheEnabledInputThatThePadFeeds) {
    ADisplayStyle style;
    ADisplay display(&style, "");
    router->setConnectionDisplay1(&display);
    // Joystick 1 X (117) into "Osc 1 FM 1" (IN_FM4_OSC1, 591) and "Osc 2 FM 1" (599).
    weaver->setParameter(591, 117.0F);
    weaver->setParameter(599, 117.0F);
    manager->updatePadDisplays();
    EXPECT_STREQ(display.getText(), "Osc 2 FM 1"); // the higher input id
    // A disabled jack is not there for the display.
    auto* osc2 = jackAt<ACableInput>(152, 464);
    ASSERT_NE(osc2, nullptr);
    osc2->setEnabled(false);
    manager->updatePadDisplays();
    EXPECT_STREQ(display.getText(), "Osc 1 FM 1");
    jackAt<ACableInput>(91, 464)->setEnabled(false);
    manager->updatePadDisplays();
    EXPECT_STREQ(display.getText(), "");
    router->setConnectionDisplay1(nullptr);
}

TEST_F(DesignJacks, ACordDrawnFromAnOscillatorToVca1IsHeard) {
    // The key gate starts VCA 1's envelope (the keyboard's trigger source, 77, lives on the
    // keyboard panel); the amplifier plays at full level.
    weaver->setParameter(699, 77.0F);
    weaver->setParameter(6, 1.0F);
    const float silent = renderNote(57, 22050);

    // Osc 1 SAW at (116, 464) to VCA 1's "Input" at (901, 552), centre to centre.
    drag(125, 473, 910 - 125, 561 - 473);
    EXPECT_FLOAT_EQ(weaver->getParameter(660), 0.0F); // INPUT_VCA1 fed by OUT_OSC1_SAW
    const float patched = renderNote(57, 22050);
    EXPECT_GT(patched, silent + 0.01F) << "silent " << silent << ", patched " << patched;

    // The cord follows the parameter at the next rebuild, in the oscillators' colour.
    for (int k = 0; k < 30; ++k)
        idle(30);
    // Somewhere below the straight line half way between the jacks (the ends of a cord are
    // the jacks', not the cord's).
    CableCord* cord = nullptr;
    const std::int32_t midX = TarnDesignPanel::kX + (125 + 910) / 2;
    for (std::int32_t y = TarnDesignPanel::kY + 480; cord == nullptr && y < root->getHeight(); ++y)
        cord = root->cordAt(midX, y);
    ASSERT_NE(cord, nullptr);
    EXPECT_EQ(cord->getUserData(), jackAt<ACableInput>(901, 552));
    EXPECT_EQ(cord->getColourKind(), 1);
}

} // namespace
} // namespace design_test
