#include "engine/modules/oscillator_tables.h"

#include "engine/dsp/band_limited_step.h"

#include <array>

namespace engine {

namespace {

constexpr std::int64_t evenEntries(std::int64_t n) noexcept {
    return n % 2 == 0 ? n : n + 1;
}

constexpr OscillatorRateClass makeClass(int cls, float maxRate, std::int64_t ticks,
                                        std::int64_t entries, double cutoff, double beta) noexcept {
    const std::int64_t even = evenEntries(entries);
    const int span = static_cast<int>(even / ticks);
    return {cls, maxRate, ticks, even, even / 2, span, (span / 2) / 2, cutoff, beta};
}

// Step design per class: a Kaiser-windowed sinc over the whole table (32, 34 and 19.7 samples),
// integrated. A Kaiser window of length N samples and shape beta has a transition band of about
// (A - 8) / (2.285 * 2 pi N) of the sample rate for a stop band A dB down (beta 8: some 80 dB,
// beta 7: some 70 dB). The cutoff sits half a transition below the Nyquist frequency, so that
// harmonics above it, which would fold back, fall in the stop band:
//   class 1: 0.425 sr (18.7 kHz at 44.1 kHz), stop band from about 0.50 sr;
//   class 2: 0.43 sr (20.6 kHz at 48 kHz), stop band from about 0.50 sr;
//   class 3: 0.38 sr (36 kHz at 96 kHz), a shorter kernel, stop band from about 0.49 sr.
// The table starts at exactly 0 and ends at exactly 1 (no residual step at its ends), and passes
// 0.5 at its centre (the kernel is even).
constexpr std::array<OscillatorRateClass, 3> kClasses{{
    makeClass(1, 44100.0f, 512, 16384, 0.425, 8.0),
    makeClass(2, 48000.0f, 1024, 34950, 0.43, 8.0),
    makeClass(3, 1e30f, 2048, 40400, 0.38, 7.0),
}};

static_assert(kClasses[0].ticksPerSample == 512 && kClasses[1].ticksPerSample == 1024 &&
                  kClasses[2].ticksPerSample == 2048,
              "ticks per sample are powers of two: the step rows are found by shift and mask");
static_assert(kClasses[0].span == 32 && kClasses[0].edgeWait == 8);
static_assert(kClasses[1].span == 34 && kClasses[1].edgeWait == 8 && kClasses[1].centre == 17475);
static_assert(kClasses[2].span == 19 && kClasses[2].edgeWait == 4 && kClasses[2].centre == 20200);

constexpr std::int64_t rowLength(const OscillatorRateClass& c) noexcept {
    return (c.entries + c.ticksPerSample - 1) / c.ticksPerSample;
}

struct StepTables {
    std::array<float, kClasses[0].entries> class1;
    std::array<float, kClasses[1].entries> class2;
    std::array<float, kClasses[2].entries> class3;
    std::array<float, rowLength(kClasses[0]) * kClasses[0].ticksPerSample> rows1;
    std::array<float, rowLength(kClasses[1]) * kClasses[1].ticksPerSample> rows2;
    std::array<float, rowLength(kClasses[2]) * kClasses[2].ticksPerSample> rows3;
};

const StepTables& stepTables() noexcept {
    static StepTables tables; // static storage: no heap
    static const bool built = [] {
        float* data[3] = {tables.class1.data(), tables.class2.data(), tables.class3.data()};
        for (std::size_t c = 0; c < kClasses.size(); ++c) {
            const OscillatorRateClass& k = kClasses[c];
            dsp::StepTableDesign d;
            d.ticksPerSample = static_cast<int>(k.ticksPerSample);
            d.entries = static_cast<int>(k.entries);
            d.centre = static_cast<int>(k.centre);
            d.cutoff = k.cutoff;
            d.beta = k.beta;
            dsp::buildBandLimitedStep(d, data[c]);
            float* rows =
                c == 0 ? tables.rows1.data() : (c == 1 ? tables.rows2.data() : tables.rows3.data());
            const std::int64_t length = rowLength(k);
            for (std::int64_t r = 0; r < k.ticksPerSample; ++r)
                for (std::int64_t n = 0; n < length; ++n) {
                    const std::int64_t e = r + n * k.ticksPerSample;
                    rows[r * length + n] = e < k.entries ? data[c][e] : 0.0f;
                }
        }
        return true;
    }();
    (void)built;
    return tables;
}

} // namespace

const OscillatorRateClass& oscillatorRateClass(float sampleRate) noexcept {
    if (sampleRate <= kClasses[0].maxRate) return kClasses[0];
    if (sampleRate <= kClasses[1].maxRate) return kClasses[1];
    return kClasses[2];
}

const float* oscillatorStepTable(int rateClass) noexcept {
    const StepTables& t = stepTables();
    if (rateClass == 2) return t.class2.data();
    if (rateClass == 3) return t.class3.data();
    return t.class1.data();
}

const float* oscillatorStepRows(int rateClass) noexcept {
    const StepTables& t = stepTables();
    if (rateClass == 2) return t.rows2.data();
    if (rateClass == 3) return t.rows3.data();
    return t.rows1.data();
}

int oscillatorStepRowLength(int rateClass) noexcept {
    const int c = rateClass == 2 || rateClass == 3 ? rateClass - 1 : 0;
    return static_cast<int>(rowLength(kClasses[static_cast<std::size_t>(c)]));
}

} // namespace engine
