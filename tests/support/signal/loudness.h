// Programme loudness of a stereo signal as broadcast meters measure it: K-weighting (a high
// shelf of +4 dB above about 1.7 kHz, then a high-pass at about 38 Hz), mean square summed over
// both channels in 400 ms blocks overlapping by 75 %, blocks below -70 LUFS dropped, then blocks
// more than 10 LU below the mean of the rest dropped (header-only).
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace test_signal {

// A biquad section in direct form I.
class Biquad {
public:
    Biquad(double b0, double b1, double b2, double a1, double a2)
        : b0_(b0), b1_(b1), b2_(b2), a1_(a1), a2_(a2) {}
    double operator()(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0.0, x2_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// The K-weighted signal of one channel at a sample rate.
inline std::vector<double> kWeighted(const std::vector<float>& x, double rate) {
    // The two stages' analogue prototypes, placed at this rate by the bilinear transform.
    double k = std::tan(std::numbers::pi * 1681.974450955533 / rate);
    const double q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    Biquad shelf((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                 (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                 (1.0 - k / q + k * k) / a0);
    k = std::tan(std::numbers::pi * 38.13547087602444 / rate);
    const double q2 = 0.5003270373238773;
    a0 = 1.0 + k / q2 + k * k;
    Biquad highPass(1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q2 + k * k) / a0);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = highPass(shelf(static_cast<double>(x[i])));
    return y;
}

// Integrated loudness in LUFS of a stereo signal; -HUGE_VAL when every block is gated out.
inline double integratedLoudness(const std::vector<float>& left, const std::vector<float>& right,
                                 double rate) {
    const std::vector<double> l = kWeighted(left, rate), r = kWeighted(right, rate);
    const auto block = static_cast<std::size_t>(0.4 * rate);
    const std::size_t hop = block / 4;
    std::vector<double> powers;
    for (std::size_t at = 0; at + block <= l.size(); at += hop) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + block; ++i)
            sum += l[i] * l[i] + r[i] * r[i];
        powers.push_back(sum / static_cast<double>(block));
    }
    const auto loudness = [](double power) { return -0.691 + 10.0 * std::log10(power); };
    const auto gatedMean = [&](double gate) {
        double sum = 0.0;
        int n = 0;
        for (double p : powers)
            if (p > 0.0 && loudness(p) > gate) {
                sum += p;
                ++n;
            }
        return n == 0 ? 0.0 : sum / n;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0.0) return -HUGE_VAL;
    const double relative = gatedMean(loudness(absolute) - 10.0);
    return loudness(relative);
}

} // namespace test_signal
