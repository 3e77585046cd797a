// The top view: the editor's window. A frame draws its views into a back buffer of its own
// size and shows the finished pixels, so nothing flickers; it takes the input of its window
// and hands it to its views (see view.h); it shows option menus as popups.
//
// Two back ends stand behind it:
// - X11: a child window of the X11 window whose id is given as systemWindow (the window a host
//   passes to the editor's open). Events are read without waiting, from idle() and
//   doIdleStuff(); the kit starts no thread.
// - headless: when systemWindow is null, when tw::gui::setHeadlessFrames(true) was called,
//   when no X display can be opened or when systemWindow is no window there. It draws into an
//   image and takes scripted input (headless.h).
//
// Keys: the focus view (a text field being edited) gets them first; otherwise they go to the
// editor (AEffGUIEditor::onKeyDown / onKeyUp).
// Thread: GUI.
#pragma once

#include "platform/gui/view_container.h"

#include <memory>
#include <vector>

class AEffGUIEditor;
class COptionMenu;

namespace tw::gui {
class HeadlessDriver;
struct FrameImpl;
} // namespace tw::gui

class CFrame : public CViewContainer {
public:
    // size: the frame's rectangle in the parent window (its width and height are the frame's
    // size). editor may be null.
    CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor);
    ~CFrame() override;

    // True for the headless back end; its driver, else null.
    bool isHeadless() const;
    tw::gui::HeadlessDriver* getHeadless() const;

    // Reads the window's pending events without waiting and handles them, runs the press
    // timer, then redraws the dirty views and shows them.
    void idle();
    // The same from inside the kit's own handlers (a control's listener); a nested call only
    // redraws.
    void doIdleStuff();

    // Resizes the frame and its window; the frame gets a new back buffer and is drawn whole at
    // the next idle. Safe from inside a handler (a press, move, timer tick, release, wheel turn
    // or menu report): the context the event was handed over with stays alive until the event
    // is handled, and what is drawn into it from then on is not shown.
    bool setSize(CCoord width, CCoord height);
    bool getSize(CRect& rect) const;
    // The frame's top-left corner on the screen.
    bool getPosition(CCoord& x, CCoord& y) const;
    // The pointer in frame coordinates and the buttons and modifiers held (CButton mask), as of
    // the last event read.
    void getCurrentMouseLocation(CPoint& where) const;
    int getCurrentMouseButtons() const;

    // The view that gets keys first (a text field while it is edited); null for none. The
    // previous focus view is told looseFocus, the new one takeFocus.
    void setFocusView(CView* view);
    CView* getFocusView() const;

    AEffGUIEditor* getEditor() const { return editor_; }
    // A control's edit gesture, passed to the editor's beginEdit / endEdit.
    void beginEdit(int index);
    void endEdit(int index);

    int onKeyDown(VstKeyCode& key) override;
    int onKeyUp(VstKeyCode& key) override;

    // Option-menu popups (COptionMenu opens and closes its own). Opening closes a popup that
    // is open, without report. closeMenuPopup closes the menu's popup without report.
    void openMenuPopup(COptionMenu* menu);
    void closeMenuPopup(COptionMenu* menu);
    // The menu whose popup is open, or null.
    COptionMenu* getOpenMenu() const;

    // The areas (frame coordinates) drawn by the last idle or redraw.
    const std::vector<CRect>& getLastRedrawn() const;
    // False while the window cannot be seen (unmapped, or wholly covered): nothing is drawn
    // then, and the frame draws itself whole when it shows again.
    bool isViewable() const;

    tw::gui::FrameImpl& impl() const { return *impl_; }

private:
    AEffGUIEditor* editor_;
    std::unique_ptr<tw::gui::FrameImpl> impl_;
};
