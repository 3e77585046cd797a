// Keyboard and voices: poly allocation and stealing, key gates and key-off triggers, the mono
// note stack with legato and retriggers, unison, sustain, zones, keyboard follows, glide, the
// pitch each voice is sent, voice-mode changes and polyphony changes.
#include "engine/voice_allocation.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

using test::makeEngine;
using test::note;
using test::renderOneBlock;
using test::send;
using Sys = SystemSourceType;

// Modes as the tests below use them: 0 is mono, 1 unison and 2 poly. The keyboard effects are
// asserted straight after the send, with no block rendered in between.
void voiceMode(SynthEngine& e, int mode) {
    EngineMessage m;
    m.setI(36, mode);
    send(e, code::kVoiceMode, m);
}
void voiceCount(SynthEngine& e, int count) {
    EngineMessage m;
    m.setI(3, count);
    send(e, code::kVoiceCount, m);
}
// The pedal state travels as an integer in field 4, 1 for down and 0 for up, so a test can place
// the pedal between two notes in the order a player would.
void pedal(SynthEngine& e, bool down) {
    EngineMessage m;
    m.setI(4, down ? 1 : 0);
    send(e, code::kSustain, m);
}
// Follow k (1..4): threshold, pivot, slope, zone, glide choice (0, 1 smooth, 2 stepped).
void follow(SynthEngine& e, int k, int threshold, int pivot, float slope, int zoneLow = 64,
            int zoneHigh = 64, int glide = 1) {
    // The follow number is only carried by the message code, 26 + k, so k must stay in 1..4. The
    // default zone, 64 to 64, admits the single key 64, and tests about pitch can ignore it.
    EngineMessage m;
    m.setI(44, threshold).setI(45, pivot).setF(46, slope).setI(47, zoneLow).setI(48, zoneHigh);
    m.setI(49, glide).setI(50, 1);
    send(e, 26 + k, m);
}
// Oscillator j tracks the keyboard through follow 1 at range x1, tune 1.
void plainOscillator(SynthEngine& e, int j, int tracking = 1) {
    // Here j counts from 0, so j = 0 is what the comments below call oscillator 1. With tracking 0
    // the oscillator ignores the keyboard and sounds at 500 Hz, which the pitch test relies on.
    EngineMessage m;
    m.setI(20, j).setI(21, 3).setI(22, 1).setI(24, tracking).setF(25, 0.25f).setF(26, 1.0f);
    m.setI(27, 0).setF(28, 0.5f).setF(29, 0.5f).setI(31, 0);
    send(e, 16, m);
}
// Returns a reference into the engine's port, not a copy, so it shows the state at the moment it
// is read. The port and its gate are dereferenced unchecked: ask only for source types that carry
// a gate and for voices from 0 to kMaxVoices - 1.
const GateState& gate(SynthEngine& e, Sys type, int voice) {
    return *e.systemPort(type, voice)->gate;
}

// ---------------------------------------------------------------------------------------------
// Poly allocation

TEST(VoiceAllocation, ChoosesFreeSameKeyMostReleasedOrOldest) {
    // Shorthands: a held voice, a free voice, a voice releasing (key, blocks since release).
    const auto held = [](int sinceTrigger = 0) {
        // The key is left at its default because held voices are compared by age alone. Stage 'D'
        // with the key gate on is what keeps such a voice out of the releasing group.
        VoiceCandidate c;
        c.keyGateOn = true;
        c.playing = true;
        c.stage1 = 'D';
        c.blocksSinceTrigger = sinceTrigger;
        return c;
    };
    const auto free = [] { return VoiceCandidate{}; };
    // The key gate stays at its default and both envelopes are in 'F' unless a case says
    // otherwise, so the outcome does not depend on the secondEnvelope flag except where stage2 is
    // given.
    const auto releasing = [](int key, int since, int stage2 = 'F') {
        VoiceCandidate c;
        c.playing = true;
        c.stage1 = 'F';
        c.stage2 = stage2;
        c.key = key;
        c.blocksSinceRelease = since;
        return c;
    };
    // The threshold is the number of releasing voices tolerated before free voices are passed
    // over. With threshold 1, two releasing voices exceed it and one of them is taken although
    // voice 0 is free; with threshold 3 the free voice wins.
    struct Case {
        const char* name;
        std::vector<VoiceCandidate> voices;
        int threshold;
        bool secondEnvelope;
        int key;
        int expected;
    };
    // The rows give the order of choice: a free voice while the releasing count is within the
    // threshold, then a releasing voice with the same key, then the longest released, then the
    // longest held. Ties go to the lowest index, as with the two voices at 80 blocks, where voice
    // 1 beats voice 3.
    const Case cases[] = {
        {"free voice first", {held(), releasing(60, 9), free(), held()}, 3, false, 60, 2},
        {"same key before the most released",
         {held(), releasing(60, 5), releasing(62, 40), held()},
         3,
         false,
         60,
         1},
        {"most released", {held(), releasing(61, 5), releasing(62, 40), held()}, 3, false, 60, 2},
        {"ties go to the lowest voice",
         {held(), releasing(61, 20), releasing(62, 20), held()},
         3,
         false,
         60,
         1},
        {"all held: most blocks since trigger, lowest on a tie",
         {held(10), held(80), held(30), held(80)},
         3,
         false,
         60,
         1},
        {"more releasing than allowed: the most released even with a free voice",
         {free(), releasing(50, 10), releasing(51, 20), held()},
         1,
         false,
         60,
         2},
        {"all releasing: the most released",
         {releasing(50, 10), releasing(51, 30), releasing(52, 20), releasing(53, 5)},
         3,
         false,
         60,
         1},
        {"more releasing than allowed: same key first",
         {free(), releasing(50, 10), releasing(51, 20), held()},
         1,
         false,
         50,
         1},
        {"a finished envelope counts as releasing",
         {held(5),
          [] {
              // Still marked as playing, but both envelopes are in 'H'. It has to be picked over
              // the held voice 0, although it is not in stage 'F'.
              VoiceCandidate c;
              c.playing = true;
              c.stage1 = 'H';
              c.stage2 = 'H';
              return c;
          }()},
         1,
         false,
         60,
         1},
        {"second amplifier still sounding: not releasing",
         {held(5), releasing(61, 40, 'D'), held(7)},
         2,
         true,
         60,
         2},
        {"second amplifier not running: its envelope is not asked",
         {held(5), releasing(61, 40, 'D'), held(7)},
         2,
         false,
         60,
         1},
        {"a key-up voice whose envelope still sustains is not releasing",
         {held(5),
          [] {
              // The key gate is off here but the envelope is still in 'D', so the voice competes
              // by age with the held one: 5 blocks since trigger against 3, and voice 0 is taken.
              VoiceCandidate c;
              c.playing = true;
              c.stage1 = 'D';
              c.blocksSinceTrigger = 3;
              return c;
          }()},
         1,
         false,
         60,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseVoice(c.voices.data(), static_cast<int>(c.voices.size()), c.threshold,
                              c.secondEnvelope, c.key),
                  c.expected);
    }
    // With no voices there is nothing to steal and the answer is -1, which callers must not use as
    // an index. The null pointer goes with a count of zero.
    EXPECT_EQ(chooseVoice(nullptr, 0, 0, false, 60), -1);
}

TEST(PolyKeyboard, NotesTakeFreeVoicesAndReuseReleasedOnes) {
    auto e = makeEngine();
    e->applyPending();
    // Four voices for three keys leaves voice 3 untouched, so the later reuse of voice 1 shows
    // that the lowest free voice is taken, not the one that has never played.
    voiceCount(*e, 4);
    for (int key : {60, 64, 67})
        note(*e, key, true);
    // A reference to the live keyboard state: the notes sent further down are seen through k
    // without fetching it again.
    const auto& k = e->keyboard();
    EXPECT_EQ(k.key[0], 60);
    EXPECT_EQ(k.key[1], 64);
    EXPECT_EQ(k.key[2], 67);
    note(*e, 64, false);
    note(*e, 71, true); // voice 1's key is up and it is not playing: free again
    EXPECT_EQ(k.key[1], 71);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 1).gate, 1);
    EXPECT_EQ(k.held[1], 1);
    // Velocity is stored as (v + 1) / 127. The unison test shows the same rule with an explicit
    // value, where 50 becomes 51 / 127.
    EXPECT_FLOAT_EQ(k.velocity[1], 101.0f / 127.0f);
}

TEST(PolyKeyboard, KeyOffTriggerOnlyForTheLastHeldKey) {
    auto e = makeEngine();
    e->applyPending();
    // In a new engine the first two notes land on voices 0 and 1, and the gate checks below depend
    // on that numbering.
    note(*e, 60, true);
    note(*e, 64, true);
    EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, 0).gate, 0);
    note(*e, 60, false);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 0).gate, 0);
    EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, 0).gate, 0) << "another key is still held";
    note(*e, 64, false);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 1).gate, 0);
    EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, 1).gate, 1);
    // Asked through voice 0 although the last key up belonged to voice 1: anyGate describes the
    // whole keyboard, not the voice whose port is read.
    EXPECT_EQ(gate(*e, Sys::KeyGate, 0).anyGate, 0);
    // All notes off: every voice gets its key-off trigger.
    note(*e, 70, true);
    // Key -1 with a note-off means all notes off. The trigger is then expected on voices that
    // never played too, unlike a single key release, which triggers only the voice of the last
    // key.
    note(*e, -1, false);
    for (int v = 0; v < kMaxVoices; ++v)
        EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, v).gate, 1) << v;
}

TEST(PolyKeyboard, SustainKeepsReleasedKeysGatedUntilThePedalRises) {
    auto e = makeEngine();
    e->applyPending();
    note(*e, 60, true);
    // The pedal goes down between the two notes, so both a key struck before it and a key struck
    // after it must be kept gated.
    pedal(*e, true);
    note(*e, 64, true);
    note(*e, 60, false);
    note(*e, 64, false);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 0).gate, 1);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 1).gate, 1);
    // The physical key and the gate are separate facts: held drops to 0 at the note-off while the
    // gate stays 1 under the pedal. Pedal up needs that difference to know which voices to let go.
    EXPECT_EQ(e->keyboard().held[0], 0);
    // Voices 0 and 1 are still gated by the pedal, so this key takes voice 2. When the pedal rises
    // its held flag is what spares it.
    note(*e, 67, true);
    pedal(*e, false);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 0).gate, 0);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 1).gate, 0);
    EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, 1).gate, 1);
    EXPECT_EQ(gate(*e, Sys::KeyGate, 2).gate, 1) << "a key still down stays gated";
}

TEST(Keyboard, KeysBelowTheRangeCannotStick) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        auto e = makeEngine();
        e->connect(0, 132); // amplifier 1 in use
        e->applyPending();
        voiceMode(*e, mode);
        // Key 5 is raised to 21, the lowest key stored. The note-off must be limited in the same
        // way: a search for key 5 would match no voice, since the voice holds 21, and the note
        // would hang.
        note(*e, 5, true);
        EXPECT_EQ(e->keyboard().key[0], 21);
        note(*e, 5, false);
        EXPECT_EQ(gate(*e, Sys::KeyGate, 0).gate, 0);
        EXPECT_EQ(gate(*e, Sys::KeyGate, 0).anyGate, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Mono and unison

struct MonoEvent {
    // Off with key -1 stands for all notes off, as in the poly tests. The pedal kinds ignore the
    // key.
    enum Kind { On, Off, PedalDown, PedalUp } kind;
    int key = 0;
};

TEST(MonoKeyboard, StackLegatoAndRetriggers) {
    using E = MonoEvent;
    // The expected fields describe voice 0 after the last event only. stackCount leaves out the
    // sounding key, so one held key gives 0 and two give 1.
    struct Case {
        const char* name;
        int legato;
        std::vector<MonoEvent> events;
        int key;
        int stackCount;
        int gateOn;
        int retrigger;
        int keyOff;
    };
    // Traced for 60, 64, 67: key 67 sounds over the stack {60, 64}. Releasing 64 leaves {60};
    // releasing 67 brings back 60 with an empty stack and the gate never dropping; releasing 60
    // ends the note. A plain last release clears the key to -1, whereas a release by pedal up
    // leaves it at 60 with the gate closed.
    const std::vector<Case> cases = {
        {"single key", 1, {{E::On, 60}}, 60, 0, 1, 0, 0},
        {"single key released", 1, {{E::On, 60}, {E::Off, 60}}, -1, 0, 0, 0, 1},
        {"second key legato", 1, {{E::On, 60}, {E::On, 64}}, 64, 1, 1, 0, 0},
        {"second key retriggers without legato", 0, {{E::On, 60}, {E::On, 64}}, 64, 1, 1, 1, 0},
        {"released second key returns to the first without a gate",
         1,
         {{E::On, 60}, {E::On, 64}, {E::Off, 64}},
         60,
         0,
         1,
         0,
         0},
        {"released stacked key leaves the stack",
         1,
         {{E::On, 60}, {E::On, 64}, {E::On, 67}, {E::Off, 64}},
         67,
         1,
         1,
         0,
         0},
        {"then the top returns to the first",
         1,
         {{E::On, 60}, {E::On, 64}, {E::On, 67}, {E::Off, 64}, {E::Off, 67}},
         60,
         0,
         1,
         0,
         0},
        {"then the last key ends the note",
         1,
         {{E::On, 60}, {E::On, 64}, {E::On, 67}, {E::Off, 64}, {E::Off, 67}, {E::Off, 60}},
         -1,
         0,
         0,
         0,
         1},
        {"a key no voice plays changes nothing", 1, {{E::On, 60}, {E::Off, 72}}, 60, 0, 1, 0, 0},
        {"sustain holds the released key",
         1,
         {{E::On, 60}, {E::PedalDown}, {E::Off, 60}},
         60,
         0,
         1,
         0,
         0},
        {"pedal up releases it",
         1,
         {{E::On, 60}, {E::PedalDown}, {E::Off, 60}, {E::PedalUp}},
         60,
         0,
         0,
         0,
         1},
        {"all notes off empties the stack",
         1,
         {{E::On, 60}, {E::On, 62}, {E::On, 64}, {E::Off, -1}},
         -1,
         0,
         0,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case, because the stack, the gates and the pedal would otherwise carry
        // over from the case before.
        auto e = makeEngine();
        e->connect(0, 132); // amplifier 1 in use, so voice 0 can sound
        e->applyPending();
        voiceMode(*e, 0);
        EngineMessage glide;
        // Field 38 is the legato switch. With 1 a second key changes the pitch under the running
        // gate; with 0 the gate also stays on but the retrigger flag is raised.
        glide.setI(38, c.legato);
        send(*e, 31, glide);
        for (const MonoEvent& ev : c.events) {
            switch (ev.kind) {
            case E::On:
                note(*e, ev.key, true);
                break;
            case E::Off:
                note(*e, ev.key, false);
                break;
            case E::PedalDown:
                pedal(*e, true);
                break;
            case E::PedalUp:
                pedal(*e, false);
                break;
            }
        }
        const auto& k = e->keyboard();
        EXPECT_EQ(k.key[0], c.key);
        EXPECT_EQ(k.stackCount, c.stackCount);
        EXPECT_EQ(gate(*e, Sys::KeyGate, 0).gate, c.gateOn);
        EXPECT_EQ(gate(*e, Sys::KeyGate, 0).retrigger, c.retrigger);
        EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, 0).gate, c.keyOff);
    }
}

TEST(MonoKeyboard, StackCountsAtMostThirty) {
    auto e = makeEngine();
    e->connect(0, 132);
    e->applyPending();
    voiceMode(*e, 0);
    // Keys 40 to 70 are 31 notes: the newest, 70, sounds and the 30 before it fill the stack,
    // oldest at index 0.
    for (int key = 40; key < 71; ++key)
        note(*e, key, true);
    const auto& k = e->keyboard();
    EXPECT_EQ(k.stackCount, 30);
    EXPECT_EQ(k.key[0], 70);
    EXPECT_EQ(k.stackKey[0], 40);
    EXPECT_EQ(k.stackKey[29], 69);
    // Releasing keys in any order keeps the stack dense.
    note(*e, 45, false);
    // Removing 40 and 45 shifts the later entries down without changing their order, so 28 keys
    // occupy indexes 0 to 27 and 41 becomes the oldest.
    note(*e, 40, false);
    EXPECT_EQ(k.stackCount, 28);
    EXPECT_EQ(k.stackKey[0], 41);
    EXPECT_EQ(k.stackKey[27], 69);
    // A slot vacated by the shift is set back to -1, so a key that has moved down is not also
    // found at its old place.
    EXPECT_EQ(k.stackKey[28], -1);
}

TEST(UnisonKeyboard, EveryVoiceBelowThePolyphonyCopiesVoiceZero) {
    auto e = makeEngine();
    e->connect(0, 132);
    e->applyPending();
    voiceCount(*e, 4);
    voiceMode(*e, 1);
    // One note-on must reach four voices. Voices from 4 up keep key -1, velocity 0 and a closed
    // gate, because membership is decided by the polyphony and not by kMaxVoices.
    note(*e, 62, true, 50);
    const auto& k = e->keyboard();
    for (int v = 0; v < kMaxVoices; ++v) {
        SCOPED_TRACE(v);
        const bool member = v < 4;
        EXPECT_EQ(k.key[static_cast<std::size_t>(v)], member ? 62 : -1);
        EXPECT_EQ(gate(*e, Sys::KeyGate, v).gate, member ? 1 : 0);
        EXPECT_FLOAT_EQ(k.velocity[static_cast<std::size_t>(v)], member ? 51.0f / 127.0f : 0.0f);
    }
    note(*e, 65, true); // legato: every unison voice moves
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(k.key[static_cast<std::size_t>(v)], 65);
    // Key 62 comes back from the shared note stack, and the return has to be copied to the other
    // members just as the note-on was.
    note(*e, 65, false);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(k.key[static_cast<std::size_t>(v)], 62);
    note(*e, 62, false);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(gate(*e, Sys::KeyGate, v).gate, 0);
        EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, v).gate, 1);
    }

    // Each unison voice gets its own pitch message, spread by its detune.
    plainOscillator(*e, 0);
    follow(*e, 1, 0, 60, 1.0f);
    e->connect(0, 84); // oscillator 1 in use
    e->applyPending();
    note(*e, 60, true);
    std::vector<ModuleMessageTrace::Entry> storage(512);
    // The trace writes into storage owned by the test, whose size is passed along with it, and
    // count starts at 0.
    ModuleMessageTrace trace{storage.data(), static_cast<int>(storage.size()), 0};
    e->setModuleMessageTrace(&trace);
    renderOneBlock(*e);
    // The engine holds a pointer to a local trace, so it is detached before the results are read
    // and before the local goes out of scope.
    e->setModuleMessageTrace(nullptr);
    std::set<int> voices;
    for (int n = 0; n < trace.count; ++n) {
        const auto& t = storage[static_cast<std::size_t>(n)];
        // Code 3 is the oscillator's pitch message: integer field 1 is the voice and float field 2
        // the frequency. Member 0 is the first oscillator.
        if (t.cls != ModuleClass::Oscillator || t.member != 0 || t.code != 3) continue;
        const int v = t.record.i(1);
        voices.insert(v);
        // Key 60 equals the pivot of follow 1, so the offset is zero and the expected pitch is the
        // base 261.62 Hz times the voice's own detune.
        EXPECT_NEAR(t.record.f(2), 261.62f * e->detune(v), 1e-3f) << v;
    }
    // The loop above would pass with no messages at all; the set proves that the four members, and
    // no other voice, were sent a pitch.
    EXPECT_EQ(voices, (std::set<int>{0, 1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// Zones and follows

TEST(KeyboardZones, InsideTheZoneOrItsWrap) {
    // When low is at most high the zone is the closed range between them. When low is above high
    // it wraps: 72..48 takes keys from 72 up and from 48 down, so 100 and 30 are inside, 60 is
    // outside and both ends count as inside.
    struct Case {
        int low, high, key;
        bool inside;
    };
    const Case cases[] = {
        {72, 48, 30, true}, {72, 48, 100, true}, {72, 48, 60, false}, {72, 48, 72, true},
        {72, 48, 48, true}, {48, 72, 60, true},  {48, 72, 30, false}, {48, 72, 100, false},
        {64, 64, 64, true}, {64, 64, 65, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high) + " key " +
                     std::to_string(c.key));
        auto e = makeEngine();
        e->applyPending();
        follow(*e, 3, 0, 60, 0.0f, c.low, c.high);
        // The arguments are key, voice and zone. Only zone 3 of voice 5 is evaluated, so zone 1 of
        // that voice must still read 0 below.
        e->updateKeyboardZones(c.key, 5, 3);
        EXPECT_EQ(gate(*e, Sys::ZoneGate3, 5).gate, c.inside ? 1 : 0);
        EXPECT_EQ(gate(*e, Sys::ZoneGate1, 5).gate, 0);
        // A note-on checks every zone for its voice.
        note(*e, c.key, true);
        EXPECT_EQ(gate(*e, Sys::ZoneGate3, 0).gate, c.inside ? 1 : 0);
    }
}

TEST(KeyboardFollow, ValuesIndexesAndScaling) {
    // The position is first raised to the threshold, then offset = (position - pivot) * slope. The
    // index is 508 + offset and the scale 2^(offset / 12). The value fits offset / pivot limited
    // to 1, or just the sign when the pivot is 0. Key 75 with pivot 60 and slope 2 gives offset
    // 30, value 0.5 and index 538.
    struct Case {
        const char* name;
        int threshold, pivot;
        float slope;
        int stepped;
        float position;
        float value;
        float index;
        float scale; // scaleByTable(1, follow, voice)
    };
    // One semitone as a ratio. An offset of 0.5 lies halfway between table entries 1 and s, so
    // interpolation gives their mean, while the stepped choice stays on the lower entry, 1.
    const float s = std::pow(2.0f, 1.0f / 12.0f);
    const Case cases[] = {
        {"an octave above the pivot", 0, 60, 1.0f, 0, 72.0f, 0.2f, 520.0f, 2.0f},
        {"the top key is limited to 1", 0, 60, 1.0f, 0, 127.0f, 1.0f, 575.0f,
         std::pow(2.0f, 67.0f / 12.0f)},
        {"below the pivot", 0, 60, 1.0f, 0, 30.0f, -0.5f, 478.0f, std::pow(2.0f, -30.0f / 12.0f)},
        {"below the threshold the threshold counts", 64, 60, 1.0f, 0, 50.0f, 4.0f / 60.0f, 512.0f,
         std::pow(2.0f, 4.0f / 12.0f)},
        {"no slope", 0, 60, 0.0f, 0, 90.0f, 0.0f, 508.0f, 1.0f},
        {"double slope", 0, 60, 2.0f, 0, 75.0f, 0.5f, 538.0f, std::pow(2.0f, 30.0f / 12.0f)},
        {"between semitones: interpolated", 0, 60, 0.5f, 0, 61.0f, 0.5f / 60.0f, 508.5f,
         0.5f + 0.5f * s},
        {"between semitones: stepped", 0, 60, 0.5f, 2, 61.0f, 0.5f / 60.0f, 508.5f, 1.0f},
        {"pivot 0 takes the sign", 0, 0, 1.0f, 0, 30.0f, 1.0f, 538.0f,
         std::pow(2.0f, 30.0f / 12.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine();
        e->connect(74, 80); // follow 2 -> filter 1 FM 1: the source is in use
        e->applyPending();
        follow(*e, 2, c.threshold, c.pivot, c.slope, 64, 64, c.stepped);
        // The follow is passed as 2, counted from 1, but stored in row 1 of the arrays, counted
        // from 0. The voice, 3, is the same in both.
        e->updateKeyboardCv(c.position, 3, 2);
        const auto& k = e->keyboard();
        EXPECT_NEAR(k.followValue[1][3], c.value, 1e-6f);
        EXPECT_FLOAT_EQ(k.semitoneIndex[1][3], c.index);
        // The tolerance grows with the expected ratio, since the scale runs from about 0.18 to 48
        // over the cases and a fixed bound would be too loose at one end or too tight at the
        // other.
        EXPECT_NEAR(e->scaleByTable(1.0f, 2, 3), c.scale, 2e-6f * c.scale);
        // Follow numbers outside 1..4 mean no keyboard scaling, so the input comes back unchanged
        // instead of indexing past the follow arrays.
        EXPECT_FLOAT_EQ(e->scaleByTable(3.0f, 0, 3), 3.0f);
        EXPECT_FLOAT_EQ(e->scaleByTable(3.0f, 5, 3), 3.0f);
        const VoicePort* port = e->systemPort(Sys::KeyFollow2, 3);
        // Negative indexes reach the samples kept before the block. They must hold the new value
        // as well, so a reader looking back past the start of the block sees no step.
        for (int i = -port->historyLength; i < port->blockLength; ++i)
            ASSERT_EQ(port->data[i], k.followValue[1][3]) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Pitch and glide

// Frequencies the first oscillator is sent for voice 0, one per rendered block.
std::vector<float> voiceZeroPitches(SynthEngine& e, int blocks) {
    std::vector<float> pitches;
    std::vector<ModuleMessageTrace::Entry> storage(512);
    for (int b = 0; b < blocks; ++b) {
        // A new trace per block puts count back to 0, so the same storage is reused and one
        // block's messages are not read again for the next.
        ModuleMessageTrace trace{storage.data(), static_cast<int>(storage.size()), 0};
        e.setModuleMessageTrace(&trace);
        renderOneBlock(e);
        e.setModuleMessageTrace(nullptr);
        for (int n = 0; n < trace.count; ++n) {
            const auto& t = storage[static_cast<std::size_t>(n)];
            if (t.cls == ModuleClass::Oscillator && t.member == 0 && t.code == 3 &&
                t.record.i(1) == 0)
                pitches.push_back(t.record.f(2));
        }
    }
    return pitches;
}

TEST(VoicePitch, TrackedAndUntrackedOscillatorsFollowTheFormula) {
    // The tune factor multiplies the tracked pitch: 1.5 at key 60 gives 392.43 Hz. An untracked
    // oscillator gets neither the key nor the detune, hence the condition on the expected value
    // below.
    struct Case {
        const char* name;
        int key;
        float tuneFactor;
        int tracking;
        double expected; // before the detune of voice 0 (tracked oscillators only)
    };
    const Case cases[] = {
        {"key 69", 69, 1.0f, 1, 261.62 * std::pow(2.0, 9.0 / 12.0)},
        {"key 60 is the base pitch", 60, 1.0f, 1, 261.62},
        {"tune factor", 60, 1.5f, 1, 1.5 * 261.62},
        {"untracked: 500 Hz whatever the key", 69, 1.0f, 0, 500.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine();
        e->connect(0, 84); // oscillator 1 in use
        e->connect(0, 132);
        e->applyPending();
        voiceMode(*e, 0);
        plainOscillator(*e, 0, c.tracking);
        // Threshold 0, pivot 60 and slope 1 make one key exactly one semitone, with key 60 on the
        // base frequency.
        follow(*e, 1, 0, 60, 1.0f);
        EngineMessage tune;
        tune.setF(26, c.tuneFactor).setF(61, 0.0f);
        send(*e, 136, tune);
        note(*e, c.key, true);
        const std::vector<float> p = voiceZeroPitches(*e, 1);
        ASSERT_FALSE(p.empty());
        const double want = c.expected * (c.tracking != 0 ? e->detune(0) : 1.0);
        // The tolerance is relative, two parts in a million, so it is equally strict at 261 Hz and
        // at 500 Hz.
        EXPECT_NEAR(p.back(), want, want * 2e-6);
    }
}

TEST(VoicePitch, GlideMovesByItsStepAndStepsInSemitonesWhenAsked) {
    struct Case {
        const char* name;
        int glideChoice;
        bool wholeSemitones;
    };
    const Case cases[] = {{"smooth", 1, false}, {"stepped", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine();
        e->connect(0, 84);
        e->connect(0, 132);
        e->applyPending();
        voiceMode(*e, 0);
        plainOscillator(*e, 0);
        follow(*e, 1, 0, 60, 1.0f, 64, 64, c.glideChoice);
        EngineMessage glide;
        glide.setI(37, 0).setI(38, 1).setF(56, 100.0f).setI(59, 1); // 0.127 keys per block
        send(*e, 31, glide);
        note(*e, 60, true);
        // Dividing later pitches by this one cancels the base frequency and the detune, which
        // leaves the distance glided in semitones.
        const float base = voiceZeroPitches(*e, 1).back(); // the jump: straight to 60
        note(*e, 72, true);                                // legato: glides
        const std::vector<float> p = voiceZeroPitches(*e, 100);
        // A pitch is expected in each of the 100 blocks, including those after the glide has
        // arrived, so the index into p is also the block number.
        ASSERT_EQ(p.size(), 100u);
        int semitoneSteps = 0;
        int between = 0;
        for (std::size_t b = 0; b < p.size(); ++b) {
            const double semis = 12.0 * std::log2(static_cast<double>(p[b]) / base);
            // The glide must stay between its start and its target. Together with the
            // non-decreasing check below, this rules out both overshoot and a step back.
            ASSERT_GE(semis, -1e-4);
            ASSERT_LE(semis, 12.0 + 1e-4);
            if (b > 0) {
                ASSERT_GE(p[b], p[b - 1]);
            }
            // The smooth glide is nearly always between semitones on the way up and whole only
            // once it rests on the target, while the stepped one must be whole in all 100 blocks.
            const bool whole = std::fabs(semis - std::round(semis)) < 1e-3;
            semitoneSteps += whole ? 1 : 0;
            between += whole ? 0 : 1;
        }
        // 12 keys at 0.127 keys per block take 95 blocks.
        EXPECT_NEAR(12.0 * std::log2(static_cast<double>(p[94]) / base), 12.0, 1e-4);
        // After 94 blocks the glide has covered 94 * 0.127 = 11.938 keys, just short of 12. The
        // 95th step would pass the target and has to stop on it.
        EXPECT_LT(12.0 * std::log2(static_cast<double>(p[93]) / base), 12.0 - 1e-3);
        if (c.wholeSemitones)
            EXPECT_EQ(between, 0);
        else
            EXPECT_GT(between, 80);
        EXPECT_GT(semitoneSteps, 0);
    }
}

TEST(VoicePitch, TheFirstNoteLandsOnItsKeyEvenWhenGlidingFromTheLastNote) {
    // Voice 0 is listed every block in mono mode even before any note; its pending jump waits
    // for a key instead of moving the glide key to "no key".
    auto e = makeEngine();
    e->connect(0, 84);
    e->connect(0, 132);
    e->applyPending();
    voiceMode(*e, 0);
    plainOscillator(*e, 0);
    follow(*e, 1, 0, 60, 1.0f);
    EngineMessage glide;
    // Field 37 is 1 here and 0 in the test before; that is the setting under which a note glides
    // from the last one.
    glide.setI(37, 1).setI(38, 1).setF(56, 100.0f).setI(59, 1);
    send(*e, 31, glide);
    // These blocks run before any key is struck. If the waiting jump were used up here, the first
    // note would glide in from a meaningless position instead of starting on 60.
    voiceZeroPitches(*e, 3);
    const double base = 261.62 * e->detune(0);
    note(*e, 60, true);
    EXPECT_NEAR(12.0 * std::log2(voiceZeroPitches(*e, 1).at(0) / base), 0.0, 1e-4);
    note(*e, 64, true); // from the last note on, the pitch glides
    // 0.127 keys above 60: between the two semitone ratios, linearly.
    EXPECT_NEAR(voiceZeroPitches(*e, 1).at(0) / base, 1.0 + 0.127 * (std::pow(2.0, 1.0 / 12) - 1.0),
                1e-5);
}

// ---------------------------------------------------------------------------------------------
// Voice mode and voice count

TEST(VoiceMode, EveryChangeReleasesEveryVoiceAndEmptiesTheStack) {
    // Sending mode 0 again while in mode 0 must release the voices too. Mode 7 is none of the
    // three known modes: it still releases everything, but sends no oscillator mode code and
    // leaves poly at 0.
    for (int mode : {0, 1, 2, 7}) {
        SCOPED_TRACE(mode);
        auto e = makeEngine();
        e->connect(0, 132);
        e->applyPending();
        voiceMode(*e, 0);
        for (int key : {60, 62, 64})
            note(*e, key, true);
        // Three held keys are one sounding and two stacked. Without this check the empty stack
        // afterwards would prove nothing.
        ASSERT_EQ(e->keyboard().stackCount, 2);
        std::vector<ModuleMessageTrace::Entry> storage(1024);
        ModuleMessageTrace trace{storage.data(), static_cast<int>(storage.size()), 0};
        e->setModuleMessageTrace(&trace);
        voiceMode(*e, mode);
        e->setModuleMessageTrace(nullptr);
        const auto& k = e->keyboard();
        EXPECT_EQ(k.stackCount, 0);
        for (int v = 0; v < kMaxVoices; ++v) {
            EXPECT_EQ(k.key[static_cast<std::size_t>(v)], -1);
            EXPECT_EQ(k.stackKey[static_cast<std::size_t>(v)], -1);
            EXPECT_EQ(gate(*e, Sys::KeyGate, v).gate, 0);
            EXPECT_EQ(gate(*e, Sys::KeyOffTrigger, v).gate, 1);
        }
        // Fatal on purpose of indexing: with an empty trace, count - 1 below would be an index
        // before the storage.
        ASSERT_GT(trace.count, 0);
        const auto& last = storage[static_cast<std::size_t>(trace.count - 1)];
        // The step sequencer's code 17 must be the last message of the change, so a message added
        // to the mode change has to go before it.
        EXPECT_EQ(last.cls, ModuleClass::StepSequencer);
        EXPECT_EQ(last.code, 17);
        // The mode's module codes: shared voices in mono and unison, per voice in poly.
        int oscillatorCode = -1;
        for (int n = 0; n < trace.count; ++n) {
            const auto& t = storage[static_cast<std::size_t>(n)];
            if (t.cls == ModuleClass::Oscillator && (t.code == 12 || t.code == 13))
                oscillatorCode = t.code;
        }
        // Mono and unison expect 12, poly 13. The starting value -1 remains when neither code was
        // sent, which is the outcome for mode 7.
        EXPECT_EQ(oscillatorCode, mode == 2 ? 13 : (mode == 7 ? -1 : 12));
        EXPECT_EQ(k.poly, mode == 7 ? 0 : (mode == 2 ? 1 : 0));
        // Only unison makes the sequencer address all voices; poly does not, although it also
        // plays several.
        EXPECT_EQ(e->sequencer().allVoices(), mode == 1 ? 1 : 0);
    }
}

// A key held across a rate change or a reset (which leave every voice silent), then released
// and struck again, or joined by a second key in mono, within one block: the new note sounds.
TEST(VoiceMode, NotesAfterARateChangeOrResetSound) {
    enum class Cut { Rate, Reset };
    struct Case {
        const char* name;
        int mode;
        Cut cut;
        // These notes are sent with no block rendered after the cut, so the engine sees the
        // release and the new strike before it next processes a voice.
        std::vector<std::pair<int, bool>> after; // notes between the cut and the next block
    };
    const Case cases[] = {
        {"poly, rate, same key again", 2, Cut::Rate, {{60, false}, {60, true}}},
        {"poly, reset, same key again", 2, Cut::Reset, {{60, false}, {60, true}}},
        {"mono, rate, second key", 0, Cut::Rate, {{64, true}}},
        {"mono, reset, second key", 0, Cut::Reset, {{64, true}}},
        {"mono, rate, same key again", 0, Cut::Rate, {{60, false}, {60, true}}},
        {"unison, rate, second key", 1, Cut::Rate, {{64, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine();
        e->connect(0, 132);  // oscillator 1 saw -> amplifier 1 (and envelope 1)
        e->connect(77, 136); // key gate -> envelope 1
        e->applyPending();
        voiceCount(*e, 4);
        voiceMode(*e, c.mode);
        plainOscillator(*e, 0);
        send(*e, 66, EngineMessage().setF(16, 0.0f));
        send(*e, 60, EngineMessage().setF(63, 1.0f).setF(64, 1.0f));
        send(*e, 61, EngineMessage().setF(63, 1.0f).setF(64, 1.0f));
        note(*e, 60, true);
        // Twenty blocks let the first note get under way, so the cut falls on a voice that is
        // really playing.
        for (int b = 0; b < 20; ++b)
            renderOneBlock(*e);
        if (c.cut == Cut::Rate)
            test::sendRate(*e, 48000.0f);
        else {
            e->reset();
            e->applyPending();
        }
        // The old key's release, where a case has one, comes before the new strike. In the
        // second-key cases 60 is still held, so the new note joins an existing one.
        for (const auto& [key, on] : c.after)
            note(*e, key, on);
        double energy = 0.0;
        std::vector<float> l(kBlockSize), r(kBlockSize);
        // Energy is summed over the left channel, only from blocks rendered after the cut, so
        // sound from before it cannot make the test pass.
        for (int b = 0; b < 40; ++b) {
            renderOneBlock(*e, l.data(), r.data());
            for (float x : l)
                energy += static_cast<double>(x) * x;
        }
        EXPECT_GT(energy, 1.0) << "the new note is silent";
    }
}

TEST(VoiceCount, VoicesAboveALoweredPolyphonyStop) {
    auto e = makeEngine();
    e->applyPending();
    voiceCount(*e, 8);
    for (int key = 60; key < 68; ++key)
        note(*e, key, true);
    // Keys 60 to 67 sit on voices 0 to 7. Lowering the count to 4 must clear voices 4 to 7 at once
    // and leave the keys and gates of 60 to 63 alone.
    voiceCount(*e, 4);
    const auto& k = e->keyboard();
    EXPECT_EQ(k.polyphony, 4);
    EXPECT_EQ(k.stealThreshold, 3);
    for (int v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(k.key[static_cast<std::size_t>(v)], v < 4 ? 60 + v : -1);
        EXPECT_EQ(gate(*e, Sys::KeyGate, v).gate, v < 4 ? 1 : 0);
        EXPECT_EQ(k.voiceState[static_cast<std::size_t>(v)], kVoiceIdle);
    }
    // No polyphony: note-ons are ignored.
    e->setVoiceCount(0);
    note(*e, 70, true);
    for (int v = 0; v < kMaxVoices; ++v)
        EXPECT_NE(k.key[static_cast<std::size_t>(v)], 70);
}

TEST(KeyboardRealtime, RenderingWithNotesNeitherAllocatesNorLocks) {
    auto e = makeEngine();
    e->connect(0, 84);
    e->connect(45, 132);
    e->connect(77, 136);
    e->connect(84, 81);   // velocity -> filter 1 FM 2
    e->connect(85, 82);   // aftertouch -> filter 1 FM 3
    e->connect(73, 83);   // follow 1 -> filter 1 resonance
    e->connect(134, 137); // end of sound 1 -> envelope 2
    e->applyPending();
    // The output buffers are allocated before the scope opens, so they do not count against the
    // engine.
    std::vector<float> l(kBlockSize), r(kBlockSize);
    // Counting starts here and covers the mode changes and the message sends as well as the
    // rendering, so those paths must stay free of allocations and locks too.
    rtcheck::Scope scope;
    for (int mode : {2, 1, 0}) {
        voiceMode(*e, mode);
        for (int n = 0; n < 40; ++n) {
            // Two note-ons, then a note-off. Since 7 and 50 share no factor, the 40 keys of a pass
            // are distinct: the note-offs meet keys that are not held, and 27 held keys pile up,
            // 26 of them on the stack in mono.
            note(*e, 40 + (n * 7) % 50, (n % 3) != 2);
            EngineMessage touch;
            touch.setI(5, -1).setF(55, 0.5f);
            send(*e, code::kAftertouch, touch);
            int frames = kBlockSize;
            int more = 0;
            // The frame count is passed as a variable and checked afterwards: a full block must
            // have been rendered, or the counts would cover less work than the loop suggests.
            e->renderReplacing(l.data(), r.data(), frames, more);
            ASSERT_EQ(frames, kBlockSize);
        }
    }
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

} // namespace
} // namespace engine
