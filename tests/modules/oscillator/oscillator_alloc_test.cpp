// Rendering allocates nothing and takes no lock while the oscillators render, take messages and
// change cables.
#include "oscillator_rig.h"

#include <gtest/gtest.h>

#include "tests/support/rtcheck/rtcheck.h"

namespace osctest {
namespace {

// Both rigs are set up and run before counting starts; then 300 blocks render while cables,
// messages, a rate change and releases arrive at fixed blocks, and both counts must still be zero.
TEST(OscillatorRealTime, RenderingMessagesAndCablesAllocateNothing) {
    Rig master(1);
    master.set(0, {333.0f, 0.5f});
    master.acquire(0, {false, false, false, false, true, false});
    Rig rig(2);
    Source fm(0.0f, false);
    Source pwm(0.2f);
    for (int v = 0; v < 32; ++v) {
        rig.set(v, {100.0f * static_cast<float>(1 + v), 0.3f, engine::kVoicePlaying, 0, v % 3});
        // Taken from the oscillator directly, so rig.ports stays empty and block() appends no
        // samples to growing vectors.
        for (int kind : {1, 2, 3, 4, 16, 17})
            rig.osc.acquireOutput(kind, v);
    }
    master.run(2);
    rig.run(2);

    // Zero counts would prove nothing if allocations were not being observed.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    rtcheck::Scope scope;
    for (int b = 0; b < 300; ++b) {
        // Starting at the negative history indices keeps the sine continuous: index -1 here equals
        // the previous block's last sample.
        for (int i = -engine::kHistoryLength; i < kBlock; ++i)
            fm.port.data[i] = 0.3f * static_cast<float>(std::sin(0.01 * (b * kBlock + i)));
        if (b == 50)
            for (int v = 0; v < 32; ++v) {
                rig.osc.connectInput(Oscillator::kFm1, &fm.port, v);
                rig.osc.connectInput(Oscillator::kPwm1, &pwm.port, v);
                rig.osc.connectInput(Oscillator::kSyncIn, master.ports[4], v);
            }
        if (b == 100) rig.osc.message(ModuleMessage().setI(10, 1), 5);
        if (b == 150) rig.osc.message(ModuleMessage().setI(7, 1), 9);
        if (b == 200) rig.osc.setSampleRate(96000.0f);
        if (b == 250)
            for (int v = 0; v < 32; ++v)
                for (int kind : {1, 2, 3, 4, 16, 17})
                    rig.osc.releaseOutput(kind, v);
        // Not master.block(), whose append() would grow out.sync inside the counted scope.
        master.osc.process();
        rig.block();
    }
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

} // namespace
} // namespace osctest
