// NoiseGenerator driven directly: white statistics and independence, pink slope, the two
// one-pole filters and the cutoff mapping.
#include "engine/modules/noise_generator.h"
#include "tests/support/module_rig/port_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#if TW_HAVE_RTCHECK
#include "tests/support/rtcheck/rtcheck.h"
#endif

namespace {

using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::NoiseGenerator;
using engine::VoicePort;

constexpr double kSr = 44100.0;
constexpr double kPi = std::numbers::pi;

// A per-voice audio source whose block the test writes.
using Source = test_support::PortBuffer;

// In-place forward transform; the size must be a power of two. The first loop puts the elements in
// bit-reversed order, with j counting up from the top bit: for n = 8, i = 1, 2, 3 give j = 4, 2,
// 6. Swapping only when i < j exchanges each pair once; without that test the second visit would
// undo the first.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Joins pairs of finished transforms of length len / 2 into one of length len, which works
    // only on the reordered input. w steps through the roots of unity by repeated multiplication.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * kPi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Mean power per bin of the averaged spectrum in the octave band centred on each frequency, in dB.
std::vector<double> octaveLevels(const std::vector<float>& x, const std::vector<double>& centres) {
    // Each segment gives bins of 44100 / 16384 = 2.69 Hz. Samples after the last full segment are
    // dropped, so x needs at least 16384 of them, or the power stays 0 and the logarithm has no
    // finite value.
    constexpr std::size_t n = 16384;
    std::vector<double> power(n / 2, 0.0);
    std::vector<std::complex<double>> seg(n);
    // The Hann window in the next loop fades both ends of a segment to 0. Without it strong low
    // bands would leak into weaker high ones and flatten the measured pink slope.
    for (std::size_t start = 0; start + n <= x.size(); start += n) {
        for (std::size_t i = 0; i < n; ++i)
            seg[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * i / n));
        fft(seg);
        for (std::size_t k = 0; k < n / 2; ++k)
            power[k] += std::norm(seg[k]);
    }
    std::vector<double> level;
    for (const double f : centres) {
        // The band runs from f / sqrt 2 to f x sqrt 2. At 50 Hz these are bins 13 to 25; at 12800
        // Hz it ends near 18.1 kHz, still inside the n / 2 bins kept.
        const auto k0 = static_cast<std::size_t>(f / std::sqrt(2.0) / kSr * n);
        const auto k1 = static_cast<std::size_t>(f * std::sqrt(2.0) / kSr * n);
        const double sum = std::accumulate(power.begin() + static_cast<std::ptrdiff_t>(k0),
                                           power.begin() + static_cast<std::ptrdiff_t>(k1), 0.0);
        // Dividing by the number of bins makes white noise level across bands that double in
        // width. Neither the segment count nor the window's loss is removed, so only differences
        // between levels mean anything.
        level.push_back(10.0 * std::log10(sum / static_cast<double>(k1 - k0)));
    }
    return level;
}

// Correlation coefficient from -1 to 1, with the means removed first. b must be at least as long
// as a and should have the same length, since its mean covers all of it; a constant input would
// divide 0 by 0.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= a.size();
    mb /= b.size();
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Each test gets a fresh generator with the full number of voices. Message 38 sets a voice's state
// and message 39 both filter cutoffs in hertz.
class NoiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleConfig config;
        config.voices = kMaxVoices;
        ASSERT_EQ(noise.init(config, 36, static_cast<int>(kSr)), 0);
    }
    void voiceState(int voice, int state) {
        ModuleMessage m;
        m.setI(3, voice).setI(4, state);
        noise.message(m, 38);
    }
    void cutoffs(float low, float high) {
        ModuleMessage m;
        m.setF(5, low).setF(6, high);
        noise.message(m, 39);
    }
    // Blocks of one output of one voice, appended.
    std::vector<float> record(const VoicePort* port, int blocks) {
        // The samples are copied after each process(), because the next block overwrites the
        // port's buffer.
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            noise.process();
            out.insert(out.end(), port->data, port->data + kBlockSize);
        }
        return out;
    }

    NoiseGenerator noise;
};

TEST_F(NoiseTest, WhiteNoiseRangeMeanAndRms) {
    struct Case {
        int kind;
        int voice;
    };
    const Case cases[] = {{NoiseGenerator::kWhiteAOutput, 0},
                          {NoiseGenerator::kWhiteBOutput, 0},
                          {NoiseGenerator::kWhiteAOutput, 17},
                          {NoiseGenerator::kWhiteBOutput, 31}};
    for (const Case& c : cases) {
        const VoicePort* port = noise.acquireOutput(c.kind, c.voice);
        ASSERT_NE(port, nullptr);
        // 0 marks an audio-rate port, whose samples differ within the block, unlike the LFO's held
        // outputs.
        EXPECT_EQ(port->controlRate, 0);
        voiceState(c.voice, engine::kVoicePlaying);
        const std::vector<float> x = record(port, 5000);
        double sum = 0.0, squares = 0.0;
        for (const float s : x) {
            // Strict bounds: the ends -1 and 1 correspond to map values 0 and 1, from which the
            // map would go to 0 and stay there.
            ASSERT_GT(s, -1.0f);
            ASSERT_LT(s, 1.0f);
            sum += s;
            squares += double{s} * s;
        }
        // The map's values follow the arcsine law: mean 0, RMS 1/sqrt 2.
        EXPECT_NEAR(sum / x.size(), 0.0, 0.01) << c.kind << " voice " << c.voice;
        EXPECT_NEAR(std::sqrt(squares / x.size()), std::sqrt(0.5), 0.005)
            << c.kind << " voice " << c.voice;
    }
}

// The maps of several voices are stepped side by side; a voice's noise must not depend on
// which voices run beside it, and must start from its own seed.
TEST(NoiseVoices, EachVoiceRunsItsOwnMapsWhateverRunsBesideIt) {
    ModuleConfig config;
    config.voices = kMaxVoices;
    // Sized once, so the ports do not move after their addresses are handed out. Each voice's sine
    // has its own phase offset, so a filter that read a neighbour's source would change the
    // result.
    std::vector<Source> sources(kMaxVoices);
    for (int v = 0; v < kMaxVoices; ++v)
        for (int i = 0; i < kBufferLength; ++i)
            sources[static_cast<std::size_t>(v)].buffer[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(0.3 * i + v));
    // Builds a new generator per call, so the maps start again from their seeds. Only voice 3 is
    // recorded, whichever voices play: each block appends kinds 3 to 8 in turn, so kind 3 starts
    // at offset 0 and kind 4 at kBlockSize.
    auto run = [&](const std::vector<int>& playing) {
        NoiseGenerator noise;
        EXPECT_EQ(noise.init(config, 36, 44100), 0);
        ModuleMessage cutoffs;
        cutoffs.setF(5, 2000.0f).setF(6, 500.0f);
        noise.message(cutoffs, 39);
        std::vector<const VoicePort*> ports;
        for (int kind = 3; kind <= 8; ++kind)
            ports.push_back(noise.acquireOutput(kind, 3));
        for (int v : playing) {
            noise.connectInput(NoiseGenerator::kLowPassInput,
                               &sources[static_cast<std::size_t>(v)].port, v);
            noise.connectInput(NoiseGenerator::kHighPassInput,
                               &sources[static_cast<std::size_t>(v)].port, v);
            ModuleMessage m;
            m.setI(3, v).setI(4, engine::kVoicePlaying);
            noise.message(m, 38);
        }
        std::vector<float> out;
        for (int b = 0; b < 20; ++b) {
            noise.process();
            for (const VoicePort* p : ports)
                out.insert(out.end(), p->data, p->data + kBlockSize);
        }
        return out;
    };
    const std::vector<float> alone = run({3});
    // Compared exactly, sample for sample: once with voice 3 among direct neighbours, once with a
    // single distant voice beside it.
    EXPECT_EQ(run({0, 1, 2, 3, 4, 5, 6, 7, 8}), alone);
    EXPECT_EQ(run({3, 31}), alone);

    // Voice 3's seeds are 0.13 and 0.63. The map steps before it is output, so the first samples
    // are 2 x 0.4524 - 1 = -0.095 and 2 x 0.9324 - 1 = 0.865.
    double a = 0.1 + 0.01 * 3, b = 0.6 + 0.01 * 3;
    for (int i = 0; i < kBlockSize; ++i) {
        // The factor just below 4 keeps the value under 1, as x (1 - x) is at most 1/4. The
        // products must keep this order: the map roughly doubles a rounding difference per step,
        // so over 44 samples one of 1e-16 would grow to about 0.002 and fail the comparison.
        a = 4.0 * (0.9999999 + 3e-10) * a * (1.0 - a);
        b = 4.0 * (0.9999998 + 3e-10) * b * (1.0 - b);
        ASSERT_FLOAT_EQ(alone[static_cast<std::size_t>(i)], static_cast<float>(2.0 * a - 1.0));
        ASSERT_FLOAT_EQ(alone[static_cast<std::size_t>(kBlockSize + i)],
                        static_cast<float>(2.0 * b - 1.0));
    }
}

TEST_F(NoiseTest, VoicesAndMapsAreDecorrelated) {
    const VoicePort* a0 = noise.acquireOutput(NoiseGenerator::kWhiteAOutput, 0);
    const VoicePort* b0 = noise.acquireOutput(NoiseGenerator::kWhiteBOutput, 0);
    const VoicePort* a1 = noise.acquireOutput(NoiseGenerator::kWhiteAOutput, 1);
    const VoicePort* b9 = noise.acquireOutput(NoiseGenerator::kWhiteBOutput, 9);
    // Only these voices start, all before the first block, so the four recordings line up sample
    // by sample.
    for (int v : {0, 1, 9})
        voiceState(v, engine::kVoicePlaying);
    std::vector<float> xa0, xb0, xa1, xb9;
    for (int b = 0; b < 3000; ++b) {
        noise.process();
        xa0.insert(xa0.end(), a0->data, a0->data + kBlockSize);
        xb0.insert(xb0.end(), b0->data, b0->data + kBlockSize);
        xa1.insert(xa1.end(), a1->data, a1->data + kBlockSize);
        xb9.insert(xb9.end(), b9->data, b9->data + kBlockSize);
    }
    struct Case {
        const char* what;
        const std::vector<float>& x;
        const std::vector<float>& y;
    };
    // The same recording shifted by one sample; head drops the last sample so that both have the
    // same length.
    const std::vector<float> lagged(xa0.begin() + 1, xa0.end());
    const std::vector<float> head(xa0.begin(), xa0.end() - 1);
    const Case cases[] = {{"voice 0 vs voice 1", xa0, xa1},
                          {"map A vs map B", xa0, xb0},
                          {"B of voice 0 vs B of voice 9", xb0, xb9},
                          {"A vs B across voices", xa1, xb9},
                          {"successive samples", head, lagged}};
    // With 132000 samples, independent noise gives correlations of around 1 / sqrt(132000) =
    // 0.003, so 0.02 leaves ample room for chance.
    for (const Case& c : cases)
        EXPECT_LT(std::fabs(correlation(c.x, c.y)), 0.02) << c.what;
    // Own seeds: the voices differ from their first sample on, not only once the maps diverge.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(std::fabs(xa0[static_cast<std::size_t>(i)] - xa1[static_cast<std::size_t>(i)]),
                  0.01f)
            << "sample " << i;
}

// Octave levels relative to the 1.6 kHz octave: pink falls about 2.8 dB per octave from
// 100 Hz up (less below, where the slowest section is weak), white stays flat.
TEST_F(NoiseTest, PinkFallsAboutThreeDecibelsPerOctaveWhiteIsFlat) {
    const VoicePort* white = noise.acquireOutput(NoiseGenerator::kWhiteAOutput, 2);
    const VoicePort* pinkA = noise.acquireOutput(NoiseGenerator::kPinkAOutput, 2);
    const VoicePort* pinkB = noise.acquireOutput(NoiseGenerator::kPinkBOutput, 2);
    voiceState(2, engine::kVoicePlaying);
    std::vector<float> w, pa, pb;
    // About 24 seconds, enough for 64 segments in the averaged spectrum, which steadies the 50 Hz
    // band with its mere 13 bins.
    for (int b = 0; b < 24000; ++b) {
        noise.process();
        w.insert(w.end(), white->data, white->data + kBlockSize);
        pa.insert(pa.end(), pinkA->data, pinkA->data + kBlockSize);
        pb.insert(pb.end(), pinkB->data, pinkB->data + kBlockSize);
    }
    const std::vector<double> centres = {50, 100, 200, 400, 800, 1600, 3200, 6400, 12800};
    // Expected levels in the order of centres. Entry 5 belongs to 1600 Hz, the reference, and is 0
    // by definition; the checks subtract la[5], lb[5] and lw[5] accordingly.
    const double pink[] = {13.25, 10.94, 8.42, 5.66, 2.88, 0.0, -2.93, -5.87, -8.86};
    const std::vector<double> lw = octaveLevels(w, centres);
    const std::vector<double> la = octaveLevels(pa, centres);
    const std::vector<double> lb = octaveLevels(pb, centres);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        EXPECT_NEAR(la[i] - la[5], pink[i], 0.75) << "pink A, " << centres[i] << " Hz";
        EXPECT_NEAR(lb[i] - lb[5], pink[i], 0.75) << "pink B, " << centres[i] << " Hz";
        EXPECT_NEAR(lw[i] - lw[5], 0.0, 0.75) << "white, " << centres[i] << " Hz";
    }
    // The two pink outputs of one voice must not be copies of each other, even though they have
    // the same spectrum.
    EXPECT_LT(std::fabs(correlation(pa, pb)), 0.05);
}

// The filters' -3 dB points follow from c = (2 f / sr - 1)^2 for the one-pole responses:
// low-pass cos w = (1 + c^2 - 2 (1 - c)^2) / 2c, high-pass cos w = (1 - 3 c^2) / (2c - 4 c^2).
TEST_F(NoiseTest, FiltersReachMinus3DecibelsWhereTheirCoefficientPutsThem) {
    Source src;
    const VoicePort* lp = noise.acquireOutput(NoiseGenerator::kLowPassOutput, 0);
    const VoicePort* hp = noise.acquireOutput(NoiseGenerator::kHighPassOutput, 0);
    noise.connectInput(NoiseGenerator::kLowPassInput, &src.port, 0);
    noise.connectInput(NoiseGenerator::kHighPassInput, &src.port, 0);
    voiceState(0, engine::kVoicePlaying);

    // Measures the gain at one frequency as output power over input power, hence 10 and not 20
    // times the logarithm. The source block is written before process() so that the filters read
    // it in the same block. The first 200 blocks are left out, which also removes the remains of
    // the tone measured before.
    auto gainDb = [&](double hz, const VoicePort* out) {
        double phase = 0.0, in2 = 0.0, out2 = 0.0;
        for (int b = 0; b < 600; ++b) {
            for (int i = 0; i < kBlockSize; ++i) {
                src.port.data[i] = static_cast<float>(std::sin(phase));
                phase += 2.0 * kPi * hz / kSr;
            }
            noise.process();
            if (b < 200) continue; // the coefficient glide and the filter settle
            for (int i = 0; i < kBlockSize; ++i) {
                in2 += double{src.port.data[i]} * src.port.data[i];
                out2 += double{out->data[i]} * out->data[i];
            }
        }
        return 10.0 * std::log10(out2 / in2);
    };
    struct Case {
        float cutoff;
        double lowPassMinus3; // Hz
        double highPassMinus3;
    };
    // For 1000 Hz, c = (2000 / 44100 - 1)^2 = 0.91135. The low-pass formula gives cos w = 0.99569,
    // so w = 0.0929 and f = w x 44100 / (2 pi) = 652 Hz. The setting is thus not the -3 dB point,
    // and the two filters drift apart as it rises.
    const Case cases[] = {{100.0f, 63.8, 64.4}, {1000.0f, 652.0, 718.9}, {5000.0f, 3692.3, 8816.5}};
    for (const Case& c : cases) {
        cutoffs(c.cutoff, c.cutoff);
        // The coefficient worked out anew from the cutoff, to compare with the target before the
        // gains are measured.
        const double k = (2.0 * c.cutoff / kSr - 1.0) * (2.0 * c.cutoff / kSr - 1.0);
        EXPECT_NEAR(noise.lowPassTarget(), k, 1e-6);
        EXPECT_NEAR(gainDb(c.lowPassMinus3, lp), -3.01, 0.1) << "low-pass " << c.cutoff;
        // Together with the next check this fixes the direction and the steepness: an octave
        // below, the low-pass must lose less than 2 dB, an octave above more than 4.5 dB. The
        // high-pass checks mirror this.
        EXPECT_GT(gainDb(c.lowPassMinus3 / 2.0, lp), -2.0) << "low-pass " << c.cutoff;
        EXPECT_LT(gainDb(c.lowPassMinus3 * 2.0, lp), -4.5) << "low-pass " << c.cutoff;
        EXPECT_NEAR(gainDb(c.highPassMinus3, hp), -3.01, 0.1) << "high-pass " << c.cutoff;
        EXPECT_LT(gainDb(c.highPassMinus3 / 2.0, hp), -4.5) << "high-pass " << c.cutoff;
        // The cap keeps the test tone below the Nyquist frequency of 22050 Hz.
        EXPECT_GT(gainDb(std::min(c.highPassMinus3 * 2.0, 20000.0), hp), -2.6)
            << "high-pass " << c.cutoff;
    }
}

TEST_F(NoiseTest, CutoffsAreClampedSoTheCoefficientStaysWithinZeroAndOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float cutoff;
        double target;
    };
    // The target is (2 f / sr - 1)^2 with f held between 0 and 22050 Hz; 11025 Hz gives (-0.5)^2 =
    // 0.25. Unclamped, -300 Hz would give 1.027, beyond 1, and 30000 Hz would rise again to 0.13.
    // NaN counts as 0 Hz.
    const Case cases[] = {
        {0.0f, 1.0}, {-300.0f, 1.0}, {22050.0f, 0.0}, {30000.0f, 0.0},
        {inf, 0.0},  {nan, 1.0},     {-inf, 1.0},     {11025.0f, 0.25},
    };
    for (const Case& c : cases) {
        // No block runs in between: the message sets the targets at once, and only the
        // coefficients glide.
        cutoffs(c.cutoff, c.cutoff);
        EXPECT_NEAR(noise.lowPassTarget(), c.target, 1e-6) << c.cutoff;
        EXPECT_NEAR(noise.highPassTarget(), c.target, 1e-6) << c.cutoff;
    }
}

TEST_F(NoiseTest, CoefficientsGlideAndFollowTheSampleRate) {
    // An output in use makes the module active for the blocks that follow.
    noise.acquireOutput(NoiseGenerator::kLowPassOutput, 0);
    cutoffs(11025.0f, 0.0f);
    // Share of the remaining distance covered per block for a time constant of 5 ms: 1 - exp(-44 /
    // 220.5) = 0.181. The coefficient starts at 1 and the target is 0.25, so the first block ends
    // at 1 - 0.75 x 0.181 = 0.864.
    const double k = 1.0 - std::exp(-kBlockSize / (kSr * 0.005));
    noise.process();
    EXPECT_NEAR(noise.lowPassCoefficient(), 1.0 - 0.75 * k, 1e-6);
    for (int b = 0; b < 200; ++b)
        noise.process();
    EXPECT_NEAR(noise.lowPassCoefficient(), 0.25, 1e-5);
    // At 88200 Hz the same cutoff in hertz is a quarter of the Nyquist frequency.
    noise.setSampleRate(88200.0f);
    // (2 x 11025 / 88200 - 1)^2 = 0.75^2 = 0.5625. The generator has to remember the cutoff in
    // hertz, since no new message was sent.
    EXPECT_NEAR(noise.lowPassTarget(), 0.5625, 1e-6);
    cutoffs(11025.0f, 0.0f); // repeated: nothing changes
    EXPECT_NEAR(noise.lowPassTarget(), 0.5625, 1e-6);
    EXPECT_NEAR(noise.highPassTarget(), 1.0, 1e-6);
}

TEST_F(NoiseTest, IdleVoicesAndUnpatchedInputsKeepTheirBlocksLastReleaseClears) {
    Source src;
    std::fill(src.buffer.begin(), src.buffer.end(), 0.5f);
    const VoicePort* white = noise.acquireOutput(NoiseGenerator::kWhiteAOutput, 4);
    const VoicePort* lp = noise.acquireOutput(NoiseGenerator::kLowPassOutput, 4);
    const VoicePort* hp = noise.acquireOutput(NoiseGenerator::kHighPassOutput, 4);
    // Only the low-pass gets a source. The high-pass output is taken too, but without an input its
    // block must stay at 0.
    noise.connectInput(NoiseGenerator::kLowPassInput, &src.port, 4);
    cutoffs(1000.0f, 1000.0f);
    voiceState(4, engine::kVoicePlaying);
    for (int b = 0; b < 10; ++b)
        noise.process();
    // A copy, because the port's buffer itself is what the next blocks may change.
    const std::vector<float> lastWhite(white->data, white->data + kBlockSize);
    EXPECT_NE(lp->data[0], 0.0f);
    for (int i = 0; i < kBlockSize; ++i)
        EXPECT_EQ(hp->data[i], 0.0f) << "no source patched";

    // An idle voice is skipped, so its block keeps the last noise and is not silenced, unlike the
    // LFO's idle voices, whose gain of 0 zeroes their blocks.
    voiceState(4, engine::kVoiceIdle);
    noise.process();
    EXPECT_TRUE(std::equal(lastWhite.begin(), lastWhite.end(), white->data)) << "idle holds";
    voiceState(4, engine::kVoicePlaying);
    noise.process();
    EXPECT_FALSE(std::equal(lastWhite.begin(), lastWhite.end(), white->data));

    // Valid kinds run from 3 to 8. The refused ones must not count as uses, or the module would
    // still be active after the three releases below.
    EXPECT_EQ(noise.acquireOutput(9, 4), nullptr);
    EXPECT_EQ(noise.acquireOutput(2, 4), nullptr);
    noise.releaseOutput(NoiseGenerator::kWhiteAOutput, 4);
    noise.releaseOutput(NoiseGenerator::kLowPassOutput, 4);
    EXPECT_TRUE(noise.isActive());
    noise.releaseOutput(NoiseGenerator::kHighPassOutput, 4);
    EXPECT_FALSE(noise.isActive());
    // The clearing happens in the first block after the last release and covers the history as
    // well.
    noise.process();
    for (int i = -kHistoryLength; i < kBlockSize; ++i) {
        EXPECT_EQ(white->data[i], 0.0f);
        EXPECT_EQ(lp->data[i], 0.0f);
    }
}

TEST_F(NoiseTest, RenderingAllocatesNothing) {
#if TW_HAVE_RTCHECK
    // Allocated here, with the ports and connections, before the scope starts counting. Its size
    // never changes afterwards, so the connected port addresses stay valid.
    std::vector<Source> src(kMaxVoices);
    for (int v = 0; v < kMaxVoices; ++v) {
        for (int kind = 3; kind <= 8; ++kind)
            noise.acquireOutput(kind, v);
        noise.connectInput(NoiseGenerator::kLowPassInput, &src[v].port, v);
        noise.connectInput(NoiseGenerator::kHighPassInput, &src[v].port, v);
    }
    rtcheck::Scope scope;
    cutoffs(800.0f, 300.0f);
    for (int v = 0; v < kMaxVoices; ++v)
        voiceState(v, engine::kVoicePlaying);
    for (int b = 0; b < 200; ++b)
        noise.process();
    // Inside the scope as well, so a change of sample rate must not allocate or lock either.
    noise.setSampleRate(48000.0f);
    noise.process();
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
#else
    GTEST_SKIP() << "the allocation counter is not part of this build";
#endif
}

} // namespace
