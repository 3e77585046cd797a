// The oscillators inside the engine: buffer sizes agree, and a hard-synced pair patched through
// the switchboard renders at every sample-rate class (the sync reader looks back into the
// master's history; the sanitizers see any read before a buffer).
#include "engine/synth_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace engine {
namespace {

std::unique_ptr<SynthEngine> makeEngine() {
    auto e = std::make_unique<SynthEngine>();
    EngineMessage m;
    m.setI(1, 2);
    EXPECT_EQ(e->init(m), 0);
    return e;
}

void render(SynthEngine& e, int blocks) {
    std::vector<float> l(kBlockSize), r(kBlockSize);
    for (int b = 0; b < blocks; ++b) {
        int frames = kBlockSize;
        int more = 0;
        e.renderReplacing(l.data(), r.data(), frames, more);
        ASSERT_EQ(frames, kBlockSize);
    }
}

void play(Oscillator& o, float frequency, int syncMode) {
    ModuleMessage m;
    m.setI(1, 0).setF(2, frequency).setF(3, 0.3f).setI(4, kVoicePlaying).setI(8, syncMode);
    o.message(m, 3);
}

TEST(OscillatorInEngine, HistoryCoversEveryRateClass) {
    auto e = makeEngine();
    EXPECT_EQ(e->historyLength(), Oscillator::kOutputHistory);
    for (int k = 0; k < SynthEngine::kOscillators; ++k) {
        EXPECT_EQ(e->oscillator(k).historyLength(), e->historyLength());
        EXPECT_EQ(e->oscillator(k).blockLength(), kBlockSize);
    }

    // Oscillator 2's sync output into oscillator 1's sync input, oscillator 1's saw into filter 1.
    ASSERT_EQ(e->connect(9, 7), 0);
    ASSERT_EQ(e->connect(0, 84), 0);
    e->applyPending();
    const VoicePort* master = e->oscillator(1).acquireOutput(Oscillator::kSync, 0);
    EXPECT_EQ(e->oscillator(0).inputPort(Oscillator::kSyncIn, 0), master);
    const VoicePort* saw = e->oscillator(0).acquireOutput(Oscillator::kSaw, 0);

    for (float rate : {44100.0f, 48000.0f, 96000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        EngineMessage m;
        m.setF(0, rate);
        e->message(m, code::kSampleRate);
        e->applyPending();
        EXPECT_EQ(e->historyLength(), Oscillator::kOutputHistory);
        for (int b = 0; b < 40; ++b) {
            play(e->oscillator(1), 3000.0f, 0);
            play(e->oscillator(0), 2000.0f, 1);
            render(*e, 1);
        }
        double energy = 0.0;
        for (int n = -saw->historyLength; n < kBlockSize; ++n) {
            ASSERT_TRUE(std::isfinite(saw->data[n]));
            energy += saw->data[n] * saw->data[n];
        }
        EXPECT_GT(energy, 1.0);
        EXPECT_NEAR(master->frequency, 3000.0f, 1.0f);
    }
}

} // namespace
} // namespace engine
