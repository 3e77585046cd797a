/*
 * Feeds sines into the frequency shifter and measures frequency and amplitude at its up, down and
 * mix outputs. A Rig holds the shifter, one audio source for all voices and a control-rate and an
 * audio-rate source for each FM input. Tests set a voice playing, choose settings and an input
 * frequency, render some blocks to let the filters settle, and then measure a longer stretch. An
 * output port holds the latest block alone, so tests either collect one output through render or
 * go block by block to compare several.
 */
#include "engine/modules/frequency_shifter.h"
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

using engine::FrequencyShifter;
using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VoiceOutput;

using Signal = std::function<float(int)>;

// Amplitude of one frequency (Hann window) over a signal.
double level(const std::vector<float>& x, double hz, double rate = 44100.0) {
    // The Hann window keeps a strong tone from leaking into the bin of a weak one when the signal
    // does not hold whole periods. Without it the checks for images below -40 dB could fail on
    // leakage alone.
    std::complex<double> acc = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        acc += w * static_cast<double>(x[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    }
    // A sine of amplitude A sums to A * n / 4, one half from the complex split and one half from
    // the mean of the window. The factor 4 / n turns that back into A, so the rig's input reads
    // 0.5.
    return 4.0 * std::abs(acc) / n;
}

// Frequency from the rising zero crossings (linearly interpolated) of a signal.
double frequency(const std::vector<float>& y, double rate = 44100.0) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            // The crossing is placed between the two samples on a straight line: from -0.1 to 0.3
            // it lies at -0.1 / -0.4 = 0.25 of a sample after the first. This gives far finer
            // results than counting whole samples.
            const double t = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    // N crossings enclose N - 1 periods: three crossings over 88.2 samples give 2 * 44100 / 88.2 =
    // 1000 Hz. Fewer than two enclose no period, and returning 0 then avoids a division by zero.
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// A frequency shifter on 32 voices with all three outputs acquired, each voice fed a sine of
// its own; FM sources are per voice, control-rate or audio-rate.
class Rig {
public:
    explicit Rig(float rate = 44100.0f) : rate(rate) {
        ModuleConfig c;
        c.voices = kMaxVoices;
        EXPECT_EQ(shifter.init(c, FrequencyShifter::kCodeInit, 44100), 0);
        // The shifter is always initialised at 44100 Hz, so other rates also exercise the change
        // of rate on a running module.
        if (rate != 44100.0f) shifter.setSampleRate(rate);
        audio.allocate({0, 0, engine::kPortSignal});
        // Each FM input has two possible sources, told apart by the first value of the allocation:
        // 1 for control rate, 0 for audio rate. Neither is linked until fm() is called.
        for (int k = 0; k < 3; ++k) {
            fmBlock[static_cast<std::size_t>(k)].allocate({1, 0, engine::kPortSignal});
            fmAudio[static_cast<std::size_t>(k)].allocate({0, 0, engine::kPortSignal});
        }
        for (int v = 0; v < kMaxVoices; ++v) {
            shifter.connectInput(FrequencyShifter::kInputAudio, &audio.port(v), v);
            for (int k = 0; k < 3; ++k)
                out[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] =
                    shifter.acquireOutput(FrequencyShifter::kOutputUp + k, v);
        }
        // At 0 Hz the generated sine is constantly zero, so voices that a test does not set up
        // receive silence.
        input.fill(0.0);
    }
    void play(int v, int state = engine::kVoicePlaying) {
        shifter.message(ModuleMessage{}.setI(12, v).setI(13, state),
                        FrequencyShifter::kCodeVoiceState);
    }
    // Base shift, FM range and mix travel in one message, so a call that names the base alone also
    // puts the range back to 1 and the mix to 0.5.
    void settings(float base, int range = 1, float mix = 0.5f) {
        shifter.message(ModuleMessage{}.setF(6, base).setI(10, range).setF(11, mix),
                        FrequencyShifter::kCodeSettings);
    }
    void gains(float g1, float g2, float g3) {
        shifter.message(ModuleMessage{}.setF(7, g1).setF(8, g2).setF(9, g3),
                        FrequencyShifter::kCodeFmGains);
    }
    // FM input k (0..2) of voice v from a constant, through a control- or audio-rate source.
    void fm(int v, int k, float value, bool audioRate = false) {
        VoiceOutput& src = (audioRate ? fmAudio : fmBlock)[static_cast<std::size_t>(k)];
        // The value is written once and stays in the source, because render fills the audio
        // buffers alone. A later call for the same voice and input relinks it and may change
        // between the two rates.
        std::fill_n(src.data(v), kBlockSize, value);
        shifter.connectInput(FrequencyShifter::kInputFm + k, &src.port(v), v);
    }
    // Renders blocks with voice v fed a sine of hz (amplitude 0.5); returns output k of voice
    // `keep`.
    std::vector<float> render(int blocks, int k = 0, int keep = 0) {
        // All 32 voices are generated and processed in every block, but one output of one voice is
        // collected. The phase follows from the absolute sample index, so successive calls
        // continue the tone; changing an input frequency between them makes it jump.
        std::vector<float> y;
        for (int b = 0; b < blocks; ++b) {
            for (int v = 0; v < kMaxVoices; ++v) {
                const auto vi = static_cast<std::size_t>(v);
                for (int i = 0; i < kBlockSize; ++i)
                    audio.data(v)[i] =
                        static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * input[vi] *
                                                          static_cast<double>(sample + i) / rate));
            }
            sample += kBlockSize;
            shifter.process();
            const float* d = out[static_cast<std::size_t>(k)][static_cast<std::size_t>(keep)]->data;
            y.insert(y.end(), d, d + kBlockSize);
        }
        return y;
    }
    // Gives the block rendered last, which the next render overwrites.
    const float* output(int k, int v) const {
        return out[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)]->data;
    }

    float rate;
    FrequencyShifter shifter;
    VoiceOutput audio;
    std::array<VoiceOutput, 3> fmBlock, fmAudio;
    // Input frequency of each voice in hertz.
    std::array<double, kMaxVoices> input{};
    std::array<std::array<engine::VoicePort*, kMaxVoices>, 3> out{};
    int sample = 0;
};

TEST(FrequencyShifter, ShiftsASineUpAndDown) {
    const struct {
        float rate, base, in, up, down;
    } cases[] = {
        {44100.0f, 100.0f, 1000.0f, 1100.0f, 900.0f},
        {44100.0f, -100.0f, 1000.0f, 900.0f, 1100.0f}, // a negative shift swaps the outputs
        {44100.0f, 2500.0f, 3000.0f, 5500.0f, 500.0f},
        {44100.0f, 30.0f, 10000.0f, 10030.0f, 9970.0f},
        {48000.0f, 100.0f, 1000.0f, 1100.0f, 900.0f}, // hertz at every rate
    };
    for (const auto& c : cases) {
        Rig rig(c.rate);
        rig.play(0);
        rig.settings(c.base);
        rig.input[0] = c.in;
        // The first 100 blocks are thrown away so that the start-up of the filters does not enter
        // the measurement.
        rig.render(100);
        const std::vector<float> a = rig.render(200, 0);
        Rig again(c.rate); // same again for output B
        again.play(0);
        again.settings(c.base);
        again.input[0] = c.in;
        again.render(100);
        const std::vector<float> b = again.render(200, 1);
        // The allowed error is 0.02 Hz plus 10 millionths of the expected value, about 0.031 Hz at
        // 1100 Hz.
        EXPECT_NEAR(frequency(a, c.rate), c.up, 0.02 + 1e-5 * c.up) << c.base << " " << c.in;
        EXPECT_NEAR(frequency(b, c.rate), c.down, 0.02 + 1e-5 * c.down) << c.base << " " << c.in;
        // The input amplitude of 0.5 must arrive undiminished at the shifted frequency, so the
        // energy is moved to one side and not split between both.
        EXPECT_NEAR(level(a, c.up, c.rate), 0.5, 0.01);
        EXPECT_NEAR(level(b, c.down, c.rate), 0.5, 0.01);
        // The image is what remains at the frequency of the opposite output. At -40 dB it may
        // reach one hundredth of the wanted tone, an amplitude of 0.005.
        EXPECT_LT(db(level(a, c.down, c.rate) / 0.5), -40.0) << "image on A";
        EXPECT_LT(db(level(b, c.up, c.rate) / 0.5), -40.0) << "image on B";
    }
}

TEST(FrequencyShifter, MixOutputBlendsUpAndDown) {
    for (float mix : {0.0f, 0.25f, 0.5f, 1.0f}) {
        Rig rig;
        rig.play(0);
        rig.settings(100.0f, 1, mix);
        rig.input[0] = 1000.0;
        for (int b = 0; b < 30; ++b) {
            // Rendering one block at a time leaves all three outputs of the same block available
            // for comparison. With mix 0.25 the third must equal 0.75 times up plus 0.25 times
            // down; 1e-6 allows for rounding.
            rig.render(1);
            for (int i = 0; i < kBlockSize; ++i)
                ASSERT_NEAR(rig.output(2, 0)[i],
                            (1.0f - mix) * rig.output(0, 0)[i] + mix * rig.output(1, 0)[i], 1e-6);
        }
    }
}

TEST(FrequencyShifter, ZeroShiftPassesTheFilteredSignalOnBothOutputs) {
    Rig rig;
    rig.play(0);
    rig.settings(0.0f);
    rig.input[0] = 1000.0;
    const std::vector<float> a = rig.render(50, 0);
    for (int i = 0; i < kBlockSize; ++i)
        EXPECT_EQ(rig.output(0, 0)[i], rig.output(1, 0)[i]);
    // The first 440 samples, about 10 ms, are skipped because the filters start from silence and
    // would lower the measured level.
    EXPECT_NEAR(level(std::vector<float>(a.begin() + 440, a.end()), 1000.0), 0.5, 0.01);
}

TEST(FrequencyShifter, ModulationRanges) {
    // Input 1 kHz; output A is at 1000 + shift.
    const struct {
        int range;
        float base, fm1, fm2, fm3;
        bool audioRate;
        double shift;
    } cases[] = {
        {2, 0.0f, 1.0f, 0.0f, 0.0f, false, 5.0},
        {3, 0.0f, 1.0f, 0.0f, 0.0f, false, 50.0},
        {4, 100.0f, -1.0f, 0.0f, 0.0f, false, -400.0},
        {5, 0.0f, 1.0f, 0.0f, 0.0f, false, 5000.0},
        {5, 1000.0f, 2.0f, 0.0f, 0.0f, false, 5000.0}, // limited
        {5, 0.0f, -0.3f, 0.0f, 0.0f, false, -1500.0},  // below 0 Hz: mirrored to 500 Hz
        {1, 100.0f, 0.1f, 0.0f, 0.0f, false, 200.0},   // 1024^0.1 = 2
        {1, 100.0f, -0.2f, 0.0f, 0.0f, false, 25.0},
        {1, 100.0f, 2.0f, 0.0f, 0.0f, false, 5000.0}, // limited
        {0, 100.0f, 1.0f, 0.0f, 0.0f, false, 100.0},  // FM off
        {3, 0.0f, 1.0f, 2.0f, -1.0f, false, 50.0 * (0.5 + 0.5 * 2.0 - 0.25)},
        {3, 0.0f, 1.0f, 0.0f, 0.0f, true, 50.0}, // audio-rate source
        {1, 100.0f, 0.1f, 0.0f, 0.0f, true, 200.0},
    };
    // In ranges 2 to 5 an FM value of 1 adds 5, 50, 500 or 5000 Hz to the base, so 100 Hz with -1
    // in range 4 gives -400 Hz. Range 1 multiplies the base by 1024 to the power of the FM value:
    // -0.2 is two octaves down, from 100 to 25 Hz. Large results stop at 5000 Hz.
    for (const auto& c : cases) {
        Rig rig;
        rig.play(0);
        rig.settings(c.base, c.range);
        // Gains are sent for the case that uses all three inputs: 50 * (0.5 * 1 + 0.5 * 2 - 0.25 *
        // 1) = 62.5 Hz. The other cases rely on the initial gain of the first input, which passes
        // a value of 1 in full.
        if (c.fm2 != 0.0f || c.fm3 != 0.0f) rig.gains(0.5f, 0.5f, 0.25f);
        rig.fm(0, 0, c.fm1, c.audioRate);
        if (c.fm2 != 0.0f) rig.fm(0, 1, c.fm2, c.audioRate);
        if (c.fm3 != 0.0f) rig.fm(0, 2, c.fm3, c.audioRate);
        rig.input[0] = 1000.0;
        rig.render(100);
        const std::vector<float> a = rig.render(400, 0);
        // A tone pushed below 0 Hz sounds at the positive frequency: 1000 - 1500 = -500 is heard
        // and measured as 500 Hz.
        const double expected = std::fabs(1000.0 + c.shift);
        EXPECT_NEAR(frequency(a), expected, 0.02 + 1e-5 * expected)
            << "range " << c.range << " fm " << c.fm1 << " audio " << c.audioRate;
    }
}

TEST(FrequencyShifter, EachVoiceKeepsItsOwnShift) {
    // Voice 0 is modulated to 5000 Hz, voice 1 is not: it stays at the base shift. Each voice
    // hears only its own input.
    Rig rig;
    rig.play(0);
    rig.play(1);
    rig.settings(100.0f, 5);
    // Range 5 adds 5000 Hz to the base of 100, and the limit brings the sum back to 5000, so the
    // 1000 Hz input is expected at 6000 Hz.
    rig.fm(0, 0, 1.0f, true);
    rig.input[0] = 1000.0;
    rig.input[1] = 2000.0;
    std::vector<float> a0, a1;
    rig.render(100);
    // Going block by block collects both voices from the same pass, which shows that they do not
    // disturb each other while running side by side.
    for (int b = 0; b < 300; ++b) {
        rig.render(1);
        a0.insert(a0.end(), rig.output(0, 0), rig.output(0, 0) + kBlockSize);
        a1.insert(a1.end(), rig.output(0, 1), rig.output(0, 1) + kBlockSize);
    }
    EXPECT_NEAR(frequency(a0), 6000.0, 0.1);
    EXPECT_NEAR(frequency(a1), 2100.0, 0.05);
    EXPECT_NEAR(level(a0, 6000.0), 0.5, 0.01);
    EXPECT_NEAR(level(a1, 2100.0), 0.5, 0.01);
}

TEST(FrequencyShifter, LowPassRemovesContentAboveAbout17kHz) {
    // Shift 0: output A is the low-passed input through an allpass chain.
    const struct {
        double hz;
        double atLeast, atMost; // dB
    } cases[] = {{1000.0, -0.1, 0.1},      {10000.0, -0.1, 0.1},     {15000.0, -0.2, 0.1},
                 {18000.0, -200.0, -35.0}, {19000.0, -200.0, -70.0}, {20000.0, -200.0, -90.0},
                 {21500.0, -200.0, -90.0}};
    for (const auto& c : cases) {
        Rig rig;
        rig.play(0);
        rig.settings(0.0f);
        rig.input[0] = c.hz;
        rig.render(20);
        const std::vector<float> a = rig.render(100, 0);
        // The result is relative to the input amplitude of 0.5, so 0 dB means unchanged. In the
        // stop band the lower limit of -200 dB still rejects complete silence, for which db()
        // gives minus infinity.
        const double gain = db(level(a, c.hz) / 0.5);
        EXPECT_GE(gain, c.atLeast) << c.hz;
        EXPECT_LE(gain, c.atMost) << c.hz;
    }
}

TEST(FrequencyShifter, IdleVoicesAndUnusedOutputsFallSilent) {
    Rig rig;
    rig.play(0);
    rig.settings(100.0f);
    rig.input[0] = 1000.0;
    rig.render(5);
    rig.play(0, engine::kVoiceIdle);
    rig.render(1);
    // A single idle block must clear all three outputs, including the history at negative indices
    // that later modules may read.
    for (int k = 0; k < 3; ++k)
        for (int i = -engine::kHistoryLength; i < kBlockSize; ++i)
            ASSERT_EQ(rig.output(k, 0)[i], 0.0f) << k << " " << i;

    rig.play(0);
    rig.render(5);
    // Each voice holds three acquired outputs, 96 in total, and the shifter is checked for being
    // inactive after the last of them is released.
    for (int v = 0; v < kMaxVoices; ++v)
        for (int k = 0; k < 3; ++k)
            rig.shifter.releaseOutput(FrequencyShifter::kOutputUp + k, v);
    EXPECT_FALSE(rig.shifter.isActive());
    rig.render(1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_EQ(rig.output(k, 0)[i], 0.0f);
    EXPECT_EQ(rig.shifter.acquireOutput(4, 0), nullptr);
    EXPECT_EQ(rig.shifter.acquireOutput(8, 0), nullptr);
}

TEST(FrequencyShifter, ShiftsThatAreNotNumbersFallBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        Rig rig; // a base that is not a number is 0: both outputs carry the input
        rig.play(0);
        rig.settings(nan);
        rig.input[0] = 1000.0;
        rig.render(20);
        const std::vector<float> a = rig.render(200, 0);
        EXPECT_NEAR(frequency(a), 1000.0, 0.02);
        // Exact equality of both outputs shows that the base really became 0; any shift left over
        // would drive them apart.
        for (int i = 0; i < kBlockSize; ++i)
            EXPECT_EQ(rig.output(0, 0)[i], rig.output(1, 0)[i]);
    }
    for (bool audioRate : {false, true}) {
        Rig rig; // modulation that is not a number leaves the base shift
        rig.play(0);
        rig.settings(100.0f, 1);
        rig.fm(0, 0, nan, audioRate);
        rig.input[0] = 1000.0;
        rig.render(100);
        EXPECT_NEAR(frequency(rig.render(200, 0)), 1100.0, 0.02);
        // Infinity replaces the value in the source linked above. No particular shift is expected
        // here, just finite samples, checked on the mix output because it combines the other two.
        rig.fm(0, 0, std::numeric_limits<float>::infinity(), audioRate);
        for (float v : rig.render(50, 2))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(FrequencyShifter, RenderingAndMessagesNeitherAllocateNorLock) {
    // Without working observation the counts below would be zero whatever the code did.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    for (int v = 0; v < kMaxVoices; ++v) {
        rig.play(v);
        rig.input[static_cast<std::size_t>(v)] = 200.0 + 50.0 * v;
        // The voices are spread over the three FM inputs by v % 3, with even voices at audio rate
        // and odd ones at control rate, so both kinds of source are processed in the same block.
        rig.fm(v, v % 3, 0.1f, v % 2 == 0);
    }
    // The scope opens after the setup, which allocates. The loop calls process() itself, since
    // render would grow a vector and be counted.
    rtcheck::Scope scope;
    for (int b = 0; b < 200; ++b) {
        // The base runs from -100 to 99 Hz through zero while the range cycles through 0 to 5, so
        // the signs of the shift and the six FM ranges are all covered.
        rig.settings(static_cast<float>(b) - 100.0f, b % 6, 0.3f);
        rig.gains(1.0f, 0.5f, 0.25f);
        rig.shifter.process();
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
