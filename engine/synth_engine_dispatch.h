// Internal to the engine's sources: reaching a patchable module member by class and number.
#pragma once

#include "engine/synth_engine.h"

namespace engine {

// Calls f with a reference to the addressed module, or does nothing when the class has no such
// member. Each class has its own module type, so f must be a generic callable that compiles for
// every type listed here. The function is noexcept, so an exception leaving f ends the program.
template <class F> void SynthEngine::withModule(ModuleClass cls, int member, F&& f) noexcept {
    // Classes kept as arrays: the negative test comes before the cast to size_t, which would turn
    // -1 into a huge index.
    auto pick = [&](auto& members) {
        if (member >= 0 && member < static_cast<int>(members.size()))
            f(members[static_cast<std::size_t>(member)]);
    };
    // Classes with a single module answer only to member 0, so any other number reaches nothing.
    auto one = [&](auto& module) {
        if (member == 0) f(module);
    };
    switch (cls) {
    case ModuleClass::Oscillator:
        pick(oscillators_);
        break;
    case ModuleClass::MultimodeFilter:
        pick(filters_);
        break;
    case ModuleClass::EnvelopeGenerator:
        pick(envelopes_);
        break;
    case ModuleClass::OutputAmplifier:
        pick(amplifiers_);
        break;
    case ModuleClass::VcaBank:
        one(vcaBank_);
        break;
    case ModuleClass::TriggerDelay:
        one(triggerDelay_);
        break;
    case ModuleClass::NoiseGenerator:
        one(noise_);
        break;
    case ModuleClass::Lfo:
        pick(lfos_);
        break;
    case ModuleClass::EnvelopeFollower:
        pick(followers_);
        break;
    case ModuleClass::FormantFilter:
        one(formant_);
        break;
    case ModuleClass::RingModulator:
        one(ringMod_);
        break;
    case ModuleClass::FrequencyShifter:
        one(shifter_);
        break;
    case ModuleClass::SampleAndHold:
        pick(sampleHolds_);
        break;
    case ModuleClass::StepSequencer:
        one(sequencer_);
        break;
    case ModuleClass::FixedFilterBank:
    case ModuleClass::StereoDelay:
    case ModuleClass::StereoChorus:
    case ModuleClass::Phaser:
        break; // no ports, no voice messages
    }
}

} // namespace engine
