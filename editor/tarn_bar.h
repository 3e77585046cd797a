// TarnBar: the strip of controls along the top of the editor window (1010 x 26 pixels on its
// background bitmap), outside the scrolling frame view. It carries the three-level preset
// browser (bank, sub-bank and preset menus with their name fields; save, save as, import,
// export), the previous / next arrows, the MIDI activity lamp and channel menu, the cord
// display switches and tension slider, the three effect pair switches, and the view and
// window-height buttons. It acts on the plug-in only through the facade and on the view only
// through the root panel and the router.
//
// The browser's menus are made anew from the preset tree at every rebuild; every action of the
// browser, and every notice that the tree changed (other instances and processes included),
// asks for a rebuild, taken at the next idle. A choice made before that idle in menus of an
// older tree acts on the entry shown where it was chosen, found again by the names shown, or
// on nothing when that entry is gone. The toolbar holds one reference on each menu it made;
// menus shown as its views hold the container's as well.
// Thread: UI (parameterChanged: any thread, it only stores and marks for redraw; the chorus /
// phaser picture changes at the next idle).
#pragma once

#include "gui/parameter_receptor.h"
#include "platform/gui/control.h"
#include "platform/gui/view_container.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CBitmap;
class CHorizontalSlider;
class CKickButton;
class CMovieBitmap;
class CNKickButton;
class COnOffButton;
class COptionMenu;
class CTextEdit;
class TarnInterface;
class TarnPanel;

class TarnBar : public CViewContainer, public CControlListener, public AParameterReceptor {
public:
    // Control tags.
    enum Tag {
        kTagBrowserMenu = 10,
        kTagSaveAsMenu = 15,
        kTagBankName = 20,
        kTagSubBankName = 21,
        kTagPresetName = 22,
        kTagTension = 30,
        kTagMidiLamp = 40,
        kTagAllCords = 1500,
        kTagSelectedCordOnly = 1501,
        kTagCordColour1 = 1502,
        kTagCordColour5 = 1506,
        kTagCordRepulsion = 1507,
        kTagSave = 9101,
        kTagImport = 9105,
        kTagExport = 9106,
        kTagArrows = 9107,
        kTagMidiChannel = 9110,
        kTagViewSequencer = 9120,
        kTagViewDesign = 9121,
        kTagViewKeyboard = 9122,
        kTagViewKeyboardOnly = 9123,
        kTagHeightUp = 9125,
        kTagHeightDown = 9126,
    };
    // The MIDI lamp stays lit at least this long after the first event of a burst.
    static constexpr std::int64_t kLampHoldMillis = 500;

    TarnBar(const CRect& size, CFrame* parent, CBitmap* background, TarnInterface* facade,
            TarnPanel* rootPanel);
    ~TarnBar() override;

    // The editor's idle: the MIDI lamp, a height step, then a requested rebuild of the menus.
    virtual void idle();
    void valueChanged(CDrawContext* context, CControl* control) override;
    // The chorus / phaser choice and the three effect pairs.
    void parameterChanged(std::int32_t id, float value) override;

    // The preset menus are rebuilt at the next idle.
    void requestMenuRebuild() { rebuildRequested_ = true; }
    bool isRebuildRequested() const { return rebuildRequested_; }
    // Rebuilds taken at the idle so far.
    std::int32_t getMenuRebuilds() const { return menuRebuilds_; }
    // 0 all, 1..16; others ignored.
    void setMidiChannel(std::int32_t channel);
    std::int32_t getMidiChannel() const;
    void setModified();
    void clearModified();
    bool isModified() const { return modified_; }
    // The name fields show the selection's bank, sub-bank and preset ("* " before a modified one,
    // one gone from the tree, or one whose sound the program does not hold).
    void updatePresetTitle();
    // The tension slider takes the facade's value of the cord tension.
    void syncTension();
    float getTension() const;

    // The menus and fields, for the editor's tests.
    COptionMenu* getBankMenu() const { return bankMenu_; }
    COptionMenu* getSubBankMenu(std::int32_t bank) const;
    COptionMenu* getPresetMenu(std::int32_t bank, std::int32_t subBank) const;
    COptionMenu* getSaveAsMenu() const { return saveAsMenu_; }
    COptionMenu* getExportMenu() const { return exportMenu_; }
    COptionMenu* getMidiChannelMenu() const { return channelMenu_; }
    CTextEdit* getNameField(std::int32_t level) const { return nameFields_[level]; }
    CMovieBitmap* getMidiLamp() const { return lamp_; }
    // The control of a tag among the toolbar's fixed controls, or null.
    CControl* getControl(int tag) const;

private:
    struct SubMenuKey {
        COptionMenu* menu;
        std::int32_t bank;
        std::int32_t subBank;
    };
    // Positions of the edit entries in a menu (-1 when the menu has none).
    struct EditEntries {
        int create = -1;
        int remove = -1;
    };
    // The tree the menus show: its version (the library's count of tree changes before they
    // were built) and the names of its banks, of each bank's sub-banks and of each sub-bank's
    // presets.
    struct ShownTree {
        long long version = 0;
        std::vector<std::string> banks;
        std::vector<std::vector<std::string>> subBanks;
        std::vector<std::vector<std::vector<std::string>>> presets;
    };
    // An entry of the menus by its indexes in the tree shown: an index at its level's end is a
    // new entry there; -1 leaves the level out.
    struct Entry {
        std::int32_t bank = -1;
        std::int32_t subBank = -1;
        std::int32_t preset = -1;
    };

    void buildControls();
    template <class T> T* add(T* control);
    COptionMenu* makeMenu(const CRect& rect, int tag, CBitmap* bitmap);
    void rebuildPresetMenus();
    void releaseMenus();
    void syncShownMenus();
    void showMenu(COptionMenu*& shown, COptionMenu* wanted);
    void onMenuChoice(COptionMenu* menu, int value);
    // The entry's indexes in the tree now (the same when the tree has not changed since the
    // menus were built); false when an entry it names is gone.
    bool locate(Entry& entry);
    std::int32_t presetsShown(std::int32_t bank, std::int32_t subBank) const;
    void onSave(CDrawContext* context);
    void onRename(int tag);
    void message(const char* text);
    void showEffectBitmap();
    const SubMenuKey* findMenu(const std::vector<SubMenuKey>& list, const COptionMenu* menu) const;

    TarnInterface* facade_;
    TarnPanel* rootPanel_;

    CMovieBitmap* lamp_ = nullptr;
    bool lampOn_ = false;
    std::int64_t lampOffTime_ = 0;
    std::array<CTextEdit*, 3> nameFields_{};
    COptionMenu* channelMenu_ = nullptr;
    COptionMenu* exportMenu_ = nullptr;
    CHorizontalSlider* tension_ = nullptr;
    std::array<COnOffButton*, 3> pairs_{};
    std::vector<CControl*> controls_;
    CBitmap* arrowBitmap_;
    CBitmap* saveAsBitmap_;

    // The browser's menus (one reference each held here).
    COptionMenu* bankMenu_ = nullptr;
    std::vector<SubMenuKey> subBankMenus_; // bank, -
    std::vector<SubMenuKey> presetMenus_;  // bank, sub-bank
    COptionMenu* saveAsMenu_ = nullptr;
    std::vector<SubMenuKey> saveAsBankMenus_;   // bank, -
    std::vector<SubMenuKey> saveAsPresetMenus_; // bank, sub-bank
    EditEntries bankEntries_;
    std::vector<EditEntries> subBankEntries_; // per bank
    std::vector<EditEntries> presetEntries_;  // as presetMenus_
    ShownTree shownTree_;
    // The selection the delete entries name.
    Entry shownSelection_;
    std::int32_t firstUserBank_ = 0;
    std::int32_t saveAsBankCount_ = 0;
    COptionMenu* shownSaveAs_ = nullptr;
    COptionMenu* shownBank_ = nullptr;
    COptionMenu* shownSubBank_ = nullptr;
    COptionMenu* shownPreset_ = nullptr;

    // The chorus or phaser bitmap of the third pair switch, to show at the next idle (0: none).
    std::atomic<std::int32_t> effectBitmap_{0};
    bool rebuildRequested_ = false;
    std::int32_t heightStep_ = 0; // +1 up, -1 down, taken at the next idle
    std::int32_t menuRebuilds_ = 0;
    std::string title_;
    bool modified_ = false;
};
