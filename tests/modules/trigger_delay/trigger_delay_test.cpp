// TriggerDelay driven directly, block by block: gates written as strings, one character a block.
#include "engine/modules/trigger_delay.h"
#include "tests/support/module_rig/port_buffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#if TW_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

namespace {

using engine::GateState;
using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::TriggerDelay;
using engine::VoicePort;

// The port holds a pointer to the state inside the same object, so a copied Gate would still refer
// to the original's state. The vectors of gates below are therefore built at full length and not
// grown after their ports are connected.
struct Gate : test_support::PortBuffer {
    explicit Gate(int kind = engine::kPortGate, int mono = 0) {
        port.kind = kind;
        port.mono = mono;
        port.gate = &state;
    }
    GateState state;
};

class TriggerDelayTest : public ::testing::Test {
protected:
    // A failed fatal assertion here makes the framework skip the test body, so no test runs on a
    // delay that did not initialise.
    void SetUp() override {
        ModuleConfig config;
        config.voices = kMaxVoices;
        ASSERT_EQ(td.init(config, 128, 44100), 0);
    }
    // Message 130 carries both delays, in blocks, as floats and the mode as an integer. All three
    // go together, so a call replaces the whole setting.
    void settings(float delay1, float delay2, int mode) {
        ModuleMessage m;
        m.setF(5, delay1).setF(6, delay2).setI(7, mode);
        td.message(m, 130);
    }

    TriggerDelay td;
};

TEST_F(TriggerDelayTest, DelaysCountWholeBlocksInEveryMode) {
    struct Case {
        const char* what;
        float delay1, delay2;
        int mode;
        // Character b of each string is the gate in block b, so the four strings of a case must
        // have the same length.
        std::string in1, in2, out1, out2;
    };
    // With delay 2, a gate that rises in block 1 raises the output in block 3, and both fall in
    // block 7. In the chained mode with delays 3 and 2, a rise in block 1 gives output 1 in block
    // 4 and output 2 in block 6. If the gate falls in block 6, output 2 stays off.
    const Case cases[] = {
        {"delay 0 follows the gate", 0, 0, 0, //
         "0111100", "0000000", "0111100", "0000000"},
        {"delay 2", 2, 0, 0, //
         "0111111000", "0000000000", "0001111000", "0000000000"},
        {"a gate shorter than the delay gives nothing", 3, 0, 0, //
         "0111000111100", "0000000000000", "0000000000100", "0000000000000"},
        {"fractions truncate", 2.9f, 1.5f, 0, //
         "0111110", "0011110", "0001110", "0001110"},
        {"mode 0 delays input 2 by delay 2", 1, 3, 0, //
         "0111111100", "0111111100", "0011111100", "0000111100"},
        {"mode 1 delays input 1 twice", 1, 3, 1, //
         "0111111100", "0000000000", "0011111100", "0000111100"},
        {"mode 2 chains: delays 3 then 2", 3, 2, 2, //
         "01111111100", "00000000000", "00001111100", "00000011100"},
        {"mode 2, gate ends before the chain", 3, 2, 2, //
         "0111110000", "0000000000", "0000110000", "0000000000"},
        {"another mode leaves output 2 off", 0, 0, 7, //
         "0111100", "0111100", "0111100", "0000000"},
        {"negative and NaN delays count as 0", -4, std::numeric_limits<float>::quiet_NaN(), 0,
         "0110", "0110", "0110", "0110"},
    };
    // All cases share one delay object, so each must leave it at rest for the next. Connecting the
    // new gates replaces the pointers to those of the previous case before anything is processed.
    for (const Case& c : cases) {
        Gate in1, in2;
        td.connectInput(TriggerDelay::kFirst, &in1.port, 0);
        td.connectInput(TriggerDelay::kSecond, &in2.port, 0);
        const VoicePort* out1 = td.acquireOutput(TriggerDelay::kFirst, 0);
        const VoicePort* out2 = td.acquireOutput(TriggerDelay::kSecond, 0);
        ASSERT_NE(out1, nullptr);
        ASSERT_EQ(out1->kind, engine::kPortGate);
        settings(c.delay1, c.delay2, c.mode);
        std::string got1, got2;
        for (std::size_t b = 0; b < c.in1.size(); ++b) {
            // The inputs are written before the call and the outputs read after it, which is why a
            // delay of 0 shows up in the same block.
            in1.state.gate = c.in1[b] - '0';
            in2.state.gate = c.in2[b] - '0';
            td.process();
            got1 += static_cast<char>('0' + out1->gate->gate);
            got2 += static_cast<char>('0' + out2->gate->gate);
        }
        EXPECT_EQ(got1, c.out1) << c.what;
        EXPECT_EQ(got2, c.out2) << c.what;
        td.releaseOutput(TriggerDelay::kFirst, 0);
        td.releaseOutput(TriggerDelay::kSecond, 0);
        td.process(); // inactive: the counters restart
    }
}

TEST_F(TriggerDelayTest, VoicesCountApartAndVoiceZeroCarriesTheAnyVoiceWord) {
    std::vector<Gate> in(4);
    std::vector<const VoicePort*> out1, out2;
    for (int v = 0; v < 4; ++v) {
        td.connectInput(TriggerDelay::kFirst, &in[v].port, v);
        out1.push_back(td.acquireOutput(TriggerDelay::kFirst, v));
        out2.push_back(td.acquireOutput(TriggerDelay::kSecond, v));
    }
    ModuleMessage count;
    count.setI(0, 4);
    td.message(count, 128);
    // Mode 1 feeds both outputs from input 1, so output 2 needs no source of its own here.
    settings(1, 0, 1);
    in[2].state.gate = 1;
    td.process();
    EXPECT_EQ(out1[2]->gate->gate, 0);
    EXPECT_EQ(out1[0]->gate->anyGate, 0);
    // Voice 3 starts one block after voice 2. With delay 1, this block turns on voice 2's output
    // while voice 3's is still waiting, which a counter shared between voices could not produce.
    in[3].state.gate = 1;
    td.process();
    EXPECT_EQ(out1[2]->gate->gate, 1);
    EXPECT_EQ(out1[3]->gate->gate, 0);
    EXPECT_EQ(out1[0]->gate->anyGate, 1);
    EXPECT_EQ(out2[0]->gate->anyGate, 1);
    // Voice 2 falls in the block where voice 3's delay runs out, so the any-voice word has to stay
    // 1 across the handover.
    in[2].state.gate = 0;
    td.process();
    EXPECT_EQ(out1[2]->gate->gate, 0);
    EXPECT_EQ(out1[3]->gate->gate, 1);
    EXPECT_EQ(out1[0]->gate->anyGate, 1);
    in[3].state.gate = 0;
    td.process();
    EXPECT_EQ(out1[0]->gate->anyGate, 0);
    EXPECT_EQ(out2[0]->gate->anyGate, 0);
    for (const VoicePort* p : out1)
        EXPECT_EQ(p->gate->retrigger, 0);
}

TEST_F(TriggerDelayTest, OffCopiesTheSourcesOwnerWordAndNonGateSourcesAreIgnored) {
    Gate in1, notGate(engine::kPortSignal);
    const VoicePort* out1 = td.acquireOutput(TriggerDelay::kFirst, 0);
    const VoicePort* out2 = td.acquireOutput(TriggerDelay::kSecond, 0);
    td.connectInput(TriggerDelay::kFirst, &in1.port, 0);
    td.connectInput(TriggerDelay::kSecond, &notGate.port, 0);
    settings(0, 0, 0);
    in1.state.owner = 42;
    // The signal port carries an on gate and an owner, so the zeros expected on output 2 can only
    // come from its kind being rejected.
    notGate.state.gate = 1;
    notGate.state.owner = 9;
    td.process();
    EXPECT_EQ(out1->gate->owner, 42);
    EXPECT_EQ(out2->gate->gate, 0);
    EXPECT_EQ(out2->gate->owner, 0);
    // Gate and owner change in the same block. With delay 0 the output turns on at once, so it
    // keeps the 42 copied while it was off.
    in1.state.gate = 1;
    in1.state.owner = 43;
    td.process();
    EXPECT_EQ(out1->gate->owner, 42) << "kept while on";
}

TEST_F(TriggerDelayTest, MonoSourceIsReadThroughVoiceZero) {
    // Both ports are flagged mono, but only the one on voice 0 gets a gate. Output voice 5 turning
    // on shows that its own port was passed over.
    Gate mono(engine::kPortGate, 1), stale(engine::kPortGate, 1);
    const VoicePort* out = td.acquireOutput(TriggerDelay::kFirst, 5);
    td.connectInput(TriggerDelay::kFirst, &mono.port, 0);
    td.connectInput(TriggerDelay::kFirst, &stale.port, 5);
    settings(0, 0, 0);
    mono.state.gate = 1;
    td.process();
    EXPECT_EQ(out->gate->gate, 1);
}

TEST_F(TriggerDelayTest, UseCountsAndKinds) {
    // A refused acquire returns null and must not add to the use count, or the inactive check
    // below would fail.
    EXPECT_EQ(td.acquireOutput(3, 0), nullptr);
    EXPECT_EQ(td.acquireOutput(1, 32), nullptr);
    EXPECT_FALSE(td.isActive());
    td.acquireOutput(TriggerDelay::kFirst, 0);
    td.acquireOutput(TriggerDelay::kSecond, 1);
    EXPECT_TRUE(td.isActive());
    // One count covers both outputs and all voices: two acquires followed by a release leave 1. A
    // release at zero stays at zero.
    EXPECT_EQ(td.releaseOutput(0, 0), 1) << "the release takes no kind";
    EXPECT_EQ(td.releaseOutput(0, 1), 0);
    EXPECT_EQ(td.releaseOutput(0, 1), 0);
    EXPECT_FALSE(td.isActive());
}

TEST_F(TriggerDelayTest, RenderingAllocatesNothing) {
#if TW_HAVE_RTCHECK
    std::vector<Gate> in(kMaxVoices);
    for (int v = 0; v < kMaxVoices; ++v) {
        td.connectInput(TriggerDelay::kFirst, &in[v].port, v);
        td.connectInput(TriggerDelay::kSecond, &in[v].port, v);
        td.acquireOutput(TriggerDelay::kFirst, v);
        td.acquireOutput(TriggerDelay::kSecond, v);
    }
    // Counting starts after the vectors, connections and acquires, so their allocations are left
    // out, while the settings message and the blocks are included.
    rtcheck::Scope scope;
    settings(3, 2, 2);
    for (int b = 0; b < 100; ++b) {
        // One voice flips per block, so a gate stays on for kMaxVoices blocks while other voices
        // are at different points of the chain.
        in[b % kMaxVoices].state.gate ^= 1;
        td.process();
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
#else
    GTEST_SKIP() << "the allocation counter is not part of this build";
#endif
}

} // namespace
