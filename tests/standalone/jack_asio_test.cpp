// The "Asio" protocol on real JACK servers (dummy back end, started and stopped here): the
// application renders a test instrument into the server, a capture client hears it, a new
// buffer size set on the running server is taken up from the idle with every connection kept,
// a server that goes away closes the device with a notice and leaves the other servers, and a
// server started later, while another plays or after the last was lost, is found and plays.
#include "standalone/application.h"
#include "standalone/asio_manager.h"
#include "standalone/jack_asio_driver.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/jack_server.h"
#include "tests/standalone/products_fixture.h"
#include "tests/support/ardour/ardour_scanner.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace standalone_test;
using standalone::Application;

// A JACK client that records what reaches its one input.
class CaptureClient {
public:
    explicit CaptureClient(const std::string& server) : samples(1 << 20) {
        jack_status_t status{};
        client = jack_client_open("capture",
                                  static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                  &status, server.c_str());
        if (client == nullptr) return;
        port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &CaptureClient::process, this);
        jack_activate(client);
    }
    ~CaptureClient() {
        if (client != nullptr) jack_client_close(client);
    }
    bool listenTo(const char* source) {
        count.store(0);
        return jack_connect(client, source, jack_port_name(port)) == 0;
    }
    bool waitFor(std::size_t n, Application& app) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count.load() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.idleAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::vector<float> last(std::size_t n) const {
        const std::size_t end = std::min(count.load(), samples.size());
        return {samples.begin() + static_cast<long>(end - n),
                samples.begin() + static_cast<long>(end)};
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<float> samples;
    std::atomic<std::size_t> count{0};

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CaptureClient*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port, frames));
        const std::size_t at = self->count.load();
        const std::size_t n = std::min<std::size_t>(frames, self->samples.size() - at);
        std::copy(in, in + n, self->samples.begin() + static_cast<long>(at));
        self->count.store(at + n);
        return 0;
    }
};

class JackAsioTest : public ProductsFixture {
protected:
    // The application with the "Asio" protocol on JACK selected and the recording instrument
    // installed.
    void startOnJack(Application& app) {
        install("Recorder");
        Application::Backends backends;
        backends.audio.asio =
            std::make_unique<standalone::AsioManager>(standalone::makeJackAsioDriver(), nullptr);
        backends.midi = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{});
        app.start(nullptr, std::move(backends));
        ASSERT_EQ(app.selectProtocol(1), 0);
    }
    // The driver index of the server, or -1 when it is not listed.
    static int driverOf(Application& app, const std::string& server) {
        for (int i = 0; i < app.getDeviceCount(); ++i)
            if (app.getDeviceName(i) == "Asio " + server) return i;
        return -1;
    }
};

TEST_F(JackAsioTest, TheInstrumentPlaysIntoTheServerAcrossABufferSizeChange) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    const std::string name = "tw-asio-" + std::to_string(::getpid());
    ASSERT_TRUE(server.start(name, (base / "jackd.log").string())) << server.problem;

    Application app;
    startOnJack(app);
    log().recordProcess.store(false);
    const int device = driverOf(app, name);
    ASSERT_GE(device, 0) << "the server is listed as a driver";
    ASSERT_EQ(app.openDevice(device), 0);
    EXPECT_EQ(app.getSampleRate(), 44100.0);
    EXPECT_EQ(app.getOutputCount(), 2);
    EXPECT_EQ(app.getOutputName(0), "playback_1");
    EXPECT_EQ(app.getLatency(), 256);
    ASSERT_GE(app.createInstrument("Recorder"), 0);

    CaptureClient capture(name);
    ASSERT_NE(capture.client, nullptr);
    ASSERT_TRUE(capture.listenTo("Tarn Weave 2:out_1"));
    ASSERT_TRUE(capture.waitFor(44100, app));
    for (float x : capture.last(4096))
        ASSERT_EQ(x, 0.25f);

    const auto result = ardour_scan::run({"/usr/bin/jack_bufsize", "128"},
                                         {"JACK_DEFAULT_SERVER=" + name, "PATH=/usr/bin:/bin"},
                                         base / "bufsize.log", std::chrono::seconds(10));
    ASSERT_EQ(result.status, 0) << result.output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.getLatency() != 128 && std::chrono::steady_clock::now() < deadline) {
        app.idleAll(); // the reset is carried out here, on this thread
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(app.getLatency(), 128);
    // The restart kept the capture's connection and the physical ones.
    const jack_port_t* out1 = jack_port_by_name(capture.client, "Tarn Weave 2:out_1");
    ASSERT_NE(out1, nullptr);
    EXPECT_TRUE(jack_port_connected_to(out1, "capture:in"));
    EXPECT_TRUE(jack_port_connected_to(out1, "system:playback_1"));
    capture.count.store(0);
    ASSERT_TRUE(capture.waitFor(44100, app));
    for (float x : capture.last(4096))
        ASSERT_EQ(x, 0.25f);
    app.stop();
}

TEST_F(JackAsioTest, AServerThatGoesAwayClosesTheDeviceAndLeavesTheOthersListed) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    const std::string lost = "tw-lost-" + std::to_string(::getpid());
    const std::string kept = "tw-kept-" + std::to_string(::getpid());
    auto lostServer = std::make_unique<JackServer>();
    JackServer keptServer;
    ASSERT_TRUE(lostServer->start(lost, (base / "lost.log").string())) << lostServer->problem;
    ASSERT_TRUE(keptServer.start(kept, (base / "kept.log").string())) << keptServer.problem;

    Application app;
    startOnJack(app);
    struct Notice {
        std::string device;
        int error = 0;
        int count = 0;
    } notice;
    app.setDeviceLostListener(
        [](const std::string& device, int error, void* user) {
            auto* n = static_cast<Notice*>(user);
            n->device = device;
            n->error = error;
            ++n->count;
        },
        &notice);
    ASSERT_GE(driverOf(app, lost), 0);
    ASSERT_EQ(app.openDevice(driverOf(app, lost)), 0);
    ASSERT_GE(app.createInstrument("Recorder"), 0);

    lostServer.reset(); // the server ends
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (notice.count == 0 && std::chrono::steady_clock::now() < deadline) {
        app.idleAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(notice.count, 1) << "the lost server was reported";
    EXPECT_EQ(notice.device, "Asio " + lost);
    EXPECT_EQ(notice.error, -302);
    EXPECT_EQ(app.getDeviceIndex(), -1);
    EXPECT_EQ(driverOf(app, lost), -1);
    for (int i = 0; i < 10; ++i)
        app.idleAll();
    EXPECT_EQ(notice.count, 1) << "reported once";

    // The server that remains opens and plays.
    ASSERT_GE(driverOf(app, kept), 0);
    ASSERT_EQ(app.openDevice(driverOf(app, kept)), 0);
    CaptureClient capture(kept);
    ASSERT_NE(capture.client, nullptr);
    ASSERT_TRUE(capture.listenTo("Tarn Weave 2:out_1"));
    ASSERT_TRUE(capture.waitFor(4410, app));
    app.stop();
}

// The only server goes away; another is started afterwards: the scan that opening the
// preferences makes lists it, and it opens and plays.
TEST_F(JackAsioTest, AServerStartedAfterTheLastWasLostIsFoundByTheNextScanAndPlays) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    const std::string first = "tw-first-" + std::to_string(::getpid());
    const std::string later = "tw-later-" + std::to_string(::getpid());
    auto firstServer = std::make_unique<JackServer>();
    ASSERT_TRUE(firstServer->start(first, (base / "first.log").string())) << firstServer->problem;
    Application app;
    startOnJack(app);
    ASSERT_EQ(app.openDevice(driverOf(app, first)), 0);
    ASSERT_GE(app.createInstrument("Recorder"), 0);
    firstServer.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.getDeviceIndex() >= 0 && std::chrono::steady_clock::now() < deadline) {
        app.idleAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(app.getDeviceIndex(), -1);

    JackServer laterServer;
    ASSERT_TRUE(laterServer.start(later, (base / "later.log").string())) << laterServer.problem;
    EXPECT_EQ(driverOf(app, later), -1) << "not listed before a scan";
    app.scanDevices();
    ASSERT_GE(driverOf(app, later), 0);
    ASSERT_EQ(app.openDevice(driverOf(app, later)), 0);
    CaptureClient capture(later);
    ASSERT_NE(capture.client, nullptr);
    ASSERT_TRUE(capture.listenTo("Tarn Weave 2:out_1"));
    ASSERT_TRUE(capture.waitFor(4410, app));
    app.stop();
}

// A second server is started while the first plays: the scan that opening the preferences
// makes lists it and leaves the first playing, its connections as they were; chosen, the second
// plays.
TEST_F(JackAsioTest, AServerStartedWhileAnotherPlaysIsFoundByTheNextScanAndPlaysWhenChosen) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    const std::string playing = "tw-playing-" + std::to_string(::getpid());
    const std::string started = "tw-started-" + std::to_string(::getpid());
    JackServer playingServer;
    ASSERT_TRUE(playingServer.start(playing, (base / "playing.log").string()))
        << playingServer.problem;
    Application app;
    startOnJack(app);
    ASSERT_EQ(app.openDevice(driverOf(app, playing)), 0);
    ASSERT_GE(app.createInstrument("Recorder"), 0);
    auto first = std::make_unique<CaptureClient>(playing);
    ASSERT_NE(first->client, nullptr);
    ASSERT_TRUE(first->listenTo("Tarn Weave 2:out_1"));
    ASSERT_TRUE(first->waitFor(4410, app));

    JackServer startedServer;
    ASSERT_TRUE(startedServer.start(started, (base / "started.log").string()))
        << startedServer.problem;
    app.scanDevices();
    ASSERT_GE(driverOf(app, started), 0);
    ASSERT_GE(driverOf(app, playing), 0);
    EXPECT_EQ(app.getDeviceIndex(), driverOf(app, playing));
    const jack_port_t* out1 = jack_port_by_name(first->client, "Tarn Weave 2:out_1");
    ASSERT_NE(out1, nullptr);
    EXPECT_TRUE(jack_port_connected_to(out1, "capture:in")) << "the device was not restarted";
    EXPECT_TRUE(jack_port_connected_to(out1, "system:playback_1"));
    const std::size_t heard = first->count.load();
    ASSERT_TRUE(first->waitFor(heard + 4410, app));
    for (float x : first->last(4096))
        ASSERT_EQ(x, 0.25f);

    // A client of this process still open on the first server would leave the program's client
    // on the second silent (the JACK library keeps one server's state per process); the program
    // itself never holds clients on two servers.
    first.reset();
    ASSERT_EQ(app.openDevice(driverOf(app, started)), 0);
    EXPECT_EQ(app.getDeviceIndex(), driverOf(app, started));
    CaptureClient second(started);
    ASSERT_NE(second.client, nullptr);
    ASSERT_TRUE(second.listenTo("Tarn Weave 2:out_1"));
    ASSERT_TRUE(second.waitFor(8820, app));
    for (float x : second.last(4096))
        ASSERT_EQ(x, 0.25f);
    app.stop();
}

} // namespace
