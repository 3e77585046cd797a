/*
 * Checks a bank of 14 equalizer bands in series by playing known signals through it and comparing
 * the result with figures worked out separately. A message gives a band its quality and gain,
 * which sets target coefficients; the current ones glide there while process() filters blocks in
 * place. Response tests therefore call settle() before measuredDb() and compare with expectedDb(),
 * which computes the same band from an analog transfer function. The remaining tests cover the
 * glide, bypass, rate changes, odd messages, loud input and allocations.
 */
#include "engine/modules/fixed_filter_bank.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace filter_bank_test {
namespace {

using engine::FixedFilterBank;
using engine::ModuleMessage;
using Cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

// Nothing is clamped or checked here, so tests can send band numbers, qualities and gains outside
// their ranges.
ModuleMessage bandMessage(int band, float q, float gainDb) {
    ModuleMessage m;
    m.setI(0, band).setF(1, q).setF(2, gainDb);
    return m;
}

// Repeatable noise in [-1, 1): equal seeds give equal samples, so two banks can be compared on the
// same input.
std::vector<float> noise(int n, std::uint32_t seed = 1u) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) {
        // The unsigned arithmetic wraps modulo 2^32 by design. The top 24 bits, 0 to 16777215, fit
        // a float exactly and scale to -1 up to just below 1.
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// Lets every glide finish on silence (the memory stays 0).
void settle(FixedFilterBank& bank) {
    // 400 blocks of 44 are 17600 samples. With the 1.7389 ms time constant tested below that is
    // about 229 time constants at 44100 Hz and 105 at 96000 Hz.
    std::vector<float> zeros(44);
    for (int b = 0; b < 400; ++b) {
        // process() writes over its input, so the silence is renewed per block; a bank still
        // ringing would otherwise be fed its own tail.
        std::fill(zeros.begin(), zeros.end(), 0.0f);
        bank.process(zeros.data(), 44);
    }
}

// Response in dB at f, from the bank's impulse response (the bank must be settled).
double measuredDb(FixedFilterBank& bank, double f, double rate) {
    std::vector<float> h(1 << 15, 0.0f);
    h[0] = 1.0f;
    // 32768 is no multiple of 44: after 744 full blocks 32 samples remain, so the last length is
    // capped to stay inside the buffer.
    for (std::size_t i = 0; i < h.size(); i += 44)
        bank.process(h.data() + i, static_cast<int>(std::min<std::size_t>(44, h.size() - i)));
    Cplx sum = 0.0;
    // A Fourier sum for a single frequency, so f need not be a multiple of rate / 32768.
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * kPi * f * n / rate);
    return 20.0 * std::log10(std::abs(sum));
}

struct BandInfo {
    int kind; // 0 low shelf, 1 peaking, 2 high shelf
    double frequency;
    // For a peaking band, frequency / divisor is the quality at the neutral setting 0.5: 1000 /
    // 700 = 1.43 for band 7. Shelves hold 0 here and must not be divided by it.
    double divisor;
};
// The index is the band number sent in messages. Bands 2 to 11 have the previous band's frequency
// as divisor, but bands 1 and 12 do not, so the column can't be derived from the frequencies.
const BandInfo kBands[14] = {{0, 80, 0},      {1, 125, 95},    {1, 175, 125},   {1, 250, 175},
                             {1, 350, 250},   {1, 500, 350},   {1, 700, 500},   {1, 1000, 700},
                             {1, 1400, 1000}, {1, 2000, 1400}, {1, 2800, 2000}, {1, 4000, 2800},
                             {1, 5600, 2400}, {2, 6400, 0}};

// The analog prototype of a band at the prewarped frequency of f: the bilinear transform with
// exact prewarp maps f to 2R tan(pi f / R), so this is the digital response exactly.
double expectedDb(int band, double q, double gainDb, double f, double rate) {
    const BandInfo& b = kBands[band];
    // The setting scales the quality by up to 11 either way: 0.5 gives 1, 0.75 gives 0.25 * 20 + 1
    // = 6, 1 gives 11, 0.25 gives 1/6 and 0 gives 1/11.
    const double m = q > 0.5 ? (q - 0.5) * 20.0 + 1.0 : 1.0 / ((0.5 - q) * 20.0 + 1.0);
    const double quality = b.kind == 1 ? m * b.frequency / b.divisor : 0.707;
    // A cut is the mirror image of the boost of the same size: g comes from the absolute gain
    // (3.98 for both 12 and -12 dB) and the sign is put back on the result in dB.
    const double g = std::pow(10.0, std::fabs(gainDb) / 20.0);
    const double w = 2.0 * rate * std::tan(kPi * b.frequency / rate);
    const Cplx s(0.0, 2.0 * rate * std::tan(kPi * f / rate));
    const Cplx den = s * s + (w / quality) * s + w * w;
    // The peaking numerator yields a gain of g at s = jw, the low shelf at s = 0 and the high
    // shelf as s grows without bound; far from there each ratio tends to 1.
    Cplx num;
    if (b.kind == 1)
        num = s * s + g * (w / quality) * s + w * w;
    else if (b.kind == 0)
        num = s * s + std::sqrt(g) * (w / quality) * s + g * w * w;
    else
        num = g * s * s + std::sqrt(g) * (w / quality) * s + w * w;
    const double db = 20.0 * std::log10(std::abs(num / den));
    return gainDb < 0.0 ? -db : db;
}

// The fractions keep the scaling visible: band 7 at 0.75 is 6 * 1000 / 700 = 8.57. Shelves stay at
// 0.707 whatever the setting.
TEST(FixedFilterBankQuality, TableAtQualityZeroHalfAndOne) {
    struct Case {
        int band;
        float q;
        float expected;
    };
    const Case cases[] = {
        {1, 0.5f, 125.0f / 95.0f},
        {1, 0.0f, 125.0f / 95.0f / 11.0f},
        {1, 1.0f, 11.0f * 125.0f / 95.0f},
        {2, 0.5f, 1.4f},
        {6, 0.5f, 1.4f},
        {11, 0.5f, 4000.0f / 2800.0f},
        {7, 0.5f, 1000.0f / 700.0f},
        {7, 0.0f, 1000.0f / 700.0f / 11.0f},
        {7, 1.0f, 11000.0f / 700.0f},
        {7, 0.75f, 6.0f * 1000.0f / 700.0f},
        {7, 0.25f, 1000.0f / 700.0f / 6.0f},
        {12, 0.5f, 5600.0f / 2400.0f},
        {12, 0.0f, 5600.0f / 2400.0f / 11.0f},
        {12, 1.0f, 11.0f * 5600.0f / 2400.0f},
        {0, 0.0f, 0.707f},
        {0, 1.0f, 0.707f},
        {13, 0.0f, 0.707f},
        {13, 1.0f, 0.707f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FixedFilterBank::quality(c.band, c.q), c.expected, 1e-5f * c.expected)
            << "band " << c.band << " q " << c.q;
}

TEST(FixedFilterBankResponse, BandsMatchTheirAnalogPrototypes) {
    struct Case {
        int band;
        float q;
        float gainDb;
        double f;
    };
    const Case cases[] = {
        {7, 0.5f, 12.0f, 1000.0},  {7, 0.5f, 12.0f, 700.0},   {7, 0.5f, 12.0f, 1400.0},
        {7, 0.0f, 12.0f, 700.0},   {7, 1.0f, 12.0f, 700.0},   {7, 0.5f, -12.0f, 1000.0},
        {7, 1.0f, -12.0f, 1100.0}, {1, 0.2f, -9.0f, 125.0},   {1, 0.2f, -9.0f, 200.0},
        {12, 1.0f, 6.0f, 5600.0},  {12, 1.0f, 6.0f, 5000.0},  {4, 0.8f, 18.0f, 330.0},
        {0, 0.5f, 12.0f, 20.0},    {0, 0.5f, 12.0f, 80.0},    {0, 0.5f, 12.0f, 1000.0},
        {0, 0.9f, -12.0f, 80.0},   {13, 0.5f, 12.0f, 6400.0}, {13, 0.5f, 12.0f, 15000.0},
        {13, 0.5f, 12.0f, 1000.0}, {13, 0.1f, -6.0f, 6400.0}, {10, 0.5f, 0.5f, 2800.0},
    };
    for (const Case& c : cases) {
        // A new bank per case leaves the other 13 bands at pass-through, so the measured curve
        // belongs to one band.
        FixedFilterBank bank;
        bank.init(44100);
        bank.message(bandMessage(c.band, c.q, c.gainDb), FixedFilterBank::kCodeBand);
        settle(bank);
        EXPECT_NEAR(measuredDb(bank, c.f, 44100.0), expectedDb(c.band, c.q, c.gainDb, c.f, 44100.0),
                    0.01)
            << "band " << c.band << " q " << c.q << " gain " << c.gainDb << " at " << c.f;
    }
}

// The expected figures are plain numbers here, independent of expectedDb(). A peak's centre and a
// shelf's plateau reach the full gain and a shelf's other end stays at 0 dB; band 7 gets 0.5 dB of
// slack a decade away, where its skirts have not quite died out.
TEST(FixedFilterBankResponse, PeakAndShelvesReachTheirGain) {
    struct Case {
        int band;
        float gainDb;
        double f;
        double expectedDb;
        double tolerance;
    };
    const Case cases[] = {
        {7, 12.0f, 1000.0, 12.0, 0.005},  {7, -12.0f, 1000.0, -12.0, 0.005},
        {0, 12.0f, 5.0, 12.0, 0.05},      {0, 12.0f, 15000.0, 0.0, 0.01},
        {13, 12.0f, 21500.0, 12.0, 0.05}, {13, 12.0f, 30.0, 0.0, 0.01},
        {7, 12.0f, 100.0, 0.0, 0.5},      {7, 12.0f, 10000.0, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        FixedFilterBank bank;
        bank.init(44100);
        bank.message(bandMessage(c.band, 0.5f, c.gainDb), FixedFilterBank::kCodeBand);
        settle(bank);
        EXPECT_NEAR(measuredDb(bank, c.f, 44100.0), c.expectedDb, c.tolerance)
            << "band " << c.band << " gain " << c.gainDb << " at " << c.f;
    }
}

// A bank cutting by d after a bank boosting by d gives back the input.
TEST(FixedFilterBankResponse, CutUndoesBoost) {
    struct Case {
        int band;
        float q;
        float gainDb;
    };
    const Case cases[] = {{0, 0.5f, 6.0f},   {5, 0.5f, 3.0f},   {5, 1.0f, 24.0f},
                          {12, 0.0f, 12.0f}, {13, 0.5f, 18.0f}, {9, 0.3f, -9.0f}};
    for (const Case& c : cases) {
        FixedFilterBank boost, cut;
        boost.init(44100);
        cut.init(44100);
        boost.message(bandMessage(c.band, c.q, c.gainDb), FixedFilterBank::kCodeBand);
        // In the last case gainDb is -9, so the first bank cuts and the second boosts, which tests
        // the opposite order too.
        cut.message(bandMessage(c.band, c.q, -c.gainDb), FixedFilterBank::kCodeBand);
        settle(boost);
        settle(cut);
        const std::vector<float> in = noise(8800);
        std::vector<float> x = in;
        for (std::size_t i = 0; i < x.size(); i += 44) {
            boost.process(x.data() + i, 44);
            cut.process(x.data() + i, 44);
        }
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(x[i] - in[i])));
        EXPECT_LT(worst, 2e-5) << "band " << c.band << " gain " << c.gainDb;
    }
}

// Reaches 0 dB in two ways: a bank that never got a message, and one that boosted, played noise
// and was then switched off. The second would reveal old coefficients or memory leaking into the
// output.
TEST(FixedFilterBankBypass, BandsAtZeroDecibelsLeaveTheBufferBitForBit) {
    const std::vector<float> in = noise(4400, 7u);
    FixedFilterBank fresh;
    fresh.init(44100);
    FixedFilterBank reset;
    reset.init(44100);
    for (int b = 0; b < FixedFilterBank::kBands; ++b)
        reset.message(bandMessage(b, 0.7f, 9.0f), FixedFilterBank::kCodeBand);
    std::vector<float> warm = noise(4400, 9u);
    for (std::size_t i = 0; i < warm.size(); i += 44)
        reset.process(warm.data() + i, 44);
    for (int b = 0; b < FixedFilterBank::kBands; ++b) {
        reset.message(bandMessage(b, 0.7f, 0.0f), FixedFilterBank::kCodeBand);
        EXPECT_FALSE(reset.bandActive(b));
    }
    for (FixedFilterBank* bank : {&fresh, &reset}) {
        std::vector<float> x = in;
        for (std::size_t i = 0; i < x.size(); i += 44)
            bank->process(x.data() + i, 44);
        EXPECT_EQ(std::memcmp(x.data(), in.data(), x.size() * sizeof(float)), 0);
    }
}

// The coefficients glide from the pass-through with a 1.7389 ms time constant, at any rate,
// until all five are within 1e-5 of their targets; then they stay where they are.
TEST(FixedFilterBankGlide, CoefficientsGlideWithTheirTimeConstant) {
    for (int rate : {44100, 96000}) {
        FixedFilterBank bank;
        bank.init(rate);
        bank.message(bandMessage(7, 0.5f, 12.0f), FixedFilterBank::kCodeBand);
        const FixedFilterBank::Coefficients t = bank.target(7);
        // Read before the first process() call: the message has moved the target, while the
        // current values still sit at the pass-through.
        const FixedFilterBank::Coefficients start = bank.current(7);
        EXPECT_EQ(start.b0, 1.0);
        EXPECT_EQ(start.a1, 0.0);
        std::vector<float> zeros(44, 0.0f);
        int done = 0;
        // The counts are totals, not additions: done runs on, so the inner loop processes 1, 1, 8
        // and 10 more blocks.
        for (int blocks : {1, 2, 10, 20}) {
            while (done < blocks) {
                bank.process(zeros.data(), 44);
                ++done;
            }
            // The share of the distance still to go. At 44100 Hz the time constant is 76.7
            // samples, so one block leaves exp(-44 / 76.7) = 0.56; at 96000 Hz it is 166.9 samples
            // and one block leaves 0.77.
            const double expected = std::exp(-44.0 * done / (rate * 0.0017389));
            const FixedFilterBank::Coefficients c = bank.current(7);
            EXPECT_NEAR((c.a1 - t.a1) / (start.a1 - t.a1), expected, 1e-4) << rate << " " << done;
            EXPECT_NEAR((c.b1 - t.b1) / (start.b1 - t.b1), expected, 1e-4) << rate << " " << done;
        }
        for (int b = 0; b < 200; ++b)
            bank.process(zeros.data(), 44);
        const FixedFilterBank::Coefficients settled = bank.current(7);
        EXPECT_LE(std::fabs(settled.a1 - t.a1), 1e-5);
        EXPECT_GT(std::fabs(settled.a1 - t.a1), 0.0) << "the glide stops short of the target";
        bank.process(zeros.data(), 44);
        EXPECT_EQ(bank.current(7).a1, settled.a1) << "a settled band no longer moves";
    }
}

// A tail rings out into silence until the memory holds exact zeros; from then on silent blocks
// pass as they are, and the next sound starts as in a bank that never played.
TEST(FixedFilterBankGlide, ASilentBankAtRestStartsAfreshWithTheNextSound) {
    // Both banks get the same settings and settle, so they differ just in the sound one of them
    // has played.
    FixedFilterBank played, fresh;
    for (FixedFilterBank* bank : {&played, &fresh}) {
        bank->init(44100);
        for (int band : {0, 6, 13})
            bank->message(bandMessage(band, 0.9f, 18.0f), FixedFilterBank::kCodeBand);
        settle(*bank);
    }
    std::vector<float> sound = noise(44 * 20);
    for (std::size_t at = 0; at < sound.size(); at += 44)
        played.process(sound.data() + at, 44);
    std::vector<float> block(44);
    // 880000 samples, about 20 s at 44100 Hz, for the tail to ring out completely.
    for (int b = 0; b < 20000; ++b) {
        std::fill(block.begin(), block.end(), 0.0f);
        played.process(block.data(), 44);
    }
    // Comparing bits also rejects -0.0, which a float comparison with 0 would accept.
    for (float x : block)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(x), 0u);
    std::vector<float> a = noise(44 * 4, 7u), b = a;
    for (std::size_t at = 0; at < a.size(); at += 44) {
        played.process(a.data() + at, 44);
        fresh.process(b.data() + at, 44);
    }
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << i;
}

// One block takes the band about 44% of the way, so a frozen value differs from both the start and
// the target. Neither the switch-off nor the new gain may move the current coefficients by itself.
TEST(FixedFilterBankGlide, SwitchingOffFreezesTheBandWhereItWas) {
    FixedFilterBank bank;
    bank.init(44100);
    std::vector<float> zeros(44, 0.0f);
    bank.message(bandMessage(3, 0.5f, 10.0f), FixedFilterBank::kCodeBand);
    bank.process(zeros.data(), 44);
    const FixedFilterBank::Coefficients midway = bank.current(3);
    bank.message(bandMessage(3, 0.5f, 0.0f), FixedFilterBank::kCodeBand);
    bank.process(zeros.data(), 44);
    EXPECT_EQ(bank.current(3).b1, midway.b1);
    bank.message(bandMessage(3, 0.5f, -10.0f), FixedFilterBank::kCodeBand);
    EXPECT_EQ(bank.current(3).b1, midway.b1) << "the next glide starts where the band stopped";
}

// setSampleRate() leaves stored targets as they were designed. The same settings must be sent
// again before the band fits the new rate, and the response is measured after that.
TEST(FixedFilterBankRate, DesignsFollowTheRateOnlyWithTheNextMessage) {
    FixedFilterBank bank;
    bank.init(44100);
    bank.message(bandMessage(7, 0.5f, 12.0f), FixedFilterBank::kCodeBand);
    const double a1At44 = bank.target(7).a1;
    bank.setSampleRate(96000.0f);
    EXPECT_EQ(bank.target(7).a1, a1At44);
    bank.message(bandMessage(7, 0.5f, 12.0f), FixedFilterBank::kCodeBand);
    EXPECT_NE(bank.target(7).a1, a1At44);
    settle(bank);
    EXPECT_NEAR(measuredDb(bank, 1000.0, 96000.0), 12.0, 0.005);
    EXPECT_NEAR(measuredDb(bank, 4000.0, 96000.0), expectedDb(7, 0.5, 12.0, 4000.0, 96000.0), 0.01);
}

// Messages the bank must not act on, and settings it must keep finite.
TEST(FixedFilterBankMessages, OddInputs) {
    FixedFilterBank reference;
    reference.init(44100);
    reference.message(bandMessage(7, 0.5f, 6.0f), FixedFilterBank::kCodeBand);
    struct Case {
        ModuleMessage msg;
        int code;
    };
    // Bands -1, 14 and 1000 lie outside 0 to 13. The last two cases name a valid band at 0 dB,
    // which would switch band 7 off if code 2 or 4 were acted on.
    const Case ignored[] = {{bandMessage(-1, 0.5f, 6.0f), 3},
                            {bandMessage(14, 0.5f, 6.0f), 3},
                            {bandMessage(1000, 0.5f, 6.0f), 3},
                            {bandMessage(7, 0.5f, 0.0f), 2},
                            {bandMessage(7, 0.5f, 0.0f), 4}};
    for (const Case& c : ignored) {
        FixedFilterBank bank = reference;
        EXPECT_EQ(bank.message(c.msg, c.code), 0);
        for (int b = 0; b < FixedFilterBank::kBands; ++b) {
            EXPECT_EQ(bank.bandActive(b), reference.bandActive(b));
            EXPECT_EQ(bank.target(b).a1, reference.target(b).a1);
            EXPECT_EQ(bank.target(b).b0, reference.target(b).b0);
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FixedFilterBank bank;
    bank.init(44100);
    bank.message(bandMessage(7, nan, 6.0f), FixedFilterBank::kCodeBand);
    EXPECT_EQ(bank.target(7).a1, reference.target(7).a1) << "NaN quality is the neutral 0.5";
    bank.message(bandMessage(7, 0.5f, nan), FixedFilterBank::kCodeBand);
    EXPECT_FALSE(bank.bandActive(7)) << "NaN gain switches the band off";
    // A quality above 1 counts as 1, so 7 must give the same design.
    bank.message(bandMessage(7, 7.0f, 6.0f), FixedFilterBank::kCodeBand);
    EXPECT_EQ(bank.target(7).a1, FixedFilterBank::design(7, 1.0f, 6.0f, 44100.0f).a1);
    for (float gain : {500.0f, -500.0f, std::numeric_limits<float>::infinity()}) {
        bank.message(bandMessage(12, 1.0f, gain), FixedFilterBank::kCodeBand);
        settle(bank);
        std::vector<float> x = noise(4400);
        for (std::size_t i = 0; i < x.size(); i += 44)
            bank.process(x.data() + i, 44);
        for (float v : x)
            ASSERT_TRUE(std::isfinite(v)) << gain;
    }
}

// Every band at the module's gain limit on noise at +24 dBFS, at the lowest and a usual rate:
// the boosts of the chain are limited together, so its output stays finite.
TEST(FixedFilterBankMessages, EveryBandAtTheLimitOnLoudNoiseStaysFinite) {
    // At 8000 Hz half the rate is 4000 Hz, so bands 11 to 13 have their nominal frequencies at or
    // above it.
    for (float rate : {8000.0f, 44100.0f, 192000.0f})
        for (float q : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, quality " << q);
            FixedFilterBank bank;
            bank.init(static_cast<int>(rate));
            for (int b = 0; b < FixedFilterBank::kBands; ++b)
                bank.message(bandMessage(b, q, FixedFilterBank::kMaxGainDb),
                             FixedFilterBank::kCodeBand);
            std::vector<float> x = noise(44 * 2000);
            // 15.85 is 10^(24/20). No settling comes first, so the glide runs under the loud input
            // as well.
            for (float& v : x)
                v *= 15.85f;
            for (std::size_t i = 0; i < x.size(); i += 44)
                bank.process(x.data() + i, 44);
            float peak = 0.0f;
            for (float v : x) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
            // Far below the float maximum of about 3.4e38, so an output that is finite but running
            // away fails too.
            EXPECT_LT(peak, 1e20f);
        }
}

TEST(FixedFilterBankRealTime, RenderingAndMessagesDoNotAllocate) {
    ASSERT_TRUE(rtcheck::allocationsObserved());
    FixedFilterBank bank;
    bank.init(44100);
    // Allocated before the scope opens, so that the buffer itself is not counted.
    std::vector<float> x = noise(44);
    rtcheck::Scope scope;
    for (int block = 0; block < 300; ++block) {
        const int band = block % FixedFilterBank::kBands;
        // Band, quality and gain cycle with different periods, and a gain of 0 switches bands off
        // on the way: block 37 sends band 9 a quality of 0.4 and 0 dB. The buffer is not refilled,
        // so a block's output is the next one's input.
        bank.message(bandMessage(band, 0.1f * static_cast<float>(block % 11),
                                 static_cast<float>(block % 25) - 12.0f),
                     FixedFilterBank::kCodeBand);
        if (block == 150) bank.setSampleRate(96000.0f);
        bank.process(x.data(), 44);
    }
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().locks, 0u);
}

} // namespace
} // namespace filter_bank_test
