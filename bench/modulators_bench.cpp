// Cost of the modulation modules on 32 running voices, one internal block per iteration.
// Counters: rt_fraction is the share of one core that real-time rendering at 44.1 kHz takes
// (time per block / 44 samples at 44.1 kHz); per_voice is that share divided by 32.
#include "engine/modules/envelope_follower.h"
#include "engine/modules/lfo.h"
#include "engine/modules/noise_generator.h"
#include "engine/modules/sample_and_hold.h"
#include "engine/modules/trigger_delay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace engine;

constexpr double kSr = 44100.0;

// Per-voice audio-rate input: a sine per voice, history included.
struct Inputs {
    Inputs() {
        for (int v = 0; v < kMaxVoices; ++v) {
            auto& b = buffers[static_cast<std::size_t>(v)];
            b.resize(kBufferLength);
            for (int i = 0; i < kBufferLength; ++i)
                b[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.05 * (i + v)));
            VoicePort& p = ports[static_cast<std::size_t>(v)];
            p.data = b.data() + kHistoryLength;
            p.historyLength = kHistoryLength;
            p.blockLength = kBlockSize;
            p.gate = &gates[static_cast<std::size_t>(v)];
            p.kind = kPortSignal;
        }
    }
    std::vector<std::vector<float>> buffers = std::vector<std::vector<float>>(kMaxVoices);
    std::array<GateState, kMaxVoices> gates{};
    std::array<VoicePort, kMaxVoices> ports{};
};

void setCounters(benchmark::State& state) {
    const double audioSeconds = static_cast<double>(state.iterations()) * kBlockSize / kSr;
    state.counters["rt_fraction"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_voice"] = benchmark::Counter(
        audioSeconds * kMaxVoices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

ModuleConfig config() {
    ModuleConfig c;
    c.voices = kMaxVoices;
    return c;
}

template <class M> void startVoices(M& m, int code, int voiceWord, int stateWord) {
    for (int v = 0; v < kMaxVoices; ++v) {
        ModuleMessage msg;
        msg.setI(voiceWord, v).setI(stateWord, kVoicePlaying);
        m.message(msg, code);
    }
}

void BM_Lfo(benchmark::State& state) {
    Lfo lfo;
    lfo.init(config(), 5, static_cast<int>(kSr));
    for (int v = 0; v < kMaxVoices; ++v)
        for (int kind : {65, 66, 67, 69, 70, 71})
            lfo.acquireOutput(kind, v);
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        lfo.connectInput(Lfo::kFmInput, &in.ports[static_cast<std::size_t>(v)], v);
        lfo.connectInput(Lfo::kPwmInput, &in.ports[static_cast<std::size_t>(v)], v);
    }
    ModuleMessage m;
    m.setF(1, 3.0f).setF(2, 0.3f).setF(4, 20.0f).setF(6, 0.2f).setF(7, 0.2f);
    lfo.message(m, 1);
    startVoices(lfo, 3, 12, 10);
    for (auto _ : state) {
        lfo.process();
        benchmark::DoNotOptimize(lfo.table().data);
    }
    setCounters(state);
}
BENCHMARK(BM_Lfo);

// range(0): 0 white and pink of both maps; 1 every output including both filters.
void BM_Noise(benchmark::State& state) {
    NoiseGenerator noise;
    noise.init(config(), 36, static_cast<int>(kSr));
    Inputs in;
    const int last = state.range(0) == 0 ? 6 : 8;
    for (int v = 0; v < kMaxVoices; ++v) {
        for (int kind = 3; kind <= last; ++kind)
            noise.acquireOutput(kind, v);
        noise.connectInput(NoiseGenerator::kLowPassInput, &in.ports[static_cast<std::size_t>(v)],
                           v);
        noise.connectInput(NoiseGenerator::kHighPassInput, &in.ports[static_cast<std::size_t>(v)],
                           v);
    }
    ModuleMessage m;
    m.setF(5, 2000.0f).setF(6, 300.0f);
    noise.message(m, 39);
    startVoices(noise, 38, 3, 4);
    for (auto _ : state) {
        noise.process();
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_Noise)->Arg(0)->Arg(1);

// range(0): clock rate in Hz (1000 takes the per-sample tick path every block, 100 mostly the
// glide-only path); 0 the external trigger.
void BM_SampleAndHold(benchmark::State& state) {
    SampleAndHold sh;
    ModuleConfig c = config();
    sh.init(c, 52, static_cast<int>(kSr));
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        sh.acquireOutput(SampleAndHold::kOutput, v);
        sh.connectInput(SampleAndHold::kSignalInput, &in.ports[static_cast<std::size_t>(v)], v);
    }
    ModuleMessage m;
    m.setF(6, 1.0f).setF(7, static_cast<float>(state.range(0))).setI(8, state.range(0) == 0);
    sh.message(m, 55);
    startVoices(sh, 54, 3, 4);
    for (auto _ : state) {
        sh.process();
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_SampleAndHold)->Arg(1000)->Arg(100)->Arg(0);

void BM_TriggerDelay(benchmark::State& state) {
    TriggerDelay td;
    td.init(config(), 128, static_cast<int>(kSr));
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        in.ports[static_cast<std::size_t>(v)].kind = kPortGate;
        td.connectInput(TriggerDelay::kFirst, &in.ports[static_cast<std::size_t>(v)], v);
        td.connectInput(TriggerDelay::kSecond, &in.ports[static_cast<std::size_t>(v)], v);
        td.acquireOutput(TriggerDelay::kFirst, v);
        td.acquireOutput(TriggerDelay::kSecond, v);
    }
    ModuleMessage m;
    m.setF(5, 3.0f).setF(6, 2.0f).setI(7, 2);
    td.message(m, 130);
    int b = 0;
    for (auto _ : state) {
        in.gates[static_cast<std::size_t>(b % kMaxVoices)].gate ^= 1;
        td.process();
        benchmark::ClobberMemory();
        ++b;
    }
    setCounters(state);
}
BENCHMARK(BM_TriggerDelay);

// range(0): mode (0 tests the gate once per block, 1 at every sample of an audio-rate source).
void BM_EnvelopeFollower(benchmark::State& state) {
    EnvelopeFollower f;
    f.init(config(), 36, static_cast<int>(kSr));
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        f.connectInput(EnvelopeFollower::kSignalInput, &in.ports[static_cast<std::size_t>(v)], v);
        for (int kind = 3; kind <= 5; ++kind)
            f.acquireOutput(kind, v);
    }
    ModuleMessage m;
    m.setF(5, 2.0f).setF(6, -6.0f).setI(8, static_cast<int>(state.range(0)));
    f.message(m, 39);
    startVoices(f, 38, 3, 4);
    for (auto _ : state) {
        f.process();
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_EnvelopeFollower)->Arg(0)->Arg(1);

} // namespace
