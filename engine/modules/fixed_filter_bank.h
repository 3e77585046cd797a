// FixedFilterBank: a fourteen-band equaliser with fixed band frequencies, run in series on one
// mono buffer in place: a low shelf at 80 Hz, twelve peaking bands (125 Hz .. 5.6 kHz) and a high
// shelf at 6.4 kHz. The engine holds two, one per voice bus.
//
// Each band is a biquad in double precision, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, designed
// from the analog prototypes of the multimode filter's peaking and shelf modes by the bilinear
// transform with an exact-tangent prewarp; a cut of d dB is designed as the exact inverse of the
// boost of |d| dB. A message designs one band (gain in dB, quality 0..1 with 0.5 neutral) and
// sets its target coefficients; process glides the current coefficients towards the targets
// sample by sample (time constant 1.7389 ms) until all five are within 1e-5, then runs on the
// targets. A band at exactly 0 dB is skipped whole, keeping its memory and coefficients.
// Outputs below 1e-38 in magnitude are flushed to 0, so a tail rings out to exact zeros; a
// silent block into bands at rest then passes over the bank untouched.
#pragma once

#include "engine/module_types.h"

#include <array>
#include <cstdint>

namespace engine {

class FixedFilterBank {
public:
    static constexpr int kBands = 14;
    static constexpr int kCodeBand = 3;
    static constexpr double kGlideSeconds = 0.0017389;
    static constexpr double kGlideTolerance = 1e-5;
    // Gains are limited to this many dB either way so the design stays finite.
    static constexpr float kMaxGainDb = 96.0f;
    // The boosts of all bands together are held to this many dB (each band peaks at no more
    // than its boost, so the chain's gain is at most this): +24 dBFS noise through every band
    // at its limit stays far inside the float range. Fourteen bands at +24 dB fit.
    static constexpr float kMaxChainBoostDb = 14.0f * 24.0f;

    enum Kind : std::int32_t { kPeaking = 4, kHighShelf = 8, kLowShelf = 9 };

    // Normalised biquad coefficients (a0 = 1; a1, a2 applied with a minus sign).
    struct Coefficients {
        double a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;
    };

    // Thread: UI (engine init). Every band inactive with pass-through coefficients and zero
    // memory. Allocates nothing; always 0.
    int init(int sampleRate) noexcept;
    // Thread: audio. Only the glide speed follows; designs in force stay until re-sent.
    void setSampleRate(float rate) noexcept;
    // Thread: audio. Code 3: word 0 band 0..13 (int; other bands are ignored), word 1 quality
    // 0..1 (float, clamped; NaN 0.5), word 2 gain in dB (float; 0 or NaN turns the band off;
    // a boost at most what kMaxChainBoostDb leaves after the other bands' boosts).
    // Other codes do nothing. Returns 0.
    int message(const ModuleMessage& msg, int code) noexcept;
    // Thread: audio. Filters count samples of buffer in place through every active band.
    void process(float* buffer, int count) noexcept;
    // Thread: audio. Zeroes every band's memory; designs and coefficients stay.
    void clear() noexcept;

    // The quality of band b for quality control q: the shelves' fixed 0.707, the peaking bands'
    // (num * frequency) / (den * divisor) with the multiplier num/den of q. Thread: any.
    static float quality(int band, float q) noexcept;
    // Design of band b at rate R; gain 0 gives the pass-through. Thread: any.
    static Coefficients design(int band, float q, float gainDb, float rate) noexcept;

    // Inspection (tests, editor read-outs). Thread: audio.
    bool bandActive(int band) const noexcept;
    Coefficients current(int band) const noexcept;
    Coefficients target(int band) const noexcept;

private:
    struct Band {
        Coefficients current;
        Coefficients target;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        std::int32_t active = 0;
        float gainDb = 0.0f;
    };

    static bool valid(int band) noexcept { return band >= 0 && band < kBands; }
    // A block of +0 samples into bands with no memory and no glide left comes out as it went
    // in and changes nothing: such a block is passed over.
    bool atRest(const float* buffer, int count) noexcept;
    static void run(Band& band, float* x, int count, double k) noexcept;

    float sampleRate_ = 44100.0f;
    float glide_ = 0.0f; // k = 1 - exp(-1 / (R * 0.0017389))
    std::array<Band, kBands> bands_{};
    // The bands were found without memory or glide, and nothing has changed them since.
    bool resting_ = false;
};

} // namespace engine
