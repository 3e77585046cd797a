// A menu of text entries, shown as a popup when the view is clicked (or opened by code with
// mouse(..., -1)). Entry texts: "-" is a separator line; a text beginning with "-G" is shown
// without those two characters, greyed and cannot be chosen; "&&" shows as "&" and a single
// "&" is not shown. An entry may open a submenu. Columns hold at most setNbItemsPerColumn
// entries (as many as fit on the screen when not set).
//
// The popup opens below the menu's rectangle (at its point, for an empty rectangle), in the
// frame the menu has been added to. The release of the press that opened the popup chooses
// nothing: a release chooses once the pointer has moved onto an entry or a press came inside
// the popup. Choice reporting:
// - an entry chosen in the menu or in any submenu: the menu holding the entry (the menu itself
//   or the submenu) gets the entry's index as its value and as its current entry, and the
//   listener of the opened menu (the holding menu's when the opened one has none) is told
//   valueChanged(context, holding menu);
// - the popup dismissed (a press outside it, Escape, or the frame closing it for another):
//   the opened menu's value becomes -1 (its current entry stays), getLastResult is -1, and
//   its listener is told valueChanged(context, nullptr).
// Removing the menu from its frame closes its popup without report. The view itself draws its
// background bitmap and, unless kNoTextStyle, the current entry's text.
// Reference counted; addEntry with a submenu takes a reference on the submenu.
// Thread: GUI.
#pragma once

#include "platform/gui/param_display.h"

#include <string>
#include <vector>

class COptionMenu : public CParamDisplay {
public:
    // bgWhenClick: the background while the popup is open (may be null).
    COptionMenu(const CRect& size, CControlListener* listener, int tag,
                CBitmap* background = nullptr, CBitmap* bgWhenClick = nullptr, int style = 0);
    ~COptionMenu() override;

    // Adds an entry at index (at the end for -1 or past the end); texts are copied, at most 255
    // characters. False for a null text.
    bool addEntry(const char* text, int index = -1);
    // Adds an entry that opens subMenu; false for a null submenu or text, or the menu itself.
    bool addEntry(COptionMenu* subMenu, const char* text);
    bool removeEntry(int index);
    bool removeAllEntry();
    int getNbEntries() const { return static_cast<int>(entries_.size()); }
    // The entry's text as added, "" outside the list.
    const char* getEntryText(int index) const;
    // Copies the entry's text into text (capacity bytes with the terminator); false outside
    // the list.
    bool getEntry(int index, char* text, int capacity) const;
    // Index of the first entry with exactly that text, -1 when none.
    int getIndex(const char* text) const;
    COptionMenu* getSubMenu(int index) const;
    bool isSeparator(int index) const;
    bool isEntryEnabled(int index) const;

    // The current entry (shown by the view); setValue also sets it when the value is a valid
    // index.
    int getCurrent() const { return current_; }
    bool setCurrent(int index);
    void setValue(float value) override;

    // Entries per popup column; -1 (the default) fits the screen.
    void setNbItemsPerColumn(int count) { itemsPerColumn_ = count; }
    int getNbItemsPerColumn() const { return itemsPerColumn_; }

    // The index of the last choice in the holding menu, -1 after a dismissal or before any.
    int getLastResult() const { return lastResult_; }
    // The menu that held the last choice (this or a submenu), null when none.
    COptionMenu* getLastItemMenu(int& index) const;

    // Opens the popup for a left press or for buttons -1.
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    void draw(CDrawContext* context) override;
    bool removed(CView* parent) override;

    // The kit's popup reports these (menu_popup); path is the index in this menu and then in
    // each submenu.
    void reportChoice(CDrawContext* context, const std::vector<int>& path);
    void reportDismissal(CDrawContext* context);
    // The popup opened or closed (shows bgWhenClick while open).
    void setPopupOpen(bool open);

protected:
    const char* displayText() const override;

private:
    struct Entry {
        std::string text;
        COptionMenu* subMenu = nullptr; // one reference held
    };

    std::vector<Entry> entries_;
    CBitmap* bgWhenClick_ = nullptr;
    int current_ = 0;
    int itemsPerColumn_ = -1;
    int lastResult_ = -1;
    COptionMenu* lastMenu_ = nullptr;
    bool popupOpen_ = false;
    mutable std::string label_; // the shown text of the current entry
};
