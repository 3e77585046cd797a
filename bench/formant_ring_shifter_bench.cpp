// Formant filter, ring modulator and frequency shifter on 32 sounding voices, one process() per
// iteration (one block of 44 samples at 44.1 kHz). Counters: core_pct = percent of one core for
// the 32 voices, voice_pct = the same per voice, allocs = heap allocations while rendering (when
// the counter is linked).
#include "engine/modules/formant_filter.h"
#include "engine/modules/frequency_shifter.h"
#include "engine/modules/ring_modulator.h"
#include "engine/voice_output.h"

#ifdef TW_BENCH_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleMessage;

// Measures three voice modules under steady load. The run functions share one pattern: build a
// module for 32 voices, fill Sources, send settings, connect the ports, acquire the outputs, mark
// the voices playing, and render at least one block before timing starts. They then hand over to
// finish(), except the vowel sweep, which needs its own loop because it rewrites the modulation
// between blocks. Ports are passed by address out of local Sources objects, so those must stay
// alive until the last process().
constexpr double kRate = 44100.0;
// The real-time budget of one block: 44 / 44100 s, about 997.7 microseconds.
constexpr double kBlockSeconds = kBlockSize / kRate;

// Audio for every voice (noise) and a modulation source, control-rate or audio-rate.
struct Sources {
    // Fills both buffers once. The benchmarks replay the same block in each iteration, so the sine
    // does not continue across blocks but jumps back at each block start.
    explicit Sources(bool audioRateMod, float modValue, float modDepth = 0.0f) {
        audio.allocate({0, 0, engine::kPortSignal});
        mod.allocate({audioRateMod ? 0 : 1, 0, engine::kPortSignal});
        std::uint32_t seed = 12345u;
        for (int v = 0; v < kMaxVoices; ++v)
            for (int i = 0; i < kBlockSize; ++i) {
                // Unsigned arithmetic wraps by definition. The seed is fixed, so runs are
                // comparable, and it carries on from voice to voice, so the voices do not share
                // one noise block.
                seed = seed * 1664525u + 1013904223u;
                // The upper 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps 0
                // to -1.0 and 16777215 to just below +1.0.
                audio.data(v)[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                // The phase advances 0.05 rad per sample, so a block spans about a third of a
                // cycle, and each voice starts 7 samples after the one before. With a depth of 0
                // this is the constant modValue.
                mod.data(v)[i] =
                    modValue + modDepth * static_cast<float>(std::sin(0.05 * (i + 7 * v)));
            }
    }
    engine::VoiceOutput audio;
    engine::VoiceOutput mod;
};

// Times process() on a module that is already set up and has rendered its first block. The caller
// keeps ownership of the module and of the sources connected to it.
template <class Module> void finish(benchmark::State& state, Module& module) {
#ifdef TW_BENCH_HAVE_RTCHECK
    // Opened after the setup, so that allocations made by init, messages and connections are not
    // counted.
    rtcheck::Scope scope;
#endif
    for (auto _ : state) {
        module.process();
        benchmark::ClobberMemory();
    }
#ifdef TW_BENCH_HAVE_RTCHECK
    state.counters["allocs"] = static_cast<double>(scope.counts().allocations);
#endif
    // The two flags together turn a value into time per iteration divided by that value. At 100
    // microseconds per block, core_pct is 0.0001 / (0.0009977 / 100), about 10.0, and voice_pct,
    // whose divisor is 32 times larger, about 0.31.
    const auto flags = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["core_pct"] = benchmark::Counter(kBlockSeconds / 100.0, flags);
    state.counters["voice_pct"] = benchmark::Counter(kBlockSeconds / 100.0 * kMaxVoices, flags);
}

engine::ModuleConfig config32() {
    engine::ModuleConfig c;
    c.voices = kMaxVoices;
    return c;
}

// --- formant filter -----------------------------------------------------------------------------

enum class FormantLoad { Vowel, FrequencyFm, VowelSweep };

void runFormant(benchmark::State& state, FormantLoad load) {
    auto f = std::make_unique<engine::FormantFilter>();
    f->init(config32(), engine::FormantFilter::kCodeInit, static_cast<int>(kRate));
    // Control-rate modulation held at 0.1. The Vowel load connects none of it, FrequencyFm uses it
    // as it is, and VowelSweep overwrites it before each block.
    Sources src(false, 0.1f);
    f->message(ModuleMessage{}.setF(8, 0.5f).setF(13, 1.0f), engine::FormantFilter::kCodeVowel);
    for (int v = 0; v < kMaxVoices; ++v) {
        f->connectInput(engine::FormantFilter::kInputAudio, &src.audio.port(v), v);
        f->acquireOutput(engine::FormantFilter::kOutput, v);
        f->message(ModuleMessage{}.setI(3, v).setI(4, engine::kVoicePlaying),
                   engine::FormantFilter::kCodeVoiceState);
        // Relies on the four frequency inputs having consecutive numbers from kInputFrequency.
        if (load == FormantLoad::FrequencyFm)
            for (int n = 0; n < 4; ++n)
                f->connectInput(engine::FormantFilter::kInputFrequency + n, &src.mod.port(v), v);
        if (load == FormantLoad::VowelSweep)
            f->connectInput(engine::FormantFilter::kInputVowel, &src.mod.port(v), v);
    }
    for (int n = 0; n < 4; ++n)
        f->message(ModuleMessage{}.setI(3, n).setF(10, 0.2f),
                   engine::FormantFilter::kCodeModulation);
    f->process();
    if (load == FormantLoad::VowelSweep) {
        // Every block the vowel modulation moves to the next vowel: every formant redesigns
        // and glides on every voice.
        int block = 0;
#ifdef TW_BENCH_HAVE_RTCHECK
        rtcheck::Scope scope;
#endif
        for (auto _ : state) {
            // Steps through -1.0, -0.6, -0.2, 0.2 and 0.6, then starts again at -1.0, so
            // consecutive blocks never see the same value.
            const float vm = static_cast<float>(block++ % 5) * 0.4f - 1.0f;
            // Writing the first sample is enough because the source was allocated as control-rate.
            // These 32 stores are inside the timed loop.
            for (int v = 0; v < kMaxVoices; ++v)
                src.mod.data(v)[0] = vm;
            f->process();
            benchmark::ClobberMemory();
        }
#ifdef TW_BENCH_HAVE_RTCHECK
        state.counters["allocs"] = static_cast<double>(scope.counts().allocations);
#endif
        const auto flags =
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
        state.counters["core_pct"] = benchmark::Counter(kBlockSeconds / 100.0, flags);
        state.counters["voice_pct"] = benchmark::Counter(kBlockSeconds / 100.0 * kMaxVoices, flags);
        return;
    }
    // 2000 blocks are about 2 seconds of audio. Without them the loop would also time the glide
    // towards the settings. The sweep returns earlier, since it is meant to keep gliding.
    for (int b = 0; b < 2000; ++b) // let the coefficients arrive
        f->process();
    finish(state, *f);
}

void BM_Formant_Vowel(benchmark::State& s) {
    runFormant(s, FormantLoad::Vowel);
}
void BM_Formant_FrequencyFm(benchmark::State& s) {
    runFormant(s, FormantLoad::FrequencyFm);
}
void BM_Formant_VowelSweep(benchmark::State& s) {
    runFormant(s, FormantLoad::VowelSweep);
}

// --- ring modulator -----------------------------------------------------------------------------

void runRing(benchmark::State& state, bool external, bool oversampling) {
    auto r = std::make_unique<engine::RingModulator>();
    r->init(config32(), engine::RingModulator::kCodeInit, static_cast<int>(kRate));
    // The multiplier signal, an audio-rate sine of amplitude 0.8 around zero. It is connected only
    // in the external case, while the noise in the same object feeds both cases.
    Sources src(true, 0.0f, 0.8f);
    Sources fm(false, 0.1f);
    // Word numbers have a meaning only within one message code: word 12 is the oversampling switch
    // here but the playing state in the voice message below.
    r->message(ModuleMessage{}.setF(6, 440.0f).setF(7, 0.8f).setI(12, oversampling ? 1 : 0),
               engine::RingModulator::kCodeSettings);
    for (int v = 0; v < kMaxVoices; ++v) {
        r->connectInput(engine::RingModulator::kInputAudio, &src.audio.port(v), v);
        r->connectInput(engine::RingModulator::kInputFm, &fm.mod.port(v), v);
        if (external) r->connectInput(engine::RingModulator::kInputMultiplier, &src.mod.port(v), v);
        r->acquireOutput(engine::RingModulator::kOutput, v);
        r->message(ModuleMessage{}.setI(11, v).setI(12, engine::kVoicePlaying),
                   engine::RingModulator::kCodeVoiceState);
    }
    // One untimed block, so that work done only after the voices start stays out of the figures.
    r->process();
    finish(state, *r);
}

void BM_Ring_Internal(benchmark::State& s) {
    runRing(s, false, false);
}
void BM_Ring_External(benchmark::State& s) {
    runRing(s, true, false);
}
void BM_Ring_Internal_Oversampled(benchmark::State& s) {
    runRing(s, false, true);
}
void BM_Ring_External_Oversampled(benchmark::State& s) {
    runRing(s, true, true);
}

// --- frequency shifter --------------------------------------------------------------------------

void runShifter(benchmark::State& state, bool audioRateFm) {
    auto f = std::make_unique<engine::FrequencyShifter>();
    f->init(config32(), engine::FrequencyShifter::kCodeInit, static_cast<int>(kRate));
    // Both cases are centred on 0.05: constant at control rate, or swinging between 0 and 0.1 at
    // audio rate. The average modulation is thus similar and the difference in cost comes mainly
    // from its rate.
    Sources src(audioRateFm, 0.05f, audioRateFm ? 0.05f : 0.0f);
    f->message(ModuleMessage{}.setF(6, 150.0f).setI(10, 1).setF(11, 0.3f),
               engine::FrequencyShifter::kCodeSettings);
    for (int v = 0; v < kMaxVoices; ++v) {
        f->connectInput(engine::FrequencyShifter::kInputAudio, &src.audio.port(v), v);
        f->connectInput(engine::FrequencyShifter::kInputFm, &src.mod.port(v), v);
        // Acquires three outputs, numbered consecutively from kOutputUp, so the cost covers all
        // three.
        for (int k = 0; k < 3; ++k)
            f->acquireOutput(engine::FrequencyShifter::kOutputUp + k, v);
        f->message(ModuleMessage{}.setI(12, v).setI(13, engine::kVoicePlaying),
                   engine::FrequencyShifter::kCodeVoiceState);
    }
    f->process();
    finish(state, *f);
}

void BM_Shifter_BlockFm(benchmark::State& s) {
    runShifter(s, false);
}
void BM_Shifter_AudioFm(benchmark::State& s) {
    runShifter(s, true);
}

BENCHMARK(BM_Formant_Vowel);
BENCHMARK(BM_Formant_FrequencyFm);
BENCHMARK(BM_Formant_VowelSweep);
BENCHMARK(BM_Ring_Internal);
BENCHMARK(BM_Ring_External);
BENCHMARK(BM_Ring_Internal_Oversampled);
BENCHMARK(BM_Ring_External_Oversampled);
BENCHMARK(BM_Shifter_BlockFm);
BENCHMARK(BM_Shifter_AudioFm);

} // namespace
