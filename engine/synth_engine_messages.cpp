// SynthEngine's message dispatch. One table says, for every engine message code, which module
// messages it sends (the record words it copies from which message words, the member and the
// module code, in order) and which engine handler applies what the engine keeps itself. Codes
// that the table does not handle are accepted and change nothing.
#include "engine/synth_engine.h"

#include "engine/synth_engine_dispatch.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace engine {

namespace {

// Members a send addresses besides a plain member number.
constexpr std::int8_t kEveryMember = -1;
constexpr std::int8_t kIndexedOscillator = -2; // oscillator j = message word 20, limited to 0..8
// Copy sources that are constants instead of message words.
constexpr std::int8_t kZeroWord = -1;
constexpr std::int8_t kOneWord = -2; // 1.0f

// Both words are signed bytes: a word index can go up to 127, and the negative values of from stay
// free for the constants.
struct WordCopy {
    std::int8_t to;   // record word
    std::int8_t from; // message word, or kZeroWord / kOneWord
};

// One message to one module class. The copies array has 12 places, and the longest lists in the
// table, such as those of the envelopes, fill it completely.
struct ModuleSend {
    ModuleClass cls = ModuleClass::Oscillator;
    std::int8_t member = 0;
    std::int16_t code = 0;
    std::uint8_t copyCount = 0;
    std::array<WordCopy, 12> copies{};
};

// Packs one table entry while the table is being built at compile time. A thirteenth copy would
// index past the array, which constant evaluation rejects, so an overlong list fails to compile
// instead of corrupting memory.
constexpr ModuleSend send(ModuleClass cls, int member, int code,
                          std::initializer_list<WordCopy> copies) {
    ModuleSend s;
    s.cls = cls;
    s.member = static_cast<std::int8_t>(member);
    s.code = static_cast<std::int16_t>(code);
    for (const WordCopy& c : copies)
        s.copies[s.copyCount++] = c;
    return s;
}

// Gain factor for a level in decibels, 10^(db/20): 0 gives 1.0, 20 gives 10.0 and -20 gives 0.1.
float decibels(float db) noexcept {
    return static_cast<float>(std::pow(10.0, static_cast<double>(db * 0.05f)));
}

} // namespace

// What one message code does. The handled flag is needed because a code may have a handler and no
// sends, or sends and no handler; entries that are never registered keep it false and count as
// gaps.
struct SynthEngine::CodeSpec {
    bool handled = false;
    std::uint8_t sendCount = 0;
    // Three places are enough for the longest list, that of code 120; a longer one needs a bigger
    // array.
    std::array<ModuleSend, 3> sends{};
    MessageHandler handler = nullptr; // runs after the sends
};

// Finds the entry for a code, or nullptr when the code is out of range or is a gap in the table.
// Callers need only the null test.
const SynthEngine::CodeSpec* SynthEngine::codeSpec(int code) noexcept {
    using MC = ModuleClass;
    using E = SynthEngine;
    // The lambda runs once, at compile time. The array has kLast + 1 places so that a code is its
    // own index, with no offset to subtract.
    static constexpr auto kTable = [] {
        std::array<CodeSpec, code::kLast + 1> t{};
        // Registers a code that reaches no module through the table; its handler may still call
        // sendModule itself.
        auto engineOnly = [&](int c, MessageHandler h) {
            t[static_cast<std::size_t>(c)].handled = true;
            t[static_cast<std::size_t>(c)].handler = h;
        };
        // Registers a code with its module messages, kept in list order. Register each code once:
        // a second call would append to the earlier sends and replace the handler.
        auto sends = [&](int c, std::initializer_list<ModuleSend> list,
                         MessageHandler after = nullptr) {
            CodeSpec& s = t[static_cast<std::size_t>(c)];
            s.handled = true;
            s.handler = after;
            for (const ModuleSend& m : list)
                s.sends[s.sendCount++] = m;
        };

        // Notes, voices, keyboard.
        engineOnly(1, &E::onNote);
        engineOnly(24, &E::onVoiceMode);
        for (int c = 27; c <= 30; ++c)
            engineOnly(c, &E::onKeyboardFollow);
        engineOnly(31, &E::onGlide);
        engineOnly(34, &E::onBendRange);
        engineOnly(36, &E::onBend);
        engineOnly(37, &E::onWheel);
        engineOnly(38, &E::onPads);
        engineOnly(39, &E::onStealThreshold);
        engineOnly(41, &E::onAftertouch);
        engineOnly(101, &E::onVoiceCount);
        engineOnly(103, &E::onTransportGate);
        engineOnly(104, &E::onTransportGate);
        engineOnly(112, &E::onSustain);

        // Engine level: rate, buses, effects, tune, volume, spread.
        engineOnly(26, &E::onSampleRate);
        engineOnly(60, &E::onBusGains);
        engineOnly(61, &E::onBusGains);
        engineOnly(105, &E::onReferenceTone);
        engineOnly(133, &E::onEffectSelector);
        engineOnly(134, &E::onChorusOrPhaserSwitch);
        engineOnly(135, &E::onChorusOrPhaserSwitch);
        engineOnly(136, &E::onTuneAndVolume);
        engineOnly(121, &E::onSpread);

        // Oscillators.
        engineOnly(16, &E::onOscillator);
        sends(46, {send(MC::Oscillator, kIndexedOscillator, 7,
                        {{13, 65}, {14, 66}, {15, 67}, {16, 68}, {17, 69}})});
        sends(47, {send(MC::Oscillator, kIndexedOscillator, 8, {{13, 65}, {14, 66}})});
        engineOnly(100, &E::onOscillatorRow);
        sends(102, {send(MC::Oscillator, kEveryMember, 10, {{9, 113}})});
        engineOnly(128, &E::onDrift);

        // Filters.
        for (int c = 17; c <= 20; ++c)
            engineOnly(c, &E::onFilter);
        // Codes 42 to 45 address filters 0 to 3. The last two pairs cross: message word 68 goes to
        // record word 14 and word 69 to record word 13.
        for (int f = 0; f < 4; ++f)
            sends(42 + f, {send(MC::MultimodeFilter, f, 5,
                                {{10, 65}, {11, 66}, {12, 67}, {14, 68}, {13, 69}})});
        for (int c = 96; c <= 99; ++c)
            engineOnly(c, &E::onFilterRow);

        // Envelopes.
        for (int e = 0; e < 2; ++e)
            sends(2 + e, {send(MC::EnvelopeGenerator, e, 54,
                               {{3, 7},
                                {4, 8},
                                {5, 9},
                                {6, 10},
                                {7, kZeroWord},
                                {8, kOneWord},
                                {9, 13},
                                {10, 14},
                                {11, kZeroWord},
                                {14, 18},
                                {15, 17},
                                {17, 19}}),
                          send(MC::EnvelopeGenerator, kEveryMember, 55, {{19, 4}})});
        // Codes 4 to 9 address envelopes 2 to 7. Unlike codes 2 and 3, they take record words 7, 8
        // and 11 from the message instead of constants, and they send no code 55 to the other
        // envelopes.
        for (int c = 4; c <= 9; ++c)
            sends(c, {send(MC::EnvelopeGenerator, c - 2, 54,
                           {{3, 7},
                            {4, 8},
                            {5, 9},
                            {6, 10},
                            {7, 11},
                            {8, 12},
                            {9, 13},
                            {10, 14},
                            {11, 15},
                            {14, 18},
                            {15, 17},
                            {17, 19}})});

        // Amplifiers and the VCA bank.
        sends(21, {send(MC::VcaBank, 0, 119, {{4, 60}, {6, 61}, {9, 4}, {10, 62}})});
        sends(22, {send(MC::VcaBank, 0, 120, {{4, 60}, {6, 61}})});
        sends(23, {send(MC::VcaBank, 0, 121, {{4, 60}, {8, 62}})});
        // Codes 48 and 49, and likewise 66 and 67, address amplifiers 0 and 1. The second pair
        // sends two module messages, 112 before 103.
        for (int a = 0; a < 2; ++a) {
            sends(48 + a, {send(MC::OutputAmplifier, a, 102, {{5, 65}})});
            sends(66 + a, {send(MC::OutputAmplifier, a, 112, {{7, 16}}),
                           send(MC::OutputAmplifier, a, 103, {{6, 62}})});
        }

        // Other modules.
        for (int b = 0; b < 2; ++b)
            sends(64 + b, {send(MC::FixedFilterBank, b, 3, {{0, 20}, {2, 57}, {1, 58}})},
                  &E::onFilterBankSwitch);
        sends(68, {send(MC::TriggerDelay, 0, 130, {{5, 70}, {6, 71}, {7, 72}})});
        sends(70, {send(MC::NoiseGenerator, 0, 39, {{5, 73}, {6, 74}})});
        // The two delays have codes that are not adjacent, 73 and 80, so the code is chosen here
        // rather than computed as a base plus d.
        for (int d = 0; d < 2; ++d)
            sends(d == 0 ? 73 : 80,
                  {send(MC::StereoDelay, d, 22,
                        {{0, 75},
                         {1, 83},
                         {2, 77},
                         {3, 84},
                         {4, 76},
                         {5, 78},
                         {6, 80},
                         {7, 79},
                         {8, 81},
                         {9, 82},
                         {10, 85}})},
                  &E::onDelaySwitch);
        // Each pass registers one member of four classes: codes 81, 131, 83 and 118 for member 0,
        // and the next code up for member 1.
        for (int c = 0; c < 2; ++c) {
            sends(81 + c, {send(MC::StereoChorus, c, 25,
                                {{2, 87}, {3, 90}, {4, 88}, {5, 91}, {6, 92}, {7, 89}, {8, 85}})});
            // The phaser shares module code 25 with the chorus but not the word order. For
            // example, record word 3 comes from message word 89 here and from 90 there, so the two
            // lists can't be merged.
            sends(131 + c, {send(MC::Phaser, c, 25,
                                 {{2, 87}, {3, 89}, {4, 90}, {5, 88}, {6, 40}, {7, 92}, {8, 85}})});
            sends(83 + c, {send(MC::Lfo, c, 1,
                                {{1, 93},
                                 {2, 94},
                                 {4, 96},
                                 {5, 95},
                                 {6, 65},
                                 {7, 66},
                                 {13, 81},
                                 {14, 82},
                                 {15, 83}})});
            sends(118 + c, {send(MC::SampleAndHold, c, 55, {{5, 65}, {6, 56}, {7, 93}, {8, 62}})});
        }
        sends(
            85,
            {send(
                MC::StepSequencer, 0, 21,
                {{4, 97}, {6, 98}, {7, 99}, {8, 100}, {9, 101}, {10, 102}, {11, 103}, {12, 104}})});
        sends(86, {send(MC::StepSequencer, 0, 20,
                        {{13, 93},
                         {14, 65},
                         {16, 81},
                         {17, 82},
                         {18, 83},
                         {19, 107},
                         {20, 108},
                         {21, 109},
                         {22, 110},
                         {23, 111},
                         {24, 112},
                         {25, 105}})});
        // Codes 87 and 88 copy nothing: the module code alone is the command. onVoiceMode sends
        // the same code 17 on every mode change.
        sends(87, {send(MC::StepSequencer, 0, 16, {})});
        sends(88, {send(MC::StepSequencer, 0, 17, {})});
        // Both sends use record word 4, first for message word 97 and then for word 60. This works
        // because each send is delivered before the next one fills the record; collecting all
        // copies first would lose word 97.
        sends(89, {send(MC::StepSequencer, 0, 22, {{4, 97}}),
                   send(MC::StepSequencer, 0, 23, {{4, 60}})});
        // The same module code 23 as the second send of code 89, but with its value taken from
        // message word 97 instead of 60.
        sends(90, {send(MC::StepSequencer, 0, 23, {{4, 97}})});
        for (int f = 0; f < 4; ++f)
            sends(114 + f, {send(MC::EnvelopeFollower, f, 39, {{5, 7}, {6, 11}, {8, 4}})});
        // Record word 7 carries three values in turn, message words 61, 65 and 66, each delivered
        // under its own module code. The order of fill and send must stay as it is.
        sends(120, {send(MC::RingModulator, 0, 34, {{6, 93}, {7, 61}, {12, 4}}),
                    send(MC::RingModulator, 0, 37, {{7, 65}}),
                    send(MC::RingModulator, 0, 38, {{7, 66}})});
        // The formant filter's values are split over two engine codes: 129 delivers module codes
        // 135 and 136, and 137 delivers module code 137 with record words 8, 9 and 13.
        sends(129, {send(MC::FormantFilter, 0, 135, {{3, 60}, {5, 41}, {6, 43}, {7, 40}}),
                    send(MC::FormantFilter, 0, 136, {{10, 65}, {11, 66}, {12, 67}})});
        sends(137, {send(MC::FormantFilter, 0, 137, {{8, 42}, {9, 4}, {13, 68}})});
        sends(130, {send(MC::FrequencyShifter, 0, 34, {{6, 93}, {10, 21}, {11, 61}}),
                    send(MC::FrequencyShifter, 0, 37, {{7, 65}, {8, 66}, {9, 67}})});
        return t;
    }();
    // The range test must come before the lookup, since a negative or too large code would index
    // outside the table.
    if (code < code::kFirst || code > code::kLast) return nullptr;
    const CodeSpec& s = kTable[static_cast<std::size_t>(code)];
    return s.handled ? &s : nullptr;
}

// True for the codes that applyMessage acts on; both ask codeSpec, so the two can't disagree.
bool SynthEngine::handlesCode(int code) noexcept {
    return codeSpec(code) != nullptr;
}

// Carries out one message: for each send in table order it fills the class's record and delivers
// it, then runs the handler. The record is shared by all members of the class, and words that a
// send doesn't list are left as they were.
void SynthEngine::applyMessage(const EngineMessage& m, int code) noexcept {
    const CodeSpec* spec = codeSpec(code);
    if (spec == nullptr) return;
    for (int k = 0; k < spec->sendCount; ++k) {
        const ModuleSend& s = spec->sends[static_cast<std::size_t>(k)];
        ModuleMessage& rec = record(s.cls);
        for (int c = 0; c < s.copyCount; ++c) {
            const WordCopy& w = s.copies[static_cast<std::size_t>(c)];
            // Words are copied as raw bits, so the same path carries integers and floats without
            // conversion. Zero bits read as 0 either way, while one has to be written as a float.
            if (w.from == kZeroWord)
                rec.setRaw(w.to, 0u);
            else if (w.from == kOneWord)
                rec.setF(w.to, 1.0f);
            else
                rec.setRaw(w.to, m.raw(w.from));
        }
        // The record is filled once and delivered to each member in turn, so all of them receive
        // the same values.
        if (s.member == kEveryMember) {
            for (int n = 0; n < moduleClassInfo(s.cls).count; ++n)
                sendModule(s.cls, n, s.code);
        } else if (s.member == kIndexedOscillator) {
            // An index outside the range picks the nearest oscillator instead of dropping the
            // message: 12 goes to oscillator 8 and -3 to oscillator 0.
            sendModule(s.cls, std::clamp(m.i(20), std::int32_t{0}, std::int32_t{kOscillators - 1}),
                       s.code);
        } else {
            sendModule(s.cls, s.member, s.code);
        }
    }
    // By now the modules have received their messages, so a handler that sends more of them, or
    // changes engine state, acts last.
    if (spec->handler != nullptr) (this->*spec->handler)(m, code);
}

// Delivers the class's current record to one member. The values aren't passed in, so the caller
// must have written them to record(cls) first. The trace comes before the member check, so it also
// shows sends that reach no module.
void SynthEngine::sendModule(ModuleClass cls, int member, int code) noexcept {
    const ModuleMessage& rec = record(cls);
    if (messageTrace_ != nullptr) messageTrace_->record(cls, member, code, rec);
    // Gives a pointer to the member, or nullptr when the number is out of range, so that the cases
    // below skip it quietly.
    const auto at = [&](auto& members) -> auto* {
        return member >= 0 && member < static_cast<int>(members.size())
                   ? &members[static_cast<std::size_t>(member)]
                   : nullptr;
    };
    // withModule does nothing for these four classes, so their messages are delivered here; all
    // other classes go through it in the default case. A new class needs a place in one of the
    // two.
    switch (cls) {
    case ModuleClass::FixedFilterBank:
        if (auto* b = at(filterBanks_)) b->message(rec, code);
        return;
    case ModuleClass::StereoDelay:
        if (auto* d = at(delays_)) d->message(rec, code);
        return;
    case ModuleClass::StereoChorus:
        if (auto* c = at(choruses_)) c->message(rec, code);
        return;
    case ModuleClass::Phaser:
        if (auto* p = at(phasers_)) p->message(rec, code);
        return;
    default:
        withModule(cls, member, [&](auto& module) { module.message(rec, code); });
        return;
    }
}

// Keeps the sequencer's retain count in step with the number of row choices that are not zero.
// Only a change to or from zero counts: 0 to 3 retains, 3 to 5 does neither, and 5 to 0 releases.
// Writing a choice without this function would unbalance the count.
void SynthEngine::changeRowUse(std::int32_t& choice, std::int32_t value) noexcept {
    if (choice == 0 && value != 0) sequencer_.retain();
    if (choice != 0 && value == 0) sequencer_.unretain();
    choice = value;
}

// ---------------------------------------------------------------------------------------------
// Notes, voices and keyboard

void SynthEngine::onNote(const EngineMessage& m, int) noexcept {
    noteEvent_ = 1;
    // Only the value 3 in word 4 means note on; every other value is treated as note off.
    const bool on = m.i(4) == 3;
    // Unison takes the mono path too, since onVoiceMode leaves poly at 0 for it.
    if (keys_.poly == 1) {
        if (on)
            noteOnPoly(m);
        else
            noteOffPoly(m);
    } else {
        if (on)
            noteOnMono(m);
        else
            noteOffMono(m);
    }
}

// Word 36 picks the mode: 0 plays a single voice, 1 plays the stored voice count in unison, and 2
// plays it polyphonically. The voice count and flags are set first, then the modules are told, and
// finally everything is released. An unknown mode skips the first two steps.
void SynthEngine::onVoiceMode(const EngineMessage& m, int) noexcept {
    KeyboardState& k = keys_;
    const std::int32_t mode = m.i(36);
    // The module codes that switch each class between the two ways of working; modes 0 and 1 use
    // the same set, mode 2 the other.
    struct ModeCodes {
        int oscillator, vcaBank, amplifier, filter;
    };
    static constexpr ModeCodes kShared{12, 129, 104, 9};
    static constexpr ModeCodes kPerVoice{13, 130, 105, 10};
    const ModeCodes* codes = nullptr;
    if (mode == 0) {
        setVoiceCount(1);
        k.poly = 0;
        k.unison = 0;
        k.allVoices = 1;
        codes = &kShared;
    } else if (mode == 1) {
        setVoiceCount(k.storedVoiceCount);
        k.poly = 0;
        k.unison = 1;
        k.allVoices = 1;
        codes = &kShared;
    } else if (mode == 2) {
        setVoiceCount(k.storedVoiceCount);
        k.poly = 1;
        k.unison = 0;
        k.allVoices = 0;
        codes = &kPerVoice;
    }
    // Stays null for an unknown mode, so the modules and the sequencer keep their present mode.
    if (codes != nullptr) {
        for (int j = 0; j < kOscillators; ++j)
            sendModule(ModuleClass::Oscillator, j, codes->oscillator);
        sendModule(ModuleClass::VcaBank, 0, codes->vcaBank);
        for (int a = 0; a < kAmplifiers; ++a)
            sendModule(ModuleClass::OutputAmplifier, a, codes->amplifier);
        for (int f = 0; f < kFilters; ++f)
            sendModule(ModuleClass::MultimodeFilter, f, codes->filter);
        // This differs from keys_.allVoices, which is also 1 in mode 0: the sequencer gets 1 in
        // unison only.
        sequencer_.setAllVoices(mode == 1 ? 1 : 0);
    }
    // Every mode change, even to an unknown mode, releases every voice and empties the stack.
    sendModule(ModuleClass::StepSequencer, 0, 17);
    releaseKeyboard(true);
}

// Codes 27 to 30 fill follows 0 to 3. Oscillators and filters refer to these as followChoice 1 to
// 4, with 0 left to mean none.
void SynthEngine::onKeyboardFollow(const EngineMessage& m, int code) noexcept {
    KeyboardFollow& f = keys_.follows[static_cast<std::size_t>(code - 27)];
    f.thresholdKey = m.i(44);
    f.pivotKey = m.i(45);
    f.slope = m.f(46);
    f.zoneLow = m.i(47);
    f.zoneHigh = m.i(48);
    // Word 49 holds two flags: 0 is no glide, 1 is glide, and any other value is glide with
    // stepped set as well.
    const std::int32_t glide = m.i(49);
    // Word 50 works in the same way for bend: 0 ignores it, 1 follows it, and any other value
    // follows it in the opposite direction.
    const std::int32_t bend = m.i(50);
    f.glide = glide != 0 ? 1 : 0;
    f.stepped = glide != 0 && glide != 1 ? 1 : 0;
    f.bend = bend != 0 ? 1 : 0;
    f.bendSign = bend != 0 && bend != 1 ? -1.0f : 1.0f;
}

void SynthEngine::onGlide(const EngineMessage& m, int) noexcept {
    keys_.glideFromLast = m.i(37);
    keys_.legato = m.i(38);
    keys_.glideSwitch = m.i(59);
    const float time = m.f(56);
    // Longer times give smaller steps: 12.7 gives 1.0 and 127 gives 0.1. Time 0 is handled apart
    // to avoid dividing by zero, and gives the same step as no glide.
    const float step = time == 0.0f ? 1.0f : 127.0f / (time * 10.0f);
    // A negative or unreadable time would glide away from the key: no glide instead.
    keys_.glideStep = std::isfinite(step) && step > 0.0f ? step : 1.0f;
}

// Stores the two bases that onBend raises to the bend amount. The oscillator's is looked up in a
// table, where word 51 at 1.0 scales to index 47; the filter's is used as sent. The bend factors
// themselves are not recomputed here.
void SynthEngine::onBendRange(const EngineMessage& m, int) noexcept {
    keys_.oscillatorBendRatio =
        keys_.bendRatios[static_cast<std::size_t>(clampIndex(47.0f * m.f(51), 48))];
    keys_.filterBendRange = m.f(52);
}

void SynthEngine::onBend(const EngineMessage& m, int) noexcept {
    KeyboardState& k = keys_;
    const float b = m.f(53);
    // The factor is base^(±bend). With base 2, a bend of 0.5 gives about 1.414, or about 0.707
    // when the sign is reversed; a bend of 0 gives 1. A choice outside 1 to 4, or a follow with
    // bend off, also gives the neutral 1.
    const auto factor = [&](std::int32_t follow, float base) {
        if (follow < 1 || follow > 4) return 1.0f;
        const KeyboardFollow& f = k.follows[static_cast<std::size_t>(follow - 1)];
        if (f.bend == 0) return 1.0f;
        return static_cast<float>(
            std::pow(static_cast<double>(base), static_cast<double>(f.bendSign * b)));
    };
    for (OscillatorSettings& o : k.oscillators)
        o.bendFactor = factor(o.followChoice, k.oscillatorBendRatio);
    for (FilterSettings& f : k.filters)
        f.bendFactor = factor(f.followChoice, k.filterBendRange);
}

void SynthEngine::onWheel(const EngineMessage& m, int) noexcept {
    system(SystemSourceType::Wheel).target = m.f(54);
}

void SynthEngine::onPads(const EngineMessage& m, int) noexcept {
    system(SystemSourceType::Pad1X).target = m.f(65);
    system(SystemSourceType::Pad1Y).target = m.f(66);
    system(SystemSourceType::Pad2X).target = m.f(67);
    system(SystemSourceType::Pad2Y).target = m.f(68);
}

void SynthEngine::onStealThreshold(const EngineMessage& m, int) noexcept {
    const std::int32_t t = m.i(2);
    const int polyphony = keys_.polyphony;
    // With a polyphony of 8, a request of 0 becomes 1, 5 stays 5, and 12 becomes 7.
    keys_.stealThreshold = t < 1 ? 1 : (t >= polyphony ? polyphony - 1 : t);
}

// Sets the pressure target of the playing voices on one key, or of all playing voices when word 5
// is negative. That test needs the raw value, because clamping would turn -1 into key 21.
void SynthEngine::onAftertouch(const EngineMessage& m, int) noexcept {
    KeyboardState& k = keys_;
    const std::int32_t raw = m.i(5);
    const std::int32_t key = std::clamp(raw, std::int32_t{21}, std::int32_t{127});
    const float pressure = m.f(55);
    for (int v = 0; v < std::min(k.polyphony, kMaxVoices); ++v) {
        const auto i = static_cast<std::size_t>(v);
        if (k.voiceState[i] != kVoicePlaying) continue;
        if (raw < 0 || k.key[i] == key) k.aftertouchTarget[i] = pressure;
    }
}

// The count is stored in every mode but applied at once only in poly or unison. If 4 arrives in
// mono mode, one voice keeps playing, and the 4 takes effect when onVoiceMode selects mode 1 or 2.
void SynthEngine::onVoiceCount(const EngineMessage& m, int) noexcept {
    keys_.storedVoiceCount = std::clamp(m.i(3), std::int32_t{1}, std::int32_t{kMaxVoices});
    if (keys_.poly != 0 || keys_.unison != 0) setVoiceCount(keys_.storedVoiceCount);
}

void SynthEngine::onTransportGate(const EngineMessage& m, int code) noexcept {
    setGate(code == 103 ? SystemSourceType::TransportGate1 : SystemSourceType::TransportGate2,
            m.i(4), 0);
}

// Pressing only records the state. Letting go releases the gates of the voices whose key is no
// longer held, while voices with a key still down are left alone.
void SynthEngine::onSustain(const EngineMessage& m, int) noexcept {
    sustainHeld_ = m.i(4);
    if (sustainHeld_ != 0) return;
    // Runs over kMaxVoices rather than the current polyphony, so voices above a lowered voice
    // count are covered too.
    for (int v = 0; v < kMaxVoices; ++v)
        if (keys_.held[static_cast<std::size_t>(v)] == 0) releaseVoiceGates(v, true);
}

// ---------------------------------------------------------------------------------------------
// Engine level

void SynthEngine::onSampleRate(const EngineMessage& m, int) noexcept {
    applySampleRate(m.f(0));
}

// Code 60 sets the two left targets and code 61 the two right ones.
void SynthEngine::onBusGains(const EngineMessage& m, int code) noexcept {
    auto& targets = code == 60 ? stage_.leftTarget : stage_.rightTarget;
    targets[0] = m.f(63);
    targets[1] = m.f(64);
}

void SynthEngine::onReferenceTone(const EngineMessage& m, int) noexcept {
    stage_.referenceTone = m.i(4);
}

void SynthEngine::onEffectSelector(const EngineMessage& m, int) noexcept {
    stage_.chorusSelected = m.i(4);
}

// Codes 134 and 135 have separate switches but share one dry level, so the message that arrives
// last sets it for both.
void SynthEngine::onChorusOrPhaserSwitch(const EngineMessage& m, int code) noexcept {
    stage_.chorusOrPhaserOn[code == 134 ? 0 : 1] = m.i(59);
    stage_.chorusDry = decibels(m.f(86));
}

// The tune factor is used as sent, while the volume arrives in decibels and is stored as a gain:
// -20 becomes 0.1.
void SynthEngine::onTuneAndVolume(const EngineMessage& m, int) noexcept {
    tuneFactor_ = m.f(26);
    masterTarget_ = decibels(m.f(61));
}

void SynthEngine::onFilterBankSwitch(const EngineMessage& m, int code) noexcept {
    stage_.filterBankOn[code == 64 ? 0 : 1] = m.i(59);
}

// Runs after the delay module has received its own words. Each delay has its own switch, but
// delayDry is common to both, so the later message wins.
void SynthEngine::onDelaySwitch(const EngineMessage& m, int code) noexcept {
    stage_.delayOn[code == 73 ? 0 : 1] = m.i(59);
    stage_.delayDry = decibels(m.f(86));
}

void SynthEngine::onSpread(const EngineMessage& m, int) noexcept {
    respread(m.f(26));
}

// ---------------------------------------------------------------------------------------------
// Oscillators and filters

void SynthEngine::onOscillator(const EngineMessage& m, int) noexcept {
    const int j = std::clamp(m.i(20), std::int32_t{0}, std::int32_t{kOscillators - 1});
    OscillatorSettings& o = keys_.oscillators[static_cast<std::size_t>(j)];
    o.followChoice = m.i(22);
    const float width = m.f(25);
    // NaN needs its own test because std::clamp would pass it through: both of its comparisons are
    // false for NaN.
    o.width = std::isnan(width) ? 0.0f : std::clamp(width, 0.0f, 0.5f);
    // Word 27 chooses the step table for the coarse value only; the fine value is always read from
    // the semitone table.
    const auto& steps = m.i(27) != 0 ? keys_.octaveFourthSteps : keys_.semitoneSteps;
    // The word is scaled over 24 steps, so 0.5 gives index 12, the middle of the 25 entries.
    const float base = steps[static_cast<std::size_t>(clampIndex(24.0f * m.f(28), 25))];
    const float fine =
        keys_.semitoneSteps[static_cast<std::size_t>(clampIndex(24.0f * m.f(29), 25))];
    static constexpr float kRanges[6] = {1.0f / 1024.0f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
    const std::int32_t range = m.i(21);
    o.rangeRatio = base;
    // The ratio is coarse step times range times fine step: range 3 leaves the steps unchanged,
    // range 4 doubles them, and range 0 divides them by 1024 and turns controlRate on. Outside 0
    // to 5, the ratio is the coarse step alone, and tune and controlRate keep their earlier
    // values.
    if (range >= 0 && range <= 5) {
        o.rangeRatio = base * kRanges[range] * fine;
        o.tune = m.f(26);
        o.controlRate = range == 0 ? 1 : 0;
    }
    o.syncMode = m.i(31);
    ModuleMessage& rec = record(ModuleClass::Oscillator);
    // Must be written before code 5 is sent, since sendModule delivers whatever the record holds
    // at that moment.
    rec.setI(10, o.controlRate);
    sendModule(ModuleClass::Oscillator, j, 5);
    o.keyboardTracking = m.i(24);
    // The flag is inverted for the module: record word 7 is 1 when keyboard tracking is off.
    rec.setI(7, m.i(24) == 0 ? 1 : 0);
    sendModule(ModuleClass::Oscillator, j, 9);
}

void SynthEngine::onOscillatorRow(const EngineMessage& m, int) noexcept {
    const int j = std::clamp(m.i(20), std::int32_t{0}, std::int32_t{kOscillators - 1});
    // The choice goes through changeRowUse so that the sequencer's retain count follows it.
    changeRowUse(keys_.oscillators[static_cast<std::size_t>(j)].rowChoice, m.i(23));
}

// Sends one drift depth, ten times word 26, to oscillators and filters; 0.3 gives 3. The same pair
// of values sits in different record words for the two classes, 11 and 12 against 15 and 16.
void SynthEngine::onDrift(const EngineMessage& m, int) noexcept {
    const float depth = 10.0f * m.f(26);
    ModuleMessage& osc = record(ModuleClass::Oscillator);
    osc.setF(11, 2e-6f);
    osc.setF(12, depth);
    for (int j = 0; j < kOscillators; ++j)
        sendModule(ModuleClass::Oscillator, j, 6);
    ModuleMessage& flt = record(ModuleClass::MultimodeFilter);
    flt.setF(15, 2e-6f);
    flt.setF(16, depth);
    // The limit is 3 and not kFilters: filters 0 to 2 receive this message.
    for (int f = 0; f < 3; ++f)
        sendModule(ModuleClass::MultimodeFilter, f, 11);
}

// Codes 17 to 20 select filters 0 to 3. The values are only stored here and no module message is
// sent; followChoice is what onBend later uses to find the filter's follow.
void SynthEngine::onFilter(const EngineMessage& m, int code) noexcept {
    FilterSettings& f = keys_.filters[static_cast<std::size_t>(code - 17)];
    f.mode = m.i(39);
    f.resonance = m.f(40);
    f.cutoff = m.f(41);
    f.bandWidth = m.f(42);
    f.gain = m.f(43);
    f.followChoice = m.i(22);
}

// Codes 96 to 99 select filters 0 to 3, with the same retain counting as the oscillator rows.
void SynthEngine::onFilterRow(const EngineMessage& m, int code) noexcept {
    changeRowUse(keys_.filters[static_cast<std::size_t>(code - 96)].rowChoice, m.i(23));
}

} // namespace engine
