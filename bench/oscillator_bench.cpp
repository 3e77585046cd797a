// Oscillator cost: one oscillator rendering 32 voices, per internal block of 44 samples at
// 44100 Hz, as a percentage of real time (rt_percent: the whole oscillator; rt_percent_voice:
// per voice). Cases: 100 Hz, 2 kHz and 10 kHz; saw, pulse and sine in use; plain, with an
// audio-rate exponential FM source on every voice, and hard-synced to a second oscillator (whose
// own cost is excluded: its sync outputs are recorded for a cycle of blocks before timing, and
// each timed block reads the next recorded block). Also the cost of the triangle and of an idle
// module.
#include "engine/modules/oscillator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::Oscillator;
using engine::VoicePort;

constexpr int kVoices = engine::kMaxVoices;
constexpr double kBlockSeconds = engine::kBlockSize / 44100.0;

enum class Mod { Plain, AudioFm, Sync };

// Blocks of the master's sync outputs recorded for the synced cases (about 220 KB).
constexpr int kMasterBlocks = 16;
constexpr int kMasterSpan = Oscillator::kOutputHistory + engine::kBlockSize;

struct Bench {
    Oscillator osc;
    Oscillator master;
    std::vector<float> fmBuffer = std::vector<float>(engine::kBufferLength, 0.0f);
    VoicePort fmPort;
    // The synced cases: the master's recorded blocks ([block][voice][sample]) and the ports the
    // oscillator reads them through.
    std::vector<std::int64_t> masterPhases;
    std::vector<VoicePort> masterPorts = std::vector<VoicePort>(kVoices);
    std::vector<float> masterFrequency;
    std::vector<float> masterPeriod;
    std::int64_t block = 0;
    float frequency = 0.0f;

    Bench(float f, Mod mod, bool triangle) : frequency(f) {
        ModuleConfig c;
        c.voices = kVoices;
        c.number = 1;
        osc.init(c, 2, 44100);
        c.number = 2;
        master.init(c, 2, 44100);
        for (int v = 0; v < kVoices; ++v) {
            for (int kind : {Oscillator::kSaw, Oscillator::kPulse, Oscillator::kSine})
                osc.acquireOutput(kind, v);
            if (triangle) osc.acquireOutput(Oscillator::kTriangle, v);
        }
        if (mod == Mod::AudioFm) {
            fmPort.data = fmBuffer.data() + engine::kHistoryLength;
            fmPort.historyLength = engine::kHistoryLength;
            fmPort.blockLength = engine::kBlockSize;
            for (int v = 0; v < kVoices; ++v)
                osc.connectInput(Oscillator::kFm1, &fmPort, v);
        }
        if (mod == Mod::Sync) {
            for (int v = 0; v < kVoices; ++v) {
                masterPorts[v] = *master.acquireOutput(Oscillator::kSync, v);
                osc.connectInput(Oscillator::kSyncIn, &masterPorts[v], v);
            }
        }
    }

    // Runs the master for a cycle of blocks and keeps its sync outputs.
    void recordMaster() {
        master.message(ModuleMessage().setI(0, kVoices), 11);
        for (int warm = 0; warm < 20; ++warm) {
            voiceMessages(master, frequency * 0.77f, 0);
            master.process();
        }
        masterPhases.resize(std::size_t{kMasterBlocks} * kVoices * kMasterSpan);
        masterFrequency.resize(std::size_t{kMasterBlocks} * kVoices);
        masterPeriod.resize(std::size_t{kMasterBlocks} * kVoices);
        for (int b = 0; b < kMasterBlocks; ++b) {
            voiceMessages(master, frequency * 0.77f, 0);
            master.process();
            for (int v = 0; v < kVoices; ++v) {
                const VoicePort* port = master.acquireOutput(Oscillator::kSync, v);
                const std::size_t at = std::size_t(b) * kVoices + std::size_t(v);
                std::copy_n(port->syncPhases - Oscillator::kOutputHistory, kMasterSpan,
                            masterPhases.begin() + static_cast<std::ptrdiff_t>(at * kMasterSpan));
                masterFrequency[at] = port->frequency;
                masterPeriod[at] = port->period;
                master.releaseOutput(Oscillator::kSync, v);
            }
        }
    }

    // Points the oscillator's sync inputs at the master's next recorded block.
    void nextMasterBlock() {
        const int b = static_cast<int>(block % kMasterBlocks);
        for (int v = 0; v < kVoices; ++v) {
            const std::size_t at = std::size_t(b) * kVoices + std::size_t(v);
            masterPorts[v].syncPhases =
                masterPhases.data() + at * kMasterSpan + Oscillator::kOutputHistory;
            masterPorts[v].frequency = masterFrequency[at];
            masterPorts[v].period = masterPeriod[at];
        }
    }

    void voiceMessages(Oscillator& o, float f, int syncMode) {
        for (int v = 0; v < kVoices; ++v) {
            ModuleMessage m;
            m.setI(1, v)
                .setF(2, f * (1.0f + 0.001f * static_cast<float>(v)))
                .setF(3, 0.3f)
                .setI(4, engine::kVoicePlaying)
                .setI(8, syncMode);
            o.message(m, 3);
        }
    }

    void fillFm() {
        // A slow vibrato of +-0.02 units (16^0.02: about a semitone), at audio rate.
        for (int i = -engine::kHistoryLength; i < engine::kBlockSize; ++i)
            fmPort.data[i] =
                0.02f * static_cast<float>(std::sin(0.001 * static_cast<double>(block * 44 + i)));
    }
};

void run(benchmark::State& state, float f, Mod mod, bool triangle) {
    Bench b(f, mod, triangle);
    b.osc.message(ModuleMessage().setI(0, kVoices), 11);
    if (mod == Mod::Sync) b.recordMaster();
    for (int warm = 0; warm < 20; ++warm) {
        if (mod == Mod::Sync) b.nextMasterBlock();
        b.voiceMessages(b.osc, f, mod == Mod::Sync ? 1 : 0);
        b.osc.process();
    }
    for (auto _ : state) {
        if (mod == Mod::Sync) b.nextMasterBlock();
        if (mod == Mod::AudioFm) b.fillFm();
        b.voiceMessages(b.osc, f, mod == Mod::Sync ? 1 : 0);
        b.osc.process();
        ++b.block;
        benchmark::ClobberMemory();
    }
    using C = benchmark::Counter;
    state.counters["rt_percent"] =
        C(kBlockSeconds / 100.0, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["rt_percent_voice"] =
        C(kBlockSeconds * kVoices / 100.0, C::kIsIterationInvariantRate | C::kInvert);
}

void BM_Oscillator32(benchmark::State& state) {
    static constexpr float kFrequencies[] = {100.0f, 2000.0f, 10000.0f};
    run(state, kFrequencies[state.range(0)], static_cast<Mod>(state.range(1)), false);
    static const char* const kMods[] = {"plain", "audio-rate FM", "sync"};
    state.SetLabel(std::to_string(static_cast<int>(kFrequencies[state.range(0)])) + " Hz, " +
                   kMods[state.range(1)]);
}
BENCHMARK(BM_Oscillator32)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

void BM_Oscillator32Triangle(benchmark::State& state) {
    run(state, 2000.0f, Mod::Plain, true);
    state.SetLabel("2000 Hz, saw, pulse, sine and triangle");
}
BENCHMARK(BM_Oscillator32Triangle);

void BM_OscillatorIdle(benchmark::State& state) {
    Oscillator osc;
    ModuleConfig c;
    c.voices = kVoices;
    osc.init(c, 2, 44100);
    for (auto _ : state) {
        osc.process();
        benchmark::ClobberMemory();
    }
    using C = benchmark::Counter;
    state.counters["rt_percent"] =
        C(kBlockSeconds / 100.0, C::kIsIterationInvariantRate | C::kInvert);
}
BENCHMARK(BM_OscillatorIdle);

} // namespace
