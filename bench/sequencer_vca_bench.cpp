// Cost of the VCA bank (16 channels x 32 playing voices) and of the step sequencer.
// core_percent: the share of one core (in percent) that rendering in real time at 44.1 kHz takes,
// from the CPU time the benchmark measured.
#include "engine/modules/step_sequencer.h"
#include "engine/modules/vca_bank.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::StepSequencer;
using engine::VcaBank;
using engine::VoicePort;

constexpr double kBlockSeconds = static_cast<double>(kBlockSize) / 44100.0;

void reportCoreFraction(benchmark::State& state) {
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

using Buffer = std::array<float, kBufferLength>;

// Every channel of every voice fed with its own audio-rate signal and its own CV; all outputs in
// use, all voices playing. Arguments: CV (0 none, 1 control rate, 2 audio rate), saturation on
// every channel (0/1), links (0 none, 1 channels 1..15 linked into one mixer).
void BM_VcaBank16Channels32Voices(benchmark::State& state) {
    const int cvMode = static_cast<int>(state.range(0));
    const bool saturation = state.range(1) != 0;
    const bool links = state.range(2) != 0;
    constexpr int kLanes = VcaBank::kChannels * kMaxVoices;
    auto bank = std::make_unique<VcaBank>();
    ModuleConfig c;
    c.voices = kMaxVoices;
    if (bank->init(c, VcaBank::kCodeInit, 44100) != 0) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<Buffer> sig(kLanes);
    std::vector<Buffer> cv(kLanes);
    std::vector<VoicePort> sigPort(kLanes);
    std::vector<VoicePort> cvPort(kLanes);
    for (int ch = 0; ch < VcaBank::kChannels; ++ch) {
        for (int v = 0; v < kMaxVoices; ++v) {
            const auto k = static_cast<std::size_t>(ch * kMaxVoices + v);
            for (int i = 0; i < kBufferLength; ++i) {
                sig[k][static_cast<std::size_t>(i)] =
                    static_cast<float>(0.8 * std::sin(0.03 * (ch + 1) * (v + 1) * i));
                cv[k][static_cast<std::size_t>(i)] =
                    static_cast<float>(0.4 * std::sin(0.002 * (v + 1) * i + ch));
            }
            for (auto [port, buf, rate] : {std::tuple{&sigPort[k], &sig[k], 0},
                                           std::tuple{&cvPort[k], &cv[k], cvMode == 1 ? 1 : 0}}) {
                port->data = buf->data() + kHistoryLength;
                port->historyLength = kHistoryLength;
                port->blockLength = kBlockSize;
                port->controlRate = rate;
            }
            bank->connectInput(ch, &sigPort[k], v);
            if (cvMode != 0) bank->connectCvInput(ch, &cvPort[k], v);
            bank->acquireOutput(ch, v);
        }
        bank->message(ModuleMessage{}.setI(4, ch).setF(6, -3.0f).setI(10, saturation ? 1 : 0),
                      VcaBank::kCodeGain);
        bank->message(ModuleMessage{}.setI(4, ch).setF(6, 0.3f), VcaBank::kCodeCvAmount);
        if (links) bank->message(ModuleMessage{}.setI(4, ch).setI(8, 1), VcaBank::kCodeLink);
    }
    for (int v = 0; v < kMaxVoices; ++v)
        bank->message(ModuleMessage{}.setI(3, v).setI(5, engine::kVoicePlaying),
                      VcaBank::kCodeVoiceState);
    // The per-block CV values move a little each block, as a slow modulator would.
    int block = 0;
    for (auto _ : state) {
        if (cvMode == 1)
            for (int k = 0; k < kLanes; k += 7)
                cv[static_cast<std::size_t>(k)][kHistoryLength] =
                    0.3f * static_cast<float>((block + k) % 64) / 64.0f;
        ++block;
        bank->process();
        benchmark::ClobberMemory();
    }
    reportCoreFraction(state);
}
BENCHMARK(BM_VcaBank16Channels32Voices)
    ->ArgNames({"cv", "saturation", "links"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({2, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 0});

// The sequencer running at 8 steps per second with every output in use, gates to 32 voices,
// random row mode, back-and-forth order.
void BM_StepSequencer(benchmark::State& state) {
    auto seq = std::make_unique<StepSequencer>();
    ModuleConfig c;
    c.voices = kMaxVoices;
    if (seq->init(c, StepSequencer::kCodeInit, 44100) != 0) {
        state.SkipWithError("init failed");
        return;
    }
    for (int k = 0; k < 4; ++k)
        seq->acquireOutput(StepSequencer::kOutRow1 + k, 0);
    seq->acquireOutput(StepSequencer::kOutTrigger, 0);
    for (int s = 0; s < 8; ++s) {
        seq->acquireOutput(StepSequencer::kOutStep1 + s, 0);
        seq->message(ModuleMessage{}
                         .setI(4, s)
                         .setF(6, 0.1f * s)
                         .setF(7, -0.1f * s)
                         .setF(8, 0.05f * s)
                         .setI(9, 1)
                         .setI(10, (s + 1) % 8),
                     StepSequencer::kCodeStep);
    }
    seq->message(ModuleMessage{}
                     .setF(13, 8.0f)
                     .setF(19, 20.0f)
                     .setF(20, 20.0f)
                     .setF(21, 20.0f)
                     .setF(22, 20.0f)
                     .setF(23, 30.0f)
                     .setI(24, 10)
                     .setI(25, 1),
                 StepSequencer::kCodeSettings);
    seq->setAllVoices(1);
    seq->message(ModuleMessage{}, StepSequencer::kCodeStart);
    for (auto _ : state) {
        seq->process();
        benchmark::DoNotOptimize(seq->pitchRatio(1));
        benchmark::ClobberMemory();
    }
    reportCoreFraction(state);
}
BENCHMARK(BM_StepSequencer);

} // namespace
