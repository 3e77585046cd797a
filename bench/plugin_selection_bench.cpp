// The audio thread's share of a preset selection from MIDI: processEvents with a program change,
// a bank select and a sub-bank select, in a throw-away install with two presets. The audio
// thread only records what was asked for; the instance's loader thread reads and applies the
// preset meanwhile (not measured here: its cost lands on the loader's core).

#include "plugin/weaver.h"
#include "tests/plugin/test_install.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

VstMidiEvent midi(int status, int d1, int d2, int offset) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

void BM_SelectionInProcessEvents(benchmark::State& state) {
    char pattern[] = "/tmp/tw-selection-bench-XXXXXX";
    const fs::path base = ::mkdtemp(pattern);
    fs::create_directories(base / "registry");
    ::setenv("VELMORA_REGISTRY_DIR", (base / "registry").c_str(), 1);
    ::unsetenv("DISPLAY");
    if (const std::string why =
            weaver_test::makeTestInstall(base / "Tarn Weave 2", TW_VELFFCT_PATH);
        !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    {
        std::unique_ptr<CWeaver> weaver(static_cast<CWeaver*>(
            tw::plugin::createWeaver(&quietHost, tw::plugin::kInstrumentIdentity)));
        if (!weaver || weaver->saveAsNewPreset() != 0) {
            state.SkipWithError("no instance");
            return;
        }
        std::vector<VstMidiEvent> list = {midi(0xB0, 0, 1, 0), midi(0xB0, 32, 1, 1),
                                          midi(0xC0, 0, 0, 2)};
        std::vector<unsigned char> storage(sizeof(VstEvents) + list.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<VstInt32>(list.size());
        for (std::size_t k = 0; k < list.size(); ++k)
            events->events[k] = reinterpret_cast<VstEvent*>(&list[k]);
        int program = 0;
        for (auto _ : state) {
            list[2].midiData[1] = static_cast<char>(program ^= 1);
            weaver->processEvents(events);
        }
        weaver->waitForPresetRequests(std::chrono::seconds(10));
    }
    ::unsetenv("VELMORA_REGISTRY_DIR");
    std::error_code ec;
    fs::remove_all(base, ec);
}
BENCHMARK(BM_SelectionInProcessEvents)->UseRealTime();

} // namespace
