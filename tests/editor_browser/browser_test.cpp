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
#include "platform/gui/bitmap.h"
#include "platform/gui/horizontal_slider.h"
#include "platform/gui/text_edit.h"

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

    // The tension slider dragged to its right end: the stiffest cords.
    auto* slider = static_cast<CHorizontalSlider*>(bar()->getControl(TarnBar::kTagTension));
    const int x = static_cast<int>(slider->handleLeft()) + 3;
    open->driver().drag(x, 17, {CPoint(x + 10, 17), CPoint(720, 17)});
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
    EXPECT_EQ(chorus->getBackground(), TarnGuiInterface::getBitmap(9203));
    open->weaver->setParameter(403, 0.0f);
    EXPECT_EQ(chorus->getBackground(), TarnGuiInterface::getBitmap(9202));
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
