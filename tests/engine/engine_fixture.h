// A ready engine on the heap, with helpers to render whole blocks and apply queued changes.
#pragma once

#include "engine/synth_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::test {

inline std::unique_ptr<SynthEngine> makeEngine(int channels = 2) {
    auto e = std::make_unique<SynthEngine>();
    EngineMessage m;
    m.setI(1, channels);
    EXPECT_EQ(e->init(m), 0);
    return e;
}

// Renders exactly one internal block (the FIFO is empty between such calls).
inline void renderOneBlock(SynthEngine& e, float* left = nullptr, float* right = nullptr) {
    std::vector<float> l(kBlockSize), r(kBlockSize);
    int frames = kBlockSize;
    int more = 0;
    e.renderReplacing(left ? left : l.data(), right ? right : r.data(), frames, more);
    ASSERT_EQ(frames, kBlockSize);
}

inline void sendRate(SynthEngine& e, float rate) {
    EngineMessage m;
    m.setF(0, rate);
    e.message(m, code::kSampleRate);
    e.applyPending();
}

// Sends one message and applies it at once.
inline void send(SynthEngine& e, int code, const EngineMessage& m) {
    e.message(m, code);
    e.applyPending();
}

// A key pressed or released.
inline void note(SynthEngine& e, int key, bool on, int velocity = 100) {
    EngineMessage m;
    m.setI(4, on ? 3 : 0).setI(5, key).setI(6, velocity);
    send(e, code::kNoteEvent, m);
}

} // namespace engine::test
