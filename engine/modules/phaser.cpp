/*
 * Adds a swept allpass effect, made from one mono input, to a stereo pair of buffers. Settings
 * arrive in message as targets; for each sample, run moves the working values toward them, ticks
 * the LFO once, derives one corner per side and calls side, which holds the filtering and that
 * side's memory. The filter and glide coefficients depend on the sample rate, so init goes through
 * setSampleRate before it clears the signal memory. The stage count is a template argument, picked
 * once per process call.
 */
#include "engine/modules/phaser.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Glide factor per sample for a 3 microsecond time constant. At 44100 Hz the exponent is -1 /
// 0.1323 = -7.56, so the factor is about 0.9995 and a glide is nearly done after one sample.
float fastGlideFor(float rate) noexcept {
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(rate) * 0.000003)));
}

float finiteOr(float v, float fallback) noexcept {
    return std::isfinite(v) ? v : fallback;
}

// A level in dB as a gain: NaN and +inf give 1, -inf gives 0.
float levelOf(float db) noexcept {
    if (std::isnan(db) || db == INFINITY) return 1.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
}

} // namespace

int Phaser::init(const ModuleConfig& config) noexcept {
    levelTarget_ = level_ = 1.0f;
    centreTarget_ = centre_ = kDefaultCentre;
    depthTarget_ = depth_ = kDefaultDepth;
    feedbackTarget_ = feedback_ = 0.0f;
    settled_ = true;
    stages_ = 6;
    zeroCount_ = 0;
    const float rate =
        config.sampleRate > 0.0f && std::isfinite(config.sampleRate) ? config.sampleRate : 44100.0f;
    lfo_.init(rate);
    lfo_.setFrequency(kDefaultLfoHz);
    lfo_.setOffset(0.0f);
    setSampleRate(rate);
    clear();
    return 0;
}

void Phaser::release() noexcept {
    lfo_.release();
}

void Phaser::setSampleRate(float rate) noexcept {
    // The negated comparison refuses NaN as well; a refused rate leaves the former coefficients in
    // force.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    kFast_ = fastGlideFor(rate);
    wScale_ = 2.0 * kPi / rate;
    kScale_ = rate / kPi;
    lfo_.setSampleRate(rate);
}

int Phaser::message(const ModuleMessage& msg, int code) noexcept {
    if (code != kCodeSettings) return 0;
    levelTarget_ = levelOf(msg.f(8));
    centreTarget_ = finiteOr(msg.f(3), kDefaultCentre);
    depthTarget_ = finiteOr(msg.f(5), kDefaultDepth);
    // finiteOr has to run inside the clamp, because std::clamp would hand a NaN through. The
    // allpass chain has unit gain and the low-passes at most that, so a feedback magnitude below 1
    // lets the loop die away.
    feedbackTarget_ = std::clamp(finiteOr(msg.f(6), 0.0f), -kMaxFeedback, kMaxFeedback);
    stages_ = msg.i(2) == 6 ? 6 : 12;
    lfo_.setFrequency(finiteOr(msg.f(4), kDefaultLfoHz));
    lfo_.setOffset(finiteOr(msg.f(7), 0.0f));
    settled_ = false;
    return 0;
}

void Phaser::clear() noexcept {
    left_ = Side{};
    right_ = Side{};
    zeroCount_ = 0;
}

template <int Stages> double Phaser::side(Side& s, double x, double f, double feedback) noexcept {
    // Feedback low-pass on the chain's previous output.
    const double kk = (Stages == 6 ? kScale_ : kScale_ * 0.5) / f;
    // Each section is y = (u + u1 - (1 - K) * y1) / (1 + K), which gives a gain of 2 / 2 = 1 at
    // DC. Halving K for 12 stages doubles the low-pass corner.
    const double inv = 1.0 / (1.0 + kk);
    const double pole = 1.0 - kk;
    double u = s.last;
    for (int j = 0; j < kLowPassSections; ++j) {
        const double y = (u + s.lpIn[static_cast<std::size_t>(j)] -
                          pole * s.lpOut[static_cast<std::size_t>(j)]) *
                         inv;
        s.lpIn[static_cast<std::size_t>(j)] = u;
        s.lpOut[static_cast<std::size_t>(j)] = y;
        u = y;
    }
    // Allpass chain.
    const double w = f * wScale_;
    // w is positive, so r stays strictly between -1 and 1 and the sections are stable. A corner of
    // 100 Hz at 44100 Hz gives w = 0.01425 and r = 0.986.
    const double r = (2.0 - w) / (w + 2.0);
    u = feedback * u + x;
    for (int j = 0; j < Stages; ++j) {
        const double y =
            r * (u + s.apOut[static_cast<std::size_t>(j)]) - s.apIn[static_cast<std::size_t>(j)];
        s.apIn[static_cast<std::size_t>(j)] = u;
        s.apOut[static_cast<std::size_t>(j)] = y;
        u = y;
    }
    // Flushed before it is stored, so a decaying tail ends in exact zero instead of circulating
    // through the feedback path.
    if (std::fabs(u) < 1e-38) u = 0.0;
    s.last = u;
    return (x + u) * 0.5;
}

template <int Stages>
void Phaser::run(const float* input, float* left, float* right, int count) noexcept {
    const float k = kFast_;
    for (int i = 0; i < count; ++i) {
        if (!settled_) {
            // No value snaps until all four are close; after that the glide is skipped until
            // message clears settled_.
            if (std::fabs(level_ - levelTarget_) <= 0.0001f &&
                std::fabs(centre_ - centreTarget_) <= 0.0001f &&
                std::fabs(feedback_ - feedbackTarget_) <= 0.0001f &&
                std::fabs(depth_ - depthTarget_) <= 0.0001f) {
                level_ = levelTarget_;
                centre_ = centreTarget_;
                feedback_ = feedbackTarget_;
                depth_ = depthTarget_;
                settled_ = true;
            } else {
                level_ -= k * (level_ - levelTarget_);
                centre_ -= k * (centre_ - centreTarget_);
                feedback_ -= k * (feedback_ - feedbackTarget_);
                depth_ -= k * (depth_ - depthTarget_);
            }
        }
        lfo_.tick();
        const float fL = std::clamp(centre_ * lfo_.depthA(depth_), kMinCorner, kMaxCorner);
        const float fR = std::clamp(centre_ * lfo_.depthB(depth_), kMinCorner, kMaxCorner);

        const float x = input[i];
        if (x == 0.0f) {
            // clear also resets the counter, so a long silence clears the memory again on every
            // thirteenth zero.
            if (++zeroCount_ > kZeroRun) clear();
        } else {
            zeroCount_ = 0;
        }
        const double fb = feedback_;
        const double l = side<Stages>(left_, x, fL, fb);
        const double r = side<Stages>(right_, x, fR, fb);
        left[i] += level_ * static_cast<float>(l);
        right[i] += level_ * static_cast<float>(r);
    }
}

void Phaser::process(const float* input, float* left, float* right, int count) noexcept {
    if (input == nullptr || left == nullptr || right == nullptr || count <= 0) return;
    if (stages_ == 6)
        run<6>(input, left, right, count);
    else
        run<12>(input, left, right, count);
}

} // namespace engine
