// Helpers shared by the module handlers: record access, switch and selector steps, and the
// handler signature. Thread: the caller's setParameter thread.
#pragma once

#include "plugin/apply/parameter_application.h"
#include "plugin/saturating_cast.h"
#include "plugin/value_tapers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tw::plugin::apply {

// The record as the handlers see it: the value of a setting (unitSetting of the stored word), and
// stores into it.
class Stored {
public:
    explicit Stored(ProgramRecord& record) noexcept : record_(record) {}

    float operator()(ParameterIndex index) const noexcept {
        const std::int32_t w = storageWord(index);
        if (w < 0) return 0.0f;
        return unitSetting(std::atomic_ref<float>(record_.words[static_cast<std::size_t>(w)])
                               .load(std::memory_order_relaxed));
    }
    void store(ParameterIndex index, float value) noexcept {
        const std::int32_t w = storageWord(index);
        if (w < 0) return;
        std::atomic_ref<float>(record_.words[static_cast<std::size_t>(w)])
            .store(value, std::memory_order_relaxed);
    }

private:
    ProgramRecord& record_;
};

// Two-state switches: on in the lower half (below) or in the upper half (atLeast).
constexpr std::int32_t below(float p) noexcept {
    return p < 0.5f ? 1 : 0;
}
constexpr std::int32_t atLeast(float p) noexcept {
    return p >= 0.5f ? 1 : 0;
}

// The step 0..n-1 of an n-way selector: the first k with p strictly below the double fraction
// (k+1)/n, the last step otherwise (also for NaN).
constexpr int stepOf(float p, int n) noexcept {
    const double v = p;
    for (int k = 0; k + 1 < n; ++k)
        if (v < static_cast<double>(k + 1) / n) return k;
    return n - 1;
}

// Handler of one kind: instance is the 0-based module instance of the parameter.
using HandlerFunction = void (*)(int instance, Stored& p, ApplyContext& ctx) noexcept;

// The handlers, grouped by module family (one file each).
void applyOscillatorMain(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyOscillatorRow(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyOscillatorFm(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyOscillatorPwm(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFilterMain(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFilterRow(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFilterModulation(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyKeyboardFollow(int instance, Stored& p, ApplyContext& ctx) noexcept;

void applyEnvelopeVca(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyEnvelopeAux(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyAmplifierLevel(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyAmplifierPan(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyMixerChannel(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFollower(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyBankBands(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyBankVolume(int instance, Stored& p, ApplyContext& ctx) noexcept;

void applyLfo(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyNoiseFilters(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applySampleHold(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyTriggerDelay(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applySequencerClock(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applySequencerStep(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applySequencerButton(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyRingModulator(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFrequencyShifter(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFormantBand(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyFormantVowel(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyStereoDelay(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyChorus(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyChorusDry(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyPhaser(int instance, Stored& p, ApplyContext& ctx) noexcept;
void applyChorusOrPhaser(int instance, Stored& p, ApplyContext& ctx) noexcept;

} // namespace tw::plugin::apply
