/*
 * Adds a modulated multi-tap chorus of a mono input onto two output buffers. Settings only set
 * targets and LFO rates; the audio pass glides towards them sample by sample. Each block, the
 * processing entry point picks between a full pass through both delay lines and a cheap pass that
 * moves only the modulation state. That choice rests on a running count of zero samples, which
 * initialising, clearing and processing must keep in step with what the lines hold. Both passes
 * leave the same kind of state behind, so blocks can alternate between them.
 */
#include "engine/modules/stereo_chorus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

constexpr float kTap2Ratio = 0.707106f;
constexpr float kTap3Ratio = 0.707106f * 0.5f;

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

int StereoChorus::init(const ModuleConfig& config) noexcept {
    const float rate =
        config.sampleRate > 0.0f && std::isfinite(config.sampleRate) ? config.sampleRate : 44100.0f;
    sampleRate_ = rate;
    kFast_ = fastGlideFor(rate);
    levelTarget_ = level_ = 1.0f;
    extraTaps_ = 0;
    baseTarget_ = base_ = kDefaultBaseMs;
    depthTarget_ = depth_ = kDefaultDepth;
    spread_ = kDefaultSpread;
    tapFactor_ = {};
    offsetLeft_ = offsetRight_ = 0.0f;
    int failed = 0;
    // A failed allocation doesn't end the loop: the other line, the reader kinds and the LFOs are
    // still set up, so ensureBuffers() has only the memory left to retry.
    for (dsp::DelayLine* line : {&leftLine_, &rightLine_}) {
        failed |= line->init(rate, kLineMs);
        ModuleMessage kind;
        kind.setI(1, dsp::DelayLine::kBSpline);
        line->message(kind, dsp::DelayLine::kCodeKind);
    }
    zeros_ = std::max(leftLine_.capacity(), rightLine_.capacity()); // fresh lines are silent
    for (dsp::TableLfo& lfo : lfos_) {
        lfo.init(rate, 1);
        lfo.setFrequency(kDefaultLfoHz);
    }
    return failed;
}

void StereoChorus::release() noexcept {
    leftLine_.release();
    rightLine_.release();
    for (dsp::TableLfo& lfo : lfos_)
        lfo.release();
}

int StereoChorus::ensureBuffers() noexcept {
    // The bitwise | makes both calls run; || would skip the right line once the left one failed.
    return leftLine_.ensureBuffer() | rightLine_.ensureBuffer();
}

int StereoChorus::resize(float rate) noexcept {
    return leftLine_.resize(rate) | rightLine_.resize(rate);
}

void StereoChorus::setSampleRate(float rate) noexcept {
    // The negated comparison also turns away NaN, which rate <= 0 would let through.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    kFast_ = fastGlideFor(rate);
    leftLine_.setSampleRate(rate);
    rightLine_.setSampleRate(rate);
    for (dsp::TableLfo& lfo : lfos_)
        lfo.setSampleRate(rate);
}

int StereoChorus::message(const ModuleMessage& msg, int code) noexcept {
    if (code != kCodeSettings) return 0;
    levelTarget_ = levelOf(msg.f(8));
    extraTaps_ = msg.i(2);
    // The finite check comes first because clamp passes NaN on. An infinite delay therefore
    // becomes the 5 ms default, not the 1000 ms limit.
    baseTarget_ = std::clamp(finiteOr(msg.f(7), kDefaultBaseMs), 0.0f, kLineMs);
    depthTarget_ = std::min(finiteOr(msg.f(4), kDefaultDepth), 1.0f);
    const float rate = finiteOr(msg.f(3), kDefaultLfoHz);
    lfos_[0].setFrequency(rate);
    lfos_[1].setFrequency(rate * kTap2Ratio);
    lfos_[2].setFrequency(rate * kTap3Ratio);
    // The fallback is multiplied by 4 to cancel the 0.25 scaling. A word of 0.4 gives spread 0.1,
    // a centre offset of 5 ms in run().
    spread_ = finiteOr(msg.f(6), kDefaultSpread * 4.0f) * 0.25f;
    lfos_[3].setFrequency(finiteOr(msg.f(5), kDefaultLfoHz));
    return 0;
}

void StereoChorus::clear() noexcept {
    leftLine_.clear();
    rightLine_.clear();
    // The lines are now all zeros, so the count starts full and the next silent block can take the
    // quiet path at once.
    zeros_ = std::max(leftLine_.capacity(), rightLine_.capacity());
}

template <int K>
void StereoChorus::run(const float* input, float* left, float* right, int count) noexcept {
    const float k = kFast_;
    // Any value other than 0 or 1, negative ones included, gives three taps. LFOs of unused taps
    // stand still and resume from there when their tap returns.
    const int taps = extraTaps_ == 0 ? 1 : extraTaps_ == 1 ? 2 : 3;
    const float spreadMs = spread_ * 50.0f;
    float level = level_, depth = depth_, base = base_;
    float m1 = tapFactor_[0], m2 = tapFactor_[1], m3 = tapFactor_[2];
    float offL = offsetLeft_, offR = offsetRight_;
    for (int i = 0; i < count; ++i) {
        level -= k * (level - levelTarget_);
        depth -= k * (depth - depthTarget_);
        base -= k * (base - baseTarget_);

        float x = input[i];
        if (std::fabs(x) < 1e-37f) x = 0.0f;
        // The unchecked push relies on process() having found both lines ready.
        leftLine_.pushUnchecked(x);
        rightLine_.pushUnchecked(x);

        // Reads use the factors and offsets worked out at the end of the previous sample, which is
        // why these are stored across blocks.
        float l = leftLine_.readAs<K>(m1 * base + offL);
        float r = rightLine_.readAs<K>(m1 * base + offR);
        if (taps >= 2) {
            l += leftLine_.readAs<K>(m2 * base + offL);
            r += rightLine_.readAs<K>(m2 * base + offR);
            if (taps == 3) {
                l += leftLine_.readAs<K>(m3 * base + offL);
                r += rightLine_.readAs<K>(m3 * base + offR);
                lfos_[2].tick();
                m3 = lfos_[2].depth(depth);
            }
            lfos_[1].tick();
            m2 = lfos_[1].depth(depth);
        }
        lfos_[0].tick();
        m1 = lfos_[0].depth(depth);

        // input[i] was read before this write, so the input may share a buffer with either output.
        left[i] += level * l;
        right[i] += level * r;

        const float v = lfos_[3].tick();
        // With spread 0.1 and v = 0.5, the left offset is 7.5 ms and the right 2.5 ms; their sum
        // stays at twice spreadMs.
        offL = spreadMs + spreadMs * v;
        offR = spreadMs - spreadMs * v;
    }
    level_ = level;
    depth_ = depth;
    base_ = base;
    tapFactor_ = {m1, m2, m3};
    offsetLeft_ = offL;
    offsetRight_ = offR;
}

void StereoChorus::runQuiet(int count) noexcept {
    const float k = kFast_;
    float level = level_, depth = depth_, base = base_;
    // Stops early once all three values equal their targets, since further steps would change
    // nothing.
    for (int i = 0;
         i < count && (level != levelTarget_ || depth != depthTarget_ || base != baseTarget_);
         ++i) {
        level -= k * (level - levelTarget_);
        depth -= k * (depth - depthTarget_);
        base -= k * (base - baseTarget_);
    }
    level_ = level;
    depth_ = depth;
    base_ = base;
    const int taps = extraTaps_ == 0 ? 1 : extraTaps_ == 1 ? 2 : 3;
    if (taps == 3) {
        lfos_[2].advance(count);
        // Only the factor after the last sample matters, as the next block's first read uses it;
        // the ones in between would only have read zeros.
        tapFactor_[2] = lfos_[2].depth(depth);
    }
    if (taps >= 2) {
        lfos_[1].advance(count);
        tapFactor_[1] = lfos_[1].depth(depth);
    }
    lfos_[0].advance(count);
    tapFactor_[0] = lfos_[0].depth(depth);
    const float spreadMs = spread_ * 50.0f;
    lfos_[3].advance(count);
    const float v = lfos_[3].value();
    offsetLeft_ = spreadMs + spreadMs * v;
    offsetRight_ = spreadMs - spreadMs * v;
}

void StereoChorus::process(const float* input, float* left, float* right, int count) noexcept {
    if (input == nullptr || left == nullptr || right == nullptr || count <= 0) return;
    if (!leftLine_.ready() || !rightLine_.ready()) return;
    // Samples of 0 (either sign) at the block's end; a whole silent block is found in one pass.
    std::uint32_t heard = 0;
    for (int i = 0; i < count; ++i)
        heard |= std::bit_cast<std::uint32_t>(input[i]);
    // The shift drops the sign bit, so -0.0 counts as silence too.
    int zeros = (heard << 1) == 0 ? count : 0;
    while (zeros < count && input[count - 1 - zeros] == 0.0f)
        ++zeros;
    const int lineLength = std::max(leftLine_.capacity(), rightLine_.capacity());
    // Tests the count from before this block, so the silent block that fills it still runs in
    // full. With a length of 1000, a count of 960 and blocks of 64, this block stores 1000 and the
    // next goes quiet.
    if (zeros == count && zeros_ >= lineLength) {
        runQuiet(count);
        return;
    }
    // Any non-zero sample restarts the count at the block's trailing zeros: 64 samples ending in
    // 10 zeros store 10, whatever the count was before.
    zeros_ = zeros == count ? std::min(zeros_ + count, lineLength) : zeros;
    // Both lines take the same kind at init; it is resolved once per block.
    dsp::DelayLine::withKind(leftLine_.kind(), [&](auto kind) {
        run<decltype(kind)::value>(input, left, right, count);
    });
}

} // namespace engine
