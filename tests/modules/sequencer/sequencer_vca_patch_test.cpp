// The sequencer and the VCA bank inside the engine: cables through the switchboard, the
// processing order (the sequencer ahead of the VCA bank) and the mono rows reaching every voice.
#include "engine/synth_engine.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using engine::kBlockSize;
using engine::ModuleMessage;
using engine::StepSequencer;
using engine::VcaBank;

TEST(SequencerVcaPatch, RowsFeedEveryVoiceOfTheVcaBankInTheSameBlock) {
    auto e = engine::test::makeEngine();
    e->connect(104, 100); // sequencer row 1 -> VCA channel 1 signal
    e->connect(106, 103); // sequencer row 3 -> VCA channel 4 signal
    e->connect(108, 168); // the trigger feeds the jump to step 8: a loop the engine must bear
    e->applyPending();
    ASSERT_EQ(e->sourceOf(100), 104);
    StepSequencer& seq = e->sequencer();
    VcaBank& bank = e->vcaBank();
    EXPECT_TRUE(seq.isActive());
    for (int s = 0; s < 8; ++s)
        seq.message(ModuleMessage{}
                        .setI(4, s)
                        .setF(6, 0.1f * (s + 1))
                        .setF(8, -0.05f * s)
                        .setI(10, (s + 1) % 8),
                    StepSequencer::kCodeStep);
    seq.message(ModuleMessage{}.setF(13, 1e-3f), StepSequencer::kCodeSettings);
    bank.message(ModuleMessage{}, VcaBank::kCodeProcessAll);
    bank.message(ModuleMessage{}.setI(0, 32), VcaBank::kCodeVoiceCount);
    bank.message(ModuleMessage{}.setI(4, 3).setF(6, 0.0f).setI(9, 1), VcaBank::kCodeGain);
    const engine::VoicePort* ch1[3] = {bank.acquireOutput(0, 0), bank.acquireOutput(0, 13),
                                       bank.acquireOutput(0, 31)};
    const engine::VoicePort* ch4 = bank.acquireOutput(3, 20);

    seq.message(ModuleMessage{}, StepSequencer::kCodeStart);
    engine::test::renderOneBlock(*e);
    // Started on step 1; its trigger jumps to step 8 in the next block.
    EXPECT_EQ(seq.currentStep(), 0);
    for (const engine::VoicePort* p : ch1) {
        EXPECT_EQ(p->controlRate, 1);
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_FLOAT_EQ(p->data[i], 0.1f) << i;
    }
    for (int b = 0; b < 10; ++b) // the inverted channel's gain settles
        engine::test::renderOneBlock(*e);
    EXPECT_EQ(seq.currentStep(), 7);
    EXPECT_EQ(e->getSequencerStep(), 7);
    for (const engine::VoicePort* p : ch1)
        EXPECT_FLOAT_EQ(p->data[kBlockSize - 1], 0.8f);
    EXPECT_FLOAT_EQ(ch4->data[0], 0.35f); // row 3 of step 8, inverted
    EXPECT_FLOAT_EQ(seq.pitchRatio(1), static_cast<float>(std::pow(2.0, 10.0 / 12.0)));

    e->disconnect(100);
    e->disconnect(103);
    e->disconnect(168);
    e->applyPending();
    EXPECT_FALSE(seq.isActive());
    engine::test::renderOneBlock(*e);
    for (const engine::VoicePort* p : ch1)
        EXPECT_EQ(p->data[0], 0.0f);
}

} // namespace
