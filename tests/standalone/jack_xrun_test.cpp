// A minute of the instrument build with the default patch and 8 held notes on a dummy JACK
// server in 64-frame periods, through the "Asio" protocol: the server reports no xrun that it
// does not also report without the standalone. Then a held lead through many xruns, forced by a
// client that now and then sleeps past a period: the recorded output stays a signal, with no
// stretch of exact zeros among full-scale samples.
#include "presets/factory/factory_banks.h"
#include "standalone/application.h"
#include "standalone/asio_manager.h"
#include "standalone/installed_products.h"
#include "standalone/jack_asio_driver.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/jack_server.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace standalone_test;
using standalone::Application;

std::atomic<int> gXruns{0};
int countXrun(void*) {
    gXruns.fetch_add(1);
    return 0;
}

using JackClient = std::unique_ptr<jack_client_t, int (*)(jack_client_t*)>;

JackClient openClient(const char* name, const std::string& server) {
    jack_status_t status{};
    return {jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, server.c_str()),
            &jack_client_close};
}

// The user-interface thread's idle work, for a span of time.
void idleFor(Application& app, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        app.idleAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class JackXrunTest : public weaver_test::InstallFixture {
protected:
    // The standalone with the installed instrument on the named server's device, its MIDI from
    // a fake system (midi: that system).
    void startOn(Application& app, const std::string& name, FakeMidiSystem*& midi) {
        weaver_test::fs::create_symlink(TW_PLUGIN_INSTRUMENT, install / "Tarn Weave 2.so");
        standalone::scanInstalledProducts();
        Application::Backends backends;
        backends.audio.asio =
            std::make_unique<standalone::AsioManager>(standalone::makeJackAsioDriver(), nullptr);
        auto keys = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{"Keys"});
        midi = keys.get();
        backends.midi = std::move(keys);
        app.start(nullptr, std::move(backends));
        ASSERT_EQ(app.selectProtocol(1), 0);
        int device = -1;
        for (int i = 0; i < app.getDeviceCount(); ++i)
            if (app.getDeviceName(i) == "Asio " + name) device = i;
        ASSERT_GE(device, 0);
        ASSERT_EQ(app.openDevice(device), 0);
        ASSERT_EQ(app.createInstrument("Tarn Weave 2"), 0);
    }
};

TEST_F(JackXrunTest, AMinuteOfEightHeldNotesWithoutXrun) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    const std::string name = "tw-xrun-" + std::to_string(::getpid());
    ASSERT_TRUE(server.start(name, (base / "jackd.log").string(), 64)) << server.problem;
    const JackClient watcher = openClient("xrun watcher", name);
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

    Application app;
    FakeMidiSystem* midi = nullptr;
    startOn(app, name, midi);
    if (HasFatalFailure()) return;
    ASSERT_EQ(app.getLatency(), 64);

    for (int note : {48, 52, 55, 60, 64, 67, 72, 76})
        midi->send(0, {0x90, note, 100});
    idleFor(app, std::chrono::seconds(2)); // the server's own start-up is not counted
    gXruns.store(0);
    idleFor(app, std::chrono::seconds(60));
    const int playing = gXruns.load();
    EXPECT_GT(app.getCpuLoad(), 0.0f);
    app.stop();
    if (playing == 0) return;
    // Some machines miss a period now and then with no client at all, too rarely for the short
    // look above: the bare server gets the same minute. The standalone is blamed when that minute
    // is clean, or when it missed many more periods than the bare server.
    gXruns.store(0);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    const int bare = gXruns.load();
    if (bare > 0 && playing <= 10 * bare)
        GTEST_SKIP() << "the dummy server alone had " << bare << " xruns in a minute (" << playing
                     << " with the standalone playing): too busy to measure the standalone";
    ADD_FAILURE() << playing << " xruns in a minute of the standalone playing, " << bare
                  << " without it";
}

// Every 25th period it sleeps for three: the server misses its deadlines.
int sleepNowAndThen(jack_nframes_t, void*) {
    static int cycle = 0;
    if (++cycle % 25 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(18));
    return 0;
}

// What reaches its input, in fixed storage.
struct Recorder {
    jack_port_t* port = nullptr;
    std::vector<float> samples = std::vector<float>(44100 * 41);
    std::atomic<std::size_t> written{0};
    std::atomic<bool> on{false};
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Recorder*>(arg);
        if (!self->on.load()) return 0;
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port, frames));
        std::size_t at = self->written.load();
        for (jack_nframes_t i = 0; i < frames && at < self->samples.size(); ++i)
            self->samples[at++] = in[i];
        self->written.store(at);
        return 0;
    }
};

TEST_F(JackXrunTest, AHeldLeadThroughManyXrunsStaysASignal) {
    if (!JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    ASSERT_FALSE(banks.empty()) << error;
    std::vector<std::string> added;
    ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, error), 0) << error;
    int subBank = -1, preset = -1;
    for (std::size_t j = 0; j < banks[0].subBanks.size(); ++j)
        for (std::size_t k = 0; k < banks[0].subBanks[j].presets.size(); ++k)
            if (banks[0].subBanks[j].name == "Leads" &&
                banks[0].subBanks[j].presets[k].name == "PWM_Lead") {
                subBank = static_cast<int>(j);
                preset = static_cast<int>(k);
            }
    ASSERT_GE(preset, 0);

    JackServer server;
    const std::string name = "tw-xruns-" + std::to_string(::getpid());
    ASSERT_TRUE(server.start(name, (base / "jackd.log").string(), 128)) << server.problem;
    const JackClient watcher = openClient("xrun watcher", name);
    ASSERT_NE(watcher, nullptr);
    jack_set_xrun_callback(watcher.get(), &countXrun, nullptr);
    ASSERT_EQ(jack_activate(watcher.get()), 0);

    Application app;
    FakeMidiSystem* midi = nullptr;
    startOn(app, name, midi);
    if (HasFatalFailure()) return;

    Recorder recorder;
    const JackClient recording = openClient("recorder", name);
    ASSERT_NE(recording, nullptr);
    recorder.port =
        jack_port_register(recording.get(), "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(recording.get(), &Recorder::process, &recorder);
    ASSERT_EQ(jack_activate(recording.get()), 0);
    ASSERT_EQ(jack_connect(recording.get(), "Tarn Weave 2:out_1", jack_port_name(recorder.port)),
              0);
    const JackClient sleeper = openClient("sleeper", name);
    ASSERT_NE(sleeper, nullptr);
    jack_set_process_callback(sleeper.get(), &sleepNowAndThen, nullptr);

    // Factory bank (bank select 2), the sub-bank, the preset and at once the held note, as a
    // keyboard sends them.
    midi->send(0, {0xB0, 0, 2});
    midi->send(0, {0xB0, 32, subBank + 1});
    midi->send(0, {0xC0, preset});
    midi->send(0, {0x90, 60, 100});
    idleFor(app, std::chrono::milliseconds(500));
    gXruns.store(0);
    ASSERT_EQ(jack_activate(sleeper.get()), 0);
    recorder.on.store(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorder.written.load() < 44100u * 40 && std::chrono::steady_clock::now() < end)
        idleFor(app, std::chrono::milliseconds(200));
    recorder.on.store(false);
    jack_deactivate(sleeper.get());
    midi->send(0, {0x80, 60, 0});
    app.stop();

    EXPECT_GT(gXruns.load(), 100) << "the sleeping client did not make the server miss periods";
    const std::size_t recorded = recorder.written.load();
    ASSERT_GE(recorded, 44100u * 30);
    // Half-second windows: none with more than half exact zeros beside a near full-scale peak.
    int broken = 0;
    for (std::size_t at = 0; at + 22050 <= recorded; at += 22050) {
        const auto first = recorder.samples.begin() + static_cast<std::ptrdiff_t>(at);
        const auto zeros = std::count(first, first + 22050, 0.0f);
        float peak = 0.0f;
        std::for_each(first, first + 22050, [&](float x) { peak = std::max(peak, std::fabs(x)); });
        if (zeros > 22050 / 2 && peak > 0.9f) {
            if (broken++ == 0)
                ADD_FAILURE() << "at " << static_cast<double>(at) / 44100.0 << " s: " << zeros
                              << " exact zeros, peak " << peak;
        }
    }
    EXPECT_EQ(broken, 0) << "windows of spikes among zeros";
    // And a signal throughout: every window holds sound.
    for (std::size_t at = 0; at + 22050 <= recorded; at += 22050) {
        const auto first = recorder.samples.begin() + static_cast<std::ptrdiff_t>(at);
        float peak = 0.0f;
        std::for_each(first, first + 22050, [&](float x) { peak = std::max(peak, std::fabs(x)); });
        ASSERT_GT(peak, 0.01f) << "silent at " << static_cast<double>(at) / 44100.0 << " s";
    }
}

} // namespace
