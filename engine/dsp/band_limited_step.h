// Band-limited unit step sampled at sub-sample ("tick") resolution.
//
// The step is the running integral of a Kaiser-windowed sinc low-pass kernel:
//   h(t) = 2 fc sinc(2 fc t) w(t / H),  w(x) = I0(beta sqrt(1 - x^2)) / I0(beta),
// with t in samples, fc the cutoff in cycles per sample, H the kernel's half length in samples.
// Entry e of the table holds the step's value (e - centre) / ticksPerSample samples after the
// step instant; the integral is normalised so that the last entry is exactly 1, and the first is
// exactly 0. The kernel is even, so the table is odd-symmetric about (centre, 0.5) up to one tick.
//
// Caller: provides `entries` floats; entries and centre come from the rate class using the table,
// centre / ticksPerSample is the half length H. Builds in double precision; not real-time.
#pragma once

#include <cmath>
#include <cstdint>

namespace engine::dsp {

struct StepTableDesign {
    int ticksPerSample = 512;
    int entries = 16384;
    int centre = 8192;
    double cutoff = 0.44; // cycles per sample (0.5 is the Nyquist frequency)
    double beta = 8.0;    // Kaiser window shape
};

// Modified Bessel function of the first kind, order 0 (power series; converges for any x).
inline double besselI0(double x) noexcept {
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Fills table[0 .. design.entries) with the band-limited step.
inline void buildBandLimitedStep(const StepTableDesign& design, float* table) noexcept {
    const double pi = 3.14159265358979323846;
    const double half = static_cast<double>(design.centre) / design.ticksPerSample;
    const double norm = 1.0 / besselI0(design.beta);
    auto kernel = [&](int e) {
        const double t = static_cast<double>(e - design.centre) / design.ticksPerSample;
        const double x = t / half;
        if (x <= -1.0 || x >= 1.0) return 0.0;
        const double a = 2.0 * pi * design.cutoff * t;
        const double sinc = a == 0.0 ? 1.0 : std::sin(a) / a;
        const double window = besselI0(design.beta * std::sqrt(1.0 - x * x)) * norm;
        return 2.0 * design.cutoff * sinc * window;
    };
    double total = 0.0;
    for (int e = 0; e < design.entries; ++e)
        total += kernel(e);
    // Trapezoid running sum: entry e holds the integral up to its own tick.
    double sum = 0.0;
    double previous = 0.0;
    for (int e = 0; e < design.entries; ++e) {
        const double k = kernel(e);
        sum += 0.5 * (previous + k);
        previous = k;
        table[e] = static_cast<float>(sum / total);
    }
    table[0] = 0.0f;
    table[design.entries - 1] = 1.0f;
}

} // namespace engine::dsp
