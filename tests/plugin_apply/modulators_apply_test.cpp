// LFOs, noise filters, sample and hold, trigger delay, step sequencer and effects: the words and
// codes each handler sends, the sequencer buttons' edges and the formant vowel's read-back.
#include "apply_test_support.h"

#include "plugin/saturating_cast.h"
#include "plugin/value_tapers.h"

#include <algorithm>

namespace tw::plugin::testing {
namespace {

std::vector<Step> lfoShape(float width, float delay, float fade, float fm, float pwm) {
    return {F(94, halfRangeTaper(width)), F(95, timeTaper3000(delay)), F(96, expTaper14(fade)),
            F(65, signedAmountTaper(fm)), F(66, signedAmountTaper(pwm))};
}

// Joins the words common to several cases to those that vary. The left list is taken by value, so
// a shared head is not changed and can serve the next case.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ModulatorsApply, ModulatorHandlers) {
    // The rate is at its top, 20, so the slow case must send 20 / 20 = 1 and the synced case the
    // full 20.
    const std::vector<Setting> lfo1 = {{"RATE_LFO1", 1.0f},      {"WIDTH_LFO1", 0.3f},
                                       {"DELAI_LFO1", 0.4f},     {"FADE_LFO1", 0.5f},
                                       {"AMOUNT_FM_LFO1", 0.6f}, {"AMOUNT_PWM_LFO1", 0.7f}};
    const auto with = [](std::vector<Setting> s, Setting extra) {
        s.push_back(extra);
        return s;
    };
    // The sync setting is cut into thirds: 0.2 divides the rate by 20, 1/3 runs free and 0.9
    // follows the host. Only the synced case sends a tempo step in word 83 and the host's 97.5;
    // the other two send 120 with flag 81 at 0. As a float 1/3 is about 0.33333334, just above the
    // exact third, so it belongs to the middle range.
    const std::vector<HandlerCase> cases = {
        {"LFO 1 slow: a twentieth of the rate", with(lfo1, {"SYNC_TEMPO_LFO1", 0.2f}),
         "SYNC_TEMPO_LFO1",
         lfoShape(0.3f, 0.4f, 0.5f, 0.6f, 0.7f) +
             std::vector{F(93, 1.0f), F(82, 120.0f), I(81, 0), S(83)},
         97.5},
        {"LFO 1 tempo-synced: tempo step and host tempo", with(lfo1, {"SYNC_TEMPO_LFO1", 0.9f}),
         "RATE_LFO1",
         lfoShape(0.3f, 0.4f, 0.5f, 0.6f, 0.7f) +
             std::vector{I(83, 9), F(82, 97.5f), I(81, 1), F(93, 20.0f), S(83)},
         97.5},
        {"LFO 2 free: 1/3 in single precision is the middle third",
         {{"RATE_LFO2", 0.5f}, {"SYNC_TEMPO_LFO2", 1.0f / 3.0f}},
         "SYNC_TEMPO_LFO2",
         lfoShape(0.0f, 0.0f, 0.0f, 0.0f, 0.0f) +
             std::vector{F(93, rateTaper20(0.5f)), F(82, 120.0f), I(81, 0), S(84)},
         97.5},
        {"noise filters: low-pass first",
         {{"FREQ_NOISE_PASSE_HAUT", 0.2f}, {"FREQ_NOISE_PASSE_BAS", 0.7f}},
         "FREQ_NOISE_PASSE_HAUT",
         {F(73, frequencyTaper(0.7f)), F(74, frequencyTaper(0.2f)), S(70)}},
        {"sample and hold 2 with full rate modulation depth",
         {{"SAMPLE2_RATE", 0.5f}, {"SAMPLE2_GLIDE", 0.3f}, {"SAMPLE2_TRIGG", 0.6f}},
         "SAMPLE2_TRIGG",
         {F(93, rateTaper20(0.5f) * 10.0f), F(56, expTaper14(0.3f)), I(62, 0), F(65, 1.0f),
          S(119)}},
        {"sample and hold 1",
         {{"SAMPLE1_RATE", 1.0f}, {"SAMPLE1_TRIGG", 0.1f}},
         "SAMPLE1_RATE",
         {F(93, 200.0f), F(56, 0.0f), I(62, 1), F(65, 1.0f), S(118)}},
        {"trigger delay at 44.1 kHz: one block per millisecond",
         {{"TEMPS1_TRIGG_DELAI1", 0.5f},
          {"TEMPS2_TRIGG_DELAI1", 1.0f},
          {"MODE_TRIGG_DELAI1", 0.7f}},
         "MODE_TRIGG_DELAI1",
         {F(70, timeTaper3000(0.5f)), F(71, 3000.0f), I(72, 2), S(68)}},
        {"trigger delay at 88.2 kHz: twice the blocks",
         {{"TEMPS1_TRIGG_DELAI1", 0.5f},
          {"TEMPS2_TRIGG_DELAI1", 1.0f},
          {"MODE_TRIGG_DELAI1", 0.3f}},
         "TEMPS2_TRIGG_DELAI1",
         {F(70, 2.0f * timeTaper3000(0.5f)), F(71, 6000.0f), I(72, 0), S(68)},
         120.0,
         88200.0},
    };
    // A row may end with the host tempo and the sample rate, which is why the last trigger delay
    // row spells out 120 before 88200.
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

// Sync works the other way round from the LFOs: below the half the clock follows the host, above
// it runs free. The step rows show one handler serving eight steps, with the step number sent
// zero-based in word 97.
TEST(ModulatorsApply, SequencerClockAndSteps) {
    // The four LISSAGE values differ, so that swapping two of the words 107 to 110 would show.
    const std::vector<Setting> clock = {
        {"RATE_LFO_SEQUENCEUR", 1.0f},      {"LISSAGE1_SEQUENCEUR", 0.1f},
        {"LISSAGE2_SEQUENCEUR", 0.2f},      {"LISSAGE3_SEQUENCEUR", 0.3f},
        {"LISSAGE4_SEQUENCEUR", 0.4f},      {"TEMPS_SUSTAIN_SEQUENCEUR", 1.0f},
        {"AMOUNT_FM_LFO_SEQUENCEUR", 0.8f}, {"PROGRESSION_SEQUENCEUR", 0.5f},
        {"TYPE_SORTIE4_SEQUENCEUR", 0.5f}};
    const std::vector<Step> clockHead = {F(65, signedAmountTaper(0.8f)),
                                         F(93, 20.0f),
                                         F(107, expTaper14(0.1f)),
                                         F(108, expTaper14(0.2f)),
                                         F(109, expTaper14(0.3f)),
                                         F(110, expTaper14(0.4f)),
                                         F(111, 1250.0f),
                                         I(112, 6)};
    const auto with = [](std::vector<Setting> s, Setting extra) {
        s.push_back(extra);
        return s;
    };
    // The successor setting is cut into tenths and shifted down by one: 0.05 gives -1, 0.1 gives 0
    // and 1.0 gives 8. The float 0.7 is about 0.69999999, just under seven tenths, and so gives 5,
    // not 6. The wait runs from 1 to 8, with 0.5 giving 5. Outputs map 0..1 to -1..1, so 0.25
    // becomes -0.5, and a setting the row leaves out counts as 0 and sends -1. LIAISON and REPET
    // send 1 below the half; exactly 0.5 sends 0.
    const std::vector<HandlerCase> cases = {
        {"clock synced in the lower half", with(clock, {"SYNC_TEMPO_SEQUENCEUR", 0.3f}),
         "SYNC_TEMPO_SEQUENCEUR",
         clockHead + std::vector{I(83, 9), F(82, 140.0f), I(81, 1), I(105, 1), S(86)}, 140.0},
        {"clock free: 120 whatever the host tempo, no tempo step",
         with(clock, {"SYNC_TEMPO_SEQUENCEUR", 0.7f}), "TYPE_SORTIE4_SEQUENCEUR",
         clockHead + std::vector{F(82, 120.0f), I(81, 0), I(105, 1), S(86)}, 140.0},
        {"step 3: end of sequence, longest wait",
         {{"SUIVANT_PAS3_SEQUENCEUR", 0.05f},
          {"ATTENTE_PAS3_SEQUENCEUR", 1.0f},
          {"LIAISON_PAS3_SEQUENCEUR", 0.2f},
          {"REPET_PAS3_SEQUENCEUR", 0.7f},
          {"SORTIE1_PAS3_SEQUENCEUR", 0.25f},
          {"SORTIE2_PAS3_SEQUENCEUR", 0.5f},
          {"SORTIE3_PAS3_SEQUENCEUR", 1.0f}},
         "SUIVANT_PAS3_SEQUENCEUR",
         {I(97, 2), I(102, -1), I(103, 1), I(104, 0), I(101, 8), F(98, -0.5f), F(99, 0.0f),
          F(100, 1.0f), S(85)}},
        {"step 3: random successor, shortest wait",
         {{"SUIVANT_PAS3_SEQUENCEUR", 1.0f}, {"ATTENTE_PAS3_SEQUENCEUR", 0.0f}},
         "ATTENTE_PAS3_SEQUENCEUR",
         {I(97, 2), I(102, 8), I(103, 1), I(104, 1), I(101, 1), F(98, -1.0f), F(99, -1.0f),
          F(100, -1.0f), S(85)}},
        {"step 5: 0.7 in single precision lies below the double bound 7/10",
         {{"SUIVANT_PAS5_SEQUENCEUR", 0.7f}, {"LIAISON_PAS5_SEQUENCEUR", 0.5f}},
         "SORTIE2_PAS5_SEQUENCEUR",
         {I(97, 4), I(102, 5), I(103, 0), I(104, 1), I(101, 1), F(98, -1.0f), F(99, -1.0f),
          F(100, -1.0f), S(85)}},
        {"step 8: successor 0.1 is the second tenth",
         {{"SUIVANT_PAS8_SEQUENCEUR", 0.1f}, {"ATTENTE_PAS8_SEQUENCEUR", 0.5f}},
         "REPET_PAS8_SEQUENCEUR",
         {I(97, 7), I(102, 0), I(103, 1), I(104, 1), I(101, 5), F(98, -1.0f), F(99, -1.0f),
          F(100, -1.0f), S(85)}},
    };
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

TEST(ModulatorsApply, SequencerButtonsActOnEachCrossingOfTheHalf) {
    struct Row {
        const char* button;
        std::vector<float> values; // successive changes
        std::vector<Step> steps;   // everything sent over all changes
        // Can differ from the last change, because handlers write back: after 0.6 and 0.4 a
        // SET_PAS button holds 1.0 again, while ON_LFO_SEQUENCEUR keeps its 0.0.
        float storedAfter;         // the button's record word at the end
        std::int32_t stateAfter;
    };
    // Press and release both send the button's code. SET_PAS4 puts 3 in word 97 and -1 in word 60;
    // the SET_LIGNE buttons send word 97 without word 60. A SET_LIGNE button stores 1.0 as soon as
    // it is pressed, as the 0.7 row shows, but a pressed SET_PAS button still holds its 0.9.
    const std::vector<Row> rows = {
        {"SET_PAS4_SEQUENCEUR", {1.0f, 0.0f}, {I(97, 3), I(60, -1), S(89), S(89)}, 1.0f, 0},
        {"SET_PAS4_SEQUENCEUR", {0.5f}, {}, 0.5f, 0},
        {"SET_PAS4_SEQUENCEUR", {0.7f, 0.5f, 0.9f}, {I(97, 3), I(60, -1), S(89)}, 0.9f, 1},
        {"SET_PAS1_SEQUENCEUR", {0.6f, 0.4f}, {I(97, 0), I(60, -1), S(89), S(89)}, 1.0f, 0},
        {"SET_PAS8_SEQUENCEUR", {1.0f}, {I(97, 7), I(60, -1), S(89)}, 1.0f, 1},
        {"SET_LIGNE2_SEQUENCEUR", {0.7f}, {I(97, 1), S(90)}, 1.0f, 1},
        {"SET_LIGNE3_SEQUENCEUR", {1.0f, 0.2f}, {I(97, 2), S(90), S(90)}, 1.0f, 0},
        {"OFF_LFO_SEQUENCEUR", {1.0f, 0.0f}, {S(88), S(88)}, 1.0f, 0},
        {"ON_LFO_SEQUENCEUR", {1.0f, 0.0f}, {S(87), S(87)}, 0.0f, 0},
        {"ON_LFO_SEQUENCEUR", {0.4f, 0.51f}, {S(87)}, 0.51f, 1},
    };
    // The position of a name is its slot in the button memory: 5 for SET_PAS1_SEQUENCEUR, 12 for
    // SET_PAS8_SEQUENCEUR. A new slot order has to be repeated here.
    const std::vector<const char*> order = {
        "ON_LFO_SEQUENCEUR",     "OFF_LFO_SEQUENCEUR",    "SET_LIGNE1_SEQUENCEUR",
        "SET_LIGNE2_SEQUENCEUR", "SET_LIGNE3_SEQUENCEUR", "SET_PAS1_SEQUENCEUR",
        "SET_PAS2_SEQUENCEUR",   "SET_PAS3_SEQUENCEUR",   "SET_PAS4_SEQUENCEUR",
        "SET_PAS5_SEQUENCEUR",   "SET_PAS6_SEQUENCEUR",   "SET_PAS7_SEQUENCEUR",
        "SET_PAS8_SEQUENCEUR"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        // A new Instance starts with the buttons at rest; a state of 1 left by an earlier row
        // would swallow the next press.
        Instance in;
        for (float v : r.values)
            in.change(r.button, v);
        expectSends(in.target.sent, r.steps);
        EXPECT_EQ(in.stored(r.button), r.storedAfter);
        // Compared as strings, since == on two char pointers compares addresses.
        const auto slot = std::find_if(order.begin(), order.end(),
                                       [&](const char* n) { return std::string(n) == r.button; });
        // All slots are checked, so a button that disturbs another one's state fails.
        for (std::size_t b = 0; b < order.size(); ++b)
            EXPECT_EQ(in.buttons[b],
                      order.begin() + static_cast<long>(b) == slot ? r.stateAfter : 0)
                << order[b];
    }
}

// With 1.0 stored and the memory at rest, the first call acts and sets the state to 1, so the
// second finds no crossing.
TEST(ModulatorsApply, ReapplyingAStoredButtonActsOnceFromRest) {
    Instance in;
    in.change("SET_LIGNE1_SEQUENCEUR", 1.0f);
    in.buttons = {}; // a new instance loads the same program
    // Drops the send made by the change above, so that the count covers the reapplications alone.
    in.target.sent.clear();
    const Param p("SET_LIGNE1_SEQUENCEUR");
    in.ctx.reapplying = true;
    applyModuleParameter(p.index, in.record, in.ctx);
    applyModuleParameter(p.index, in.record, in.ctx);
    ASSERT_EQ(in.target.sent.size(), 1u);
    EXPECT_EQ(in.target.sent[0].code, 90);
}

// Several effects send two messages, one per channel. The delay rewrites only word 59 between its
// codes 73 and 80, while chorus and phaser send the same words under both of their codes.
TEST(ModulatorsApply, EffectHandlers) {
    // DELAI_VCA1 and DELAI_VCA2 lie on opposite sides of the half: 0.3 must give 1 in word 59 for
    // code 73, and 0.8 must give 0 for code 80.
    const std::vector<Setting> delay = {{"DELAI_FREQ0", 0.25f}, {"DELAI_FREQ1", 0.75f},
                                        {"DELAI_LEVEL0", 0.1f}, {"DELAI_LEVEL1", 0.2f},
                                        {"DELAI_CROSS0", 0.3f}, {"DELAI_CROSS1", 0.4f},
                                        {"DELAI_DRY", 0.5f},    {"DELAI_WET", 0.6f},
                                        {"DELAI_VCA1", 0.3f},   {"DELAI_VCA2", 0.8f}};
    const std::vector<Step> delayHead = {I(59, 1),
                                         F(75, timeTaper5000(0.25f)),
                                         F(76, timeTaper5000(0.75f)),
                                         F(77, levelDbTaper(0.1f)),
                                         F(78, levelDbTaper(0.2f)),
                                         F(79, levelDbTaper(0.3f)),
                                         F(80, levelDbTaper(0.4f)),
                                         F(85, levelDbTaper(0.6f)),
                                         F(86, levelDbTaper(0.5f))};
    const auto with = [](std::vector<Setting> s, Setting extra) {
        s.push_back(extra);
        return s;
    };
    // The shifter's range decides both word 21 and the span of word 93: at 0.95 it sends 5, and a
    // frequency setting of 0.75 becomes 2500. The synced delay turns its two time settings into
    // whole tempo steps in words 83 and 84. The chorus row sets CHORUS_DRY but expects no word 86,
    // because the dry level goes out by itself under codes 134 and 135.
    const std::vector<HandlerCase> cases = {
        {"ring modulator",
         {{"RINGMOD_FREQ", 0.3f},
          {"RINGMOD_DEPTH", 0.4f},
          {"RINGMOD_FM_AMOUNT", 0.6f},
          {"RINGMOD_DEPTH_AMOUNT", 0.9f},
          {"RINGMOD_SURECH", 0.2f}},
         "RINGMOD_SURECH",
         {F(93, rateTaper5000(0.3f)), F(61, 0.4f), F(65, signedAmountTaper(0.6f)),
          F(66, signedAmountTaper(0.9f)), I(4, 1), S(120)}},
        {"frequency shifter, widest range",
         {{"BODSHIFT_FREQ", 0.75f},
          {"BODSHIFT_DEPTH", 0.5f},
          {"BODSHIFT_FM_AMOUNT1", 0.1f},
          {"BODSHIFT_FM_AMOUNT2", 0.2f},
          {"BODSHIFT_FM_AMOUNT3", 0.3f},
          {"BODSHIFT_RANGE", 0.95f}},
         "BODSHIFT_FREQ",
         {F(61, 0.5f), I(21, 5), F(93, 2500.0f), F(65, signedAmountTaper(0.1f)),
          F(66, signedAmountTaper(0.2f)), F(67, signedAmountTaper(0.3f)), S(130)}},
        {"frequency shifter, narrowest range",
         {{"BODSHIFT_FREQ", 0.75f}},
         "BODSHIFT_RANGE",
         {F(61, 0.0f), I(21, 1), F(93, bipolarRangeTaper(0.75f, 1)), F(65, signedAmountTaper(0.0f)),
          F(66, signedAmountTaper(0.0f)), F(67, signedAmountTaper(0.0f)), S(130)}},
        {"formant band 2",
         {{"FORMANT2_FREQ", 0.3f},
          {"FORMANT2_GAIN", 0.6f},
          {"FORMANT2_RES", 0.2f},
          {"FORMANT2_FM_AMOUNT", 0.1f},
          {"FORMANT2_GM_AMOUNT", 0.9f},
          {"FORMANT2_RM_AMOUNT", 0.7f}},
         "FORMANT2_GM_AMOUNT",
         {I(60, 1), F(41, frequencyTaper(0.3f)), F(43, gainDbTaper(0.6f)),
          F(40, rangeTaper20(0.2f)), F(65, signedAmountTaper(0.1f)), F(66, signedAmountTaper(0.9f)),
          F(67, signedAmountTaper(0.7f)), S(129)}},
        {"stereo delay synced", with(delay, {"DELAI_SYNC_TEMPO", 0.3f}), "DELAI_SYNC_TEMPO",
         delayHead + std::vector{I(83, saturatingTrunc(tempoRatioTaper(0.25f))),
                                 I(84, saturatingTrunc(tempoRatioTaper(0.75f))), F(82, 133.0f),
                                 I(81, 1), S(73), I(59, 0), S(80)},
         133.0},
        {"stereo delay free: 120, tempo steps untouched", with(delay, {"DELAI_SYNC_TEMPO", 0.7f}),
         "DELAI_WET", delayHead + std::vector{F(82, 120.0f), I(81, 0), S(73), I(59, 0), S(80)},
         133.0},
        {"chorus on both channels",
         {{"CHORUS_PROF", 0.1f},
          {"CHORUS_DELAI", 0.2f},
          {"CHORUS_RATE", 0.3f},
          {"CHORUS_STEREO_RATE", 0.4f},
          {"CHORUS_STEREO_PROF", 0.5f},
          {"CHORUS_WET", 0.6f},
          {"CHORUS_DRY", 0.9f},
          {"CHORUS_TYPE", 0.5f}},
         "CHORUS_WET",
         {I(87, 1), F(88, 0.1f), F(89, rangeTaper30(0.2f)), F(90, fineTaper15(0.3f)),
          F(91, fineTaper15(0.4f) * 0.1f), F(92, 0.5f), F(85, levelDbTaper(0.6f)), S(81), S(82)}},
        {"chorus dry level per channel",
         {{"CHORUS_DRY", 0.9f}, {"CHORUS_WET", 0.6f}, {"CHORUS_VCA1", 0.7f}, {"CHORUS_VCA2", 0.2f}},
         "CHORUS_DRY",
         {I(59, 0), F(86, levelDbTaper(0.9f)), S(134), I(59, 1), S(135)}},
        {"phaser on both channels",
         {{"PHASER_SWEEP", 0.1f},
          {"PHASER_RES", 0.2f},
          {"PHASER_RATE", 0.3f},
          {"PHASER_WET", 0.4f},
          {"PHASER_AMOUNT", 0.5f},
          {"PHASER_STEREO_PROF", 0.6f},
          {"PHASER_TYPE", 0.3f}},
         "PHASER_TYPE",
         {I(87, 6), F(85, levelDbTaper(0.4f)), F(89, frequencyTaper(0.1f)), F(88, 0.5f),
          F(90, fineTaper15(0.3f)), F(92, 0.6f), F(40, 0.2f), S(131), S(132)}},
        {"phaser with twelve stages",
         {{"PHASER_TYPE", 0.5f}},
         "PHASER_WET",
         {I(87, 12), F(85, levelDbTaper(0.0f)), F(89, frequencyTaper(0.0f)), F(88, 0.0f),
          F(90, fineTaper15(0.0f)), F(92, 0.0f), F(40, 0.0f), S(131), S(132)}},
        {"chorus or phaser",
         {{"CHORUS_PHASER_SELECT", 0.7f}},
         "CHORUS_PHASER_SELECT",
         {I(4, 0), S(133)}},
    };
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

// The program's own band settings, distinct from what the engine reports.
void storeBands(Instance& in) {
    // Band 4 gets 0.4, 0.6 and 0.8, so the values stay within 0..1 and differ between bands, which
    // exposes a band mix-up. Setting a value only writes the record and sends nothing.
    for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        in.set({"FORMANT" + n + "_FREQ", 0.1f * static_cast<float>(k)});
        in.set({"FORMANT" + n + "_GAIN", 0.15f * static_cast<float>(k)});
        in.set({"FORMANT" + n + "_RES", 0.2f * static_cast<float>(k)});
    }
}

// A vowel that loads puts its bands into the record; one that loads nothing (the same vowel
// again) leaves the stored bands. Both show the bands.
TEST(ModulatorsApply, VowelChangeReadsTheBandsBackAndShowsThem) {
    for (const char* changed : {"FORMANT_VOYELLE", "FORMANT_VM_AMOUNT"})
        for (const bool loads : {true, false}) {
            SCOPED_TRACE(std::string(changed) + (loads ? ", loads" : ", loads nothing"));
            Instance in;
            storeBands(in);
            // Copied after the bands are stored and before the change: these are the values to
            // expect when nothing loads.
            const ProgramRecord before = in.record;
            in.target.vowelLoads = loads;
            in.set({"FORMANT_VOYELLE", 0.35f});
            in.set({"FORMANT_VM_AMOUNT", 0.8f});
            // Applies the value that is already stored, so the band words can change only through
            // the read-back.
            in.change(changed, in.stored(changed));
            // The message is the same whichever of the two parameters changed, as both settings
            // are read from the record.
            expectSends(in.target.sent,
                        {I(4, 1), F(42, 0.35f), F(68, signedAmountTaper(0.8f)), S(137)});

            std::vector<Notice> expected;
            // Fields outside and bands inside give the order of the notices: one field for all
            // four bands, then the next field, twelve notices in all.
            for (const char* field : {"_FREQ", "_GAIN", "_RES"})
                for (int band = 0; band < 4; ++band) {
                    float f = 0, g = 0, q = 0;
                    // Asks the target for the band again, so the expectation follows whatever it
                    // reports. When nothing loads, the result is not used.
                    in.target.vowelBand(band, f, g, q);
                    const Param p("FORMANT" + std::to_string(band + 1) + field);
                    // field[1] is the letter after the underscore; it picks the inverse taper from
                    // the engine's units back to the stored scale.
                    const float v = !loads            ? before.getParameter(p.index)
                                    : field[1] == 'F' ? frequencyUntaper(f)
                                    : field[1] == 'G' ? gainDbUntaper(g)
                                                      : rangeUntaper20(q);
                    EXPECT_EQ(in.stored(p), v) << p.index;
                    expected.push_back({p.index, v});
                }
            EXPECT_EQ(in.target.notices, expected);
            EXPECT_EQ(expected.front().index, 318);
            EXPECT_EQ(expected.back().index, 329);
        }
}

// While reapplying, the stored bands win: the vowel still goes to the engine, but reading its
// bands back would overwrite the program's own settings.
TEST(ModulatorsApply, ReappliedVowelKeepsTheStoredBands) {
    Instance in;
    storeBands(in);
    in.set({"FORMANT_VOYELLE", 0.35f});
    const ProgramRecord before = in.record;
    in.ctx.reapplying = true;
    for (const char* p : {"FORMANT_VOYELLE", "FORMANT_VM_AMOUNT"})
        applyModuleParameter(Param(p).index, in.record, in.ctx);
    EXPECT_EQ(in.record.words, before.words);
    EXPECT_TRUE(in.target.notices.empty());
    // Stops the test on a wrong count, before sent[1] is read.
    ASSERT_EQ(in.target.sent.size(), 2u);
    EXPECT_EQ(in.target.sent[1].code, 137);
}

TEST(ModulatorsApply, TempoParametersCarryTheHostTempo) {
    Instance in;
    // Only the LFOs need their sync raised. The delay and the sequencer are synced below the half,
    // where the zeros of a new record already put them.
    in.set({"SYNC_TEMPO_LFO1", 1.0f});
    in.set({"SYNC_TEMPO_LFO2", 1.0f});
    in.ctx.hostTempo = 90.0;
    for (ParameterIndex p : kTempoParameters)
        applyModuleParameter(p, in.record, in.ctx);
    std::vector<int> codes;
    for (const Sent& s : in.target.sent) {
        codes.push_back(s.code);
        EXPECT_EQ(s.message.f(82), 90.0f) << s.code;
        EXPECT_EQ(s.message.i(81), 1) << s.code;
    }
    // Codes 73 and 80 both come from the delay, 83 and 84 from the LFOs and 86 from the sequencer
    // clock. The list follows the order of kTempoParameters, so reordering that changes it.
    EXPECT_EQ(codes, (std::vector<int>{73, 80, 83, 84, 86}));
}

} // namespace
} // namespace tw::plugin::testing
