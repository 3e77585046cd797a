/*
 * Keeps a list of text entries, some leading to submenus, and turns what the popup reports into
 * values and listener calls. A click only asks the frame to open the popup; the result comes back
 * later through reportChoice or reportDismissal, which store it before the listener is told.
 * current_ follows the value only while that is a valid index, so the -1 of a dismissal leaves the
 * shown entry alone. Submenus are held by reference count, lastMenu_ is not.
 */
#include "platform/gui/option_menu.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/gui/menu_popup.h"

#include <cstring>

namespace {
// Counted in bytes; strnlen reads no further into the caller's text than this.
constexpr std::size_t kMaxEntryText = 255;
}

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int tag,
                         CBitmap* background, CBitmap* bgWhenClick, int style)
    : CParamDisplay(size, listener, tag, background, style), bgWhenClick_(bgWhenClick) {
    if (bgWhenClick_ != nullptr) bgWhenClick_->remember();
}

COptionMenu::~COptionMenu() {
    removeAllEntry();
    if (bgWhenClick_ != nullptr) bgWhenClick_->forget();
}

bool COptionMenu::addEntry(const char* text, int index) {
    if (text == nullptr) return false;
    Entry e{std::string(text, ::strnlen(text, kMaxEntryText)), nullptr};
    // With 3 entries, index 2 inserts before the last one and index 3 appends.
    if (index < 0 || index >= getNbEntries())
        entries_.push_back(std::move(e));
    else
        entries_.insert(entries_.begin() + index, std::move(e));
    return true;
}

bool COptionMenu::addEntry(COptionMenu* subMenu, const char* text) {
    // A menu holding a reference to itself would never be deleted, so it is refused as its own
    // submenu.
    if (subMenu == nullptr || subMenu == this || text == nullptr) return false;
    subMenu->remember();
    entries_.push_back(Entry{std::string(text, ::strnlen(text, kMaxEntryText)), subMenu});
    return true;
}

bool COptionMenu::removeEntry(int index) {
    if (index < 0 || index >= getNbEntries()) return false;
    // Taken out before the erase, which destroys the entry but does not give back its reference.
    COptionMenu* sub = entries_[static_cast<std::size_t>(index)].subMenu;
    entries_.erase(entries_.begin() + index);
    // forget may delete the submenu, so the uncounted lastMenu_ must stop pointing at it first.
    if (lastMenu_ == sub) lastMenu_ = nullptr;
    if (sub != nullptr) sub->forget();
    return true;
}

bool COptionMenu::removeAllEntry() {
    // Goes through removeEntry so that each submenu's reference is given back.
    while (!entries_.empty())
        removeEntry(getNbEntries() - 1);
    return true;
}

const char* COptionMenu::getEntryText(int index) const {
    if (index < 0 || index >= getNbEntries()) return "";
    return entries_[static_cast<std::size_t>(index)].text.c_str();
}

bool COptionMenu::getEntry(int index, char* text, int capacity) const {
    if (index < 0 || index >= getNbEntries() || text == nullptr || capacity <= 0) return false;
    const std::string& t = entries_[static_cast<std::size_t>(index)].text;
    // One byte is kept for the terminator: "Piano" with capacity 4 is copied as "Pia".
    const std::size_t n = std::min(t.size(), static_cast<std::size_t>(capacity) - 1);
    std::memcpy(text, t.data(), n);
    text[n] = '\0';
    return true;
}

int COptionMenu::getIndex(const char* text) const {
    if (text == nullptr) return -1;
    for (int i = 0; i < getNbEntries(); ++i)
        if (entries_[static_cast<std::size_t>(i)].text == text) return i;
    return -1;
}

COptionMenu* COptionMenu::getSubMenu(int index) const {
    if (index < 0 || index >= getNbEntries()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].subMenu;
}

bool COptionMenu::isSeparator(int index) const {
    return index >= 0 && index < getNbEntries() &&
           entries_[static_cast<std::size_t>(index)].text == "-";
}

bool COptionMenu::isEntryEnabled(int index) const {
    if (index < 0 || index >= getNbEntries() || isSeparator(index)) return false;
    // rfind from position 0 can match only at the start, so "-G" further inside a text does not
    // disable the entry.
    return entries_[static_cast<std::size_t>(index)].text.rfind("-G", 0) != 0;
}

bool COptionMenu::setCurrent(int index) {
    if (index < 0 || index >= getNbEntries()) return false;
    // Set even when the entry stays the same: after a dismissal the value is -1 while current_ may
    // already equal index.
    CControl::setValue(static_cast<float>(index));
    if (current_ != index) {
        current_ = index;
        setDirty();
    }
    return true;
}

void COptionMenu::setValue(float value) {
    CControl::setValue(value);
    // The fraction is cut off, so 2.9 selects entry 2.
    const int index = static_cast<int>(value);
    if (index >= 0 && index < getNbEntries() && index != current_) {
        current_ = index;
        setDirty();
    }
}

COptionMenu* COptionMenu::getLastItemMenu(int& index) const {
    // The index comes from the holding menu's own lastResult_, as it counts within that menu.
    index = lastMenu_ != nullptr ? lastMenu_->lastResult_ : -1;
    return lastMenu_;
}

void COptionMenu::mouse(CDrawContext* context, CPoint& where, int buttons) {
    (void)context, (void)where;
    if (buttons != -1 && (buttons & kLButton) == 0) return;
    if (parentFrame != nullptr) parentFrame->openMenuPopup(this);
}

void COptionMenu::draw(CDrawContext* context) {
    drawBackground(context, popupOpen_ && bgWhenClick_ != nullptr ? bgWhenClick_ : background);
    drawText(context, displayText());
}

const char* COptionMenu::displayText() const {
    if (current_ < 0 || current_ >= getNbEntries() || isSeparator(current_)) return nullptr;
    // Kept in a member because the caller gets a pointer into it, good until the next call.
    label_ = tw::gui::menuLabel(getEntryText(current_));
    return label_.c_str();
}

bool COptionMenu::removed(CView* parent) {
    if (parentFrame != nullptr) parentFrame->closeMenuPopup(this);
    return CParamDisplay::removed(parent);
}

void COptionMenu::setPopupOpen(bool open) {
    if (popupOpen_ == open) return;
    popupOpen_ = open;
    setDirty();
}

void COptionMenu::reportChoice(CDrawContext* context, const std::vector<int>& path) {
    if (path.empty()) return;
    COptionMenu* holder = this;
    // Every step but the last opens a submenu: {2, 0} goes to the submenu of entry 2 and picks its
    // entry 0, while {3} stays in this menu.
    for (std::size_t i = 0; i + 1 < path.size() && holder != nullptr; ++i)
        holder = holder->getSubMenu(path[i]);
    if (holder == nullptr) return;
    const int index = path.back();
    // The listener may let go of either menu; both stay alive until the report is over.
    remember();
    holder->remember();
    // Both menus record the result before the listener runs, so it can already ask getLastResult
    // and getLastItemMenu.
    holder->lastResult_ = index;
    holder->setCurrent(index);
    lastResult_ = index;
    lastMenu_ = holder;
    CControlListener* listener = getListener() != nullptr ? getListener() : holder->getListener();
    if (listener != nullptr) listener->valueChanged(context, holder);
    // Matches the two remember calls, also when holder is this menu. The last forget may delete
    // this object, so no member may be used after it.
    holder->forget();
    forget();
}

void COptionMenu::reportDismissal(CDrawContext* context) {
    // Keeps the menu alive if the listener lets go of it during the call.
    remember();
    lastResult_ = -1;
    lastMenu_ = nullptr;
    CControl::setValue(-1.0f);
    if (getListener() != nullptr) getListener()->valueChanged(context, nullptr);
    forget();
}
