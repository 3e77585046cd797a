// The default program against values typed from the module defaults, on a record filled with a
// sentinel so that every word it must leave alone is seen to keep it.
#include "plugin/default_program.h"

#include "plugin/parameter_dictionary.h"
#include "plugin/program_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tw::plugin {
namespace {

// No default has this value, so a word that still holds it was not written. It is exact in binary,
// which makes comparing with == sound.
constexpr float kSentinel = 1234.5f;

// Calls are only recorded and never reach the record. The -1 sent for the rack slots therefore
// cannot show up there, and the later check that no setting besides the cables holds -1 stays
// meaningful.
class RecordingSetter final : public ParameterSetter {
public:
    void setParameter(std::int32_t index, float value) override {
        calls.emplace_back(index, value);
    }
    std::vector<std::pair<std::int32_t, float>> calls;
};

// The index starts at -1 so that an identifier that is not found fails here under its own name.
// EXPECT is used because the ASSERT macros need a function that returns void.
float valueOf(const ProgramRecord& record, const char* identifier) {
    ParameterIndex index = -1;
    findParameter(identifier, index);
    EXPECT_GE(index, 0) << identifier;
    return record.getParameter(index);
}

TEST(DefaultProgram, WritesTheNeutralPatchAndLeavesTheRestAlone) {
    ProgramRecord record;
    // The fill comes first so that the two strings copied in next are not overwritten by it.
    record.words.fill(kSentinel);
    const char oldPath[] = "Bank/Sub/Preset";
    std::memcpy(record.presetPath(), oldPath, sizeof oldPath);
    const char oldName[] = "a much longer name";
    std::memcpy(record.programName(), oldName, sizeof oldName);
    // The copy is taken after both strings are in place, so it can serve as the reference for the
    // whole path field, including the bytes behind its terminator.
    const ProgramRecord before = record;

    RecordingSetter setter;
    initDefaultProgram(record, setter);

    // The twelve rack slots are emptied through the plug-in, in order, and nothing else.
    std::vector<std::pair<std::int32_t, float>> slotCalls;
    for (std::int32_t i = 391; i <= 402; ++i) {
        slotCalls.emplace_back(i, -1.0f);
    }
    // Comparing whole vectors checks the number of calls, their order and their values at once.
    EXPECT_EQ(setter.calls, slotCalls);

    EXPECT_EQ(record.words[0], 2.0f);
    EXPECT_STREQ(record.programName(), "defaut");
    // The new name takes six letters and a terminator, bytes 0 to 6. From byte 7 the old text must
    // still read "longer name".
    EXPECT_STREQ(record.programName() + 7, oldName + 7) << "the name field's tail is kept";
    EXPECT_EQ(std::memcmp(record.presetPath(), before.presetPath(), ProgramRecord::kPresetPathSize),
              0);

    // Words left alone: the preset selectors, three free words and the MIDI channel.
    const std::set<int> kept = {572, 582, 695, 696, 697, 701, 846};
    // Word 0 is checked above and the run of written words ends at 817, so word 846 needs its own
    // check after the loop. A default added or dropped in the program must be matched in the kept
    // set.
    for (int word = 1; word <= 817; ++word) {
        if (kept.count(word) != 0) {
            EXPECT_EQ(record.words[static_cast<std::size_t>(word)], kSentinel) << "word " << word;
        } else {
            EXPECT_NE(record.words[static_cast<std::size_t>(word)], kSentinel) << "word " << word;
        }
    }
    EXPECT_EQ(record.words[846], kSentinel);

    // Every cable input is unplugged, the LFO inputs included; no other setting is -1.
    int cables = 0;
    for (ParameterIndex i = 0; i < kParameterCount; ++i) {
        // Cables are recognised by their input port in the parameter table, not by an index range,
        // so the settings that lie between them are sorted correctly.
        const bool cable = parameterEntry(i).inputPort != kNoPort;
        cables += cable ? 1 : 0;
        if (cable) {
            EXPECT_EQ(record.getParameter(i), -1.0f) << parameterEntry(i).identifier;
        } else {
            EXPECT_NE(record.getParameter(i), -1.0f) << i;
        }
    }
    // The count keeps the loop from passing without having met the cables, for instance if the
    // table lost its ports.
    EXPECT_EQ(cables, 190);

    // Many rows are chosen where neighbours differ, so that one value spread over a whole group
    // would fail: TUNE_OSC2 is 0.51 but TUNE_OSC3 is 0.5, and TRANCHE1U_5 is 6 while TRANCHE1U_6
    // is 4. Values are not confined to 0 to 1.
    const struct {
        const char* identifier;
        float value;
    } rows[] = {
        {"TEMPS_ATTAQUE_VCA1", 0.0f},
        {"TEMPS_RELEASE_VCA1", 0.2f},
        {"NIVEAU_SUSTAIN_VCA2", 1.0f},
        {"BOUCLAGE_VCA2", 1.0f},
        {"RETRIGG_VCA1", 0.0f},
        {"VOLUME_VCA2", 0.3f},
        {"AMOUNT_AM_VCA1", 0.5f},
        {"CLIP_VCA1", 1.0f},
        {"TEMPS_RELEASE_AUX6", 0.2f},
        {"NIVEAU_SLOP_AUX3", 0.0f},
        {"BOUCLAGE_AUX1", 1.0f},
        {"FREQ_FILTRE2", 0.7f},
        {"GAIN_FILTRE3", 0.5f},
        {"AMOUNT_RES_FILTRE1", 0.5f},
        {"CHOIX_FILTRE3", 0.0f},
        {"PENTE_SUIVIT2", 0.5f},
        {"SEUIL_SUP_TRIG4", 0.5f},
        {"PITCH_BEND_SUIVIT1", 0.0f},
        {"CHOIX_KEYB_OSC4", 0.5f},
        {"TUNE_OSC2", 0.51f},
        {"TUNE_OSC3", 0.5f},
        {"ACCORD_OSC1", 0.51f},
        {"ACCORD_OSC3", 0.5f},
        {"RANGE_ACCORD_OSC5", 0.51f},
        {"SYNC_ON_OSC9", 1.0f},
        {"WIDTH_OSC7", 0.0f},
        {"RETRIGG", 1.0f},
        {"PORTAMENTO_ON", 1.0f},
        {"COARSE_BENDER_FILTRE", 0.1f},
        {"NBR_NOTES_RELEASE", 0.5f},
        {"DETUNE_VOIES", 0.2f},
        {"VOLUME_GENERAL", 0.8f},
        {"TUNE_GENERAL", 0.5f},
        {"RES_QUAL_BANDE14", 0.5f},
        {"RES_VCA2", 0.5f},
        {"DELAI_SYNC_TEMPO", 0.5f},
        {"DELAI_LFO1", 0.0f},
        {"CHORUS_PHASER_SELECT", 0.0f},
        {"CHORUS_TYPE", 0.5f},
        {"CHORUS_DRY", 0.5f},
        {"PHASER_TYPE", 0.0f},
        {"PHASER_RATE", 0.5f},
        {"GAIN3_SUPERMIXE", 0.0f},
        {"GAIN_AM16_SUPERMIXE", 0.5f},
        {"LINK9_SUPERMIXE", 0.0f},
        {"INV1_SUPERMIXE", 1.0f},
        {"MODE_TRIGG_DELAI1", 0.0f},
        {"RATE_LFO2", 0.1f},
        {"SYNC_TEMPO_LFO1", 1.0f},
        {"AMOUNT_PWM_LFO2", 0.5f},
        {"RATE_LFO_SEQUENCEUR", 0.001f},
        {"TEMPS_SUSTAIN_SEQUENCEUR", 0.1f},
        {"SYNC_TEMPO_SEQUENCEUR", 1.0f},
        {"LIAISON_PAS8_SEQUENCEUR", 1.0f},
        {"REPET_PAS3_SEQUENCEUR", 1.0f},
        {"SET_PAS1_SEQUENCEUR", 0.0f},
        {"SORTIE2_PAS5_SEQUENCEUR", 0.0f},
        {"PAD2_Y", 0.5f},
        {"SUIVEUR4_MODE", 0.0f},
        {"SUIVEUR1_SEUIL", 0.5f},
        {"SAMPLE2_TRIGG", 0.5f},
        {"RINGMOD_FM_AMOUNT", 0.0f},
        {"RINGMOD_DEPTH", 0.5f},
        {"BODSHIFT_RANGE", 0.5f},
        {"FORMANT_VOYELLE", 0.0f},
        {"FORMANT3_RES", 0.5f},
        {"TRANCHE2U_4", 3.0f},
        {"TRANCHE1U_4", 3.0f},
        {"TRANCHE1U_5", 6.0f},
        {"TRANCHE1U_6", 4.0f},
        {"TRANCHE1U_8", 7.0f},
        {"CHOIX_NBR_POLYPHONIE", 0.0f},
        {"INPUT_FILTRE1", -1.0f},
        {"INPUT_FM_LFO1", -1.0f},
        {"INPUT_PWM_LFO2", -1.0f},
    };
    for (const auto& r : rows) {
        // Exact comparison works because both sides come from the same float literals, with no
        // arithmetic between. A new row must use the f suffix, since a double 0.2 would not equal
        // the stored float.
        EXPECT_EQ(valueOf(record, r.identifier), r.value) << r.identifier;
    }

    // Parameters without identifier, by index, and free words written as well.
    const std::pair<ParameterIndex, float> unnamed[] = {{243, 0.5f}, {244, 0.0f}, {356, 1.0f},
                                                        {436, 0.5f}, {441, 0.5f}, {446, 0.5f}};
    // These numbers are parameter indexes and go through getParameter.
    for (const auto& [index, value] : unnamed) {
        EXPECT_EQ(record.getParameter(index), value) << index;
    }
    const std::pair<int, float> freeWords[] = {{561, 0.2f}, {685, 0.0f}, {694, 0.0f},
                                               {698, 0.0f}, {700, 0.0f}, {776, 0.0f}};
    // These are positions in the word array, a different numbering: parameters end at 798, while
    // the written words run on to 817. The two must not be swapped.
    for (const auto& [word, value] : freeWords) {
        EXPECT_EQ(record.words[static_cast<std::size_t>(word)], value) << "word " << word;
    }
}

} // namespace
} // namespace tw::plugin
