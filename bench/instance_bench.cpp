// An instance's life with no other instance in the process, as a host that loads plug-ins one at
// a time sees it, in a throw-away install with the FACTORY banks added: opening (the plug-in
// object made, effOpen, rate, block size, resume), which makes the process's preset library,
// and closing (suspend, effClose), which deletes it. Each repetition times one instance: the
// time is the opening's, close_ms the closing's; the medians over the repetitions are the
// figures.
#include "bench/bench_install.h"
#include "editor/weaver_plugin.h"
#include "plugin/weaver.h"
#include "presets/factory/factory_banks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

// Adds the FACTORY banks to the bench's install; empty, or what failed.
std::string addFactory(const bench::BenchInstall& install) {
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    if (banks.empty()) return "no factory banks: " + error;
    std::vector<std::string> added;
    if (presets::addFactoryBanks(install.installDir().string(), banks, added, error) != 0)
        return error;
    return {};
}

// The instance opened, or null when it could not be made.
AudioEffect* openInstance() {
    AudioEffect* effect = tw::plugin::createWeaver(
        &bench::quietHost, tw::plugin::kInstrumentIdentity, &tw::editor::createTarnEditor);
    if (effect == nullptr) return nullptr;
    effect->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    return effect;
}

void closeInstance(AudioEffect* effect) {
    effect->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effClose, 0, 0, nullptr, 0.0f);
}

// Heap memory in use in the process, in megabytes (what was freed and kept for reuse not
// counted, so the figure does not depend on what an earlier instance left to reuse).
double heapInUseMegabytes() {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1.0e6;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InstanceLifeAlone(benchmark::State& state) {
    const bench::BenchInstall install("instance");
    std::string error = install.error();
    if (error.empty()) error = addFactory(install);
    // A first life outside the timing: the cache file exists from then on, as in any install
    // that was used once.
    AudioEffect* first = error.empty() ? openInstance() : nullptr;
    if (first == nullptr) {
        state.SkipWithError(error.empty() ? "no instance" : error.c_str());
        return;
    }
    closeInstance(first);
    double held = 0.0, closed = 0.0;
    for (auto _ : state) {
        const double heldBefore = heapInUseMegabytes();
        const auto start = std::chrono::steady_clock::now();
        AudioEffect* effect = openInstance();
        const double opened = secondsSince(start);
        if (effect == nullptr) {
            state.SkipWithError("no instance");
            break;
        }
        held = heapInUseMegabytes() - heldBefore;
        const auto closeStart = std::chrono::steady_clock::now();
        closeInstance(effect);
        closed = secondsSince(closeStart);
        state.SetIterationTime(opened);
    }
    state.counters["close_ms"] = closed * 1000.0;
    // The heap memory an instance holds.
    state.counters["heap_MB"] = held;
}
BENCHMARK(BM_InstanceLifeAlone)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

} // namespace
