// Rendering, messages, cables, rate changes and resets neither allocate nor lock; one instance
// stays within its memory budget.
#include "tests/engine/engine_fixture.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {
namespace {

TEST(RealtimeCounter, SeesAllocationsAndLocks) {
    // Guards the checks below against a counter that counts nothing.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    std::mutex mutex;
    rtcheck::Scope scope;
    auto p = std::make_unique<std::vector<int>>(100);
    { std::lock_guard<std::mutex> lock(mutex); }
    const rtcheck::Counts c = scope.counts();
    EXPECT_GE(c.allocations, 2u);
    EXPECT_GE(c.allocatedBytes, 400u);
    EXPECT_EQ(c.locks, 1u);
}

TEST(EngineRealtime, RenderingMessagesAndCablesNeitherAllocateNorLock) {
    auto e = test::makeEngine();
    std::vector<float> in(4096, 0.1f), l(4096), r(4096);
    EngineMessage m;
    for (int k = 0; k < EngineMessage::kWords; ++k)
        m.setF(k, 0.5f);
    m.setI(5, 60);
    m.setI(6, 100);
    m.setF(0, 48000.0f);
    // This thread renders: a rate change here keeps the delay lines' memory (no allocation).
    test::renderOneBlock(*e);

    rtcheck::Scope scope;
    for (int code = -1; code <= 140; ++code)
        e->message(m, code);
    for (int o = 0; o < kOutputPortCount; ++o)
        e->connect(o, o % kInputPortCount);
    for (int hostBlock : {1, 64, 512, 4096}) {
        for (int pass = 0; pass < 3; ++pass) {
            e->feedInput(in.data(), in.data(), hostBlock);
            int done = 0;
            while (done < hostBlock) {
                int frames = hostBlock - done;
                int more = 0;
                e->renderReplacing(l.data(), r.data(), frames, more);
                if (frames == 0) break;
                done += frames;
            }
            int frames = 44;
            int more = 0;
            e->renderAccumulating(l.data(), r.data(), frames, more);
        }
    }
    e->reset();
    for (int i = 0; i < kInputPortCount; ++i)
        e->disconnect(i);
    e->applyPending();
    int frames = 44;
    int more = 0;
    e->renderReplacing(l.data(), r.data(), frames, more);
    (void)e->takeLfoCycle(0);
    (void)e->takeLeftInputSignal();
    float f = 0, g = 0, q = 0;
    e->getFormantDisplay(2, f, g, q);
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

// One instance after init at 44.1 kHz, and each further one in the same process, under 10 MB;
// a host's rate change (off the rendering thread) sizes the delay lines for the rate, up and
// down again (never below 48 kHz's size).
TEST(EngineRealtime, EachInstanceStaysUnder10Megabytes) {
    constexpr std::uint64_t kBudget = 10u * 1024u * 1024u;
    std::vector<std::unique_ptr<SynthEngine>> engines;
    for (int n = 0; n < 3; ++n) {
        rtcheck::Scope scope;
        engines.push_back(std::make_unique<SynthEngine>());
        EngineMessage m;
        m.setI(1, 2);
        ASSERT_EQ(engines.back()->init(m), 0);
        const std::uint64_t bytes = scope.counts().allocatedBytes;
        if (n == 0) RecordProperty("engine_bytes_after_init", static_cast<int>(bytes));
        EXPECT_LT(bytes, kBudget) << "instance " << n;
        EXPECT_GE(bytes, sizeof(SynthEngine));
    }
    SynthEngine& e = *engines.front();
    {
        rtcheck::Scope scope;
        test::sendRate(e, 192000.0f);
        // Two delays of two 3 s lines and two choruses of two 1 s lines at the new rate.
        EXPECT_GE(scope.counts().allocatedBytes, 16u * 192000u * sizeof(float));
    }
    rtcheck::Scope scope;
    test::sendRate(e, 44100.0f);
    EXPECT_LT(scope.counts().allocatedBytes, 16u * 48000u * sizeof(float) + 4096u);
    for (auto& engine : engines)
        engine->releaseAll();
}

} // namespace
} // namespace engine
