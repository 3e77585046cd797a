// Envelopes, output amplifiers, VCA mixer, envelope followers and the fixed filter bank: the
// words and codes each handler sends, and the record words the auxiliary envelopes rewrite.
#include "apply_test_support.h"

#include "plugin/value_tapers.h"

namespace tw::plugin::testing {
namespace {

// Table tests that store settings in a fresh record, apply one parameter and compare every message
// sent, in order and bit for bit. Expected lists mix word writes with sends, and a word keeps its
// value until it is overwritten, so each send is a snapshot of the writes before it. The function
// here builds the twelve writes the envelope rows share: times go through tapers, with a separate
// one for release, while levels pass unchanged. It contains no send, so each row appends its own
// send code, preceded for the VCA envelopes by word 4.
std::vector<Step> envelopeWords(float attack, float slopeTime, float decay, float release,
                                float slopeLevel, float sustain, int loop, int retrigger) {
    return {F(7, expTaper14(attack)),
            F(8, expTaper14(slopeTime)),
            F(9, expTaper14(decay)),
            F(10, envelopeTimeTaper(release)),
            F(11, 0.0f),
            F(12, 1.0f),
            F(13, slopeLevel),
            F(14, sustain),
            F(15, 0.0f),
            I(17, 1),
            I(18, loop),
            I(19, retrigger)};
}

// Appends b after a, keeping the order, because a write placed after a send would not show in that
// send's expected message. Taking a by value lets a temporary list be extended and returned.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AmplifiersApply, EnvelopeHandlers) {
    // The switches work in opposite directions around one half: looping is on below 0.5 and
    // retrigger is on from 0.5 up, so a stored 0.5 gives loop 0 but retrigger 1. Settings left out
    // stay zero, which is why AUX6 expects loop 1 and retrigger 0. The AUX rows expect slope time
    // 0 and slope level 1 whatever was stored, and no write to word 4.
    const std::vector<HandlerCase> cases = {
        {"VCA1: release of exactly 1 holds the note",
         {{"TEMPS_ATTAQUE_VCA1", 0.2f},
          {"TEMPS_SLOP_VCA1", 0.3f},
          {"TEMPS_DECAY_VCA1", 0.4f},
          {"TEMPS_RELEASE_VCA1", 1.0f},
          {"NIVEAU_SLOP_VCA1", 0.6f},
          {"NIVEAU_SUSTAIN_VCA1", 0.7f},
          {"BOUCLAGE_VCA1", 0.2f},
          {"RETRIGG_VCA1", 0.8f}},
         "TEMPS_RELEASE_VCA1",
         envelopeWords(0.2f, 0.3f, 0.4f, 1.0f, 0.6f, 0.7f, 1, 1) + std::vector{I(4, 1), S(2)}},
        {"VCA2: a release just under 1 is a time",
         {{"TEMPS_RELEASE_VCA2", 0.9999999f}, {"BOUCLAGE_VCA2", 0.5f}, {"RETRIGG_VCA2", 0.4f}},
         "RETRIGG_VCA2",
         envelopeWords(0.0f, 0.0f, 0.0f, 0.9999999f, 0.0f, 0.0f, 0, 0) +
             std::vector{I(4, 0), S(3)}},
        {"AUX3 runs without slope whatever was stored",
         {{"TEMPS_ATTAQUE_AUX3", 0.1f},
          {"TEMPS_DECAY_AUX3", 0.2f},
          {"TEMPS_RELEASE_AUX3", 0.3f},
          {"NIVEAU_SUSTAIN_AUX3", 0.4f},
          {"TEMPS_SLOP_AUX3", 0.7f},
          {"NIVEAU_SLOP_AUX3", 0.2f},
          {"BOUCLAGE_AUX3", 0.9f},
          {"RETRIGG_AUX3", 0.5f}},
         "NIVEAU_SLOP_AUX3",
         envelopeWords(0.1f, 0.0f, 0.2f, 0.3f, 1.0f, 0.4f, 0, 1) + std::vector{S(6)}},
        {"AUX6",
         {{"TEMPS_RELEASE_AUX6", 1.0f}},
         "TEMPS_RELEASE_AUX6",
         envelopeWords(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1, 0) + std::vector{S(9)}},
    };
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

TEST(AmplifiersApply, AuxiliaryEnvelopeRewritesItsSlopeSilently) {
    for (int k = 1; k <= 6; ++k) {
        const std::string n = std::to_string(k);
        // The slope time and level are themselves among the changed parameters: even a 0.6 just
        // written to one of them must be replaced by 0 or 1 in the record.
        for (const std::string changed :
             {"TEMPS_ATTAQUE_AUX", "TEMPS_SLOP_AUX", "NIVEAU_SLOP_AUX", "RETRIGG_AUX"}) {
            SCOPED_TRACE(changed + n);
            Instance in;
            in.set({"TEMPS_SLOP_AUX" + n, 0.7f});
            in.set({"NIVEAU_SLOP_AUX" + n, 0.2f});
            in.change(changed + n, 0.6f);
            EXPECT_EQ(in.stored("TEMPS_SLOP_AUX" + n), 0.0f);
            EXPECT_EQ(in.stored("NIVEAU_SLOP_AUX" + n), 1.0f);
            // The rewrite must happen without a notifyEditor call, and the change must still cause
            // exactly one send.
            EXPECT_TRUE(in.target.notices.empty());
            ASSERT_EQ(in.target.sent.size(), 1u);
            // Codes follow the envelope number, from 4 for the first to 9 for the sixth.
            EXPECT_EQ(in.target.sent[0].code, 3 + k);
        }
    }
}

TEST(AmplifiersApply, AmplifierAndMixerHandlers) {
    // Routing and clip switches are on below 0.5. A volume of 0.5 is worth -12 dB here, so VCA1
    // expects -24 with the bank routed in at 0.5 and -12 without it. Panning sends the stored
    // position as the right gain and one minus it as the left, so 0.25 gives 0.75. Mixer channels
    // are numbered from zero in word 60, and words 61 and 62 are reused between sends 21, 22 and
    // 23, so those writes cannot be reordered. Follower time 1.0 becomes 30 in mode 0 and 300 in
    // mode 1.
    const std::vector<HandlerCase> cases = {
        {"VCA1 with the bank routed in: volumes add in dB",
         {{"RES_VCA1", 0.4f},
          {"RES_VOLUME", 0.5f},
          {"VOLUME_VCA1", 0.5f},
          {"CLIP_VCA1", 0.3f},
          {"AMOUNT_AM_VCA1", 0.8f}},
         "VOLUME_VCA1",
         {F(16, -24.0f), I(62, 1), S(66), F(65, signedAmountTaper(0.8f)), S(48)}},
        {"VCA1 with the bank elsewhere",
         {{"RES_VCA1", 0.6f}, {"RES_VOLUME", 0.5f}, {"VOLUME_VCA1", 0.5f}, {"CLIP_VCA1", 0.5f}},
         "CLIP_VCA1",
         {F(16, -12.0f), I(62, 0), S(66), F(65, signedAmountTaper(0.0f)), S(48)}},
        {"VCA2",
         {{"RES_VCA2", 0.0f},
          {"RES_VOLUME", 0.75f},
          {"VOLUME_VCA2", 0.9f},
          {"AMOUNT_AM_VCA2", 0.1f}},
         "AMOUNT_AM_VCA2",
         {F(16, levelDbTaper(0.9f) + levelDbTaper(0.75f)), I(62, 1), S(67),
          F(65, signedAmountTaper(0.1f)), S(49)}},
        {"panning: right gains, then left gains",
         {{"ROUTAGE_PAN_VCA1", 0.25f}, {"ROUTAGE_PAN_VCA2", 0.875f}},
         "ROUTAGE_PAN_VCA2",
         {F(63, 0.25f), F(64, 0.875f), S(61), F(63, 0.75f), F(64, 0.125f), S(60)}},
        {"mixer channel 1 never links",
         {{"GAIN1_SUPERMIXE", 0.5f},
          {"GAIN_AM1_SUPERMIXE", 0.7f},
          {"CLIP1_SUPERMIXE", 0.2f},
          {"INV1_SUPERMIXE", 0.8f}},
         "GAIN1_SUPERMIXE",
         {I(60, 0), F(61, levelDbTaper(0.5f)), I(62, 1), I(4, 0), S(21),
          F(61, signedAmountTaper(0.7f)), S(22), I(62, 0), S(23)}},
        {"mixer channel 16 links",
         {{"GAIN16_SUPERMIXE", 0.9f},
          {"GAIN_AM16_SUPERMIXE", 0.3f},
          {"CLIP16_SUPERMIXE", 0.6f},
          {"INV16_SUPERMIXE", 0.1f},
          {"LINK16_SUPERMIXE", 0.1f}},
         "LINK16_SUPERMIXE",
         {I(60, 15), F(61, levelDbTaper(0.9f)), I(62, 0), I(4, 1), S(21),
          F(61, signedAmountTaper(0.3f)), S(22), I(62, 1), S(23)}},
        {"follower 1, mode 0: a tenth of the time",
         {{"SUIVEUR1_TEMPS", 1.0f}, {"SUIVEUR1_SEUIL", 0.4f}, {"SUIVEUR1_MODE", 0.2f}},
         "SUIVEUR1_MODE",
         {I(4, 0), F(7, 30.0f), F(11, levelDbTaper(0.4f)), S(114)}},
        {"follower 4, mode 1",
         {{"SUIVEUR4_TEMPS", 1.0f}, {"SUIVEUR4_SEUIL", 0.9f}, {"SUIVEUR4_MODE", 0.5f}},
         "SUIVEUR4_SEUIL",
         {I(4, 1), F(7, 300.0f), F(11, levelDbTaper(0.9f)), S(117)}},
    };
    for (const HandlerCase& c : cases)
        runHandlerCase(c);
}

// The bank's settings, distinct per band so that a swapped band or quality shows.
struct Bank {
    std::vector<Setting> settings;
    float gain[14];
    float quality[14];
};

// Gains rise from 0.05 to 0.70 and qualities fall from 0.86 to 0.34 across the bands. The arrays
// keep the stored positions, before any taper, so that expectations can be computed from them. The
// two routes are left to the caller; below 0.5 means routed.
Bank distinctBank(float route1, float route2) {
    Bank b{};
    for (int n = 1; n <= 14; ++n) {
        b.gain[n - 1] = 0.05f * static_cast<float>(n);
        b.quality[n - 1] = 0.9f - 0.04f * static_cast<float>(n);
        b.settings.push_back({"RES_GAIN_BANDE" + std::to_string(n), b.gain[n - 1]});
        b.settings.push_back({"RES_QUAL_BANDE" + std::to_string(n), b.quality[n - 1]});
    }
    b.settings.push_back({"RES_VCA1", route1});
    b.settings.push_back({"RES_VCA2", route2});
    b.settings.push_back({"RES_VOLUME", 0.6f});
    b.settings.push_back({"VOLUME_VCA1", 0.3f});
    b.settings.push_back({"VOLUME_VCA2", 0.7f});
    b.settings.push_back({"CLIP_VCA1", 0.9f});
    b.settings.push_back({"CLIP_VCA2", 0.1f});
    return b;
}

TEST(AmplifiersApply, BankBandsThenBothAmplifierLevels) {
    const Bank b = distinctBank(0.4f, 0.6f); // routed into VCA1 only
    // Whichever of these parameters changes, at either end of the bank, in its middle or in the
    // routing, the same full sequence is expected: 14 bands for each of two channels, then two
    // amplifier levels, 30 sends in all.
    for (const char* changed : {"RES_GAIN_BANDE1", "RES_QUAL_BANDE1", "RES_QUAL_BANDE14",
                                "RES_QUAL_BANDE7", "RES_VCA2"}) {
        HandlerCase c{changed, b.settings, changed, {}};
        for (int channel = 0; channel < 2; ++channel) {
            // Written once per channel, as 1 for the first and 0 for the second; the value then
            // stays in the message for all 14 band sends.
            c.steps.push_back(I(59, channel == 0 ? 1 : 0));
            for (int band = 0; band < 14; ++band) {
                c.steps.push_back(I(20, band));
                // Quality is sent as stored, while gain is converted to decibels first.
                c.steps.push_back(F(58, b.quality[band]));
                c.steps.push_back(F(57, gainDbTaper(b.gain[band])));
                c.steps.push_back(S(64 + channel));
            }
        }
        // Only VCA1 adds the bank volume, because its route of 0.4 is below one half and VCA2's
        // 0.6 is not. These updates end at codes 66 and 67, without the word 65 write and second
        // send that follow when an amplifier's own parameter is applied.
        const std::vector<Step> levels = {F(16, levelDbTaper(0.3f) + levelDbTaper(0.6f)),
                                          I(62, 0),
                                          S(66),
                                          F(16, levelDbTaper(0.7f)),
                                          I(62, 1),
                                          S(67)};
        c.steps.insert(c.steps.end(), levels.begin(), levels.end());
        runHandlerCase(c);
    }
}

TEST(AmplifiersApply, BankVolumeReachesOnlyTheRoutedAmplifiers) {
    struct Row {
        float route1, route2;
        std::vector<Step> steps;
    };
    const float both = levelDbTaper(0.6f);
    // A route of exactly 0.5 counts as not routed, so the last row expects no send at all. When
    // both amplifiers are routed, VCA1 is sent before VCA2.
    const std::vector<Row> rows = {
        {0.4f, 0.6f, {F(16, levelDbTaper(0.3f) + both), I(62, 0), S(66)}},
        {0.6f, 0.4f, {F(16, levelDbTaper(0.7f) + both), I(62, 1), S(67)}},
        {0.0f,
         0.0f,
         {F(16, levelDbTaper(0.3f) + both), I(62, 0), S(66), F(16, levelDbTaper(0.7f) + both),
          I(62, 1), S(67)}},
        {0.5f, 1.0f, {}},
    };
    // RES_VOLUME is already stored as 0.6 by distinctBank, so applying it resends that value
    // without changing the record first.
    for (const Row& r : rows)
        runHandlerCase(
            {"volume", distinctBank(r.route1, r.route2).settings, "RES_VOLUME", r.steps});
}

} // namespace
} // namespace tw::plugin::testing
