// SynthEngine's keyboard side: gate sources, voice count, keyboard defaults and the per-voice
// pass of every block.
#include "engine/synth_engine.h"

#include "engine/synth_engine_dispatch.h"

#include <algorithm>
#include <cmath>

namespace engine {

void SynthEngine::initKeyboard() noexcept {
    KeyboardState& k = keys_;
    k.voiceState.fill(kVoiceIdle);
    k.key.fill(-1);
    k.velocity.fill(0.0f);
    k.held.fill(0);
    k.glideKey.fill(64.0f);
    k.jump.fill(1);
    k.aftertouch.fill(0.0f);
    k.aftertouchTarget.fill(0.0f);
    for (auto& s : k.semitoneIndex)
        s.fill(static_cast<float>(kSemitoneCentre));
    for (auto& f : k.followValue)
        f.fill(0.0f);
    k.follows.fill(KeyboardFollow{});
    k.stackVelocity.fill(0.0f);
    k.stackKey.fill(-1);
    k.stackCount = 0;
    k.poly = 1;
    k.unison = 0;
    k.allVoices = 0;
    k.glideFromLast = 0;
    k.legato = 1;
    k.polyphony = 16;
    k.stealThreshold = 1;
    k.glideSwitch = 0;
    k.glideStep = 1.0f;
    k.oscillatorBendRatio = coeffs_.semitoneRatio;
    k.filterBendRange = 2.0f;
    k.oscillators.fill(OscillatorSettings{});
    k.filters.fill(FilterSettings{});
    k.filters[0].cutoff = 10000.0f;
    k.velocityCurve.fill(0.0f);
    for (int i = 0; i < 127; ++i)
        k.velocityCurve[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) / 127.0f;
    const float s = coeffs_.semitoneRatio;
    for (int i = 0; i <= 24; ++i)
        k.semitoneSteps[static_cast<std::size_t>(i)] = std::pow(s, static_cast<float>(i - 12));
    for (int n = 0; n <= 12; ++n)
        k.octaveFourthSteps[static_cast<std::size_t>(2 * n)] = std::ldexp(1.0f, n - 6);
    for (int n = 0; n <= 11; ++n)
        k.octaveFourthSteps[static_cast<std::size_t>(2 * n + 1)] =
            2.0f / 3.0f * std::ldexp(1.0f, n - 5);
    for (int i = 0; i <= 47; ++i)
        k.bendRatios[static_cast<std::size_t>(i)] = std::pow(s, static_cast<float>(i + 1));
}

void SynthEngine::setGate(SystemSourceType type, int on, int voice) noexcept {
    const int slot = systemSourceSlot(type);
    if (slot < 0 || !kSystemSources[static_cast<std::size_t>(slot)].gate || !validVoice(voice))
        return;
    VoiceOutput& out = systemSources_[static_cast<std::size_t>(slot)].out;
    GateState* g = out.gate(voice);
    GateState* g0 = out.gate(0);
    if (g == nullptr || g0 == nullptr) return;
    if (on != 0) {
        if (g->gate != 1) {
            g->gate = 1;
            g->retrigger = 0;
        } else {
            g->retrigger = 1;
        }
        if (g0->anyGate != 1)
            g0->anyGate = 1;
        else
            g0->anyRetrigger = 1;
        return;
    }
    g->gate = 0;
    g->retrigger = 0;
    bool anyOn = false;
    for (int v = 0; v < std::min(keys_.polyphony, kMaxVoices); ++v)
        if (out.gate(v)->gate == 1) anyOn = true;
    if (!anyOn) {
        g0->anyGate = 0;
        g0->anyRetrigger = 0;
    }
}

void SynthEngine::clearRetriggers(SystemSourceType type) noexcept {
    const int slot = systemSourceSlot(type);
    if (slot < 0 || !kSystemSources[static_cast<std::size_t>(slot)].gate) return;
    VoiceOutput& out = systemSources_[static_cast<std::size_t>(slot)].out;
    GateState* g0 = out.gate(0);
    if (g0 == nullptr) return;
    g0->retrigger = 0;
    g0->anyRetrigger = 0;
    for (int v = 1; v < std::min(keys_.polyphony, kMaxVoices); ++v)
        out.gate(v)->retrigger = 0;
}

void SynthEngine::setVoiceCount(int count) noexcept {
    count = std::clamp(count, 0, kMaxVoices);
    keys_.polyphony = count;
    keys_.stealThreshold = count - 1;
    static constexpr std::pair<ModuleClass, int> kOrder[] = {{ModuleClass::MultimodeFilter, 4},
                                                             {ModuleClass::Oscillator, 9},
                                                             {ModuleClass::EnvelopeGenerator, 8},
                                                             {ModuleClass::OutputAmplifier, 2},
                                                             {ModuleClass::VcaBank, 1},
                                                             {ModuleClass::TriggerDelay, 1},
                                                             {ModuleClass::NoiseGenerator, 1},
                                                             {ModuleClass::EnvelopeFollower, 4},
                                                             {ModuleClass::SampleAndHold, 2},
                                                             {ModuleClass::FormantFilter, 1},
                                                             {ModuleClass::RingModulator, 1},
                                                             {ModuleClass::FrequencyShifter, 1},
                                                             {ModuleClass::Lfo, 2},
                                                             {ModuleClass::StepSequencer, 1}};
    for (const auto& [cls, members] : kOrder) {
        const ModuleClassInfo& info = moduleClassInfo(cls);
        ModuleMessage& rec = records_[static_cast<std::size_t>(cls)].message;
        rec.setI(info.voiceCountWord, count);
        for (int k = 0; k < members; ++k)
            withModule(cls, k, [&](auto& m) { m.message(rec, info.voiceCountCode); });
    }
}

void SynthEngine::voicePass() noexcept {
    const ActiveModules& a = active_;
    const int voices = std::min(keys_.polyphony, kMaxVoices);
    for (int v = 0; v < voices; ++v) {
        const int s1 = envelopes_[0].stageOf(v);
        const int s2 = envelopes_[1].stageOf(v);
        const auto ended = [](int s) { return s == 'H' || s == 'I'; };
        std::int32_t& state = keys_.voiceState[static_cast<std::size_t>(v)];
        bool listed = false;
        if (!ended(s1) || !ended(s2)) {
            state = kVoicePlaying;
            listed = true;
        } else if (state == kVoicePlaying) {
            state = kVoiceIdle;
            for (int e = 0; e < kEnvelopes; ++e)
                sendVoiceState(ModuleClass::EnvelopeGenerator, e, v, 0);
            listed = true;
            keys_.aftertouch[static_cast<std::size_t>(v)] = 0.0f;
            keys_.aftertouchTarget[static_cast<std::size_t>(v)] = 0.0f;
        }
        if (!listed && keys_.allVoices == 0) continue;
        for (int k = 0; k < kAmplifiers; ++k)
            if (a.amplifier[k]) sendVoiceState(ModuleClass::OutputAmplifier, k, v, state);
        sendVoiceState(ModuleClass::VcaBank, 0, v, state);
        if (a.noise) sendVoiceState(ModuleClass::NoiseGenerator, 0, v, state);
        if (a.formant) sendVoiceState(ModuleClass::FormantFilter, 0, v, state);
        if (a.ringMod) sendVoiceState(ModuleClass::RingModulator, 0, v, state);
        if (a.shifter) sendVoiceState(ModuleClass::FrequencyShifter, 0, v, state);
        for (int k = 0; k < kSampleAndHolds; ++k)
            if (a.sampleHold[k]) sendVoiceState(ModuleClass::SampleAndHold, k, v, state);
        for (int k = 0; k < kFollowers; ++k)
            if (a.follower[k]) sendVoiceState(ModuleClass::EnvelopeFollower, k, v, state);
        for (int k = 0; k < kLfos; ++k)
            if (a.lfo[k]) sendVoiceState(ModuleClass::Lfo, k, v, state);
    }
}

} // namespace engine
