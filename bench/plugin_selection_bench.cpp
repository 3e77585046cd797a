// Preset selection from MIDI. The audio thread's share: processEvents with a bank select, a
// sub-bank select and a program change (it resolves them against the preset images and queues
// them), and the block that applies the program at its frame. And the images themselves: how
// long a set takes to build and what it holds in memory, for the factory banks and for 1000 and
// 4096 user presets. Each case reports the median and the largest time of its calls.

#include "bench/bench_install.h"
#include "plugin/preset_images.h"
#include "plugin/weaver.h"
#include "presets/factory/factory_banks.h"
#include "tests/plugin/user_bank.h"
#include "tests/support/vsthost/midi_events.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tw::test::EventBlock;
using tw::test::midiEvent;
using Clock = std::chrono::steady_clock;

// Median and largest of the timed calls, in microseconds, as the case's counters.
void report(benchmark::State& state, std::vector<double>& seconds) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_us"] = seconds[seconds.size() / 2] * 1e6;
    state.counters["max_us"] = seconds.back() * 1e6;
}

// An instance over a throw-away install with two presets of their own sound, resumed.
struct SelectionRig {
    SelectionRig() : install("selection") {
        if (!install.error().empty()) return;
        weaver.reset(static_cast<CWeaver*>(
            tw::plugin::createWeaver(&bench::quietHost, tw::plugin::kInstrumentIdentity)));
        if (!weaver) return;
        weaver->setParameter(342, 0.3f);
        if (weaver->saveAsNewPreset() != 0) weaver.reset();
        if (weaver) weaver->resume();
    }
    void render() {
        float* outputs[2] = {left.data(), right.data()};
        weaver->processReplacing(nullptr, outputs, 64);
    }
    bench::BenchInstall install;
    std::unique_ptr<CWeaver> weaver;
    std::vector<float> left = std::vector<float>(64), right = std::vector<float>(64);
};

// processEvents alone, with the block rendered after it outside the time: every call changes
// the program (0, 1, 0 ...).
void BM_SelectionInProcessEvents(benchmark::State& state) {
    SelectionRig rig;
    if (!rig.weaver) {
        state.SkipWithError("no instance");
        return;
    }
    EventBlock events(
        {midiEvent(0xB0, 0, 1, 0), midiEvent(0xB0, 32, 1, 1), midiEvent(0xC0, 0, 0, 2)});
    std::vector<double> seconds;
    int program = 0;
    for (auto _ : state) {
        events.events[2].midiData[1] = static_cast<char>(program ^= 1);
        const auto start = Clock::now();
        rig.weaver->processEvents(events.get());
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        seconds.push_back(took);
        rig.render();
    }
    report(state, seconds);
}
BENCHMARK(BM_SelectionInProcessEvents)->UseManualTime()->Iterations(1000);

// The events and the 64-frame block that applies the program (arg 1), or the same block with a
// note instead (arg 0), for the program's cost on the audio thread.
void BM_ProgramChangeBlock(benchmark::State& state) {
    SelectionRig rig;
    if (!rig.weaver) {
        state.SkipWithError("no instance");
        return;
    }
    const bool change = state.range(0) != 0;
    EventBlock events({change ? midiEvent(0xC0, 0, 0, 0) : midiEvent(0x90, 60, 100, 0)});
    std::vector<double> seconds;
    int program = 0;
    for (auto _ : state) {
        events.events[0].midiData[1] = static_cast<char>(change ? (program ^= 1) : 60);
        const auto start = Clock::now();
        rig.weaver->processEvents(events.get());
        rig.render();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        seconds.push_back(took);
    }
    report(state, seconds);
}
BENCHMARK(BM_ProgramChangeBlock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1000);

// Adds the factory banks to the install, or with users > 0 one bank of that many user presets
// made of factory patches; false (the case skipped) when they cannot be added.
bool addBanks(benchmark::State& state, const bench::BenchInstall& install, long users) {
    const char* home = std::getenv("VELMORA_REGISTRY_DIR");
    std::string why;
    const auto factory = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, why);
    if (!install.error().empty() || home == nullptr || factory.empty()) {
        state.SkipWithError("no install");
        return false;
    }
    std::vector<presets::FactoryBank> banks = factory;
    if (users > 0) banks = {weaver_test::userBank(factory, users)};
    std::vector<std::string> added;
    if (presets::addFactoryBanks((fs::path(home).parent_path() / "Tarn Weave 2").string(), banks,
                                 added, why) != 0) {
        state.SkipWithError(why.c_str());
        return false;
    }
    return true;
}

// Instances (as many as the argument), each holding a note, receive a program change in the same
// 64-frame block (bank select, sub-bank select and program change between two factory presets of
// different sounds, as a host sends them): the block's time for all of them, events and render.
// A 64-frame block lasts 1451 us at 44.1 kHz.
void BM_ProgramChangeInstances(benchmark::State& state) {
    bench::BenchInstall install("instances");
    if (!addBanks(state, install, 0)) return;
    std::vector<std::unique_ptr<CWeaver>> weavers;
    for (int n = 0; n < state.range(0); ++n) {
        weavers.emplace_back(static_cast<CWeaver*>(
            tw::plugin::createWeaver(&bench::quietHost, tw::plugin::kInstrumentIdentity)));
        if (!weavers.back()) {
            state.SkipWithError("no instance");
            return;
        }
        weavers.back()->resume();
    }
    int bank = -1;
    for (int b = 0; b < weavers[0]->getBankCount(); ++b)
        if (weavers[0]->getBankName(b) == "Factory") bank = b;
    if (bank < 0) {
        state.SkipWithError("no factory bank");
        return;
    }
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    EventBlock events({midiEvent(0xB0, 0, bank + 1, 0), midiEvent(0xB0, 32, 1, 0),
                       midiEvent(0xC0, 0, 0, 0), midiEvent(0x90, 48, 100, 0)});
    std::vector<double> seconds;
    int program = 0;
    for (auto _ : state) {
        program = program == 0 ? 2 : 0; // Basses: Acid_Bass, Sync_Bass
        events.events[2].midiData[1] = static_cast<char>(program);
        const auto start = Clock::now();
        for (auto& w : weavers) {
            w->processEvents(events.get());
            w->processReplacing(nullptr, outputs, 64);
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        seconds.push_back(took);
        for (int block = 0; block < 8; ++block) // the fade ends; the engine drains what waited
            for (auto& w : weavers)
                w->processReplacing(nullptr, outputs, 64);
    }
    report(state, seconds);
}
BENCHMARK(BM_ProgramChangeInstances)->Arg(4)->Arg(8)->UseManualTime()->Iterations(200);

// Building the images of a library: the factory banks (arg 0), or as many user presets as the
// argument in one bank of 128-preset sub-banks, each a factory patch. Memory in bytes.
void BM_PresetImagesBuild(benchmark::State& state) {
    bench::BenchInstall install("images");
    if (!addBanks(state, install, state.range(0))) return;
    std::unique_ptr<CWeaver> weaver(static_cast<CWeaver*>(
        tw::plugin::createWeaver(&bench::quietHost, tw::plugin::kInstrumentIdentity)));
    if (!weaver) {
        state.SkipWithError("no instance");
        return;
    }
    std::vector<double> seconds;
    std::size_t bytes = 0;
    std::size_t presets = 0;
    for (auto _ : state) {
        auto lock = gPresetManager->lock();
        const auto start = Clock::now();
        auto images = tw::plugin::PresetImages::build(*gPresetManager);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        seconds.push_back(took);
        bytes = images->memoryBytes();
        presets = 0;
        for (int b = 0; b < images->bankCount() - 1; ++b) // the All pseudo-bank shares them
            for (int s = 0; s < images->subBankCount(b); ++s)
                presets += static_cast<std::size_t>(images->presetCount(b, s));
    }
    report(state, seconds);
    state.counters["presets"] = static_cast<double>(presets);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_preset"] =
        presets > 0 ? static_cast<double>(bytes) / static_cast<double>(presets) : 0.0;
}
BENCHMARK(BM_PresetImagesBuild)->Arg(0)->Arg(1000)->Arg(4096)->UseManualTime()->Iterations(3);

} // namespace
