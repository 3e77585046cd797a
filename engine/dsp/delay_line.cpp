#include "engine/dsp/delay_line.h"

#include <algorithm>
#include <cmath>

namespace engine::dsp {

namespace {

// Samples of a line of maxMs milliseconds at `rate`, with room for the reader's two extra points
// and the rounding of the delay to float.
int samplesFor(float maxMs, float rate) noexcept {
    const double n = std::ceil(static_cast<double>(maxMs) * static_cast<double>(rate) * 0.001);
    return static_cast<int>(std::min(n, 1.0e8)) + 4;
}

// Samples the memory of a line of maxMs milliseconds holds at `rate`: never fewer than at
// DelayLine::kLeastSizingRate.
int heldFor(float maxMs, float rate) noexcept {
    return samplesFor(maxMs, std::max(rate, DelayLine::kLeastSizingRate));
}

} // namespace

int DelayLine::init(float rate, float maxMs) noexcept {
    release();
    maxMs_ = (maxMs > 0.0f && std::isfinite(maxMs)) ? maxMs : 0.0f;
    rate_ = (rate > 0.0f && std::isfinite(rate)) ? rate : 44100.0f;
    samplesPerMs_ = rate_ * 0.001f;
    allocated_ = heldFor(maxMs_, rate_);
    kind_ = kBSpline;
    state_ = 0.0f;
    return ensureBuffer();
}

int DelayLine::ensureBuffer() noexcept {
    if (buffer_) return 0;
    if (allocated_ <= 0) return 1;
    // Every page is present from here on, so the audio thread never faults one in.
    buffer_ = allocateResident<float>(floats());
    if (!buffer_) return 1;
    capacity_ = capacityFor(rate_);
    restart();
    return 0;
}

int DelayLine::resize(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    const int wanted = heldFor(maxMs_, rate);
    if (buffer_ && wanted == allocated_) return 0;
    const int held = allocated_;
    allocated_ = wanted;
    ResidentArray<float> fresh = allocateResident<float>(floats());
    if (!fresh) {
        allocated_ = held; // keeps what it holds: the longest delays shorten at higher rates
        return 1;
    }
    buffer_ = std::move(fresh);
    capacity_ = capacityFor(rate_);
    restart();
    return 0;
}

void DelayLine::release() noexcept {
    buffer_.reset();
}

int DelayLine::capacityFor(float rate) const noexcept {
    return std::min(allocated_, samplesFor(maxMs_, rate));
}

void DelayLine::restart() noexcept {
    written_ = 0;
    newest_ = 0;
    write_ = capacity_ - 1;
    maxDelay_ = static_cast<float>(capacity_ - 3);
}

void DelayLine::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    rate_ = rate;
    samplesPerMs_ = rate * 0.001f;
    if (!ready()) return;
    const int n = capacityFor(rate);
    if (n == capacity_) return;
    capacity_ = n;
    restart();
}

void DelayLine::message(const ModuleMessage& msg, int code) noexcept {
    if (code == kCodeKind) kind_ = msg.i(1);
}

void DelayLine::clear() noexcept {
    written_ = 0;
    state_ = 0.0f;
}

float DelayLine::read(float ms) noexcept {
    if (!ready()) return 0.0f;
    float v = 0.0f;
    withKind(kind_, [&](auto k) { v = readAs<decltype(k)::value>(ms); });
    return v;
}

} // namespace engine::dsp
