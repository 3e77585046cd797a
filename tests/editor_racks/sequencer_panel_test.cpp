// The sequencer panel: the effect section follows parameter 403 (also when reported from another
// thread), the selector press toggles it, and the step and cycle lamps follow the plug-in.
#include "gui/cables/cable_connection_manager.h"
#include "gui/controls/hit_zone.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/select.h"
#include "tests/editor_racks/racks_fixture.h"

#include <thread>

namespace racks_test {
namespace {

class SequencerPanel : public RacksFixture {
protected:
    // The child bound to id at (x, y) of the panel, or null.
    AComponent* childAt(std::int32_t x, std::int32_t y) {
        for (AComponent* c : sequencer->getChildren())
            if (c->getX() == x && c->getY() == y) return c;
        return nullptr;
    }
};

TEST_F(SequencerPanel, TheEffectSectionFollowsItsParameter) {
    struct Case {
        float value;
        std::int32_t state;
    };
    for (const Case& c : {Case{0.5F, 0}, Case{0.51F, 1}, Case{0.0F, 0}, Case{1.0F, 1}}) {
        weaver->setParameter(403, c.value);
        idle();
        EXPECT_EQ(sequencer->getEffectState(), c.state) << c.value;
        // Chorus rate at (906, 69), phaser sweep at (929, 69).
        EXPECT_EQ(childAt(906, 69) != nullptr, c.state == 0) << c.value;
        EXPECT_EQ(childAt(929, 69) != nullptr, c.state == 1) << c.value;
        // The dry knob and both sends stay.
        EXPECT_NE(childAt(884, 219), nullptr);
        EXPECT_NE(childAt(886, 274), nullptr);
        EXPECT_NE(childAt(929, 274), nullptr);
        AHighlightCadre* frame = sequencer->getSelectorFrame();
        EXPECT_EQ(frame->getX(), c.state == 0 ? 913 : 905);
        EXPECT_EQ(frame->getWidth(), c.state == 0 ? 30 : 49);
    }
}

TEST_F(SequencerPanel, ASelectorPressWritesZeroAboveOneHalfElseOne) {
    struct Case {
        float before, after;
    };
    for (const Case& c : {Case{1.0F, 0.0F}, Case{0.7F, 0.0F}, Case{0.5F, 1.0F}, Case{0.0F, 1.0F}}) {
        weaver->setParameter(403, c.before);
        idle();
        clickSequencer(900, 5);
        idle();
        EXPECT_FLOAT_EQ(param(403), c.after) << c.before;
        EXPECT_EQ(sequencer->getEffectState(), c.after > 0.5F ? 1 : 0);
    }
}

TEST_F(SequencerPanel, AnEffectChangeFromAnotherThreadWaitsForTheIdle) {
    weaver->setParameter(403, 0.0F);
    idle();
    std::thread other([&] { weaver->setParameter(403, 1.0F); });
    other.join();
    EXPECT_EQ(sequencer->getEffectState(), 0);
    idle();
    EXPECT_EQ(sequencer->getEffectState(), 1);
}

TEST_F(SequencerPanel, StepLampsFollowTheSequencersStep) {
    EXPECT_EQ(sequencer->getStepLamp(0)->getState(), 1);
    // The step button of step 4 moves the sequencer there.
    weaver->setParameter(374, 1.0F);
    render(441);
    weaver->setParameter(374, 0.0F);
    render(441);
    const std::int32_t step = facade->getSequencerStep();
    ASSERT_EQ(step, 3);
    idle();
    EXPECT_EQ(sequencer->getLitStep(), 3);
    EXPECT_EQ(sequencer->getStepLamp(3)->getState(), 1);
    // The previous lamp goes out 100 ms after its last on.
    idle(120);
    EXPECT_EQ(sequencer->getStepLamp(0)->getState(), 0);
    EXPECT_EQ(sequencer->getStepLamp(3)->getState(), 1);
}

TEST_F(SequencerPanel, TheCycleLampBlinksWithLfo2) {
    idle();
    idle(200);
    EXPECT_EQ(sequencer->getCycleLamp()->getState(), 0);
    weaver->setParameter(230, 1.0F);
    weaver->setParameter(662, 99.0F);
    for (int round = 0; round < 5 && sequencer->getCycleLamp()->getState() == 0; ++round) {
        render(4410);
        idle();
    }
    EXPECT_EQ(sequencer->getCycleLamp()->getState(), 1);
    EXPECT_EQ(design->getLfo2Lamp()->getState(), 1);
}

TEST_F(SequencerPanel, ControlsAreBoundAndJacksRegistered) {
    // The next-step knob and the select above it show one parameter.
    auto* knob = dynamic_cast<AKnob*>(childAt(88 + 44 * 2, 235));
    auto* select = dynamic_cast<ASelect*>(childAt(101 + 44 * 2, 223));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(knob->getActiveId(), 362);
    weaver->setParameter(362, 1.0F);
    idle();
    EXPECT_EQ(select->getIndex(), 9);
    // Band gains carry their names.
    auto* band = dynamic_cast<AKnob*>(childAt(575 + 44, 39 + 75));
    ASSERT_NE(band, nullptr);
    EXPECT_STREQ(band->getName(), "500 Hz Band Gain");
    // Step trigger inputs are on the panel under "Sequencer".
    auto* input = dynamic_cast<ACableInput*>(childAt(79 + 44 * 7, 283));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->getJackId(), 753);
    EXPECT_EQ(input->getName(), "Sequencer step 8");
    EXPECT_EQ(input->getModuleName(), "Sequencer");
}

} // namespace
} // namespace racks_test
