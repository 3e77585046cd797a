// The "Asio" protocol: the sample conversions of every driver type, the error map, the driver
// list's names, and the manager driving a fake driver through open, prepare, start, buffer
// switches, driver messages, a reset request and a scan of the drivers while one plays.
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/scripted_backend.h"
#include "standalone/asio_convert.h"
#include "standalone/asio_manager.h"
#include "standalone/standalone_error.h"
#include "tests/standalone/fake_asio_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace standalone_test;
using standalone::AsioManager;
using standalone::Audio;
using Bytes = std::vector<unsigned char>;

TEST(AsioConvertTest, EveryTypeWritesItsExactBytes) {
    struct Case {
        long type;
        Bytes plusOne;
        Bytes minusOne;
    };
    // 0xEE: a byte of the slot that the type leaves alone.
    const Case cases[] = {
        {asio::kInt16MSB, {0x7F, 0xFF}, {0x80, 0x01}},
        {asio::kInt24MSB, {0x7F, 0xFF, 0xFF}, {0x80, 0x00, 0x01}},
        {asio::kInt32MSB, {0x7F, 0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0x00, 0x01}},
        {asio::kFloat32MSB, {0x3F, 0x80, 0x00, 0x00}, {0xBF, 0x80, 0x00, 0x00}},
        {asio::kFloat64MSB, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {asio::kInt32MSB16, {0xEE, 0xEE, 0x7F, 0xFF}, {0xEE, 0xEE, 0x80, 0x01}},
        {asio::kInt32MSB18, {0xEE, 0x01, 0xFF, 0xFF}, {0xEE, 0xFE, 0x00, 0x01}},
        {asio::kInt32MSB20, {0xEE, 0x07, 0xFF, 0xFF}, {0xEE, 0xF8, 0x00, 0x01}},
        {asio::kInt32MSB24, {0xEE, 0x7F, 0xFF, 0xFF}, {0xEE, 0x80, 0x00, 0x01}},
        {asio::kInt16LSB, {0xFF, 0x7F}, {0x01, 0x80}},
        {asio::kInt24LSB, {0xFF, 0xFF, 0x7F}, {0x01, 0x00, 0x80}},
        {asio::kInt32LSB, {0xFF, 0xFF, 0xFF, 0x7F}, {0x01, 0x00, 0x00, 0x80}},
        {asio::kFloat32LSB, {0x00, 0x00, 0x80, 0x3F}, {0x00, 0x00, 0x80, 0xBF}},
        {asio::kFloat64LSB, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
        {asio::kInt32LSB16, {0xFF, 0x7F, 0xEE, 0xEE}, {0x01, 0x80, 0xEE, 0xEE}},
        {asio::kInt32LSB18, {0xFF, 0xFF, 0x01, 0xEE}, {0x01, 0x00, 0xFE, 0xEE}},
        {asio::kInt32LSB20, {0xFF, 0xFF, 0x07, 0xEE}, {0x01, 0x00, 0xF8, 0xEE}},
        {asio::kInt32LSB24, {0xFF, 0xFF, 0x7F, 0xEE}, {0x01, 0x00, 0x80, 0xEE}},
    };
    for (const Case& c : cases) {
        const std::size_t width = c.plusOne.size();
        ASSERT_EQ(asio::sampleBytes(c.type), static_cast<int>(width)) << c.type;
        // Two samples written at frame offset 1 of a three-frame half-buffer.
        Bytes half(3 * width, 0xEE);
        const float samples[] = {1.0f, -1.0f};
        asio::convertToDevice(samples, 1, c.type, half.data(), 2);
        EXPECT_EQ(Bytes(half.begin(), half.begin() + static_cast<long>(width)), Bytes(width, 0xEE))
            << c.type;
        EXPECT_EQ(Bytes(half.begin() + static_cast<long>(width),
                        half.begin() + static_cast<long>(2 * width)),
                  c.plusOne)
            << c.type;
        EXPECT_EQ(Bytes(half.begin() + static_cast<long>(2 * width), half.end()), c.minusOne)
            << c.type;
        // Read back over a split destination: the first sample, then the other two.
        float first[1] = {9.0f};
        float second[2] = {9.0f, 9.0f};
        asio::convertFromDevice(half.data(), c.type, first, 1, second, 2);
        EXPECT_NEAR(second[0], 1.0f, 1e-4f) << c.type;
        EXPECT_NEAR(second[1], -1.0f, 1e-4f) << c.type;
    }
    // -32768 reads as slightly below -1; an unknown type writes and reads nothing.
    const Bytes lowest{0x00, 0x80};
    float x = 0.0f;
    asio::convertFromDevice(lowest.data(), asio::kInt16LSB, &x, 1, nullptr, 0);
    EXPECT_LT(x, -1.0f);
    Bytes untouched(8, 0xEE);
    const float one = 1.0f;
    asio::convertToDevice(&one, 0, 5, untouched.data(), 1);
    EXPECT_EQ(untouched, Bytes(8, 0xEE));
    EXPECT_EQ(asio::sampleBytes(5), 0);
}

TEST(AsioManagerTest, ErrorsMapToStandaloneCodes) {
    const std::pair<asio::Error, int> cases[] = {
        {asio::kOk, 0},
        {asio::kSuccess, 0},
        {asio::kNotPresent, -302},
        {asio::kHWMalfunction, -305},
        {asio::kInvalidParameter, -306},
        {asio::kInvalidMode, -307},
        {asio::kSPNotAdvancing, -310},
        {asio::kNoClock, -308},
        {asio::kNoMemory, -309},
        {-5, -311},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(AsioManager::mapAsioError(error), code) << error;
}

// Renders 0.25 on every output and keeps the first input's first sample.
struct Renderer {
    float firstInput = -9.0f;
    int passes = 0;
    static void render(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                       void* user) {
        auto* self = static_cast<Renderer*>(user);
        ++self->passes;
        if (inputCount > 0) self->firstInput = inputs[0][0];
        for (int c = 0; c < outputCount; ++c)
            for (int k = 0; k < frames; ++k)
                outputs[c][k] += 0.25f;
    }
};

class AsioManagerDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::dialogs::setBackend(&dialogs);
        auto owned = std::make_unique<FakeAsioDriver>();
        driver = owned.get();
        auto manager = std::make_unique<AsioManager>(std::move(owned), nullptr);
        asioManager = manager.get();
        audio.init({nullptr, std::move(manager)});
        audio.setRenderCallback(&Renderer::render, &renderer);
        audio.selectProtocol(1);
    }
    void TearDown() override { platform::dialogs::setBackend(nullptr); }

    platform::dialogs::ScriptedBackend dialogs;
    FakeAsioDriver* driver = nullptr;
    AsioManager* asioManager = nullptr;
    Renderer renderer;
    Audio audio;
};

TEST_F(AsioManagerDriverTest, DriverNamesAndRatesWithoutADriver) {
    driver->names = {"Dummy ASIO", "Card", "My Asio box"};
    asioManager->scanDevices();
    EXPECT_EQ(audio.deviceCount(), 3);
    EXPECT_EQ(audio.deviceName(0), "Dummy ASIO");
    EXPECT_EQ(audio.deviceName(1), "Asio Card");
    EXPECT_EQ(audio.deviceName(2), "My Asio box");
    EXPECT_EQ(audio.deviceName(100), "none (index error)");
    EXPECT_EQ(audio.canSampleRate(44100.0), standalone::kAsioRateWithoutDriver);
    EXPECT_EQ(audio.setSampleRate(44100.0), standalone::kAsioNoDriver);
    EXPECT_EQ(asioManager->start(), standalone::kAsioNotPrepared);
    EXPECT_EQ(audio.openDevice(7), standalone::kAsioCannotLoad);
    EXPECT_TRUE(audio.hasControlPanel());
}

TEST_F(AsioManagerDriverTest, BufferSwitchesCarryTheRenderToTheDriversHalves) {
    driver->outputs = 64;
    driver->inputs = 1;
    ASSERT_EQ(audio.openDevice(0), 0);
    EXPECT_EQ(audio.outputCount(), 32); // only the first 32 of 64
    EXPECT_EQ(audio.outputName(31), "playback_32");
    EXPECT_EQ(audio.inputName(0), "capture_1");
    EXPECT_EQ(asioManager->bufferFrames(), 100);
    // An input buffer of 100 frames: blocks of 132, a FIFO of 528 holding 132 of silence; the
    // start's pump brought 100 from the driver and took 100.
    EXPECT_EQ(asioManager->input(0)->bufferFrames(), 132);
    EXPECT_EQ(asioManager->input(0)->fifo().size(), 528);
    EXPECT_EQ(asioManager->input(0)->fifo().fillCount(), 132);
    EXPECT_EQ(asioManager->output(0)->fifo().size(), 400);
    EXPECT_EQ(renderer.passes, 1);
    EXPECT_EQ(driver->starts, 1);
    ASSERT_EQ(driver->infos.size(), 33u);
    // The driver's input half 0 holds a ramp; switching to half 0 renders 100 frames.
    auto* in = reinterpret_cast<float*>(driver->memory[0].data());
    for (int k = 0; k < 100; ++k)
        in[k] = static_cast<float>(k) / 100.0f;
    driver->switchBuffers(0);
    EXPECT_EQ(asioManager->currentHalf(), 0);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(driver->half(1, 0)[k], 0.25f) << k;
    EXPECT_EQ(driver->half(1, 1)[0], 0.25f); // the start's pump wrote the half of the load
    driver->switchBuffers(1);
    EXPECT_EQ(driver->half(32, 1)[99], 0.25f);
    // 132 frames of silence and the start's 100 came first: the ramp is 232 frames late.
    EXPECT_EQ(renderer.firstInput, 0.0f);
    driver->switchBuffers(0);
    EXPECT_FLOAT_EQ(renderer.firstInput, 0.68f);
}

TEST_F(AsioManagerDriverTest, FailuresAreMappedAndLeaveNothingOpen) {
    driver->startAnswer = asio::kNoClock;
    EXPECT_EQ(audio.openDevice(0), standalone::kAsioNoClock);
    EXPECT_EQ(audio.device(), -1);
    EXPECT_EQ(driver->disposes, driver->creates);
    EXPECT_EQ(driver->exits, 1);
    EXPECT_EQ(audio.outputCount(), 0);
    driver->startAnswer = asio::kOk;
    driver->failLoad = true;
    EXPECT_EQ(audio.openDevice(1), standalone::kAsioCannotLoad);
    EXPECT_EQ(driver->loads, 3); // loaded once more after an exit
    EXPECT_EQ(audio.showControlPanel(), standalone::kAsioNotPresent);
    // A rate the driver cannot read: the message, and 44100 is used; the device opens.
    driver->failLoad = false;
    driver->rateError = asio::kNotPresent;
    EXPECT_EQ(audio.openDevice(0), 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "ASIO cannot get sample rate\n(Error -1000)");
    EXPECT_EQ(audio.sampleRate(), 44100.0);
}

TEST_F(AsioManagerDriverTest, TheDriversOwnRateIsAdopted) {
    driver->rate = 96000.0;
    driver->acceptedRates = {96000.0};
    ASSERT_EQ(audio.openDevice(0), 0);
    EXPECT_EQ(audio.sampleRate(), 96000.0);
    EXPECT_EQ(audio.canSampleRate(44100.0), standalone::kSampleRateRefused);
    EXPECT_EQ(audio.canSampleRate(96000.0), 0);
}

TEST_F(AsioManagerDriverTest, DriverMessagesAndAResetOnTheUserInterfaceThread) {
    ASSERT_EQ(audio.openDevice(0), 0);
    struct Case {
        long selector, value, answer;
    };
    const Case cases[] = {
        {asio::kSelectorSupported, 2, 1},  {asio::kSelectorSupported, 3, 1},
        {asio::kSelectorSupported, 4, 0},  {asio::kSelectorSupported, 9, 1},
        {asio::kSelectorSupported, 10, 0}, {asio::kEngineVersion, 0, 2},
        {asio::kBufferSizeChange, 64, 0},  {asio::kResyncRequest, 0, 1},
        {asio::kLatenciesChanged, 0, 1},   {asio::kSupportsTimeInfo, 0, 1},
        {asio::kSupportsTimeCode, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver->callbacks->asioMessage(c.selector, c.value, nullptr, nullptr), c.answer)
            << c.selector << "," << c.value;
    // The server's buffer size changes; the reset is only noted on the driver's thread.
    driver->bufferSize = 64;
    EXPECT_EQ(driver->callbacks->asioMessage(asio::kResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_EQ(asioManager->bufferFrames(), 100);
    EXPECT_EQ(audio.serviceRequests(), 0);
    EXPECT_EQ(asioManager->bufferFrames(), 64);
    EXPECT_EQ(driver->starts, 2);
    EXPECT_EQ(driver->memory[0].size(), 64 * sizeof(float));
    driver->switchBuffers(0);
    EXPECT_EQ(driver->half(2, 0)[63], 0.25f);
    EXPECT_EQ(audio.serviceRequests(), 0);
    EXPECT_EQ(driver->starts, 2);
}

// Servers start and end while a device plays: a scan lists them, leaves the playing driver as
// it was (not stopped, not loaded again, still switching buffers) under its index in the new
// list, and another listed driver is the one loaded when chosen.
TEST_F(AsioManagerDriverTest, AScanWhileADevicePlaysListsTheServersNowAndKeepsItPlaying) {
    struct Case {
        std::vector<std::string> before;
        std::string playing;
        std::vector<std::string> after;
        std::vector<std::string> listed;
        std::string chosen;
    };
    const Case cases[] = {
        // A server started; the listing puts it first.
        {{"A"}, "A", {"B", "A"}, {"Asio B", "Asio A"}, "B"},
        // A server before the playing one ended, another started.
        {{"A", "B"}, "B", {"B", "C"}, {"Asio B", "Asio C"}, "C"},
        // The playing server ended and its loss is not yet noticed: it stays listed.
        {{"A"}, "A", {"B"}, {"Asio B", "Asio A"}, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playing + " playing, then " + c.chosen + " chosen");
        audio.closeProtocol();
        driver->names = c.before;
        ASSERT_EQ(audio.selectProtocol(1), 0);
        const auto at = std::find(c.before.begin(), c.before.end(), c.playing) - c.before.begin();
        ASSERT_EQ(audio.openDevice(static_cast<int>(at)), 0);
        const int loads = driver->loads, exits = driver->exits, stops = driver->stops,
                  disposes = driver->disposes;

        driver->names = c.after;
        EXPECT_EQ(audio.scanDevices(), 0);
        std::vector<std::string> listed;
        for (int i = 0; i < audio.deviceCount(); ++i)
            listed.push_back(audio.deviceName(i));
        EXPECT_EQ(listed, c.listed);
        ASSERT_GE(audio.device(), 0);
        EXPECT_EQ(audio.deviceName(audio.device()), "Asio " + c.playing);
        EXPECT_EQ(driver->loads, loads);
        EXPECT_EQ(driver->exits, exits);
        EXPECT_EQ(driver->stops, stops);
        EXPECT_EQ(driver->disposes, disposes);
        const int passes = renderer.passes;
        driver->switchBuffers(0);
        EXPECT_GT(renderer.passes, passes);

        const auto chosen =
            std::find(c.listed.begin(), c.listed.end(), "Asio " + c.chosen) - c.listed.begin();
        ASSERT_EQ(audio.openDevice(static_cast<int>(chosen)), 0);
        EXPECT_EQ(driver->loaded, c.chosen);
        EXPECT_EQ(driver->exits, exits + 1);
        EXPECT_EQ(audio.deviceName(audio.device()), "Asio " + c.chosen);
    }
}

} // namespace
