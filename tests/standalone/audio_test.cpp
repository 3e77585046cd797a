// The audio layer: the sample FIFO's regions, counts and compaction, the render pump against a
// fake protocol, and the facade's protocol and device steps.
#include "standalone/audio.h"
#include "standalone/standalone_error.h"
#include "tests/standalone/fakes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using namespace standalone_test;

// A FIFO of `size` holding the values 1, 2, 3 ... from `read` up to `write`.
SampleFifo fifoWith(int size, int read, int write) {
    SampleFifo f;
    f.allocate(size, read);
    f.readInto(nullptr, read); // read index at `read`, empty
    const int filled = (write - read + size) % size;
    const FifoRegion r = f.writeRegion(filled);
    for (int k = 0; k < filled; ++k)
        (k < r.firstLength ? r.first[k] : r.second[k - r.firstLength]) = static_cast<float>(k + 1);
    return f;
}

std::vector<float> drain(SampleFifo& f) {
    std::vector<float> out(static_cast<std::size_t>(f.fillCount()));
    f.readInto(out.data(), static_cast<int>(out.size()));
    return out;
}

TEST(SampleFifoTest, CountsAndRegions) {
    struct Case {
        int size, read, write;
        int fill, contiguousFree, contiguousFill;
    };
    const Case cases[] = {
        {16, 0, 0, 0, 15, 0}, // the last slot stays free: full would read as empty
        {16, 2, 6, 4, 10, 4},
        {16, 12, 4, 8, 7, 4},
        {16, 5, 4, 15, 0, 11},
    };
    for (const Case& c : cases) {
        SampleFifo f = fifoWith(c.size, c.read, c.write);
        EXPECT_EQ(f.fillCount(), c.fill) << c.read << "," << c.write;
        EXPECT_EQ(f.contiguousFree(), c.contiguousFree) << c.read << "," << c.write;
        EXPECT_EQ(f.contiguousFill(), c.contiguousFill) << c.read << "," << c.write;
    }
    // A region that wraps: 4 samples at index 12 and 6 at the start.
    SampleFifo f = fifoWith(16, 12, 12);
    const FifoRegion r = f.writeRegion(10);
    EXPECT_EQ(r.first, f.data() + 12);
    EXPECT_EQ(r.firstLength, 4);
    EXPECT_EQ(r.second, f.data());
    EXPECT_EQ(r.secondLength, 6);
    EXPECT_EQ(f.writeIndex(), 6);

    SampleFifo big;
    ASSERT_TRUE(big.allocate(8800, 4400));
    EXPECT_EQ(big.fillCount(), 4400);
    // Without a buffer: empty regions, zero counts.
    big.release();
    EXPECT_EQ(big.writeRegion(10).firstLength, 0);
    EXPECT_EQ(big.writeRegion(10).first, nullptr);
    EXPECT_EQ(big.contiguousFree(), 0);
    EXPECT_TRUE(big.compactStep());
}

TEST(SampleFifoTest, CompactionGathersTheSamplesInWrittenOrder) {
    struct Case {
        int size, read, write;
        int n; // ensureContiguous
        int readAfter, writeAfter;
    };
    const Case cases[] = {
        {16, 12, 4, 8, 0, 8}, // wrapped: one step
        {16, 14, 11, 13, 0, 13},
        {16, 9, 3, 10, 0, 10}, // a gap smaller than the upper part: two steps
        {16, 2, 6, 5, 12, 0},  // not wrapped: moved to the end in one step
        {16, 3, 3, 1, 0, 0},   // empty
    };
    for (const Case& c : cases) {
        SampleFifo f = fifoWith(c.size, c.read, c.write);
        const int filled = f.fillCount();
        std::vector<float> expected(static_cast<std::size_t>(filled));
        std::iota(expected.begin(), expected.end(), 1.0f);
        EXPECT_EQ(f.ensureContiguous(c.n), filled >= c.n) << c.read << "," << c.write;
        EXPECT_EQ(f.readIndex(), c.readAfter) << c.read << "," << c.write;
        EXPECT_EQ(f.writeIndex(), c.writeAfter) << c.read << "," << c.write;
        EXPECT_EQ(f.contiguousFill(), filled) << c.read << "," << c.write;
        EXPECT_EQ(drain(f), expected) << c.read << "," << c.write;
    }
    // Enough already contiguous: nothing moves.
    SampleFifo f = fifoWith(16, 12, 4);
    EXPECT_TRUE(f.ensureContiguous(4));
    EXPECT_EQ(f.readIndex(), 12);
}

TEST(SampleFifoTest, Int16ConversionTruncatesAndInterleaves) {
    SampleFifo f;
    f.allocate(8, 0);
    const float in[] = {1.0f, -1.0f, 0.5f, -0.00002f, 2.0f};
    const FifoRegion r = f.writeRegion(5);
    std::copy(in, in + 5, r.first);
    std::int16_t out[10] = {};
    f.readInt16(out, 1, 5);
    const std::int16_t expected[10] = {0, 32767, 0, -32767, 0, 16383, 0, 0, 0, 32767};
    EXPECT_TRUE(std::equal(out, out + 10, expected));
}

TEST(AudioInTest, GainRampAndPeak) {
    FakeIn in(0, 64, 8);
    in.setBufferSize(0);
    in.signal = [](int) { return 1.0f; };
    in.fromDevice();
    std::vector<float> block(8);
    in.readWithGain(8, block.data());
    EXPECT_EQ(block, std::vector<float>(8, 1.0f));
    EXPECT_EQ(in.peakLevel(), 1.0f);
    in.signal = [](int) { return 0.5f; };
    in.fromDevice();
    in.readWithGain(8, block.data());
    EXPECT_FLOAT_EQ(in.peakLevel(), 0.999f);
}

// Records the render calls of the pump.
struct RenderLog {
    struct Pass {
        int inputCount, outputCount, frames;
        bool zeroed;
        bool tableEndsNull;
        float firstInput;
    };
    std::vector<Pass> passes;
    float value = 0.5f;
    static void render(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                       void* user) {
        auto* self = static_cast<RenderLog*>(user);
        Pass p{inputCount, outputCount, frames, true, true, inputCount > 0 ? inputs[0][0] : -1.0f};
        for (int c = 0; c < outputCount; ++c)
            for (int k = 0; k < frames; ++k) {
                p.zeroed = p.zeroed && outputs[c][k] == 0.0f;
                outputs[c][k] += self->value;
            }
        p.tableEndsNull = outputs[outputCount] == nullptr && inputs[inputCount] == nullptr &&
                          outputs[255] == nullptr;
        self->passes.push_back(p);
    }
};

class PumpTest : public ::testing::Test {
protected:
    FakeManager* open(int outputs, int inputs, int period = 256, int fifoSize = 2048) {
        auto m = std::make_unique<FakeManager>("Fake", outputs, inputs, period, fifoSize);
        FakeManager* raw = m.get();
        audio.init({std::move(m), nullptr});
        audio.setRenderCallback(&RenderLog::render, &log);
        EXPECT_EQ(audio.openDevice(0), 0);
        for (int c = 0; c < outputs; ++c)
            raw->out(c)->played.reserve(1 << 16);
        return raw;
    }
    Audio audio;
    RenderLog log;
};

TEST_F(PumpTest, FillsEveryOutputToTheLatencyInContiguousPasses) {
    struct Case {
        int period, fifoSize;
        std::vector<int> passes; // frames of each render pass, first tick
    };
    const Case cases[] = {
        {256, 2048, {512}},
        // 600 of a 1000-sample FIFO: after the device took 300, 300 fit before the end.
        {300, 1000, {600}},
    };
    for (const Case& c : cases) {
        log.passes.clear();
        FakeManager* m = open(2, 0, c.period, c.fifoSize);
        m->tick();
        ASSERT_EQ(log.passes.size(), c.passes.size());
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            EXPECT_EQ(log.passes[i].frames, c.passes[i]);
            EXPECT_TRUE(log.passes[i].zeroed);
            EXPECT_TRUE(log.passes[i].tableEndsNull);
            EXPECT_EQ(log.passes[i].outputCount, 2);
        }
        EXPECT_EQ(m->out(0)->played.size(), static_cast<std::size_t>(c.period));
        EXPECT_EQ(m->out(1)->played[0], 0.5f);
        audio.closeProtocol();
    }
    // A region that would wrap at the FIFO's end is rendered in two passes.
    log.passes.clear();
    FakeManager* m = open(2, 0, 300, 1000);
    m->tick(); // renders 600, plays 300: read 300, write 600
    m->tick(); // wants 300: fits before the end
    m->tick(); // read 600... wants 300 at write 900: 100 to the end, then 200 from the start
    ASSERT_EQ(log.passes.size(), 4u);
    EXPECT_EQ(log.passes[2].frames, 100);
    EXPECT_EQ(log.passes[3].frames, 200);
    EXPECT_EQ(m->out(0)->played.size(), 900u);
}

TEST_F(PumpTest, InputsBoundTheRegionAndAShortInputEndsThePass) {
    FakeManager* m = open(2, 1, 128);
    m->in(0)->signal = [](int k) { return static_cast<float>(k); };
    m->tick();
    // The input brought 128 samples: the pass is bounded by them, and sees them.
    ASSERT_EQ(log.passes.size(), 1u);
    EXPECT_EQ(log.passes[0].frames, 128);
    EXPECT_EQ(log.passes[0].inputCount, 1);
    EXPECT_EQ(log.passes[0].firstInput, 0.0f);
    m->tick();
    EXPECT_EQ(log.passes[1].firstInput, 128.0f);

    // Two outputs, of which one is passive (answers 0 writable frames): the other's count holds.
    log.passes.clear();
    audio.closeProtocol();
    m = open(2, 0, 64);
    m->out(1)->passive = true;
    EXPECT_EQ(m->framesToRender(), 128);
    m->tick();
    ASSERT_EQ(log.passes.size(), 1u);
    EXPECT_EQ(log.passes[0].frames, 128);
}

TEST_F(PumpTest, WithoutACallbackTheDeviceGetsSilence) {
    FakeManager* m = open(2, 0, 64);
    m->tick();
    audio.detachRender();
    m->tick();
    m->tick();
    ASSERT_EQ(log.passes.size(), 1u);
    ASSERT_EQ(m->out(0)->played.size(), 192u);
    EXPECT_EQ(m->out(0)->played[127], 0.5f);
    EXPECT_EQ(m->out(0)->played[128], 0.0f);
    EXPECT_EQ(m->out(0)->played[191], 0.0f);
}

TEST(AudioTest, ProtocolAndDeviceSteps) {
    Audio audio;
    auto dx = std::make_unique<FakeManager>("Direct X", 2, 0);
    auto asio = std::make_unique<FakeManager>("Asio", 4, 2);
    FakeManager* first = dx.get();
    FakeManager* second = asio.get();
    EXPECT_EQ(audio.init({std::move(dx), std::move(asio)}), 0);
    EXPECT_EQ(audio.protocol(), 0);
    EXPECT_EQ(first->scans, 1);
    EXPECT_EQ(audio.openDevice(0), 0);
    EXPECT_EQ(audio.outputCount(), 2);
    // The protocol already selected: nothing happens, the device stays open.
    EXPECT_EQ(audio.selectProtocol(0), 0);
    EXPECT_EQ(audio.device(), 0);
    EXPECT_EQ(first->scans, 1);
    EXPECT_EQ(audio.openDevice(0), 0);
    EXPECT_EQ(first->opens, 1);
    // -1 closes the device; the channels stay until the next open.
    EXPECT_EQ(audio.openDevice(-1), 0);
    EXPECT_EQ(audio.device(), -1);
    EXPECT_EQ(audio.outputCount(), 2);
    EXPECT_EQ(audio.outputName(1), "Out 2");
    // Another protocol: no device open, the first protocol's channels are gone.
    EXPECT_EQ(audio.selectProtocol(1), 0);
    EXPECT_EQ(first->outputCount(), 0);
    EXPECT_EQ(audio.device(), -1);
    EXPECT_EQ(audio.openDevice(0), 0);
    EXPECT_EQ(audio.inputCount(), 2);
    EXPECT_EQ(audio.inputName(0), "In 1");
    // The first failing step is answered and no device is open.
    audio.openDevice(-1);
    second->failPrepare = -303;
    EXPECT_EQ(audio.openDevice(0), -303);
    EXPECT_EQ(audio.device(), -1);
    second->failPrepare = 0;
    second->failOpen = -301;
    EXPECT_EQ(audio.openDevice(0), -301);
    EXPECT_EQ(audio.device(), -1);

    audio.closeProtocol();
    EXPECT_EQ(audio.protocol(), -1);
    EXPECT_EQ(audio.canSampleRate(44100.0), standalone::kSampleRateRefused);
    EXPECT_EQ(audio.sampleRate(), 0.0);
    EXPECT_EQ(audio.deviceCount(), 0);
    EXPECT_EQ(audio.outputName(0), "");
    EXPECT_FALSE(audio.hasControlPanel());
}

} // namespace
