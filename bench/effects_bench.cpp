// Cost of the output stage's effects, one internal block (44 samples) per iteration: the fixed
// filter bank, the stereo chorus, the phaser and the stereo delay, alone and as the engine's
// fullest load (both buses through bank, chorus or phaser, and delay). The effects work on the
// voice buses, not per voice. Counters: rt_mean_% is the share of one core (in percent) that
// running in real time takes (mean time per block over the block's duration at the bench's
// rate); allocs counts heap allocations while rendering (when the counter is linked).
#include "engine/modules/fixed_filter_bank.h"
#include "engine/modules/phaser.h"
#include "engine/modules/stereo_chorus.h"
#include "engine/modules/stereo_delay.h"

#ifdef TW_BENCH_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using namespace engine;

// Times one effect, or two whole chains, by rendering the same block of noise again and again.
// Each benchmark creates its effects, initialises them and sends their settings as messages, then
// gives runBlocks a lambda that renders a single block from a Buffers object. Setup therefore
// stays outside the measured loop, while any copying or messaging inside the lambda counts towards
// the result. The noise comes from a fixed seed, so all runs and all effects get identical input.
struct Buffers {
    Buffers() {
        std::uint32_t seed = 99u;
        for (float& x : input) {
            // Unsigned arithmetic wraps at 32 bits, which serves as the modulus of this linear
            // congruential generator.
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits, the least random ones, leaves 24 bits, which a float holds
            // exactly. The result lies from -0.5 up to just below 0.5: a shifted value of 12582912
            // gives 1.5, then 0.5, then 0.25.
            x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    }
    std::array<float, kBlockSize> input{};
    std::array<float, kBlockSize> bus{};
    std::array<float, kBlockSize> left{};
    std::array<float, kBlockSize> right{};
};

// Takes wall-clock time around the whole loop and divides by the iterations, so the lambda carries
// no clock reads of its own. The rate sets the real-time budget: 44 samples at 44100 Hz last about
// 0.998 ms, so a mean of 10 microseconds per block reads as about 1 %.
template <class F> void runBlocks(benchmark::State& state, double rate, F&& block) {
#ifdef TW_BENCH_HAVE_RTCHECK
    // Opened after the caller's setup, so allocations made while creating and initialising the
    // effects are not counted.
    rtcheck::Scope scope;
#endif
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        block();
    const auto t1 = std::chrono::steady_clock::now();
#ifdef TW_BENCH_HAVE_RTCHECK
    state.counters["allocs"] = static_cast<double>(scope.counts().allocations);
#endif
    // The lower bound of 1 avoids a division by zero when no iteration ran.
    const double perBlock = std::chrono::duration<double>(t1 - t0).count() /
                            static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["rt_mean_%"] = 100.0 * perBlock / (kBlockSize / rate);
}

ModuleConfig effectConfig() {
    ModuleConfig c;
    c.sampleRate = 44100.0f;
    return c;
}

// Sends one message per band with alternating gains: for 6 dB, band 0 gets -6, band 1 gets +6, and
// so on. Bands from the given count upwards receive no message.
void setBank(FixedFilterBank& bank, int bands, float gainDb) {
    for (int b = 0; b < bands; ++b) {
        ModuleMessage m;
        m.setI(0, b).setF(1, 0.6f).setF(2, b % 2 ? gainDb : -gainDb);
        bank.message(m, FixedFilterBank::kCodeBand);
    }
}

// The argument counts taps beyond the first, so 2 stands for a chorus of three taps.
ModuleMessage chorusSettings(int extraTaps) {
    ModuleMessage m;
    m.setI(2, extraTaps).setF(3, 0.8f).setF(4, 0.4f).setF(5, 0.3f).setF(6, 0.5f);
    m.setF(7, 12.0f).setF(8, -3.0f);
    return m;
}

ModuleMessage phaserSettings(int stages) {
    ModuleMessage m;
    m.setI(2, stages).setF(3, 800.0f).setF(4, 0.5f).setF(5, 0.8f).setF(6, 0.7f);
    m.setF(7, 0.5f).setF(8, -3.0f);
    return m;
}

// Takes no argument, so the delay runs differ only in channel layout and sample rate.
ModuleMessage delaySettings() {
    ModuleMessage m;
    m.setF(0, 350.0f).setI(1, 1).setF(2, -4.0f).setI(3, 1).setF(4, 530.0f).setF(5, -5.0f);
    m.setF(6, -12.0f).setF(7, -12.0f).setI(8, 0).setF(9, 120.0f).setF(10, -6.0f);
    return m;
}

void BM_FilterBank(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const bool gliding = state.range(1) != 0;
    auto bank = std::make_unique<FixedFilterBank>();
    bank->init(44100);
    setBank(*bank, bands, 6.0f);
    Buffers b;
    // 1000 blocks of 44 samples are 44000 samples, just under a second of audio.
    for (int i = 0; i < 1000; ++i) { // let the first glide end
        b.bus = b.input;
        bank->process(b.bus.data(), kBlockSize);
    }
    int block = 0;
    runBlocks(state, 44100.0, [&] {
        // Block 1 repeats the 6 dB already set, block 2 asks for 9, block 3 for 6 again; from the
        // second block on, the target changes every time. Sending these messages is part of the
        // measured time.
        if (gliding) setBank(*bank, bands, (++block % 2) ? 6.0f : 9.0f);
        // The bank filters in place, so the input is copied afresh; otherwise each block would
        // filter the previous output again.
        b.bus = b.input;
        bank->process(b.bus.data(), kBlockSize);
        benchmark::DoNotOptimize(b.bus[kBlockSize - 1]);
    });
}
BENCHMARK(BM_FilterBank)
    ->ArgNames({"bands", "gliding"})
    ->Args({1, 0})
    ->Args({14, 0})
    ->Args({14, 1});

void BM_Chorus(benchmark::State& state) {
    auto chorus = std::make_unique<StereoChorus>();
    chorus->init(effectConfig());
    chorus->message(chorusSettings(static_cast<int>(state.range(0))), StereoChorus::kCodeSettings);
    Buffers b;
    runBlocks(state, 44100.0, [&] {
        // The input has its own buffer here, so no copy is needed between blocks.
        chorus->process(b.input.data(), b.left.data(), b.right.data(), kBlockSize);
        benchmark::DoNotOptimize(b.left[kBlockSize - 1]);
    });
}
BENCHMARK(BM_Chorus)->ArgName("extra_taps")->Arg(0)->Arg(2);

void BM_Phaser(benchmark::State& state) {
    auto phaser = std::make_unique<Phaser>();
    phaser->init(effectConfig());
    phaser->message(phaserSettings(static_cast<int>(state.range(0))), Phaser::kCodeSettings);
    Buffers b;
    runBlocks(state, 44100.0, [&] {
        phaser->process(b.input.data(), b.left.data(), b.right.data(), kBlockSize);
        benchmark::DoNotOptimize(b.left[kBlockSize - 1]);
    });
}
BENCHMARK(BM_Phaser)->ArgName("stages")->Arg(6)->Arg(12);

void BM_StereoDelay(benchmark::State& state) {
    const bool stereo = state.range(0) != 0;
    const double rate = static_cast<double>(state.range(1));
    auto delay = std::make_unique<StereoDelay>();
    delay->init(44100);
    delay->setSampleRate(static_cast<float>(rate));
    delay->message(delaySettings(), StereoDelay::kCodeSettings);
    Buffers b;
    // The rate passed here must match the one set on the delay, as it determines the budget: at
    // 96000 Hz a block lasts only about 0.458 ms, so the same render time reads about 2.2 times as
    // high as at 44100 Hz.
    runBlocks(state, rate, [&] {
        // The stereo call gets the same arrays as input and output, so both are refilled for every
        // block. The mono call reads the untouched input instead.
        if (stereo) {
            b.left = b.input;
            b.right = b.input;
            delay->processStereo(b.left.data(), b.right.data(), b.left.data(), b.right.data(),
                                 kBlockSize);
        } else {
            delay->processMono(b.input.data(), b.left.data(), b.right.data(), kBlockSize);
        }
        benchmark::DoNotOptimize(b.left[kBlockSize - 1]);
    });
}
BENCHMARK(BM_StereoDelay)
    ->ArgNames({"stereo", "rate"})
    ->Args({0, 44100})
    ->Args({1, 44100})
    ->Args({1, 96000});

// Both buses: bank (14 bands), chorus of three taps (bus 1) or 12-stage phaser (bus 2), and the
// stereo delay on the result, as the output stage runs them with every effect on.
void BM_EffectChains(benchmark::State& state) {
    struct Chains {
        std::array<FixedFilterBank, 2> banks;
        StereoChorus chorus;
        Phaser phaser;
        std::array<StereoDelay, 2> delays;
    };
    auto c = std::make_unique<Chains>();
    for (FixedFilterBank& bank : c->banks) {
        bank.init(44100);
        setBank(bank, FixedFilterBank::kBands, 4.0f);
    }
    // Two extra taps and 12 stages are the larger settings of the separate chorus and phaser
    // benchmarks, which lets their costs be compared with this one.
    c->chorus.init(effectConfig());
    c->chorus.message(chorusSettings(2), StereoChorus::kCodeSettings);
    c->phaser.init(effectConfig());
    c->phaser.message(phaserSettings(12), Phaser::kCodeSettings);
    for (StereoDelay& d : c->delays) {
        d.init(44100);
        d.message(delaySettings(), StereoDelay::kCodeSettings);
    }
    Buffers b1, b2;
    runBlocks(state, 44100.0, [&] {
        b1.bus = b1.input;
        c->banks[0].process(b1.bus.data(), kBlockSize);
        // Both sides start as copies of the bank's output, while the chorus still reads the bus
        // itself.
        b1.left = b1.bus;
        b1.right = b1.bus;
        c->chorus.process(b1.bus.data(), b1.left.data(), b1.right.data(), kBlockSize);
        c->delays[0].processStereo(b1.left.data(), b1.right.data(), b1.left.data(), b1.right.data(),
                                   kBlockSize);
        b2.bus = b2.input;
        c->banks[1].process(b2.bus.data(), kBlockSize);
        b2.left = b2.bus;
        b2.right = b2.bus;
        c->phaser.process(b2.bus.data(), b2.left.data(), b2.right.data(), kBlockSize);
        // Takes bus 2's pair as input but is handed bus 1's pair as output, so it has to come
        // after the first chain has finished with those buffers.
        c->delays[1].processStereo(b2.left.data(), b2.right.data(), b1.left.data(), b1.right.data(),
                                   kBlockSize);
        benchmark::DoNotOptimize(b1.left[kBlockSize - 1]);
    });
}
BENCHMARK(BM_EffectChains);

} // namespace
