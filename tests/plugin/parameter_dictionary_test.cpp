// The parameter dictionary: exact identifier look-up, the counts of its flags, name-based
// storage with the crossed chorus words, and describeParameter for the patch writers.
#include "plugin/parameter_dictionary.h"

#include "fake_switchboard.h"
#include "plugin/program_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace tw::plugin {
namespace {

// The result is the input port of a cable input and -1 otherwise, so -1 alone doesn't mean an
// unknown name; only an index of -1 does. Port 0 is valid, as IN_FM1_OSC1 shows. The misses cover
// a prefix, an extra digit, a trailing blank, lower case and two texts used for connections,
// "None" and "OUT_OSC1_SAW".
TEST(ParameterDictionary, FindParameterIsExactAndCaseSensitive) {
    const struct {
        const char* identifier;
        ParameterIndex index;
        int result;
    } cases[] = {
        {"TEMPS_ATTAQUE_VCA1", 0, -1},
        {"INPUT_FILTRE1", 577, 84},
        {"IN_FM1_OSC1", 588, 0},
        {"INPUT_TRIG_OFF_LFO_SEQUENCEUR", 756, 156},
        {"INPUT_FM3_BOD_SHIFT", 797, 204},
        {"CHORUS_WET", 287, -1},
        {"FICHIER_MENU", 696, -1},
        {"INSTRUMENT_MENU", 698, -1},
        {"SET_PAS1_SEQUENCEUR", 371, -1},
        {"CHOIX_NBR_POLYPHONIE", 798, -1},
        {"TEMPS_ATTAQUE_VCA", -1, -1},
        {"TEMPS_ATTAQUE_VCA12", -1, -1},
        {"TEMPS_ATTAQUE_VCA1 ", -1, -1},
        {"temps_attaque_vca1", -1, -1},
        {"", -1, -1},
        {"None", -1, -1},
        {"OUT_OSC1_SAW", -1, -1},
    };
    for (const auto& c : cases) {
        // A preset that no case expects, to prove that a miss sets the index to -1 rather than
        // leaving it alone.
        ParameterIndex index = 12345;
        EXPECT_EQ(findParameter(c.identifier, index), c.result) << c.identifier;
        EXPECT_EQ(index, c.index) << c.identifier;
    }
}

// The flags are nested: an entry stored by name is also written, and a written entry has an
// identifier. Hence the falling totals 793, 790 and 777.
TEST(ParameterDictionary, CountsAndIdentifierShape) {
    int identifiers = 0;
    int written = 0;
    int storedByName = 0;
    std::set<std::string> unique;
    for (ParameterIndex i = 0; i < kParameterCount; ++i) {
        const ParameterEntry& e = parameterEntry(i);
        if (e.identifier.empty()) {
            EXPECT_FALSE(e.written()) << i;
            continue;
        }
        ++identifiers;
        written += e.written() ? 1 : 0;
        storedByName += e.storedByName() ? 1 : 0;
        EXPECT_TRUE(!e.storedByName() || e.written()) << e.identifier;
        EXPECT_GE(e.identifier.size(), 6u) << e.identifier;
        EXPECT_LE(e.identifier.size(), 29u) << e.identifier;
        EXPECT_EQ(e.identifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
                  std::string_view::npos)
            << e.identifier;
        unique.insert(std::string(e.identifier));
        // The identifier must lead back to its own index. The returned port is ignored here, since
        // -1 is an ordinary result for a parameter that is no cable input.
        ParameterIndex found = -1;
        findParameter(e.identifier, found);
        EXPECT_EQ(found, i) << e.identifier;
        // For these two the word used by name differs from the storage word on purpose; any other
        // difference is an error.
        const bool crossed = i == 286 || i == 287;
        if (!crossed) {
            EXPECT_EQ(e.byNameWord, storageWord(i)) << e.identifier;
        }
    }
    EXPECT_EQ(identifiers, 793);
    EXPECT_EQ(unique.size(), 793u);
    EXPECT_EQ(written, 790);
    EXPECT_EQ(storedByName, 777);
    for (ParameterIndex none : {243, 244, 356, 436, 441, 446}) {
        EXPECT_TRUE(parameterEntry(none).identifier.empty()) << none;
    }
}

// CHORUS_DRY belongs to index 286 but uses word 435, which index 287 reads, and CHORUS_WET does
// the reverse. Storing 0.25 under CHORUS_DRY therefore shows up at index 287. describeParameter
// follows the by-name word, so for 286 it returns the same 0.25 and a value survives the trip
// through its name. Uncrossing only one of the two paths would swap the levels.
TEST(ParameterDictionary, ChorusMixWordsAreCrossedByName) {
    EXPECT_EQ(parameterEntry(286).byNameWord, 435);
    EXPECT_EQ(parameterEntry(287).byNameWord, 436);
    ProgramRecord record;
    FakeSwitchboard engine;
    setParameterByName(record, "CHORUS_DRY", 0.25f);
    setParameterByName(record, "CHORUS_WET", 0.75f);
    EXPECT_EQ(record.getParameter(287), 0.25f);
    EXPECT_EQ(record.getParameter(286), 0.75f);

    char identifier[kIdentifierSize];
    char connected[kConnectedNameSize];
    float value = -9.0f;
    EXPECT_EQ(describeParameter(record, engine, identifier, value, 286, connected), 0);
    EXPECT_STREQ(identifier, "CHORUS_DRY");
    EXPECT_EQ(value, 0.25f);
    EXPECT_STREQ(connected, "None");
}

TEST(ParameterDictionary, NamesThatAreNotStoredChangeNothing) {
    ProgramRecord record;
    // Each word gets its own whole number, so a stray 0.5 changes the bytes wherever it lands.
    for (std::size_t w = 0; w < record.words.size(); ++w) {
        record.words[w] = static_cast<float>(w);
    }
    const ProgramRecord before = record;
    // The first eight names are real identifiers without by-name storage; the rest match no
    // identifier, the last one because of its lower case.
    for (const char* name : {"FICHIER_MENU", "BANQUE_MENU", "INSTRUMENT_MENU", "ON_LFO_SEQUENCEUR",
                             "OFF_LFO_SEQUENCEUR", "SET_LIGNE2_SEQUENCEUR", "SET_PAS1_SEQUENCEUR",
                             "SET_PAS8_SEQUENCEUR", "NOT_A_NAME", "", "tune_general"}) {
        setParameterByName(record, name, 0.5f);
        EXPECT_EQ(std::memcmp(record.bytes(), before.bytes(), ProgramRecord::kByteCount), 0)
            << name;
    }
    // The counterpart in capitals is stored, which shows that the calls above were refused and not
    // simply without effect.
    setParameterByName(record, "TUNE_GENERAL", 0.5f);
    EXPECT_EQ(record.getParameter(343), 0.5f);
}

TEST(ParameterDictionary, DescribeParameterCases) {
    ProgramRecord record;
    // Word w holds the number w, so an expected value names the word that was read: index 371
    // gives 616, its storage word.
    for (std::size_t w = 0; w < record.words.size(); ++w) {
        record.words[w] = static_cast<float>(w);
    }
    FakeSwitchboard engine;
    // Three outcomes meet here. 696 and 698 do have identifiers, but as unwritten entries they
    // yield a blank one together with their value. An index without an entry leaves the value
    // alone, and a cable input does so too while returning 1.
    const struct {
        ParameterIndex index;
        const char* identifier;
        float value; // -9 when the value is left untouched
        const char* connected;
        int result;
    } cases[] = {
        {0, "TEMPS_ATTAQUE_VCA1", 1.0f, "None", 0},
        {371, "SET_PAS1_SEQUENCEUR", 616.0f, "None", 0},
        {696, "", 695.0f, "None", 0},
        {698, "", 697.0f, "None", 0},
        {243, "", -9.0f, "None", 0},
        {436, "", -9.0f, "None", 0},
        {799, "", -9.0f, "None", 0},
        {-1, "", -9.0f, "None", 0},
        {577, "INPUT_FILTRE1", -9.0f, "None", 1},
    };
    for (const auto& c : cases) {
        // Old text in both buffers shows that they are rewritten in every case, including a bad
        // index.
        char identifier[kIdentifierSize] = "stale";
        char connected[kConnectedNameSize] = "stale";
        float value = -9.0f;
        EXPECT_EQ(describeParameter(record, engine, identifier, value, c.index, connected),
                  c.result)
            << c.index;
        EXPECT_STREQ(identifier, c.identifier) << c.index;
        EXPECT_EQ(value, c.value) << c.index;
        EXPECT_STREQ(connected, c.connected) << c.index;
    }

    // A cable input reports the engine's connection, not its stored value.
    const struct {
        OutputPortId source;
        const char* connected;
    } sources[] = {{0, "OUT_OSC1_SAW"}, {77, "OUT_TRIGG_CLAVIER"}, {48, "None"}, {-1, "None"}};
    record.storeParameter(577, 12.0f);
    for (const auto& s : sources) {
        // 84 is the port that findParameter returns for INPUT_FILTRE1. Sources 48 and -1 both read
        // "None", so a port number without a name looks the same as no cable.
        engine.source[84] = s.source;
        char identifier[kIdentifierSize];
        char connected[kConnectedNameSize];
        float value = -9.0f;
        EXPECT_EQ(describeParameter(record, engine, identifier, value, 577, connected), 1);
        EXPECT_STREQ(identifier, "INPUT_FILTRE1");
        EXPECT_STREQ(connected, s.connected) << s.source;
        // Neither the stored 12 nor any other number may appear, so callers have to check the
        // result before they use the value.
        EXPECT_EQ(value, -9.0f);
    }
}

} // namespace
} // namespace tw::plugin
