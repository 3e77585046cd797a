/*
 * Keeps the open menu as a stack of levels, the root first and each submenu above its opener.
 * Layout places a level, hit turns a point into a level and entry, and track moves the hover and
 * opens or closes submenus to match. Since a submenu exists only under its hovered opener, the
 * hovers of the lower levels spell the path to a chosen entry. Pointer calls report what happened
 * as an Outcome and leave acting on it to the caller.
 */
#include "platform/gui/menu_popup.h"

#include "platform/gui/draw_context.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/option_menu.h"

#include <algorithm>
#include <cstdlib>

namespace tw::gui {

namespace {
constexpr CColor kFace{238, 238, 236, 255};
constexpr CColor kBorder{80, 80, 80, 255};
constexpr CColor kText{0, 0, 0, 255};
constexpr CColor kGreyed{150, 150, 150, 255};
constexpr CColor kHoverFace{52, 101, 164, 255};
constexpr CColor kHoverText{255, 255, 255, 255};
constexpr CColor kRule{190, 190, 190, 255};
constexpr int kFontSize = 12;
constexpr int kPadLeft = 10;
constexpr int kPadRight = 22; // room for the submenu arrow
constexpr int kMinColumn = 60;
} // namespace

// Makes the text shown from an entry's raw text: a leading "-G" goes, a single & goes, and &&
// becomes one &. "-GCut && &Paste" gives "Cut & Paste". Null gives an empty label, and an & at the
// very end is dropped.
std::string menuLabel(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    const char* p = text;
    if (p[0] == '-' && p[1] == 'G') p += 2;
    for (; *p != '\0'; ++p) {
        if (*p != '&') {
            out += *p;
        } else if (p[1] == '&') {
            out += '&';
            ++p;
        }
    }
    return out;
}

MenuPopup::MenuPopup(COptionMenu* root, const CRect& anchor, const CRect& screen, CPoint pointer)
    : screen_(screen), opening_(pointer) {
    Level l = layout(root, CPoint(anchor.left, anchor.bottom), -1);
    // Kept on the screen: moved left, and above the anchor when it does not fit below.
    if (l.rect.right > screen_.right) l.rect.moveTo(screen_.right - l.rect.width(), l.rect.top);
    if (l.rect.left < screen_.left) l.rect.moveTo(screen_.left, l.rect.top);
    if (l.rect.bottom > screen_.bottom) {
        const int above = anchor.top - l.rect.height();
        l.rect.moveTo(l.rect.left, above >= screen_.top ? above : screen_.bottom - l.rect.height());
    }
    if (l.rect.top < screen_.top) l.rect.moveTo(l.rect.left, screen_.top);
    levels_.push_back(l);
    // Lights the entry already under the pointer, without arming a choice.
    track(pointer);
}

MenuPopup::Level MenuPopup::layout(COptionMenu* menu, CPoint at, int avoidLeft) const {
    Level l{menu, {}, 1, {}, {}};
    const int n = menu->getNbEntries();
    int perColumn = menu->getNbItemsPerColumn();
    // Without a set count, a column takes as many rows as the screen height holds, and at least
    // one.
    if (perColumn <= 0) perColumn = std::max(1, (screen_.height() - 4) / kRowHeight);
    l.perColumn = perColumn;
    // Rounded up: 25 entries at 10 per column make 3 columns. An empty menu still gets one column
    // and one row.
    const int columns = std::max(1, (n + perColumn - 1) / perColumn);
    // A one-pixel image used only for measuring text; its font must match the one in drawLevel, or
    // labels would not fit their columns.
    COffscreenContext measure(nullptr, 1, 1);
    measure.setFont(kNormalFont, kFontSize);
    // Starts past the left border, and each column is followed by one pixel for the rule or the
    // right border: a single column of 60 gives a width of 62.
    int x = 1;
    for (int c = 0; c < columns; ++c) {
        int w = kMinColumn;
        for (int i = c * perColumn; i < std::min(n, (c + 1) * perColumn); ++i) {
            if (menu->isSeparator(i)) continue;
            const std::string label = menuLabel(menu->getEntryText(i));
            w = std::max(w, measure.getStringWidth(label.c_str()) + kPadLeft + kPadRight);
        }
        l.columnX.push_back(x);
        l.columnWidth.push_back(w);
        x += w + 1;
    }
    const int rows = std::max(1, std::min(n, perColumn));
    const int width = x;
    const int height = rows * kRowHeight + 2;
    int left = at.x;
    // A submenu that would cross the right edge opens on the left of its parent instead: with the
    // edge at 800, a width of 150 at 700 moves to 450 when the parent starts at 600. The root
    // passes -1 and is only pushed back in.
    if (avoidLeft >= 0 && left + width > screen_.right) left = avoidLeft - width;
    left = std::max(screen_.left, std::min(left, screen_.right - width));
    // The screen's top wins over its bottom, so a level taller than the screen still shows its
    // first rows.
    const int top = std::max(screen_.top, std::min(at.y, screen_.bottom - height));
    l.rect = CRect(left, top, left + width, top + height);
    return l;
}

// Gives the level and the entry under the point: {level, -1} inside a level but on no entry, {-1,
// -1} outside them all. Disabled entries and separators are reported too; callers must filter
// them.
std::pair<int, int> MenuPopup::hit(CPoint p) const {
    // Deepest first, because a submenu may lie over its parent.
    for (int li = static_cast<int>(levels_.size()) - 1; li >= 0; --li) {
        const Level& l = levels_[static_cast<std::size_t>(li)];
        if (!l.rect.pointInside(p)) continue;
        const int rx = p.x - l.rect.left;
        const int row = (p.y - l.rect.top - 1) / kRowHeight;
        for (std::size_t c = 0; c < l.columnX.size(); ++c) {
            if (rx < l.columnX[c] || rx >= l.columnX[c] + l.columnWidth[c]) continue;
            // Entries run down each column: at 10 per column, column 2 and row 3 is entry 23.
            const int index = static_cast<int>(c) * l.perColumn + row;
            if (row >= 0 && row < l.perColumn && index < l.menu->getNbEntries()) return {li, index};
        }
        return {li, -1};
    }
    return {-1, -1};
}

MenuPopup::Outcome MenuPopup::pointerMoved(CPoint p) {
    const bool strayed =
        std::abs(p.x - opening_.x) > kDragDistance || std::abs(p.y - opening_.y) > kDragDistance;
    // Arms the choice for press, drag and release in one stroke. Both conditions are needed, or
    // the release of the click that opened the menu could choose the entry that happens to lie
    // under it.
    if (strayed && hit(p).second >= 0) armed_ = true;
    return track(p);
}

MenuPopup::Outcome MenuPopup::track(CPoint p) {
    const auto [li, index] = hit(p);
    // Outside the levels everything stays as it is, so the pointer may leave and return without
    // losing the open submenus.
    if (li < 0) return {};
    Outcome out;
    auto& level = levels_[static_cast<std::size_t>(li)];
    // Hovering a level closes the submenus below it unless the pointer is on their opener.
    const int hover = index >= 0 && level.menu->isEntryEnabled(index) ? index : -1;
    // True when the level above this one already shows the hovered entry's submenu; it is then
    // kept with its own hover and not laid out again.
    const bool keepsChild =
        hover >= 0 && static_cast<std::size_t>(li) + 1 < levels_.size() &&
        level.menu->getSubMenu(hover) == levels_[static_cast<std::size_t>(li) + 1].menu;
    if (level.hover != hover || (!keepsChild && levels_.size() > static_cast<std::size_t>(li) + 1))
        out.kind = Outcome::changed;
    level.hover = hover;
    if (!keepsChild) {
        // Shrinking leaves level valid, but the push_back below may move the whole stack, so level
        // and parent must not be read after it.
        levels_.resize(static_cast<std::size_t>(li) + 1);
        if (hover >= 0) {
            if (COptionMenu* sub = level.menu->getSubMenu(hover)) {
                const Level& parent = levels_.back();
                std::size_t column = static_cast<std::size_t>(hover / parent.perColumn);
                const int right =
                    parent.rect.left + parent.columnX[column] + parent.columnWidth[column];
                // One pixel down for the parent's border and one up for the submenu's, which lines
                // its first row up with the opener.
                const int y = parent.rect.top + 1 + (hover % parent.perColumn) * kRowHeight - 1;
                levels_.push_back(layout(sub, CPoint(right, y), parent.rect.left));
                out.kind = Outcome::changed;
            }
        }
    }
    return out;
}

// A press outside dismisses; one inside arms the choice, which is made only at the release.
MenuPopup::Outcome MenuPopup::pressed(CPoint p) {
    if (hit(p).first < 0) return {Outcome::dismissed, {}};
    armed_ = true;
    return track(p);
}

MenuPopup::Outcome MenuPopup::released(CPoint p) {
    const auto [li, index] = hit(p);
    if (li < 0 || index < 0) return {};
    // Tracked first, so that hover and submenus fit the release point. The level is fetched
    // afterwards because track may move the stack.
    const Outcome moved = track(p);
    const Level& level = levels_[static_cast<std::size_t>(li)];
    // An entry with a submenu cannot be chosen; releasing on it just leaves the submenu open.
    if (!armed_ || !level.menu->isEntryEnabled(index) || level.menu->getSubMenu(index) != nullptr)
        return moved;
    Outcome out{Outcome::chosen, {}};
    // Entry 0 in the submenu of root entry 2 gives the path {2, 0}.
    for (int i = 0; i < li; ++i)
        out.path.push_back(levels_[static_cast<std::size_t>(i)].hover);
    out.path.push_back(index);
    return out;
}

// Checks a path of the form that released builds: every step must be an enabled entry, those
// before the last must open a submenu and the last must not. An empty path is false.
bool MenuPopup::validPath(COptionMenu* root, const std::vector<int>& path) {
    COptionMenu* menu = root;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int index = path[i];
        if (menu == nullptr || index < 0 || index >= menu->getNbEntries() ||
            !menu->isEntryEnabled(index))
            return false;
        COptionMenu* sub = menu->getSubMenu(index);
        if (i + 1 == path.size()) return sub == nullptr;
        menu = sub;
    }
    return false;
}

// Draws in the level's own coordinates, with 0, 0 at its top-left corner; the caller sets the
// offset.
void MenuPopup::drawLevel(CDrawContext* context, std::size_t i) const {
    const Level& l = levels_[i];
    const int w = l.rect.width();
    const int h = l.rect.height();
    context->setFillColor(kFace);
    context->fillRect(CRect(0, 0, w, h));
    context->setFrameColor(kBorder);
    context->drawRect(CRect(0, 0, w - 1, h - 1));
    context->setFont(kNormalFont, kFontSize);
    const int n = l.menu->getNbEntries();
    for (int index = 0; index < n; ++index) {
        const auto column = static_cast<std::size_t>(index / l.perColumn);
        const int x = l.columnX[column];
        const int y = 1 + (index % l.perColumn) * kRowHeight;
        const CRect row(x, y, x + l.columnWidth[column], y + kRowHeight);
        // Once per column after the first, in the pixel that layout left free before it.
        if (column > 0 && index % l.perColumn == 0) {
            context->setFrameColor(kRule);
            context->moveTo(CPoint(x - 1, 1));
            context->lineTo(CPoint(x - 1, h - 2));
        }
        if (l.menu->isSeparator(index)) {
            context->setFrameColor(kRule);
            context->moveTo(CPoint(row.left + 4, row.top + kRowHeight / 2));
            context->lineTo(CPoint(row.right - 5, row.top + kRowHeight / 2));
            continue;
        }
        const bool enabled = l.menu->isEntryEnabled(index);
        // Enabled is asked again here, so an entry disabled while hovered turns grey.
        const bool lit = enabled && index == l.hover;
        if (lit) {
            context->setFillColor(kHoverFace);
            context->fillRect(row);
        }
        const CColor ink = lit ? kHoverText : enabled ? kText : kGreyed;
        context->setFontColor(ink);
        const std::string label = menuLabel(l.menu->getEntryText(index));
        // The text box ends 14 pixels before the row's right edge, just short of the arrow, which
        // starts at 13.
        context->drawString(
            label.c_str(),
            CRect(row.left + kPadLeft, row.top, row.right - kPadRight + 8, row.bottom), false,
            kLeftText);
        if (l.menu->getSubMenu(index) != nullptr) {
            // A small right-pointing triangle, drawn as vertical strokes.
            context->setFrameColor(ink);
            const int ax = row.right - 13;
            const int ay = row.top + kRowHeight / 2;
            // Each stroke is a pixel shorter at both ends, from ay - 3 to ay + 3 at first, until
            // the ends meet at ay for the tip.
            for (int k = 0; k < 4; ++k) {
                context->moveTo(CPoint(ax + k, ay - 3 + k));
                context->lineTo(CPoint(ax + k, ay + 3 - k));
            }
        }
    }
}

} // namespace tw::gui
