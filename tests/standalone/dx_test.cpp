// The "Direct X" protocol against a fake device: the device list, the failure codes, and the
// timer step with a scripted play cursor: what is queued, the two lock regions at the end of
// the buffer, the 16-bit samples written, the render that follows, and latencies 4400 and 220.
#include "standalone/dx_manager.h"
#include "standalone/standalone_error.h"
#include "tests/standalone/fake_direct_sound.h"

#include <gtest/gtest.h>

namespace {

using namespace standalone_test;
using standalone::Audio;
using standalone::DXAudioOut;
using standalone::DXManager;

// Left 0.5, right -0.25; counts the rendered frames.
struct Renderer {
    int frames = 0;
    static void render(float**, int, float** outputs, int outputCount, int frames, void* user) {
        static_cast<Renderer*>(user)->frames += frames;
        for (int k = 0; k < frames; ++k) {
            outputs[0][k] += 0.5f;
            if (outputCount > 1) outputs[1][k] += -0.25f;
        }
    }
};

class DxTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeSoundSystem>(state);
        system = owned.get();
        auto manager = std::make_unique<DXManager>(std::move(owned), nullptr);
        dx = manager.get();
        audio.init({std::move(manager), nullptr});
        audio.setRenderCallback(&Renderer::render, &renderer);
    }
    // The cursor `queued` frames behind the write position.
    void queue(int queued) {
        const int write = channel()->writePosition();
        state.cursorBytes =
            ((write - queued + DXAudioOut::kBufferFrames) % DXAudioOut::kBufferFrames) * 4;
    }
    DXAudioOut* channel() { return static_cast<DXAudioOut*>(dx->output(0)); }

    FakeSoundState state;
    FakeSoundSystem* system = nullptr;
    DXManager* dx = nullptr;
    Renderer renderer;
    Audio audio;
};

TEST_F(DxTest, DevicesRatesAndFailures) {
    // The default entry without an identifier is never listed.
    ASSERT_EQ(audio.deviceCount(), 3);
    EXPECT_EQ(audio.deviceName(0), "Speakers");
    EXPECT_EQ(audio.deviceName(2), "Discard all samples");
    EXPECT_EQ(audio.canSampleRate(48000.0), standalone::kSampleRateRefused);
    EXPECT_EQ(audio.canSampleRate(44100.0), 0);
    EXPECT_EQ(audio.setSampleRate(48000.0), 0);
    EXPECT_EQ(audio.sampleRate(), 44100.0);
    EXPECT_FALSE(audio.hasControlPanel());
    EXPECT_EQ(audio.showControlPanel(), -1);
    int minimum = 0, maximum = 0, granularity = 0;
    audio.bufferSizeLimits(minimum, maximum, granularity);
    EXPECT_EQ(minimum, 220);
    EXPECT_EQ(maximum, 4400);
    EXPECT_EQ(granularity, 44);
    // Latency within the limits, also when asked otherwise.
    audio.setLatency(50);
    EXPECT_EQ(audio.latency(), 220);
    audio.setLatency(100000);
    EXPECT_EQ(audio.latency(), 4400);
    // An index outside the list is an error.
    EXPECT_EQ(audio.openDevice(5), standalone::kDsNoDevice);
    EXPECT_EQ(audio.device(), -1);

    struct Case {
        bool FakeSoundState::*fail;
        int code;
    };
    const Case cases[] = {
        {&FakeSoundState::failDevice, standalone::kDsNoDevice},
        {&FakeSoundState::failCooperative, standalone::kDsNoCooperativeLevel},
        {&FakeSoundState::failPrimary, standalone::kDsNoPrimaryBuffer},
        {&FakeSoundState::failSecondary, standalone::kDsNoSecondaryBuffer},
        {&FakeSoundState::failTimer, standalone::kDsNoTimer},
    };
    for (const Case& c : cases) {
        state.*c.fail = true;
        EXPECT_EQ(audio.openDevice(1), c.code);
        EXPECT_EQ(audio.device(), -1);
        EXPECT_EQ(audio.outputCount(), 0); // nothing is left allocated
        state.*c.fail = false;
    }
    ASSERT_EQ(audio.openDevice(1), 0);
    EXPECT_EQ(audio.outputCount(), 2);
    EXPECT_EQ(audio.outputName(1), "Headphones");
    EXPECT_TRUE(state.playing);
    audio.openDevice(-1);
    EXPECT_EQ(state.timersKilled, 1);
    EXPECT_FALSE(state.playing);
}

TEST_F(DxTest, TheTimerKeepsTheLatencyQueuedAheadOfThePlayCursor) {
    ASSERT_EQ(audio.openDevice(0), 0);
    // After prepare: the FIFOs hold 4400 frames of silence, the start's pump rendered nothing.
    EXPECT_EQ(channel()->fifo().fillCount(), 4400);
    EXPECT_EQ(renderer.frames, 0);
    // The cursor at the write position: the buffer reads as full, nothing moves.
    state.cursorBytes = 0;
    system->fire();
    EXPECT_TRUE(state.locks.size() == 1u); // the clearing of the whole buffer at prepare
    // An empty queue (one frame left): 4400 frames move, and the pump renders 4400 more.
    queue(1);
    system->fire();
    ASSERT_EQ(state.locks.size(), 2u);
    EXPECT_EQ(state.locks[1].offset, 0);
    EXPECT_EQ(state.locks[1].bytes, 4400 * 4);
    EXPECT_EQ(channel()->writePosition(), 4400);
    EXPECT_EQ(renderer.frames, 4400);
    EXPECT_EQ(state.sample(0, 0), 0); // the prefilled silence went first
    // Enough queued: nothing happens.
    queue(4400);
    system->fire();
    EXPECT_EQ(state.locks.size(), 2u);
    // 3600 more to reach the write position 8000, then 1000 with a latency of 1000: two regions,
    // 800 frames at the end and 200 at the start.
    audio.setLatency(3600);
    queue(0 + 1);
    system->fire();
    EXPECT_EQ(channel()->writePosition(), 8000);
    audio.setLatency(1000);
    queue(999);
    system->fire();
    ASSERT_EQ(state.locks.size(), 4u);
    EXPECT_EQ(state.locks[3].offset, 8000 * 4);
    EXPECT_EQ(state.locks[3].firstBytes, 800 * 4);
    EXPECT_EQ(state.locks[3].secondBytes, 200 * 4);
    EXPECT_EQ(channel()->writePosition(), 200);
    // Rendered samples, left in the even and right in the odd 16-bit slots, truncated.
    EXPECT_EQ(state.sample(8799, 0), 16383);
    EXPECT_EQ(state.sample(8799, 1), -8191);
    EXPECT_EQ(state.sample(199, 0), 16383);
    EXPECT_EQ(state.sample(199, 1), -8191);
    EXPECT_EQ(state.sample(200, 0), 0); // the buffer was cleared at prepare
    // Latency 220: the backlog drains 220 frames a step; then every step moves 220 frames
    // (about 5 ms) and renders 220 more.
    audio.setLatency(220);
    for (int step = 0; step < 12; ++step) {
        queue(100);
        system->fire();
        EXPECT_EQ(state.locks.back().bytes, 220 * 4);
    }
    const int rendered = renderer.frames;
    queue(219);
    system->fire();
    EXPECT_EQ(renderer.frames - rendered, 220);
    EXPECT_EQ(channel()->fifo().fillCount(), 220);
    EXPECT_EQ(dx->output(1)->fifo().fillCount(), 220);
}

TEST_F(DxTest, APlayThatFailsIsRetriedByTheTimer) {
    state.playRefusals = 2;
    ASSERT_EQ(audio.openDevice(0), 0);
    EXPECT_FALSE(state.playing);
    queue(1);
    system->fire(); // Play refused again: the step ends there
    EXPECT_EQ(state.locks.size(), 1u);
    system->fire();
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(state.locks.size(), 2u);
}

} // namespace
