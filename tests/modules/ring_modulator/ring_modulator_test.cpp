/*
 * Checks the ring modulator's mixing, oversampling, modulation inputs, voice clean-up and
 * real-time behaviour on voice 0, except for the last test, which plays all voices. Signals are
 * functions of an absolute sample index; Rig writes them block by block into source buffers, runs
 * the module and collects its output. A test sets the base frequency, depth and oversampling,
 * links the inputs it needs, and often renders a few blocks first so that gliding values and
 * filters settle. The expected output is then computed from the same signals or measured with
 * level() and frequency().
 */
#include "engine/dsp/halfband_fir.h"
#include "engine/modules/ring_modulator.h"
#include "engine/voice_output.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::RingModulator;
using engine::VoiceOutput;

constexpr double kRate = 44100.0;
using Signal = std::function<float(int)>;

// The phase depends on n alone, so the tone runs on without a jump from block to block, and a test
// can evaluate it again to predict the output.
Signal sine(double hz, double amplitude = 0.5) {
    return [=](int n) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / kRate));
    };
}
Signal constant(float c) {
    return [c](int) { return c; };
}
// Hashes the index instead of keeping a state, so a given n yields the same value whenever it is
// asked for. Results lie between -0.5 and 0.5; n = 0 gives -0.5.
Signal noise() {
    return [](int n) {
        std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return static_cast<float>(h) / 4294967296.0f - 0.5f;
    };
}

// Amplitude of one frequency (Hann window) over a signal.
double level(const std::vector<float>& x, double hz) {
    std::complex<double> acc = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        acc += w * static_cast<double>(x[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
    }
    // A sine of amplitude A adds up to about A * n / 4: half from the single-sided spectrum and
    // half from the window's mean. The factor 4 / n restores A.
    return 4.0 * std::abs(acc) / n;
}

// Frequency from the rising zero crossings (linearly interpolated) of a signal.
double frequency(const std::vector<float>& y) {
    // first stays negative until a crossing is found; crossing times themselves are never
    // negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            // For example, samples -1 and 3 put the crossing a quarter of the way: -1 / (-1 - 3) =
            // 0.25.
            const double t = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    // There is one period fewer than there are crossings: three at 10, 451 and 892 give 2 * 44100
    // / 882 = 100 Hz. Fewer than two give 0, which also avoids dividing by zero.
    return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (last - first);
}

// A ring modulator on 32 voices; voice 0 is driven. The multiplier is an audio-rate source,
// FM and depth modulation control-rate sources.
class Rig {
public:
    // Audio and output are connected for every voice, but only voice 0 is set playing. The
    // multiplier, FM and depth inputs stay unlinked, so without further calls the module uses its
    // internal oscillator and unmodulated settings.
    Rig() {
        ModuleConfig c;
        c.voices = kMaxVoices;
        EXPECT_EQ(ring.init(c, RingModulator::kCodeInit, 44100), 0);
        audio.allocate({0, 0, engine::kPortSignal});
        mult.allocate({0, 0, engine::kPortSignal});
        mod.allocate({1, 0, engine::kPortSignal});
        for (int v = 0; v < kMaxVoices; ++v) {
            ring.connectInput(RingModulator::kInputAudio, &audio.port(v), v);
            out[static_cast<std::size_t>(v)] = ring.acquireOutput(RingModulator::kOutput, v);
        }
        play(0);
    }
    void play(int v, int state = engine::kVoicePlaying) {
        ring.message(ModuleMessage{}.setI(11, v).setI(12, state), RingModulator::kCodeVoiceState);
    }
    // What a message slot means depends on the code: slot 12 is the oversampling switch here and
    // the voice state in play().
    void settings(float base, float depth, bool oversampling) {
        ring.message(ModuleMessage{}.setF(6, base).setF(7, depth).setI(12, oversampling ? 1 : 0),
                     RingModulator::kCodeSettings);
    }
    // The code selects whether slot 7 sets the FM amount or the depth amount.
    void amount(int code, float a) { ring.message(ModuleMessage{}.setF(7, a), code); }
    // The buffer is filled once and render() leaves it alone, so the value holds for all later
    // blocks. FM and depth links share this one buffer: the value of the latest call is what both
    // read.
    void link(int kind, float value) {
        std::fill_n(mod.data(0), kBlockSize, value);
        ring.connectInput(kind, &mod.port(0), 0);
    }
    // May be called again to swap the signal; render() fills the port from the new one from the
    // next block on.
    void linkMultiplier(Signal s) {
        multiplier = std::move(s);
        ring.connectInput(RingModulator::kInputMultiplier, &mult.port(0), 0);
    }
    // Passing input also returns the exact floats fed in, for sample-by-sample comparison.
    std::vector<float> render(int blocks, const Signal& in, std::vector<float>* input = nullptr) {
        std::vector<float> y;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlockSize; ++i) {
                audio.data(0)[i] = in(sample + i);
                if (multiplier) mult.data(0)[i] = multiplier(sample + i);
                if (input) input->push_back(audio.data(0)[i]);
            }
            // The index carries on across calls, so a signal continues where the previous render
            // stopped. Calling ring.process() directly does not advance it.
            sample += kBlockSize;
            ring.process();
            // The port's block is overwritten by the next process(), so it is copied at once.
            y.insert(y.end(), out[0]->data, out[0]->data + kBlockSize);
        }
        return y;
    }

    RingModulator ring;
    VoiceOutput audio, mult, mod;
    Signal multiplier;
    std::array<engine::VoicePort*, kMaxVoices> out{};
    int sample = 0;
};

TEST(RingModulator, DepthZeroPassesTheAudioUnchanged) {
    for (bool external : {false, true})
        for (bool oversampling : {false, true}) {
            Rig rig;
            rig.settings(440.0f, 0.0f, oversampling);
            if (external) rig.linkMultiplier(sine(300.0));
            rig.render(10, noise()); // the mix falls from 1 to 0 within three blocks
            std::vector<float> x;
            // Compared for exact equality: at depth 0 the audio may be neither scaled nor delayed,
            // even with oversampling on.
            const std::vector<float> y = rig.render(20, noise(), &x);
            EXPECT_EQ(y, x) << external << oversampling;
        }
}

TEST(RingModulator, InternalOscillatorMultipliesTheAudio) {
    // Constant input c, depth 1: c * sin(2 pi f t), the phase advancing before each sample.
    for (float f : {100.0f, 1000.0f, 4999.0f}) {
        Rig rig;
        rig.settings(f, 1.0f, false);
        // No lead-in here, because the phase is counted from the very first sample. At 1000 Hz
        // that sample is 0.5 * sin(2 pi * 1000 / 44100), about 0.071.
        const std::vector<float> y = rig.render(40, constant(0.5f));
        for (std::size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], 0.5 * std::sin(2.0 * std::numbers::pi * f * (n + 1) / kRate), 2e-4)
                << f << " " << n;
    }
}

TEST(RingModulator, ExternalMultiplierMixesWithTheDryAudio) {
    for (float depth : {1.0f, 0.25f, 0.5f}) {
        Rig rig;
        rig.settings(100.0f, depth, false);
        const Signal m = sine(300.0, 0.8);
        rig.linkMultiplier(m);
        rig.render(2, sine(1000.0)); // the mix arrives at the depth within two blocks
        std::vector<float> x;
        // The multiplier is indexed by absolute sample, so the start is read after the lead-in and
        // before the measured render moves it.
        const int start = rig.sample;
        const std::vector<float> y = rig.render(20, sine(1000.0), &x);
        for (std::size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], depth * m(start + static_cast<int>(n)) * x[n] + (1.0f - depth) * x[n],
                        1e-6)
                << depth << " " << n;
    }
}

TEST(RingModulator, OversamplingRemovesTheFoldedSumTone) {
    // 17.5 kHz times 5 kHz: the difference 12.5 kHz stays; the sum 22.5 kHz would fold to
    // 21.6 kHz at 44.1 kHz.
    double folded[2] = {}, difference[2] = {};
    for (int os = 0; os < 2; ++os) {
        Rig rig;
        rig.settings(5000.0f, 1.0f, os == 1);
        rig.render(20, sine(17500.0));
        const std::vector<float> y = rig.render(100, sine(17500.0));
        folded[os] = level(y, 21600.0);
        difference[os] = level(y, 12500.0);
    }
    // The input of amplitude 0.5 times a unit sine splits into sum and difference tones of 0.25
    // each.
    EXPECT_NEAR(folded[0], 0.25, 0.01);
    EXPECT_NEAR(difference[0], 0.25, 0.01);
    EXPECT_NEAR(difference[1], difference[0], 0.1 * difference[0]);
    // 60 dB down means that less than about 0.00025 of the folded tone remains.
    EXPECT_LT(20.0 * std::log10(folded[1] / folded[0]), -60.0);
}

TEST(RingModulator, OversampledProductLagsTheDryAudioBy33Samples) {
    // Multiplier 1 and depth 1: an impulse comes out as two equal peaks 32 and 33 samples later,
    // scaled by the DC gains of the down-sampler and of the two up-samplers (audio, multiplier).
    Rig rig;
    rig.settings(100.0f, 1.0f, true);
    rig.linkMultiplier(constant(1.0f));
    // Silence lets the constant multiplier fill the oversampling filters before the impulse
    // arrives.
    rig.render(3, constant(0.0f));
    // After three blocks the next absolute index is 3 * kBlockSize, so the impulse falls on index
    // 100 of the returned block and its peaks on 132 and 133.
    const Signal impulse = [](int n) { return n == 3 * kBlockSize + 100 ? 1.0f : 0.0f; };
    const std::vector<float> y = rig.render(4, impulse);
    const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
    // The two peaks are equal but for rounding, so either may be found as the maximum.
    EXPECT_TRUE(peak == 132 || peak == 133) << peak;
    EXPECT_NEAR(y[132], y[133], 1e-6);
    // The samples of an impulse response add up to the gain at DC, so one impulse measures the
    // whole chain.
    double sum = 0.0;
    for (float v : y)
        sum += v;
    const double upGain = 1.0071322244466105;
    EXPECT_NEAR(sum, engine::dsp::kHalfbandFirDcGain * upGain * upGain, 1e-5);

    // Half depth: the dry half arrives at once, the wet half 32.5 samples later.
    Rig half;
    half.settings(100.0f, 0.5f, true);
    half.linkMultiplier(constant(1.0f));
    half.render(3, constant(0.0f));
    const std::vector<float> z = half.render(4, impulse);
    EXPECT_FLOAT_EQ(z[100], 0.5f);
    EXPECT_NEAR(z[132] + z[133], 0.5 * (y[132] + y[133]), 1e-6);
}

TEST(RingModulator, FrequencyModulationIsExponentialAndCapped) {
    const struct {
        // An amount times input of 1/6 is one octave: 100 Hz becomes 200, or 50 when negative.
        // Amount 1 and input 3 would be 18 octaves and stop at the cap of 5000 Hz, which also
        // holds for a base of 8000 Hz without modulation.
        float base, amount, input;
        bool oversampling;
        double expected;
    } cases[] = {
        {100.0f, 1.0f / 6.0f, 1.0f, false, 200.0}, {100.0f, 1.0f / 6.0f, -1.0f, false, 50.0},
        {100.0f, 1.0f / 6.0f, 1.0f, true, 200.0},  {100.0f, 1.0f, 3.0f, false, 5000.0},
        {1000.0f, 0.5f, 10.0f, true, 5000.0},      {8000.0f, 0.0f, 0.0f, false, 5000.0},
        {300.0f, 0.0f, 1.0f, false, 300.0}, // FM amount 0: the base
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.settings(c.base, 1.0f, c.oversampling);
        rig.amount(RingModulator::kCodeFmAmount, c.amount);
        rig.link(RingModulator::kInputFm, c.input);
        rig.render(2, constant(1.0f));
        // With input 1 and depth 1 the output is the oscillator itself, so its zero crossings give
        // the frequency. The length keeps the error within 0.1 percent.
        const std::vector<float> y = rig.render(1000, constant(1.0f));
        EXPECT_NEAR(frequency(y), c.expected, 1e-3 * c.expected) << c.base << " " << c.input;
    }
}

TEST(RingModulator, DepthModulationSetsTheMix) {
    // Multiplier 0 and input 1: the output is the dry share 1 - w.
    const struct {
        // The linked cases follow w = 10^(2 * amount * input) * (depth + 0.01), limited to 1. With
        // depth 0.3, amount 0.25 and input 0.5 that is 10^0.25 * 0.31, about 0.551. A product of 0
        // leaves the depth as it is, without the added 0.01, and unlinked depths are limited to 0
        // to 1.
        float depth, amount, input;
        bool linked;
        float w;
    } cases[] = {
        {0.1f, 0.5f, 1.0f, true, 1.0f}, // 10 * 0.11, limited to 1
        {0.1f, 0.5f, -1.0f, true, 0.011f}, {0.3f, 0.25f, 0.5f, true, 1.7782794f * 0.31f},
        {0.5f, 0.0f, 1.0f, true, 0.5f}, // product 0: the depth
        {-0.5f, 0.0f, 0.0f, false, 0.0f},  {2.0f, 0.0f, 0.0f, false, 1.0f},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.settings(100.0f, c.depth, false);
        rig.amount(RingModulator::kCodeDepthAmount, c.amount);
        if (c.linked) rig.link(RingModulator::kInputDepth, c.input);
        rig.linkMultiplier(constant(0.0f));
        const std::vector<float> y = rig.render(5, constant(1.0f));
        // Only the last sample counts, once the mix has finished gliding.
        EXPECT_NEAR(1.0f - y.back(), c.w, 1e-5) << c.depth << " " << c.input;
    }
}

TEST(RingModulator, VoiceCleanUpClearsEveryHistory) {
    Rig rig;
    rig.settings(100.0f, 1.0f, true);
    rig.linkMultiplier(noise());
    rig.render(5, sine(1000.0));
    // Unlinked audio: the output is zeroed once, then left alone.
    rig.ring.disconnectInput(RingModulator::kInputAudio, 0);
    rig.ring.process();
    // Negative indices reach the history before the block, which must be cleared as well.
    for (int i = -rig.out[0]->historyLength; i < kBlockSize; ++i)
        ASSERT_EQ(rig.out[0]->data[i], 0.0f);
    // A marker in the buffer shows whether the second process() writes there again.
    rig.out[0]->data[5] = 7.0f;
    rig.ring.process();
    EXPECT_EQ(rig.out[0]->data[5], 7.0f);
    // Linked again with multiplier 0: nothing of the old audio or multiplier comes back.
    rig.ring.connectInput(RingModulator::kInputAudio, &rig.audio.port(0), 0);
    // At depth 1 and multiplier 0 any nonzero sample could only come from old filter contents.
    rig.linkMultiplier(constant(0.0f));
    for (float v : rig.render(3, constant(1.0f)))
        ASSERT_EQ(v, 0.0f);

    // An idle voice gets its output zeroed.
    rig.linkMultiplier(constant(1.0f));
    rig.render(3, constant(1.0f));
    rig.play(0, engine::kVoiceIdle);
    rig.ring.process();
    for (int i = -rig.out[0]->historyLength; i < kBlockSize; ++i)
        ASSERT_EQ(rig.out[0]->data[i], 0.0f);
}

TEST(RingModulator, BrokenSettingsAndInputsKeepTheOutputFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (bool oversampling : {false, true}) {
        Rig rig;
        rig.settings(nan, nan, oversampling); // ignored: 100 Hz, depth 1
        // With an amount of 0 the FM input would have no effect on the frequency, so it is set to
        // 1 before the NaN is linked.
        rig.amount(RingModulator::kCodeFmAmount, 1.0f);
        rig.link(RingModulator::kInputFm, nan);
        rig.render(2, constant(1.0f));
        std::vector<float> y = rig.render(400, constant(1.0f));
        EXPECT_NEAR(frequency(y), 100.0, 0.1);
        rig.link(RingModulator::kInputFm, inf);
        rig.link(RingModulator::kInputDepth, -inf);
        y = rig.render(50, noise());
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(RingModulator, RenderingAndMessagesNeitherAllocateNorLock) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    // All voices play, so the cost of every group is observed; voices other than 0 have no
    // multiplier linked.
    for (int v = 0; v < kMaxVoices; ++v) {
        rig.play(v);
        std::fill_n(rig.audio.data(v), kBlockSize, 0.3f);
    }
    rig.linkMultiplier(sine(200.0));
    rig.link(RingModulator::kInputFm, 0.2f);
    rtcheck::Scope scope;
    for (int b = 0; b < 200; ++b) {
        // Oversampling flips every block, so switching between the two paths falls inside the
        // observed scope too.
        rig.settings(100.0f + static_cast<float>(b), 0.7f, b % 2 == 0);
        rig.amount(RingModulator::kCodeFmAmount, 0.5f);
        rig.ring.process();
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
