// The table from parameter index to the handler that applies it, with the module instance the
// index belongs to. Shared by the dispatcher and its tests. Thread: any (constant data).
#pragma once

#include "plugin/apply/parameter_application.h"

#include <cstdint>

namespace tw::plugin::apply {

enum class Handler : std::uint8_t {
    // Not a module setting.
    None,
    Cable,
    Selector,
    Global,
    // Oscillators, filters, keyboard-follow sources.
    OscillatorMain,
    OscillatorRow,
    OscillatorFm,
    OscillatorPwm,
    FilterMain,
    FilterRow,
    FilterModulation,
    KeyboardFollow,
    // Envelopes, amplifiers, mixer, followers, fixed filter bank.
    EnvelopeVca,
    EnvelopeAux,
    AmplifierLevel,
    AmplifierPan,
    MixerChannel,
    Follower,
    BankBands,
    BankVolume,
    // Modulators, sequencer, effects.
    Lfo,
    NoiseFilters,
    SampleHold,
    TriggerDelay,
    SequencerClock,
    SequencerStep,
    SequencerButton,
    RingModulator,
    FrequencyShifter,
    FormantBand,
    FormantVowel,
    StereoDelay,
    Chorus,
    ChorusDry,
    Phaser,
    ChorusOrPhaser,
};

inline constexpr int kHandlerCount = static_cast<int>(Handler::ChorusOrPhaser) + 1;

struct Slot {
    Handler handler = Handler::None;
    std::uint8_t instance = 0; // 0-based module instance (band, step or button for some)
};

// The slot of a parameter 0..798; {None, 0} outside.
Slot slotOf(ParameterIndex index) noexcept;

// The kind that a handler stands for.
constexpr ParameterKind kindOf(Handler h) noexcept {
    switch (h) {
    case Handler::None:
        return ParameterKind::None;
    case Handler::Cable:
        return ParameterKind::Cable;
    case Handler::Selector:
        return ParameterKind::Selector;
    case Handler::Global:
        return ParameterKind::Global;
    default:
        return ParameterKind::Module;
    }
}

} // namespace tw::plugin::apply
