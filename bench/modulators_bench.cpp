// Cost of the modulation modules on 32 running voices, one internal block per iteration.
// Counters: rt_mean_% is the share of one core (in percent) that rendering in real time at
// 44.1 kHz takes (mean time per block over the block's 44 samples at 44.1 kHz); voice_% is that
// share for one voice (divided by 32).
#include "engine/modules/envelope_follower.h"
#include "engine/modules/lfo.h"
#include "engine/modules/noise_generator.h"
#include "engine/modules/sample_and_hold.h"
#include "engine/modules/trigger_delay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace engine;

// Measures five modulation modules, each on its own, with 32 voices fed from prepared input ports.
// Each benchmark initialises a module, connects an Inputs object, acquires the outputs it wants
// rendered and sends the settings; all but the trigger delay then start their voices by message.
// runBlocks() times the loop and derives the counters from its own clock. Inputs and module are
// locals captured by reference, so both must outlive that call.
constexpr double kSr = 44100.0;

// Per-voice audio-rate input: a sine per voice, history included.
struct Inputs {
    // The ports point into this object's own buffers and gates. Copying it would leave the copy's
    // ports aimed at the original, and resizing a buffer later would leave its port dangling.
    Inputs() {
        for (int v = 0; v < kMaxVoices; ++v) {
            auto& b = buffers[static_cast<std::size_t>(v)];
            b.resize(kBufferLength);
            for (int i = 0; i < kBufferLength; ++i)
                b[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.05 * (i + v)));
            VoicePort& p = ports[static_cast<std::size_t>(v)];
            // Sample 0 of the block lies kHistoryLength into the buffer, so a module can read that
            // many earlier samples at negative indices.
            p.data = b.data() + kHistoryLength;
            p.historyLength = kHistoryLength;
            p.blockLength = kBlockSize;
            p.gate = &gates[static_cast<std::size_t>(v)];
            p.kind = kPortSignal;
        }
    }
    // Sized here because the constructor indexes the outer vector right away.
    std::vector<std::vector<float>> buffers = std::vector<std::vector<float>>(kMaxVoices);
    std::array<GateState, kMaxVoices> gates{};
    std::array<VoicePort, kMaxVoices> ports{};
};

// Runs the block loop and sets the counters.
template <class F> void runBlocks(benchmark::State& state, F&& block) {
    // The clock is read once before and once after the whole loop, so the result is a wall-clock
    // mean that includes whatever the block callable does besides process().
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        block();
    const auto t1 = std::chrono::steady_clock::now();
    // The lower bound of 1 keeps the division defined if no iteration ran.
    const double perBlock = std::chrono::duration<double>(t1 - t0).count() /
                            static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // A block lasts 44 / 44100 s, about 997.7 microseconds. A mean of 20 microseconds therefore
    // gives about 2.0 percent, and about 0.063 percent per voice.
    const double share = 100.0 * perBlock / (kBlockSize / kSr);
    state.counters["rt_mean_%"] = share;
    state.counters["voice_%"] = share / kMaxVoices;
}

ModuleConfig config() {
    ModuleConfig c;
    c.voices = kMaxVoices;
    return c;
}

// Sends one playing message per voice. The word positions are parameters because modules differ:
// the LFO takes voice and state in words 12 and 10, the others used here in 3 and 4.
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
    // Acquires six outputs on each voice; the kinds are listed one by one because 68 is not among
    // them.
    for (int v = 0; v < kMaxVoices; ++v)
        for (int kind : {65, 66, 67, 69, 70, 71})
            lfo.acquireOutput(kind, v);
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        // Both modulation inputs of a voice share one port, so they move together.
        lfo.connectInput(Lfo::kFmInput, &in.ports[static_cast<std::size_t>(v)], v);
        lfo.connectInput(Lfo::kPwmInput, &in.ports[static_cast<std::size_t>(v)], v);
    }
    ModuleMessage m;
    m.setF(1, 3.0f).setF(2, 0.3f).setF(4, 20.0f).setF(6, 0.2f).setF(7, 0.2f);
    lfo.message(m, 1);
    startVoices(lfo, 3, 12, 10);
    runBlocks(state, [&] {
        lfo.process();
        benchmark::DoNotOptimize(lfo.table().data);
    });
}
BENCHMARK(BM_Lfo);

// range(0): 0 white and pink of both maps; 1 every output including both filters.
void BM_Noise(benchmark::State& state) {
    NoiseGenerator noise;
    noise.init(config(), 36, static_cast<int>(kSr));
    Inputs in;
    // Kinds 3 to 6 are four outputs, 3 to 8 are six. The filter inputs are connected in both
    // cases, so only the acquired outputs differ.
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
    runBlocks(state, [&] {
        noise.process();
        benchmark::ClobberMemory();
    });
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
    // Word 8 becomes 1 only for argument 0, which also sets the rate in word 7 to 0. At 100 Hz a
    // clock period is 441 samples, about ten blocks, so most blocks contain no tick.
    m.setF(6, 1.0f).setF(7, static_cast<float>(state.range(0))).setI(8, state.range(0) == 0);
    sh.message(m, 55);
    startVoices(sh, 54, 3, 4);
    runBlocks(state, [&] {
        sh.process();
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SampleAndHold)->Arg(1000)->Arg(100)->Arg(0);

void BM_TriggerDelay(benchmark::State& state) {
    TriggerDelay td;
    td.init(config(), 128, static_cast<int>(kSr));
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        // Inputs builds signal ports; the kind is changed to gate before connecting, so that the
        // module is given a gate source.
        in.ports[static_cast<std::size_t>(v)].kind = kPortGate;
        // Both inputs of a voice see the same gate, so each flip reaches them in the same block.
        td.connectInput(TriggerDelay::kFirst, &in.ports[static_cast<std::size_t>(v)], v);
        td.connectInput(TriggerDelay::kSecond, &in.ports[static_cast<std::size_t>(v)], v);
        td.acquireOutput(TriggerDelay::kFirst, v);
        td.acquireOutput(TriggerDelay::kSecond, v);
    }
    ModuleMessage m;
    m.setF(5, 3.0f).setF(6, 2.0f).setI(7, 2);
    td.message(m, 130);
    int b = 0;
    runBlocks(state, [&] {
        // Flips the gate of one voice per block, in turn. Each voice changes every 32 blocks, and
        // a full on and off cycle takes 64 blocks, about 64 ms, so every block carries exactly one
        // edge.
        in.gates[static_cast<std::size_t>(b % kMaxVoices)].gate ^= 1;
        td.process();
        benchmark::ClobberMemory();
        ++b;
    });
}
BENCHMARK(BM_TriggerDelay);

// range(0): mode (0 tests the gate once per block, 1 at every sample of an audio-rate source).
void BM_EnvelopeFollower(benchmark::State& state) {
    EnvelopeFollower f;
    f.init(config(), 36, static_cast<int>(kSr));
    Inputs in;
    for (int v = 0; v < kMaxVoices; ++v) {
        f.connectInput(EnvelopeFollower::kSignalInput, &in.ports[static_cast<std::size_t>(v)], v);
        // Acquires the three outputs 3, 4 and 5 in both modes, so the two arguments differ only in
        // the mode sent in word 8.
        for (int kind = 3; kind <= 5; ++kind)
            f.acquireOutput(kind, v);
    }
    ModuleMessage m;
    m.setF(5, 2.0f).setF(6, -6.0f).setI(8, static_cast<int>(state.range(0)));
    f.message(m, 39);
    startVoices(f, 38, 3, 4);
    runBlocks(state, [&] {
        f.process();
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_EnvelopeFollower)->Arg(0)->Arg(1);

} // namespace
