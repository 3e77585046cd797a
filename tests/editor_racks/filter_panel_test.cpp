// The filter panel lays out its knobs and jacks by its type parameter and unplugs the jack the
// new layout hides, whichever way the type arrives; a hidden jack draws no cord. The two-unit
// panels register their jacks under their module names.
#include "gui/cables/cable_rope.h"
#include "gui/cables/cable_set_view.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "tests/editor_racks/racks_fixture.h"

#include <thread>

namespace racks_test {
namespace {

class FilterPanel : public RacksFixture {
protected:
    TarnFilterPanel* filter(std::int32_t n) {
        return dynamic_cast<TarnFilterPanel*>(rack2U->getModule(n));
    }
    static bool showsInput(TarnFilterPanel* panel, std::int32_t id) {
        ACableInput* input = panel->findInput(id);
        return input != nullptr && input->getParent() == panel;
    }
    static bool shows(TarnFilterPanel* panel, AComponent* c) {
        return c != nullptr && c->getParent() == panel;
    }
};

TEST_F(FilterPanel, EachTypeHasItsLayout) {
    struct Layout {
        std::int32_t type;
        bool frequencyJack, resonance, gain, mode;
        std::int32_t cutoffX, fm2X;
    };
    const Layout layouts[] = {
        {0, false, true, true, true, 59, 54},
        {1, true, true, false, false, 30, 49},
        {2, true, false, false, false, 29, 49},
        {3, false, true, false, true, 59, 54},
    };
    TarnFilterPanel* panel = filter(1);
    for (const Layout& l : layouts) {
        weaver->setParameter(438, static_cast<float>(l.type) / 3.0F);
        idle();
        EXPECT_EQ(panel->getFilterType(), l.type);
        EXPECT_EQ(showsInput(panel, 579), l.frequencyJack) << l.type;  // Freq. modulation 1
        EXPECT_EQ(showsInput(panel, 578), !l.frequencyJack) << l.type; // Res. modulation
        EXPECT_EQ(shows(panel, panel->getResonanceKnob()), l.resonance) << l.type;
        EXPECT_EQ(shows(panel, panel->getGainKnob()), l.gain) << l.type;
        EXPECT_EQ(shows(panel, panel->getModeKnob()), l.mode) << l.type;
        EXPECT_EQ(panel->getCutoffKnob()->getX(), l.cutoffX) << l.type;
        EXPECT_EQ(panel->findInput(580)->getX(), l.fm2X) << l.type;
        EXPECT_EQ(panel->findInput(581)->getX(), 77) << l.type;
    }
    EXPECT_EQ(TarnFilterPanel::typeOf(0.5F), 2);
    EXPECT_EQ(TarnFilterPanel::typeOf(0.49F), 1);
}

// Cords whose input end is the jack.
std::int32_t cordsAt(CableSetView* cords, const ACable* jack) {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < cords->getCount(); ++i)
        if (cords->getCord(i)->getUserData() == jack) ++n;
    return n;
}

bool anyCordFrom(CableSetView* cords, double x, double y) {
    for (std::int32_t i = 0; i < cords->getCount(); ++i) {
        const CablePoint& p = cords->getCord(i)->point(0);
        if (p.x == x && p.y == y) return true;
    }
    return false;
}

TEST_F(FilterPanel, ATypeFromTheParameterPathUnplugsTheJackItHides) {
    CableSetView* cords = root->getCableSet();
    TarnFilterPanel* panel = filter(0);
    ACableInput* resonance = panel->findInput(573);
    weaver->setParameter(433, 0.0F);
    weaver->setParameter(573, 99.0F); // LFO 2 sine on Filter 1's resonance modulation
    idle(600);
    ASSERT_EQ(cordsAt(cords, resonance), 1);

    // A chunk, a text patch or a preset brings a type whose layout hides the jack.
    weaver->setParameter(433, 0.3333F);
    idle(600);
    EXPECT_EQ(panel->getFilterType(), 1);
    EXPECT_FLOAT_EQ(param(573), -1.0F);
    EXPECT_EQ(cordsAt(cords, resonance), 0);
    EXPECT_FALSE(anyCordFrom(cords, 10, 10));
    EXPECT_TRUE(hostCalls(audioMasterBeginEdit).empty());

    // Cables set after the type (a preset's own, applied later in parameter order) may plug
    // the hidden jack again: it keeps its source, but no cord is drawn for it.
    weaver->setParameter(573, 99.0F);
    idle(600);
    EXPECT_FLOAT_EQ(param(573), 99.0F);
    EXPECT_EQ(cordsAt(cords, resonance), 0);
    EXPECT_FALSE(anyCordFrom(cords, 10, 10));

    // From another thread the type waits for the idle, which unplugs all the same.
    ACableInput* frequency = panel->findInput(574);
    weaver->setParameter(574, 99.0F); // frequency modulation 1, shown in type 1
    idle(600);
    ASSERT_EQ(cordsAt(cords, frequency), 1);
    std::thread other([&] { weaver->setParameter(433, 0.0F); });
    other.join();
    idle(600);
    idle(600); // the cords follow at the rebuild after the idle that applied the type
    EXPECT_EQ(panel->getFilterType(), 0);
    EXPECT_FLOAT_EQ(param(574), -1.0F);
    EXPECT_EQ(cordsAt(cords, frequency), 0);
}

TEST_F(FilterPanel, TheTypeStripUnplugsTheJackTheNewLayoutHides) {
    weaver->setParameter(438, 0.0F);
    weaver->setParameter(578, 0.0F); // resonance modulation (shown in type 0)
    weaver->setParameter(579, 1.0F); // frequency modulation 1 (hidden in type 0)
    idle();
    clickRack(false, 120 + 50, 12); // Filter 2's type strip
    idle();
    EXPECT_EQ(filter(1)->getFilterType(), 1);
    EXPECT_NEAR(param(438), 1.0F / 3.0F, 1e-6F);
    EXPECT_FLOAT_EQ(param(578), -1.0F);
    EXPECT_FLOAT_EQ(param(579), 1.0F);
    // From type 3 the strip goes to type 0 and unplugs frequency modulation 1.
    weaver->setParameter(438, 1.0F);
    weaver->setParameter(578, 0.0F);
    idle();
    clickRack(false, 120 + 50, 12);
    idle();
    EXPECT_EQ(filter(1)->getFilterType(), 0);
    EXPECT_FLOAT_EQ(param(579), -1.0F);
    EXPECT_FLOAT_EQ(param(578), 0.0F);
}

TEST_F(FilterPanel, ATypeFromAnotherThreadWaitsForTheIdle) {
    weaver->setParameter(433, 0.0F);
    idle();
    std::thread other([&] { weaver->setParameter(433, 2.0F / 3.0F); });
    other.join();
    EXPECT_EQ(filter(0)->getFilterType(), 0);
    idle();
    EXPECT_EQ(filter(0)->getFilterType(), 2);
}

TEST_F(FilterPanel, TwoUnitPanelsRegisterUnderTheirModuleNames) {
    expectJacks(rack2U, {
                            {0, false, 577, "Filter 1", "Input"},
                            {2, false, 583, "Filter 3", "Res. modulation"},
                            {2, true, 47, "Filter 3", "Output"},
                            {3, true, 98, "LFO 1", "S&H"},
                            {3, false, 715, "LFO 1", "PWM"},
                            {4, true, 156, "Bode shifter", "OUT Mix"},
                            {4, false, 797, "Bode shifter", "FM 3"},
                            {5, false, 793, "Formant", "VM"},
                            {5, true, 153, "Formant", "Output"},
                        });
    EXPECT_EQ(rack2U->getModule(5)->getInputs().size(), 14U);
    EXPECT_EQ(rack2U->getModule(5)->getKnobs().size(), 13U);
}

} // namespace
} // namespace racks_test
