// SynthEngine's keyboard side: gate sources, voice count and voice mode helpers, note events in
// poly, mono and unison modes with the mono note stack, sustain, keyboard follows and zones, and
// the per-voice pass of every block that sends pitch, cutoff and voice-state messages.
#include "engine/synth_engine.h"

#include "engine/synth_engine_dispatch.h"
#include "engine/voice_allocation.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Puts the keyboard into its starting state with 16 voices in poly mode. It derives its ratio
// tables from `coeffs_.semitoneRatio`, so the coefficients must be set before this runs.
void SynthEngine::initKeyboard() noexcept {
    KeyboardState& k = keys_;
    k.voiceState.fill(kVoiceIdle);
    // -1 stands for no key, here and on the mono stack; the voice pass tests for a key above 0
    // before it follows one.
    k.key.fill(-1);
    k.velocity.fill(0.0f);
    k.held.fill(0);
    k.glideKey.fill(64.0f);
    // A pending jump makes a voice's first note start at its own pitch instead of gliding there
    // from key 64.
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
    k.storedVoiceCount = 16;
    k.stealThreshold = 1;
    k.glideSwitch = 0;
    k.glideStep = 1.0f;
    k.oscillatorBendRatio = coeffs_.semitoneRatio;
    k.filterBendRange = 2.0f;
    k.oscillators.fill(OscillatorSettings{});
    k.filters.fill(FilterSettings{});
    k.filters[0].cutoff = 10000.0f;
    k.velocityCurve.fill(0.0f);
    // Fills entries 0 to 126, from 1/127 up to exactly 1. Note-ons clamp the velocity to 126, the
    // last entry filled here.
    for (int i = 0; i < 127; ++i)
        k.velocityCurve[static_cast<std::size_t>(i)] = static_cast<float>(i + 1) / 127.0f;
    const float s = coeffs_.semitoneRatio;
    // Entry 12 is the neutral ratio 1, with twelve semitones on either side. For a semitone ratio
    // of 2^(1/12), entry 0 is 0.5 and entry 24 is 2.
    for (int i = 0; i <= 24; ++i)
        k.semitoneSteps[static_cast<std::size_t>(i)] = std::pow(s, static_cast<float>(i - 12));
    // Even entries are whole octaves from 1/64 to 64, with entry 12 at 1. The odd entries filled
    // next lie a fourth above the octave before them: entry 13 is 2/3 * 2 = 4/3, between 1 and 2.
    for (int n = 0; n <= 12; ++n)
        k.octaveFourthSteps[static_cast<std::size_t>(2 * n)] = std::ldexp(1.0f, n - 6);
    for (int n = 0; n <= 11; ++n)
        k.octaveFourthSteps[static_cast<std::size_t>(2 * n + 1)] =
            2.0f / 3.0f * std::ldexp(1.0f, n - 5);
    // Entry i holds i + 1 semitones, so a bend of 2 semitones is entry 1; there is no entry for a
    // bend of none.
    for (int i = 0; i <= 47; ++i)
        k.bendRatios[static_cast<std::size_t>(i)] = std::pow(s, static_cast<float>(i + 1));
}

// Switches one voice's gate and keeps a summary for all voices in voice 0's state. Switching on a
// gate that is already on marks a retrigger instead. Sources that are not gates and voices out of
// range are ignored.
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
        // The summary retriggers whenever a gate is switched on while it is already up. If voice 0
        // sounds and voice 1 starts, voice 1 sees a fresh gate, but the summary sees a retrigger.
        if (g0->anyGate != 1)
            g0->anyGate = 1;
        else
            g0->anyRetrigger = 1;
        return;
    }
    g->gate = 0;
    g->retrigger = 0;
    // The summary falls when the last gate below the polyphony closes. Voices beyond it do not
    // count, which is why setVoiceCount stores the new polyphony before it releases the voices it
    // drops.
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
    // Voice 0 is handled apart from the loop because it also holds the summary's retrigger. The
    // gates themselves stay as they are.
    g0->retrigger = 0;
    g0->anyRetrigger = 0;
    for (int v = 1; v < std::min(keys_.polyphony, kMaxVoices); ++v)
        out.gate(v)->retrigger = 0;
}

namespace {

constexpr int kLowestKey = 21;
constexpr int kHighestKey = 127;
constexpr int kHighestVelocity = 126;
// The most entries the mono stack counts. noteOnMono may still write at index 30 when the stack is
// full, so the arrays need at least 31 places.
constexpr int kStackCounted = 30;
// The tracked pitch is scaled by the semitone table for each voice, while the untracked one skips
// the table and is the same for the whole keyboard.
constexpr float kTrackedBasePitch = 261.62f;
constexpr float kUntrackedBasePitch = 500.0f;

constexpr SystemSourceType kZoneGates[4] = {
    SystemSourceType::ZoneGate1, SystemSourceType::ZoneGate2, SystemSourceType::ZoneGate3,
    SystemSourceType::ZoneGate4};
constexpr SystemSourceType kFollowSources[4] = {
    SystemSourceType::KeyFollow1, SystemSourceType::KeyFollow2, SystemSourceType::KeyFollow3,
    SystemSourceType::KeyFollow4};

// Note-on and note-off both pass through here, so a key outside the range still finds its voice:
// key 10 is stored as 21 and released as 21. Keys 10 and 15 therefore count as the same key.
std::int32_t limitKey(std::int32_t key) noexcept {
    return std::clamp(key, kLowestKey, kHighestKey);
}

// Record words of the oscillators' pitch message and the filters' cutoff message.
namespace osc {
// Positions of the words within the class's record, which must match what the module reads. The
// code below them is not a position but the message number given to sendModule.
constexpr int kVoice = 1, kFrequency = 2, kWidth = 3, kState = 4, kControlRate = 6, kSync = 8;
constexpr int kPitchCode = 3;
} // namespace osc
namespace flt {
constexpr int kVoice = 3, kCutoff = 5, kResonance = 6, kBandWidth = 7, kMode = 8, kGain = 9;
constexpr int kCutoffCode = 3;
} // namespace flt
constexpr int kLfoVoiceWord = 12;
constexpr int kLfoNoteCode = 6;

} // namespace

void SynthEngine::setVoiceCount(int count) noexcept {
    // A count of 0 is allowed; the note-on handlers then return before they touch any voice.
    count = std::clamp(count, 0, kMaxVoices);
    keys_.polyphony = count;
    keys_.stealThreshold = count - 1;
    // Each entry pairs a class with its number of members, and the messages go out in this order.
    // A change in the number of modules must be carried over here, or some members miss the new
    // count.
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
        // The count is written once and the same record is then sent to each member of the class.
        record(cls).setI(info.voiceCountWord, count);
        for (int k = 0; k < members; ++k)
            sendModule(cls, k, info.voiceCountCode);
    }
    // Voices beyond the polyphony stop: no gate, no key, envelopes reset, idle. The voice pass
    // and the buses never look at them again until the polyphony grows.
    for (int v = count; v < kMaxVoices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        // Passes no key-off trigger, since losing a voice to a smaller polyphony is not the
        // release of a key.
        releaseVoiceGates(v, false);
        keys_.held[i] = 0;
        keys_.key[i] = -1;
        keys_.aftertouch[i] = 0.0f;
        keys_.aftertouchTarget[i] = 0.0f;
        keys_.voiceState[i] = kVoiceIdle;
        for (int e = 0; e < kEnvelopes; ++e)
            sendVoiceState(ModuleClass::EnvelopeGenerator, e, v, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Gates of one voice

void SynthEngine::startVoiceGates(int voice) noexcept {
    // The voice's key must be stored before this is called, because the zone test below reads it.
    setGate(SystemSourceType::KeyGate, 1, voice);
    // Closes the key-off trigger, so that the next release switches it on afresh instead of
    // marking a retrigger.
    setGate(SystemSourceType::KeyOffTrigger, 0, voice);
    const std::int32_t key = keys_.key[static_cast<std::size_t>(voice)];
    for (int z = 1; z <= 4; ++z)
        updateKeyboardZones(key, voice, z);
    record(ModuleClass::Lfo).setI(kLfoVoiceWord, voice);
    for (int k = 0; k < kLfos; ++k)
        sendModule(ModuleClass::Lfo, k, kLfoNoteCode);
}

// Closes the voice's gates but leaves `key` and `held` to the caller. noteOffPoly relies on this:
// the key stays in place, so the sound keeps its pitch while it dies away.
void SynthEngine::releaseVoiceGates(int voice, bool keyOffTrigger) noexcept {
    setGate(SystemSourceType::KeyGate, 0, voice);
    if (keyOffTrigger) setGate(SystemSourceType::KeyOffTrigger, 1, voice);
    for (SystemSourceType z : kZoneGates)
        setGate(z, 0, voice);
}

// Releases voices up to the maximum rather than the polyphony, and does not look at the sustain
// pedal, so notes held by the pedal end too.
void SynthEngine::releaseKeyboard(bool keyOffTrigger) noexcept {
    KeyboardState& k = keys_;
    for (int v = 0; v < kMaxVoices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        releaseVoiceGates(v, keyOffTrigger);
        k.stackKey[i] = -1;
        k.held[i] = 0;
        k.key[i] = -1;
    }
    k.stackCount = 0;
}

void SynthEngine::fillVelocity(int voice) noexcept {
    SystemSource& s = system(SystemSourceType::Velocity);
    // Fills the voice's whole buffer, not just one block. The velocity is constant until the next
    // note, so the voice pass has no need to write it again.
    if (s.uses <= 0 || !s.out.allocated()) return;
    std::fill_n(s.out.buffer(voice), bufferLength_,
                keys_.velocity[static_cast<std::size_t>(voice)]);
}

void SynthEngine::updateKeyboardZones(int key, int voice, int zone) noexcept {
    if (zone < 1 || zone > 4) return;
    const KeyboardFollow& f = keys_.follows[static_cast<std::size_t>(zone - 1)];
    // A zone whose low key lies above its high key wraps around: with low 60 and high 40 it takes
    // keys from 60 up and from 40 down, but not 41 to 59.
    const bool inside = f.zoneLow <= f.zoneHigh ? (key >= f.zoneLow && key <= f.zoneHigh)
                                                : (key >= f.zoneLow || key <= f.zoneHigh);
    // Opens the zone's gate but never closes it; closing is left to releaseVoiceGates.
    if (inside) setGate(kZoneGates[zone - 1], 1, voice);
}

// Turns a keyboard position into an index for the semitone table and a follow value from -1 to 1.
// The position is a float because a gliding voice lies between keys.
void SynthEngine::updateKeyboardCv(float position, int voice, int follow) noexcept {
    if (follow < 1 || follow > 4 || !validVoice(voice)) return;
    const auto k = static_cast<std::size_t>(follow - 1);
    const auto v = static_cast<std::size_t>(voice);
    const KeyboardFollow& f = keys_.follows[k];
    float index = static_cast<float>(kSemitoneCentre);
    float value = 0.0f;
    // A slope of 0 means no following: the index stays at the centre and the value at 0.
    if (f.slope != 0.0f) {
        // Positions below the threshold key are treated as the threshold itself, so the follow is
        // flat under it.
        const float p = position > static_cast<float>(f.thresholdKey)
                            ? position
                            : static_cast<float>(f.thresholdKey);
        // With pivot 64, slope 1 and position 76 the offset is 12: the index lies 12 above the
        // centre and the value is 12 / 64 = 0.1875.
        const float offset = (p - static_cast<float>(f.pivotKey)) * f.slope;
        index = static_cast<float>(kSemitoneCentre) + offset;
        // A pivot of 0 would divide by zero: the value then takes the offset's sign.
        value = f.pivotKey != 0 ? offset / static_cast<float>(f.pivotKey)
                                : (offset > 0.0f ? 1.0f : (offset < 0.0f ? -1.0f : 0.0f));
        // NaN needs its own test, as std::clamp would let it through.
        value = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
    }
    // Stored even when nothing uses the follow source, because scaleByTable reads the index for
    // pitch and cutoff.
    keys_.semitoneIndex[k][v] = index;
    keys_.followValue[k][v] = value;
    SystemSource& s = system(kFollowSources[k]);
    if (s.uses > 0 && s.out.allocated()) std::fill_n(s.out.buffer(voice), bufferLength_, value);
}

// Multiplies x by the semitone table at the voice's follow index. A follow choice outside 1 to 4
// returns x unchanged, which is how a filter or oscillator is left without a follow.
float SynthEngine::scaleByTable(float x, int follow, int voice) const noexcept {
    if (follow < 1 || follow > 4 || !validVoice(voice) || !tables_.semitone.valid()) return x;
    const float i =
        keys_.semitoneIndex[static_cast<std::size_t>(follow - 1)][static_cast<std::size_t>(voice)];
    const float* semi = tables_.semitone.data;
    const int last = tables_.semitone.points - 1;
    // Indexes outside the table read its ends.
    if (!(i > 0.0f)) return x * semi[0];
    // Stopping at the last entry keeps n + 1 inside the table for the interpolation below.
    if (i >= static_cast<float>(last)) return x * semi[last];
    const int n = static_cast<int>(i);
    const float frac = i - static_cast<float>(n);
    // A stepped follow takes the lower entry, so a glide moves in semitones: index 70.9 reads
    // entry 70.
    if (frac == 0.0f || keys_.follows[static_cast<std::size_t>(follow - 1)].stepped != 0)
        return x * semi[n];
    return x * ((1.0f - frac) * semi[n] + frac * semi[n + 1]);
}

// ---------------------------------------------------------------------------------------------
// Poly mode

void SynthEngine::noteOnPoly(const EngineMessage& m) noexcept {
    KeyboardState& k = keys_;
    const int polyphony = std::min(k.polyphony, kMaxVoices);
    if (polyphony < 1) return;
    const std::int32_t key = limitKey(m.i(5));
    const GateState* gates = system(SystemSourceType::KeyGate).out.gate(0);
    const bool secondEnvelope = amplifiers_[1].isActive();
    // The state of all usable voices is gathered first, and chooseVoice picks from it before
    // anything changes.
    std::array<VoiceCandidate, kMaxVoices> survey{};
    for (int v = 0; v < polyphony; ++v) {
        const auto i = static_cast<std::size_t>(v);
        VoiceCandidate& c = survey[i];
        c.keyGateOn = gates != nullptr && gates[v].gate == 1;
        c.playing = k.voiceState[i] == kVoicePlaying;
        c.key = k.key[i];
        // Stages and release age are read just for voices that are released but still sounding;
        // the others keep the defaults.
        if (!c.keyGateOn && c.playing) {
            c.stage1 = envelopes_[0].stageOf(v);
            c.stage2 = envelopes_[1].stageOf(v);
            c.blocksSinceRelease = envelopes_[0].blocksSinceRelease(v);
        }
        c.blocksSinceTrigger = envelopes_[0].blocksSinceTrigger(v);
    }
    const int voice = chooseVoice(survey.data(), polyphony, k.stealThreshold, secondEnvelope, key);
    // With no voice to give, the note is dropped and no state has changed.
    if (voice < 0) return;
    const auto i = static_cast<std::size_t>(voice);
    k.velocity[i] = k.velocityCurve[static_cast<std::size_t>(
        std::clamp(m.i(6), std::int32_t{0}, std::int32_t{kHighestVelocity}))];
    fillVelocity(voice);
    k.key[i] = key;
    // Without glide from the last note, the voice starts at its new key. Otherwise it glides from
    // wherever its own glide key stands.
    if (k.glideFromLast == 0) k.jump[i] = 1;
    startVoiceGates(voice);
    k.held[i] = 1;
}

void SynthEngine::noteOffPoly(const EngineMessage& m) noexcept {
    KeyboardState& k = keys_;
    const std::int32_t raw = m.i(5);
    // A negative key releases all voices. It must be tested before limitKey, which would turn it
    // into key 21.
    if (raw < 0) {
        for (int v = 0; v < kMaxVoices; ++v) {
            // Cleared even while the pedal is down: an open gate with `held` at 0 marks a voice
            // that the pedal alone keeps.
            k.held[static_cast<std::size_t>(v)] = 0;
            if (sustainHeld_ == 0) releaseVoiceGates(v, true);
        }
        return;
    }
    const std::int32_t key = limitKey(raw);
    const GateState* gates = system(SystemSourceType::KeyGate).out.gate(0);
    // Counted before the release and no further than 2, which is enough to tell whether another
    // voice remains. With two keys down, the first release gives no key-off trigger and the last
    // one does.
    int gated = 0;
    for (int v = 0; v < std::min(k.polyphony, kMaxVoices) && gated < 2; ++v)
        if (gates != nullptr && gates[v].gate == 1) ++gated;
    for (int v = 0; v < kMaxVoices; ++v) {
        if (k.key[static_cast<std::size_t>(v)] != key) continue;
        k.held[static_cast<std::size_t>(v)] = 0;
        if (sustainHeld_ == 0) releaseVoiceGates(v, gated < 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Mono and unison modes (voice 0 leads; in unison every voice below the polyphony follows)

bool SynthEngine::monoVoiceSounding() noexcept {
    // Envelope a is paired with amplifier a, and an inactive amplifier's envelope is ignored.
    // Voice 0 alone is checked because it leads in both modes.
    for (int a = 0; a < kAmplifiers; ++a) {
        if (!amplifiers_[static_cast<std::size_t>(a)].isActive()) continue;
        const int s = envelopes_[static_cast<std::size_t>(a)].stageOf(0);
        if (s != 'F' && s != 'H') return true;
    }
    return false;
}

void SynthEngine::compactStack() noexcept {
    KeyboardState& k = keys_;
    // Closes the gaps while keeping the order, so the newest held key stays on top. Keys 60, -1,
    // 67 become 60, 67, -1 with a count of 2.
    int kept = 0;
    const int n = std::clamp(k.stackCount, 0, kStackCounted);
    for (int s = 0; s < n; ++s) {
        const auto i = static_cast<std::size_t>(s);
        if (k.stackKey[i] == -1) continue;
        k.stackKey[static_cast<std::size_t>(kept)] = k.stackKey[i];
        k.stackVelocity[static_cast<std::size_t>(kept)] = k.stackVelocity[i];
        ++kept;
    }
    for (int s = kept; s < n; ++s)
        k.stackKey[static_cast<std::size_t>(s)] = -1;
    k.stackCount = kept;
}

void SynthEngine::noteOnMono(const EngineMessage& m) noexcept {
    KeyboardState& k = keys_;
    const int polyphony = std::min(k.polyphony, kMaxVoices);
    if (polyphony < 1) return;
    const GateState* gate0 = system(SystemSourceType::KeyGate).out.gate(0);
    // 1., 2. A key still held on a sounding voice: keep it on the stack, the new note is legato.
    const bool legato = monoVoiceSounding() && gate0 != nullptr && gate0->gate == 1;
    if (legato) {
        // The old key and velocity are saved before step 3 overwrites them.
        const auto top = static_cast<std::size_t>(std::clamp(k.stackCount, 0, kStackCounted));
        k.stackVelocity[top] = k.velocity[0];
        k.stackKey[top] = k.key[0];
        // With the pedal down the entry is written but not counted, so the next push overwrites it
        // and no release brings it back.
        if (sustainHeld_ == 0) k.stackCount = std::min(k.stackCount + 1, kStackCounted);
    }
    // 3.
    k.velocity[0] = k.velocityCurve[static_cast<std::size_t>(
        std::clamp(m.i(6), std::int32_t{0}, std::int32_t{kHighestVelocity}))];
    k.key[0] = limitKey(m.i(5));
    // The number of voices that play the note, the leader included: in mono the loop below copies
    // nothing.
    const int followers = k.unison != 0 ? polyphony : 1;
    for (int v = 1; v < followers; ++v) {
        k.velocity[static_cast<std::size_t>(v)] = k.velocity[0];
        k.key[static_cast<std::size_t>(v)] = k.key[0];
    }
    if (!legato) {
        // 4.
        for (int v = 0; v < followers; ++v) {
            const auto i = static_cast<std::size_t>(v);
            if (k.glideFromLast == 0) k.jump[i] = 1;
            startVoiceGates(v);
            k.held[i] = 1;
        }
    } else if (k.legato == 0) {
        // 5. Legato notes retrigger the gates unless the legato flag is set.
        for (int v = 0; v < followers; ++v)
            startVoiceGates(v);
    }
    // 6.
    for (int v = 0; v < followers; ++v)
        fillVelocity(v);
}

void SynthEngine::noteOffMono(const EngineMessage& m) noexcept {
    KeyboardState& k = keys_;
    const std::int32_t raw = m.i(5);
    const GateState* gate0 = system(SystemSourceType::KeyGate).out.gate(0);
    // A negative key, or a release when voice 0 has no open gate, clears voices and stack alike,
    // whatever the pedal does.
    if (raw < 0 || gate0 == nullptr || gate0->gate != 1) {
        for (int v = 0; v < kMaxVoices; ++v) {
            const auto i = static_cast<std::size_t>(v);
            releaseVoiceGates(v, true);
            k.stackKey[i] = -1;
            k.key[i] = -1;
            k.held[i] = 0;
        }
        k.stackCount = 0;
        return;
    }
    const std::int32_t key = limitKey(raw);
    const int followers = k.unison != 0 ? std::min(k.polyphony, kMaxVoices) : 1;
    // The released key is not the one sounding, so it leaves the stack and the gates stay
    // untouched.
    if (key != k.key[0]) {
        const int n = std::clamp(k.stackCount, 0, kStackCounted);
        for (int s = 0; s < n; ++s)
            if (k.stackKey[static_cast<std::size_t>(s)] == key)
                k.stackKey[static_cast<std::size_t>(s)] = -1;
        compactStack();
        return;
    }
    // No older key waits, so the note ends. With the pedal down, the gate and the key stay and
    // `held` alone is cleared.
    if (k.stackCount <= 0) {
        for (int v = 0; v < followers; ++v) {
            const auto i = static_cast<std::size_t>(v);
            k.held[i] = 0;
            if (sustainHeld_ != 0) continue;
            releaseVoiceGates(v, true);
            // With the key gone, the voice pass leaves the glide key and the follows at their last
            // position, so the release does not change pitch.
            k.key[i] = -1;
        }
        return;
    }
    // The previous held note resumes, legato.
    const auto top = static_cast<std::size_t>(std::min(k.stackCount, kStackCounted) - 1);
    // Hold 60, add 64, then release 64: key 60 returns with its own velocity and the gates are not
    // touched, so the envelopes do not restart. An entry equal to the sounding key is simply
    // removed.
    if (k.stackKey[top] != k.key[0]) {
        k.velocity[0] = k.stackVelocity[top];
        k.key[0] = k.stackKey[top];
        fillVelocity(0);
        for (int v = 1; v < followers; ++v) {
            k.key[static_cast<std::size_t>(v)] = k.key[0];
            k.velocity[static_cast<std::size_t>(v)] = k.velocity[0];
            fillVelocity(v);
        }
    }
    k.stackKey[top] = -1;
    compactStack();
}

// ---------------------------------------------------------------------------------------------
// The voice pass of every block

void SynthEngine::voicePass() noexcept {
    const ActiveModules& a = active_;
    KeyboardState& k = keys_;

    // Oscillators that ignore the keyboard play one shared voice at a fixed pitch.
    ModuleMessage& osc = record(ModuleClass::Oscillator);
    // Sent once per block to voice 0, marked as playing whether or not a note sounds.
    // voiceMessages skips these oscillators, so they get no second pitch.
    for (int j = 0; j < kOscillators; ++j) {
        const OscillatorSettings& o = k.oscillators[static_cast<std::size_t>(j)];
        if (o.keyboardTracking != 0) continue;
        osc.setI(osc::kVoice, 0);
        osc.setF(osc::kFrequency,
                 o.bendFactor * kUntrackedBasePitch * o.rangeRatio * o.tune * tuneFactor_);
        osc.setF(osc::kWidth, o.width);
        osc.setI(osc::kState, kVoicePlaying);
        osc.setI(osc::kControlRate, o.controlRate);
        osc.setI(osc::kSync, o.syncMode);
        sendModule(ModuleClass::Oscillator, j, osc::kPitchCode);
    }

    const int voices = std::min(k.polyphony, kMaxVoices);
    for (int v = 0; v < voices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        const int s1 = envelopes_[0].stageOf(v);
        const int s2 = envelopes_[1].stageOf(v);
        // A voice counts as ended when both of the first two envelopes are in one of these stages;
        // while either is in another stage it keeps playing.
        const auto ended = [](int s) { return s == 'H' || s == 'I'; };
        std::int32_t& state = k.voiceState[i];
        bool listed = false;
        if (!ended(s1) || !ended(s2)) {
            state = kVoicePlaying;
            listed = true;
        } else if (state == kVoicePlaying) {
            state = kVoiceIdle;
            // Runs once, in the block where the voice ends, and resets all envelopes for it,
            // including those that no amplifier pairs with.
            for (int e = 0; e < kEnvelopes; ++e)
                sendVoiceState(ModuleClass::EnvelopeGenerator, e, v, 0);
            // The ending voice stays in the pass for this block, so the modules below learn that
            // it is idle. From the next block it is skipped, unless `allVoices` asks for idle
            // voices too.
            listed = true;
            k.aftertouch[i] = 0.0f;
            k.aftertouchTarget[i] = 0.0f;
        }
        if (!listed && k.allVoices == 0) continue;

        // Aftertouch.
        SystemSource& touch = system(SystemSourceType::Aftertouch);
        if (touch.uses > 0) {
            // One smoothing step per block towards the last aftertouch received, held constant
            // over the block.
            k.aftertouch[i] -=
                coeffs_.perVoiceController * (k.aftertouch[i] - k.aftertouchTarget[i]);
            touch.out.shiftHistory(v);
            std::fill_n(touch.out.data(v), blockLength_, k.aftertouch[i]);
        } else {
            k.aftertouch[i] = 0.0f;
        }

        // Voice state to the modules that run.
        for (int m = 0; m < kAmplifiers; ++m)
            if (a.amplifier[m]) sendVoiceState(ModuleClass::OutputAmplifier, m, v, state);
        sendVoiceState(ModuleClass::VcaBank, 0, v, state);
        if (a.noise) sendVoiceState(ModuleClass::NoiseGenerator, 0, v, state);
        if (a.formant) sendVoiceState(ModuleClass::FormantFilter, 0, v, state);
        if (a.ringMod) sendVoiceState(ModuleClass::RingModulator, 0, v, state);
        if (a.shifter) sendVoiceState(ModuleClass::FrequencyShifter, 0, v, state);
        for (int m = 0; m < kSampleAndHolds; ++m)
            if (a.sampleHold[m]) sendVoiceState(ModuleClass::SampleAndHold, m, v, state);
        for (int m = 0; m < kFollowers; ++m)
            if (a.follower[m]) sendVoiceState(ModuleClass::EnvelopeFollower, m, v, state);
        for (int m = 0; m < kLfos; ++m)
            if (a.lfo[m]) sendVoiceState(ModuleClass::Lfo, m, v, state);

        // Glide.
        const std::int32_t key = k.key[i];
        // A glide step of exactly 1 switches gliding off, just as the switch does.
        if (k.glideStep != 1.0f && k.glideSwitch != 0) {
            if (k.jump[i] != 0 && key > 0) {
                // A pending jump waits for a key: a voice without one keeps its glide key.
                k.jump[i] = 0;
                k.glideKey[i] = static_cast<float>(key);
            } else if (key > 0) {
                const float target = static_cast<float>(key);
                float& g = k.glideKey[i];
                // The glide moves by a fixed amount per block and the limit stops it at the
                // target: with a step of 0.25, going from 60 to 64 takes 16 blocks.
                if (g < target)
                    g = std::min(g + k.glideStep, target);
                else if (g > target)
                    g = std::max(g - k.glideStep, target);
            }
        } else if (key > 0) {
            // Follows the key while gliding is off, so a glide switched on later begins at the
            // note being played.
            k.glideKey[i] = static_cast<float>(key);
        }

        // Keyboard follows.
        for (int f = 1; f <= 4; ++f) {
            // A gliding follow is refreshed even without a key, since the glide key keeps a usable
            // position. The others hold their last value until a key arrives.
            if (k.follows[static_cast<std::size_t>(f - 1)].glide != 0)
                updateKeyboardCv(k.glideKey[i], v, f);
            else if (key > 0)
                updateKeyboardCv(static_cast<float>(key), v, f);
        }

        // Must come after the follows, whose indexes set the pitch and cutoff sent here.
        voiceMessages(v);
    }
}

// Cutoff and pitch messages of one voice.
void SynthEngine::voiceMessages(int v) noexcept {
    const ActiveModules& a = active_;
    const KeyboardState& k = keys_;
    const std::int32_t state = k.voiceState[static_cast<std::size_t>(v)];
    const auto row = [&](std::int32_t choice) {
        // A choice outside 1 to 4 gives the neutral ratio 1. The sequencer has already run in this
        // block, so its current step is the one heard.
        return choice >= 1 && choice <= 4 ? sequencer_.pitchRatio(choice) : 1.0f;
    };

    ModuleMessage& flt = record(ModuleClass::MultimodeFilter);
    for (int f = 0; f < kFilters; ++f) {
        if (!a.filter[f]) continue;
        const FilterSettings& s = k.filters[static_cast<std::size_t>(f)];
        const float c = scaleByTable(s.cutoff, s.followChoice, v) * row(s.rowChoice);
        flt.setI(flt::kVoice, v);
        flt.setI(flt::kMode, s.mode);
        // The factors multiply: a cutoff of 1000 with a table factor of 2 and neutral row, bend
        // and tuning gives 2000.
        flt.setF(flt::kCutoff, s.bendFactor * c * tuneFactor_);
        flt.setF(flt::kResonance, s.resonance);
        flt.setF(flt::kBandWidth, s.bandWidth);
        flt.setF(flt::kGain, s.gain);
        // All filters share one record, so it must be sent before the next one fills it in again.
        sendModule(ModuleClass::MultimodeFilter, f, flt::kCutoffCode);
        // The filters get their voice state here, which is why voicePass leaves them out of its
        // own list.
        sendVoiceState(ModuleClass::MultimodeFilter, f, v, state);
    }

    ModuleMessage& osc = record(ModuleClass::Oscillator);
    // Each voice's spread detunes its tracked oscillators; the cutoffs above are left alone.
    const float detune = spread_.detune[static_cast<std::size_t>(v)];
    for (int j = 0; j < kOscillators; ++j) {
        const OscillatorSettings& o = k.oscillators[static_cast<std::size_t>(j)];
        if (!a.oscillator[j] || o.keyboardTracking == 0) continue;
        const float p = scaleByTable(kTrackedBasePitch, o.followChoice, v) * row(o.rowChoice);
        osc.setI(osc::kVoice, v);
        osc.setF(osc::kFrequency, tuneFactor_ * o.bendFactor * p * o.rangeRatio * o.tune * detune);
        osc.setF(osc::kWidth, o.width);
        // The state travels inside the pitch message, so the oscillators need no separate
        // voice-state message.
        osc.setI(osc::kState, state);
        osc.setI(osc::kControlRate, o.controlRate);
        osc.setI(osc::kSync, o.syncMode);
        sendModule(ModuleClass::Oscillator, j, osc::kPitchCode);
    }
}

} // namespace engine
