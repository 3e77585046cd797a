// The standalone's audio path against the instrument's own cost, at 44.1 kHz in 64-frame device
// periods with 8 held notes of the default patch: the instrument rendering straight into host
// buffers (processReplacing), and the same instrument behind the whole path (device period,
// render pump and FIFOs, the application's mix and clamp, 44-frame slices with MIDI). The
// counter core_% is the share of one core the period takes; the path's overhead is the
// difference between the two.
//
// Its own binary, standalone_bench (it needs the standalone core, the instrument build and a
// throw-away install).

#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"
#include "standalone/application.h"
#include "standalone/installed_products.h"
#include "tests/standalone/fakes.h"
#include "tests/support/vsthost/vst_test_host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace standalone_test;

constexpr int kPeriod = 64;
constexpr double kPeriodSeconds = kPeriod / 44100.0;
constexpr int kNotes[8] = {48, 52, 55, 60, 64, 67, 72, 76};

// A throw-away install of the instrument build, made once for the process.
const fs::path& install() {
    static const fs::path dir = [] {
        char pattern[] = "/tmp/tw-standalone-bench-XXXXXX";
        const fs::path base = ::mkdtemp(pattern);
        const fs::path installDir = base / "Tarn Weave 2";
        fs::create_directories(base / "registry");
        ::setenv("VELMORA_REGISTRY_DIR", (base / "registry").c_str(), 1);
        platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                        "Software\\Velmora\\Tarn Weave 2", "installdir",
                                        installDir.string());
        presets::createInitialStore(installDir.string(), [](const std::string& path) {
            return tw::plugin::writeDefaultPatch(path, {presets::kDefaultBankName,
                                                        presets::kDefaultSubBankName,
                                                        presets::kDefaultPresetName});
        });
        fs::create_symlink(TW_VELFFCT_PATH, installDir / "libVelFfct.so");
        fs::create_symlink(TW_PLUGIN_INSTRUMENT, installDir / "Tarn Weave 2.so");
        standalone::scanInstalledProducts();
        return installDir;
    }();
    return dir;
}

// The wall time of the measured loop per period, over the period's duration, in percent.
void coreShare(benchmark::State& state, std::chrono::steady_clock::time_point begin) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["core_%"] =
        100.0 * elapsed.count() / (static_cast<double>(state.iterations()) * kPeriodSeconds);
}

void BM_InstrumentAlone(benchmark::State& state) {
    install();
    tw::test::VstTestHost host;
    if (!host.load(TW_PLUGIN_INSTRUMENT) || host.instantiate(true) == nullptr) {
        state.SkipWithError("the instrument does not load");
        return;
    }
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    for (int note : kNotes)
        host.sendMidi({tw::test::VstTestHost::midi(0x90, static_cast<unsigned char>(note), 100)});
    tw::test::AudioBlock block(2, 2, kPeriod);
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        host.processReplacing(block);
        benchmark::DoNotOptimize(block.out[0][0]);
    }
    coreShare(state, begin);
}
BENCHMARK(BM_InstrumentAlone)->MinTime(2.0);

void BM_AudioPath(benchmark::State& state) {
    install();
    standalone::Application app;
    Application::Backends backends;
    auto manager = std::make_unique<FakeManager>("Direct X", 2, 0, kPeriod, 4 * kPeriod);
    FakeManager* device = manager.get();
    manager->setLatency(kPeriod);
    backends.audio.directX = std::move(manager);
    auto midi = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{"Keys"});
    FakeMidiSystem* keys = midi.get();
    backends.midi = std::move(midi);
    app.start(nullptr, std::move(backends));
    if (app.openDevice(0) != 0 || app.createInstrument("Tarn Weave 2") < 0) {
        state.SkipWithError("the instrument does not load");
        return;
    }
    for (int note : kNotes) {
        keys->send(0, {0x90, note, 100});
        device->tick(); // one message per slice: let them all in before measuring
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        device->tick();
    coreShare(state, begin);
    app.stop();
}
BENCHMARK(BM_AudioPath)->MinTime(2.0);

} // namespace
