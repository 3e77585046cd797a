// The scripted side of a headless frame: pointer, buttons with modifiers, wheel and keys go in;
// pixels and PNG screenshots come out. Option menus opened in the frame are answered by a
// scripted choice, or by the same clicks a user would make on the drawn popup.
// Thread: GUI.
#pragma once

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"
#include "platform/vst/aeffect.h"

#include <cstdint>
#include <vector>

class CFrame;
class COptionMenu;

namespace tw::gui {

// Process-wide: frames created while on are headless whatever window they are given (tests
// that open an editor through its host calls).
void setHeadlessFrames(bool on);
bool headlessFrames();

class HeadlessDriver {
public:
    explicit HeadlessDriver(CFrame& frame) : frame_(frame) {}
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // Pointer move to (x, y) in frame coordinates, with the buttons held now.
    void moveTo(int x, int y);
    // Presses: buttons is the CButton mask (1 left, 2 middle, 4 right, 8 Shift, 16 Ctrl,
    // 32 Alt); the modifiers stay held until release.
    void press(int buttons);
    void release();
    // moveTo, press, release.
    void click(int x, int y, int buttons = 1);
    // moveTo, press, moveTo each point in turn, release.
    void drag(int x, int y, const std::vector<CPoint>& path, int buttons = 1);
    // A wheel turn at the pointer; +1 is one step up.
    void wheel(float distance);
    // A key down and up; true when someone took the key down.
    bool key(const VstKeyCode& key);
    // Time passes: the press timer runs (about every 25 ms) while a button is held.
    void advanceTime(int milliseconds);
    // The pixels the frame has shown so far: the sum of the areas it put on the screen.
    std::int64_t shownPixels() const;
    // How many times the frame put areas on the screen (one call of the window system each).
    int showings() const;
    // The window is hidden (unmapped, covered) or shown again, as a window system reports it.
    void setViewable(bool on);
    // The screen position that getPosition reports (0, 0 at start).
    void setScreenPosition(int x, int y);

    // The next option menu that opens is answered at the next idle: path is the entry index in
    // the menu, then in each submenu down to the chosen entry; an empty path or a -1 dismisses.
    // Choices are used in the order scripted.
    void scriptMenuChoice(std::vector<int> path);
    // The menu whose popup is open now, or null.
    COptionMenu* shownMenu() const;
    // Answers the open menu now as scriptMenuChoice describes; false when no menu is open or the
    // path does not lead to an enabled entry (the menu then stays open).
    bool chooseMenuEntry(const std::vector<int>& path);
    void dismissMenu();

    // The frame as drawn, with an open popup over it.
    CColor pixel(int x, int y) const;
    bool writePng(const char* path) const;

    CFrame& frame() const { return frame_; }

private:
    CFrame& frame_;
};

} // namespace tw::gui
