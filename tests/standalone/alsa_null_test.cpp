// The program's own back ends with ALSA's "null" device as the "Direct X" device: for 200 ms
// the paced feeder plays the loop buffer, the 1 ms timer moves samples into it and the pump
// has the instrument render.
#include "standalone/application.h"
#include "standalone/system_backends.h"
#include "tests/standalone/products_fixture.h"

#include <chrono>
#include <thread>

namespace {

using namespace standalone_test;
using standalone::Application;

class AlsaNullTest : public ProductsFixture {};

int processCalls(recording::Log& log) {
    int n = 0;
    for (int i = 0; i < std::min(log.count.load(), recording::kMaxCalls); ++i)
        n += log.calls[i].kind == recording::Kind::Process;
    return n;
}

TEST_F(AlsaNullTest, TheNullDevicePlaysForTwoHundredMilliseconds) {
    install("Recorder");
    Application app;
    app.start(nullptr, standalone::systemBackends(nullptr));
    EXPECT_EQ(app.getProtocolIndex(), 0);
    EXPECT_EQ(app.getProtocolName(0), "Direct X");
    int device = -1;
    for (int i = 0; i < app.getDeviceCount(); ++i)
        if (app.getDeviceName(i).rfind("Discard all samples", 0) == 0) device = i;
    if (device < 0) GTEST_SKIP() << "ALSA lists no null device here";
    ASSERT_GE(app.createInstrument("Recorder"), 0);
    log().clear();
    ASSERT_EQ(app.openDevice(device), 0);
    EXPECT_EQ(app.getOutputCount(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    app.openDevice(-1);
    // The first transfer comes once the prefilled latency (100 ms) has played; then the pump
    // renders in 44-frame slices. Bounds are loose: the machine may be busy.
    const int slices = processCalls(log());
    EXPECT_GT(slices, 0);
    EXPECT_LT(slices, 44100 / 44);
    app.stop();
}

} // namespace
