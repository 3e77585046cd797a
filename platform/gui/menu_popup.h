// Private: the open popup of an option menu, with its open submenus, as both back ends show
// it: the layout of each level in columns, the entry under the pointer, the choice a press or
// release makes, and the drawing of a level. Coordinates are the back end's popup space (the
// screen for X11, the frame for the headless back end).
#pragma once

#include "platform/gui/geometry.h"

#include <string>
#include <vector>

class CDrawContext;
class COptionMenu;

namespace tw::gui {

// The text an entry shows: without a leading "-G", "&&" as "&", a lone "&" left out.
std::string menuLabel(const char* text);

class MenuPopup {
public:
    static constexpr int kRowHeight = 18;

    struct Level {
        COptionMenu* menu;
        CRect rect;               // popup space
        int perColumn;            // rows per column
        std::vector<int> columnX; // left edge of each column, relative to rect.left
        std::vector<int> columnWidth;
        int hover = -1; // entry under the pointer
    };

    // What a pointer action did.
    struct Outcome {
        enum Kind { none, changed, chosen, dismissed } kind = none;
        std::vector<int> path; // for chosen: index in the root menu, then in each submenu
    };

    // Opens root below anchor (the menu rectangle's bottom-left, or its point) inside screen,
    // with the entry under pointer lit (and its submenu open).
    MenuPopup(COptionMenu* root, const CRect& anchor, const CRect& screen, CPoint pointer);

    const std::vector<Level>& levels() const { return levels_; }
    COptionMenu* root() const { return levels_.front().menu; }

    // Pixels the pointer may stray from where it was at the opening, either way, and still
    // count as not moved: a hand rarely clicks without moving a little.
    static constexpr int kDragDistance = 4;

    // The release of the press that opened the popup, wherever the popup lies, chooses nothing:
    // a release chooses only once the pointer has gone more than kDragDistance from where it
    // was at the opening and onto an entry, or a press came inside.
    Outcome pointerMoved(CPoint p);
    // A press inside a level does nothing yet (the release chooses); outside all, dismisses.
    Outcome pressed(CPoint p);
    Outcome released(CPoint p);
    // The path as chooseMenuEntry takes it, checked against the menus: true when it ends on an
    // enabled entry that opens no submenu.
    static bool validPath(COptionMenu* root, const std::vector<int>& path);

    // Draws level i with its top-left corner at the context's origin.
    void drawLevel(CDrawContext* context, std::size_t i) const;

private:
    Level layout(COptionMenu* menu, CPoint at, int avoidLeft) const;
    // (level, entry) under p, or (-1, -1).
    std::pair<int, int> hit(CPoint p) const;
    // Lights the entry under p and opens or closes submenus to match; changed when it did.
    Outcome track(CPoint p);

    CRect screen_;
    std::vector<Level> levels_;
    CPoint opening_;     // the pointer at the opening
    bool armed_ = false; // a release may choose
};

} // namespace tw::gui
