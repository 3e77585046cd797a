// Oscillators, multimode filters and keyboard-follow sources: the words and codes each handler
// sends for its settings.
#include "apply_test_support.h"

#include "plugin/value_tapers.h"

namespace tw::plugin::testing {
namespace {

// Checks what the handlers send by running tables of cases, each with a description, the parameter
// values, the one parameter that triggers the handler, and the expected words in order with a
// closing S code. A parameter left out of a case is expected to act as 0. The trigger may be any
// member of its group, and the whole group is still expected, not just the word that belongs to
// it. Where an expected value calls a taper, the case pins which curve the word goes through, not
// the shape of that curve.
TEST(SourcesApply, OscillatorHandlers) {
    // Word 20 is the oscillator number less one, so OSC3 gives 2. Range and keyboard choice fall
    // into sixths: range 0.1 gives 0 and 1.0 gives 5, not 6. The first keyboard sixth means off,
    // so 0.1 sends word 24 as 0 and no word 22, while 0.2 sends 24 as 1 and 22 as 0. Word 31 is 1
    // with sync at 0.5 and 2 with sync at 0. Words 65 and 66 serve both modulation groups, and
    // only the closing code, 46 or 47, tells them apart.
    const std::vector<HandlerCase> cases = {
        {"lowest range: reciprocal tune, no keyboard follow (word 22 untouched)",
         {{"WIDTH_OSC3", 0.6f},
          {"TUNE_OSC3", 0.0f},
          {"FREQ_OSC3", 0.25f},
          {"ACCORD_OSC3", 0.75f},
          {"RANGE_OSC3", 0.1f},
          {"RANGE_ACCORD_OSC3", 0.7f},
          {"SYNC_ON_OSC3", 0.0f},
          {"CHOIX_KEYB_OSC3", 0.1f}},
         "TUNE_OSC3",
         {I(20, 2), F(25, halfRangeTaper(0.6f)), F(26, 0.03125f), F(28, 0.25f), F(29, 0.75f),
          I(21, 0), I(27, 0), I(31, 2), I(24, 0), S(16)}},
        {"highest range: plain tune ratio, first follow choice, sync on",
         {{"RANGE_OSC9", 1.0f},
          {"RANGE_ACCORD_OSC9", 0.2f},
          {"SYNC_ON_OSC9", 0.5f},
          {"CHOIX_KEYB_OSC9", 0.2f}},
         "SYNC_ON_OSC9",
         {I(20, 8), F(25, halfRangeTaper(0.0f)), F(26, 0.9405369f), F(28, 0.0f), F(29, 0.0f),
          I(21, 5), I(27, 1), I(31, 1), I(24, 1), I(22, 0), S(16)}},
        {"range bound 1/6 in single precision lies above the double bound: range 1",
         {{"RANGE_OSC1", 1.0f / 6.0f}, {"TUNE_OSC1", 1.0f}, {"CHOIX_KEYB_OSC1", 1.0f}},
         "RANGE_OSC1",
         {I(20, 0), F(25, halfRangeTaper(0.0f)), F(26, ratioTaper(1.0f)), F(28, 0.0f), F(29, 0.0f),
          I(21, 1), I(27, 1), I(31, 2), I(24, 1), I(22, 4), S(16)}},
        {"5/6 in single precision lies below the double bound: range 4",
         {{"RANGE_OSC2", 5.0f / 6.0f}, {"CHOIX_KEYB_OSC2", 5.0f / 6.0f}},
         "CHOIX_KEYB_OSC2",
         {I(20, 1), F(25, halfRangeTaper(0.0f)), F(26, ratioTaper(0.0f)), F(28, 0.0f), F(29, 0.0f),
          I(21, 4), I(27, 1), I(31, 2), I(24, 1), I(22, 3), S(16)}},
        {"sequencer row: 0.2 is not below the fifth",
         {{"CHOIX_SEQ_OSC2", 0.2f}},
         "CHOIX_SEQ_OSC2",
         {I(20, 1), I(23, 1), S(100)}},
        {"sequencer row: the last fifth",
         {{"CHOIX_SEQ_OSC5", 0.8f}},
         "CHOIX_SEQ_OSC5",
         {I(20, 4), I(23, 4), S(100)}},
        {"five frequency modulation amounts",
         {{"AMOUNT_FM1_OSC4", 0.1f},
          {"AMOUNT_FM2_OSC4", 0.3f},
          {"AMOUNT_FM3_OSC4", 0.5f},
          {"AMOUNT_FM4_OSC4", 0.7f},
          {"AMOUNT_FM5_OSC4", 1.0f}},
         "AMOUNT_FM3_OSC4",
         {I(20, 3), F(65, signedAmountTaper(0.1f)), F(66, signedAmountTaper(0.3f)),
          F(67, signedAmountTaper(0.5f)), F(68, signedAmountTaper(0.7f)),
          F(69, signedAmountTaper(1.0f)), S(46)}},
        {"two pulse-width modulation amounts",
         {{"AMOUNT_PWM1_OSC1", 0.2f}, {"AMOUNT_PWM2_OSC1", 0.9f}},
         "AMOUNT_PWM2_OSC1",
         {I(20, 0), F(65, signedAmountTaper(0.2f)), F(66, signedAmountTaper(0.9f)), S(47)}},
    };
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

// Unlike the oscillators, no filter case expects a word with the filter's number; the number shows
// only in the closing code, so a wrong code would address another filter.
TEST(SourcesApply, FilterHandlers) {
    // Only select and type vary, because together they decide the mode in word 39; the other
    // settings stay fixed. Resonance 0.3 is expected twice, tapered in word 40 and raw in word 42.
    // The closing code is 16 + k, so filter 1 ends with 17, next to the oscillators' own 16.
    const auto main = [](int k, float select, float type, std::int32_t mode) {
        const std::string n = std::to_string(k);
        return HandlerCase{"main",
                           {{"SELECT_FILTRE" + n, select},
                            {"TYPE_FILTRE" + n, type},
                            {"FREQ_FILTRE" + n, 0.4f},
                            {"RES_FILTRE" + n, 0.3f},
                            {"GAIN_FILTRE" + n, 0.6f},
                            {"CHOIX_KEYB_FILTRE" + n, 0.65f}},
                           "SELECT_FILTRE" + n,
                           {F(41, frequencyTaper(0.4f)), F(40, rangeTaper20(0.3f)), F(42, 0.3f),
                            I(39, mode), F(43, gainDbTaper(0.6f)), I(22, 3), S(16 + k)}};
    };
    // Below a select of 0.25 the type picks the mode, and the numbers run downwards: type 0 gives
    // 6, 0.5 gives 5 (0.5 * 7 = 3.5, index 3) and 1 gives 4. At select 0.9 the type still matters,
    // with 14 for 0.5 and 15 for 0.4.
    std::vector<HandlerCase> cases = {
        main(1, 0.1f, 0.5f, 5),   // the fourth seventh
        main(1, 0.0f, 0.0f, 6),   // first type
        main(2, 0.2f, 1.0f, 4),   // last type
        main(2, 0.25f, 0.0f, 12), // the bound 0.25 is strict
        main(3, 0.6f, 0.0f, 13),  main(3, 0.9f, 0.5f, 14), main(1, 0.9f, 0.4f, 15),
    };
    // The full value 1.0 must stay in the last fifth: 1.0 * 5 would be 5, but the highest choice
    // is 4.
    cases.push_back({"sequencer row: no filter number word",
                     {{"CHOIX_SEQ_FILTRE2", 1.0f}},
                     "CHOIX_SEQ_FILTRE2",
                     {I(23, 4), S(97)}});
    // The spare amount is addressed by its number, 446, instead of a name. It is also the trigger,
    // so a change to it must send all five amounts, with its own between the third FM amount and
    // the resonance amount.
    cases.push_back({"modulation amounts with the spare amount in word 68",
                     {{"AMOUNT_FM1_FILTRE3", 0.1f},
                      {"AMOUNT_FM2_FILTRE3", 0.2f},
                      {"AMOUNT_FM3_FILTRE3", 0.3f},
                      {446, 0.8f},
                      {"AMOUNT_RES_FILTRE3", 0.95f}},
                     446,
                     {F(65, signedAmountTaper(0.1f)), F(66, signedAmountTaper(0.2f)),
                      F(67, signedAmountTaper(0.3f)), F(68, signedAmountTaper(0.8f)),
                      F(69, signedAmountTaper(0.95f)), S(44)}});
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

// The closing code is 26 plus the source number, as in 27 for source 1 and 30 for source 4. The
// pivot in word 45 is expected before the threshold in word 44, and the bend in word 50 before the
// glide in word 49.
TEST(SourcesApply, KeyboardFollowHandlers) {
    // The slope is four times the setting: 0.6 gives 2.4, while 0.52 would give 2.08 and is
    // snapped to 2.0. Bend choices by thirds are coded 1, 2, 0, so 0.2 gives 1, 0.5 gives 2 and
    // 0.9 gives 0. Glide on sources 1 and 2 gives 2 for the middle third and 0 for the last.
    // Source 4 has two glide choices, so the same 0.4 that gives 2 on source 1 gives 1 there.
    const std::vector<HandlerCase> cases = {
        {"source 1: snapped slope, glide 2, bend 1",
         {{"SEUIL_SUIVIT1", 0.5f},
          {"PENTE_SUIVIT1", 0.52f},
          {"PIVOT_SUIVIT1", 1.0f},
          {"SEUIL_INF_TRIG1", 0.0f},
          {"SEUIL_SUP_TRIG1", 0.25f},
          {"PORTAMENTO_SUIVIT1", 0.4f},
          {"PITCH_BEND_SUIVIT1", 0.2f}},
         "PENTE_SUIVIT1",
         {I(45, midiValueTaper(1.0f)), I(44, midiValueTaper(0.5f)), F(46, 2.0f),
          I(47, midiValueTaper(0.0f)), I(48, midiValueTaper(0.25f)), I(50, 1), I(49, 2), S(27)}},
        {"source 4 splits its glide choice at the half",
         {{"PENTE_SUIVIT4", 0.6f}, {"PORTAMENTO_SUIVIT4", 0.4f}, {"PITCH_BEND_SUIVIT4", 0.9f}},
         "PORTAMENTO_SUIVIT4",
         {I(45, midiValueTaper(0.0f)), I(44, midiValueTaper(0.0f)), F(46, 2.4f),
          I(47, midiValueTaper(0.0f)), I(48, midiValueTaper(0.0f)), I(50, 0), I(49, 1), S(30)}},
        {"source 4 above the half",
         {{"PORTAMENTO_SUIVIT4", 0.6f}, {"PITCH_BEND_SUIVIT4", 0.5f}},
         "PITCH_BEND_SUIVIT4",
         {I(45, midiValueTaper(0.0f)), I(44, midiValueTaper(0.0f)), F(46, 0.0f),
          I(47, midiValueTaper(0.0f)), I(48, midiValueTaper(0.0f)), I(50, 2), I(49, 2), S(30)}},
        {"source 2: last third",
         {{"PORTAMENTO_SUIVIT2", 0.7f}, {"SEUIL_SUP_TRIG2", 1.0f}},
         "SEUIL_SUP_TRIG2",
         {I(45, midiValueTaper(0.0f)), I(44, midiValueTaper(0.0f)), F(46, 0.0f),
          I(47, midiValueTaper(0.0f)), I(48, midiValueTaper(1.0f)), I(50, 1), I(49, 0), S(28)}},
    };
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

} // namespace
} // namespace tw::plugin::testing
