// Test signals made from a sample index, and measurements of rendered signals (header-only).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace test_signal {

using Signal = std::function<float(int)>;

// Repeatable white noise in [-0.5, 0.5) from a hash of the sample index.
inline Signal noise() {
    return [](int n) {
        std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return static_cast<float>(h) / 4294967296.0f - 0.5f;
    };
}

// Amplitude of one frequency (Hann window) over a signal.
inline double level(const std::vector<float>& x, double hz, double rate) {
    std::complex<double> acc = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        acc += w * static_cast<double>(x[i]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    }
    return 4.0 * std::abs(acc) / n;
}

// Frequency from the rising zero crossings (linearly interpolated) of a signal; 0 with fewer
// than two crossings.
inline double frequency(const std::vector<float>& y, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// How far a pitch, in some octave between two below and two above, stands out of a signal: the
// largest ratio, over those octaves, of its first three harmonics together to those of the
// pitches a semitone and a whole tone either side. Above 1.4 the pitch is heard as a spectral
// peak, also in rich or chorused sounds over the release tails of earlier notes.
inline double pitchProminence(const std::vector<float>& x, double hz, double rate) {
    auto score = [&](double f) {
        double s = 0.0;
        for (int h = 1; h <= 3; ++h)
            if (h * f < rate / 2) s += level(x, h * f, rate);
        return s;
    };
    double best = 0.0;
    for (int octave = -2; octave <= 2; ++octave) {
        const double f = hz * std::pow(2.0, octave);
        if (f < 40.0 || f > 6000.0) continue;
        double neighbours = 1e-12;
        for (int n : {-2, -1, 1, 2})
            neighbours = std::max(neighbours, score(f * std::pow(2.0, n / 12.0)));
        best = std::max(best, score(f) / neighbours);
    }
    return best;
}
inline constexpr double kHeardPitch = 1.4;

inline double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

} // namespace test_signal
