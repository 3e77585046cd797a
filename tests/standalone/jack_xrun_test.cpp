// A minute of the instrument build with the default patch and 8 held notes on a dummy JACK
// server in 64-frame periods, through the "Asio" protocol: the server reports no xrun.
#include "standalone/application.h"
#include "standalone/asio_manager.h"
#include "standalone/installed_products.h"
#include "standalone/jack_asio_driver.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/jack_server.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace standalone_test;
using standalone::Application;

std::atomic<int> gXruns{0};
int countXrun(void*) {
    gXruns.fetch_add(1);
    return 0;
}

class JackXrunTest : public weaver_test::InstallFixture {};

TEST_F(JackXrunTest, AMinuteOfEightHeldNotesWithoutXrun) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    const std::string name = "tw-xrun-" + std::to_string(::getpid());
    ASSERT_TRUE(server.start(name, (base / "jackd.log").string(), 64)) << server.problem;
    jack_status_t status{};
    const std::unique_ptr<jack_client_t, int (*)(jack_client_t*)> watcher(
        jack_client_open("xrun watcher",
                         static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                         name.c_str()),
        &jack_client_close);
    ASSERT_NE(watcher, nullptr);
    jack_set_xrun_callback(watcher.get(), &countXrun, nullptr);
    ASSERT_EQ(jack_activate(watcher.get()), 0);

    // The bare server first: a machine too busy to keep even that without xruns cannot tell
    // anything about the standalone.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    gXruns.store(0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (const int bare = gXruns.load(); bare > 0)
        GTEST_SKIP() << "the dummy server alone had " << bare
                     << " xruns in 5 s on this machine: too busy to measure the standalone";

    weaver_test::fs::create_symlink(TW_PLUGIN_INSTRUMENT, install / "Tarn Weave 2.so");
    standalone::scanInstalledProducts();

    Application app;
    Application::Backends backends;
    backends.audio.asio =
        std::make_unique<standalone::AsioManager>(standalone::makeJackAsioDriver(), nullptr);
    auto keys = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{"Keys"});
    FakeMidiSystem* midi = keys.get();
    backends.midi = std::move(keys);
    app.start(nullptr, std::move(backends));
    ASSERT_EQ(app.selectProtocol(1), 0);
    int device = -1;
    for (int i = 0; i < app.getDeviceCount(); ++i)
        if (app.getDeviceName(i) == "Asio " + name) device = i;
    ASSERT_GE(device, 0);
    ASSERT_EQ(app.openDevice(device), 0);
    ASSERT_EQ(app.getLatency(), 64);
    ASSERT_EQ(app.createInstrument("Tarn Weave 2"), 0);

    for (int note : {48, 52, 55, 60, 64, 67, 72, 76})
        midi->send(0, {0x90, note, 100});
    const auto idleFor = [&](std::chrono::seconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            app.idleAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    idleFor(std::chrono::seconds(2)); // the server's own start-up is not counted
    gXruns.store(0);
    idleFor(std::chrono::seconds(60));
    EXPECT_EQ(gXruns.load(), 0);
    EXPECT_GT(app.getCpuLoad(), 0.0f);
    app.stop();
}

} // namespace
