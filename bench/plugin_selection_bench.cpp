// The audio thread's share of a preset selection from MIDI: processEvents with a program change,
// a bank select and a sub-bank select, in a throw-away install with two presets. The audio
// thread only records what was asked for; the instance's loader thread reads and applies the
// preset meanwhile (not measured here: its cost lands on the loader's core).

#include "bench/bench_install.h"
#include "plugin/weaver.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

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
    const bench::BenchInstall install("selection");
    if (!install.error().empty()) {
        state.SkipWithError(install.error().c_str());
        return;
    }
    std::unique_ptr<CWeaver> weaver(static_cast<CWeaver*>(
        tw::plugin::createWeaver(&bench::quietHost, tw::plugin::kInstrumentIdentity)));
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
BENCHMARK(BM_SelectionInProcessEvents)->UseRealTime();

} // namespace
