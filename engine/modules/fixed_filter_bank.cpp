/*
 * Runs a mono buffer in place through a chain of second-order shelf and peaking filters, each
 * active band reading what the one before it wrote. A band message limits the gain and designs
 * target coefficients, and the audio loop then moves the current coefficients toward them sample
 * by sample. Bands with zero gain are left out of the chain. A resting flag lets silent blocks
 * return early once the filter tails and coefficient glides have finished, so whatever changes a
 * band or its history has to clear it.
 */
#include "engine/modules/fixed_filter_bank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

struct BandInfo {
    std::int32_t kind;
    float frequency; // Hz
    float divisor;   // peaking bands: the frequency the band's width is measured against
};

// Shelves can carry a divisor of 0 because quality() returns kShelfQ for them before it divides.
constexpr std::array<BandInfo, FixedFilterBank::kBands> kBandTable{{
    {FixedFilterBank::kLowShelf, 80.0f, 0.0f},
    {FixedFilterBank::kPeaking, 125.0f, 95.0f},
    {FixedFilterBank::kPeaking, 175.0f, 125.0f},
    {FixedFilterBank::kPeaking, 250.0f, 175.0f},
    {FixedFilterBank::kPeaking, 350.0f, 250.0f},
    {FixedFilterBank::kPeaking, 500.0f, 350.0f},
    {FixedFilterBank::kPeaking, 700.0f, 500.0f},
    {FixedFilterBank::kPeaking, 1000.0f, 700.0f},
    {FixedFilterBank::kPeaking, 1400.0f, 1000.0f},
    {FixedFilterBank::kPeaking, 2000.0f, 1400.0f},
    {FixedFilterBank::kPeaking, 2800.0f, 2000.0f},
    {FixedFilterBank::kPeaking, 4000.0f, 2800.0f},
    {FixedFilterBank::kPeaking, 5600.0f, 2400.0f},
    {FixedFilterBank::kHighShelf, 6400.0f, 0.0f},
}};

constexpr float kShelfQ = 0.707f;
constexpr double kPi = 3.14159265358979323846;
// Band frequencies at or above this fraction of the rate are designed at it (low rates only).
constexpr double kHighestDesignFraction = 0.45;

// Per-sample step of the coefficient glide: after rate * kGlideSeconds samples, 1/e (about 37%) of
// the distance to the target is left.
float glideFor(float rate) noexcept {
    return static_cast<float>(
        1.0 - std::exp(-1.0 / (static_cast<double>(rate) * FixedFilterBank::kGlideSeconds)));
}

bool differs(const FixedFilterBank::Coefficients& c, const FixedFilterBank::Coefficients& t,
             double tolerance) noexcept {
    return std::fabs(c.a1 - t.a1) > tolerance || std::fabs(c.a2 - t.a2) > tolerance ||
           std::fabs(c.b0 - t.b0) > tolerance || std::fabs(c.b1 - t.b1) > tolerance ||
           std::fabs(c.b2 - t.b2) > tolerance;
}

} // namespace

int FixedFilterBank::init(int sampleRate) noexcept {
    sampleRate_ = sampleRate > 0 ? static_cast<float>(sampleRate) : 44100.0f;
    glide_ = glideFor(sampleRate_);
    for (Band& b : bands_) {
        b.x1 = b.x2 = b.y1 = b.y2 = 0.0;
        b.current = Coefficients{};
        b.active = 0;
        // gainDb must go back to 0 as well, since message() counts it against the boost the other
        // bands may use.
        b.gainDb = 0.0f;
    }
    resting_ = false;
    return 0;
}

void FixedFilterBank::setSampleRate(float rate) noexcept {
    // The negated comparison also rejects NaN; isfinite then rejects infinity.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    glide_ = glideFor(rate);
}

// Maps q in 0 .. 1 to a filter Q around frequency / divisor, which q = 0.5 gives unchanged. For
// the 125 Hz band that is 125 / 95, about 1.32; q = 1 multiplies it by 11 (about 14.5) and q = 0
// divides it by 11 (about 0.12).
float FixedFilterBank::quality(int band, float q) noexcept {
    if (!valid(band)) return kShelfQ;
    const BandInfo& info = kBandTable[static_cast<std::size_t>(band)];
    if (info.kind != kPeaking) return kShelfQ;
    float num = 1.0f;
    float den = 1.0f;
    if (q > 0.5f)
        num = (q - 0.5f) * 20.0f + 1.0f;
    else
        den = (0.5f - q) * 20.0f + 1.0f;
    return (num * info.frequency) / (den * info.divisor);
}

FixedFilterBank::Coefficients FixedFilterBank::design(int band, float q, float gainDb,
                                                      float rate) noexcept {
    if (!valid(band) || gainDb == 0.0f) return Coefficients{};
    const BandInfo& info = kBandTable[static_cast<std::size_t>(band)];
    const float quality = FixedFilterBank::quality(band, q);

    float gain = static_cast<float>(std::pow(10.0, static_cast<double>(gainDb) / 20.0));
    // A cut is designed as the boost of the same size and inverted at the end: -6 dB gives 0.501,
    // which becomes 1.995 here.
    const bool swap = gain < 1.0f;
    if (swap) gain = 1.0f / gain;

    const double r = rate;
    // The tangent below grows without bound toward half the rate, so the frequency is held under
    // it. At 8000 Hz the limit is 3600 Hz, which the 4000, 5600 and 6400 Hz bands then share.
    const double f = std::min(static_cast<double>(info.frequency), kHighestDesignFraction * r);
    const float fw = static_cast<float>(r * std::tan(kPi * f / r) / kPi);
    const double w = 2.0 * kPi * fw;
    const double wq = w / quality;
    const double g = gain;

    const double a2 = 1.0, a1 = wq, a0 = w * w;
    // At the centre frequency the squared and constant terms cancel, leaving g * wq over wq, so
    // the peak gain is exactly g.
    double b2 = 1.0, b1 = g * wq, b0 = w * w; // peaking
    if (info.kind != kPeaking) {
        const double rootGwq = static_cast<float>(std::sqrt(wq * wq * g));
        b1 = rootGwq;
        // Raising b2 lifts the response by g toward high frequencies; raising b0 lifts it toward
        // zero frequency.
        if (info.kind == kHighShelf)
            b2 = g;
        else
            b0 = g * w * w;
    }

    // Bilinear transform of both polynomials, multiplied through by t squared; the tangent above
    // makes up for its frequency warping.
    const double t = 1.0 / (2.0 * r);
    const double tt = t * t;
    double da0 = a2 + a1 * t + a0 * tt;
    double da1 = 2.0 * (a0 * tt - a2);
    double da2 = a2 - a1 * t + a0 * tt;
    double db0 = b2 + b1 * t + b0 * tt;
    double db1 = 2.0 * (b0 * tt - b2);
    double db2 = b2 - b1 * t + b0 * tt;
    // Exchanging numerator and denominator before the division by da0 makes a cut the exact
    // inverse of the equal boost.
    if (swap) {
        std::swap(da0, db0);
        std::swap(da1, db1);
        std::swap(da2, db2);
    }
    return Coefficients{da1 / da0, da2 / da0, db0 / da0, db1 / da0, db2 / da0};
}

int FixedFilterBank::message(const ModuleMessage& msg, int code) noexcept {
    if (code != kCodeBand) return 0;
    const int band = msg.i(0);
    if (!valid(band)) return 0;
    float q = msg.f(1);
    // std::clamp would let NaN through, so it is replaced first.
    q = std::isnan(q) ? 0.5f : std::clamp(q, 0.0f, 1.0f);
    float gain = msg.f(2);
    gain = std::isnan(gain) ? 0.0f : std::clamp(gain, -kMaxGainDb, kMaxGainDb);
    if (gain > 0.0f) {
        // Only boosts count toward the chain limit: others at +6, -4 and +2 dB sum to 8. The
        // limited gain is what gets stored, so it does not rise again when another band is lowered
        // later.
        float others = 0.0f;
        for (int k = 0; k < kBands; ++k)
            if (k != band) others += std::max(bands_[static_cast<std::size_t>(k)].gainDb, 0.0f);
        gain = std::min(gain, std::max(kMaxChainBoostDb - others, 0.0f));
    }

    Band& b = bands_[static_cast<std::size_t>(band)];
    b.gainDb = gain;
    b.active = gain != 0.0f ? 1 : 0;
    resting_ = false;
    b.target = design(band, q, gain, sampleRate_);
    return 0;
}

void FixedFilterBank::run(Band& band, float* x, int count, double k) noexcept {
    double x1 = band.x1, x2 = band.x2, y1 = band.y1, y2 = band.y2;
    const Coefficients& t = band.target;
    // Decided once per call, so a block either glides throughout or uses the target directly. All
    // five coefficients move by the same fraction, and since the stable region of a1 and a2 is
    // convex, the filters between two stable ends are stable too.
    if (differs(band.current, t, kGlideTolerance)) {
        Coefficients c = band.current;
        for (int i = 0; i < count; ++i) {
            c.a1 -= k * (c.a1 - t.a1);
            c.a2 -= k * (c.a2 - t.a2);
            c.b0 -= k * (c.b0 - t.b0);
            c.b1 -= k * (c.b1 - t.b1);
            c.b2 -= k * (c.b2 - t.b2);
            const double in = x[i];
            double y = c.b0 * in + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            // Flushing the value that feeds back lets a decaying tail reach exact zero, which
            // atRest() tests for.
            if (std::fabs(y) < 1e-38) y = 0.0;
            x[i] = static_cast<float>(y);
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
        }
        band.current = c;
    } else {
        for (int i = 0; i < count; ++i) {
            const double in = x[i];
            double y = t.b0 * in + t.b1 * x1 + t.b2 * x2 - t.a1 * y1 - t.a2 * y2;
            if (std::fabs(y) < 1e-38) y = 0.0;
            x[i] = static_cast<float>(y);
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
        }
    }
    band.x1 = x1;
    band.x2 = x2;
    band.y1 = y1;
    band.y2 = y2;
}

bool FixedFilterBank::atRest(const float* buffer, int count) noexcept {
    std::uint32_t bits = 0;
    // Combining bit patterns finds any non-zero sample without a branch per sample; -0.0 has its
    // sign bit set and counts as signal.
    for (int i = 0; i < count; ++i)
        bits |= std::bit_cast<std::uint32_t>(buffer[i]);
    if (bits != 0) return false;
    if (resting_) return true;
    // A band still gliding keeps the chain running through silence, so its coefficients arrive
    // before the bank rests.
    for (const Band& b : bands_)
        if (b.active && (b.x1 != 0.0 || b.x2 != 0.0 || b.y1 != 0.0 || b.y2 != 0.0 ||
                         differs(b.current, b.target, kGlideTolerance)))
            return false;
    resting_ = true;
    return true;
}

void FixedFilterBank::process(float* buffer, int count) noexcept {
    if (buffer == nullptr || count <= 0) return;
    if (atRest(buffer, count)) return;
    // This block may leave new history in the bands, so the next silent block has to examine them
    // again.
    resting_ = false;
    const double k = glide_;
    for (Band& b : bands_)
        if (b.active) run(b, buffer, count, k);
}

// Drops the filter tails only; gains, targets and any glide under way carry on.
void FixedFilterBank::clear() noexcept {
    resting_ = false;
    for (Band& b : bands_)
        b.x1 = b.x2 = b.y1 = b.y2 = 0.0;
}

bool FixedFilterBank::bandActive(int band) const noexcept {
    return valid(band) && bands_[static_cast<std::size_t>(band)].active != 0;
}

FixedFilterBank::Coefficients FixedFilterBank::current(int band) const noexcept {
    return valid(band) ? bands_[static_cast<std::size_t>(band)].current : Coefficients{};
}

FixedFilterBank::Coefficients FixedFilterBank::target(int band) const noexcept {
    return valid(band) ? bands_[static_cast<std::size_t>(band)].target : Coefficients{};
}

} // namespace engine
