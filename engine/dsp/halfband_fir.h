// halfbandFir: the 66-tap symmetric linear-phase low-pass used for 2x up- and down-sampling
// (the saturators of the amplifiers and of the VCA bank, and the ring modulator).
//
// The taps are in double precision, h[65 - k] == h[k], and their sum is kHalfbandFirDcGain.
// As a 2x interpolator, the odd taps h[1], h[3] .. h[63] form one polyphase branch and the even
// taps h[2], h[4] .. h[64] the other (h[0] and h[65] fall outside both 32-tap branches); as a
// decimator all 66 taps apply to the 2x-rate stream. Kernels that work in single precision take
// the float views below. Thread: any (immutable constants).
#pragma once

#include <array>
#include <cstddef>

namespace engine::dsp {

inline constexpr int kHalfbandFirTaps = 66;

inline constexpr std::array<double, kHalfbandFirTaps> halfbandFir = [] {
    constexpr double half[33] = {
        -0.000404385841527682, -0.000726230961160342, 4.83662115820775e-05, 0.00185822333490595,
        0.00247612221839208,   0.000295580321019466,  -0.0021763898660213,  -0.00086460752295453,
        0.00299427574780429,   0.00298724661574068,   -0.00242004509072902, -0.00513120670083245,
        0.000826966198767658,  0.00728081524803676,   0.00237858278217639,  -0.00844812024045896,
        -0.00701133049168691,  0.00780981077931836,   0.0126821654423405,   -0.00440606640828357,
        -0.0184736139604669,   -0.00255584166515306,  0.0230506029365308,   0.0137314876882914,
        -0.0245846448923371,   -0.0298017110595947,   0.0204749146196215,   0.0523946745359997,
        -0.00572614119920118,  -0.0882307071001242,   -0.0374637061816171,  0.185831745443371,
        0.404464895440028};
    std::array<double, kHalfbandFirTaps> h{};
    for (std::size_t k = 0; k < 33; ++k) {
        h[k] = half[k];
        h[kHalfbandFirTaps - 1 - k] = half[k];
    }
    return h;
}();

// Sum of all 66 taps: the DC gain of the decimator.
inline constexpr double kHalfbandFirDcGain = 1.0063234527635552;

// The taps rounded to single precision.
inline constexpr std::array<float, kHalfbandFirTaps> halfbandFirFloat = [] {
    std::array<float, kHalfbandFirTaps> f{};
    for (std::size_t k = 0; k < f.size(); ++k)
        f[k] = static_cast<float>(halfbandFir[k]);
    return f;
}();

} // namespace engine::dsp
