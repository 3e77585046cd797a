/*
 * Runs the toolbar: view and file buttons, the bank, sub-bank and preset browser with its save-as
 * menus, the name fields, the cable switches and the MIDI lamp. User actions arrive in
 * valueChanged(), which passes them to the facade, the cable router or the root panel.
 * rebuildPresetMenus() makes the browser menus from a copy of the preset tree, shownTree_, and
 * locate() finds a chosen entry again by name in the present tree before anything acts on it.
 * Resizing and menu rebuilding are only flagged while a control reports its event; idle() carries
 * them out.
 */
#include "editor/tarn_bar.h"

#include "editor/editor_ids.h"
#include "editor/n_kick_button.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "gui/controls/current_time.h"
#include "gui/frame_control.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/buttons.h"
#include "platform/gui/horizontal_slider.h"
#include "platform/gui/movie_bitmap.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/text_edit.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int32_t kChorusPhaserSelect = 403;
constexpr int kMenuStyle = kNoTextStyle;
constexpr int kNameFont = kNormalFontSmall;
constexpr CColor kNameColour{255, 224, 0, 255};
constexpr std::size_t kNameCapacity = 256; // 255 characters and the terminator

const CRect kBankMenuRect(101, 0, 116, 26);
// The menus of one level are all made with the same rectangle, because showMenu() keeps only one
// of them in the toolbar at a time.
const CRect kSubBankMenuRect(188, 0, 203, 26);
const CRect kPresetMenuRect(275, 0, 290, 26);
const CRect kSaveAsMenuRect(45, 1, 100, 24);

const char* const kRenameTitle = "Unable to rename";
const char* const kFactoryRename = "You cannot rename factory presets";
const char* const kNameTaken = "This name is already taken. Please choose another one.";
const char* const kInvalidName = "This name contains invalid characters";

CBitmap* bitmap(std::int32_t id) {
    return TarnGuiInterface::getBitmap(id);
}

// Menu entries show "&&" as "&" and leave a single "&" out: a name is shown as it is written.
std::string entryText(const std::string& name) {
    std::string out;
    for (const char c : name) {
        out += c;
        // A preset called A&B becomes A&&B in the menu. Only the text of the entry is changed;
        // shownTree_ keeps the plain name, which locate() compares.
        if (c == '&') out += '&';
    }
    return out;
}

// Where the entry at index among the names shown stands among count names now (nameAt): the
// n-th entry of its name as the n-th; an index at the end of the names shown is the end now;
// -1 when the entry is gone.
template <class NameAt>
std::int32_t findAgain(const std::vector<std::string>& shown, std::int32_t index,
                       std::int32_t count, NameAt nameAt) {
    const auto at = static_cast<std::size_t>(index);
    // An index past the names shown stands for a new entry, and its place is the present end of
    // the list.
    if (at >= shown.size()) return count;
    const std::string& name = shown[at];
    // Counts how many entries of the same name stand before the chosen one. With A, B, A shown and
    // index 2 the rank is 1. If the list is now C, A, B, A, the match at 1 uses up the rank and
    // the match at 3 is returned. The rank goes down only on a match, because the name is compared
    // first.
    auto rank = std::count(shown.begin(), shown.begin() + index, name);
    for (std::int32_t n = 0; n < count; ++n)
        if (nameAt(n) == name && rank-- == 0) return n;
    return -1;
}

enum class NameCheck { Valid, Invalid, TooLong };

// A name is letters, digits and _ ( ) + - . & only, at least one and fewer than 256.
NameCheck checkName(const char* name) {
    // An empty name has to be refused here, since the loop would meet the terminator at once and
    // call it valid.
    if (name[0] == '\0') return NameCheck::Invalid;
    for (std::size_t n = 0; n < kNameCapacity; ++n) {
        // As an unsigned value, a byte above 127 falls outside all the ranges below, so accented
        // letters are refused whatever the sign of char. A space is refused too.
        const auto c = static_cast<unsigned char>(name[n]);
        if (c == '\0') return NameCheck::Valid;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        const bool sign =
            c == '_' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == '&';
        if (!letter && !digit && !sign) return NameCheck::Invalid;
    }
    return NameCheck::TooLong;
}

} // namespace

// The order matters: updatePresetTitle() writes to the name fields that buildControls() creates.
// The receptors are registered before the present values are read, so a change in between is not
// missed. The last call sets the effect picture at once instead of leaving it to the first idle.
// Without a facade the bar has its controls and nearly empty menus, and nothing is registered.
TarnBar::TarnBar(const CRect& size, CFrame* parent, CBitmap* background, TarnInterface* facade,
                 TarnPanel* rootPanel)
    : CViewContainer(size, parent, background), facade_(facade), rootPanel_(rootPanel),
      arrowBitmap_(bitmap(9103)), saveAsBitmap_(bitmap(9102)) {
    buildControls();
    rebuildPresetMenus();
    updatePresetTitle();
    if (facade_ == nullptr) return;
    if (TarnGuiInterface* router = facade_->getGuiLink()) {
        for (std::int32_t id : {kChorusPhaserSelect, tw::editor::kPairFilterBank,
                                tw::editor::kPairDelay, tw::editor::kPairChorus})
            router->addReceptor(id, this);
    }
    for (std::int32_t id : {kChorusPhaserSelect, tw::editor::kPairFilterBank,
                            tw::editor::kPairDelay, tw::editor::kPairChorus})
        parameterChanged(id, facade_->getParameter(id));
    showEffectBitmap();
}

// The receptors go first, so that no parameter change is routed to a bar that is being taken
// apart. removeAll(true) then gives up the container's references, and releaseMenus() gives up
// those the bar holds itself, which also covers the menus that were not shown.
TarnBar::~TarnBar() {
    if (facade_ != nullptr) {
        if (TarnGuiInterface* router = facade_->getGuiLink()) {
            for (std::int32_t id : {kChorusPhaserSelect, tw::editor::kPairFilterBank,
                                    tw::editor::kPairDelay, tw::editor::kPairChorus})
                router->removeReceptor(id, this);
        }
    }
    removeAll(true);
    releaseMenus();
}

// The container takes over the reference that new created. controls_ holds plain pointers for
// getControl() and must not release them.
template <class T> T* TarnBar::add(T* control) {
    controls_.push_back(control);
    addView(control);
    return control;
}

// Gives the first control with the tag, or null. The browser and save-as menus are not found here,
// because they are made by makeMenu() and do not pass through add().
CControl* TarnBar::getControl(int tag) const {
    for (CControl* c : controls_)
        if (c->getTag() == tag) return c;
    return nullptr;
}

void TarnBar::buildControls() {
    struct Kick {
        int tag;
        CRect rect;
        CCoord imageHeight;
    };
    const Kick kicks[] = {
        {kTagViewSequencer, CRect(840, 1, 877, 24), 23},
        {kTagViewDesign, CRect(879, 1, 916, 24), 23},
        {kTagViewKeyboard, CRect(918, 1, 955, 24), 23},
        {kTagViewKeyboardOnly, CRect(957, 1, 994, 24), 23},
        {kTagHeightDown, CRect(996, 1, 1008, 13), 12},
        {kTagHeightUp, CRect(996, 13, 1008, 25), 12},
    };
    // The tag serves as the bitmap number as well, so changing one of these tags also changes the
    // picture that is loaded.
    for (const Kick& k : kicks)
        add(new CKickButton(k.rect, this, k.tag, k.imageHeight, bitmap(k.tag)));
    add(new CNKickButton(CRect(362, 0, 377, 26), this, kTagArrows, 26, 2, bitmap(9301)));
    lamp_ = add(new CMovieBitmap(CRect(499, 1, 519, 24), this, kTagMidiLamp, 2, 23, bitmap(9300)));
    lamp_->setTransparency(true);
    add(new CKickButton(CRect(3, 1, 43, 24), this, kTagSave, 23, bitmap(9101)));
    add(new CKickButton(CRect(378, 1, 422, 24), this, kTagImport, 23, bitmap(9105)));
    exportMenu_ = add(new COptionMenu(CRect(424, 1, 470, 24), this, kTagExport, bitmap(9106),
                                      bitmap(9106), kMenuStyle));
    // The order is fixed by valueChanged(), which reads entry 0 as the bank, 1 as the sub-bank and
    // 2 as the preset.
    for (const char* entry : {"Bank", "Subbank", "Preset"})
        exportMenu_->addEntry(entry);

    const CRect nameRects[] = {CRect(116, 8, 188, 24), CRect(203, 8, 275, 24),
                               CRect(290, 8, 362, 24)};
    // The three name tags must follow one another in this order, because onRename() turns a tag
    // back into an index by subtracting kTagBankName.
    for (int level = 0; level < 3; ++level) {
        CTextEdit* field =
            add(new CTextEdit(nameRects[level], this, kTagBankName + level, "", bitmap(9104)));
        field->setFont(kNameFont);
        field->setFontColor(kNameColour);
        // A name longer than the field shows its beginning.
        field->setHoriAlign(kLeftText);
        nameFields_[static_cast<std::size_t>(level)] = field;
    }

    channelMenu_ = add(
        new COptionMenu(CRect(476, 8, 499, 24), this, kTagMidiChannel, bitmap(9108), bitmap(9108)));
    channelMenu_->setFont(kNameFont);
    channelMenu_->setFontColor(kNameColour);
    // All is entry 0, so the entry number equals the channel number and is passed to the facade
    // unchanged.
    channelMenu_->addEntry("All");
    for (int channel = 1; channel <= 16; ++channel) {
        // Two characters and the terminator fit; the width of 2 lines up 1 to 9 with 10 to 16.
        char text[4];
        std::snprintf(text, sizeof text, "%2d", channel);
        channelMenu_->addEntry(text);
    }
    channelMenu_->setMax(16.0f);
    const std::int32_t channel = facade_ != nullptr ? facade_->getMidiChannel() : 0;
    // A channel outside 0 to 16 is brought to the nearest end, while setMidiChannel() ignores such
    // a value.
    channelMenu_->setValue(static_cast<float>(std::clamp(channel, 0, 16)));

    // Style 8: the slack end lies at the right.
    tension_ = add(new CHorizontalSlider(CRect(665, 12, 693, 23), this, kTagTension, 665, 687,
                                         bitmap(9130), bitmap(9131), CPoint(0, 0), kRight));
    COnOffButton* all =
        add(new COnOffButton(CRect(551, 4, 571, 23), this, kTagAllCords, bitmap(9145)));
    all->setValue(0.0f);
    for (int kind = 0; kind < 5; ++kind) {
        const CCoord left = 572 + 18 * kind;
        add(new COnOffButton(CRect(left, 5, left + 18, 23), this, kTagCordColour1 + kind,
                             bitmap(9140 + kind)))
            ->setValue(1.0f);
    }
    add(new COnOffButton(CRect(698, 4, 718, 24), this, kTagCordRepulsion, bitmap(9147)))
        ->setValue(1.0f);
    const CRect pairRects[] = {CRect(732, 4, 766, 24), CRect(767, 4, 801, 24),
                               CRect(802, 4, 836, 24)};
    // Button n has the tag kPairFilterBank + n, which is also its parameter id. parameterChanged()
    // finds the button by the same subtraction, so the three ids must stay consecutive.
    for (int n = 0; n < 3; ++n)
        pairs_[static_cast<std::size_t>(n)] = add(new COnOffButton(
            pairRects[n], this, tw::editor::kPairFilterBank + n, bitmap(9200 + n)));
}

// --- the browser's menus ------------------------------------------------------------------------

COptionMenu* TarnBar::makeMenu(const CRect& rect, int tag, CBitmap* image) {
    // The new menu belongs to no view yet. Its first reference is the bar's own, and
    // releaseMenus() gives it up.
    return new COptionMenu(rect, this, tag, image, image, kMenuStyle);
}

// Each pointer is set to null after its reference is given up, so a second call does nothing. The
// shown pointers are not cleared here, which is why rebuildPresetMenus() takes those menus out of
// the toolbar before it calls this.
void TarnBar::releaseMenus() {
    auto forget = [](COptionMenu*& menu) {
        if (menu != nullptr) menu->forget();
        menu = nullptr;
    };
    forget(bankMenu_);
    forget(saveAsMenu_);
    for (auto* list : {&subBankMenus_, &presetMenus_, &saveAsBankMenus_, &saveAsPresetMenus_}) {
        for (SubMenuKey& key : *list)
            forget(key.menu);
        list->clear();
    }
}

// Makes every menu anew in two passes. The first reads the tree through the facade, copies its
// names to shownTree_ and adds the entries for banks, sub-banks and presets. The second appends
// the create and delete entries and records their positions for onMenuChoice(). The save-as menus
// get their new entries in the first pass, at positions that follow from the counts.
void TarnBar::rebuildPresetMenus() {
    // The shown menus leave the toolbar first (an open popup of theirs closes).
    for (COptionMenu** shown : {&shownSaveAs_, &shownBank_, &shownSubBank_, &shownPreset_})
        showMenu(*shown, nullptr);
    releaseMenus();
    subBankEntries_.clear();
    presetEntries_.clear();

    TarnInterface* f = facade_;
    // Taken before the tree is read: a change while the menus are made counts as a later one.
    shownTree_ = {};
    shownTree_.version = f != nullptr ? f->getTreeChanges() : 0;
    const std::int32_t banks = f != nullptr ? std::max(0, f->getBankCount()) : 0;
    bankMenu_ = makeMenu(kBankMenuRect, kTagBrowserMenu, arrowBitmap_);
    saveAsMenu_ = makeMenu(kSaveAsMenuRect, kTagSaveAsMenu, saveAsBitmap_);
    // The bank count stands for no user bank found yet. The loop replaces it at the first user
    // bank, and the same test puts a single separator in front of that bank.
    firstUserBank_ = banks;
    saveAsBankCount_ = 0;

    for (std::int32_t i = 0; i < banks; ++i) {
        const bool user = f->isUserBank(i);
        const std::int32_t subBanks = std::max(0, f->getSubBankCount(i));
        COptionMenu* subMenu = makeMenu(kSubBankMenuRect, kTagBrowserMenu, arrowBitmap_);
        subBankMenus_.push_back({subMenu, i, 0});
        shownTree_.banks.push_back(f->getBankName(i));
        shownTree_.subBanks.emplace_back();
        shownTree_.presets.emplace_back();
        COptionMenu* saveAsBank = nullptr;
        if (user) {
            saveAsBank = makeMenu(kSaveAsMenuRect, kTagSaveAsMenu, saveAsBitmap_);
            saveAsBankMenus_.push_back({saveAsBank, i, 0});
        }
        for (std::int32_t j = 0; j < subBanks; ++j) {
            const std::int32_t presets = std::max(0, f->getPresetCount(i, j));
            shownTree_.subBanks.back().push_back(f->getSubBankName(i, j));
            // This reference points into shownTree_ and holds through the loop over presets,
            // because the list it lies in grows again only with the next sub-bank.
            std::vector<std::string>& presetNames = shownTree_.presets.back().emplace_back();
            COptionMenu* presetMenu = makeMenu(kPresetMenuRect, kTagBrowserMenu, arrowBitmap_);
            presetMenus_.push_back({presetMenu, i, j});
            COptionMenu* saveAsPresets = nullptr;
            if (user) {
                saveAsPresets = makeMenu(kSaveAsMenuRect, kTagSaveAsMenu, saveAsBitmap_);
                saveAsPresetMenus_.push_back({saveAsPresets, i, j});
            }
            for (std::int32_t k = 0; k < presets; ++k) {
                presetNames.push_back(f->getPresetName(i, j, k));
                const std::string name = entryText(presetNames.back());
                presetMenu->addEntry(name.c_str());
                if (saveAsPresets != nullptr) saveAsPresets->addEntry(name.c_str());
            }
            const std::string subName = entryText(shownTree_.subBanks.back().back());
            subMenu->addEntry(presetMenu, subName.c_str());
            if (saveAsPresets != nullptr) {
                // onMenuChoice() relies on this layout. With 3 presets, entries 0 to 2 overwrite a
                // preset, 3 is the separator and 4 is the new one, so the new entry is always at
                // the count plus 1. The save-as menus for sub-banks and banks are laid out the
                // same way.
                saveAsPresets->addEntry("-");
                saveAsPresets->addEntry("New preset...");
                saveAsBank->addEntry(saveAsPresets, subName.c_str());
            }
        }
        if (!user) subMenu->addEntry("");
        const std::string bankName = entryText(shownTree_.banks.back());
        if (user && firstUserBank_ == banks) {
            firstUserBank_ = i;
            bankMenu_->addEntry("-");
        }
        bankMenu_->addEntry(subMenu, bankName.c_str());
        if (saveAsBank != nullptr) {
            saveAsBank->addEntry("-");
            saveAsBank->addEntry("New sub-bank...");
            saveAsMenu_->addEntry(saveAsBank, bankName.c_str());
            // Counts user banks only, since factory banks have no entry in the save-as menu.
            // onMenuChoice() needs it to find the position of the new bank entry.
            ++saveAsBankCount_;
        }
    }
    saveAsMenu_->addEntry("-");
    saveAsMenu_->addEntry("New bank...");

    syncShownMenus();

    // The edit entries. The delete entries name the selection, at the levels the tree shown
    // holds.
    const ShownTree& t = shownTree_;
    // Gives null for an index outside the list, so a selection that the copied tree does not hold,
    // or one of -1, needs no test of its own at each level.
    const auto at = [](const auto& list, std::int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < list.size()
                   ? &list[static_cast<std::size_t>(index)]
                   : nullptr;
    };
    // The selection is stored with the menus, so a delete entry acts on the item its text names
    // even when another preset is selected before the menu is used. A level that the tree shown
    // does not hold is stored as -1.
    Entry& selected = shownSelection_;
    selected = {};
    const std::string* names[3] = {};
    if (f != nullptr) {
        const std::int32_t bank = f->getCurrentBank();
        const std::int32_t subBank = f->getCurrentSubBank();
        const std::int32_t preset = f->getCurrentPreset();
        names[0] = at(t.banks, bank);
        const auto* subBanks = at(t.subBanks, bank);
        names[1] = subBanks != nullptr ? at(*subBanks, subBank) : nullptr;
        const auto* presetLists = at(t.presets, bank);
        const auto* presets = presetLists != nullptr ? at(*presetLists, subBank) : nullptr;
        names[2] = presets != nullptr ? at(*presets, preset) : nullptr;
        selected = {names[0] != nullptr ? bank : -1, names[1] != nullptr ? subBank : -1,
                    names[2] != nullptr ? preset : -1};
    }
    char text[1024];
    bankEntries_ = {};
    if (f != nullptr) {
        bankMenu_->addEntry("-");
        // The entry count before adding is the position the next entry will take. If the separator
        // took position 3, the count is now 4 and the create entry is number 4. Counting this way
        // includes the separator in front of the user banks, so nothing has to be worked out from
        // the number of banks.
        bankEntries_.create = bankMenu_->getNbEntries();
        bankMenu_->addEntry("New bank...");
        if (names[0] != nullptr && f->isUserBank(selected.bank)) {
            bankMenu_->addEntry("-");
            // A text too long for the buffer is cut by snprintf. Only the label is shortened,
            // since the deletion works with the stored indexes.
            std::snprintf(text, sizeof text, "Delete bank \"%s\"", entryText(*names[0]).c_str());
            bankEntries_.remove = bankMenu_->getNbEntries();
            bankMenu_->addEntry(text);
        }
    }
    for (const SubMenuKey& key : subBankMenus_) {
        EditEntries entries;
        if (f->isUserBank(key.bank)) {
            key.menu->addEntry("-");
            entries.create = key.menu->getNbEntries();
            key.menu->addEntry("New sub-bank...");
            // A selected sub-bank gone from the tree has no entry to delete.
            if (key.bank == selected.bank && names[1] != nullptr) {
                key.menu->addEntry("-");
                std::snprintf(text, sizeof text, "Delete sub bank \"%s\"",
                              entryText(*names[1]).c_str());
                entries.remove = key.menu->getNbEntries();
                key.menu->addEntry(text);
            }
        }
        // Added for factory banks as well, with the default positions, so that subBankEntries_ has
        // one element for each element of subBankMenus_. onMenuChoice() uses the position in one
        // list as the index into the other.
        subBankEntries_.push_back(entries);
    }
    for (const SubMenuKey& key : presetMenus_) {
        EditEntries entries;
        if (f->isUserBank(key.bank)) {
            key.menu->addEntry("-");
            entries.create = key.menu->getNbEntries();
            key.menu->addEntry("New preset...");
            // A preset can only be named in the menu of the sub-bank it lies in, so both levels
            // must match the selection. The other preset menus of user banks get the create entry
            // alone.
            if (key.bank == selected.bank && key.subBank == selected.subBank &&
                names[2] != nullptr) {
                key.menu->addEntry("-");
                std::snprintf(text, sizeof text, "Delete preset \"%s\"",
                              entryText(*names[2]).c_str());
                entries.remove = key.menu->getNbEntries();
                key.menu->addEntry(text);
            }
        }
        // Kept in step with presetMenus_ in the same way, factory banks included.
        presetEntries_.push_back(entries);
    }
}

void TarnBar::showMenu(COptionMenu*& shown, COptionMenu* wanted) {
    // An unchanged menu stays where it is, so syncShownMenus() can be called at any time without
    // taking views out and putting them back.
    if (shown == wanted) return;
    // Gives up the container's reference only. The menu itself lives on through the bar's
    // reference and can be shown again later.
    if (shown != nullptr) removeView(shown, true);
    shown = wanted;
    if (wanted != nullptr) {
        // The toolbar keeps its own reference beside the container's.
        wanted->remember();
        addView(wanted);
    }
}

// Puts the sub-bank and preset menus of the present selection into the toolbar. Where the tree
// shown has no such menu the pointer is null, and showMenu() leaves that place empty. The rebuild
// has to create the menus first.
void TarnBar::syncShownMenus() {
    COptionMenu* subBank = nullptr;
    COptionMenu* preset = nullptr;
    if (facade_ != nullptr) {
        subBank = getSubBankMenu(facade_->getCurrentBank());
        preset = getPresetMenu(facade_->getCurrentBank(), facade_->getCurrentSubBank());
    }
    showMenu(shownSaveAs_, saveAsMenu_);
    showMenu(shownBank_, bankMenu_);
    showMenu(shownSubBank_, subBank);
    showMenu(shownPreset_, preset);
}

const TarnBar::SubMenuKey* TarnBar::findMenu(const std::vector<SubMenuKey>& list,
                                             const COptionMenu* menu) const {
    // The pointer returned lies inside the list, and onMenuChoice() subtracts the start of the
    // list from it to get the index. A copy of the element would not allow that.
    for (const SubMenuKey& key : list)
        if (key.menu == menu) return &key;
    return nullptr;
}

COptionMenu* TarnBar::getSubBankMenu(std::int32_t bank) const {
    for (const SubMenuKey& key : subBankMenus_)
        if (key.bank == bank) return key.menu;
    return nullptr;
}

COptionMenu* TarnBar::getPresetMenu(std::int32_t bank, std::int32_t subBank) const {
    for (const SubMenuKey& key : presetMenus_)
        if (key.bank == bank && key.subBank == subBank) return key.menu;
    return nullptr;
}

// --- state shown ---------------------------------------------------------------------------------

void TarnBar::setMidiChannel(std::int32_t channel) {
    // The cast turns a negative channel into a very large number (-1 becomes 4294967295), so one
    // comparison refuses both ends.
    if (static_cast<std::uint32_t>(channel) <= 16u)
        channelMenu_->setValue(static_cast<float>(channel));
}

std::int32_t TarnBar::getMidiChannel() const {
    return static_cast<std::int32_t>(channelMenu_->getValue());
}

void TarnBar::setModified() {
    // Returns early when the mark is already set, so a run of parameter changes writes the title
    // only once.
    if (modified_) return;
    modified_ = true;
    updatePresetTitle();
}

void TarnBar::clearModified() {
    if (!modified_) return;
    modified_ = false;
    updatePresetTitle();
}

void TarnBar::updatePresetTitle() {
    if (facade_ == nullptr) return;
    // The selection's own names: an entry gone elsewhere keeps the name it had, marked as the
    // sound that no saved preset holds.
    const bool marked = modified_ || facade_->isSelectionGone() || facade_->isSoundOfAnotherEntry();
    // The mark becomes part of the text in the preset field, so onRename() has to strip it before
    // it reads the name.
    title_ = (marked ? "* " : "") + facade_->getSelectedName(2);
    nameFields_[0]->setText(facade_->getSelectedName(0).c_str());
    nameFields_[1]->setText(facade_->getSelectedName(1).c_str());
    nameFields_[2]->setText(title_.c_str());
}

void TarnBar::syncTension() {
    if (facade_ != nullptr) tension_->setValue(facade_->getParameter(tw::editor::kCordTension));
}

float TarnBar::getTension() const {
    return tension_->getValue();
}

void TarnBar::parameterChanged(std::int32_t id, float value) {
    if (id == kChorusPhaserSelect) {
        // Any thread: the bitmap is changed by the idle.
        effectBitmap_.store(value < 0.5f ? 9202 : 9203);
    } else if (tw::editor::isEffectPair(id)) {
        // Lit while the pair is not fully on.
        pairs_[static_cast<std::size_t>(id - tw::editor::kPairFilterBank)]->setValue(
            value < 0.5f ? 1.0f : 0.0f);
    }
}

void TarnBar::showEffectBitmap() {
    // Takes the number and clears it in one atomic step, so a change stored meanwhile is kept for
    // the next call. Most idles find 0 and leave the button alone.
    const std::int32_t id = effectBitmap_.exchange(0);
    if (id == 0) return;
    pairs_[2]->setBackground(bitmap(id));
    pairs_[2]->setDirty();
}

// --- idle --------------------------------------------------------------------------------------

void TarnBar::idle() {
    showEffectBitmap();
    if (facade_ != nullptr) {
        const bool activity = facade_->takeMidiActivity();
        const std::int64_t now = currentTimeMillis();
        // The off time is set when the lamp goes on, and further activity does not move it. Once
        // it has passed, the lamp goes off at the first idle without activity, so a short burst is
        // visible for at least kLampHoldMillis and steady traffic keeps the lamp on.
        if (activity && !lampOn_) {
            lampOn_ = true;
            lamp_->setValue(1.0f);
            lampOffTime_ = now + kLampHoldMillis;
        } else if (!activity && lampOn_ && now > lampOffTime_) {
            lampOn_ = false;
            lamp_->setValue(0.0f);
        }
    }
    if (heightStep_ != 0 && rootPanel_ != nullptr) {
        heightStep_ > 0 ? rootPanel_->heightUp() : rootPanel_->heightDown();
    }
    // Cleared even without a root panel, so an old step is not applied later. Several clicks
    // between two idles count as one, the last.
    heightStep_ = 0;
    if (rebuildRequested_) {
        // Cleared before the work starts, so a request made during the rebuild is kept for the
        // next idle. The rebuild waits for this point because valueChanged() is called with a menu
        // that the rebuild would release.
        rebuildRequested_ = false;
        ++menuRebuilds_;
        rebuildPresetMenus();
        updatePresetTitle();
    }
}

// --- the control handler -----------------------------------------------------------------------

void TarnBar::message(const char* text) {
    if (facade_ != nullptr) facade_->showMessage(kRenameTitle, text);
}

void TarnBar::valueChanged(CDrawContext* context, CControl* control) {
    // A dismissed popup reports no control.
    if (control == nullptr) return;
    // Closes a popup still open in the frame before the action runs, whichever control reported.
    if (rootPanel_ != nullptr) {
        if (AFrame* frame = rootPanel_->getFrame()) frame->closeOptionMenu();
    }
    const float value = control->getValue();
    const int tag = control->getTag();
    // These tags are shared by many menus, so onMenuChoice() tells them apart by pointer. The
    // value is the number of the entry chosen.
    if (tag == kTagBrowserMenu || tag == kTagSaveAsMenu) {
        onMenuChoice(static_cast<COptionMenu*>(control), static_cast<int>(value));
        return;
    }
    if (facade_ == nullptr) return;
    switch (tag) {
    case kTagViewSequencer:
    case kTagViewDesign:
    case kTagViewKeyboard:
    case kTagViewKeyboardOnly:
        // Acts when the button goes back to 0, not on the press. The table is indexed by the
        // distance from kTagViewSequencer, so the four view tags must stay consecutive: the
        // sequencer button gives mode 2 and the design button mode 1.
        if (value < 0.5f && rootPanel_ != nullptr) {
            static constexpr std::int32_t kModes[] = {2, 1, 3, 4};
            rootPanel_->setViewMode(kModes[tag - kTagViewSequencer], true);
        }
        break;
    case kTagHeightUp:
    case kTagHeightDown:
        // The window is resized at the next idle, as the view buttons' modes are applied; the
        // frame would take the resize from inside this release as well.
        if (value < 0.5f) heightStep_ = tag == kTagHeightUp ? 1 : -1;
        break;
    case kTagArrows:
        // The button reports 2 for next and 1 for previous; 0 is the release and does nothing.
        if (value > 1.5f) {
            facade_->nextPreset();
        } else if (value > 0.5f) {
            facade_->previousPreset();
        }
        break;
    case kTagMidiChannel:
        facade_->setMidiChannel(static_cast<std::int32_t>(value));
        break;
    case kTagSave:
        // Only the press counts, because the release reports 0 and would save a second time.
        if (value > 0.0f) onSave(context);
        break;
    case kTagImport:
        if (value > 0.0f) facade_->importBank();
        break;
    case kTagExport:
        if (value == 0.0f) {
            facade_->exportBank();
        } else if (value == 1.0f) {
            facade_->exportSubBank();
        } else if (value == 2.0f) {
            facade_->exportPreset();
        }
        break;
    case kTagBankName:
    case kTagSubBankName:
    case kTagPresetName:
        onRename(tag);
        break;
    case kTagTension:
        facade_->setParameter(tw::editor::kCordTension, value);
        break;
    case tw::editor::kPairFilterBank:
    case tw::editor::kPairDelay:
    case tw::editor::kPairChorus:
        // The tag is the parameter id for these three buttons, so it is passed on without a table.
        facade_->setParameter(tag, value);
        break;
    default:
        // The cable buttons take up one run of tags. The two ends and kTagSelectedCordOnly have
        // their own calls, and the rest are colours counted from the tag after kTagAllCords, which
        // gives colour 0.
        if (tag >= kTagAllCords && tag <= kTagCordRepulsion) {
            TarnGuiInterface* router = facade_->getGuiLink();
            if (router == nullptr) break;
            const bool on = value > 0.0f;
            if (tag == kTagAllCords) {
                router->showAllCables(on);
            } else if (tag == kTagSelectedCordOnly) {
                router->showSelectedCableOnly(on);
            } else if (tag == kTagCordRepulsion) {
                router->setCableRepulsion(on);
            } else {
                router->showCableColour(tag - kTagAllCords - 1, on);
            }
        }
        break;
    }
}

void TarnBar::onSave(CDrawContext* context) {
    // A selected entry that is gone is saved elsewhere, as a factory preset is.
    if (!facade_->isSelectionGone() && facade_->isUserBank(facade_->getCurrentBank())) {
        facade_->savePreset();
        // The rebuild is left to idle(), which also writes the title again.
        rebuildRequested_ = true;
        return;
    }
    // A factory preset is saved elsewhere: the save-as menu opens as if clicked.
    CPoint where = saveAsMenu_->getViewSize().getTopLeft();
    // Nothing is saved here. The choice made in the menu comes back through valueChanged() and is
    // carried out by onMenuChoice().
    saveAsMenu_->mouse(context, where, -1);
}

// Counts the presets in the copied tree and not in the facade, because the positions in the menus
// come from that copy. Both indexes must lie inside it, as those taken from a SubMenuKey do.
std::int32_t TarnBar::presetsShown(std::int32_t bank, std::int32_t subBank) const {
    return static_cast<std::int32_t>(
        shownTree_.presets[static_cast<std::size_t>(bank)][static_cast<std::size_t>(subBank)]
            .size());
}

// Turns an entry of the tree shown into its place in the present tree, level by level: old indexes
// read the copy, new ones ask the facade. While the change counter equals the stored version, the
// entry is right as it stands. On failure nothing in it has been changed, since the assignments
// come after the last test that can fail.
bool TarnBar::locate(Entry& entry) {
    TarnInterface& f = *facade_;
    const ShownTree& t = shownTree_;
    if (entry.bank < 0 || f.getTreeChanges() == t.version) return true;
    const auto b = static_cast<std::size_t>(entry.bank);
    const std::int32_t bank = findAgain(t.banks, entry.bank, f.getBankCount(),
                                        [&](std::int32_t i) { return f.getBankName(i); });
    if (bank < 0) return false;
    // Below a new entry there is nothing to find.
    if (b < t.banks.size() && entry.subBank >= 0) {
        const auto j = static_cast<std::size_t>(entry.subBank);
        const std::int32_t subBank =
            findAgain(t.subBanks[b], entry.subBank, f.getSubBankCount(bank),
                      [&](std::int32_t n) { return f.getSubBankName(bank, n); });
        if (subBank < 0) return false;
        if (j < t.subBanks[b].size() && entry.preset >= 0) {
            const std::int32_t preset =
                findAgain(t.presets[b][j], entry.preset, f.getPresetCount(bank, subBank),
                          [&](std::int32_t n) { return f.getPresetName(bank, subBank, n); });
            if (preset < 0) return false;
            entry.preset = preset;
        }
        entry.subBank = subBank;
    }
    entry.bank = bank;
    return true;
}

void TarnBar::onMenuChoice(COptionMenu* menu, int value) {
    // A negative value means that no entry was chosen.
    if (facade_ == nullptr || value < 0) return;
    const ShownTree& t = shownTree_;
    const Entry& selected = shownSelection_;
    // The entry chosen, where it stands now; a choice of an entry gone does nothing.
    Entry e;
    // Fills e and reports whether the entry still exists. It stands behind && in the conditions
    // below, so the tree is searched only once the value has matched an entry.
    const auto found = [&](Entry chosen) {
        e = chosen;
        return locate(e);
    };
    if (menu == bankMenu_) {
        if (value == bankEntries_.create) {
            facade_->newBank();
        } else if (value == bankEntries_.remove && found({selected.bank})) {
            facade_->deleteBank(e.bank);
        }
    } else if (const SubMenuKey* key = findMenu(subBankMenus_, menu)) {
        // The position of the key in its list is the index into the list of edit entries, which
        // the rebuild fills in the same order.
        const EditEntries& entries =
            subBankEntries_[static_cast<std::size_t>(key - subBankMenus_.data())];
        if (value == entries.create && found({key->bank})) {
            facade_->newSubBank(e.bank);
        } else if (value == entries.remove && found({key->bank, selected.subBank})) {
            facade_->deleteSubBank(e.bank, e.subBank);
        }
    } else if (const SubMenuKey* key = findMenu(presetMenus_, menu)) {
        const EditEntries& entries =
            presetEntries_[static_cast<std::size_t>(key - presetMenus_.data())];
        // The presets are the first entries of the menu, so a value below their count is the
        // preset number. The create and delete entries come after them and are compared by their
        // recorded positions.
        if (value < presetsShown(key->bank, key->subBank)) {
            if (found({key->bank, key->subBank, value}))
                facade_->selectPreset(e.bank, e.subBank, e.preset);
        } else if (value == entries.create && found({key->bank, key->subBank})) {
            facade_->newPreset(e.bank, e.subBank);
        } else if (value == entries.remove && found({key->bank, key->subBank, selected.preset})) {
            facade_->deletePreset(e.bank, e.subBank, e.preset);
        }
    } else if (menu == saveAsMenu_) {
        // New bank...: past the last bank.
        if (value == saveAsBankCount_ + 1 &&
            found({static_cast<std::int32_t>(t.banks.size()), 0, 0}))
            facade_->saveAs(e.bank, 0, 0);
    } else if (const SubMenuKey* key = findMenu(saveAsBankMenus_, menu)) {
        // With 3 sub-banks shown, 3 is the separator and 4 is the new sub-bank entry. The target
        // is then sub-bank 3, one past the last, with preset 0.
        const auto subBanks =
            static_cast<std::int32_t>(t.subBanks[static_cast<std::size_t>(key->bank)].size());
        if (value == subBanks + 1 && found({key->bank, subBanks, 0}))
            facade_->saveAs(e.bank, e.subBank, 0);
    } else if (const SubMenuKey* key = findMenu(saveAsPresetMenus_, menu)) {
        const std::int32_t presets = presetsShown(key->bank, key->subBank);
        // An entry, or New preset... past the last one.
        const std::int32_t preset = value < presets ? value : presets;
        // Lets through the presets and the new entry but not the separator between them. With 3
        // presets, values 0 to 2 and 4 pass, and 4 becomes preset 3, the place after the last.
        if ((value < presets || value == presets + 1) && found({key->bank, key->subBank, preset}))
            facade_->saveAs(e.bank, e.subBank, e.preset);
    } else {
        return;
    }
    // Reached for each known menu, even when the entry was gone or the value matched nothing. The
    // rebuild then brings the menus in line with the present tree.
    rebuildRequested_ = true;
}

void TarnBar::onRename(int tag) {
    const std::int32_t bank = facade_->getCurrentBank();
    const std::int32_t subBank = facade_->getCurrentSubBank();
    const std::int32_t preset = facade_->getCurrentPreset();
    if (!facade_->isUserBank(bank)) {
        message(kFactoryRename);
        // Puts the old name back over the text that was typed.
        updatePresetTitle();
        return;
    }
    char text[kNameCapacity];
    nameFields_[static_cast<std::size_t>(tag - kTagBankName)]->getText(text, sizeof text);
    // The preset field shows the modified mark in front of the name: it is not part of it.
    const char* name = text;
    // checkName() allows neither an asterisk nor a space, so this cannot cut the start of a name
    // it would accept. An empty text stops at the first comparison.
    if (name[0] == '*' && name[1] == ' ') name += 2;

    std::string current;
    bool taken = false;
    if (tag == kTagBankName) {
        current = facade_->getBankName(bank);
        taken = facade_->bankNameExists(name);
    } else if (tag == kTagSubBankName) {
        current = facade_->getSubBankName(bank, subBank);
        taken = facade_->subBankNameExists(bank, name);
    } else {
        current = facade_->getPresetName(bank, subBank, preset);
        taken = facade_->presetNameExists(bank, subBank, name);
    }
    // Tested before taken, so leaving the field with its text unchanged brings no message.
    if (current == name) {
        // Nothing to rename.
    } else if (taken) {
        message(kNameTaken);
    } else {
        // The characters are checked last, and the facade is given only a name that passed.
        const NameCheck check = checkName(name);
        if (check == NameCheck::Invalid) message(kInvalidName);
        if (check == NameCheck::Valid) {
            if (tag == kTagBankName) {
                facade_->renameBank(bank, name);
            } else if (tag == kTagSubBankName) {
                facade_->renameSubBank(bank, subBank, name);
            } else {
                facade_->renamePreset(bank, subBank, preset, name);
            }
            // The menus and shownTree_ still hold the old name until the next idle makes them
            // again.
            rebuildRequested_ = true;
        }
    }
    // Runs after a success and after a refusal: the three fields are filled from the facade, which
    // replaces a refused text and puts the modified mark back.
    updatePresetTitle();
}
