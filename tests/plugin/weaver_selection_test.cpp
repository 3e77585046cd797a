// Preset selection and the edits of the shared tree through in-process instances over a real
// store in a temporary install: queries, selectors, wrapping, rename, delete, new entries, the
// program's preset path, and a second instance seeing the first one's edits.
#include "tests/plugin/weaver_fixture.h"

#include "presets/preset_library_settings.h"

#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace weaver_test;

class WeaverSelectionTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        weaver = make();
        ASSERT_NE(weaver, nullptr);
    }
    void TearDown() override {
        weaver.reset();
        InstallFixture::TearDown();
    }
    // The current program's master volume as a marker of which patch was loaded.
    void mark(float v) { weaver->setParameter(342, v); }
    float marker() { return weaver->getParameter(342); }
    // n presets in sub-bank (0, 0); each new one is saved with its own marker.
    void makePresets(int n) {
        for (int k = weaver->getPresetCount(0, 0); k < n; ++k) {
            weaver->saveAsNewPreset();
            const float m = static_cast<float>(k) / 10.0f;
            mark(m);
            weaver->savePatch();
            markers[weaver->presetSelection().currentPresetName] = m;
        }
    }
    std::map<std::string, float> markers;
    std::string presetName(int k) { return weaver->getPresetName(0, 0, k); }
    std::unique_ptr<CWeaver> weaver;
};

TEST_F(WeaverSelectionTest, QueriesAnswerForRealBanksAllAndMissingEntries) {
    const int banks = weaver->getBankCount();
    ASSERT_GE(banks, 2); // at least one real bank and All
    struct Case {
        int bank;
        const char* name;
        bool user;
    };
    const Case cases[] = {{banks - 1, "All", false}, {banks, "Error", false}, {-1, "Error", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(weaver->getBankName(c.bank), c.name) << c.bank;
        EXPECT_EQ(weaver->isUserBank(c.bank), c.user) << c.bank;
    }
    EXPECT_EQ(weaver->getSubBankCount(banks), 0);
    EXPECT_EQ(weaver->getPresetCount(0, 99), -1);
    EXPECT_EQ(weaver->getSubBankName(0, 99), "Error");
    EXPECT_TRUE(weaver->bankNameExists(weaver->getBankName(0).c_str()));
    EXPECT_FALSE(weaver->bankNameExists("no such bank"));
    EXPECT_TRUE(weaver->subBankNameExists(weaver->getSubBankName(0, 0).c_str(), 0));
    EXPECT_FALSE(weaver->subBankNameExists(weaver->getSubBankName(0, 0).c_str(), banks));
    EXPECT_TRUE(weaver->presetNameExists(presetName(0).c_str(), 0, 0));
    EXPECT_FALSE(weaver->presetNameExists(presetName(0).c_str(), 0, 99));
}

TEST_F(WeaverSelectionTest, SelectorValuesMoveTheSelectionWithoutLoading) {
    makePresets(4);
    weaver->selectPreset(0);
    mark(0.77f); // not saved: a load would replace it
    struct Case {
        float value;
        int preset;
    };
    const Case cases[] = {{0.6f, 2}, {1.0f, 3},   {0.0f, 0},  {-0.5f, 0},
                          {7.0f, 3}, {0.124f, 0}, {0.125f, 1}};
    for (const auto& c : cases) {
        weaver->setParameter(698, c.value);
        EXPECT_EQ(weaver->getCurrentPreset(), c.preset) << c.value;
    }
    EXPECT_EQ(marker(), 0.77f);
}

TEST_F(WeaverSelectionTest, SelectWrapsAndLoads) {
    makePresets(3);
    struct Case {
        int asked, selected;
    };
    const Case cases[] = {{-1, 2}, {3, 0}, {1, 1}, {2, 2}};
    for (const auto& c : cases) {
        weaver->selectPreset(c.asked);
        EXPECT_EQ(weaver->getCurrentPreset(), c.selected) << c.asked;
        const std::string name = presetName(c.selected);
        EXPECT_EQ(weaver->presetSelection().savedPresetName, name);
        if (markers.count(name) != 0) {
            EXPECT_FLOAT_EQ(marker(), markers[name]) << name;
        }
        EXPECT_FLOAT_EQ(weaver->getParameter(698), c.selected / 3.0f);
    }
}

TEST_F(WeaverSelectionTest, DeletingTheSelectedPresetSelectsTheFirstAndAnotherKeepsTheSelection) {
    makePresets(4);
    weaver->selectPreset(2);
    const std::string kept = presetName(2);
    // Another one, before the selected: the selection is found again by its name.
    ASSERT_EQ(weaver->deletePreset(0, 0, 1), 0);
    EXPECT_EQ(weaver->getPresetCount(0, 0), 3);
    EXPECT_EQ(weaver->getCurrentPreset(), 1);
    EXPECT_EQ(presetName(1), kept);
    // The selected one: preset 0 is selected and loaded.
    mark(0.9f);
    ASSERT_EQ(weaver->deletePreset(0, 0, 1), 0);
    EXPECT_EQ(weaver->getCurrentPreset(), 0);
    EXPECT_NE(marker(), 0.9f);
    EXPECT_EQ(weaver->presetSelection().currentPresetName, presetName(0));
}

TEST_F(WeaverSelectionTest, TheLastEntryOfAParentAndTheLastUserBankAreNotDeleted) {
    ASSERT_EQ(weaver->getPresetCount(0, 0), 1);
    EXPECT_EQ(weaver->deletePreset(0, 0, 0), -1);
    EXPECT_EQ(weaver->deleteSubBank(0, 0), -1);
    EXPECT_EQ(weaver->deleteBank(0), -1);
    EXPECT_EQ(weaver->getPresetCount(0, 0), 1);
    EXPECT_TRUE(fs::exists(patchFile(0, 0, 0)));
    // With a second user bank, the selected one can go: the selection moves to bank 0.
    weaver->saveAsNewBank();
    const int banks = weaver->getBankCount();
    ASSERT_EQ(banks, 3);
    const int selected = weaver->getCurrentBank();
    EXPECT_EQ(weaver->deleteBank(selected), 0);
    EXPECT_EQ(weaver->getBankCount(), 2);
    EXPECT_EQ(weaver->getCurrentBank(), 0);
}

TEST_F(WeaverSelectionTest, RenameResortsAndKeepsTheSelectionOnItsEntry) {
    makePresets(3);
    weaver->selectPreset(1);
    const std::string selected = presetName(1);
    // Another preset renamed to sort first: the selection follows its own entry.
    ASSERT_EQ(weaver->renamePreset("AAA first", 0, 0, 2), 0);
    EXPECT_EQ(presetName(0), "AAA first");
    EXPECT_EQ(presetName(weaver->getCurrentPreset()), selected);
    // The selected one renamed to sort last: it stays selected and its patch is written.
    mark(0.66f);
    ASSERT_EQ(weaver->renamePreset("zzz last", 0, 0, weaver->getCurrentPreset()), 0);
    EXPECT_EQ(weaver->getCurrentPreset(), 2);
    EXPECT_EQ(presetName(2), "zzz last");
    EXPECT_STREQ(weaver->presetSelection().savedPresetName, "zzz last");
    weaver->selectPreset(0);
    weaver->selectPreset(2);
    EXPECT_FLOAT_EQ(marker(), 0.66f);
    // A name too long is refused and changes nothing.
    EXPECT_EQ(weaver->renamePreset(std::string(300, 'x').c_str(), 0, 0, 2), -1);
    EXPECT_EQ(presetName(2), "zzz last");
}

TEST_F(WeaverSelectionTest, NewEntriesTakeUniqueNames) {
    weaver->saveAsNewPreset();
    weaver->saveAsNewPreset();
    EXPECT_TRUE(weaver->presetNameExists("Default0", 0, 0));
    EXPECT_TRUE(weaver->presetNameExists("Default1", 0, 0));
    EXPECT_STREQ(weaver->presetSelection().currentPresetName, "Default1");
    EXPECT_EQ(presetName(weaver->getCurrentPreset()), "Default1");
    EXPECT_FLOAT_EQ(weaver->getParameter(698),
                    static_cast<float>(weaver->getCurrentPreset()) / 3.0f);
}

TEST_F(WeaverSelectionTest, ThePathSplitsWithinItsField) {
    struct Case {
        std::string path;
        const char *bank, *subBank, *preset;
    };
    const std::string full(64, 'p'); // no terminator within the field
    const Case cases[] = {
        {"A/B/C", "A", "B", "C"},
        {"A/B/C/D", "A", "B", "C/D"},
        {"Alone", "Alone", "", ""},
        {"A/B", "A", "B", ""},
        {"", "", "", ""},
        {"//", "", "", ""},
        {full, full.c_str(), "", ""},
    };
    for (const auto& c : cases) {
        void* data = nullptr;
        const VstInt32 size = weaver->getChunk(&data);
        std::string chunk(static_cast<const char*>(data), static_cast<std::size_t>(size));
        std::memset(chunk.data() + 3272, 0, 64);
        std::memcpy(chunk.data() + 3272, c.path.data(), std::min<std::size_t>(c.path.size(), 64));
        ASSERT_EQ(weaver->setChunk(chunk.data(), size), 0);
        const auto& s = weaver->presetSelection();
        EXPECT_STREQ(s.currentBankName, c.bank) << c.path;
        EXPECT_STREQ(s.currentSubBankName, c.subBank) << c.path;
        EXPECT_STREQ(s.currentPresetName, c.preset) << c.path;
        // None of these names an entry: the selection is the selector words' entry, shown as
        // not holding its own sound, unless no path tells where the sound came from.
        const bool named = c.bank[0] != '\0' || c.subBank[0] != '\0' || c.preset[0] != '\0';
        EXPECT_EQ(weaver->getSelectionState(), named ? CWeaver::SelectionState::SoundDiffers
                                                     : CWeaver::SelectionState::Saved)
            << c.path;
    }
    // A join longer than the field keeps 63 characters and its terminator.
    ASSERT_EQ(weaver->renamePreset(std::string(80, 'n').c_str(), 0, 0, 0), 0);
    void* data = nullptr;
    weaver->getChunk(&data);
    const char* field = static_cast<const char*>(data) + 3272;
    EXPECT_EQ(std::strlen(field), 63u);
}

TEST_F(WeaverSelectionTest, AnotherInstanceSeesTheEditsAndFindsItsSelectionByName) {
    makePresets(3);
    auto other = make();
    ASSERT_NE(other, nullptr);
    other->selectPreset(2);
    const std::string name = other->getPresetName(0, 0, 2);
    ASSERT_EQ(weaver->renamePreset("AAA", 0, 0, 1), 0);
    EXPECT_EQ(other->getPresetName(0, 0, 0), "AAA");
    EXPECT_EQ(other->getPresetName(0, 0, other->getCurrentPreset()), name);
    ASSERT_EQ(weaver->deletePreset(0, 0, 0), 0);
    EXPECT_EQ(other->getPresetCount(0, 0), 2);
    EXPECT_EQ(other->getPresetName(0, 0, other->getCurrentPreset()), name);
    auto* editor = dynamic_cast<tw::plugin::HeadlessEditor*>(other->editorLink());
    ASSERT_NE(editor, nullptr);
    // Without a file, export and import report failure.
    EXPECT_EQ(weaver->exportBank(nullptr), 1);
    EXPECT_EQ(weaver->importBank(nullptr), -1);
}

TEST_F(WeaverSelectionTest, AnotherProcesssEditArrivesThroughItsMarker) {
    makePresets(3);
    weaver->selectPreset(1);
    const std::string selected = presetName(1);
    auto* editor = dynamic_cast<tw::plugin::HeadlessEditor*>(weaver->editorLink());
    ASSERT_NE(editor, nullptr);
    editor->takeListChanged();
    // Another process runs, adds a preset to the store and marks this process.
    PresetManager& library = *gPresetManager;
    spit(install / "running", "");
    spit(install / "running9", "");
    const fs::path added = install / "save" / "P0" / "B0" / "I3";
    fs::create_directories(added);
    fs::copy_file(patchFile(0, 0, 0), added / "Parametres");
    spit(added / "NomInstrument", "FromElsewhere");
    spit(install / ("modified" + std::to_string(library.instanceNumber())), "");
    // Nothing is seen before the editor's idle polls.
    EXPECT_EQ(weaver->getPresetCount(0, 0), 3);
    ASSERT_EQ(library.pollForChanges(), 0);
    EXPECT_EQ(weaver->getPresetCount(0, 0), 4);
    EXPECT_TRUE(weaver->presetNameExists("FromElsewhere", 0, 0));
    EXPECT_EQ(presetName(weaver->getCurrentPreset()), selected);
    EXPECT_TRUE(editor->takeListChanged());
}

// A new preset that cannot be made (a folder of the next number is in the way) writes
// nothing: not the selected preset's file either.
TEST_F(WeaverSelectionTest, AFailedSaveAsNewWritesNothing) {
    makePresets(2);
    weaver->selectPreset(1);
    const std::string before = slurp(patchFile(0, 0, 1));
    fs::create_directories(install / "save" / "P0" / "B0" / "I2");
    mark(0.31f);
    EXPECT_EQ(weaver->saveAsNewPreset(), 1);
    EXPECT_EQ(weaver->getPresetCount(0, 0), 2);
    EXPECT_EQ(slurp(patchFile(0, 0, 1)), before);
    EXPECT_EQ(slurp(patchFile(0, 0, 0)).find("0.31"), std::string::npos);
}

// Another process adds a preset that sorts first, so the selected preset's folder moves up by
// one; the save of this process, whose tree was read before, still reaches the selected one.
TEST_F(WeaverSelectionTest, ASaveAfterAnotherProcesssChangeReachesTheSelectedPreset) {
    makePresets(3);
    weaver->selectPreset(1);
    const std::string selected = presetName(1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PresetLibrarySettings settings("TarnWeave2", "TARN");
        settings.setInstallLookup(kRegistryKey, "not installed");
        int r = 1;
        {
            PresetManager other(&settings);
            char name[256] = "AAA";
            if (other.addPreset(name, 0, 0) == kFileOk) {
                auto f = other.openParametersForWrite(0, 0, 0);
                r = f && f->write("other", 1, 5) == kFileOk && f->close() == kFileOk ? 0 : 2;
            }
        }
        ::_exit(r);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    mark(0.42f);
    ASSERT_EQ(weaver->savePatch(), 0);
    EXPECT_EQ(presetName(weaver->getCurrentPreset()), selected);
    EXPECT_EQ(presetName(0), "AAA");
    EXPECT_EQ(slurp(patchFile(0, 0, 0)), "other");
    weaver->selectPreset(0);
    weaver->selectPreset(2);
    EXPECT_EQ(presetName(2), selected);
    EXPECT_FLOAT_EQ(marker(), 0.42f);
}

} // namespace
