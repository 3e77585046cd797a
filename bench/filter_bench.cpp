// Multimode filter cost on 32 sounding voices, one process() per iteration (one block of 44
// samples at 44.1 kHz). Counters: core_pct = percent of one core for the 32 voices, voice_pct =
// the same per voice, allocs = heap allocations while rendering (when the counter is linked).
#include "engine/modules/multimode_filter.h"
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

constexpr double kRate = 44100.0;
constexpr double kBlockSeconds = kBlockSize / kRate;

enum class Fm { None, Block, Audio };

// 32 playing voices in one mode (cutoffs 400..1640 Hz), fed noise. FM 1 is a block-rate value
// (0.05) or an audio-rate pattern: the first 44 samples of a 220 Hz sine of the given depth,
// repeated every block, so the cutoff sweeps within each block and jumps back at its start
// (for mode 12 at depth 0.05, about +-37 %, that is one restart per voice and block).
struct FilterBench {
    FilterBench(int mode, float resonance, Fm fm, float depth = 0.05f) {
        engine::ModuleConfig config;
        config.voices = kMaxVoices;
        filter.init(config, 2, static_cast<int>(kRate));
        audio.allocate({0, 0, engine::kPortSignal});
        fmSource.allocate({fm == Fm::Block ? 1 : 0, 0, engine::kPortSignal});
        std::uint32_t seed = 12345u;
        for (int v = 0; v < kMaxVoices; ++v) {
            filter.setAudioInput(&audio.port(v), v);
            filter.acquireOutput(0, v);
            if (fm != Fm::None) filter.connectInput(13, &fmSource.port(v), v);
            for (int i = 0; i < kBlockSize; ++i) {
                seed = seed * 1664525u + 1013904223u;
                audio.data(v)[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                fmSource.data(v)[i] =
                    fm == Fm::Block ? 0.05f
                                    : depth * static_cast<float>(std::sin(2.0 * 3.14159265358979 *
                                                                          220.0 * i / kRate));
            }
            engine::ModuleMessage m;
            m.setI(3, v).setF(5, 400.0f + 40.0f * static_cast<float>(v)).setF(6, resonance);
            m.setF(7, 0.5f).setI(8, mode).setF(9, 6.0f);
            filter.message(m, 3);
            m = engine::ModuleMessage{};
            m.setI(3, v).setI(4, engine::kVoicePlaying);
            filter.message(m, 4);
        }
        filter.process(); // first block restarts every voice
    }

    engine::MultimodeFilter filter;
    engine::VoiceOutput audio;
    engine::VoiceOutput fmSource;
};

void runFilter(benchmark::State& state, int mode, float resonance, Fm fm, float depth = 0.05f) {
    auto bench = std::make_unique<FilterBench>(mode, resonance, fm, depth);
#ifdef TW_BENCH_HAVE_RTCHECK
    rtcheck::Scope scope;
#endif
    for (auto _ : state) {
        bench->filter.process();
        benchmark::DoNotOptimize(bench->filter.output(kMaxVoices - 1)[kBlockSize - 1]);
    }
#ifdef TW_BENCH_HAVE_RTCHECK
    state.counters["allocs"] = static_cast<double>(scope.counts().allocations);
#endif
    const auto flags = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["core_pct"] = benchmark::Counter(kBlockSeconds / 100.0, flags);
    state.counters["voice_pct"] = benchmark::Counter(kBlockSeconds / 100.0 * kMaxVoices, flags);
}

void BM_Filter_LowPass_BlockControl(benchmark::State& s) {
    runFilter(s, 6, 2.0f, Fm::Block);
}
void BM_Filter_LowPass_AudioFm(benchmark::State& s) {
    runFilter(s, 6, 2.0f, Fm::Audio);
}
void BM_Filter_Ladder_BlockControl(benchmark::State& s) {
    runFilter(s, 12, 10.0f, Fm::Block);
}
void BM_Filter_Ladder_AudioFm(benchmark::State& s) {
    runFilter(s, 12, 10.0f, Fm::Audio);
}
void BM_Filter_Ladder_AudioFmShallow(benchmark::State& s) {
    runFilter(s, 12, 10.0f, Fm::Audio, 0.005f);
}
void BM_Filter_LadderLoud_AudioFm(benchmark::State& s) {
    runFilter(s, 12, 18.0f, Fm::Audio);
}
void BM_Filter_BandPassSections_AudioFm(benchmark::State& s) {
    runFilter(s, 14, 0.0f, Fm::Audio);
}

BENCHMARK(BM_Filter_LowPass_BlockControl);
BENCHMARK(BM_Filter_LowPass_AudioFm);
BENCHMARK(BM_Filter_Ladder_BlockControl);
BENCHMARK(BM_Filter_Ladder_AudioFm);
BENCHMARK(BM_Filter_Ladder_AudioFmShallow);
BENCHMARK(BM_Filter_LadderLoud_AudioFm);
BENCHMARK(BM_Filter_BandPassSections_AudioFm);

} // namespace
