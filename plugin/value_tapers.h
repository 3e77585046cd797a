// Value tapers: stateless curves from a stored parameter value (nominally 0..1) to the unit the
// engine takes (ms, Hz, dB, ratios, steps), and three inverses from engine units back to a
// stored value. Constants are single-precision values; arithmetic is done in double and the
// result rounded once to single precision (plus the intermediate roundings each curve names).
// Inputs are not clamped: values outside 0..1 follow the first or last segment; settings pass
// through unitSetting first.
// Piecewise-linear curves pick the first breakpoint that x is strictly below, so a value equal
// to a breakpoint takes the segment above it.
// Thread: any. Real-time safe.
#pragma once

#include <cstdint>

namespace tw::plugin {

float expTaper14(float x) noexcept;                  // 14^(4x) - 1: 0 .. 38415 ms
float followerTimeTaper(float x) noexcept;           // 2 .. 300 ms
float envelopeTimeTaper(float x) noexcept;           // 2 .. 70000 ms
float timeTaper3000(float x) noexcept;               // 0 .. 3000 ms
float timeTaper5000(float x) noexcept;               // 0 .. 5000 ms
float rangeTaper30(float x) noexcept;                // 0 .. 30 ms
float frequencyTaper(float x) noexcept;              // 20 .. 22045 Hz
float frequencyUntaper(float y) noexcept;            // inverse of frequencyTaper
float bipolarRangeTaper(float x, int kind) noexcept; // frequency shifter, kinds 1..5, Hz
float rateTaper5000(float x) noexcept;               // 0.01 .. 5000 Hz
float rateTaper20(float x) noexcept;                 // 0.00625 .. 20 Hz
float fineTaper15(float x) noexcept;                 // 0.0000001 .. 15 Hz
float ratioTaper(float x) noexcept;            // 0.9405369 .. 1.0594631, one semitone each way
float reciprocalRatioTaper(float x) noexcept;  // 1/32 .. 32, symmetric in octaves
float signedAmountTaper(float x) noexcept;     // -0.9999998 .. 0.9999998, dead zone around 0.5
float rangeTaper20(float x) noexcept;          // 0 .. 20 (resonance)
float rangeUntaper20(float y) noexcept;        // inverse of rangeTaper20
float halfRangeTaper(float x) noexcept;        // 0 .. 0.5 (width)
float gainDbTaper(float x) noexcept;           // -60 .. +24 dB
float gainDbUntaper(float y) noexcept;         // inverse of gainDbTaper
float levelDbTaper(float x) noexcept;          // -100 .. +12 dB
std::int32_t midiValueTaper(float x) noexcept; // 0 .. 127
float quarterSnapTaper(float x) noexcept;      // 0 .. 4, quarters snap to whole slopes
float tempoRatioTaper(float x) noexcept;       // -8 .. -2 and 1 .. 9 in sixteen steps

// The value a module or global setting is applied at: its stored value held to 0..1, NaN as 0.
// Values are limited where they enter (limitParameterValue); a record filled otherwise (a patch
// file read, before its program is applied) may hold any float, which the engine never sees.
constexpr float unitSetting(float x) noexcept {
    return x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f;
}

} // namespace tw::plugin
