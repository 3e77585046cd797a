// Output and input FIFOs: frames delivered per request, the "more" flag, channel counts, the
// not-ready cases, the input's delay into the patch, and reset.
#include "tests/engine/engine_fixture.h"

#include <cmath>
#include <vector>

namespace engine {
namespace {

using test::makeEngine;

// What one render call reports: the frames argument, which carries the request in and the
// delivered count out, and the flag for frames still held. The memberwise comparison lets whole
// vectors of deliveries be compared at once.
struct Delivery {
    int frames;
    int more;
    bool operator==(const Delivery&) const = default;
};

// Declared in the same namespace as Delivery, so argument-dependent lookup finds it and GoogleTest
// prints {43, 1} instead of raw bytes when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Delivery& d) {
    return os << "{" << d.frames << ", " << d.more << "}";
}

TEST(EngineOutputFifo, RequestSequences) {
    struct Case {
        const char* name;
        std::vector<int> requests;
        std::vector<Delivery> expected;
    };
    // A request renders one block when fewer frames are held than it asks for, and no second one,
    // hence 44 for 1000. For 30, 30, 30: the first leaves 44 - 30 = 14; the second adds a block to
    // make 58 and leaves 28; the third adds another to make 72 and leaves 42. With 43, 1, 1 the
    // middle request takes the last held frame, so the flag drops to 0 until the next block is
    // rendered.
    const Case cases[] = {
        {"one large request gets one block", {1000}, {{44, 0}}},
        {"exactly one block", {44, 44}, {{44, 0}, {44, 0}}},
        {"small requests drain the block",
         {10, 10, 10, 10, 10},
         {{10, 1}, {10, 1}, {10, 1}, {10, 1}, {10, 1}}},
        {"a block short by one", {43, 1, 1}, {{43, 1}, {1, 0}, {1, 1}}},
        {"a second block is rendered behind the rest", {30, 30, 30}, {{30, 1}, {30, 1}, {30, 1}}},
        {"zero and negative requests deliver nothing",
         {0, -5, 20, 0, -1},
         {{0, 0}, {0, 0}, {20, 1}, {0, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool accumulate : {false, true}) {
            auto e = makeEngine();
            std::vector<float> l(4096), r(4096);
            std::vector<Delivery> got;
            for (int want : c.requests) {
                int frames = want;
                // No expected row holds -1, so a render call that leaves the flag unwritten fails
                // the comparison.
                int more = -1;
                if (accumulate)
                    e->renderAccumulating(l.data(), r.data(), frames, more);
                else
                    e->renderReplacing(l.data(), r.data(), frames, more);
                got.push_back({frames, more});
            }
            EXPECT_EQ(got, c.expected) << (accumulate ? "accumulating" : "replacing");
        }
    }
}

TEST(EngineOutputFifo, ReplacingWritesAccumulatingAddsAndOneChannelLeavesTheRightAlone) {
    struct Case {
        int channels;
        bool accumulate;
        float left;  // expected left value after rendering into buffers holding 0.5
        float right; // expected right value
    };
    // No note or cable feeds these engines, so the rendered block is all zeros: replacing turns
    // 0.5 into 0, and accumulating leaves 0.5 + 0. With one channel the right buffer keeps its 0.5
    // even when replacing.
    const Case cases[] = {{2, false, 0.0f, 0.0f},
                          {2, true, 0.5f, 0.5f},
                          {1, false, 0.0f, 0.5f},
                          {1, true, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, accumulate " << c.accumulate);
        auto e = makeEngine(c.channels);
        std::vector<float> l(64, 0.5f), r(64, 0.5f);
        int frames = 44;
        int more = 0;
        if (c.accumulate)
            e->renderAccumulating(l.data(), r.data(), frames, more);
        else
            e->renderReplacing(l.data(), r.data(), frames, more);
        ASSERT_EQ(frames, 44);
        for (int i = 0; i < 44; ++i) {
            EXPECT_EQ(l[i], c.left);
            EXPECT_EQ(r[i], c.right);
        }
        EXPECT_EQ(l[44], 0.5f); // nothing past the delivered frames
    }
}

TEST(EngineOutputFifo, NothingIsDeliveredWhileNotReady) {
    std::vector<float> l(128, 0.5f), r(128, 0.5f);
    auto check = [&](SynthEngine& e) {
        // Both start nonzero, so the zeros checked below must have been written by the call. A
        // caller that trusts the frame count would otherwise take 100 frames that were not
        // delivered.
        int frames = 100;
        int more = 7;
        EXPECT_EQ(e.renderReplacing(l.data(), r.data(), frames, more), 0);
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(more, 0);
        frames = 100;
        e.renderAccumulating(l.data(), r.data(), frames, more);
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(l[0], 0.5f);
        float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(e.feedInput(in, in, 8), 0);
    };
    {
        SCOPED_TRACE("before init");
        SynthEngine e;
        check(e);
    }
    {
        SCOPED_TRACE("after releaseAll");
        auto e = makeEngine();
        // Renders first, so that the release is tested on an engine that has already delivered
        // frames.
        test::renderOneBlock(*e);
        e->releaseAll();
        EXPECT_FALSE(e->isReady());
        check(*e);
        e->releaseAll(); // a second release does nothing
    }
}

// Drives the engine as a host does: feed a host block, then pull it, and collects what the
// patch saw of the left input (the input source's block) in patch order.
std::vector<float> patchTimeline(SynthEngine& e, const std::vector<float>& input, int hostBlock,
                                 int totalFrames) {
    std::vector<float> timeline;
    std::vector<float> l(static_cast<std::size_t>(hostBlock)), r(l.size());
    // The port holds just the latest block, so the pointer is looked up once but its data is
    // copied after each block.
    const VoicePort* port = e.systemPort(SystemSourceType::InputLeft, 0);
    int delivered = 0;
    int blocks = 0;
    for (int at = 0; at < totalFrames; at += hostBlock) {
        const float* src = at < static_cast<int>(input.size()) ? input.data() + at : nullptr;
        std::vector<float> chunk(static_cast<std::size_t>(hostBlock), 0.0f);
        if (src != nullptr)
            for (int k = 0; k < hostBlock && at + k < static_cast<int>(input.size()); ++k)
                chunk[static_cast<std::size_t>(k)] = input[static_cast<std::size_t>(at + k)];
        e.feedInput(chunk.data(), nullptr, hostBlock);
        int done = 0;
        // One call delivers at most 44 frames, so a host block of 512 takes several calls after
        // its single feed.
        while (done < hostBlock) {
            int frames = hostBlock - done;
            int more = 0;
            e.renderReplacing(l.data(), r.data(), frames, more);
            done += frames;
            delivered += frames;
            // Each rendered frame is either delivered or still held, so their sum divided by 44
            // counts the blocks rendered so far. With host blocks of 64, the first call delivers
            // 44 and the count is 1; the second delivers 20 and holds 24, and (64 + 24) / 44 = 2.
            // This has to follow each call, because the next block overwrites the port's data.
            const int rendered = (delivered + e.outputFifoFill()) / kBlockSize;
            for (; blocks < rendered; ++blocks)
                timeline.insert(timeline.end(), port->data, port->data + kBlockSize);
        }
    }
    return timeline;
}

TEST(EngineInputFifo, InputReachesThePatchExactly88SamplesLate) {
    std::vector<float> ramp(1000);
    // The ramp starts at 1 and repeats no value, so neither silence nor a shift by one sample can
    // pass for it.
    for (std::size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<float>(k + 1);
    for (int hostBlock : {1, 44, 64, 512}) {
        SCOPED_TRACE(hostBlock);
        auto e = makeEngine();
        e->connect(136, 100); // the left input into the VCA bank
        const auto timeline = patchTimeline(*e, ramp, hostBlock, 1024);
        ASSERT_GE(timeline.size(), 88u + 800u);
        for (std::size_t k = 0; k < 88; ++k)
            ASSERT_EQ(timeline[k], 0.0f) << k;
        for (std::size_t k = 0; k < 800; ++k)
            ASSERT_EQ(timeline[88 + k], ramp[k]) << k;
        // Taking the flag also clears it, so the second call answers 0. The right flag stays down
        // because patchTimeline feeds a null right pointer.
        EXPECT_EQ(e->takeLeftInputSignal(), 1);
        EXPECT_EQ(e->takeLeftInputSignal(), 0);
        EXPECT_EQ(e->takeRightInputSignal(), 0);
    }
}

TEST(EngineInputFifo, NullPointersStoreSilenceAndAShortFifoGivesSilence) {
    auto e = makeEngine();
    e->connect(136, 100);
    e->connect(137, 101);
    std::vector<float> ones(200, 1.0f);
    e->feedInput(ones.data(), nullptr, 200); // one feed only: 88 + 200 samples wait
    const VoicePort* left = e->systemPort(SystemSourceType::InputLeft, 0);
    const VoicePort* right = e->systemPort(SystemSourceType::InputRight, 0);
    std::vector<float> seenLeft, seenRight;
    for (int b = 0; b < 8; ++b) {
        test::renderOneBlock(*e);
        // Block 2 begins at sample 88, so its first sample is already the first fed one.
        seenLeft.push_back(left->data[0]);
        seenRight.push_back(right->data[kBlockSize - 1]);
    }
    // Blocks 0 and 1 are the 88-sample delay, 2..5 the fed samples; then the FIFO holds only
    // 24 samples: silence, not the previous block again.
    EXPECT_EQ(seenLeft, (std::vector<float>{0, 0, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(seenRight, (std::vector<float>(8, 0.0f)));
    EXPECT_EQ(e->takeRightInputSignal(), 0);
}

TEST(EngineInputFifo, AHostBlockLargerThanTheFreeSpaceIsCut) {
    auto e = makeEngine();
    std::vector<float> big(9000, 0.25f);
    e->feedInput(big.data(), big.data(), 9000);
    EXPECT_EQ(e->inputReadIndex(), 0);
    // A full FIFO leaves the write index at the capacity itself, not wrapped to 0, where it would
    // equal the read index.
    EXPECT_EQ(e->inputWriteIndex(), SynthEngine::kInputFifoCapacity);
    EXPECT_TRUE(e->inputFed());
}

TEST(EngineReset, ZeroesTheBuffersAndKeepsFillAndIndexes) {
    auto e = makeEngine();
    e->connect(136, 100);
    std::vector<float> ones(300, 1.0f);
    e->feedInput(ones.data(), ones.data(), 300);
    std::vector<float> l(64), r(64);
    int frames = 10;
    int more = 0;
    e->renderReplacing(l.data(), r.data(), frames, more); // one block rendered, 34 held
    const int fill = e->outputFifoFill();
    const int read = e->inputReadIndex();
    const int write = e->inputWriteIndex();
    ASSERT_EQ(fill, 34);
    e->reset();
    e->applyPending();
    EXPECT_EQ(e->outputFifoFill(), fill);
    EXPECT_EQ(e->inputReadIndex(), read);
    EXPECT_EQ(e->inputWriteIndex(), write);
    // The samples that were waiting in the input FIFO are gone.
    const VoicePort* port = e->systemPort(SystemSourceType::InputLeft, 0);
    // Of the 88 + 300 waiting samples one block is used, which leaves 344. Six blocks take 264 of
    // them, so the zeros come from cleared contents and not from a FIFO that has run short.
    for (int b = 0; b < 6; ++b) {
        frames = 44;
        e->renderReplacing(l.data(), r.data(), frames, more);
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_EQ(port->data[i], 0.0f) << b;
    }
}

} // namespace
} // namespace engine
