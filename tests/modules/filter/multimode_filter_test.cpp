#include "tests/modules/filter/filter_rig.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace filter_test {
namespace {

constexpr int kLatency = MultimodeFilter::kLookahead;
constexpr double kBelowFloor = -1000.0; // expected: below -80 dB

// Settles for 0.5 s, then measures the gain at hz over 0.2 s (whole periods of every test
// frequency that divides 44100 / 441).
double gainDb(FilterRig& rig, double hz, double rate = kRate) {
    const int settle = static_cast<int>(rate / 2);
    const int n = static_cast<int>(rate / 5);
    const std::vector<float> out = rig.run(settle + n, sine(hz, 1.0, rate));
    return toDb(amplitudeAt(out, hz, settle, n, rate));
}

// ---------------------------------------------------------------------------------------------
// Responses

struct BiquadCase {
    int mode;
    float cutoff;
    float resonance;
    float gain;
    double atCutoff, atHalf, atDouble; // dB at fc, fc/2, 2fc
    float rate = kRate;
};

class BiquadResponse : public ::testing::TestWithParam<BiquadCase> {};

TEST_P(BiquadResponse, MagnitudeAtCutoffHalfAndDouble) {
    const BiquadCase& c = GetParam();
    const double freqs[] = {c.cutoff, c.cutoff / 2.0, c.cutoff * 2.0};
    const double expected[] = {c.atCutoff, c.atHalf, c.atDouble};
    for (int k = 0; k < 3; ++k) {
        FilterRig rig(c.rate);
        rig.set(0, c.mode, c.cutoff, c.resonance, c.gain);
        rig.play(0);
        const double db = gainDb(rig, freqs[k], c.rate);
        if (expected[k] == kBelowFloor)
            EXPECT_LT(db, -80.0) << "at " << freqs[k] << " Hz";
        else
            EXPECT_NEAR(db, expected[k], 0.02) << "at " << freqs[k] << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BiquadResponse,
    ::testing::Values(BiquadCase{6, 1000, 0, 0, -3.012, -0.263, -12.389}, // low-pass
                      BiquadCase{6, 5000, 0, 0, -3.012, -0.232, -14.777}, // low-pass, warped
                      BiquadCase{6, 1000, 5, 0, 15.128, 2.433, -9.718},   // resonant
                      BiquadCase{6, 1000, 0, 0, -3.012, -0.263, -12.376, 48000.0f},
                      BiquadCase{5, 1000, 0, 0, -3.012, -12.326, -0.259}, // high-pass
                      BiquadCase{5, 200, 0, 0, -3.012, -12.306, -0.264},  //
                      BiquadCase{7, 1000, 0, 0, 0.0, -0.001, -0.001},     // band-pass, wide
                      BiquadCase{7, 1000, 10, 0, 0.0, -23.568, -23.623},  // band-pass, narrow
                      BiquadCase{10, 1000, 0, 0, kBelowFloor, -36.461, -36.405}, // notch
                      BiquadCase{10, 1000, 5, 0, kBelowFloor, -0.076, -0.075},   //
                      BiquadCase{4, 1000, 2, 12, 12.0, 3.920, 3.890},            // bell
                      BiquadCase{4, 1000, 2, -12, -12.0, -3.920, -3.890},        // bell cut mirrors
                      BiquadCase{8, 1000, 0, 6, 3.963, 0.699, 5.808},            // high shelf
                      BiquadCase{9, 1000, 0, 6, 3.963, 5.805, 0.690},            // low shelf
                      BiquadCase{9, 1000, 0, -6, -3.963, -5.805, -0.690}));

struct LadderCase {
    float resonance;
    double dc, atCutoff, atHalf, atDouble;
};

class ResonantLowPassResponse : public ::testing::TestWithParam<LadderCase> {};

TEST_P(ResonantLowPassResponse, DcAndMagnitudeAroundCutoff) {
    const LadderCase& c = GetParam();
    {
        FilterRig rig;
        rig.set(0, 12, 1000, c.resonance);
        rig.play(0);
        const std::vector<float> out = rig.run(22050, constant(0.25f));
        EXPECT_NEAR(toDb(out.back() / 0.25), c.dc, 0.01);
    }
    const double freqs[] = {1000.0, 500.0, 2000.0};
    const double expected[] = {c.atCutoff, c.atHalf, c.atDouble};
    for (int k = 0; k < 3; ++k) {
        FilterRig rig;
        rig.set(0, 12, 1000, c.resonance);
        rig.play(0);
        EXPECT_NEAR(gainDb(rig, freqs[k]), expected[k], 0.02) << "at " << freqs[k] << " Hz";
    }
}

// Output 2y: DC gain 2 / (1 + k), gain at the cutoff 2 / (4 - k), k = 0.2 x resonance word.
INSTANTIATE_TEST_SUITE_P(Words, ResonantLowPassResponse,
                         ::testing::Values(LadderCase{0, 6.021, -6.021, 2.153, -22.080},
                                           LadderCase{5, 0.0, -3.522, 1.924, -21.993},
                                           LadderCase{10, -3.522, 0.0, -0.701, -21.918},
                                           LadderCase{15, -6.021, 6.021, -3.440, -21.856}));

struct SectionCase {
    int mode;
    float width;
    double atCutoff, atHalf, atDouble;
};

class SectionResponse : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionResponse, MagnitudeAtCutoffHalfAndDouble) {
    const SectionCase& c = GetParam();
    const double freqs[] = {1000.0, 500.0, 2000.0};
    const double expected[] = {c.atCutoff, c.atHalf, c.atDouble};
    for (int k = 0; k < 3; ++k) {
        FilterRig rig;
        rig.set(0, c.mode, 1000, 0, 0, c.width);
        rig.play(0);
        EXPECT_NEAR(gainDb(rig, freqs[k]), expected[k], 0.02) << "at " << freqs[k] << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SectionResponse,
                         ::testing::Values(SectionCase{13, 0.5f, -7.497, -18.592, -3.103},
                                           SectionCase{14, 0.5f, -5.513, -4.905, -13.332},
                                           SectionCase{14, 0.0f, -28.500, -26.629, -43.706},
                                           SectionCase{15, 0.5f, -30.416, -31.558, -14.227},
                                           SectionCase{15, 0.0f, -5.883, -5.796, -3.006}));

// ---------------------------------------------------------------------------------------------
// Lookahead

struct ModeSetting {
    int mode;
    float resonance;
    float gain;
};
constexpr ModeSetting kEveryMode[] = {{4, 2, 6},  {5, 0, 0},  {6, 0, 0},  {7, 0, 0},
                                      {8, 0, 6},  {9, 0, 6},  {10, 0, 0}, {11, 0, 0},
                                      {12, 5, 0}, {13, 0, 0}, {14, 0, 0}, {15, 0, 0}};

TEST(MultimodeFilterLatency, ImpulseAppearsFortySamplesLateInEveryMode) {
    for (const ModeSetting& m : kEveryMode) {
        FilterRig rig;
        rig.set(0, m.mode, 2000, m.resonance, m.gain);
        rig.play(0);
        const std::vector<float> out = rig.run(200, [](int n) { return n == 10 ? 1.0f : 0.0f; });
        for (int n = 0; n < 10 + kLatency; ++n)
            ASSERT_EQ(out[static_cast<std::size_t>(n)], 0.0f) << "mode " << m.mode << " n " << n;
        EXPECT_NE(out[10 + kLatency], 0.0f) << "mode " << m.mode;
    }
}

TEST(MultimodeFilterLatency, PassThroughModesAreExactDelays) {
    // Mode 11, and the gain modes at 0 dB.
    for (const ModeSetting& m : {ModeSetting{11, 7, 5}, ModeSetting{4, 3, 0}, ModeSetting{8, 0, 0},
                                 ModeSetting{9, 9, 0}}) {
        FilterRig rig;
        rig.set(0, m.mode, 1234, m.resonance, m.gain);
        rig.play(0);
        const Signal in = noise(7);
        const std::vector<float> out = rig.run(2000, in);
        for (int n = 0; n + kLatency < 2000; ++n)
            ASSERT_EQ(out[static_cast<std::size_t>(n + kLatency)], in(n))
                << "mode " << m.mode << " n " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Control paths and limits

TEST(MultimodeFilterControl, AudioRateFmMatchesBlockRateFmWhenSteady) {
    // A constant audio-rate FM source runs the per-sample path; it must build the same filter
    // as the per-block path.
    for (const ModeSetting& m : kEveryMode) {
        std::vector<float> outs[2];
        for (int r = 0; r < 2; ++r) {
            FilterRig rig;
            rig.connectFm(r == 0 ? FilterRig::Rate::Block : FilterRig::Rate::Audio, constant(0.1f));
            rig.set(0, m.mode, 800, m.resonance, m.gain, 0.3f);
            rig.play(0);
            outs[r] = rig.run(4000, noise(3));
        }
        double worst = 0.0;
        for (std::size_t n = 0; n < outs[0].size(); ++n)
            worst = std::max(worst, static_cast<double>(std::fabs(outs[0][n] - outs[1][n])));
        EXPECT_LT(worst, 1e-6) << "mode " << m.mode;
    }
}

TEST(MultimodeFilterControl, FmMixScalesTheCutoffBy512ToThePowerOfTheMix) {
    // The low-pass's -3.01 dB point moves to cutoff x 512^(g1 x fm): 1/3 is three octaves.
    struct Case {
        FilterRig::Rate rate;
        float fm;
        float g1;
        double shiftedCutoff;
    };
    const Case cases[] = {
        {FilterRig::Rate::Block, 1.0f / 3, 1.0f, 4000.0},
        {FilterRig::Rate::Audio, 1.0f / 3, 1.0f, 4000.0},
        {FilterRig::Rate::Block, 2.0f / 3, 0.5f, 4000.0},
        {FilterRig::Rate::Audio, -1.0f / 3, 1.0f, 62.5},
        {FilterRig::Rate::Block, 0.5f, 0.0f, 500.0},
    };
    for (const Case& c : cases) {
        FilterRig rig;
        rig.gains(c.g1, 1.0f, 1.0f, 1.0f);
        rig.connectFm(c.rate, constant(c.fm));
        rig.set(0, 6, 500, 0);
        rig.play(0);
        // Two seconds settle the slowest case (62.5 Hz), then whole periods of each frequency.
        const std::vector<float> out = rig.run(2 * 44100 + 44100, sine(c.shiftedCutoff));
        EXPECT_NEAR(toDb(amplitudeAt(out, c.shiftedCutoff, 2 * 44100, 44100)), -3.012, 0.03)
            << "fm " << c.fm << " g1 " << c.g1;
    }
}

TEST(MultimodeFilterControl, CutoffsOutsideTheRangeActAsItsBounds) {
    struct Case {
        int mode;
        float resonance;
        float cutoff;
        float equivalent;
    };
    const float fmax = 0.45f * kRate;
    const Case cases[] = {
        {6, 0, 0.0f, 30.0f},
        {6, 0, 1e6f, fmax},
        {4, 2, -50.0f, 30.0f},
        {12, 0, 1e6f, fmax},
        {12, 10, 1e6f, (1.0f - 2.0f / 64.0f) * fmax}, // the ladder's ceiling falls with k
        {12, 10, 5.0f, 30.0f},
        {13, 0, 0.0f, 30.0f},
        {14, 0, 1e6f, fmax},
    };
    for (const Case& c : cases) {
        std::vector<float> outs[2];
        for (int k = 0; k < 2; ++k) {
            FilterRig rig;
            rig.set(0, c.mode, k == 0 ? c.cutoff : c.equivalent, c.resonance, 6.0f, 0.0f);
            rig.play(0);
            outs[k] = rig.run(3000, noise(5));
        }
        EXPECT_EQ(outs[0], outs[1]) << "mode " << c.mode << " cutoff " << c.cutoff;
    }
}

TEST(MultimodeFilterControl, ResonanceModulationNeverDrivesQBelowItsFloor) {
    // Pulled far down, Q stops at 0.01: the same filter as resonance word 0 of the
    // low-Q modes, never an infinite coefficient.
    for (const int mode : {4, 7, 10}) {
        std::vector<float> outs[2];
        for (int k = 0; k < 2; ++k) {
            FilterRig rig;
            if (k == 0) rig.connectRm(FilterRig::Rate::Block, constant(-1.0f));
            rig.set(0, mode, 1000, k == 0 ? 3.0f : 0.0f, 6.0f);
            rig.play(0);
            outs[k] = rig.run(2000, noise(9));
        }
        for (float s : outs[0])
            ASSERT_TRUE(std::isfinite(s)) << "mode " << mode;
        EXPECT_EQ(outs[0], outs[1]) << "mode " << mode;
    }
}

TEST(MultimodeFilterControl, ExtremeModulationStaysFinite) {
    // Audio-rate FM over the whole table range and resonance modulation at both ends, in
    // every mode and at the resonance extremes.
    for (const ModeSetting& m : kEveryMode) {
        for (const float resonance : {0.0f, 20.0f}) {
            for (const float rm : {-1.0f, 1.0f}) {
                FilterRig rig;
                rig.gains(1.0f, 1.0f, 1.0f, 1.0f);
                rig.connectFm(FilterRig::Rate::Audio,
                              [](int n) { return 3.5f * std::sin(0.003f * n); });
                rig.connectRm(FilterRig::Rate::Audio, constant(rm));
                rig.set(0, m.mode, 500, resonance, m.gain * 4.0f, 2.0f);
                rig.play(0);
                const std::vector<float> out = rig.run(20000, noise(11));
                float peak = 0.0f;
                for (float s : out) {
                    ASSERT_TRUE(std::isfinite(s))
                        << "mode " << m.mode << " resonance " << resonance << " rm " << rm;
                    peak = std::max(peak, std::fabs(s));
                }
                EXPECT_LT(peak, 1e4f) << "mode " << m.mode << " resonance " << resonance;
            }
        }
    }
}

TEST(MultimodeFilterControl, PerSampleHighPassKeepsBlockingDcAtZeroCutoff) {
    // Mode 13 under audio-rate control has a 1 Hz floor: at cutoff 0 its sections still
    // remove a constant input instead of integrating it.
    FilterRig rig;
    rig.connectFm(FilterRig::Rate::Audio, constant(0.0f));
    rig.set(0, 13, 0.0f, 0);
    rig.play(0);
    const std::vector<float> out = rig.run(3 * 44100, constant(1.0f));
    EXPECT_LT(std::fabs(out.back()), 1e-3f);
}

// ---------------------------------------------------------------------------------------------
// Mode 12: self-oscillation, burst, restart

// Frequency from the upward zero crossings of out[start, end).
double zeroCrossingHz(const std::vector<float>& out, int start, int end) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int n = start + 1; n < end; ++n) {
        const float a = out[static_cast<std::size_t>(n - 1)];
        const float b = out[static_cast<std::size_t>(n)];
        if (a < 0.0f && b >= 0.0f) {
            const double t = n - 1 + a / (a - b);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings * kRate / (last - first) : 0.0;
}

TEST(ResonantLowPass, SelfOscillatesAtTheCutoffWithABoundedPeak) {
    for (const float cutoff : {300.0f, 1000.0f, 4000.0f}) {
        FilterRig rig;
        rig.set(0, 12, cutoff, 20); // k = 4; entering the mode starts the noise burst
        rig.play(0);
        const int n = 5 * 44100;
        const std::vector<float> out = rig.run(n, constant(0.0f));
        float peak = 0.0f;
        for (float s : out)
            peak = std::max(peak, std::fabs(s));
        EXPECT_LT(peak, 3.0f) << cutoff;
        EXPECT_NEAR(zeroCrossingHz(out, n - 44100, n), cutoff, 0.01 * cutoff);
        // Sustained: the last second as strong as the second one.
        const double early = amplitudeAt(out, cutoff, 44100, 44100);
        const double late = amplitudeAt(out, cutoff, n - 44100, 44100);
        EXPECT_GT(early, 0.05) << cutoff;
        EXPECT_NEAR(late, early, 0.1 * early) << cutoff;
    }
}

TEST(ResonantLowPass, RaisingTheResonanceToTheTopStartsABurstOfThreeCutoffPeriods) {
    struct Case {
        float cutoff;
        float word;
        int blocks; // blocks with noise added
    };
    const Case cases[] = {
        {1000.0f, 20, 4}, // 3 ms of noise: 3.007 blocks + 0.1
        {441.0f, 20, 7},  // 6.82 blocks + 0.1
        {0.0f, 20, 101},  // the burst takes the clamped cutoff: about 100 ms at most
        {10.0f, 20, 101}, //
        {1000.0f, 19, 0}, // k = 3.8: no burst
    };
    for (const Case& c : cases) {
        FilterRig rig;
        rig.set(0, 12, c.cutoff, 10);
        rig.play(0);
        rig.run(10 * kBlock, constant(0.0f));
        rig.set(0, 12, c.cutoff, c.word);
        int blocks = 0;
        float peak = 0.0f;
        for (int b = 0; b < 200; ++b) {
            if (rig.filter.voice(0).burstBlocks > 0.0f) ++blocks;
            const std::vector<float> out = rig.run(kBlock, constant(0.0f));
            for (float s : out)
                peak = std::max(peak, std::fabs(s));
        }
        EXPECT_EQ(blocks, c.blocks) << "cutoff " << c.cutoff << " word " << c.word;
        if (c.blocks == 0)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 0.1f);
    }
}

TEST(ResonantLowPass, LargeCutoffJumpsUnderAudioRateControlDoNotClick) {
    // A sine (amplitude 0.3, 220 Hz) through the resonant low-pass whose cutoff jumps by a
    // factor of 8 (FM 1/3) at one sample. The restart fades the old filter out while the new
    // one starts on the current waveform: the largest step between neighbouring output samples
    // stays near that of the signal and the ringing at the new cutoff. (Switching without the
    // cross-fade steps by up to 0.3 here.)
    struct Case {
        float resonance;
        float fmBefore;
        float fmAfter;
        float largestStep;
    };
    const Case cases[] = {{5, 0.0f, 1.0f / 3, 0.025f},
                          {15, 0.0f, 1.0f / 3, 0.025f},
                          {15, 1.0f / 3, 0.0f, 0.02f},
                          {18, 0.0f, 1.0f / 3, 0.07f},
                          {18, 1.0f / 3, 0.0f, 0.025f}};
    const int jump = 22050 + 17;
    for (const Case& c : cases) {
        FilterRig rig;
        rig.connectFm(FilterRig::Rate::Audio,
                      [&](int n) { return n < jump ? c.fmBefore : c.fmAfter; });
        rig.set(0, 12, 500, c.resonance);
        rig.play(0);
        const std::vector<float> out = rig.run(jump + 4410, sine(220.0, 0.3));
        float largest = 0.0f;
        for (int n = jump - 100; n < jump + 4410; ++n)
            largest = std::max(largest, std::fabs(out[static_cast<std::size_t>(n)] -
                                                  out[static_cast<std::size_t>(n - 1)]));
        EXPECT_LT(largest, c.largestStep)
            << "resonance " << c.resonance << " from " << c.fmBefore << " to " << c.fmAfter;
    }
}

// The largest magnitude of out[from, to).
float peakOf(const std::vector<float>& out, int from, int to) {
    float peak = 0.0f;
    for (int n = from; n < to; ++n)
        peak = std::max(peak, std::fabs(out[static_cast<std::size_t>(n)]));
    return peak;
}

TEST(ResonantLowPass, ControlRateCutoffJumpsRaiseNoBurstAboveTheSignal) {
    // A quiet sine (0.02, 220 Hz) through the resonant low-pass, below self-oscillation, while
    // its cutoff jumps by a factor of 10 or more: through the target (smoothed per block) and
    // through a block-rate FM source (at once), up and down. The restart at each jump may ring
    // at the new cutoff about as loud as the filtered signal around it (a sudden fall to a
    // cutoff near 220 Hz makes the filter ring up to 1.4 times its steady level), not more.
    // (Restarting on a ring at the self-oscillation's amplitude reached 10 times that level.)
    struct Jump {
        float cutoffBefore, cutoffAfter;
        float fmBefore, fmAfter;
    };
    const Jump jumps[] = {
        {300, 3000, 0, 0}, {3000, 300, 0, 0}, {300, 300, 0, 0.5f}, {300, 300, 0.5f, 0}};
    const Signal in = sine(220.0, 0.02);
    const int at = 22000; // a block boundary
    for (const float resonance : {10.0f, 15.0f, 18.0f, 19.5f}) {
        for (const Jump& j : jumps) {
            FilterRig rig;
            rig.connectFm(FilterRig::Rate::Block,
                          [&](int n) { return n < at ? j.fmBefore : j.fmAfter; });
            rig.set(0, 12, j.cutoffBefore, resonance);
            rig.play(0);
            std::vector<float> out = rig.run(at, in);
            rig.set(0, 12, j.cutoffAfter, resonance);
            const std::vector<float> after = rig.run(22000, in);
            out.insert(out.end(), after.begin(), after.end());
            const float steady =
                std::max(peakOf(out, at / 2, at), peakOf(out, at + 11000, at + 22000));
            EXPECT_LT(peakOf(out, at, at + 11000), 1.5f * steady)
                << "resonance " << resonance << ", cutoff " << j.cutoffBefore << " to "
                << j.cutoffAfter << ", FM " << j.fmBefore << " to " << j.fmAfter;
        }
    }
}

TEST(ResonantLowPass, CutoffAutomatedInLargeBlocksIsNoLouderThanInSmallOnes) {
    // A host moves the cutoff along a fast triangle between 100 Hz and 6.4 kHz (period 4096
    // frames), setting it once per host block: in blocks of 512 frames every rising step is a
    // factor of 2.8; in blocks of 64 the same sweep comes in steps of 1.14. The large steps may
    // not make the filter louder than the fine ones do.
    auto sweepPeak = [](float resonance, int hostBlock) {
        FilterRig rig;
        rig.set(0, 12, 100, resonance);
        rig.play(0);
        const Signal in = sine(220.0, 0.02);
        float peak = 0.0f;
        int hostBlocks = -1;
        for (int b = 0; b < 1000; ++b) {
            // The setting of the host block this engine block starts in.
            if (rig.clock / hostBlock != hostBlocks) {
                hostBlocks = rig.clock / hostBlock;
                const double phase = (hostBlocks * hostBlock % 4096) / 4096.0;
                const double triangle = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
                rig.set(0, 12, static_cast<float>(100.0 * std::pow(64.0, triangle)), resonance);
            }
            rig.block(in);
            for (int i = 0; i < kBlock && b >= 100; ++i)
                peak = std::max(peak, std::fabs(rig.filter.output(0)[i]));
        }
        return peak;
    };
    for (const float resonance : {10.0f, 15.0f, 18.0f, 19.5f}) {
        const float fine = sweepPeak(resonance, 64);
        EXPECT_LT(sweepPeak(resonance, 512), 1.2f * fine) << "resonance " << resonance;
    }
}

// The energy of out[from, from + n) that is not the tone at hz, against all of it, in dB: the
// tone is fitted (sine and cosine) over windows of 1024 samples, short enough that a moving
// filter's gain at the tone stays put within one.
double awayFromToneDb(const std::vector<float>& out, double hz, int from, int n) {
    constexpr int kWindow = 1024;
    double residual = 0.0, total = 0.0;
    for (int w = from; w + kWindow <= from + n; w += kWindow) {
        double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
        for (int k = w; k < w + kWindow; ++k) {
            const double p = 2.0 * std::numbers::pi * hz * k / kRate;
            const double x = out[static_cast<std::size_t>(k)];
            ss += std::sin(p) * std::sin(p);
            cc += std::cos(p) * std::cos(p);
            sc += std::sin(p) * std::cos(p);
            xs += x * std::sin(p);
            xc += x * std::cos(p);
        }
        const double det = ss * cc - sc * sc;
        const double a = (xs * cc - xc * sc) / det;
        const double b = (xc * ss - xs * sc) / det;
        for (int k = w; k < w + kWindow; ++k) {
            const double p = 2.0 * std::numbers::pi * hz * k / kRate;
            const double x = out[static_cast<std::size_t>(k)];
            const double r = x - a * std::sin(p) - b * std::cos(p);
            residual += r * r;
            total += x * x;
        }
    }
    return 10.0 * std::log10(residual / total);
}

TEST(ResonantLowPass, CutoffAutomatedInCoarseStepsDoesNotClick) {
    // A sine (0.1, 220 Hz) through the resonant low-pass at resonance 19 while a host moves the
    // cutoff along a triangle between 400 Hz and 4 kHz, setting it every 352 samples (once per
    // 512-frame buffer) or every block. The coarse steps may not leave more than the fine ones
    // away from the tone: at the fast sweep each of them is a factor of 2, which the cutoff's
    // smoothing passes on as a move of just over 10 % in a block, and restarting the filter on
    // each such move clicked (10 dB more).
    for (const double period : {0.05, 0.25}) { // seconds
        auto render = [&](int every) {
            FilterRig rig;
            rig.set(0, 12, 400, 19);
            rig.play(0);
            const Signal in = sine(220.0, 0.1);
            std::vector<float> out;
            for (int b = 0; b < 2 * 44100 / kBlock; ++b) {
                if (rig.clock % every == 0) {
                    const double phase = std::fmod(rig.clock / (period * kRate), 1.0);
                    const double triangle = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
                    rig.set(0, 12, static_cast<float>(400.0 * std::pow(10.0, triangle)), 19);
                }
                rig.block(in);
                out.insert(out.end(), rig.filter.output(0), rig.filter.output(0) + kBlock);
            }
            return out;
        };
        const double fine = awayFromToneDb(render(kBlock), 220.0, 22050, 66150);
        const double coarse = awayFromToneDb(render(8 * kBlock), 220.0, 22050, 66150);
        EXPECT_LT(coarse, fine + 3.0)
            << "sweep of " << period << " s; fine steps " << fine << " dB";
    }
}

// ---------------------------------------------------------------------------------------------
// Life cycle, voices, real-time properties

TEST(MultimodeFilterVoices, IdleVoicesKeepTheirOutputAndUnpluggingZeroesOnce) {
    FilterRig rig;
    ASSERT_EQ(rig.initResult, 0);
    rig.set(0, 6, 1000, 0);
    rig.play(0);
    rig.run(10 * kBlock, noise(2));
    const std::vector<float> before(rig.filter.output(0), rig.filter.output(0) + kBlock);
    rig.setState(0, engine::kVoiceIdle);
    rig.run(kBlock, noise(4));
    EXPECT_EQ(std::vector<float>(rig.filter.output(0), rig.filter.output(0) + kBlock), before);

    for (int v = 0; v < engine::kMaxVoices; ++v)
        rig.filter.releaseOutput(0, v);
    EXPECT_FALSE(rig.filter.isActive());
    rig.run(kBlock, noise(4));
    for (int n = -engine::kHistoryLength; n < kBlock + kLatency; ++n)
        ASSERT_EQ(rig.filter.output(0)[n], 0.0f);
}

TEST(MultimodeFilterVoices, ProcessAllKeepsIdleVoicesRunningUntilCleared) {
    FilterRig rig;
    rig.set(0, 7, 1000, 2);
    rig.play(0);
    rig.run(5 * kBlock, noise(3));
    rig.setState(0, engine::kVoiceIdle);
    rig.filter.message(rig.message(), 9);
    const std::vector<float> a = rig.run(kBlock, noise(4));
    const std::vector<float> b = rig.run(kBlock, noise(5));
    EXPECT_NE(a, b) << "an idle voice runs on while process-all is set";
    rig.filter.message(rig.message(), 10);
    const std::vector<float> c = rig.run(kBlock, noise(6));
    EXPECT_EQ(c, b) << "and keeps its last output once it is cleared";
}

TEST(MultimodeFilterVoices, VoicesAboveTheCountAreNotProcessedAndTheCountStopsAt32) {
    FilterRig rig;
    rig.message().setI(0, 40);
    rig.filter.message(rig.msg, 6);
    EXPECT_EQ(rig.filter.voices(), 32);
    rig.message().setI(0, 2);
    rig.filter.message(rig.msg, 6);
    for (int v = 0; v < 3; ++v) {
        rig.set(v, 6, 1000, 0);
        rig.play(v);
    }
    const std::vector<float> out = rig.run(500, noise(1), 1);
    EXPECT_NE(*std::max_element(out.begin(), out.end()), 0.0f);
    for (int n = 0; n < kBlock; ++n)
        EXPECT_EQ(rig.filter.output(2)[n], 0.0f);
}

TEST(MultimodeFilterVoices, ResumingAVoiceStartsFromClearedMemory) {
    // After a block in which the voice was idle, the filter restarts: the same input gives
    // the same output as a fresh filter.
    FilterRig a, b;
    for (FilterRig* rig : {&a, &b}) {
        rig->set(0, 12, 700, 12);
        rig->play(0);
    }
    // Noise that ends a block before the voice goes idle, so the lookahead holds silence.
    const int quiet = 49 * kBlock;
    a.run(50 * kBlock, [&](int n) { return n < quiet ? noise(6)(n) : 0.0f; });
    a.setState(0, engine::kVoiceIdle);
    a.run(kBlock, constant(0.0f));
    a.play(0);
    b.clock = a.clock;
    const Signal in = [](int n) { return std::sin(0.05f * static_cast<float>(n)); };
    EXPECT_EQ(a.run(20 * kBlock, in), b.run(20 * kBlock, in));
}

TEST(MultimodeFilterRealTime, DecayingTailsLeaveNoDenormalsInStateOrOutput) {
    for (const ModeSetting& m :
         {ModeSetting{6, 5, 0}, ModeSetting{4, 8, 12}, ModeSetting{12, 10, 0},
          ModeSetting{14, 0, 0}, ModeSetting{15, 0, 0}}) {
        FilterRig rig;
        rig.set(0, m.mode, 300, m.resonance, m.gain, 0.5f);
        rig.play(0);
        long tiny = 0;
        auto count = [&](double v) {
            if (v != 0.0 && std::fabs(v) < 1e-38) ++tiny;
        };
        const Signal in = [](int n) { return n < 100 ? 1.0f : 0.0f; };
        for (int b = 0; b < 10 * 44100 / kBlock; ++b) {
            rig.block(in);
            const engine::FilterVoice& fv = rig.filter.voice(0);
            for (int j = 0; j < 4; ++j) {
                count(fv.x[static_cast<std::size_t>(j)]);
                count(fv.y[static_cast<std::size_t>(j)]);
                count(fv.lp[static_cast<std::size_t>(j)]);
            }
            for (int n = 0; n < kBlock; ++n)
                count(rig.filter.output(0)[n]);
        }
        EXPECT_EQ(tiny, 0) << "mode " << m.mode;
        const engine::FilterVoice& fv = rig.filter.voice(0);
        // The flush leaves at most a residue far below any audible or denormal level.
        EXPECT_LT(std::fabs(fv.y[0]), 1e-30) << "mode " << m.mode << ": the tail has not died out";
    }
}

TEST(MultimodeFilterRealTime, RenderingAndMessagesDoNotAllocate) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    FilterRig rig;
    rig.connectFm(FilterRig::Rate::Audio, [](int n) { return 0.4f * std::sin(0.01f * n); });
    rig.connectRm(FilterRig::Rate::Block, constant(0.2f));
    for (int v = 0; v < engine::kMaxVoices; ++v)
        rig.play(v);
    // Every mode on some voice; then modes, resonances and cutoffs change between blocks, so
    // restarts, bursts and cross-fades all run inside the counted scope.
    float in[kBlock];
    for (int i = 0; i < kBlock; ++i)
        in[i] = std::sin(0.1f * static_cast<float>(i));
    for (int v = 0; v < engine::kMaxVoices; ++v) {
        std::copy(in, in + kBlock, rig.audio.data(v));
        for (int i = 0; i < kBlock; ++i)
            rig.fmAudio.data(v)[i] = 0.5f * in[(i * 5) % kBlock];
    }
    rtcheck::Scope scope;
    for (int b = 0; b < 400; ++b) {
        for (int v = 0; v < engine::kMaxVoices; ++v) {
            const int mode = 4 + (v + b / 100) % 12;
            rig.set(v, mode, 200.0f + 37.0f * static_cast<float>((b * 7 + v) % 50),
                    static_cast<float>((b / 50 + v) % 21), 6.0f, 0.5f);
        }
        rig.filter.process();
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
} // namespace filter_test
