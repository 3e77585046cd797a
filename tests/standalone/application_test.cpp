// The application core with the recording plug-in and fake layers: slots and table growth,
// what a new instrument is sent, mixing and clamping, the CPU load windows, MIDI routing, idle
// re-entry, the facade without a protocol, and shutdown.
#include "standalone/application.h"
#include "standalone/asio_manager.h"
#include "standalone/standalone_error.h"
#include "standalone/vst_instrument.h"
#include "tests/standalone/fake_asio_driver.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/products_fixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace standalone_test;
using standalone::Application;

class ApplicationTest : public ProductsFixture {
protected:
    void SetUp() override {
        ProductsFixture::SetUp();
        install("Recorder");
    }
    // Starts the application with one fake audio protocol, no Asio manager and two MIDI inputs.
    // The raw pointers are taken before ownership moves into the application, so the returned
    // manager and midi may be used only while the application still holds them.
    FakeManager* start(Application& app) {
        auto manager = std::make_unique<FakeManager>("Direct X", 2, 0, 441);
        FakeManager* raw = manager.get();
        auto system =
            std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{"A", "B"});
        midi = system.get();
        app.start(nullptr, {{std::move(manager), nullptr}, std::move(system)});
        return raw;
    }
    // Renders one block into two zeroed device channels.
    std::vector<std::vector<float>> render(Application& app, int frames) {
        std::vector<std::vector<float>> out(2,
                                            std::vector<float>(static_cast<std::size_t>(frames)));
        // The channels start at zero, so whatever a test reads from them was written by
        // processAudio, which is called here directly without a device.
        float* pointers[2] = {out[0].data(), out[1].data()};
        app.processAudio(nullptr, 0, pointers, 2, frames);
        return out;
    }
    // Counts the logged dispatches of one opcode since the log was last cleared; a negative
    // instance counts those of all instances. Instances are identified by their creation number,
    // not by their slot.
    int dispatched(VstInt32 opcode, int instance = -1) {
        int n = 0;
        for (int i = 0; i < log().count.load(); ++i) {
            const auto& c = log().calls[i];
            n += c.kind == recording::Kind::Dispatch && c.opcode == opcode &&
                 (instance < 0 || c.instance == instance);
        }
        return n;
    }
    // A fixture member, so it outlives the Application that each test creates locally.
    FakeClock clock;
    FakeMidiSystem* midi = nullptr;
};

TEST_F(ApplicationTest, SlotsAreTakenInOrderAndTheTableDoubles) {
    Application app(clock);
    // Later checks are relative to this count, so they do not assume that it starts at zero.
    const int alive = log().instancesAlive.load();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(app.createInstrument("Recorder"), i);
    // The fifth instrument, in slot 4, has made the table grow to 8 slots.
    EXPECT_EQ(app.capacity(), 8);
    EXPECT_EQ(app.highestSlot(), 4);
    // Removing from the middle leaves a hole and does not move the others. The highest slot
    // therefore stays 4, drops to 3 when slot 4 goes, and then falls to 1 because slot 2 is
    // already empty.
    app.removeInstrument(2);
    EXPECT_EQ(app.highestSlot(), 4);
    app.removeInstrument(4);
    EXPECT_EQ(app.highestSlot(), 3);
    app.removeInstrument(3);
    EXPECT_EQ(app.highestSlot(), 1);
    // A negative index, an empty slot and an index beyond the table are all ignored: the
    // instruments in slots 0 and 1 remain.
    app.removeInstrument(-1);
    app.removeInstrument(3);
    app.removeInstrument(100);
    EXPECT_EQ(log().instancesAlive.load(), alive + 2);
    // A failed load leaves its slot empty; the next instrument takes the first empty slot.
    EXPECT_EQ(app.createInstrument("Unknown"), standalone::kNoSuchProduct);
    EXPECT_EQ(app.instrumentAt(2), nullptr);
    EXPECT_EQ(app.createInstrument("Recorder"), 2);
    EXPECT_EQ(app.highestSlot(), 2);
    app.removeInstrument(0);
    app.removeInstrument(1);
    app.removeInstrument(2);
    // An empty table also answers 0, so this value alone does not tell whether slot 0 is occupied.
    EXPECT_EQ(app.highestSlot(), 0);
    EXPECT_EQ(log().instancesAlive.load(), alive);
}

TEST_F(ApplicationTest, ANewInstrumentGetsTheKnobModeAndTheSampleRate) {
    Application app(clock);
    start(app);
    // Set before any instrument exists, so the application has to remember the mode and pass it on
    // at creation.
    app.setKnobMode(2);
    const int slot = app.createInstrument("Recorder");
    ASSERT_GE(slot, 0);
    int knob = 0, rate = 0;
    for (int i = 0; i < log().count.load(); ++i) {
        const auto& c = log().calls[i];
        if (c.kind != recording::Kind::Dispatch) continue;
        // Only dispatches with the expected value are counted, so a total of 1 means that the
        // right value was sent exactly once.
        if (c.opcode == effSetEditKnobMode) knob += c.value == 2;
        if (c.opcode == effSetSampleRate) rate += c.opt == 44100.0f;
    }
    EXPECT_EQ(knob, 1);
    EXPECT_EQ(rate, 1);
    // The slot's forwarders; an empty slot answers 0.
    EXPECT_EQ(app.getNumParams(slot), 7);
    EXPECT_EQ(app.getNumParams(slot + 1), 0);
    EXPECT_EQ(app.dispatchToInstrument(slot + 1, effEditIdle, 0, 0, nullptr, 0.0f), 0);
    EXPECT_FALSE(app.isModified(slot));
    // Changing the MIDI channel marks the instrument as modified; the flag stays until it is reset
    // explicitly.
    app.setMidiChannel(slot, 4);
    EXPECT_TRUE(app.isModified(slot));
    app.setModified(slot, false);
    EXPECT_FALSE(app.isModified(slot));
}

TEST_F(ApplicationTest, InstrumentsMixAndTheSumIsClampedOnce) {
    struct Case {
        float a, b;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The row 1.5 and -0.75 shows when the clamp happens: clamping after the first instrument
    // would give 1.0 - 0.75 = 0.25 instead of 0.75. A NaN from one instrument silences the whole
    // sum, not just its own share. All the finite values are exact in binary, so the results can
    // be compared for equality.
    const Case cases[] = {
        {0.25f, 0.5f, 0.75f},    {0.75f, 0.75f, 1.0f},
        {-0.75f, -0.75f, -1.0f}, {0.75f, -0.75f, 0.0f}, // clamping after both rendered: 0.75 - 0.75
        {1.5f, -0.75f, 0.75f},   {nan, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        Application app(clock);
        const int first = log().instancesCreated.load();
        // Each instance finds its output value under its creation number, wrapped at
        // kMaxInstances, so the values for the next two instances can be stored before they are
        // created.
        log().addValue[first % recording::kMaxInstances].store(c.a);
        log().addValue[(first + 1) % recording::kMaxInstances].store(c.b);
        ASSERT_EQ(app.createInstrument("Recorder"), 0);
        ASSERT_EQ(app.createInstrument("Recorder"), 1);
        // The check below reads frame 99, the last of the block, in both channels, so the mix must
        // reach the end of the buffer.
        const auto out = render(app, 100);
        for (const auto& channel : out)
            EXPECT_EQ(channel[99], c.expected) << c.a << " + " << c.b;
    }
    // With no instrument the device still gets zeros.
    Application app(clock);
    FakeManager* manager = start(app);
    ASSERT_EQ(app.openDevice(0), 0);
    manager->out(0)->played.reserve(4096);
    manager->tick();
    ASSERT_EQ(manager->out(0)->played.size(), 441u);
    for (float x : manager->out(0)->played)
        EXPECT_EQ(x, 0.0f);
}

// The window is measured in audio time: 441 frames at 44100 Hz are 10 ms. Five blocks make exactly
// 50 ms, which is not yet more than 50; the sixth closes the window with 12 ms of rendering in 60
// ms, a load of 0.2. The result is averaged over ten windows, nine of them still empty, which
// gives 0.02.
TEST_F(ApplicationTest, TheCpuLoadIsMeasuredOverWindowsOfMoreThan50Ms) {
    Application app(clock);
    start(app);
    clock.step = 2; // every render takes 2 ms
    for (int i = 0; i < 5; ++i)
        render(app, 441); // 10 ms each: the window is not closed yet
    EXPECT_EQ(app.getCpuLoad(), 0.0f);
    render(app, 441); // 60 ms: 12 ms of rendering
    EXPECT_FLOAT_EQ(app.getCpuLoad(), 0.2f / 10.0f);
    // Twelve more windows of six blocks replace all ten entries of the ring, so the average
    // reaches the full 0.2.
    for (int i = 0; i < 6 * 12; ++i)
        render(app, 441);
    EXPECT_FLOAT_EQ(app.getCpuLoad(), 0.2f); // the ring holds the last ten windows
}

// Renders far shorter than a millisecond, as a few voices take in a 64-frame block, still count.
TEST_F(ApplicationTest, TheCpuLoadCountsRendersShorterThanAMillisecond) {
    // Every microsecond reading advances the time by 15, so two successive readings around a
    // render differ by 15 us. In whole milliseconds that difference would nearly always be 0.
    struct MicrosecondClock final : standalone::Clock {
        std::int64_t nowMs() noexcept override { return us / 1000; }
        std::int64_t nowUs() noexcept override { return us += 15; } // each render: 15 us
        std::int64_t us = 0;
    } fine;
    Application app(fine);
    start(app);
    // A 64-frame block lasts 1.451 ms: 34 blocks are 49.3 ms and 35 are 50.8 ms, so each window
    // closes on its 35th block. The expected load is 15 us / 1451 us, about 0.0103.
    for (int i = 0; i < 10 * 35; ++i)
        render(app, 64); // ten windows of 35 blocks of 1.451 ms
    EXPECT_NEAR(app.getCpuLoad(), 15.0 / (64 * 1000.0 / 44100.0) / 1000.0, 1e-4);
}

// Calls idleAll again from inside an instrument's idle, when the instrument asks the host to
// resize its window.
VstIntPtr reenterIdle(int, VstInt32 opcode, VstInt32, VstIntPtr, void* user) {
    if (opcode == audioMasterSizeWindow) static_cast<Application*>(user)->idleAll();
    return 0;
}

TEST_F(ApplicationTest, IdleReachesEveryEditorOnceEvenWhenReentered) {
    Application app(clock);
    start(app);
    app.setHostListener(&reenterIdle, &app);
    ASSERT_EQ(app.createInstrument("Recorder"), 0);
    ASSERT_EQ(app.createInstrument("Recorder"), 1);
    log().clear();
    log().sizeWindowOnIdle.store(true);
    app.idleAll();
    // Two instruments get one idle each although the listener calls back into idleAll during the
    // pass. The second call must bring the total to 4, which shows that the re-entry guard is
    // lifted after a pass.
    EXPECT_EQ(dispatched(effEditIdle), 2);
    app.idleAll();
    EXPECT_EQ(dispatched(effEditIdle), 4);
}

TEST_F(ApplicationTest, MidiReachesEveryInstrumentThroughItsOwnFilter) {
    Application app(clock);
    start(app);
    EXPECT_EQ(app.getMidiInputCount(), 2);
    EXPECT_EQ(app.getMidiInputName(1), "B");
    EXPECT_EQ(app.getMidiInputName(2), "none");
    const int first = log().instancesCreated.load();
    ASSERT_EQ(app.createInstrument("Recorder"), 0);
    ASSERT_EQ(app.createInstrument("Recorder"), 1);
    // Limits the second instrument to input A, while the first keeps its default and hears both
    // inputs. The note from A thus reaches both and the note from B only the first: 2 dispatches
    // against 1.
    app.setMidiPort(1, 0);
    log().clear();
    midi->send(0, {0x90, 60, 100});
    midi->send(1, {0x90, 61, 100});
    render(app, 88);
    EXPECT_EQ(dispatched(effProcessEvents, first), 2);
    EXPECT_EQ(dispatched(effProcessEvents, first + 1), 1);
    // Panic reaches every instrument.
    log().clear();
    app.allNotesOff();
    render(app, 44);
    EXPECT_EQ(dispatched(effProcessEvents, first), 1);
    EXPECT_EQ(dispatched(effProcessEvents, first + 1), 1);
}

TEST_F(ApplicationTest, TheFacadeAnswersNeutrallyWithoutProtocol) {
    Application app(clock);
    EXPECT_EQ(app.getProtocolCount(), 2);
    EXPECT_EQ(app.getProtocolName(0), "Direct X");
    EXPECT_EQ(app.getProtocolName(1), "Asio");
    // Before start() the protocol names are already listed, but none is selected; start() selects
    // protocol 0 without opening a device.
    EXPECT_EQ(app.getProtocolIndex(), -1);
    EXPECT_EQ(app.getDeviceIndex(), -1);
    EXPECT_EQ(app.canSampleRate(44100.0), standalone::kSampleRateRefused);
    EXPECT_EQ(app.getSampleRate(), 0.0);
    EXPECT_EQ(app.getOutputName(0), "");
    EXPECT_EQ(app.getMidiInputName(0), "none");
    EXPECT_EQ(app.getMidiInputCount(), 0);
    EXPECT_FALSE(app.hasControlPanel());
    start(app);
    EXPECT_EQ(app.getProtocolIndex(), 0);
    EXPECT_EQ(app.getDeviceCount(), 1);
    EXPECT_EQ(app.getDeviceName(0), "Direct X device");
    EXPECT_EQ(app.openDevice(0), 0);
    EXPECT_EQ(app.getOutputCount(), 2);
    int minimum = 0, maximum = 0, granularity = 0;
    app.getBufferSizeLimits(minimum, maximum, granularity);
    EXPECT_EQ(maximum, 4096);
    EXPECT_EQ(app.canSampleRate(96000.0), standalone::kSampleRateRefused);
    EXPECT_EQ(app.selectProtocol(1), -1); // no such protocol here
}

TEST_F(ApplicationTest, ShutdownClosesMidiDetachesTheRenderAndClosesEveryInstrument) {
    Application app(clock);
    FakeManager* manager = start(app);
    ASSERT_EQ(app.openDevice(0), 0);
    manager->out(0)->played.reserve(4096);
    // Gives the next instance an audible output, so the tick below proves that the render was
    // attached before the shutdown is tested.
    log().addValue[log().instancesCreated.load() % recording::kMaxInstances].store(0.5f);
    ASSERT_EQ(app.createInstrument("Recorder"), 0);
    manager->tick();
    EXPECT_EQ(manager->out(0)->played[0], 0.5f);
    const int alive = log().instancesAlive.load();
    // The manager belongs to the application's audio, which is gone after this call, so the fake
    // device is not touched from here on.
    app.stop();
    EXPECT_EQ(log().instancesAlive.load(), alive - 1);
    EXPECT_EQ(app.instrumentAt(0), nullptr);
    EXPECT_EQ(app.audio(), nullptr);
    // A repeated stop finds nothing left to close.
    app.stop();
}

// Atomic because the idle thread increments it while the test thread reads it.
std::atomic<int> gIdlePosts{0};
void countIdlePost(void* window) {
    // The window value is only compared, never dereferenced; a post counts only if the handle
    // given to start() arrives unchanged.
    if (window == reinterpret_cast<void*>(0x42)) gIdlePosts.fetch_add(1);
}

TEST_F(ApplicationTest, TheIdleThreadPostsUntilShutdown) {
    Application app(clock);
    auto system = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{});
    app.start(reinterpret_cast<void*>(0x42), {{}, std::move(system)}, &countIdlePost);
    // Waiting for the second post shows that the thread repeats its work rather than posting once.
    while (gIdlePosts.load() < 2)
        std::this_thread::yield();
    app.stop();
    // Read after stop() has returned; the pause that follows would expose a thread that was still
    // posting.
    const int posted = gIdlePosts.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(gIdlePosts.load(), posted);
}

TEST_F(ApplicationTest, ADriversOwnRateReachesTheInstruments) {
    Application app(clock);
    auto driver = std::make_unique<FakeAsioDriver>();
    driver->rate = 48000.0;
    // The driver takes no other rate, so the application has to adopt 48000 instead of imposing
    // 44100.
    driver->acceptedRates = {48000.0};
    Application::Backends backends;
    backends.audio.asio = std::make_unique<standalone::AsioManager>(std::move(driver), nullptr);
    backends.midi = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{});
    app.start(nullptr, std::move(backends));
    ASSERT_EQ(app.selectProtocol(1), 0);
    ASSERT_EQ(app.createInstrument("Recorder"), 0);
    // Cleared after the instrument is created, so only what opening the device sends is counted:
    // one message with the new rate.
    log().clear();
    ASSERT_EQ(app.openDevice(0), 0);
    EXPECT_EQ(app.getSampleRate(), 48000.0);
    int told = 0;
    for (int i = 0; i < log().count.load(); ++i) {
        const auto& c = log().calls[i];
        told += c.kind == recording::Kind::Dispatch && c.opcode == effSetSampleRate &&
                c.opt == 48000.0f;
    }
    EXPECT_EQ(told, 1);
}

} // namespace
