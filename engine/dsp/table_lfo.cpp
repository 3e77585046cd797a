/*
 * Builds the two shared look-up tables and turns sample rate, tick length and frequency into the
 * phase increment that the header's inline ticks add. init must run before the first tick, since
 * it sets the table pointers they read through. Later rate, frequency and offset changes leave the
 * running phase alone, so the sine continues from where it was.
 */
#include "engine/dsp/table_lfo.h"

#include <cmath>

namespace engine::dsp {

namespace {

LfoTables build() noexcept {
    LfoTables t;
    constexpr double kTwoPi = 6.283185307179586;
    for (int i = 0; i < LfoTables::kPoints; ++i) {
        t.sine[static_cast<std::size_t>(i)] =
            static_cast<float>(std::sin(kTwoPi * i / LfoTables::kPoints));
        // Gives 1/4 at point 0, 1 at point 4095 and 4 at point 8190.
        t.depth[static_cast<std::size_t>(i)] =
            static_cast<float>(std::pow(4.0, (2.0 * i - 8190.0) / 8190.0));
    }
    // Phases between 8191 and 8192 interpolate towards this point.
    t.sine[LfoTables::kPoints] = t.sine[0];
    return t;
}

float sanitizeFrequency(float hz) noexcept {
    // Tested first because NaN would pass both range comparisons unchanged.
    if (std::isnan(hz)) return TableLfo::kDefaultFrequency;
    if (hz < TableLfo::kMinFrequency) return TableLfo::kMinFrequency;
    if (hz > TableLfo::kMaxFrequency) return TableLfo::kMaxFrequency;
    return hz;
}

} // namespace

const LfoTables& LfoTables::get() noexcept {
    static const LfoTables tables = build();
    return tables;
}

int TableLfo::init(float rate, int stepCount) noexcept {
    const LfoTables& t = LfoTables::get();
    sine_ = t.sine.data();
    depth_ = t.depth.data();
    stepCount_ = stepCount > 0 ? stepCount : 1;
    frequency_ = kDefaultFrequency;
    phase_ = 0.0f;
    value_ = 0.0f;
    // Comes after stepCount_ and frequency_ are set, as the increment is computed from both.
    setSampleRate(rate > 0.0f && std::isfinite(rate) ? rate : 44100.0f);
    return 0;
}

void TableLfo::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    rate_ = rate;
    period_ = 1.0f / rate;
    secondsPerCall_ = static_cast<float>(stepCount_) / rate;
    updateIncrement();
}

void TableLfo::message(const ModuleMessage& msg, int code) noexcept {
    if (code == kCodeFrequency) setFrequency(msg.f(0));
}

void TableLfo::setFrequency(float hz) noexcept {
    frequency_ = sanitizeFrequency(hz);
    updateIncrement();
}

void TableLfo::wrap(float& phase) noexcept {
    // May leave a phase just below 0: 8191.5 becomes -0.5, which readSine truncates to point 0 and
    // extrapolates backwards.
    phase -= 8192.0f;
    if (phase > 8191.0f) { // more than a cycle per step: reduce into [0, 8192), then as above
        phase = std::fmod(phase, 8192.0f);
        if (phase > 8191.0f) phase -= 8192.0f;
    }
}

int TwoPhaseLfo::init(float rate) noexcept {
    TableLfo::init(rate, 1);
    offset_ = 0.0f;
    valueB_ = 0.0f;
    return 0;
}

void TwoPhaseLfo::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    rate_ = rate;
    period_ = 1.0f / rate;
    secondsPerCall_ = period_;
    updateIncrement();
}

void TwoPhaseLfo::message(const ModuleMessage& msg, int code) noexcept {
    if (code != kCodeFrequency) return;
    setFrequency(msg.f(0));
    setOffset(msg.f(2));
}

void TwoPhaseLfo::setOffset(float halfCycles) noexcept {
    if (!std::isfinite(halfCycles)) halfCycles = 0.0f;
    // Reduced to one cycle before scaling: a huge offset times 4096 would overflow to infinity
    // and give a table index that is not a number.
    float points = static_cast<float>(std::fmod(static_cast<double>(halfCycles), 2.0) * 4096.0);
    if (points < 0.0f) points += 8192.0f;
    // A tiny negative offset plus 8192 can round to exactly 8192.
    if (points >= 8192.0f) points = 0.0f;
    offset_ = points;
}

} // namespace engine::dsp
