// Cost of the envelope generators, the output amplifier and its saturator on 32 voices.
// core_percent: the share of one core (in percent) that rendering in real time at 44.1 kHz takes,
// from the CPU time the benchmark measured.
#include "engine/dsp/saturator.h"
#include "engine/modules/envelope_generator.h"
#include "engine/modules/output_amplifier.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using engine::EnvelopeGenerator;
using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::OutputAmplifier;
using engine::VoicePort;

constexpr double kBlockSeconds = static_cast<double>(kBlockSize) / 44100.0;

// kIsRate divides by the measured time and kInvert turns it over: CPU seconds per audio second,
// scaled to percent (printed with a seconds suffix by the library; read it as a plain number).
void reportCoreFraction(benchmark::State& state) {
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Gates {
    std::array<engine::GateState, kMaxVoices> state{};
    std::array<VoicePort, kMaxVoices> port{};
    Gates() {
        for (int v = 0; v < kMaxVoices; ++v) {
            VoicePort& p = port[static_cast<std::size_t>(v)];
            p.kind = engine::kPortGate;
            p.controlRate = 1;
            p.gate = &state[static_cast<std::size_t>(v)];
            state[static_cast<std::size_t>(v)].gate = 1;
        }
    }
};

// Eight envelopes, every voice gated. loop = 1 keeps every stage in use (times of 5 to 40 ms);
// loop = 0 holds the voices in sustain.
void BM_EightEnvelopes32Voices(benchmark::State& state) {
    const int loop = static_cast<int>(state.range(0));
    auto envs = std::make_unique<std::array<EnvelopeGenerator, 8>>();
    Gates gates;
    ModuleConfig c;
    c.voices = kMaxVoices;
    c.mode = 1;
    for (int e = 0; e < 8; ++e) {
        EnvelopeGenerator& env = (*envs)[static_cast<std::size_t>(e)];
        if (env.init(c, EnvelopeGenerator::kCodeInit, 44100) != 0) {
            state.SkipWithError("init failed");
            return;
        }
        ModuleMessage m;
        m.setF(3, 5.0f + e).setF(4, 10.0f).setF(5, 20.0f).setF(6, 40.0f);
        m.setF(9, 0.7f).setF(10, 0.4f).setI(14, loop);
        env.message(m, EnvelopeGenerator::kCodeSettings);
        for (int v = 0; v < kMaxVoices; ++v) {
            env.connectInput(0, &gates.port[static_cast<std::size_t>(v)], v);
            env.acquireOutput(EnvelopeGenerator::kOutputKind, v);
        }
    }
    for (auto _ : state) {
        for (EnvelopeGenerator& env : *envs)
            env.process();
        benchmark::ClobberMemory();
    }
    reportCoreFraction(state);
}
BENCHMARK(BM_EightEnvelopes32Voices)->Arg(1)->Arg(0)->ArgName("loop");

// One amplifier on 32 playing voices with an envelope and a sine input. Arguments: saturation
// (0/1) and AM (0 none, 1 control rate, 2 audio rate).
void BM_Amplifier32Voices(benchmark::State& state) {
    const bool saturation = state.range(0) != 0;
    const int am = static_cast<int>(state.range(1));
    auto amp = std::make_unique<OutputAmplifier>();
    ModuleConfig c;
    c.voices = kMaxVoices;
    if (amp->init(c, OutputAmplifier::kCodeInit, 44100) != 0) {
        state.SkipWithError("init failed");
        return;
    }
    using Buffer = std::array<float, kBufferLength>;
    auto audio = std::make_unique<std::array<Buffer, kMaxVoices>>();
    auto env = std::make_unique<std::array<Buffer, kMaxVoices>>();
    auto mod = std::make_unique<std::array<Buffer, kMaxVoices>>();
    std::array<VoicePort, kMaxVoices> audioPort{};
    std::array<VoicePort, kMaxVoices> envPort{};
    std::array<VoicePort, kMaxVoices> modPort{};
    for (int v = 0; v < kMaxVoices; ++v) {
        const auto k = static_cast<std::size_t>(v);
        for (int i = 0; i < kBufferLength; ++i) {
            (*audio)[k][static_cast<std::size_t>(i)] =
                static_cast<float>(3.0 * std::sin(0.05 * (v + 1) * i));
            (*env)[k][static_cast<std::size_t>(i)] = 0.8f;
            (*mod)[k][static_cast<std::size_t>(i)] =
                static_cast<float>(0.3 * std::sin(0.01 * (v + 1) * i));
        }
        for (auto [port, buf, rate] :
             {std::tuple{&audioPort[k], &(*audio)[k], 0}, std::tuple{&envPort[k], &(*env)[k], 1},
              std::tuple{&modPort[k], &(*mod)[k], am == 1 ? 1 : 0}}) {
            port->data = buf->data() + kHistoryLength;
            port->historyLength = kHistoryLength;
            port->blockLength = kBlockSize;
            port->controlRate = rate;
        }
        amp->acquireOutput(3, v);
        amp->connectInput(OutputAmplifier::kInputAudio, &audioPort[k], v);
        amp->connectInput(OutputAmplifier::kInputEnvelope, &envPort[k], v);
        if (am != 0) amp->connectInput(OutputAmplifier::kInputAm, &modPort[k], v);
        amp->message(ModuleMessage{}.setI(3, v).setI(4, engine::kVoicePlaying),
                     OutputAmplifier::kCodeVoiceState);
    }
    amp->message(ModuleMessage{}.setF(7, 0.0f), OutputAmplifier::kCodeLevel);
    amp->message(ModuleMessage{}.setF(5, 0.5f), OutputAmplifier::kCodeAmDepth);
    amp->message(ModuleMessage{}.setI(6, saturation ? 1 : 0), OutputAmplifier::kCodeSaturation);
    for (auto _ : state) {
        amp->process();
        benchmark::ClobberMemory();
    }
    reportCoreFraction(state);
}
BENCHMARK(BM_Amplifier32Voices)
    ->ArgNames({"saturation", "am"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 2});

// The saturator alone: one block on each of 32 channels, four channels at a time (grouped:1,
// as the output amplifier runs it) or one at a time (grouped:0, as the VCA bank runs it).
void BM_Saturator32Channels(benchmark::State& state) {
    const bool grouped = state.range(0) != 0;
    engine::dsp::Saturator sat;
    if (sat.init(44100.0f, kMaxVoices) != 0) {
        state.SkipWithError("init failed");
        return;
    }
    std::array<std::array<float, kBlockSize>, kMaxVoices> x{};
    for (int v = 0; v < kMaxVoices; ++v)
        for (int i = 0; i < kBlockSize; ++i)
            x[static_cast<std::size_t>(v)][static_cast<std::size_t>(i)] =
                static_cast<float>(2.0 * std::sin(2.0 * std::numbers::pi * 0.01 * (v + 1) * i));
    for (auto _ : state) {
        if (grouped) {
            for (int g = 0; g < engine::dsp::kVoiceGroups; ++g) {
                float* const p[engine::dsp::kGroupLanes] = {
                    x[static_cast<std::size_t>(4 * g)].data(),
                    x[static_cast<std::size_t>(4 * g + 1)].data(),
                    x[static_cast<std::size_t>(4 * g + 2)].data(),
                    x[static_cast<std::size_t>(4 * g + 3)].data()};
                sat.processGroup(p, kBlockSize, g);
            }
        } else {
            for (int v = 0; v < kMaxVoices; ++v)
                sat.process(x[static_cast<std::size_t>(v)].data(), kBlockSize, v);
        }
        benchmark::ClobberMemory();
    }
    reportCoreFraction(state);
}
BENCHMARK(BM_Saturator32Channels)->Arg(1)->Arg(0)->ArgName("grouped");

} // namespace
