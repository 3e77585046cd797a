// The host's other thread moves modules, switches filter types and the effect section and sets
// cables while the editor's thread idles: the receptors only store what is wanted, and the
// panels end in the state of the last values once the thread is done. Knobs follow automation
// while the editor's thread changes their filter's type, and so their strips.
#include "gui/controls/knob.h"
#include "tests/editor_racks/racks_fixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace racks_test {
namespace {

class RacksThreads : public RacksFixture {};

TEST_F(RacksThreads, LayoutsFollowAnotherThreadAtTheIdles) {
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int k = 0; k < 400; ++k) {
            weaver->setParameter(395 + k % 8, static_cast<float>(k % 16));
            weaver->setParameter(391 + k % 4, static_cast<float>(k % 7));
            weaver->setParameter(433 + 5 * (k % 3), static_cast<float>(k % 4) / 3.0F);
            weaver->setParameter(403, static_cast<float>(k % 2));
            weaver->setParameter(577, static_cast<float>(k % 50));
        }
        // The final state.
        for (std::int32_t s = 0; s < 8; ++s)
            weaver->setParameter(395 + s, static_cast<float>(7 - s));
        for (std::int32_t s = 0; s < 4; ++s)
            weaver->setParameter(391 + s, static_cast<float>(5 - s));
        weaver->setParameter(438, 1.0F / 3.0F);
        weaver->setParameter(403, 1.0F);
        done.store(true);
    });
    while (!done.load())
        idle(5);
    host.join();
    idle();
    for (std::int32_t s = 0; s < 8; ++s)
        EXPECT_EQ(shown(true, s), 7 - s) << s;
    for (std::int32_t s = 0; s < 4; ++s)
        EXPECT_EQ(shown(false, s), 5 - s) << s;
    EXPECT_NEAR(param(438), 1.0F / 3.0F, 1e-6F);
    EXPECT_EQ(dynamic_cast<TarnFilterPanel*>(rack2U->getModule(1))->getFilterType(), 1);
    EXPECT_EQ(sequencer->getEffectState(), 1);
}

TEST_F(RacksThreads, KnobsFollowAutomationWhileTheirFilterChangesType) {
    auto* panel = dynamic_cast<TarnFilterPanel*>(rack2U->getModule(0));
    ASSERT_NE(panel, nullptr);
    std::atomic<bool> done{false};
    std::thread automation([&] {
        for (int k = 0; !done.load(); ++k) {
            const float v = static_cast<float>(k % 64) / 63.0F;
            for (std::int32_t id : {40, 41, 42, 432}) // cutoff, resonance, gain, mode
                weaver->setParameter(id, v);
        }
    });
    // The UI thread's own type changes restyle the resonance and mode knobs at once.
    for (int k = 0; k < 200; ++k) {
        weaver->setParameter(433, static_cast<float>(k % 4) / 3.0F);
        idle(5);
    }
    done.store(true);
    automation.join();
    idle();
    // Type 3: the resonance knob on the 64-frame strip, the mode knob on the two-frame one;
    // each shows a frame of its own strip for the value it holds.
    ASSERT_EQ(panel->getFilterType(), 3);
    const auto frameOf = [](float value, std::int32_t count) {
        return std::clamp(static_cast<std::int32_t>(value * static_cast<float>(count)), 0,
                          count - 1);
    };
    EXPECT_EQ(panel->getResonanceKnob()->getFrameIndex(), frameOf(param(41), 64));
    EXPECT_EQ(panel->getModeKnob()->getFrameIndex(), frameOf(param(432), 2));
}

} // namespace
} // namespace racks_test
