// Text patch files: the exact text of the default program, the number format, round trips of
// every written word through save and load, the reader's tolerance, and failed loads and saves.
#include "tests/plugin/weaver_fixture.h"

#include "plugin/default_program.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/patch_text.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_nodes.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>

namespace {

using namespace weaver_test;
using tw::plugin::parameterEntry;

// Checks patch files from the outside: tests read or replace the text on disk, run load and save,
// then compare the file, the record's words, the cables and what the editor was told.
// PatchFileTest holds the shared state: an installation on disk, a plugin instance that exists
// only after start(), and a tap that records messages and notices. lines() cuts text at newlines
// so that tests can compare by position; a final newline adds no empty entry, and a carriage
// return would stay in its line. The header test uses no instance and drives writePatchText
// directly, to choose the names itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The C library's "%e" is the reference, so no expected text is written by hand. The values
// include both zeros, a three-digit exponent (1e300), the smallest subnormal float, infinities and
// NaN. 9.9999995e-7 lies on the edge between 9.999999e-07 and 1.000000e-06, where rounding can
// carry into the exponent.
TEST(PatchNumberFormat, MatchesCsExponentFormat) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             0.5,
                             0.51f,
                             0.1f,
                             -2.0,
                             123456789.0,
                             1e-37,
                             1e300,
                             9.9999995e-7,
                             0.00000095,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (const double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%e", v);
        char text[tw::plugin::kExponentTextSize];
        const std::size_t n = tw::plugin::formatExponent(v, text);
        EXPECT_STREQ(text, expected);
        // The returned length leaves out the terminator.
        EXPECT_EQ(n, std::strlen(expected));
    }
}

class PatchFileTest : public InstallFixture {
protected:
    // The instance must go first: it was given a pointer to tap, and as a plain member it would be
    // destroyed only after the base fixture's TearDown. Since tap is declared after weaver,
    // default destruction would also remove tap before the instance.
    void TearDown() override {
        weaver.reset();
        InstallFixture::TearDown();
    }
    // Kept apart from SetUp so that a test can put its own patch file in place before the instance
    // is created.
    void start() {
        weaver = make();
        ASSERT_NE(weaver, nullptr);
        weaver->setTap(&tap);
    }
    // Copies the whole chunk, 847 floats or 3388 bytes, so a snapshot keeps its values when a
    // later load changes the program.
    std::vector<float> words() {
        void* data = nullptr;
        weaver->getChunk(&data);
        return {static_cast<float*>(data), static_cast<float*>(data) + 847};
    }
    // Writes a patch with the test's own writer into a file of the test folder.
    std::string writeWithNames(const tw::plugin::PatchNames& names,
                               const AttributeList* attributes) {
        tw::plugin::ProgramRecord record;
        // Answers for the engine's cables: each input reports -1, which means unplugged, and
        // plugging does nothing.
        struct None final : tw::plugin::CableSwitchboard {
            tw::plugin::OutputPortId sourceOf(tw::plugin::InputPortId) const noexcept override {
                return -1;
            }
            void connect(tw::plugin::OutputPortId, tw::plugin::InputPortId) noexcept override {}
            void disconnect(tw::plugin::InputPortId) noexcept override {}
        } none;
        const PresetLibrarySettings settings("TarnWeave2", "TARN");
        CWinFileIO file(&settings);
        const std::string path = (base / "patch.txt").string();
        EXPECT_EQ(file.open(path.c_str(), "wb"), 0);
        EXPECT_TRUE(tw::plugin::writePatchText(file, names, attributes, record, none));
        // Closed, and the result checked, before the file is read back, so the returned text is
        // that of a finished file.
        EXPECT_EQ(file.close(), 0);
        return slurp(path);
    }

    std::unique_ptr<CWeaver> weaver;
    RecordingTap tap;
};

// No instance is started, so the file is read as the installation made it, before a save could
// rewrite it.
TEST_F(PatchFileTest, DefaultProgramFileHasHeaderThenEveryWrittenParameterInOrder) {
    const std::string text = slurp(patchFile());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::string header = "Nom du fichier      : Default_Bank\n"
                               "Nom de la banque    : Default_SubBank\n"
                               "Nom de l'instrument : Default_Preset\n"
                               "TEMPS_ATTAQUE_VCA1 0.000000e+00\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.back(), '\n');
    const auto all = lines(text);
    // Three name lines come first. Of the 799 parameters 790 are written; the other nine fail
    // written().
    ASSERT_EQ(all.size(), 3u + 790u);
    EXPECT_EQ(all[0], "Nom du fichier      : Default_Bank");
    EXPECT_EQ(all[1], "Nom de la banque    : Default_SubBank");
    EXPECT_EQ(all[2], "Nom de l'instrument : Default_Preset");
    tw::plugin::ProgramRecord defaults;
    // initDefaultProgram needs a setter. This one drops what it is given, so the expected numbers
    // come from the record alone.
    struct RecordOnly final : tw::plugin::ParameterSetter {
        void setParameter(std::int32_t, float) override {}
    } setter;
    tw::plugin::initDefaultProgram(defaults, setter);
    std::size_t line = 3;
    int cables = 0;
    for (tw::plugin::ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p) {
        const auto& entry = parameterEntry(p);
        // Skipped before the line counter moves, because an unwritten parameter takes no line in
        // the file.
        if (!entry.written()) continue;
        ASSERT_LT(line, all.size());
        const std::string& l = all[line++];
        // The space belongs to the comparison, so a longer identifier that merely begins with the
        // expected one does not pass.
        ASSERT_EQ(l.substr(0, entry.identifier.size() + 1), std::string(entry.identifier) + " ")
            << p;
        const std::string value = l.substr(entry.identifier.size() + 1);
        // A cable's value is an output's name or None, not a number, and the default program has
        // no cable plugged.
        if (entry.inputPort >= 0) {
            EXPECT_EQ(value, "None") << p;
            ++cables;
        } else {
            char expected[32];
            std::snprintf(
                expected, sizeof expected, "%e",
                static_cast<double>(defaults.words[static_cast<std::size_t>(entry.byNameWord)]));
            EXPECT_EQ(value, expected) << p;
        }
    }
    // These 190 cables and 600 numbers make up the 790 parameter lines.
    EXPECT_EQ(cables, 190);
    EXPECT_EQ(all[3], "TEMPS_ATTAQUE_VCA1 0.000000e+00");
}

// Each control character becomes one space and none is dropped: the tab gives one space, the CR
// and LF before X give two, and 0x01 and 0x7f leave two at the end of the line. A raw newline in a
// name would split the header and shift every line after it.
TEST_F(PatchFileTest, HeaderNamesAreWrittenWholeOnOneLineEach) {
    AttributeList attributes;
    ASSERT_EQ(attributes.parseLine("colour=red"), 0);
    const std::string longName(255, 'n');
    const std::string text =
        writeWithNames({longName, "Sub\tBank\r\nX", std::string("P\x01\x7f", 3)}, &attributes);
    const auto all = lines(text);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "Nom du fichier      : " + longName);
    EXPECT_EQ(all[1], "Nom de la banque    : Sub Bank  X");
    EXPECT_EQ(all[2], "Nom de l'instrument : P  ");
    // Attributes stand between the names and the first parameter, hence 4 + 790 lines in all.
    EXPECT_EQ(all[3], "@ATTR colour=red");
    EXPECT_EQ(all.size(), 4u + 790u);
}

TEST_F(PatchFileTest, EveryWrittenWordSurvivesSaveAndLoad) {
    start();
    // Distinct values for every parameter stored by name; cables to distinct outputs.
    std::vector<std::pair<tw::plugin::ParameterIndex, float>> set;
    int n = 0;
    const float specials[] = {-1.5f, 1e-30f, 3.4e38f, 0.51f, 12345.678f, -0.0f};
    for (tw::plugin::ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p) {
        const auto& entry = parameterEntry(p);
        if (!entry.written() || !entry.storedByName()) continue;
        float v;
        if (entry.inputPort >= 0) {
            // 7 and 159 share no factor, so consecutive n run through the outputs 0 to 158 before
            // one repeats. n = 75 would give 525 % 159 = 48, which the next line turns into 47,
            // since an output without an identifier cannot be saved by name.
            v = static_cast<float>((n * 7) % 159);
            if (v == 48.0f) v = 47.0f; // the one output without an identifier
        } else {
            // Every ninth n takes the next special, so n = 0 gives -1.5 and n = 9 gives 1e-30. The
            // rest grow with n, as n = 10 gives 0.0101, so that swapped words show up.
            v = n % 9 == 0 ? specials[(n / 9) % 6] : 0.001f * static_cast<float>(n) + 0.0001f;
        }
        ++n;
        set.emplace_back(p, v);
        weaver->setParameter(p, v);
    }
    ASSERT_EQ(weaver->savePatch(), 0);
    const std::string saved = slurp(patchFile());
    // Taken from the record and not from v, because setParameter may limit a value before it is
    // stored.
    const auto expected = words();

    // Scramble the program, then load the file back.
    for (const auto& [p, v] : set)
        weaver->setParameter(p, parameterEntry(p).inputPort >= 0 ? -1.0f : 0.77f);
    // After the scramble, a word that the load fails to restore still holds 0.77 or -1 and is
    // caught below.
    ASSERT_EQ(weaver->loadPatch(), 0);
    const auto loaded = words();
    for (const auto& [p, v] : set) {
        const auto w = static_cast<std::size_t>(parameterEntry(p).byNameWord);
        // A value comes back as the float nearest to its six-digit text.
        char text[tw::plugin::kExponentTextSize];
        // The text has six decimals, so a stored 12345.678f is written as 1.234568e+04 and returns
        // as 12345.68f. The expected value takes the same way.
        tw::plugin::formatExponent(expected[w], text);
        const float fromText = static_cast<float>(std::strtod(text, nullptr));
        // Bits are compared because == would accept 0.0 in place of -0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(loaded[w]), std::bit_cast<std::uint32_t>(fromText))
            << parameterEntry(p).identifier << " " << v;
        if (parameterEntry(p).inputPort >= 0) {
            // A cable travels as its output's name, so its number comes back exactly, without
            // rounding.
            EXPECT_EQ(loaded[w], v);
        }
    }
    // A second save without changes writes the same bytes.
    ASSERT_EQ(weaver->savePatch(), 0);
    // This also shows that the floats read from the text print as that same text again, so
    // repeated saves do not drift.
    EXPECT_EQ(slurp(patchFile()), saved);
}

TEST_F(PatchFileTest, CableHoldingBypassIsWrittenNoneAndReadsBackUnplugged) {
    start();
    // -2 is the bypass value. The file has no word of its own for it, so the parameter returns as
    // -1, while the cable next to it keeps output 94.
    weaver->setParameter(588, -2.0f); // IN_FM1_OSC1
    weaver->setParameter(589, 94.0f);
    ASSERT_EQ(weaver->savePatch(), 0);
    const std::string text = slurp(patchFile());
    // The leading newline ties the identifier to the start of a line, and the trailing one shows
    // that nothing follows None.
    EXPECT_NE(text.find("\nIN_FM1_OSC1 None\n"), std::string::npos);
    EXPECT_NE(text.find(" OUT_LFO1_SIN\n"), std::string::npos);
    ASSERT_EQ(weaver->loadPatch(), 0);
    EXPECT_EQ(weaver->getParameter(588), -1.0f);
    EXPECT_EQ(weaver->getParameter(589), 94.0f);
    // The load must plug the cable itself, not merely store the output's number in the parameter.
    EXPECT_EQ(weaver->getInputSource(CWeaver::inputPortOfParameter(589)), 94);
}

TEST_F(PatchFileTest, ReaderToleratesWhatOtherToolsWrite) {
    start();
    // Lines end in CRLF, except the last, which has no line end at all. The bank name is longer
    // than the 255 letters tried in the header test.
    spit(patchFile(), "Nom du fichier      : " + std::string(300, 'b') +
                          "\r\n"
                          "# a comment line with words TEMPS_ATTAQUE_VCA1 9\r\n"
                          "@ATTR colour=red\r\n"
                          "@ATTR colour=blue\r\n"
                          "@ATTR noequals\r\n"
                          "Nom de l'instrument : ignored\r\n"
                          "FREQ_FILTRE1 2.5e-1\r\n"
                          "UNKNOWN_IDENTIFIER 0.3\r\n"
                          "TEMPS_DECAY_VCA1 0.4\r\n"
                          "TEMPS_DECAY_VCA1 0.6\r\n"
                          "IN_FM1_OSC1 OUT_TRIGG_ON_CLAVIER\r\n"
                          "IN_FM2_OSC1 None\r\n"
                          "IN_FM3_OSC1 OUT_NOT_A_PORT\r\n"
                          "TEMPS_ATTAQUE_VCA1 notanumber\r\n"
                          "# 0.9\r\n"
                          "VOLUME_VCA1 1.25e-01\r\n"
                          "RES_FILTRE1 7");
    // Whatever start() sent is dropped, so the notices searched below come from the load.
    tap.clear();
    ASSERT_EQ(weaver->loadPatch(), 0);
    const auto id = [](std::string_view name) {
        tw::plugin::ParameterIndex index = -1;
        tw::plugin::findParameter(name, index);
        return index;
    };
    EXPECT_EQ(weaver->getParameter(id("FREQ_FILTRE1")), 0.25f);
    // Of two lines for one parameter the later wins, the opposite of the rule for attributes.
    EXPECT_EQ(weaver->getParameter(id("TEMPS_DECAY_VCA1")), 0.6f);
    EXPECT_EQ(weaver->getParameter(id("IN_FM1_OSC1")), 77.0f);
    EXPECT_EQ(weaver->getParameter(id("IN_FM2_OSC1")), -1.0f);
    // An unknown output name leaves the cable unplugged and does not fail the load.
    EXPECT_EQ(weaver->getParameter(id("IN_FM3_OSC1")), -1.0f);
    EXPECT_EQ(weaver->getParameter(id("TEMPS_ATTAQUE_VCA1")), 0.0f);
    // After the first parameter a "#" word is an unknown identifier that takes "0.9" as value.
    EXPECT_EQ(weaver->getParameter(id("VOLUME_VCA1")), 0.125f);
    // A value beyond what the parameter can mean is limited as setParameter limits it.
    EXPECT_EQ(weaver->getParameter(id("RES_FILTRE1")), 1.0f);
    // Missing parameters keep the default program's values.
    EXPECT_EQ(weaver->getParameter(id("VOLUME_VCA2")), 0.3f);
    // Input port 0 belongs to IN_FM1_OSC1, and 77 is OUT_TRIGG_ON_CLAVIER.
    EXPECT_EQ(weaver->getInputSource(0), 77);
    // The attribute: the first value of a name wins.
    PresetNode* node = gPresetManager->bank(0)->subBank(0)->preset(0);
    // The line without "=" and the second colour both add nothing, which leaves one attribute.
    ASSERT_EQ(node->attributes().count(), 1);
    EXPECT_STREQ(node->attributes().at(0)->value(), "red");
    // The editor hears of each parameter the load changed, with its new value.
    for (const char* name : {"FREQ_FILTRE1", "TEMPS_DECAY_VCA1", "VOLUME_VCA1", "RES_FILTRE1"}) {
        // Searched from the end, because a parameter may be announced more than once and the last
        // notice must carry the final value.
        const auto heard = std::find_if(tap.notices.rbegin(), tap.notices.rend(),
                                        [&](const auto& n) { return n.index == id(name); });
        ASSERT_NE(heard, tap.notices.rend()) << name;
        EXPECT_EQ(heard->value, weaver->getParameter(id(name))) << name;
    }
}

// The names x and y in the file are not taken over. Parameter 0 is first moved to 0.9, so its
// return to 0.0 proves that the load reset it.
TEST_F(PatchFileTest, HeaderOnlyFileLoadsTheDefaultProgramWithTheSelectionsNames) {
    start();
    weaver->setParameter(0, 0.9f);
    spit(patchFile(), "Nom du fichier      : x\nNom de la banque    : y\n");
    host().calls.clear();
    ASSERT_EQ(weaver->loadPatch(), 0);
    EXPECT_EQ(host().count(audioMasterUpdateDisplay), 1);
    EXPECT_EQ(weaver->getParameter(0), 0.0f);
    EXPECT_STREQ(weaver->presetSelection().currentPresetName, "Default_Preset");
}

// A return of 1 has to mean that nothing was touched. The edited parameter and the plugged cable
// differ from the defaults, so a load that reset the program before opening the file would be
// caught.
TEST_F(PatchFileTest, FailedLoadLeavesProgramEngineAndEditorAsTheyWere) {
    start();
    weaver->setParameter(0, 0.9f);
    weaver->setParameter(588, 94.0f);
    const auto before = words();
    fs::remove(patchFile());
    tap.clear();
    EXPECT_EQ(weaver->loadPatch(), 1);
    EXPECT_EQ(words(), before);
    EXPECT_TRUE(tap.messages.empty());
    EXPECT_TRUE(tap.notices.empty());
    EXPECT_EQ(weaver->getInputSource(0), 94);
}

TEST_F(PatchFileTest, FailedSaveReportsAndKeepsTheOldFile) {
    start();
    const std::string before = slurp(patchFile());
    weaver->setParameter(0, 0.9f);
    // The finished file cannot replace the old one: a folder stands in its place.
    fs::remove(patchFile());
    // The folder has content, so even removing it first, which could work on an empty folder, is
    // not possible.
    fs::create_directories(patchFile() / "inside");
    EXPECT_EQ(weaver->savePatch(), 1);
    EXPECT_TRUE(fs::is_directory(patchFile()));
    fs::remove_all(patchFile());
    // A regular file is put back, so that the second failure has only the missing folder as its
    // cause.
    spit(patchFile(), before);
    // The preset's folder is gone: the file cannot be opened.
    fs::remove_all(patchFile().parent_path());
    EXPECT_EQ(weaver->savePatch(), 1);
}

// The pending flag sends the save to a new preset instead of the selected one, and the save clears
// it.
TEST_F(PatchFileTest, SaveWithNewPresetPendingCreatesAndSelectsIt) {
    start();
    weaver->presetSelection().newPresetPending = 1;
    weaver->setParameter(0, 0.5f);
    ASSERT_EQ(weaver->savePatch(), 0);
    const auto& s = weaver->presetSelection();
    EXPECT_EQ(s.newPresetPending, 0);
    EXPECT_STREQ(s.currentPresetName, "Default0");
    EXPECT_STREQ(s.savedPresetName, "Default0");
    ASSERT_EQ(weaver->getPresetCount(0, 0), 2);
    // The index is asked for and not assumed, since the new preset may stand before or after the
    // old one. With two presets the other is 1 - k.
    const int k = weaver->getCurrentPreset();
    EXPECT_EQ(gPresetManager->getPresetName(0, 0, k), "Default0");
    const std::string text = slurp(patchFile(0, 0, k));
    EXPECT_EQ(lines(text).at(2), "Nom de l'instrument : Default0");
    EXPECT_NE(text.find("\nTEMPS_ATTAQUE_VCA1 5.000000e-01\n"), std::string::npos);
    // The selector's value is the index divided by the count, so k = 1 of 2 gives 0.5.
    EXPECT_EQ(weaver->getParameter(698), static_cast<float>(k) / 2.0f);
    // The other preset's file is untouched.
    EXPECT_EQ(lines(slurp(patchFile(0, 0, 1 - k))).at(3), "TEMPS_ATTAQUE_VCA1 0.000000e+00");
}

TEST_F(PatchFileTest, SavingThroughAllWritesThePresetItStandsFor) {
    start();
    // Select the All pseudo-bank (the last of two) through the selector parameters.
    const int all = gPresetManager->bankCount();
    // bankCount() is one past the last real bank and serves as the index of All. With one bank the
    // selector has two steps, so the value is 1 / 2 = 0.5.
    weaver->setParameter(696, static_cast<float>(all) / static_cast<float>(all + 1));
    const auto& s = weaver->presetSelection();
    ASSERT_EQ(weaver->getCurrentBank(), all);
    ASSERT_EQ(weaver->loadPatch(), 0);
    EXPECT_STREQ(s.currentBankName, "All");
    weaver->setParameter(0, 0.25f);
    ASSERT_EQ(weaver->savePatch(), 0);
    // The selection stays on All, yet the file's header must carry the real bank's name.
    EXPECT_EQ(weaver->getCurrentBank(), gPresetManager->bankCount());
    const auto text = lines(slurp(patchFile()));
    EXPECT_EQ(text.at(0), "Nom du fichier      : Default_Bank");
    EXPECT_EQ(text.at(3), "TEMPS_ATTAQUE_VCA1 2.500000e-01");
    EXPECT_EQ(gPresetManager->getBankName(0), "Default_Bank");
}

TEST_F(PatchFileTest, KeepingParametersChangesOnlyTheSelection) {
    start();
    weaver->presetSelection().newPresetPending = 1;
    ASSERT_EQ(weaver->savePatch(), 0); // a second preset, "Default0"
    // The save selected the preset it made, so the other one is Default_Preset.
    const int other = 1 - weaver->getCurrentPreset();
    weaver->setParameter(0, 0.9f);
    weaver->setKeepParameters(true);
    weaver->setParameter(698, static_cast<float>(other) / 2.0f);
    ASSERT_EQ(weaver->getCurrentPreset(), other);
    // Taken after the selector moved, so that this change is not counted against the load.
    const auto before = words();
    ASSERT_EQ(weaver->loadPatch(), 0);
    EXPECT_STREQ(weaver->presetSelection().currentPresetName, "Default_Preset");
    const auto after = words();
    // Words 1 to 817 are the parameters' range. Word 0 and the words from 818 on are left out,
    // because the path starting there does change.
    for (std::size_t w = 1; w <= 817; ++w)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(after[w]), std::bit_cast<std::uint32_t>(before[w]))
            << w;
    void* data = nullptr;
    weaver->getChunk(&data);
    EXPECT_STREQ(static_cast<const char*>(data) + 3272,
                 "Default_Bank/Default_SubBank/Default_Preset");
}

// The file is emptied before start(), so creating the instance must already cope with it. Each
// cable has to be -1 and not 0, because 0 is itself an output number.
TEST_F(PatchFileTest, EmptyPatchOfANewInstanceLeavesEveryCableUnplugged) {
    spit(patchFile(), "");
    start();
    for (tw::plugin::ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p) {
        const tw::plugin::InputPortId port = CWeaver::inputPortOfParameter(p);
        if (port < 0) continue;
        EXPECT_EQ(weaver->getParameter(p), -1.0f) << p;
        EXPECT_EQ(weaver->getInputSource(port), -1) << p;
    }
}

} // namespace
