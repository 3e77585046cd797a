// One thread sends messages and cables while another renders: every change arrives once, in the
// order sent, and the sanitizer sees no race.
#include "tests/engine/engine_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace engine {
namespace {

// startRenderingAt: the round at which the renderer starts; until then the sender fills the
// queue past its capacity and has to apply the changes itself.
void sendWhileRendering(int startRenderingAt) {
    auto e = test::makeEngine();
    constexpr int kRounds = 6000;
    std::vector<CommandTrace::Entry> storage(4 * kRounds + 16);
    CommandTrace trace;
    trace.entries = storage.data();
    trace.capacity = static_cast<int>(storage.size());
    e->setCommandTrace(&trace);

    std::atomic<bool> sending{true};
    std::atomic<bool> started{false};
    std::thread renderer([&] {
        while (!started.load(std::memory_order_acquire))
            std::this_thread::yield();
        std::vector<float> l(512), r(512), in(512, 0.25f);
        int hostBlock = 1;
        while (sending.load(std::memory_order_acquire)) {
            e->feedInput(in.data(), in.data(), hostBlock);
            int frames = hostBlock;
            int more = 0;
            e->renderReplacing(l.data(), r.data(), frames, more);
            hostBlock = hostBlock % 300 + 37;
            (void)e->takeLfoCycle(1);
            (void)e->getFollowerGate(2);
        }
        e->applyPending(); // whatever arrived after the last block
    });

    // The sender: each round a wheel message numbered in word 0, a cable, and its removal.
    EngineMessage m;
    for (int round = 0; round < kRounds; ++round) {
        if (round == startRenderingAt) started.store(true, std::memory_order_release);
        m.setI(0, round);
        m.setF(54, static_cast<float>(round % 7) / 7.0f);
        e->message(m, 37);
        e->connect(round % kOutputPortCount, 100 + round % 16);
        EXPECT_EQ(e->sourceOf(100 + round % 16), round % kOutputPortCount);
        e->disconnect(100 + round % 16);
        if (round % 500 == 0) std::this_thread::yield();
    }
    started.store(true, std::memory_order_release);
    sending.store(false, std::memory_order_release);
    renderer.join();
    e->setCommandTrace(nullptr);

    ASSERT_EQ(trace.count, 3 * kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const CommandTrace::Entry* t = &storage[static_cast<std::size_t>(3 * round)];
        ASSERT_EQ(t[0].type, EngineCommand::Type::Message) << round;
        ASSERT_EQ(t[0].a, 37);
        ASSERT_EQ(static_cast<int>(t[0].word0), round);
        ASSERT_EQ(t[1].type, EngineCommand::Type::Connect) << round;
        ASSERT_EQ(t[1].a, round % kOutputPortCount);
        ASSERT_EQ(t[1].b, 100 + round % 16);
        ASSERT_EQ(t[2].type, EngineCommand::Type::Disconnect) << round;
        ASSERT_EQ(t[2].a, 100 + round % 16);
    }
    // Every cable came out again: nothing is left in use.
    EXPECT_EQ(e->systemUseCount(SystemSourceType::Wheel), 0);
    EXPECT_FALSE(e->oscillator(0).isActive());
    EXPECT_FALSE(e->vcaBank().isActive());
}

TEST(EngineThreads, ChangesFromAnotherThreadArriveInOrderWhileRendering) {
    sendWhileRendering(0);
}

TEST(EngineThreads, AFullQueueIsAppliedBySenderWithoutLoss) {
    sendWhileRendering(4000);
}

// The host's thread changes the rate while another thread renders: the delay lines are resized
// with the engine taken, so the renderer never sees them change under it.
TEST(EngineThreads, RateChangesFromTheHostThreadWhileRendering) {
    auto e = test::makeEngine();
    e->message(EngineMessage().setI(59, 1).setF(75, 500.0f).setF(76, 700.0f), 73);
    e->applyPending();
    std::atomic<bool> rendering{true};
    std::thread renderer([&] {
        std::vector<float> l(256), r(256), in(256, 0.25f);
        while (rendering.load(std::memory_order_acquire)) {
            e->feedInput(in.data(), in.data(), 256);
            int frames = 256;
            int more = 0;
            e->renderReplacing(l.data(), r.data(), frames, more);
        }
    });
    for (int k = 0; k < 40; ++k)
        e->setSampleRate(k % 2 == 0 ? 96000.0f : 44100.0f);
    rendering.store(false, std::memory_order_release);
    renderer.join();
    e->applyPending();
    EXPECT_FLOAT_EQ(e->sampleRate(), 44100.0f);
}

} // namespace
} // namespace engine
