/*
 * Renders two cross-coupled echo lines block by block and adds them into the caller's outputs.
 * message() turns dB and ms settings into gain targets and delays that are ready to use. process()
 * then decides whether a block can be passed over and otherwise hands it to run(), which glides
 * the gains and does the per-sample work. zeros_ links the two: run() counts silent samples and
 * process() compares the count with the line capacity. init() must have given both lines memory
 * before any block is rendered.
 */
#include "engine/modules/stereo_delay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

// One-pole coefficient for a 3 us time constant. At 44100 Hz it is 1 - exp(-7.56), about 0.9995,
// so a gap of 1 shrinks to 0.0005 after one sample and snaps on the third.
float fastGlideFor(float rate) noexcept {
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(rate) * 0.000003)));
}

float finiteOr(float v, float fallback) noexcept {
    return std::isfinite(v) ? v : fallback;
}

// A level in dB as a gain; NaN and +inf give `fallback`, -inf gives 0.
float gainOf(float db, float fallback) noexcept {
    if (std::isnan(db) || db == INFINITY) return fallback;
    return static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
}

// Keeps the recirculating signal out of the subnormal range, where arithmetic can be slow. NaN
// fails the comparison and passes through.
float flush(float v) noexcept {
    return std::fabs(v) < 1e-37f ? 0.0f : v;
}

// Beat factor n: n beats when positive, 1/-n beat when negative (in float, so no integer
// overflow at the most negative value).
float beats(float beatMs, std::int32_t factor) noexcept {
    // With a 500 ms beat, factor 3 gives 1500 ms and factor -4 gives 125 ms; factor 0 gives 0.
    return factor < 0 ? beatMs / -static_cast<float>(factor) : beatMs * static_cast<float>(factor);
}

} // namespace

int StereoDelay::init(int sampleRate) noexcept {
    const float rate = sampleRate > 0 ? static_cast<float>(sampleRate) : 44100.0f;
    sampleRate_ = rate;
    kFast_ = fastGlideFor(rate);
    // Level 1; feedback and cross 0 until the first setting (a loop gain of 0, never above 0.99).
    gains_ = targets_ = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    settled_ = true;
    delayLeft_ = delayRight_ = kDefaultDelayMs;
    int failed = 0;
    for (dsp::DelayLine* line : {&leftLine_, &rightLine_}) {
        // The loop goes on after a failure, so the second line still gets its chance and
        // ensureBuffers() has less to retry.
        failed |= line->init(rate, kMaxDelayMs);
        ModuleMessage kind;
        kind.setI(1, dsp::DelayLine::kNearest);
        line->message(kind, dsp::DelayLine::kCodeKind);
    }
    zeros_ = std::max(leftLine_.capacity(), rightLine_.capacity()); // fresh lines are silent
    return failed;
}

void StereoDelay::release() noexcept {
    leftLine_.release();
    rightLine_.release();
}

int StereoDelay::ensureBuffers() noexcept {
    // The bitwise or evaluates both sides; a short-circuiting || would skip the right line
    // whenever the left one fails.
    return leftLine_.ensureBuffer() | rightLine_.ensureBuffer();
}

int StereoDelay::resize(float rate) noexcept {
    return leftLine_.resize(rate) | rightLine_.resize(rate);
}

void StereoDelay::setSampleRate(float rate) noexcept {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    kFast_ = fastGlideFor(rate);
    leftLine_.setSampleRate(rate);
    rightLine_.setSampleRate(rate);
}

int StereoDelay::message(const ModuleMessage& msg, int code) noexcept {
    if (code != kCodeSettings) return 0;
    float fbL = gainOf(msg.f(2), 0.0f);
    float fbR = gainOf(msg.f(5), 0.0f);
    float crossRL = gainOf(msg.f(6), 0.0f);
    float crossLR = gainOf(msg.f(7), 0.0f);
    const float level = gainOf(msg.f(10), 1.0f);
    // Feedback is limited first and the cross gain gets what is left. With feedback 0.8 and cross
    // 0.5, the sum 1.3 is too high and cross becomes 0.19.
    fbL = std::min(fbL, kMaxLoopGain);
    fbR = std::min(fbR, kMaxLoopGain);
    if (crossRL + fbL > kMaxLoopGain) crossRL = kMaxLoopGain - fbL;
    if (fbR + crossLR > kMaxLoopGain) crossLR = kMaxLoopGain - fbR;
    targets_ = {level, fbL, fbR, crossRL, crossLR};
    // Also keeps process() from passing over blocks until run() has brought the gains to the new
    // targets.
    settled_ = false;

    float left = finiteOr(msg.f(0), kDefaultDelayMs);
    float right = finiteOr(msg.f(4), kDefaultDelayMs);
    const float tempo = finiteOr(msg.f(9), 0.0f);
    // A tempo of 0 would divide by zero, so the ms delays stay in force.
    if (msg.i(8) != 0 && tempo != 0.0f) {
        const float beat = 60000.0f / tempo;
        left = beats(beat, msg.i(1));
        right = beats(beat, msg.i(3));
    }
    // A tiny tempo can overflow the beat to infinity, which becomes the longest delay here. A
    // negative tempo gives negative times, which clamp to 0.
    delayLeft_ = std::clamp(finiteOr(left, kMaxDelayMs), 0.0f, kMaxDelayMs);
    delayRight_ = std::clamp(finiteOr(right, kMaxDelayMs), 0.0f, kMaxDelayMs);
    return 0;
}

void StereoDelay::clear() noexcept {
    leftLine_.clear();
    rightLine_.clear();
    zeros_ = std::max(leftLine_.capacity(), rightLine_.capacity());
}

template <int K>
void StereoDelay::run(const float* inLeft, const float* inRight, float* left, float* right,
                      int count) noexcept {
    const float k = kFast_;
    const float dL = delayLeft_, dR = delayRight_;
    auto& g = gains_;
    // Any bit but the sign of what was read or written in this block.
    std::uint32_t heard = 0;
    for (int i = 0; i < count; ++i) {
        // The five gains snap together, and only when the last of them is near; until then they
        // all keep gliding.
        if (!settled_) {
            bool near = true;
            for (std::size_t j = 0; j < g.size(); ++j)
                near = near && std::fabs(g[j] - targets_[j]) <= 0.0001f;
            if (near) {
                g = targets_;
                settled_ = true;
            } else {
                for (std::size_t j = 0; j < g.size(); ++j)
                    g[j] = flush(g[j] - k * (g[j] - targets_[j]));
            }
        }
        // Both lines are read before either is pushed, so the cross paths use samples of the same
        // age.
        const float a = leftLine_.readAs<K>(dL);
        const float b = rightLine_.readAs<K>(dR);
        // Inputs are fetched before the outputs are written because both may share a buffer.
        const float xL = inLeft[i];
        const float xR = inRight[i];
        const float p = flush(a * g[kFeedbackLeft] + xL);
        const float q = flush(g[kFeedbackRight] * b + xR);
        const float intoLeft = p + b * g[kCrossRightToLeft];
        const float intoRight = q + a * g[kCrossLeftToRight];
        leftLine_.pushUnchecked(intoLeft);
        rightLine_.pushUnchecked(intoRight);
        left[i] += a * g[kLevel];
        right[i] += b * g[kLevel];
        heard |= std::bit_cast<std::uint32_t>(a) | std::bit_cast<std::uint32_t>(b) |
                 std::bit_cast<std::uint32_t>(intoLeft) | std::bit_cast<std::uint32_t>(intoRight);
    }
    const int lineLength = std::max(leftLine_.capacity(), rightLine_.capacity());
    // Shifting out the sign makes -0.0 count as silence. With lines of 1000 samples and blocks of
    // 256 the count goes 256, 512, 768, 1000 and stays there, so it cannot overflow.
    zeros_ = (heard << 1) == 0 ? std::min(zeros_ + count, lineLength) : 0;
}

void StereoDelay::process(const float* inLeft, const float* inRight, float* left, float* right,
                          int count) noexcept {
    if (inLeft == nullptr || inRight == nullptr || left == nullptr || right == nullptr ||
        count <= 0)
        return;
    if (!leftLine_.ready() || !rightLine_.ready()) return;
    // Unsettled gains force a full run, since run() is where they move.
    if (settled_ && zeros_ >= std::max(leftLine_.capacity(), rightLine_.capacity())) {
        // Any bit but the sign: a block of zeros (either sign) changes nothing.
        std::uint32_t heard = 0;
        for (int i = 0; i < count; ++i)
            heard |=
                std::bit_cast<std::uint32_t>(inLeft[i]) | std::bit_cast<std::uint32_t>(inRight[i]);
        if ((heard << 1) == 0) return;
    }
    // Both lines take the same kind at init; it is resolved once per block.
    dsp::DelayLine::withKind(leftLine_.kind(), [&](auto kind) {
        run<decltype(kind)::value>(inLeft, inRight, left, right, count);
    });
}

void StereoDelay::processMono(const float* input, float* left, float* right, int count) noexcept {
    process(input, input, left, right, count);
}

void StereoDelay::processStereo(const float* inLeft, const float* inRight, float* left,
                                float* right, int count) noexcept {
    process(inLeft, inRight, left, right, count);
}

} // namespace engine
