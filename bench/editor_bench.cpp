// Opening the editor: from the host's effEditOpen to the first complete frame (the first idle
// draws the toolbar and the visible part of the root panel), on the headless back end, with
// the bitmaps already in the process-wide cache as they are from the second opening on.
// Closing is left out of the timing.
// The editor left alone: one host idle after the first hundred (the tree's idle and the kit's),
// with core_percent the share of one core at 30 idles a second.
#include "editor/tarn_editor.h"
#include "tests/editor/fake_plugin.h"

#include <benchmark/benchmark.h>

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

} // namespace
