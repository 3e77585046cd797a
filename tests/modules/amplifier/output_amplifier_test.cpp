/*
 * Drives an OutputAmplifier through its messages and ports and compares the rendered samples with
 * closed formulas, with a second amplifier or with a separate saturator. The shared fixture owns
 * the port buffers: a test sets voices playing, lets the level glide settle, writes a block of
 * input, calls process() and copies the output before the next call can overwrite it. That order
 * matters, because the level starts at zero and filter and gain states carry over from block to
 * block. One test goes without the fixture to follow the active flag, and one counts allocations
 * and locks while rendering.
 */
#include "engine/dsp/saturator.h"
#include "engine/modules/output_amplifier.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::OutputAmplifier;
using engine::VoicePort;

using Buffer = std::array<float, kBufferLength>;

// An amplifier with every voice's audio and envelope inputs fed from the rig's buffers and every
// output acquired, as the engine does.
class Rig {
public:
    // init runs at 44100 and another rate is set afterwards through setSampleRate, so rigs at
    // 48000 or 96000 also go through the rate change. The ports hold raw pointers into this
    // object's arrays, so a rig must stay where it was built: the ports of a copy would still
    // point into the original.
    explicit Rig(int voices = kMaxVoices, float rate = 44100.0f) {
        ModuleConfig c;
        c.voices = voices;
        EXPECT_EQ(amp.init(c, OutputAmplifier::kCodeInit, 44100), 0);
        if (rate != 44100.0f) amp.setSampleRate(rate);
        this->rate = rate;
        for (int v = 0; v < kMaxVoices; ++v) {
            const auto k = static_cast<std::size_t>(v);
            setPort(audioPort[k], audio[k], 0);
            setPort(envPort[k], env[k], 1);
            setPort(amPort[k], am[k], 1);
            // Filled with 1, history included, so the envelope is neutral for tests that leave it
            // alone. The AM port is only prepared here and stays unlinked until linkAm.
            env[k].fill(1.0f);
            outs[k] = amp.acquireOutput(3, v);
            amp.connectInput(OutputAmplifier::kInputAudio, &audioPort[k], v);
            amp.connectInput(OutputAmplifier::kInputEnvelope, &envPort[k], v);
        }
    }
    // Points data past the history part, so data[0] is the first sample of the current block and
    // negative indices down to -kHistoryLength reach older samples. Code that writes a block
    // through the buffer itself has to add kHistoryLength to the sample index.
    static void setPort(VoicePort& p, Buffer& b, int controlRate) {
        p.data = b.data() + kHistoryLength;
        p.historyLength = kHistoryLength;
        p.blockLength = kBlockSize;
        p.controlRate = controlRate;
    }

    void send(int code, ModuleMessage m = {}) { amp.message(m, code); }
    // The number given to setF or setI is the message slot that goes with the code being sent: 7
    // for the level in dB, 5 for the AM depth, 6 for the saturation switch, 3 and 4 for voice and
    // state.
    void level(float db) { send(OutputAmplifier::kCodeLevel, ModuleMessage{}.setF(7, db)); }
    void depth(float d) { send(OutputAmplifier::kCodeAmDepth, ModuleMessage{}.setF(5, d)); }
    void saturation(bool on) {
        send(OutputAmplifier::kCodeSaturation, ModuleMessage{}.setI(6, on ? 1 : 0));
    }
    void state(int v, int s) {
        send(OutputAmplifier::kCodeVoiceState, ModuleMessage{}.setI(3, v).setI(4, s));
    }
    void play(int v) { state(v, engine::kVoicePlaying); }
    // Sets the rate flag before connecting, so it is in place whenever the amplifier reads the
    // port. Fill am[v] first as well if the first block is to see the new values.
    void linkAm(int v, int controlRate) {
        amPort[static_cast<std::size_t>(v)].controlRate = controlRate;
        amp.connectInput(OutputAmplifier::kInputAm, &amPort[static_cast<std::size_t>(v)], v);
    }
    // Settles the level glide on its target with silent input.
    void settleLevel(float db) {
        // The input is silent only as long as nothing has been rendered, since render leaves its
        // last block in the buffers. Called first, this also keeps the DC blockers at zero while
        // 600 blocks of glide shrink the distance to the target by a factor of about exp(-60) at
        // 44100 Hz.
        level(db);
        for (int b = 0; b < 600; ++b)
            amp.process();
    }
    // Renders blocks with input(voice, sample index from now) on the given voices; returns
    // voice `keep`'s output.
    std::vector<float> render(int blocks, const std::function<float(int, int)>& input,
                              std::initializer_list<int> voices, int keep) {
        // The sample index starts at 0 in each call, so two equal calls in a row feed identical
        // samples, and a difference between their outputs comes from state kept inside the
        // amplifier. Voices outside the list keep the block last written to their buffers.
        std::vector<float> y;
        for (int b = 0; b < blocks; ++b) {
            for (int v : voices)
                for (int i = 0; i < kBlockSize; ++i)
                    audio[static_cast<std::size_t>(v)]
                         [static_cast<std::size_t>(kHistoryLength + i)] =
                             input(v, b * kBlockSize + i);
            amp.process();
            y.insert(y.end(), out(keep), out(keep) + kBlockSize);
        }
        return y;
    }
    const float* out(int v) const { return outs[static_cast<std::size_t>(v)]->data; }

    OutputAmplifier amp;
    float rate = 44100.0f;
    std::array<Buffer, kMaxVoices> audio{};
    std::array<Buffer, kMaxVoices> env{};
    std::array<Buffer, kMaxVoices> am{};
    std::array<VoicePort, kMaxVoices> audioPort{};
    std::array<VoicePort, kMaxVoices> envPort{};
    std::array<VoicePort, kMaxVoices> amPort{};
    std::array<VoicePort*, kMaxVoices> outs{};
};

// The pitch rises by a tenth of freq per voice number, so voice 10 runs at twice freq and a voice
// that picked up another's samples or state would show it. The phase step assumes 44100 Hz
// whatever the rig's rate is.
std::function<float(int, int)> sine(double freq, double amp) {
    return [freq, amp](int v, int n) {
        return static_cast<float>(
            amp * std::sin(2.0 * std::numbers::pi * freq * (1.0 + 0.1 * v) * n / 44100.0));
    };
}

// A NaN sample is passed over, because std::max keeps p when the comparison with NaN is false.
// Tests that could produce NaN must check isfinite before relying on this.
float peak(const std::vector<float>& y, std::size_t from = 0) {
    float p = 0.0f;
    for (std::size_t i = from; i < y.size(); ++i)
        p = std::max(p, std::fabs(y[i]));
    return p;
}

TEST(OutputAmplifier, SilentUntilTheFirstLevelMessageThenGlides) {
    Rig rig;
    rig.play(0);
    const std::vector<float> before = rig.render(20, sine(440.0, 0.5), {0}, 0);
    EXPECT_EQ(peak(before), 0.0f);

    rig.level(0.0f);
    const double kLevel = 1.0 - std::exp(-44.0 / 441.0); // 10 ms, once per block
    for (int b = 1; b <= 30; ++b) {
        rig.render(1, sine(440.0, 0.5), {0}, 0);
        // With 44 samples per block and a time constant of 441, the glide from 0 to 1 follows 1 -
        // exp(-44 * b / 441): about 0.095 after one block, 0.631 after ten and 0.950 after thirty.
        if (b == 1 || b == 10 || b == 30) {
            EXPECT_NEAR(rig.amp.level(), 1.0 - std::pow(1.0 - kLevel, b), 1e-5) << b;
        }
    }
    EXPECT_GT(peak(rig.render(5, sine(440.0, 0.5), {0}, 0)), 0.4f);

    // -20 dB is 10^(-20 / 20) = 0.1. After 400 blocks what is left of the glide lies far below the
    // tolerance.
    rig.level(-20.0f);
    for (int b = 0; b < 400; ++b)
        rig.amp.process();
    EXPECT_NEAR(rig.amp.level(), 0.1, 1e-6);
}

// The DC blocker's pole is 10^(-16 / rate): a step decays to 0.1 after rate / 16 samples.
TEST(OutputAmplifier, DcBlockerDecaysWithItsCorner) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        Rig rig(kMaxVoices, rate);
        rig.play(0);
        // With level and envelope at 1 the output is the blocker's own step response, and the
        // silent settling leaves its state at zero when the step arrives.
        rig.settleLevel(0.0f);
        // The larger n is rate / 8, and the integer division drops a partial block, so blocks are
        // added to reach it. At 44100 Hz, 5512 / 44 gives 125, and 127 blocks hold 5588 samples.
        const int blocks = static_cast<int>(rate / 8.0f) / kBlockSize + 2;
        const std::vector<float> y = rig.render(
            blocks, [](int, int) { return 1.0f; }, {0}, 0);
        for (int divisor : {16, 8}) {
            // At 44100 Hz the divisor 16 gives n = 2756 and a value just above 0.1, and 8 gives n
            // = 5512 and about 0.01. The first output is already a, not 1, hence the index n - 1.
            const int n = static_cast<int>(rate) / divisor; // y[n - 1] = a^n
            EXPECT_NEAR(y[static_cast<std::size_t>(n - 1)], std::pow(10.0, -16.0 * n / rate),
                        2e-3 * std::pow(10.0, -16.0 * n / rate))
                << rate << " Hz, n = " << n;
        }
    }
}

// Steady-state gain of the AM input: 10^(2 * depth * am) times the envelope.
TEST(OutputAmplifier, AmScalesTheGainExponentially) {
    struct Case {
        float depth;
        float am;
        double factor;
    };
    // Depth 0.5 with am 1 gives the exponent 2 * 0.5 * 1 = 1 and so a factor of 10; depth -1 with
    // am 0.25 gives -0.5 and about 0.316. The last two rows would give exponents of 2000000 and
    // -2000000, which are held at 8 and -8.
    const Case cases[] = {{1.0f, 1.0f, 100.0}, {1.0f, -1.0f, 0.01},
                          {0.0f, 1.0f, 1.0},   {0.5f, 1.0f, 10.0},
                          {1.0f, 0.5f, 10.0},  {-1.0f, 0.25f, 1.0 / 3.16227766},
                          {1.0f, 1e6f, 1e8},   {1.0f, -1e6f, 1e-8}};
    for (const Case& c : cases) {
        Rig plain;
        Rig modulated;
        // Both rigs get the same depth and differ only in the AM link, so dividing their outputs
        // cancels the sine, the DC blocker and the level.
        for (Rig* r : {&plain, &modulated}) {
            r->play(0);
            r->settleLevel(0.0f);
            r->depth(c.depth);
        }
        modulated.am[0].fill(c.am);
        modulated.linkAm(0, 1);
        const std::vector<float> ref = plain.render(100, sine(300.0, 0.5), {0}, 0);
        const std::vector<float> y = modulated.render(100, sine(300.0, 0.5), {0}, 0);
        // Only the last block is compared, about 100 ms in, when the 1 ms gain glide has long
        // arrived. A half wave of 300 Hz spans input samples 4337 to 4409, so the block from 4356
        // to 4399 keeps the divisor away from zero.
        for (std::size_t i = y.size() - kBlockSize; i < y.size(); i += 7)
            EXPECT_NEAR(y[i] / ref[i], c.factor, 1e-4 * c.factor)
                << "depth " << c.depth << " am " << c.am;
    }
}

TEST(OutputAmplifier, AmExponentIsLimitedSoTheGainStaysFinite) {
    // 3e38 is finite itself, but doubling it overflows a float to infinity, so it tests the limit
    // after the multiplication. Each value goes through both the audio-rate and the control-rate
    // path.
    for (float am :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN(), 3e38f}) {
        for (int controlRate : {0, 1}) {
            Rig rig;
            rig.play(0);
            rig.settleLevel(0.0f);
            rig.depth(1.0f);
            rig.am[0].fill(am);
            rig.linkAm(0, controlRate);
            const std::vector<float> y = rig.render(50, sine(300.0, 0.5), {0}, 0);
            for (float v : y)
                ASSERT_TRUE(std::isfinite(v)) << am << " control rate " << controlRate;
            EXPECT_LE(peak(y), 0.52f * 1e8f); // the sine plus the DC blocker's start
        }
    }
}

// A control-rate AM source is read once per block (am[0]) and glides per block; an audio-rate
// one glides per sample. Both with the 1 ms time constant, from a gain of 0.
TEST(OutputAmplifier, ControlRateAndAudioRateAmPaths) {
    // 1 ms at 44100 Hz, in samples. One whole block then covers 1 - exp(-44 / 44.1), about 0.631
    // of the way to the target.
    const double tau = 44.1;
    const double kBlock = 1.0 - std::exp(-kBlockSize / tau);
    for (int controlRate : {1, 0}) {
        Rig plain;
        Rig modulated;
        for (Rig* r : {&plain, &modulated}) {
            r->play(0);
            r->settleLevel(0.0f);
            r->depth(1.0f);
        }
        // am = 0 (target 1) in the first half of each block, 1 (target 100) in the second.
        for (int i = 0; i < kBlockSize; ++i)
            modulated.am[0][static_cast<std::size_t>(kHistoryLength + i)] =
                i < kBlockSize / 2 ? 0.0f : 1.0f;
        // Linked after the level has settled, yet the expected values start from a gain of 0, so
        // the blocks run before the link must not have moved the AM gain. Rendering even one block
        // between here and the comparison would spoil the formulas.
        modulated.linkAm(0, controlRate);
        const std::vector<float> ref = plain.render(1, sine(500.0, 0.5), {0}, 0);
        const std::vector<float> y = modulated.render(1, sine(500.0, 0.5), {0}, 0);
        // Sample 0 of the sine is 0 and would give 0 / 0. A half wave at 500 Hz lasts 44.1
        // samples, so the input does not cross zero again within the block.
        for (int i = 1; i < kBlockSize; ++i) {
            const double ratio = y[static_cast<std::size_t>(i)] / ref[static_cast<std::size_t>(i)];
            double expected = kBlock; // per block: one step toward 1
            if (controlRate == 0) {
                const int half = kBlockSize / 2;
                const double atHalf = 1.0 - std::exp(-half / tau);
                // The second half starts from the gain the first half reached. With 22 samples
                // each, atHalf is about 0.393, sample 22 expects about 2.63 and sample 43 about
                // 39.5.
                expected = i < half ? 1.0 - std::exp(-(i + 1) / tau)
                                    : 100.0 - (100.0 - atHalf) * std::exp(-(i + 1 - half) / tau);
            }
            EXPECT_NEAR(ratio, expected, 2e-4 * expected)
                << "control rate " << controlRate << " sample " << i;
        }
    }
}

// Every voice is saturated, each through its own channel: the amplifier's output equals its
// unsaturated output run through a saturator of its own.
TEST(OutputAmplifier, SaturationActsOnEveryVoiceWithItsOwnState) {
    Rig clean;
    Rig saturated;
    for (Rig* r : {&clean, &saturated}) {
        for (int v = 0; v < kMaxVoices; ++v)
            r->play(v);
        r->settleLevel(0.0f);
    }
    saturated.saturation(true);
    std::array<std::vector<float>, kMaxVoices> yClean;
    std::array<std::vector<float>, kMaxVoices> ySat;
    const auto input = sine(200.0, 4.0);
    // The blocks are run by hand because render returns one voice only, while here the outputs of
    // all voices are collected from the same process() calls.
    for (int b = 0; b < 40; ++b) {
        for (Rig* r : {&clean, &saturated})
            for (int v = 0; v < kMaxVoices; ++v)
                for (int i = 0; i < kBlockSize; ++i)
                    r->audio[static_cast<std::size_t>(v)]
                            [static_cast<std::size_t>(kHistoryLength + i)] =
                        input(v, b * kBlockSize + i);
        clean.amp.process();
        saturated.amp.process();
        for (int v = 0; v < kMaxVoices; ++v) {
            yClean[static_cast<std::size_t>(v)].insert(yClean[static_cast<std::size_t>(v)].end(),
                                                       clean.out(v), clean.out(v) + kBlockSize);
            ySat[static_cast<std::size_t>(v)].insert(ySat[static_cast<std::size_t>(v)].end(),
                                                     saturated.out(v),
                                                     saturated.out(v) + kBlockSize);
        }
    }
    for (int v : {0, 1, 2, 17, 31}) {
        const auto k = static_cast<std::size_t>(v);
        EXPECT_GT(peak(yClean[k], 400), 3.5f) << v;
        EXPECT_LT(peak(ySat[k], 400), 1.49f) << v;
        EXPECT_GT(peak(ySat[k], 400), 1.3f) << v;
        // A saturator with a single channel takes the whole clean run in one call, while the
        // amplifier worked block by block. The match therefore also shows that each voice's
        // saturator state survives block borders and that saturation comes after the gain and the
        // DC blocker.
        engine::dsp::Saturator alone;
        ASSERT_EQ(alone.init(44100.0f, 1), 0);
        std::vector<float> expected = yClean[k];
        alone.process(expected.data(), static_cast<int>(expected.size()), 0);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(ySat[k][i], expected[i], 1e-5) << "voice " << v << " sample " << i;
    }
}

// An idle voice keeps its output and restarts its DC blocker and saturator from zero.
TEST(OutputAmplifier, IdleVoicesKeepTheirOutputAndRestartClean) {
    for (bool saturation : {false, true}) {
        Rig rig;
        Rig fresh;
        for (Rig* r : {&rig, &fresh}) {
            r->saturation(saturation);
            r->play(3);
            r->settleLevel(0.0f);
        }
        const auto input = sine(700.0, 2.0);
        // A constant input charges the DC blocker, so leftover state would show in the comparison
        // with the fresh rig below.
        rig.render(
            30, [](int, int) { return 1.5f; }, {3}, 3);
        const std::vector<float> last(rig.out(3), rig.out(3) + kBlockSize);
        rig.state(3, engine::kVoiceIdle);
        // The voice is fed a sine now, so an output that still equals the copy taken before shows
        // that the block was not rendered.
        const std::vector<float> kept = rig.render(3, input, {3}, 3);
        for (int b = 0; b < 3; ++b)
            EXPECT_TRUE(std::equal(last.begin(), last.end(), kept.begin() + b * kBlockSize));

        rig.play(3);
        // The comparison is exact although this rig has run 33 blocks more than the fresh one. It
        // relies on the level glide having come to rest in settleLevel.
        EXPECT_EQ(rig.render(10, input, {3}, 3), fresh.render(10, input, {3}, 3))
            << "saturation " << saturation;
    }
}

TEST(OutputAmplifier, ProcessAllFlagRunsIdleVoices) {
    Rig rig;
    rig.settleLevel(0.0f);
    // Voice 4 is never set playing in this test, so it can sound only through the process-all
    // flag. Once the flag is taken back its output freezes, and a 900 Hz input leaves the same
    // samples as the 440 Hz one.
    rig.send(OutputAmplifier::kCodeProcessAll);
    EXPECT_GT(peak(rig.render(5, sine(440.0, 0.5), {4}, 4)), 0.3f);
    rig.send(OutputAmplifier::kCodeProcessPlaying);
    const std::vector<float> frozen = rig.render(1, sine(440.0, 0.5), {4}, 4);
    EXPECT_EQ(rig.render(1, sine(900.0, 0.5), {4}, 4), frozen);
}

TEST(OutputAmplifier, VoicesAboveALoweredCountPlayOut) {
    Rig rig(8);
    rig.settleLevel(0.0f);
    rig.play(6);
    rig.send(OutputAmplifier::kCodeVoiceCount, ModuleMessage{}.setI(0, 4));
    EXPECT_EQ(rig.amp.voices(), 4);
    const auto input = sine(440.0, 0.5);
    const std::vector<float> a = rig.render(1, input, {6}, 6);
    // Both calls feed the same samples, so the outputs differ only because the DC blocker carried
    // its state on. For an idle voice the two blocks would be equal, which is the check two steps
    // below.
    EXPECT_NE(rig.render(1, input, {6}, 6), a); // still processed
    rig.state(6, engine::kVoiceIdle);           // reaches voice 6, not voice 3
    const std::vector<float> b = rig.render(1, input, {6}, 6);
    EXPECT_EQ(rig.render(1, input, {6}, 6), b);
    rig.play(7); // set playing once no voice above the count runs any more
    const std::vector<float> c = rig.render(1, input, {7}, 7);
    EXPECT_NE(rig.render(1, input, {7}, 7), c);

    // A count above the maximum is cut to kMaxVoices rather than refused.
    rig.send(OutputAmplifier::kCodeVoiceCount, ModuleMessage{}.setI(0, 99));
    EXPECT_EQ(rig.amp.voices(), kMaxVoices);
}

TEST(OutputAmplifier, WithoutAnEnvelopeLinkTheVoiceIsSilent) {
    Rig rig;
    rig.play(2);
    rig.settleLevel(0.0f);
    // A missing envelope counts as a gain of 0, not 1. The input was silent up to here, so no
    // earlier sound remains and the peak can be compared with exactly 0.
    rig.amp.disconnectInput(OutputAmplifier::kInputEnvelope, 2);
    EXPECT_EQ(peak(rig.render(4, sine(440.0, 0.5), {2}, 2)), 0.0f);
}

TEST(OutputAmplifier, LevelMessagesOutsideTheNumbersAreIgnored) {
    Rig rig;
    rig.level(-6.0f);
    for (float db :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
        // The first bad value arrives before the glide toward -6 dB has begun, so the earlier
        // target has to survive it. 1e30 is finite, but as a gain in dB it would overflow.
        rig.level(db);
        for (int b = 0; b < 400; ++b)
            rig.amp.process();
        EXPECT_NEAR(rig.amp.level(), std::pow(10.0, -0.3), 1e-5) << db;
    }
    rig.level(-std::numeric_limits<float>::infinity()); // silence is a level
    // Falling from 0.5 to below 1e-30 takes about 690 blocks of the 10 ms glide, so the 400 used
    // above would not be enough.
    for (int b = 0; b < 2000; ++b)
        rig.amp.process();
    EXPECT_LT(rig.amp.level(), 1e-30f);
}

// Active once the output is acquired and an audio input is linked; inactive when the audio
// inputs are gone or the output is released, and then the outputs are zeroed once.
TEST(OutputAmplifier, ActiveFlagRules) {
    OutputAmplifier amp;
    ModuleConfig c;
    c.voices = kMaxVoices;
    ASSERT_EQ(amp.init(c, OutputAmplifier::kCodeInit, 44100), 0);
    Buffer in{};
    in.fill(0.5f);
    Buffer gain{};
    gain.fill(1.0f);
    VoicePort src;
    VoicePort env;
    Rig::setPort(src, in, 0);
    Rig::setPort(env, gain, 1);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool active;
    };
    VoicePort* out = nullptr;
    // The steps build on each other and cannot be reordered. The audio links number 1, 2, 2, 1 and
    // 0 up to "no audio link"; if linking voice 1 again counted as a third link, one would remain
    // there and the flag would stay set.
    const Step steps[] = {
        {"envelope link only", [&] { amp.connectInput(OutputAmplifier::kInputEnvelope, &env, 0); },
         false},
        {"audio without output", [&] { amp.connectInput(OutputAmplifier::kInputAudio, &src, 0); },
         false},
        {"output acquired", [&] { out = amp.acquireOutput(3, 0); }, true},
        {"second audio link", [&] { amp.connectInput(OutputAmplifier::kInputAudio, &src, 1); },
         true},
        {"relinking counts once", [&] { amp.connectInput(OutputAmplifier::kInputAudio, &src, 1); },
         true},
        {"one audio link left", [&] { amp.disconnectInput(OutputAmplifier::kInputAudio, 0); },
         true},
        {"AM link changes nothing", [&] { amp.disconnectInput(OutputAmplifier::kInputAm, 1); },
         true},
        {"no audio link", [&] { amp.disconnectInput(OutputAmplifier::kInputAudio, 1); }, false},
        {"audio again", [&] { amp.connectInput(OutputAmplifier::kInputAudio, &src, 0); }, true},
        {"output released", [&] { amp.releaseOutput(3, 0); }, false},
        {"foreign kind ignored", [&] { amp.connectInput(7, &src, 2); }, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(amp.isActive(), s.active) << s.what;
    }

    // Zeroed once after going inactive.
    ModuleMessage m;
    amp.message(m.setF(7, 0.0f), OutputAmplifier::kCodeLevel);
    amp.message(ModuleMessage{}.setI(3, 0).setI(4, engine::kVoicePlaying),
                OutputAmplifier::kCodeVoiceState);
    // The steps end with voice 0's audio linked and its output released, so acquiring the output
    // is enough to make the amplifier active. The checks below go on reading through the pointer
    // from the first acquire.
    amp.acquireOutput(3, 0);
    ASSERT_TRUE(amp.isActive());
    for (int b = 0; b < 5; ++b)
        amp.process();
    // Dropping the input from 0.5 to 0 leaves the blocker decaying, so the buffer is nonzero when
    // the input is unlinked. Without that, finding zeros afterwards would prove nothing.
    in.fill(0.0f);
    amp.process(); // DC-blocker tail: nonzero
    ASSERT_NE(out->data[0], 0.0f);
    amp.disconnectInput(OutputAmplifier::kInputAudio, 0);
    amp.process();
    EXPECT_TRUE(std::all_of(out->data - kHistoryLength, out->data + kBlockSize,
                            [](float x) { return x == 0.0f; }));
}

TEST(OutputAmplifier, RendersAndTakesMessagesWithoutAllocatingOrLocking) {
    // If the counter could not see allocations, the zero counts at the end would mean nothing.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    for (int v = 0; v < kMaxVoices; ++v)
        rig.linkAm(v, v % 2);
    const auto input = sine(440.0, 3.0);
    // The rig, the AM links and the std::function are set up before counting starts, since
    // building them may allocate.
    rtcheck::Scope scope;
    rig.level(-3.0f);
    rig.depth(0.5f);
    rig.amp.setSampleRate(48000.0f);
    for (int b = 0; b < 100; ++b) {
        rig.saturation(b % 30 < 20);
        for (int v = 0; v < kMaxVoices; ++v) {
            // Each voice changes state every ten blocks, with odd and even voices opposite, so
            // starts, stops and restarts happen throughout the run. Saturation is switched on a
            // different cycle, on for 20 blocks and off for 10.
            rig.state(v, (b / 10 + v) % 2 == 0 ? engine::kVoicePlaying : engine::kVoiceIdle);
            for (int i = 0; i < kBlockSize; ++i)
                rig.audio[static_cast<std::size_t>(v)]
                         [static_cast<std::size_t>(kHistoryLength + i)] =
                    input(v, b * kBlockSize + i);
        }
        rig.amp.process();
    }
    rig.amp.disconnectInput(OutputAmplifier::kInputAudio, 0);
    rig.amp.process();
    // The counts are copied before the expectations run, so allocations made by the test framework
    // stay out of them.
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

} // namespace
