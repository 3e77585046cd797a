// The classification of every parameter: each index has one handler kind, consistent with the
// cable port table, the identifiers of the dictionary and the codes the engine handles.
#include "apply_test_support.h"

#include "plugin/apply/parameter_application_table.h"
#include "plugin/cable_ports.h"

#include <functional>
#include <limits>
#include <set>
#include <string_view>

namespace tw::plugin::testing {
namespace {

using apply::Handler;

// Walks the whole index range and checks the classification from several sides: kinds against the
// cable ports and fixed index sets, handlers against the identifiers they serve, and handlers
// against the codes they send. For the identifiers, slotOf gives a handler and an instance; the
// handler picks a check from a table, and the check is given the instance number counted from one.
// The last tests apply parameters to an Instance and look at which codes go out, not at the
// values. Kinds other than Module must send nothing and leave the record alone.
bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
// The size test must come first: for a shorter s the unsigned subtraction wraps round and substr
// throws out_of_range.
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view p) {
    return s.find(p) != std::string_view::npos;
}

// Comparing truth values tests both directions, so a port on an index of another kind fails just
// like a cable without a port. The totals then catch a parameter that moves between kinds.
TEST(ParameterKind, EveryIndexHasOneKindAndCablesMatchThePortTable) {
    std::map<ParameterKind, int> counts;
    for (ParameterIndex p = 0; p < kParameterCount; ++p) {
        const ParameterKind kind = parameterKind(p);
        ++counts[kind];
        EXPECT_EQ(kind == ParameterKind::Cable, inputPortOfParameter(p) >= 0) << p;
        EXPECT_EQ(kind == ParameterKind::Cable, parameterEntry(p).inputPort >= 0) << p;
    }
    EXPECT_EQ(counts[ParameterKind::Cable], 190);
    EXPECT_EQ(counts[ParameterKind::Selector], 3);
    EXPECT_EQ(counts[ParameterKind::None], 16);
    // Indexes before and beyond the table must be answered with None and not used to look
    // something up.
    for (ParameterIndex p : {-1, 799, 814, 100000})
        EXPECT_EQ(parameterKind(p), ParameterKind::None) << p;
}

TEST(ParameterKind, GeneralPathIndexes) {
    const std::set<ParameterIndex> selectors = {696, 697, 698};
    const std::set<ParameterIndex> global = {160, 243, 244, 245, 246, 247, 248, 315, 342,
                                             343, 344, 345, 356, 357, 381, 382, 383, 798};
    // The loop adds the rack slots to these four. Given the total of 16 in the test above, there
    // are twelve of them.
    std::set<ParameterIndex> none = {447, 448, 449, 523};
    for (ParameterIndex p = kFirstRackSlot; p <= kLastRackSlot; ++p)
        none.insert(p);
    for (ParameterIndex p = 0; p < kParameterCount; ++p) {
        const ParameterKind k = parameterKind(p);
        // A listed index must have the kind and an unlisted one must not, so both a lost and an
        // extra member fail.
        EXPECT_EQ(k == ParameterKind::Selector, selectors.count(p) == 1) << p;
        EXPECT_EQ(k == ParameterKind::Global, global.count(p) == 1) << p;
        EXPECT_EQ(k == ParameterKind::None, none.count(p) == 1) << p;
    }
}

// Each module handler serves the identifiers of its module and instance.
TEST(ParameterKind, ModuleHandlersServeTheirModulesIdentifiers) {
    using Check = std::function<bool(std::string_view id, const std::string& n)>;
    // Builds the check for modules whose identifiers all end in one text and the number: "_AUX"
    // with n = 2 accepts those ending in _AUX2. Only the pointer is captured, so the text must
    // outlive the table, as a string literal does.
    const auto suffix = [](const char* s) {
        return Check(
            [s](std::string_view id, const std::string& n) { return endsWith(id, s + n); });
    };
    // n is the instance number as text, counted from one, so SAMPLE2_RATE must belong to instance
    // 1. Where modules share a prefix or suffix, the checks shut out each other's identifiers;
    // otherwise a parameter given to the wrong handler could still pass.
    const std::map<Handler, Check> checks = {
        {Handler::OscillatorMain,
         [](std::string_view id, const std::string& n) {
             // The suffix alone is not enough: identifiers in CHOIX_SEQ, AMOUNT_FM and AMOUNT_PWM
             // end in _OSC and the number as well, but have handlers of their own.
             return endsWith(id, "_OSC" + n) &&
                    (startsWith(id, "WIDTH") || startsWith(id, "TUNE") || startsWith(id, "FREQ") ||
                     startsWith(id, "ACCORD") || startsWith(id, "CHOIX_KEYB") ||
                     startsWith(id, "RANGE") || startsWith(id, "SYNC_ON"));
         }},
        {Handler::OscillatorRow,
         [](std::string_view id, const std::string& n) { return id == "CHOIX_SEQ_OSC" + n; }},
        {Handler::OscillatorFm,
         [](std::string_view id, const std::string& n) {
             return startsWith(id, "AMOUNT_FM") && endsWith(id, "_OSC" + n);
         }},
        {Handler::OscillatorPwm,
         [](std::string_view id, const std::string& n) {
             return startsWith(id, "AMOUNT_PWM") && endsWith(id, "_OSC" + n);
         }},
        {Handler::FilterMain,
         [](std::string_view id, const std::string& n) {
             return endsWith(id, "_FILTRE" + n) && !startsWith(id, "AMOUNT") &&
                    !startsWith(id, "CHOIX_SEQ");
         }},
        {Handler::FilterRow,
         [](std::string_view id, const std::string& n) { return id == "CHOIX_SEQ_FILTRE" + n; }},
        {Handler::FilterModulation,
         [](std::string_view id, const std::string& n) {
             // An empty identifier is accepted here and by no other check.
             return id.empty() || (startsWith(id, "AMOUNT") && endsWith(id, "_FILTRE" + n));
         }},
        {Handler::KeyboardFollow,
         [](std::string_view id, const std::string& n) {
             return (contains(id, "_SUIVIT") || contains(id, "_TRIG")) && endsWith(id, n);
         }},
        {Handler::EnvelopeVca,
         [](std::string_view id, const std::string& n) {
             // VOLUME_VCA, AMOUNT_AM_VCA and CLIP_VCA end the same way but go to the amplifier
             // level, hence the list of prefixes.
             return endsWith(id, "_VCA" + n) &&
                    (startsWith(id, "TEMPS_") || startsWith(id, "NIVEAU_") ||
                     startsWith(id, "BOUCLAGE") || startsWith(id, "RETRIGG"));
         }},
        {Handler::EnvelopeAux, suffix("_AUX")},
        {Handler::AmplifierLevel,
         [](std::string_view id, const std::string& n) {
             return id == "VOLUME_VCA" + n || id == "AMOUNT_AM_VCA" + n || id == "CLIP_VCA" + n;
         }},
        {Handler::AmplifierPan,
         [](std::string_view id, const std::string&) { return startsWith(id, "ROUTAGE_PAN_VCA"); }},
        {Handler::MixerChannel,
         [](std::string_view id, const std::string& n) {
             // Tells one-digit channels from two-digit ones: 12_SUPERMIXE also ends in
             // 2_SUPERMIXE, so channel 2 refuses a 1 in front. Channel 12 still accepts it, as it
             // would refuse only 112_SUPERMIXE.
             return endsWith(id, n + "_SUPERMIXE") && !endsWith(id, "1" + n + "_SUPERMIXE");
         }},
        {Handler::Follower,
         [](std::string_view id, const std::string& n) {
             return startsWith(id, "SUIVEUR" + n + "_");
         }},
        {Handler::BankBands,
         [](std::string_view id, const std::string&) {
             return startsWith(id, "RES_GAIN_BANDE") || startsWith(id, "RES_QUAL_BANDE") ||
                    startsWith(id, "RES_VCA");
         }},
        {Handler::BankVolume,
         [](std::string_view id, const std::string&) { return id == "RES_VOLUME"; }},
        {Handler::Lfo,
         [](std::string_view id, const std::string& n) {
             return endsWith(id, "_LFO" + n) && !contains(id, "SEQUENCEUR");
         }},
        {Handler::NoiseFilters,
         [](std::string_view id, const std::string&) { return startsWith(id, "FREQ_NOISE"); }},
        {Handler::SampleHold,
         [](std::string_view id, const std::string& n) {
             return startsWith(id, "SAMPLE" + n + "_");
         }},
        {Handler::TriggerDelay, suffix("_TRIGG_DELAI")},
        {Handler::SequencerClock,
         [](std::string_view id, const std::string&) {
             // Takes what steps and buttons leave over; ON_LFO_SEQUENCEUR, for one, has the same
             // ending but is a button.
             return endsWith(id, "_SEQUENCEUR") && !contains(id, "_PAS") &&
                    !startsWith(id, "SET_") && !startsWith(id, "ON_") && !startsWith(id, "OFF_");
         }},
        {Handler::SequencerStep,
         [](std::string_view id, const std::string& n) {
             // SET_PAS3_SEQUENCEUR contains the text of step 3 too, but belongs to the buttons.
             return contains(id, "_PAS" + n + "_SEQUENCEUR") && !startsWith(id, "SET_");
         }},
        {Handler::SequencerButton,
         [](std::string_view id, const std::string&) {
             return startsWith(id, "SET_") || startsWith(id, "ON_LFO") || startsWith(id, "OFF_LFO");
         }},
        {Handler::RingModulator,
         [](std::string_view id, const std::string&) { return startsWith(id, "RINGMOD_"); }},
        {Handler::FrequencyShifter,
         [](std::string_view id, const std::string&) { return startsWith(id, "BODSHIFT_"); }},
        {Handler::FormantBand,
         [](std::string_view id, const std::string& n) {
             return startsWith(id, "FORMANT" + n + "_");
         }},
        {Handler::FormantVowel,
         [](std::string_view id, const std::string&) {
             return id == "FORMANT_VOYELLE" || id == "FORMANT_VM_AMOUNT";
         }},
        {Handler::StereoDelay,
         [](std::string_view id, const std::string&) {
             // DELAI_LFO1 begins alike but is a setting of LFO 1.
             return startsWith(id, "DELAI_") && !startsWith(id, "DELAI_LFO");
         }},
        {Handler::Chorus,
         [](std::string_view id, const std::string&) {
             return startsWith(id, "CHORUS_") && id != "CHORUS_DRY" &&
                    !startsWith(id, "CHORUS_VCA") && id != "CHORUS_PHASER_SELECT";
         }},
        {Handler::ChorusDry,
         [](std::string_view id, const std::string&) {
             // The CHORUS_VCA switches go with the dry level because that is sent per channel,
             // each with its own switch.
             return id == "CHORUS_DRY" || startsWith(id, "CHORUS_VCA");
         }},
        {Handler::Phaser,
         [](std::string_view id, const std::string&) { return startsWith(id, "PHASER_"); }},
        {Handler::ChorusOrPhaser,
         [](std::string_view id, const std::string&) { return id == "CHORUS_PHASER_SELECT"; }},
    };
    std::map<Handler, int> served;
    for (ParameterIndex p = 0; p < kParameterCount; ++p) {
        const apply::Slot slot = apply::slotOf(p);
        if (apply::kindOf(slot.handler) != ParameterKind::Module) continue;
        ++served[slot.handler];
        const auto check = checks.find(slot.handler);
        // Has to end the test, not just note a failure, because check is dereferenced below.
        ASSERT_NE(check, checks.end()) << p;
        const std::string_view id = parameterEntry(p).identifier;
        EXPECT_TRUE(check->second(id, std::to_string(slot.instance + 1)))
            << p << " " << id << " instance " << int(slot.instance);
    }
    // Each handler met was found in checks, so equal sizes mean that no check went unused.
    EXPECT_EQ(served.size(), checks.size());
    // Settings of modules with several parameters per instance.
    EXPECT_EQ(served[Handler::EnvelopeVca], 16);
    EXPECT_EQ(served[Handler::EnvelopeAux], 48);
    EXPECT_EQ(served[Handler::MixerChannel], 79);
    EXPECT_EQ(served[Handler::BankBands], 30);
    // Seven settings for each of the eight steps.
    EXPECT_EQ(served[Handler::SequencerStep], 56);
    // Two LFO buttons, three for lines and eight for steps.
    EXPECT_EQ(served[Handler::SequencerButton], 13);
}

// Every module setting, with every stored value at 0.75, sends only codes the engine handles.
TEST(ParameterKind, ModuleHandlersSendHandledCodes) {
    // Codes inside 1..137 that the engine ignores.
    std::set<int> ignored = {25, 32, 33, 35, 40, 62, 63, 69, 71, 72, 113};
    // Both ends of a range are included. The first pair names the type, so the others can be bare
    // braces.
    for (const auto& [first, last] :
         {std::pair{10, 15}, {50, 59}, {74, 79}, {91, 95}, {106, 111}, {122, 127}})
        for (int c = first; c <= last; ++c)
            ignored.insert(c);
    for (ParameterIndex p = 0; p < kParameterCount; ++p) {
        if (parameterKind(p) != ParameterKind::Module) continue;
        // A new Instance for each parameter ties the sends to p. It also puts the buttons at rest,
        // so that 0.75 counts as a press and sends something.
        Instance in;
        for (ParameterIndex q = 0; q < kParameterCount; ++q)
            in.record.storeParameter(q, 0.75f);
        // The bank routed into both amplifiers, so that its volume is sent.
        in.record.storeParameter(Param("RES_VCA1").index, 0.25f);
        in.record.storeParameter(Param("RES_VCA2").index, 0.25f);
        applyModuleParameter(p, in.record, in.ctx);
        // Without this, a handler that sends nothing would pass, since the loop below would have
        // nothing to check.
        EXPECT_FALSE(in.target.sent.empty()) << p;
        for (const Sent& s : in.target.sent) {
            EXPECT_GE(s.code, 2) << p;
            EXPECT_LE(s.code, 137) << p;
            EXPECT_EQ(ignored.count(s.code), 0u) << p << " sends " << s.code;
        }
    }
}

// Stored values are never range-checked: any float, NaN and infinities included, is converted
// and sent.
TEST(ParameterKind, ModuleHandlersTakeAnyStoredValue) {
    const float inf = std::numeric_limits<float>::infinity();
    // 3.0e38 is near the largest float, so a taper that multiplies it can overflow to infinity.
    // Casting NaN or an out-of-range float to an integer is undefined in C++, so a handler's
    // integer words need a conversion that allows for both.
    for (float v :
         {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.0e38f, -3.0e38f, -1.0f, 2.5f}) {
        Instance in;
        for (ParameterIndex q = 0; q < kParameterCount; ++q)
            in.record.storeParameter(q, v);
        // All parameters share this Instance, so a value written back by one handler, such as the
        // 1.0 of a pressed SET_LIGNE button, is what later ones read.
        for (ParameterIndex p = 0; p < kParameterCount; ++p)
            applyModuleParameter(p, in.record, in.ctx);
        EXPECT_FALSE(in.target.sent.empty()) << v;
    }
}

TEST(ParameterKind, OtherKindsSendNothingAndKeepTheRecord) {
    for (ParameterIndex p : {-5, 573, 696, 798, 391, 523, 160, 799, 814}) {
        // A listed index that is of the Module kind is passed over, not reported.
        if (parameterKind(p) == ParameterKind::Module) continue;
        Instance in;
        // One non-zero word, so that a handler clearing the record would show in the comparison.
        in.record.storeParameter(700, 0.25f);
        const ProgramRecord before = in.record;
        applyModuleParameter(p, in.record, in.ctx);
        EXPECT_TRUE(in.target.sent.empty()) << p;
        EXPECT_EQ(in.record.words, before.words) << p;
    }
}

} // namespace
} // namespace tw::plugin::testing
