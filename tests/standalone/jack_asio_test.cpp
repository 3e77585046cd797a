// The "Asio" protocol on a real JACK server (dummy back end, started and stopped here): the
// application renders a test instrument into the server, a capture client hears it, and a new
// buffer size set on the running server is taken up from the idle.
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

class JackAsioTest : public ProductsFixture {};

TEST_F(JackAsioTest, TheInstrumentPlaysIntoTheServerAcrossABufferSizeChange) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    const std::string name = "tw-asio-" + std::to_string(::getpid());
    ASSERT_TRUE(server.start(name, (base / "jackd.log").string())) << server.problem;

    install("Recorder");
    log().recordProcess.store(false);
    Application app;
    Application::Backends backends;
    backends.audio.asio =
        std::make_unique<standalone::AsioManager>(standalone::makeJackAsioDriver(), nullptr);
    backends.midi = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{});
    app.start(nullptr, std::move(backends));
    ASSERT_EQ(app.selectProtocol(1), 0);
    int device = -1;
    for (int i = 0; i < app.getDeviceCount(); ++i)
        if (app.getDeviceName(i) == "Asio " + name) device = i;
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
    // Deactivating the client for the reset dropped the capture's connection.
    ASSERT_TRUE(capture.listenTo("Tarn Weave 2:out_1"));
    ASSERT_TRUE(capture.waitFor(44100, app));
    for (float x : capture.last(4096))
        ASSERT_EQ(x, 0.25f);
    app.stop();
}

} // namespace
