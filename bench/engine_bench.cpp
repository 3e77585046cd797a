// Engine cost: time per internal block as a fraction of real time (mean, 99.9th percentile and
// worst; the worst includes whatever the scheduler does to the process) for a patch
// with 0 (nothing patched), 1, 8 and 32 sounding voices, and the cost of host blocks of 1, 64,
// 512 and 4096 frames through the FIFOs. Also prints the memory of two instances after init.
#include "engine/synth_engine.h"

#ifdef TW_BENCH_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using engine::EngineMessage;
using engine::SynthEngine;

constexpr double kRate = 44100.0;

// Durations in logarithmic buckets (about 5 % wide), for percentiles without storing samples.
class DurationHistogram {
public:
    void add(double seconds) {
        const double ns = std::max(seconds * 1e9, 1.0);
        const auto bucket = static_cast<std::size_t>(std::log(ns) * kPerE);
        ++counts_[std::min(bucket, counts_.size() - 1)];
        ++total_;
        worst_ = std::max(worst_, seconds);
    }
    // The duration below which the fraction q of the samples fall.
    double percentile(double q) const {
        const auto want = static_cast<std::uint64_t>(q * static_cast<double>(total_));
        std::uint64_t seen = 0;
        for (std::size_t b = 0; b < counts_.size(); ++b) {
            seen += counts_[b];
            if (seen > want) return std::exp(static_cast<double>(b + 1) / kPerE) * 1e-9;
        }
        return worst_;
    }
    double worst() const { return worst_; }

private:
    static constexpr double kPerE = 20.0;
    std::array<std::uint64_t, 600> counts_{};
    std::uint64_t total_ = 0;
    double worst_ = 0.0;
};

void send(SynthEngine& e, int code, void (*fill)(EngineMessage&)) {
    EngineMessage m;
    fill(m);
    e.message(m, code);
}

// The benchmark patch: oscillator 2 modulates oscillator 1, which runs through filter 1 (swept by
// LFO 1) into output amplifier 1; the key gate drives envelope 1. Both oscillators and the filter
// follow the keyboard (follow 1, with glide), velocity and the follow value modulate the filter,
// and bus 1 runs through filter bank 1, chorus 1 and delay 1. notes of the voices are held.
std::unique_ptr<SynthEngine> makePatchedEngine(int voices, int notes) {
    auto e = std::make_unique<SynthEngine>();
    EngineMessage init;
    init.setI(1, 2);
    if (e->init(init) != 0) return nullptr;
    EngineMessage m;
    m.setF(0, static_cast<float>(kRate));
    e->message(m, engine::code::kSampleRate);
    if (voices > 0) {
        send(*e, engine::code::kVoiceMode, [](EngineMessage& x) { x.setI(36, 2); });
        EngineMessage count;
        count.setI(3, voices);
        e->message(count, engine::code::kVoiceCount);
        e->connect(7, 0);    // oscillator 2 sine -> oscillator 1 FM 1
        e->connect(0, 84);   // oscillator 1 saw -> filter 1 audio
        e->connect(94, 80);  // LFO 1 sine -> filter 1 FM 1
        e->connect(45, 132); // filter 1 -> output amplifier 1 (and envelope 1)
        e->connect(77, 136); // key gate -> envelope 1
        e->connect(84, 81);  // velocity -> filter 1 FM 2
        e->connect(73, 82);  // follow 1 -> filter 1 FM 3
        send(*e, 27, [](EngineMessage& x) {
            x.setI(44, 0).setI(45, 60).setF(46, 1.0f).setI(47, 0).setI(48, 127);
            x.setI(49, 1).setI(50, 1);
        });
        send(*e, 31,
             [](EngineMessage& x) { x.setI(37, 0).setI(38, 1).setF(56, 20.0f).setI(59, 1); });
        for (int j = 0; j < 2; ++j) {
            EngineMessage osc;
            osc.setI(20, j).setI(21, 3).setI(22, 1).setI(24, 1).setF(25, 0.3f).setF(26, 1.0f);
            osc.setI(27, 0).setF(28, 0.5f).setF(29, 0.5f).setI(31, 0);
            e->message(osc, 16);
        }
        send(*e, 17, [](EngineMessage& x) {
            x.setI(39, 6).setF(40, 4.0f).setF(41, 2000.0f).setF(42, 1.0f).setF(43, 0.0f);
            x.setI(22, 1);
        });
        send(*e, 2, [](EngineMessage& x) {
            x.setF(7, 5.0f).setF(8, 200.0f).setF(9, 0.0f).setF(10, 300.0f).setF(13, 1.0f);
            x.setF(14, 0.7f).setF(17, 0.0f).setF(18, 0.0f).setF(19, 0.0f).setI(4, 0);
        });
        send(*e, 66, [](EngineMessage& x) { x.setF(16, 0.0f).setI(62, 0); }); // amplifier 1: 0 dB
        send(*e, 64,
             [](EngineMessage& x) { x.setI(20, 3).setF(57, 6.0f).setF(58, 1.0f).setI(59, 1); });
        send(*e, 133, [](EngineMessage& x) { x.setI(4, 1); });
        send(*e, 134, [](EngineMessage& x) { x.setI(59, 1).setF(86, -3.0f); });
        send(*e, 73, [](EngineMessage& x) { x.setI(59, 1).setF(86, -3.0f).setF(75, 250.0f); });
        for (int v = 0; v < notes; ++v) {
            EngineMessage note;
            note.setI(4, 3);
            note.setI(5, 36 + v);
            note.setI(6, 100);
            e->message(note, engine::code::kNoteEvent);
        }
    }
    e->applyPending();
    return e;
}

// Times one internal block per iteration and reports its share of the block's real time.
void timeBlocks(benchmark::State& state, engine::SynthEngine& e) {
    std::vector<float> l(64), r(64);
    const double blockSeconds = engine::kBlockSize / kRate;
    double total = 0.0;
    DurationHistogram hist;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int frames = engine::kBlockSize;
        int more = 0;
        e.renderReplacing(l.data(), r.data(), frames, more);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(l.data());
        const double s = std::chrono::duration<double>(t1 - t0).count();
        total += s;
        hist.add(s);
        ++blocks;
    }
    state.counters["rt_mean_%"] = 100.0 * total / static_cast<double>(blocks) / blockSeconds;
    state.counters["rt_p99.9_%"] = 100.0 * hist.percentile(0.999) / blockSeconds;
    state.counters["rt_worst_%"] = 100.0 * hist.worst() / blockSeconds;
}

void BM_Block(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    auto e = makePatchedEngine(voices, voices);
    if (!e) {
        state.SkipWithError("init failed");
        return;
    }
    timeBlocks(state, *e);
    state.SetLabel(voices == 0 ? "nothing patched" : "notes held");
    e->releaseAll();
}
BENCHMARK(BM_Block)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();

// The patch of BM_Block with 8 voices and its effects on, but no note sounding: first for two
// seconds, so the effects' tails have ended, then timed per internal block.
void BM_IdleBlock(benchmark::State& state) {
    auto e = makePatchedEngine(8, 0);
    if (!e) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<float> l(64), r(64);
    for (int b = 0; b < static_cast<int>(2.0 * kRate) / engine::kBlockSize; ++b) {
        int frames = engine::kBlockSize;
        int more = 0;
        e->renderReplacing(l.data(), r.data(), frames, more);
    }
    timeBlocks(state, *e);
    state.SetLabel("effects on, no note");
    e->releaseAll();
}
BENCHMARK(BM_IdleBlock)->UseRealTime();

void BM_HostBlock(benchmark::State& state) {
    const int hostBlock = static_cast<int>(state.range(0));
    auto e = makePatchedEngine(8, 8);
    if (!e) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<float> in(static_cast<std::size_t>(hostBlock), 0.1f);
    std::vector<float> l(in.size()), r(in.size());
    const double hostSeconds = hostBlock / kRate;
    double total = 0.0;
    DurationHistogram hist;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        e->feedInput(in.data(), in.data(), hostBlock);
        int done = 0;
        while (done < hostBlock) {
            int frames = hostBlock - done;
            int more = 0;
            e->renderReplacing(l.data() + done, r.data() + done, frames, more);
            if (frames == 0) break;
            done += frames;
        }
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(l.data());
        const double s = std::chrono::duration<double>(t1 - t0).count();
        total += s;
        hist.add(s);
        ++calls;
    }
    state.counters["rt_mean_%"] = 100.0 * total / static_cast<double>(calls) / hostSeconds;
    state.counters["rt_p99.9_%"] = 100.0 * hist.percentile(0.999) / hostSeconds;
    state.counters["rt_worst_%"] = 100.0 * hist.worst() / hostSeconds;
    state.SetLabel("8 voices, host frames per call");
    e->releaseAll();
}
BENCHMARK(BM_HostBlock)->Arg(1)->Arg(64)->Arg(512)->Arg(4096)->UseRealTime();

void reportMemory() {
#ifdef TW_BENCH_HAVE_RTCHECK
    // Two instances in one process: the second shares the first one's read-only tables.
    std::unique_ptr<SynthEngine> engines[2];
    for (int n = 0; n < 2; ++n) {
        rtcheck::Scope scope;
        engines[n] = std::make_unique<SynthEngine>();
        EngineMessage m;
        m.setI(1, 2);
        const int result = engines[n]->init(m);
        const auto bytes = scope.counts().allocatedBytes;
        std::printf("engine memory after init at 44.1 kHz, instance %d: %.2f MB in all (the object "
                    "itself %.2f MB), init %s, budget 10 MB\n",
                    n + 1, static_cast<double>(bytes) / (1024.0 * 1024.0),
                    static_cast<double>(sizeof(SynthEngine)) / (1024.0 * 1024.0),
                    result == 0 ? "ok" : "failed");
    }
    for (auto& e : engines)
        e->releaseAll();
#else
    std::printf("engine object: %.2f MB (buffers not counted: no allocation counter)\n",
                static_cast<double>(sizeof(SynthEngine)) / (1024.0 * 1024.0));
#endif
}

} // namespace

int main(int argc, char** argv) {
    reportMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
