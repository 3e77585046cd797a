// The racks follow their slot parameters; the chooser lists the modules, greys those in a slot
// and writes the slot parameter; only the user's own choice unplugs the panel that leaves.
#include "gui/controls/lamp.h"
#include "tests/editor_racks/racks_fixture.h"

#include <thread>
#include <vector>

namespace racks_test {
namespace {

class Racks : public RacksFixture {};

TEST_F(Racks, DefaultProgramPlacesTheModulesOfItsSlotParameters) {
    const std::vector<std::int32_t> oneUnit = {0, 1, 2, 3, 6, 4, 5, 7};
    for (std::int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(shown(true, s), oneUnit[static_cast<std::size_t>(s)]) << s;
        EXPECT_EQ(rack1U->getCurrent(s)->getX(), 60 * s);
        EXPECT_EQ(rack1U->getCurrent(s)->getSlotParameter(), 395 + s);
    }
    for (std::int32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(shown(false, s), s) << s;
        EXPECT_EQ(rack2U->getCurrent(s)->getX(), 120 * s);
    }
    // Modules in no slot keep their jacks disabled; shown ones have them enabled.
    EXPECT_FALSE(rack1U->getModule(8)->getInputs().front()->isEnabled());
    EXPECT_TRUE(rack1U->getModule(0)->getOutputs().front()->isEnabled());
    EXPECT_EQ(rack1U->getModule(8)->getSlotParameter(), -1);
}

struct Placement {
    float value;
    std::int32_t shown;
};

TEST_F(Racks, SlotValuesAreTruncatedTowardZero) {
    const Placement cases[] = {{3.9F, 3},   {-0.5F, 0},  {-1.0F, -1},
                               {15.0F, -1}, {14.0F, 14}, {1e12F, -1}};
    for (const Placement& c : cases) {
        weaver->setParameter(398, c.value); // slot 3 of the 1U rack
        idle();
        EXPECT_EQ(shown(true, 3), c.shown) << c.value;
    }
}

TEST_F(Racks, AModuleSetIntoASecondSlotMovesWithItsConnections) {
    weaver->setParameter(577, 51.0F); // Envelope 1's output feeds Filter 1
    weaver->setParameter(400, 0.0F);  // slot 5 of the 1U rack names Envelope 1 (shown in slot 0)
    idle();
    EXPECT_EQ(shown(true, 5), 0);
    EXPECT_EQ(shown(true, 0), -1);
    EXPECT_FLOAT_EQ(param(395), 0.0F); // slot 0 still names the module
    EXPECT_FLOAT_EQ(param(577), 51.0F);
    EXPECT_TRUE(rack1U->getModule(0)->getOutputs().front()->isEnabled());
    // Envelope 5, which slot 5 showed, went out of the rack with its jacks disabled.
    EXPECT_EQ(rack1U->getModule(4)->getSlotParameter(), -1);
    EXPECT_FALSE(rack1U->getModule(4)->getOutputs().front()->isEnabled());
}

TEST_F(Racks, APlacementThroughTheParameterPathWritesNoParameter) {
    weaver->setParameter(577, 51.0F); // Envelope 1 -> Filter 1 input
    weaver->setParameter(776, 0.0F);
    weaver->setParameter(395, 15.0F); // Envelope 1 leaves slot 0
    weaver->setParameter(391, 6.0F);  // Filter 1 leaves slot 0
    idle();
    EXPECT_EQ(shown(true, 0), -1);
    EXPECT_EQ(shown(false, 0), -1);
    EXPECT_FLOAT_EQ(param(577), 51.0F);
    EXPECT_TRUE(hostCalls(audioMasterBeginEdit).empty());
}

TEST_F(Racks, SettingTheModuleASlotShowsChangesNothing) {
    ModulePanel* before = rack2U->getCurrent(1);
    weaver->setParameter(392, 1.0F);
    idle();
    EXPECT_EQ(rack2U->getCurrent(1), before);
    EXPECT_EQ(before->getParent(), rack2U);
}

TEST_F(Racks, TheChooserGreysModulesInASlotAndEndsWithEmpty) {
    clickRack(true, 2 * 60 + 30, 4);
    COptionMenu* menu = driver->shownMenu();
    ASSERT_EQ(menu, rack1U->getChooser());
    ASSERT_EQ(menu->getNbEntries(), 16);
    for (std::int32_t m = 0; m < 15; ++m) {
        const bool placed = m <= 7;
        EXPECT_EQ(menu->isEntryEnabled(m), !placed) << m;
    }
    EXPECT_STREQ(menu->getEntryText(8), "Ring Mod");
    EXPECT_STREQ(menu->getEntryText(9), "Env. Follow. 1");
    EXPECT_STREQ(menu->getEntryText(15), "Empty");
    // A greyed entry cannot be chosen; a free one is placed through the slot parameter.
    EXPECT_FALSE(driver->chooseMenuEntry({4}));
    ASSERT_TRUE(driver->chooseMenuEntry({8}));
    idle();
    EXPECT_FLOAT_EQ(param(397), 8.0F);
    EXPECT_EQ(shown(true, 2), 8);
    EXPECT_EQ(rack1U->getModule(2)->getSlotParameter(), -1);

    // "Empty" stores the module count.
    choose(false, 3, 6);
    EXPECT_FLOAT_EQ(param(394), 6.0F);
    EXPECT_EQ(shown(false, 3), -1);
}

TEST_F(Racks, ADismissedChooserSetsNothing) {
    clickRack(false, 30, 4);
    ASSERT_NE(driver->shownMenu(), nullptr);
    driver->dismissMenu();
    idle();
    EXPECT_EQ(shown(false, 0), 0);
    EXPECT_TRUE(hostCalls(audioMasterBeginEdit).empty());
}

TEST_F(Racks, TheUsersChoiceUnplugsThePanelLeavingItsSlot) {
    // Envelope 5 (1U slot 5) feeds Filter 1; Noise (slot 7) has its LPF input fed and its
    // white noise feeding the ring modulator (in no slot); Envelope 5's trigger input is set.
    weaver->setParameter(577, 55.0F);
    weaver->setParameter(713, 0.0F);
    weaver->setParameter(776, 88.0F);
    weaver->setParameter(705, 77.0F);
    idle();
    choose(true, 5, 15); // Envelope 5 out
    EXPECT_FLOAT_EQ(param(400), 15.0F);
    EXPECT_FLOAT_EQ(param(577), -1.0F);
    EXPECT_FLOAT_EQ(param(705), -1.0F);
    choose(true, 7, 8); // Ring Mod in place of Noise
    EXPECT_FLOAT_EQ(param(713), -1.0F);
    EXPECT_FLOAT_EQ(param(776), -1.0F);
    EXPECT_EQ(shown(true, 7), 8);
}

TEST_F(Racks, RemovingAFollowerLeavesItsTriggerConnections) {
    choose(true, 7, 9);                // Env. Follow. 1 into slot 7
    weaver->setParameter(762, 0.0F);   // its input
    weaver->setParameter(577, 138.0F); // its output feeds Filter 1
    weaver->setParameter(701, 139.0F); // its trigger output fires Envelope 1
    idle();
    choose(true, 7, 15);
    EXPECT_FLOAT_EQ(param(762), -1.0F);
    EXPECT_FLOAT_EQ(param(577), -1.0F);
    EXPECT_FLOAT_EQ(param(701), 139.0F);
}

TEST_F(Racks, SlotChangesFromAnotherThreadWaitForTheIdle) {
    std::thread other([&] { weaver->setParameter(396, 8.0F); });
    other.join();
    EXPECT_EQ(shown(true, 1), 1);
    idle();
    EXPECT_EQ(shown(true, 1), 8);
}

TEST_F(Racks, OneUnitPanelsRegisterUnderTheirModuleNames) {
    expectJacks(rack1U, {
                            {0, true, 51, "Envelope 1", "Out"},
                            {5, true, 56, "Envelope 6", "Out"},
                            {6, false, 710, "Trig", "Dual Trigger 1"},
                            {6, true, 87, "Trigger Delay", "Trigger delay 2"},
                            {7, true, 91, "Noise", "Pink noise 2"},
                            {8, false, 778, "Ring mod", "FM"},
                            {12, true, 149, "Env. Follower 4", "Trigger env. follow. inv"},
                            {14, false, 775, "Sample and hold 2", "Trigger"},
                            {14, true, 151, "Sample and hold 2", "Out"},
                        });
    // Every envelope's trigger input is "AUX 1" and not registered.
    ACableInput* aux = rack1U->getModule(3)->findInput(704);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->getName(), "AUX 1");
    EXPECT_TRUE(aux->getModuleName().empty());
    // Plane 2 outputs are not on the panel.
    EXPECT_EQ(rack1U->getModule(6)->findOutput(86)->getParent(), nullptr);
}

TEST_F(Racks, AFollowersLampShowsItsGate) {
    auto* follower = dynamic_cast<Panel1USuiveur*>(rack1U->getModule(9));
    ASSERT_NE(follower, nullptr);
    follower->idle();
    EXPECT_EQ(follower->getLamp()->getState(), facade->getFollowerGate(0) != 0 ? 1 : 0);
}

} // namespace
} // namespace racks_test
