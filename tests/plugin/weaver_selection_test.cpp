// Preset selection and the edits of the shared tree through in-process instances over a real
// store in a temporary install: queries, selectors, wrapping, rename, delete, new entries, the
// program's preset path, and a second instance seeing the first one's edits.
#include "tests/plugin/weaver_fixture.h"

#include "tests/plugin/sine_patch.h"

#include "presets/factory/factory_banks.h"
#include "presets/preset_file_error.h"
#include "presets/preset_library_settings.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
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
    // Another process with a library of its own runs body; its result is the exit status.
    int otherProcess(const std::function<int(PresetManager&)>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            PresetLibrarySettings settings("TarnWeave2", "TARN");
            settings.setInstallLookup(kRegistryKey, "not installed");
            int r = 1;
            {
                PresetManager other(&settings);
                r = body(other);
            }
            ::_exit(r);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    // Another process adds the preset AAA, which sorts first, with the patch "other".
    int addFirstPresetElsewhere() {
        return otherProcess([](PresetManager& other) {
            char name[256] = "AAA";
            if (other.addPreset(name, 0, 0) != kFileOk) return 1;
            auto f = other.openParametersForWrite(0, 0, 0);
            return f && f->write("other", 1, 5) == kFileOk && f->close() == kFileOk ? 0 : 2;
        });
    }
    // Every patch file of sub-bank (0, 0) by preset name, as the store holds them.
    std::map<std::string, std::string> patches() {
        std::map<std::string, std::string> out;
        for (int k = 0; fs::exists(patchFile(0, 0, k)); ++k)
            out[slurp(install / "save" / "P0" / "B0" / ("I" + std::to_string(k)) / "NomInstrument")
                    .c_str()] = slurp(patchFile(0, 0, k));
        return out;
    }
    void sendMidi(std::vector<VstMidiEvent> list) {
        sendEvents(*weaver, std::move(list));
        // The changes take effect at their frames, as the block is processed.
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        weaver->processReplacing(nullptr, outputs, 64);
    }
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
        EXPECT_EQ(weaver->getSelectionState(),
                  named ? CWeaver::SelectionState::SoundDiffers : CWeaver::SelectionState::Saved)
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

// Another process changed the store; the browser's choice by the index its menu shows (the tree
// before that change) selects and loads the entry shown there, and a save as over it writes
// that entry and no other.
TEST_F(WeaverSelectionTest, TheBrowsersChoiceAfterAnotherProcesssChangeIsTheEntryShown) {
    makePresets(3); // Default0, Default1, Default_Preset
    weaver->selectPreset(0);
    ASSERT_EQ(addFirstPresetElsewhere(), 0);
    // The menu shows the tree once the change reached the instance (its loader polls the store).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (weaver->getPresetCount(0, 0) != 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(weaver->getPresetCount(0, 0), 4) << "the change reached the instance";
    const std::string shown = presetName(1);
    ASSERT_EQ(shown, "Default0");
    weaver->selectPresetPath(0, 0, 1);
    EXPECT_EQ(weaver->getSelectedName(2), shown);
    EXPECT_EQ(presetName(weaver->getCurrentPreset()), shown);
    EXPECT_FLOAT_EQ(marker(), markers[shown]);
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Saved);

    // Save as over Default1, chosen from the menu of the tree now shown.
    const std::string target = presetName(2);
    ASSERT_EQ(target, "Default1");
    auto before = patches();
    mark(0.55f);
    weaver->setKeepParameters(true);
    weaver->selectPresetPath(0, 0, 2);
    weaver->setKeepParameters(false);
    ASSERT_EQ(weaver->savePatch(), 0);
    auto after = patches();
    EXPECT_NE(after[target], before[target]);
    after.erase(target);
    before.erase(target);
    EXPECT_EQ(after, before) << "no other preset changed";
}

// A program change names a preset by its number in the order of the tree as the process last
// read it: once another process's change has reached the instance (its loader polls the store),
// the preset of that number is selected and its own sound loaded, so a save writes that preset
// and no other.
TEST_F(WeaverSelectionTest, AProgramChangeAfterAnotherProcesssChangeLoadsThePresetItNames) {
    makePresets(3);
    weaver->selectPreset(0);
    ASSERT_EQ(addFirstPresetElsewhere(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (weaver->getPresetCount(0, 0) != 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(weaver->getPresetCount(0, 0), 4) << "the change reached the instance";
    ASSERT_TRUE(weaver->waitForPresetImages(std::chrono::seconds(10)));
    sendMidi({midiEvent(0xC0, 2, 0)}); // AAA, Default0, Default1, Default_Preset
    EXPECT_EQ(weaver->getSelectedName(2), "Default1");
    EXPECT_EQ(presetName(weaver->getCurrentPreset()), "Default1");
    EXPECT_FLOAT_EQ(marker(), markers["Default1"]);
    auto before = patches();
    mark(0.66f);
    ASSERT_EQ(weaver->savePatch(), 0);
    auto after = patches();
    EXPECT_NE(after["Default1"], before["Default1"]);
    after.erase("Default1");
    before.erase("Default1");
    EXPECT_EQ(after, before) << "no other preset changed";
}

// The selected preset deleted or renamed by another instance or another process: the instance
// keeps its name and says it is gone, never takes the neighbour; rename, delete and load of it
// are refused, and nothing of the store changes through it.
TEST_F(WeaverSelectionTest, ASelectedPresetGoneElsewhereIsNeverTheNeighbour) {
    struct Case {
        const char* what;
        bool process;
        bool rename;
    };
    const Case cases[] = {{"deleted by an instance", false, false},
                          {"renamed by an instance", false, true},
                          {"deleted by a process", true, false},
                          {"renamed by a process", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        weaver.reset();
        fs::remove_all(install);
        ASSERT_EQ(makeTestInstall(install, TW_VELFFCT_PATH), "");
        weaver = make();
        ASSERT_NE(weaver, nullptr);
        makePresets(3);
        weaver->selectPreset(1); // Default1
        mark(0.91f);             // an edit, not saved
        if (c.process) {
            ASSERT_EQ(otherProcess([&](PresetManager& other) {
                          return c.rename ? -other.renamePreset("Moved", 0, 0, 1)
                                          : -other.deletePreset(0, 0, 1);
                      }),
                      0);
        } else {
            auto other = make();
            ASSERT_NE(other, nullptr);
            ASSERT_EQ(
                c.rename ? other->renamePreset("Moved", 0, 0, 1) : other->deletePreset(0, 0, 1), 0);
        }
        const auto before = patches();
        EXPECT_EQ(weaver->renamePreset("Fresh", 0, 0, weaver->getCurrentPreset()), kEntryGone);
        EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Gone);
        EXPECT_EQ(weaver->getSelectedName(2), "Default1");
        EXPECT_EQ(weaver->getCurrentPreset(), -1);
        EXPECT_EQ(weaver->deletePreset(0, 0, weaver->getCurrentPreset()), kEntryGone);
        EXPECT_EQ(weaver->loadPatch(), 1);
        EXPECT_FLOAT_EQ(marker(), 0.91f) << "the sound stays";
        EXPECT_EQ(patches(), before);
        // Choosing again from the menu selects what it shows.
        weaver->selectPresetPath(0, 0, 0);
        EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Saved);
        EXPECT_EQ(weaver->getSelectedName(2), presetName(0));
    }
}

// A restored program finds its preset again by the path's names when a bank that sorts first
// moved the positions its selector words hold; a path that names no entry leaves the words'
// entry selected under its own names, shown as not holding its sound.
TEST_F(WeaverSelectionTest, ARestoredProgramIsFoundByItsNamesOrShownAsNotItsEntrysSound) {
    makePresets(3);
    weaver->selectPreset(1);
    void* data = nullptr;
    const VstInt32 size = weaver->getChunk(&data);
    std::vector<char> saved(static_cast<char*>(data), static_cast<char*>(data) + size);
    auto other = make();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->saveAsNewBank(), 0); // Default0, before Default_Bank
    ASSERT_EQ(weaver->getBankName(0), "Default0");

    ASSERT_EQ(weaver->setChunk(saved.data(), size), 0);
    EXPECT_EQ(weaver->getBankName(weaver->getCurrentBank()), "Default_Bank");
    EXPECT_EQ(weaver->getPresetName(weaver->getCurrentBank(), weaver->getCurrentSubBank(),
                                    weaver->getCurrentPreset()),
              "Default1");
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Saved);

    // The preset renamed meanwhile: the words' entry, under its own names, not as its sound.
    ASSERT_EQ(other->renamePreset("Elsewhere", 1, 0, 1), 0);
    ASSERT_EQ(weaver->setChunk(saved.data(), size), 0);
    const int bank = weaver->getCurrentBank();
    const int subBank = weaver->getCurrentSubBank();
    EXPECT_EQ(weaver->getSelectedName(0), weaver->getBankName(bank));
    EXPECT_EQ(weaver->getSelectedName(2),
              weaver->getPresetName(bank, subBank, weaver->getCurrentPreset()));
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::SoundDiffers);
}

// Bank select and sub-bank select move the selection without loading; the program change that
// follows loads the preset of the whole selection even when its number is the one selected
// before, and a program change to the preset that plays loads nothing.
TEST_F(WeaverSelectionTest, AProgramChangeAfterBankSelectsLoadsTheWholeSelection) {
    weaver.reset();
    std::string why;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, why);
    ASSERT_FALSE(banks.empty()) << why;
    std::vector<std::string> added;
    ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, why), 0) << why;
    weaver = make();
    ASSERT_NE(weaver, nullptr);
    auto reference = make();
    ASSERT_NE(reference, nullptr);
    reference->selectPresetPath(1, 7, 0);
    ASSERT_EQ(reference->getSelectedName(2), "Glass_Pad");
    auto parameters = [](CWeaver& w) {
        std::vector<float> out;
        for (int p = 0; p < 696; ++p)
            out.push_back(w.getParameter(p));
        return out;
    };

    sendMidi({midiEvent(0xB0, 0, 2), midiEvent(0xB0, 32, 8)});
    EXPECT_EQ(weaver->getSelectedName(2), "Glass_Pad");
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::SoundDiffers);
    EXPECT_NE(parameters(*weaver), parameters(*reference)) << "a bank select loads nothing";
    sendMidi({midiEvent(0xC0, 0, 0)});
    EXPECT_EQ(weaver->getSelectedName(0), "Factory");
    EXPECT_EQ(weaver->getSelectedName(1), "Pads");
    EXPECT_EQ(parameters(*weaver), parameters(*reference));
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Saved);
    // Again: the preset that plays, so an edit stays.
    mark(0.12f);
    sendMidi({midiEvent(0xC0, 0, 0)});
    EXPECT_FLOAT_EQ(marker(), 0.12f);
}

// A process stopped inside a change of the store (a debugger, a frozen host) holds its lock: a
// new instance still opens at once, with the library as last read, and catches up with the
// store once the lock is free.
TEST_F(WeaverSelectionTest, AStoreLockedByAStoppedProcessHoldsNoInstanceUp) {
    weaver.reset(); // the next instance creates the process's library
    ASSERT_EQ(addFirstPresetElsewhere(), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open((install / "twbt.dat.lock").c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    // The holder goes, whatever the test finds.
    struct Holder {
        pid_t pid;
        ~Holder() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } guard{holder};
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    const auto start = std::chrono::steady_clock::now();
    weaver = make();
    const auto opened = std::chrono::steady_clock::now() - start;
    ASSERT_NE(weaver, nullptr);
    EXPECT_LT(opened, std::chrono::seconds(1)) << "the instance opens while the store is locked";

    ::kill(holder, SIGCONT);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (presetName(0) != "AAA" && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(presetName(0), "AAA") << "the library caught up with the store";
}

// The store lock taken by a second open of the lock file: this process's library finds the
// store busy until the holder goes, as it finds it while another process holds it.
struct StoreHolder {
    explicit StoreHolder(const fs::path& install)
        : fd(::open((install / "twbt.dat.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~StoreHolder() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// Another process, holding the store, moved every bank folder one place on (as an import of a
// bank that sorts first does) and put a bank with a preset of the same sub-bank and preset
// names, another sound, first. A new instance made meanwhile reads the tree as the cache last
// held it: a program change and an editor load there still load the named preset's program.
TEST_F(WeaverSelectionTest, LoadsFindThePresetByItsNamesWhileAnotherProcessRenumberedTheBanks) {
    makePresets(3);
    const std::string bank = weaver->getBankName(0);
    const std::string subBank = weaver->getSubBankName(0, 0);
    int k = 1; // a new instance plays preset 0: a program change to it would load nothing
    while (markers.count(presetName(k)) == 0)
        ++k;
    const std::string preset = presetName(k);
    const float expected = markers[preset];
    const int count = weaver->getPresetCount(0, 0);
    weaver.reset(); // the library goes with its last instance; the cache holds the tree
    const fs::path save = install / "save";
    {
        StoreHolder holder(install);
        ASSERT_GE(holder.fd, 0);
        int banks = 0;
        while (fs::exists(save / ("P" + std::to_string(banks))))
            ++banks;
        for (int i = banks; i > 0; --i)
            fs::rename(save / ("P" + std::to_string(i - 1)), save / ("P" + std::to_string(i)));
        const fs::path first = save / "P0";
        spit(first / "NomPreset", "AAA_Bank");
        fs::create_directories(first / "B0");
        spit(first / "B0" / "NomBanque", subBank);
        for (int n = 0; n < count; ++n) {
            const fs::path folder = first / "B0" / ("I" + std::to_string(n));
            fs::create_directories(folder);
            spit(folder / "NomInstrument", n == k ? preset : "Other" + std::to_string(n));
            spit(folder / "Parametres", "VOLUME_GENERAL 9.000000e-01\n");
        }

        weaver = make();
        ASSERT_NE(weaver, nullptr);
        ASSERT_EQ(weaver->getBankName(0), bank) << "the tree as last read";
        ASSERT_EQ(weaver->getPresetName(0, 0, k), preset);
        mark(0.5f);
        sendMidi({midiEvent(0xB0, 0, 1), midiEvent(0xB0, 32, 1), midiEvent(0xC0, k, 0)});
        EXPECT_EQ(weaver->getSelectedName(2), preset);
        EXPECT_FLOAT_EQ(marker(), expected) << "a program change";
        mark(0.5f);
        weaver->selectPresetPath(0, 0, k);
        EXPECT_FLOAT_EQ(marker(), expected) << "an editor load";
    }
}

// The host restores a program while another process holds the store and no cache was left; the
// session's MIDI selects the same preset again (bank select, sub-bank select, program change)
// before its note, as a region does: the instance plays the restored program, and goes on
// playing it once the store is read.
TEST_F(WeaverSelectionTest, ARestoredProgramPlaysWhileTheStoreIsLockedAndTheCacheIsGone) {
    // The sound: a preset of a second bank.
    ASSERT_EQ(weaver->saveAsNewBank(), 0);
    for (const Setting& setting : sinePatchSettings())
        weaver->setParameter(parameter(setting.identifier), setting.value);
    ASSERT_EQ(weaver->renameBank("ZZZ_Bank", weaver->getCurrentBank()), 0); // sorts last; saves
    const int bank = weaver->getCurrentBank();
    ASSERT_GE(bank, 1);
    void* data = nullptr;
    const VstInt32 size = weaver->getChunk(&data);
    const std::string chunk(static_cast<const char*>(data), static_cast<std::size_t>(size));
    weaver.reset();
    auto peakOfNote = [bank](CWeaver& w) {
        sendEvents(w, {midiEvent(0xB0, 0, bank + 1, 0), midiEvent(0xB0, 32, 1, 0),
                       midiEvent(0xC0, 0, 0, 0), midiEvent(0x90, 69, 100, 0)});
        std::vector<float> left(512), right(512);
        float* outputs[2] = {left.data(), right.data()};
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block) {
            w.processReplacing(nullptr, outputs, 512);
            for (const float x : left)
                peak = std::max(peak, std::fabs(x));
        }
        weaver_test::sendMidi(w, 0x80, 69, 0);
        return peak;
    };
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "cache emptied" : "cache removed");
        std::unique_ptr<CWeaver> restored;
        {
            StoreHolder holder(install);
            ASSERT_GE(holder.fd, 0);
            fs::remove(install / "twbt.dat");
            if (emptied) spit(install / "twbt.dat", "");
            restored = make();
            ASSERT_NE(restored, nullptr);
            std::string bytes = chunk;
            ASSERT_EQ(restored->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size())), 0);
            restored->resume();
            EXPECT_GT(peakOfNote(*restored), 0.5f) << "while the store is locked";
        }
        // The store is read: the library catches up, the program stays.
        ASSERT_TRUE(restored->waitForPresetImages(std::chrono::seconds(10)));
        EXPECT_GT(peakOfNote(*restored), 0.5f) << "once the store was read";
    }
}

} // namespace
