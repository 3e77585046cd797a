/*
 * Drives the formant filter through its messages and voice ports, then judges the rendered audio
 * by exact comparison, by gain at one frequency or by peak level per block. A Rig owns the filter
 * together with the buffers its inputs read from, and keeps one running sample counter so that a
 * test signal continues smoothly from one render to the next. The usual order is to set a voice
 * playing, send formant or vowel messages, link modulation, and render long enough for the filter
 * to settle before measuring. The last test instead patches the filter into a complete engine with
 * a frequency shifter and a ring modulator.
 */
#include "engine/engine_message.h"
#include "engine/modules/formant_filter.h"
#include "engine/modules/frequency_shifter.h"
#include "engine/modules/ring_modulator.h"
#include "engine/synth_engine.h"
#include "engine/voice_output.h"
#include "tests/support/rtcheck/rtcheck.h"
#include "tests/support/signal/signal_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using engine::FormantFilter;
using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VoiceOutput;

constexpr double kRate = 44100.0;
using test_signal::Signal;

// The phase comes from the absolute sample index, so the tone has no jump between blocks as long
// as the caller passes a running index, as Rig::render does.
Signal sine(double hz, double amplitude = 0.25, double rate = kRate) {
    return [=](int n) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
    };
}
using test_signal::noise;

// Complex amplitude of one frequency over a whole signal.
std::complex<double> bin(const std::vector<float>& x, double hz, double rate) {
    // The sum is neither windowed nor divided by the length. That suits gainAt, which divides two
    // bins taken over equally long signals, so the scale cancels out.
    std::complex<double> acc = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        acc += static_cast<double>(x[n]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    return acc;
}
using test_signal::db;

// A formant filter on 32 voices, every voice's audio from the rig's source, output acquired.
// Modulation sources are control-rate (one value per block) unless said otherwise.
class Rig {
public:
    // The output of every voice is acquired here because the filter stops being active once its
    // outputs are released. The two sources differ in the first value of their allocation: 0 for
    // the audio-rate buffer, 1 for the control-rate one.
    Rig() {
        ModuleConfig c;
        c.voices = kMaxVoices;
        EXPECT_EQ(filter.init(c, FormantFilter::kCodeInit, 44100), 0);
        audio.allocate({0, 0, engine::kPortSignal});
        mod.allocate({1, 0, engine::kPortSignal});
        for (int v = 0; v < kMaxVoices; ++v) {
            filter.connectInput(FormantFilter::kInputAudio, &audio.port(v), v);
            out[static_cast<std::size_t>(v)] = filter.acquireOutput(FormantFilter::kOutput, v);
        }
    }
    // A voice set to idle renders silence, so tests that measure sound call this first. Slot 3
    // carries the voice here but the formant number in the messages below; the message code
    // decides how a slot is read.
    void play(int v, int state = engine::kVoicePlaying) {
        filter.message(ModuleMessage{}.setI(3, v).setI(4, state), FormantFilter::kCodeVoiceState);
    }
    void formant(int n, float f, float gain, float q) {
        filter.message(ModuleMessage{}.setI(3, n).setF(5, f).setF(6, gain).setF(7, q),
                       FormantFilter::kCodeFormant);
    }
    void amounts(int n, float fm, float gm, float rm) {
        filter.message(ModuleMessage{}.setI(3, n).setF(10, fm).setF(11, gm).setF(12, rm),
                       FormantFilter::kCodeModulation);
    }
    // Slot 8 is the vowel position and slot 13 the amount of vowel modulation. Leaving out the
    // second argument sends an amount of 0, which replaces an amount sent earlier.
    void vowel(float setting, float vm = 0.0f) {
        filter.message(ModuleMessage{}.setF(8, setting).setF(13, vm), FormantFilter::kCodeVowel);
    }
    // At 0 dB a formant leaves the signal unchanged whatever its frequency and Q, so the 1000 Hz
    // and Q 1 used here have no influence on the sound.
    void allFlat() {
        for (int n = 0; n < FormantFilter::kFormants; ++n)
            formant(n, 1000.0f, 0.0f, 1.0f);
    }
    // Links the modulation source (value for every voice) into input kind.
    void modulate(int kind, float value) {
        // The ports stay linked and keep their values over later blocks, since render writes to
        // the audio source alone. One source serves all input kinds, so a second call also changes
        // what the kinds linked before it read.
        for (int v = 0; v < kMaxVoices; ++v) {
            std::fill_n(mod.data(v), kBlockSize, value);
            filter.connectInput(kind, &mod.port(v), v);
        }
    }
    // Renders blocks of voice 0 with the given input; returns its output.
    std::vector<float> render(int blocks, const Signal& in, std::vector<float>* input = nullptr) {
        // The output port holds a single block that the next process() call overwrites, so the
        // samples are copied out after every block. If an input vector is passed, samples are
        // appended to it; callers that reuse one must clear it first.
        std::vector<float> y;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlockSize; ++i) {
                const float x = in(sample + i);
                audio.data(0)[i] = x;
                if (input) input->push_back(x);
            }
            // Advancing the counter before the next block keeps the source continuous, also across
            // separate render calls. Restarting it at 0 would put a click into the signal and
            // disturb a settled filter.
            sample += kBlockSize;
            filter.process();
            y.insert(y.end(), out[0]->data, out[0]->data + kBlockSize);
        }
        return y;
    }
    // Gain (dB) of voice 0 at hz, measured after the filter has settled.
    double gainAt(double hz) {
        // The first 200 blocks let the start-up transient and any parameter glide die away.
        // Measuring then covers 100 blocks of the same tone, and dividing the output bin by the
        // input bin makes the result independent of the amplitude 0.25.
        render(200, sine(hz, 0.25, rate));
        std::vector<float> x;
        const std::vector<float> y = render(100, sine(hz, 0.25, rate), &x);
        return db(std::abs(bin(y, hz, rate)) / std::abs(bin(x, hz, rate)));
    }
    // The rig's own rate has to follow the filter's, because gainAt generates and analyses its
    // tone with it. With different rates the tone would reach the filter at another frequency than
    // the one asked for.
    void setRate(double r) {
        rate = r;
        filter.setSampleRate(static_cast<float>(r));
    }

    FormantFilter filter;
    VoiceOutput audio;
    VoiceOutput mod;
    // Borrowed pointers to the filter's output ports, one per voice, filled in by the constructor.
    // The idle test goes on reading through them after the outputs are released.
    std::array<engine::VoicePort*, kMaxVoices> out{};
    int sample = 0;
    double rate = kRate;
};

TEST(FormantFilter, VowelSettingSelectsItsColumn) {
    // Formant 1's frequency differs in every vowel: 980, 410, 2430, 400, 150 Hz.
    const struct {
        float setting;
        float frequency;
    } cases[] = {{0.5f, 2430.0f}, {0.199f, 980.0f}, {0.2f, 410.0f},   {0.399f, 410.0f},
                 {0.4f, 2430.0f}, {0.6f, 400.0f},   {0.799f, 400.0f}, {0.8f, 150.0f},
                 {1.0f, 150.0f},  {7.0f, 150.0f},   {-0.3f, 980.0f},  {0.0f, 980.0f}};
    Rig rig;
    // The range 0 to 1 is cut into five steps of 0.2, and a limit belongs to the upper step: 0.199
    // gives vowel 0 and 0.2 gives vowel 1. Settings outside are limited, so -0.3 gives vowel 0 and
    // 7.0 gives vowel 4. One rig runs through the list, so each setting is reached from the one
    // before it.
    for (const auto& c : cases) {
        rig.vowel(c.setting);
        float f = 0, g = 0, q = 0;
        rig.filter.getFormant(0, f, g, q);
        EXPECT_EQ(f, c.frequency) << c.setting;
    }
}

TEST(FormantFilter, FormantsAsHeldThroughGetFormant) {
    Rig rig;
    float f = 0, g = 0, q = 0;
    // A fresh filter holds 100 Hz, 0 dB and Q 1 in all four formants and no vowel column yet.
    for (int n = 0; n < 4; ++n) {
        rig.filter.getFormant(n, f, g, q);
        EXPECT_EQ(f, 100.0f);
        EXPECT_EQ(g, 0.0f);
        EXPECT_EQ(q, 1.0f);
    }
    // Going through vowel 2 first makes the following step to vowel 0 a real change of column.
    rig.vowel(0.5f);
    rig.vowel(0.0f); // vowel 0
    const float vowel0[4][3] = {{980.0f, 18.0f, 6.0f},
                                {100.0f, -12.0f, 0.5f},
                                {1500.0f, 12.0f, 40.0f},
                                {2500.0f, 6.0f, 16.0f}};
    for (int n = 0; n < 4; ++n) {
        rig.filter.getFormant(n, f, g, q);
        EXPECT_EQ(f, vowel0[n][0]) << n;
        EXPECT_EQ(g, vowel0[n][1]) << n;
        EXPECT_EQ(q, vowel0[n][2]) << n;
    }
    // One by one: the formant number is limited to 0..3, Q raised to 0.01.
    rig.formant(9, 700.0f, -3.0f, 0.001f);
    rig.filter.getFormant(3, f, g, q);
    EXPECT_EQ(f, 700.0f);
    EXPECT_EQ(g, -3.0f);
    EXPECT_EQ(q, 0.01f);
    // Out-of-range read-outs answer the nearest formant.
    float f9 = 0, g9 = 0, q9 = 0;
    rig.filter.getFormant(99, f9, g9, q9);
    EXPECT_EQ(f9, f);
}

TEST(FormantFilter, SingleFormantHasItsGainAtItsFrequency) {
    const struct {
        float f, gain, q;
    } cases[] = {{1000.0f, 12.0f, 2.0f},
                 {500.0f, -12.0f, 4.0f},
                 {3000.0f, 6.0f, 10.0f},
                 {200.0f, 18.0f, 1.0f},
                 {8000.0f, -6.0f, 0.7f}};
    for (const auto& c : cases) {
        // A new rig per case starts without ringing or settings from the case before. The three
        // formants not set stay at 0 dB, so the measured gain belongs to formant number 1 alone.
        Rig rig;
        rig.play(0);
        rig.formant(1, c.f, c.gain, c.q);
        EXPECT_NEAR(rig.gainAt(c.f), c.gain, 0.05) << c.f;
        // An octave away a narrow formant has little effect.
        if (c.q >= 4.0f) {
            // The limit is a quarter of the peak gain in decibels: for -12 dB at 500 Hz, less than
            // 3 dB may remain at 1000 Hz. Wider formants are left out because they still act an
            // octave away.
            EXPECT_LT(std::fabs(rig.gainAt(2.0 * c.f)), 0.25 * std::fabs(c.gain));
        }
    }
}

TEST(FormantFilter, ARateChangeRedesignsTheFormants) {
    Rig rig;
    rig.play(0);
    rig.formant(0, 1000.0f, 12.0f, 8.0f);
    ASSERT_NEAR(rig.gainAt(1000.0), 12.0, 0.05);
    // Filter coefficients are relative to the sample rate. If those for 44100 Hz were kept, the
    // peak would move to about 1000 * 96000 / 44100 = 2177 Hz, and at Q 8 little of the 12 dB
    // would be left at 1000 Hz.
    rig.setRate(96000.0);
    EXPECT_NEAR(rig.gainAt(1000.0), 12.0, 0.05);
}

TEST(FormantFilter, FormantsAtZeroDecibelsCopyTheInputExactly) {
    Rig rig;
    rig.play(0);
    std::vector<float> x;
    std::vector<float> y = rig.render(10, noise(), &x);
    // Equality is exact, not within a tolerance, so a formant at 0 dB must be bypassed without
    // even a rounding error.
    EXPECT_EQ(y, x) << "fresh filter";

    rig.vowel(0.5f);
    y = rig.render(20, noise());
    rig.allFlat();
    rig.render(1, noise()); // the last block in which the formants still run
    // Render appends to x, which still holds the input of the first comparison; without clearing,
    // the two vectors would differ in length.
    x.clear();
    y = rig.render(10, noise(), &x);
    EXPECT_EQ(y, x) << "after a vowel, all four set to 0 dB";
}

TEST(FormantFilter, ModulationInputsMoveAFormant) {
    // Formant 1 at 500 Hz, +12 dB, Q 4; one modulation input linked at a time.
    const struct {
        int kind;
        float fm, gm, rm, input;
        double measureAt, gain;
    } cases[] = {
        {FormantFilter::kInputFrequency, 1.0f / 9.0f, 0, 0, 1.0f, 1000.0, 12.0}, // one octave up
        {FormantFilter::kInputFrequency, 1.0f / 9.0f, 0, 0, -1.0f, 250.0, 12.0},
        {FormantFilter::kInputFrequency, 1.0f, 0, 0, 3.0f, 20000.0, 12.0}, // limited to 20 kHz
        {FormantFilter::kInputGain, 0, 0.5f, 0, 1.0f, 500.0, 18.0},
        {FormantFilter::kInputGain, 0, 1.0f, 0, 10.0f, 500.0, 30.0}, // at most 30 dB
        {FormantFilter::kInputGain, 0, 1.0f, 0, -1.0f, 500.0, 0.0},
    };
    // The frequency amount 1/9 with input 1 moves 500 Hz up one octave to 1000 Hz, and input -1
    // moves it down to 250 Hz. For gain, amount 0.5 with input 1 turns 12 dB into 18 dB, and
    // amount 1 with input -1 brings it to 0 dB. Large inputs show the upper limits of 20 kHz and
    // 30 dB.
    for (const auto& c : cases) {
        Rig rig;
        rig.play(0);
        rig.formant(0, 500.0f, 12.0f, 4.0f);
        rig.amounts(0, c.fm, c.gm, c.rm);
        rig.modulate(c.kind, c.input);
        EXPECT_NEAR(rig.gainAt(c.measureAt), c.gain, 0.1) << c.kind << " " << c.input;
    }
    // Resonance: Q 4 + 0.05 * 1 * 40 = 6 narrows the formant (smaller gain half an octave off).
    Rig wide, narrow;
    // Both rigs get the same resonance amount, but only narrow has a source linked afterwards.
    // Wide therefore shows that an amount without an input leaves Q at 4.
    for (Rig* r : {&wide, &narrow}) {
        r->play(0);
        r->formant(0, 500.0f, 12.0f, 4.0f);
        r->amounts(0, 0, 0, 0.05f);
    }
    narrow.modulate(FormantFilter::kInputResonance, 1.0f);
    Rig six;
    six.play(0);
    six.formant(0, 500.0f, 12.0f, 6.0f);
    // The reference is an unmodulated formant set directly to Q 6. 707 Hz is 500 Hz times the
    // square root of 2, on the slope of the curve where a change of Q shows, while the gain at the
    // centre would stay 12 dB.
    EXPECT_NEAR(narrow.gainAt(707.0), six.gainAt(707.0), 0.01);
    EXPECT_GT(wide.gainAt(707.0), six.gainAt(707.0) + 1.0);
}

TEST(FormantFilter, VowelModulationLoadsTheVowelForEveryVoice) {
    Rig rig;
    rig.play(0);
    rig.vowel(0.1f, 1.0f);                          // vowel 0, VM amount 1
    rig.modulate(FormantFilter::kInputVowel, 0.8f); // position 0.1 + 0.4 = 0.5: vowel 2
    // Vowel modulation is read while a block is processed, so a block must be rendered before
    // getFormant shows the new column.
    rig.render(1, noise());
    float f = 0, g = 0, q = 0;
    rig.filter.getFormant(0, f, g, q);
    EXPECT_EQ(f, 2430.0f);
    rig.modulate(FormantFilter::kInputVowel, 5.0f); // limited to 1: vowel 4
    rig.render(1, noise());
    rig.filter.getFormant(0, f, g, q);
    EXPECT_EQ(f, 150.0f);
    // Vowel 0 comes back because modulation is added to the stored setting of 0.1 afresh in every
    // block; the position reached by earlier modulation is not carried on.
    rig.modulate(FormantFilter::kInputVowel, std::numeric_limits<float>::quiet_NaN());
    rig.render(1, noise()); // the setting alone: vowel 0
    rig.filter.getFormant(0, f, g, q);
    EXPECT_EQ(f, 980.0f);
}

TEST(FormantFilter, VowelChangeGlidesOverAboutFiveMilliseconds) {
    // At 980 Hz vowel 0 boosts by about 18 dB, vowel 4 hardly at all. Amplitude per block after
    // the change: no jump, most of the way after 15 ms, settled after 40 ms.
    Rig rig;
    rig.play(0);
    rig.vowel(0.5f);
    rig.vowel(0.0f);
    const Signal s = sine(980.0, 0.01);
    rig.render(300, s);
    // Peak of one block. Blocks last about a millisecond and half a period at 980 Hz about 0.5 ms,
    // so a block of the steady tone contains at least one crest.
    auto level = [](const std::vector<float>& y, std::size_t b) {
        double m = 0;
        for (std::size_t i = b * kBlockSize; i < (b + 1) * kBlockSize; ++i)
            m = std::max(m, std::fabs(static_cast<double>(y[i])));
        return m;
    };
    const double before = level(rig.render(1, s), 0);
    rig.vowel(0.9f);
    const std::vector<float> y = rig.render(300, s);
    const double after = level(y, 299);
    // The two end levels must lie more than 12 dB apart, or the checks on the way between them
    // would prove nothing.
    ASSERT_GT(before, 4.0 * after);
    // An immediate switch would drop below a quarter of the old level at once; staying above 0.6
    // of it in the first block shows a gradual change.
    EXPECT_GT(level(y, 0), 0.6 * before) << "first millisecond";
    const double at15ms = level(y, 15); // ~15 ms
    EXPECT_LT(at15ms, 0.5 * before);
    // The remaining distance may be at most 5 percent of the whole step from the old level to the
    // new one.
    EXPECT_NEAR(level(y, 40), after, 0.05 * (before - after)); // ~40 ms
}

TEST(FormantFilter, IdleVoicesAndUnusedOutputsFallSilent) {
    Rig rig;
    rig.play(0);
    rig.vowel(0.5f);
    rig.render(5, noise());
    EXPECT_NE(rig.out[0]->data[kBlockSize - 1], 0.0f);
    rig.play(0, engine::kVoiceIdle);
    rig.render(1, noise());
    // The negative indices are the history kept in front of the block. One idle block must clear
    // it too, or a module reading past samples would still receive the old sound.
    for (int i = -rig.out[0]->historyLength; i < kBlockSize; ++i)
        EXPECT_EQ(rig.out[0]->data[i], 0.0f);

    rig.play(0);
    rig.render(5, noise());
    // The rig acquired an output for each voice, and all of them have to be released before the
    // filter reports itself inactive.
    for (int v = 0; v < kMaxVoices; ++v)
        rig.filter.releaseOutput(FormantFilter::kOutput, v);
    EXPECT_FALSE(rig.filter.isActive());
    rig.render(1, noise());
    for (int i = 0; i < kBlockSize; ++i)
        EXPECT_EQ(rig.out[0]->data[i], 0.0f);
    EXPECT_EQ(rig.filter.acquireOutput(3, 0), nullptr) << "only kind 21 is an output";
}

TEST(FormantFilter, BrokenModulationKeepsTheOutputFinite) {
    Rig rig;
    rig.play(0);
    rig.vowel(0.3f, 1.0f);
    for (int n = 0; n < 4; ++n)
        rig.amounts(n, 1.0f, 1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rig.formant(1, nan, nan, nan); // ignored
    for (int kind : {2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20})
        rig.modulate(kind, kind % 2 ? nan : -1e30f);
    for (float v : rig.render(50, noise()))
        ASSERT_TRUE(std::isfinite(v));

    // Formants set to 0 Hz and below stay stable.
    Rig low;
    low.play(0);
    low.formant(0, 0.0f, 18.0f, 40.0f);
    low.formant(1, -50.0f, 12.0f, 0.01f);
    low.formant(2, 0.0f, -30.0f, 20.0f);
    // 2000 blocks last about two seconds, so an unstable filter has time to grow past the limit of
    // 100 even if it diverges slowly.
    for (float v : low.render(2000, noise()))
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f);
}

// Four formants at extreme gain and Q, each at its own frequency or all on one, on noise at
// +24 dBFS with full gain modulation, at the lowest and a usual rate: the chain stays finite.
TEST(FormantFilter, ExtremeGainsOnLoudNoiseStayFinite) {
    for (double rate : {8000.0, 44100.0})
        for (float q : {0.01f, 40.0f})
            for (bool sameFrequency : {false, true}) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, Q " << q);
                Rig rig;
                rig.setRate(rate);
                rig.play(0);
                for (int n = 0; n < FormantFilter::kFormants; ++n) {
                    // The spread frequencies run from 300 to 1200 Hz and the common one is 700 Hz,
                    // all below the 4000 Hz that is half the lowest rate.
                    rig.formant(n, sameFrequency ? 700.0f : 300.0f * (n + 1), 1e30f, q);
                    rig.amounts(n, 0.0f, 1.0f, 0.0f);
                }
                rig.modulate(6, 1.0f);
                float peak = 0.0f;
                // A level of +24 dB is a factor of 15.85, so 31.7 reaches it with a source that
                // peaks at 0.5.
                const Signal loud = [n = noise()](int i) { return 31.7f * n(i); }; // +24 dBFS
                for (float v : rig.render(2000, loud)) {
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::fabs(v));
                }
                // With 30 dB per formant, the limit seen in the modulation test, four on one
                // frequency give 120 dB or a factor of 10^6. An input near 16 then reaches about
                // 1.6e7, which leaves room for peaks above the steady gain.
                EXPECT_LT(peak, 1e9f);
            }
}

TEST(FormantFilter, RenderingAndMessagesNeitherAllocateNorLock) {
    // If allocations were not being observed, the zero counts at the end would pass without
    // proving anything.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    for (int v = 0; v < kMaxVoices; ++v) {
        rig.play(v);
        std::fill_n(rig.audio.data(v), kBlockSize, 0.1f);
    }
    rig.amounts(0, 0.1f, 0.1f, 0.1f);
    rig.modulate(FormantFilter::kInputFrequency, 0.3f);
    rig.modulate(FormantFilter::kInputVowel, 0.3f);
    // Counting starts after the setup because building the rig allocates. Inside the scope the
    // loop calls process() directly, as render would add allocations of its own through its
    // vectors.
    rtcheck::Scope scope;
    for (int b = 0; b < 200; ++b) {
        // The setting cycles through 0.0 to 0.9 and so visits all five vowels, while the formant
        // message below takes the four formants in turn. Loading a column, single changes and
        // modulation thus all happen under observation.
        rig.vowel(static_cast<float>(b % 10) / 10.0f, 0.5f);
        rig.formant(b % 4, 300.0f + static_cast<float>(b), 6.0f, 3.0f);
        rig.filter.process();
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace

namespace {

// Through the engine: formant filter, frequency shifter and ring modulator patched in a chain by
// cables; the wheel feeds the formant filter, and the vowel reaches the editor's read-out.
TEST(FormantFilterInEngine, PatchedChainRendersAndTheVowelReachesTheReadOut) {
    engine::SynthEngine synth;
    engine::EngineMessage message;
    message.setI(1, 2);
    ASSERT_EQ(synth.init(message), 0);
    synth.connect(83, 187);  // OUT_MOLETTE into INPUT_AUDIO_FORMANT
    synth.connect(153, 201); // OUT_FORMANT into INPUT_BOD_SHIFT
    synth.connect(154, 183); // OUT_A_BOD_SHIFT into INPUT_AUDIO_RINGMOD
    // This cable closes a loop, since the ring modulator at the end of the chain feeds the vowel
    // input of the filter at its start.
    synth.connect(152, 200); // OUT_RINGMOD into INPUT_VM_FORMANT
    std::vector<float> left(kBlockSize), right(kBlockSize);
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            int frames = kBlockSize, more = 0;
            synth.renderReplacing(left.data(), right.data(), frames, more);
        }
    };
    render(1);
    ASSERT_TRUE(synth.formantFilter().isActive());
    ASSERT_TRUE(synth.frequencyShifter().isActive());
    ASSERT_TRUE(synth.ringModulator().isActive());
    // Voice states go straight to the three modules, without a note being played. The slots
    // differ: voice and state are 3 and 4 here, 12 and 13 in the shifter, 11 and 12 in the ring
    // modulator.
    synth.formantFilter().message(ModuleMessage{}.setI(3, 0).setI(4, engine::kVoicePlaying),
                                  FormantFilter::kCodeVoiceState);
    synth.frequencyShifter().message(ModuleMessage{}.setI(12, 0).setI(13, engine::kVoicePlaying),
                                     engine::FrequencyShifter::kCodeVoiceState);
    synth.ringModulator().message(ModuleMessage{}.setI(11, 0).setI(12, engine::kVoicePlaying),
                                  engine::RingModulator::kCodeVoiceState);
    synth.formantFilter().message(ModuleMessage{}.setF(8, 0.5f), FormantFilter::kCodeVowel);
    synth.frequencyShifter().message(ModuleMessage{}.setF(6, 100.0f).setI(10, 1).setF(11, 0.5f),
                                     engine::FrequencyShifter::kCodeSettings);
    message.setF(54, 1.0f);
    synth.message(message, 37); // the wheel up
    render(50);
    float f = 0, g = 0, q = 0;
    // The values are those of vowel 2, chosen by the setting 0.5, and are read through the
    // engine's display call instead of the filter itself.
    synth.getFormantDisplay(0, f, g, q);
    EXPECT_EQ(f, 2430.0f);
    EXPECT_EQ(g, 15.0f);
    EXPECT_EQ(q, 12.0f);
    // Acquiring the output gives the test a port to read voice 0 from; it is paired with the
    // release after the loop.
    const engine::VoicePort* ring = synth.ringModulator().acquireOutput(4, 0);
    ASSERT_NE(ring, nullptr);
    double energy = 0.0;
    for (int b = 0; b < 20; ++b) {
        render(1);
        for (int i = 0; i < kBlockSize; ++i) {
            ASSERT_TRUE(std::isfinite(ring->data[i]));
            energy += ring->data[i] * ring->data[i];
        }
    }
    EXPECT_GT(energy, 0.0) << "the wheel's step passes the chain";
    synth.ringModulator().releaseOutput(4, 0);
    synth.releaseAll();
}

} // namespace
