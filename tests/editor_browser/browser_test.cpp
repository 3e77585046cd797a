// The toolbar's preset browser on a real preset library: the menus it builds from the tree,
// selecting, saving and the save-as branches, renaming with its messages, deleting with its
// guards, bank import and export through the scripted file dialogs, the MIDI channel menu, the
// cord switches and tension slider, and a second instance seeing the first one's save.
#include "tests/editor_browser/browser_fixture.h"

#include "editor/n_kick_button.h"
#include "editor/tarn_gui_interface.h"
#include "gui/cables/cable_panel.h"
#include "gui/cables/cable_rope.h"
#include "gui/cables/cable_set_view.h"
#include "gui/controls/current_time.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/horizontal_slider.h"
#include "platform/gui/movie_bitmap.h"
#include "platform/gui/text_edit.h"

#include <chrono>
#include <functional>
#include <map>

namespace browser_test {
namespace {

using Strings = std::vector<std::string>;

class BrowserTest : public BrowserFixture {
protected:
    TarnBar* bar() { return open->bar(); }
    TarnInterface* facade() { return open->facade(); }
    std::int32_t presetCount() { return facade()->getPresetCount(0, 0); }
    // Types text into a name field as a person would: the old text is cleared first.
    void rename(int level, const std::string& text) {
        CTextEdit* field = bar()->getNameField(level);
        field->setText(text.c_str());
        bar()->valueChanged(nullptr, field);
        open->idle();
    }
    // A fresh install and editor, as at the test's start.
    void restart() {
        open.reset();
        fs::remove_all(install);
        ASSERT_EQ(makeTestInstall(install, TW_VELFFCT_PATH), "");
        writeExtraStore();
        open = std::make_unique<OpenEditor>();
        ASSERT_NE(open->bar(), nullptr);
    }
    // Every preset file of the store by "bank/sub-bank/preset" names.
    std::map<std::string, std::string> storeEntries() const {
        std::map<std::string, std::string> out;
        const auto name = [](const fs::path& file) {
            std::string text = slurp(file);
            return text.substr(0, text.find_first_of(std::string(" \n\0", 3)));
        };
        for (const auto& bank : fs::directory_iterator(install / "save")) {
            if (!fs::exists(bank.path() / "NomPreset")) continue;
            for (const auto& sub : fs::directory_iterator(bank.path())) {
                if (!fs::exists(sub.path() / "NomBanque")) continue;
                for (const auto& preset : fs::directory_iterator(sub.path())) {
                    if (!fs::exists(preset.path() / "NomInstrument")) continue;
                    out[name(bank.path() / "NomPreset") + "/" + name(sub.path() / "NomBanque") +
                        "/" + name(preset.path() / "NomInstrument")] =
                        slurp(preset.path() / "Parametres");
                }
            }
        }
        return out;
    }
};

TEST_F(BrowserTest, MenusListTheTreeWithEditEntriesForUserBanksOnly) {
    EXPECT_EQ(entries(bar()->getBankMenu()),
              (Strings{"-", "Default_Bank", "Vintage", "All", "-", "New bank...", "-",
                       "Delete bank \"Default_Bank\""}));
    EXPECT_EQ(entries(bar()->getSubBankMenu(0)),
              (Strings{"Default_SubBank", "-", "New sub-bank...", "-",
                       "Delete sub bank \"Default_SubBank\""}));
    EXPECT_EQ(
        entries(bar()->getPresetMenu(0, 0)),
        (Strings{"Default_Preset", "-", "New preset...", "-", "Delete preset \"Default_Preset\""}));
    // A factory bank: its sub-banks and an empty closing entry, its presets, nothing to edit.
    EXPECT_EQ(entries(bar()->getSubBankMenu(1)), (Strings{"Leads", ""}));
    EXPECT_EQ(entries(bar()->getPresetMenu(1, 0)), (Strings{"Saw", "Square"}));
    // Save as offers the user banks only.
    COptionMenu* saveAs = bar()->getSaveAsMenu();
    EXPECT_EQ(entries(saveAs), (Strings{"Default_Bank", "-", "New bank..."}));
    EXPECT_EQ(entries(saveAs->getSubMenu(0)), (Strings{"Default_SubBank", "-", "New sub-bank..."}));
    EXPECT_EQ(entries(saveAs->getSubMenu(0)->getSubMenu(0)),
              (Strings{"Default_Preset", "-", "New preset..."}));
    EXPECT_EQ(open->presetField(), "Default_Preset");
    EXPECT_EQ(std::string(bar()->getNameField(0)->getText()), "Default_Bank");
}

TEST_F(BrowserTest, SelectingArrowsAndKeysMoveWithinTheSubBank) {
    // Through the bank menu into the factory bank: Vintage / Leads / Square.
    open->choose(kBankMenuX, kMenuY, {2, 0, 1});
    EXPECT_EQ(facade()->getCurrentBank(), 1);
    EXPECT_EQ(facade()->getCurrentPreset(), 1);
    EXPECT_EQ(open->presetField(), "Square");
    // The shown sub-bank and preset menus follow the selection.
    EXPECT_TRUE(bar()->isChild(bar()->getPresetMenu(1, 0)));
    EXPECT_FALSE(bar()->isChild(bar()->getPresetMenu(0, 0)));

    open->driver().click(369, 5); // upper half: previous
    EXPECT_EQ(facade()->getCurrentPreset(), 0);
    open->driver().click(369, 5); // nothing before the first
    EXPECT_EQ(facade()->getCurrentPreset(), 0);
    open->driver().click(369, 20); // lower half: next
    EXPECT_EQ(facade()->getCurrentPreset(), 1);
    // Dragging from the upper to the lower half steps once more, forward.
    open->choose(kPresetMenuX, kMenuY, {0});
    open->driver().drag(369, 5, {CPoint(369, 20)});
    EXPECT_EQ(facade()->getCurrentPreset(), 1);

    EXPECT_TRUE(open->key(VKEY_SUBTRACT));
    EXPECT_EQ(facade()->getCurrentPreset(), 0);
    EXPECT_TRUE(open->key(VKEY_ADD));
    EXPECT_EQ(facade()->getCurrentPreset(), 1);
    open->idle();
    EXPECT_EQ(open->presetField(), "Square");
}

TEST_F(BrowserTest, ModifiedMarkComesWithAnEditAndGoesWithSaveOrSelection) {
    facade()->setParameter(342, 0.25f);
    EXPECT_EQ(open->presetField(), "* Default_Preset");
    open->driver().click(20, 12); // SAVE in a user bank saves
    EXPECT_EQ(open->presetField(), "Default_Preset");
    EXPECT_NE(slurp(patchFile(0, 0, 0)).find("2.500000e-01"), std::string::npos);
    open->idle();

    facade()->setParameter(342, 0.5f);
    open->choose(kPresetMenuX, kMenuY, {0});
    EXPECT_EQ(open->presetField(), "Default_Preset");
}

TEST_F(BrowserTest, SaveInAFactoryBankOpensTheSaveAsMenu) {
    open->choose(kBankMenuX, kMenuY, {2, 0, 0});
    ASSERT_EQ(facade()->getCurrentBank(), 1);
    open->driver().click(20, 12);
    EXPECT_EQ(open->driver().shownMenu(), bar()->getSaveAsMenu());
    open->driver().dismissMenu();
    EXPECT_EQ(facade()->getPresetCount(1, 0), 2);
}

TEST_F(BrowserTest, SaveAsBranchesMakeNewEntriesOrOverwrite) {
    struct Case {
        std::vector<int> path;
        int banks, subBanks, presets; // library, current bank, current sub-bank afterwards
    };
    const int banks = facade()->getBankCount();
    const Case cases[] = {
        {{0, 0, 2}, banks, 1, 2}, // New preset...
        {{0, 0, 0}, banks, 1, 2}, // overwrites the first preset
        {{0, 2}, banks, 2, 1},    // New sub-bank...
        {{2}, banks + 1, 1, 1},   // New bank...
    };
    for (const Case& c : cases) {
        facade()->setParameter(342, 0.125f * static_cast<float>(c.path.size()));
        open->choose(kSaveAsX, kMenuY, c.path);
        const std::int32_t bank = facade()->getCurrentBank();
        EXPECT_EQ(facade()->getBankCount(), c.banks) << c.path.size();
        EXPECT_EQ(facade()->getSubBankCount(bank), c.subBanks) << c.path.size();
        EXPECT_EQ(facade()->getPresetCount(bank, facade()->getCurrentSubBank()), c.presets)
            << c.path.size();
        // The program went into the chosen preset, which is now the current one.
        EXPECT_FALSE(bar()->isModified());
        EXPECT_FLOAT_EQ(open->weaver->getParameter(342),
                        0.125f * static_cast<float>(c.path.size()));
    }
    EXPECT_EQ(entries(bar()->getSaveAsMenu()).size(), 4u); // two user banks, "-", "New bank..."
    // A dismissed popup reports no control: nothing happens.
    open->choose(kSaveAsX, kMenuY, {});
    EXPECT_EQ(facade()->getBankCount(), banks + 1);
}

TEST_F(BrowserTest, RenamesShowTheirMessagesAndKeepOrChangeTheName) {
    facade()->newPreset(0, 0); // "Default_Preset" and a new one, now current
    open->idle();
    const auto current = [this] {
        return facade()->getPresetName(0, 0, facade()->getCurrentPreset());
    };
    const std::string second = current();
    ASSERT_NE(second, "Default_Preset");
    struct Case {
        int level;
        std::string typed;
        Strings dialogs;
        std::string name; // the current entry's name afterwards
    };
    const std::string kTitle = "Unable to rename|";
    const Case cases[] = {
        {2, "My Lead", {kTitle + "This name contains invalid characters"}, second},
        {2, "", {kTitle + "This name contains invalid characters"}, second},
        {2,
         "Default_Preset",
         {kTitle + "This name is already taken. Please choose another one."},
         second},
        {2, "My_Lead(2)+.&-", {}, "My_Lead(2)+.&-"},
        {2, "* My_Lead(2)+.&-", {}, "My_Lead(2)+.&-"}, // its own name: refreshed silently
        {1, "Pads", {}, "Pads"},
        {0, "Mine", {}, "Mine"},
    };
    for (const Case& c : cases) {
        rename(c.level, c.typed);
        EXPECT_EQ(takeDialogs(), c.dialogs) << c.typed;
        const std::string name = c.level == 0
                                     ? facade()->getBankName(0)
                                     : (c.level == 1 ? facade()->getSubBankName(0, 0) : current());
        EXPECT_EQ(name, c.name) << c.typed;
    }
    // The menus show the new names; "&" is written doubled so that it shows.
    EXPECT_GE(bar()->getPresetMenu(0, 0)->getIndex("My_Lead(2)+.&&-"), 0);

    // A rename saves the program: the modified mark goes.
    facade()->setParameter(342, 0.75f);
    EXPECT_EQ(open->presetField(), "* My_Lead(2)+.&-");
    rename(2, "* Renamed");
    EXPECT_EQ(open->presetField(), "Renamed");
    EXPECT_NE(slurp(patchFile(0, 0, facade()->getCurrentPreset())).find("7.500000e-01"),
              std::string::npos);

    // Typed into the field with the keys: Return ends the edit and renames.
    open->driver().click(326, 16);
    for (const char c : std::string("_2")) {
        VstKeyCode code{c, 0, 0};
        open->driver().key(code);
    }
    open->driver().key(VstKeyCode{0, VKEY_RETURN, 0});
    open->idle();
    EXPECT_EQ(current(), "Renamed_2");

    // Factory presets are not renamed.
    open->choose(kBankMenuX, kMenuY, {2, 0, 0});
    rename(2, "Other");
    EXPECT_EQ(takeDialogs(), (Strings{kTitle + "You cannot rename factory presets"}));
    EXPECT_EQ(facade()->getPresetName(1, 0, 0), "Saw");
    EXPECT_EQ(open->presetField(), "Saw");
}

TEST_F(BrowserTest, DeletesAreRefusedWhenTheyWouldEmptyALevel) {
    const int banks = facade()->getBankCount();
    open->choose(kPresetMenuX, kMenuY, {4});  // the only preset
    open->choose(kSubBankMenuX, kMenuY, {4}); // the only sub-bank
    open->choose(kBankMenuX, kMenuY, {7});    // the only user bank
    EXPECT_EQ(presetCount(), 1);
    EXPECT_EQ(facade()->getSubBankCount(0), 1);
    EXPECT_EQ(facade()->getBankCount(), banks);

    open->choose(kPresetMenuX, kMenuY, {2}); // New preset...
    ASSERT_EQ(presetCount(), 2);
    const std::int32_t made = facade()->getCurrentPreset();
    const std::string kept = facade()->getPresetName(0, 0, 1 - made);
    EXPECT_EQ(entries(bar()->getPresetMenu(0, 0)).back(),
              "Delete preset \"" + facade()->getPresetName(0, 0, made) + "\"");
    open->choose(kPresetMenuX, kMenuY, {5});
    EXPECT_EQ(presetCount(), 1);
    EXPECT_EQ(facade()->getPresetName(0, 0, 0), kept);

    open->choose(kBankMenuX, kMenuY, {5}); // New bank...
    ASSERT_EQ(facade()->getBankCount(), banks + 1);
    open->choose(kBankMenuX, kMenuY, {8}); // its delete entry, one bank further down
    EXPECT_EQ(facade()->getBankCount(), banks);
}

TEST_F(BrowserTest, ExportAndImportGoThroughTheFileDialogs) {
    const fs::path file = base / "files" / "mine.twb";
    fs::create_directories(file.parent_path());
    // Cancelled: nothing written.
    open->choose(447, kMenuY, {0});
    EXPECT_EQ(takeDialogs(), (Strings{"save"}));
    EXPECT_FALSE(fs::exists(file));

    answer("file " + file.string());
    open->choose(447, kMenuY, {0}); // Bank
    EXPECT_TRUE(fs::exists(file));
    const fs::path presetFile = base / "files" / "one.twb";
    answer("file " + presetFile.string());
    open->choose(447, kMenuY, {2}); // Preset
    EXPECT_TRUE(fs::exists(presetFile));
    takeDialogs();

    // The import adds the bank; the modified mark stays as it was.
    facade()->setParameter(342, 0.3f);
    const int banks = facade()->getBankCount();
    answer("file " + file.string());
    open->driver().click(400, 12);
    open->idle();
    EXPECT_EQ(takeDialogs(), (Strings{"open"}));
    EXPECT_EQ(facade()->getBankCount(), banks + 1);
    EXPECT_EQ(entries(bar()->getBankMenu()).size(), 9u);
    EXPECT_TRUE(bar()->isModified());
    EXPECT_EQ(open->presetField().substr(0, 2), "* ");

    // A cancelled import changes nothing.
    open->driver().click(400, 12);
    open->idle();
    EXPECT_EQ(facade()->getBankCount(), banks + 1);
}

TEST_F(BrowserTest, MidiChannelMenuSetsAndShowsTheReceiveChannel) {
    EXPECT_EQ(entries(bar()->getMidiChannelMenu()).front(), "All");
    EXPECT_EQ(bar()->getMidiChannelMenu()->getEntryText(1), std::string(" 1"));
    EXPECT_EQ(bar()->getMidiChannelMenu()->getEntryText(16), std::string("16"));
    open->choose(487, 16, {5});
    EXPECT_EQ(facade()->getMidiChannel(), 5);
    EXPECT_EQ(bar()->getMidiChannel(), 5);
    open->editor->showMidiChannel(3);
    open->editor->showMidiChannel(17); // ignored
    open->idle();
    EXPECT_EQ(bar()->getMidiChannel(), 3);
    bar()->setMidiChannel(-1);
    EXPECT_EQ(bar()->getMidiChannel(), 3);
}

TEST_F(BrowserTest, CordSwitchesAndTensionReachTheCablePanel) {
    ACablePanel* panel = open->root();
    CableFilter* filter = panel->getCableSet()->getCableFilter();
    open->driver().click(599, 14); // colour 2 off
    EXPECT_EQ(filter->getHiddenKinds(), 2);
    open->driver().click(653, 14); // colour 5 off
    EXPECT_EQ(filter->getHiddenKinds(), 2 | 16);
    open->driver().click(599, 14); // colour 2 on again
    EXPECT_EQ(filter->getHiddenKinds(), 16);
    EXPECT_TRUE(panel->getCableSet()->getPhysics()->repulsionOn);
    open->driver().click(708, 14);
    EXPECT_FALSE(panel->getCableSet()->getPhysics()->repulsionOn);

    // The tension slider dragged to its left end: the stiffest cords.
    auto* slider = static_cast<CHorizontalSlider*>(bar()->getControl(TarnBar::kTagTension));
    const int x = static_cast<int>(slider->handleLeft()) + 3;
    open->driver().drag(x, 17, {CPoint(x - 10, 17), CPoint(600, 17)});
    EXPECT_EQ(slider->handleLeft(), 665);
    EXPECT_FLOAT_EQ(bar()->getTension(), 1.0f);
    EXPECT_NEAR(panel->getCableStiffness(), 20.0, 1e-6);
    // An opening editor shows the tension the cords have.
    facade()->setParameter(2000, 0.5f);
    bar()->syncTension();
    EXPECT_NEAR(bar()->getTension(), 0.5f, 1e-5);
}

TEST_F(BrowserTest, EffectPairSwitchesDriveBothMembers) {
    COnOffButton* delay = nullptr;
    delay = static_cast<COnOffButton*>(bar()->getControl(991));
    ASSERT_NE(delay, nullptr);
    const float before = delay->getValue();
    open->driver().click(784, 14);
    const float expected = before > 0.5f ? 1.0f : 0.0f; // lit (1) switches the pair on
    EXPECT_EQ(open->weaver->getParameter(350), expected);
    EXPECT_EQ(open->weaver->getParameter(351), expected);
    EXPECT_EQ(delay->getValue(), expected > 0.5f ? 0.0f : 1.0f);
    // The chorus switch shows the chorus or the phaser.
    auto* chorus = bar()->getControl(992);
    open->weaver->setParameter(403, 1.0f);
    open->idle();
    EXPECT_EQ(chorus->getBackground(), TarnGuiInterface::getBitmap(9203));
    open->weaver->setParameter(403, 0.0f);
    open->idle();
    EXPECT_EQ(chorus->getBackground(), TarnGuiInterface::getBitmap(9202));
}

std::int64_t gNow = 0;

TEST_F(BrowserTest, MidiLampStaysLitHalfASecondAfterABurstBegins) {
    setCurrentTimeSource([] { return gNow; });
    VstMidiEvent cc{};
    cc.type = kVstMidiType;
    cc.byteSize = sizeof(VstMidiEvent);
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = 1;
    cc.midiData[2] = 64;
    VstEvents block{};
    block.numEvents = 1;
    block.events[0] = reinterpret_cast<VstEvent*>(&cc);
    const auto send = [&] { open->weaver->processEvents(&block); };
    struct Step {
        std::int64_t at;
        bool event;
        float lamp;
    };
    const Step steps[] = {{1000, true, 1},  {1300, true, 1}, {1450, false, 1},
                          {1500, false, 1}, {1501, true, 1}, {1600, false, 0}};
    for (const Step& step : steps) {
        gNow = step.at;
        if (step.event) send();
        open->idle();
        EXPECT_EQ(bar()->getMidiLamp()->getValue(), step.lamp) << step.at;
    }
    setCurrentTimeSource(nullptr);
}

TEST_F(BrowserTest, ArrowButtonNeverDrawsPastItsImages) {
    auto* arrows = static_cast<CNKickButton*>(bar()->getControl(TarnBar::kTagArrows));
    ASSERT_NE(arrows, nullptr);
    const std::pair<float, int> cases[] = {{0.0f, 0}, {1.0f, 1}, {2.0f, 2}, {3.0f, 2}};
    for (const auto& [value, image] : cases) {
        arrows->setValue(value);
        EXPECT_EQ(arrows->imageIndex(), image) << value;
    }
    arrows->setValue(0.0f);
}

TEST_F(BrowserTest, ASaveInOneInstanceReachesTheOtherInstancesMenus) {
    OpenEditor second;
    ASSERT_NE(second.editor, nullptr);
    EXPECT_EQ(second.bar()->getPresetMenu(0, 0)->getNbEntries(), 5);
    open->choose(kSaveAsX, kMenuY, {0, 0, 2}); // New preset...
    ASSERT_EQ(presetCount(), 2);
    const std::string name = facade()->getPresetName(0, 0, 1);
    second.idle();
    const Strings shown = entries(second.bar()->getPresetMenu(0, 0));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], name);
}

// The menus were built, then the tree changed under them (another instance's edit, the loader
// serving a program change) while a popup was open: the entry chosen is the one shown there,
// found again by its names, or nothing when it is gone; no other preset's bytes change.
TEST_F(BrowserTest, AChoiceInMenusOlderThanTheTreeActsOnTheEntryShown) {
    using Change = std::function<void(CWeaver & self, CWeaver & other)>;
    // Another instance adds the preset "AAA", which sorts first in Default_SubBank.
    const Change addFirst = [](CWeaver&, CWeaver& other) {
        other.selectPresetPath(0, 0, 0);
        ASSERT_EQ(other.saveAsNewPreset(), 0);
        ASSERT_EQ(other.renamePreset("AAA", 0, 0, other.getCurrentPreset()), 0);
    };
    // Another instance adds the user bank "Default0" in front of the factory bank.
    const Change addBank = [](CWeaver&, CWeaver& other) { ASSERT_EQ(other.saveAsNewBank(), 0); };
    const Change deleteLast = [](CWeaver&, CWeaver& other) {
        ASSERT_EQ(other.deletePreset(0, 0, 2), 0);
    };
    // A program change selects Default0 as its block is processed.
    const Change programChange = [](CWeaver& self, CWeaver&) {
        VstMidiEvent change = midiEvent(0xC0, 0, 0);
        VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&change), nullptr}};
        self.processEvents(&events);
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        self.processReplacing(nullptr, outputs, 64);
        ASSERT_EQ(self.getSelectedName(2), "Default0");
    };
    struct Case {
        const char* what;
        const Change& change;
        int x;
        std::vector<int> path;
        const char* selected; // the preset selected afterwards (null: not checked)
        float sound;          // the marker the program holds afterwards (0: not checked)
        Strings changed;      // the store's entries added, removed or rewritten by the choice
    };
    const std::string user = "Default_Bank/Default_SubBank/";
    const Case cases[] = {
        {"a preset sorted in before", addFirst, kPresetMenuX, {2}, "Default_Preset", 0.3f, {}},
        {"the preset shown deleted", deleteLast, kPresetMenuX, {2}, "Default1", 0.7f, {}},
        {"a bank sorted in before", addBank, kBankMenuX, {2, 0, 1}, "Square", 0.0f, {}},
        {"save as, a preset sorted in before",
         addFirst,
         kSaveAsX,
         {0, 0, 2},
         "Default_Preset",
         0.7f,
         {user + "Default_Preset"}},
        {"save as a new bank, a bank added",
         addBank,
         kSaveAsX,
         {2},
         nullptr,
         0.7f,
         {"Default1/Default0/Default0"}},
        {"delete, the selection moved",
         programChange,
         kPresetMenuX,
         {6},
         "Default0",
         0.1f,
         {user + "Default1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        // Default0, Default1 and Default_Preset, each with its own sound; Default1 selected.
        facade()->newPreset(0, 0);
        facade()->newPreset(0, 0);
        for (int k = 0; k < 3; ++k) {
            facade()->selectPreset(0, 0, k);
            facade()->setParameter(342, 0.1f * static_cast<float>(k + 1));
            facade()->savePreset();
        }
        facade()->selectPreset(0, 0, 1);
        open->idle(2);
        ASSERT_EQ(entries(bar()->getPresetMenu(0, 0)),
                  (Strings{"Default0", "Default1", "Default_Preset", "-", "New preset...", "-",
                           "Delete preset \"Default1\""}));
        facade()->setParameter(342, 0.7f);

        open->driver().click(c.x, kMenuY);
        ASSERT_NE(open->driver().shownMenu(), nullptr);
        {
            auto other = make();
            ASSERT_NE(other, nullptr);
            c.change(*open->weaver, *other);
        }
        const auto before = storeEntries();
        ASSERT_TRUE(open->driver().chooseMenuEntry(c.path));
        open->idle(2);

        if (c.selected != nullptr) {
            EXPECT_EQ(facade()->getSelectedName(2), c.selected);
        }
        if (c.sound > 0.0f) {
            EXPECT_FLOAT_EQ(open->weaver->getParameter(342), c.sound);
        }
        auto after = storeEntries();
        Strings changed;
        for (const auto& [name, bytes] : before) {
            const auto kept = after.find(name);
            if (kept == after.end() || kept->second != bytes) changed.push_back(name);
            if (kept != after.end()) after.erase(kept);
        }
        for (const auto& [name, bytes] : after)
            changed.push_back(name);
        EXPECT_EQ(changed, c.changed);
    }
}

// The toolbar as a person sees the selection: saved, gone (another instance deleted the selected
// preset) and holding another entry's sound (a restored program whose preset another instance
// renamed); the names the selection keeps are shown, marked with "* " unless saved.
TEST_F(BrowserTest, ScreenshotsOfASelectionSavedGoneAndHoldingAnotherSound) {
    facade()->newPreset(0, 0);
    facade()->newPreset(0, 0);
    facade()->selectPreset(0, 0, 0); // Default0, Default1, Default_Preset
    void* data = nullptr;
    const VstInt32 size = open->weaver->getChunk(&data);
    std::vector<char> saved(static_cast<char*>(data), static_cast<char*>(data) + size);
    facade()->selectPreset(0, 0, 1);
    auto other = make();
    ASSERT_NE(other, nullptr);
    struct Shot {
        const char* file;
        std::function<void()> change;
        std::string field;
    };
    const Shot shots[] = {
        {"toolbar_selection_saved.png", [] {}, "Default1"},
        {"toolbar_selection_gone.png", [&] { ASSERT_EQ(other->deletePreset(0, 0, 1), 0); },
         "* Default1"},
        // The program's path names Default0, renamed since: the selector words' entry is selected
        // under its own names.
        {"toolbar_selection_other_sound.png",
         [&] {
             ASSERT_EQ(other->renamePreset("Renamed", 0, 0, 0), 0);
             ASSERT_EQ(open->weaver->setChunk(saved.data(), size), 0);
         },
         "* Default_Preset"},
    };
    fs::create_directories(TW_SCREENSHOTS);
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        shot.change();
        open->idle(2);
        EXPECT_EQ(std::string(bar()->getNameField(0)->getText()), "Default_Bank");
        EXPECT_EQ(std::string(bar()->getNameField(1)->getText()), "Default_SubBank");
        EXPECT_EQ(open->presetField(), shot.field);
        EXPECT_TRUE(open->driver().writePng((std::string(TW_SCREENSHOTS "/") + shot.file).c_str()));
    }
}

TEST_F(BrowserTest, ScreenshotOfTheToolbarWithAnOpenPresetMenu) {
    facade()->newPreset(0, 0);
    facade()->newPreset(0, 0);
    facade()->setParameter(342, 0.4f);
    open->idle();
    open->driver().click(kPresetMenuX, kMenuY);
    open->idle();
    ASSERT_EQ(open->driver().shownMenu(), bar()->getPresetMenu(0, 0));
    fs::create_directories(TW_SCREENSHOTS);
    EXPECT_TRUE(open->driver().writePng(TW_SCREENSHOTS "/toolbar_preset_menu.png"));
    open->driver().dismissMenu();
}

} // namespace
} // namespace browser_test
