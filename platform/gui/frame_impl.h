// Private: what stands behind a CFrame: its back buffer, the pointer and press state, the
// focus view, the open menu popup, and the back end (X11 window or headless image) that shows
// the pixels and delivers the input.
#pragma once

#include "platform/gui/geometry.h"
#include "platform/gui/headless.h"
#include "platform/gui/menu_popup.h"
#include "platform/vst/aeffect.h"

#include <deque>
#include <memory>
#include <vector>

class CFrame;
class COffscreenContext;
class COptionMenu;
class CView;

namespace tw::gui {

class Backend {
public:
    virtual ~Backend() = default;
    // Reads what the window has for the frame, without waiting, and hands it over.
    virtual void pump() = 0;
    // Shows these areas (frame coordinates) of the back buffer.
    virtual void show(const std::vector<CRect>& areas) = 0;
    virtual void resized(int width, int height) = 0;
    virtual CPoint screenPosition() const = 0;
    // Where popups may lie, in popup space, and a frame point in popup space.
    virtual CRect popupScreen() const = 0;
    virtual CPoint toPopupSpace(CPoint framePoint) const = 0;
    // The popup's levels changed (opened, hover, submenus) or it closed.
    virtual void popupChanged() = 0;
    virtual void popupClosed() = 0;
    // A text field starts or stops taking keys.
    virtual void keyboardFocus(bool on) = 0;
};

struct FrameImpl {
    explicit FrameImpl(CFrame& f) : frame(f) {}
    ~FrameImpl();

    CFrame& frame;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<HeadlessDriver> driver;
    COffscreenContext* back = nullptr; // the frame's pixels
    CPoint pointer;                    // frame coordinates
    int buttons = 0;                   // CButton mask held now
    bool pressed = false;              // a press is being delivered to a view
    int timerMs = 0;                   // time since the last press-timer tick
    CView* focus = nullptr;
    COptionMenu* menu = nullptr;
    std::unique_ptr<MenuPopup> popup;
    std::deque<std::vector<int>> scriptedChoices;
    std::vector<CRect> lastRedrawn;
    int idleDepth = 0;
    bool viewable = true; // the window is mapped and not wholly covered

    // Input in frame coordinates; buttons is the whole mask held after the event.
    void motion(CPoint p, int held);
    void press(CPoint p, int held);
    void release(CPoint p, int held);
    void wheel(CPoint p, float distance);
    // true when someone took the key.
    bool key(VstKeyCode& key, bool down);
    // The press timer: elapsed milliseconds since the last call.
    void tick(int elapsedMs);

    // Input while a popup is open, in popup space.
    void popupMotion(CPoint p);
    void popupPress(CPoint p);
    void popupRelease(CPoint p);

    void openPopup(COptionMenu* m);
    // Closes the popup; report tells the menu's listener of the dismissal.
    void closePopup(bool report);
    // Answers the open popup: the path chooses, an empty path or -1 dismisses.
    bool answerPopup(const std::vector<int>& path);

    void redrawDirty();
    // Draws the parts (the view's parent coordinates) of the view and shows them together.
    void redrawView(CView* view, const std::vector<CRect>& parts);
    // The back end tells whether the window can be seen; showing again draws the frame whole.
    void setViewable(bool on);
    // The view leaves the frame: it no longer holds the focus or a popup.
    void viewLeaving(CView* view);
    void setFocus(CView* view, bool tell);
};

} // namespace tw::gui
