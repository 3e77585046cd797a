// Opening the editor: from the host's effEditOpen to the first complete frame (the first idle
// draws the toolbar and the visible part of the root panel), on the headless back end, with
// the bitmaps already in the process-wide cache as they are from the second opening on.
// Closing is left out of the timing.
// The editor left alone: one host idle after the first hundred (the tree's idle and the kit's),
// with core_percent the share of one core at 30 idles a second.
// The preset library's change poll that the editor's idle makes every 42nd call, with nothing
// changed, in a throw-away install; core_percent at 30 idles a second.
#include "bench/bench_install.h"
#include "editor/tarn_editor.h"
#include "plugin/weaver.h"
#include "presets/preset_manager.h"
#include "tests/editor/fake_plugin.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_EditorOpenToFirstFrame(benchmark::State& state) {
    editor_test::FakePlugin plugin;
    new TarnEditor(&plugin, &plugin); // the plug-in owns it
    // The first opening loads the bitmaps into the cache.
    plugin.dispatcher(effEditOpen, 0, 0, nullptr, 0.0f);
    plugin.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    plugin.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
    for (auto _ : state) {
        plugin.dispatcher(effEditOpen, 0, 0, nullptr, 0.0f);
        plugin.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
        state.PauseTiming();
        plugin.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpenToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_EditorIdleAtRest(benchmark::State& state) {
    constexpr double kIdlesPerSecond = 30.0;
    editor_test::FakePlugin plugin;
    new TarnEditor(&plugin, &plugin); // the plug-in owns it
    plugin.dispatcher(effEditOpen, 0, 0, nullptr, 0.0f);
    for (int i = 0; i < 100; ++i)
        plugin.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    for (auto _ : state)
        plugin.dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (kIdlesPerSecond * 100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    plugin.dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_EditorIdleAtRest)->Unit(benchmark::kMicrosecond);

void BM_PresetLibraryPollAtRest(benchmark::State& state) {
    constexpr double kPollsPerSecond = 30.0 / 42.0;
    const bench::BenchInstall install("poll");
    if (!install.error().empty()) {
        state.SkipWithError(install.error().c_str());
        return;
    }
    const std::unique_ptr<AudioEffect> weaver(
        tw::plugin::createWeaver(&bench::quietHost, tw::plugin::kInstrumentIdentity));
    if (!weaver || gPresetManager == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    for (auto _ : state)
        gPresetManager->pollForChanges();
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (kPollsPerSecond * 100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PresetLibraryPollAtRest)->Unit(benchmark::kMicrosecond);

} // namespace
