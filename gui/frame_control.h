// AFrame: the GUI-kit control that holds the component tree's root panel. It draws the whole
// panel into an offscreen buffer and copies the visible part to the screen, scrolls the panel
// vertically (background drag, wheel, auto-scroll near the edges while a cable is dragged),
// hands a press, its drags and its release to the tree, turns the editor's idle into hover
// movements, idle and redraws of the tree, passes keys on, and shows the widgets' option menus.
//
// Drawing: a draw of the whole view (scroll, exposure) copies the whole visible part; the idle
// and the press tracking draw what the tree changed and show those areas alone, each on its own
// and only as far as it can be seen. While the window
// cannot be seen the tree is not drawn: it catches up when the kit draws the view again.
//
// Coordinates: a point (px, py) of the CFrame is (px - view left, py - view top + scroll offset)
// of the root panel. The scroll offset stays within 0 .. max(0, panel height - visible height).
// Presses and hover reach the panel only from the visible part of the view; a pointer that
// leaves it (for the toolbar above, say) leaves the panel.
//
// Mouse: the kit delivers a press (mouse), then pointer moves, timer ticks (about every 25 ms)
// and the release; together they are the tracking of one press. A press with neither the left
// nor the right button is released to the tree at once. While the buttons held stay those of
// the press, moves become mouseDragged; a drag that neither the press nor the drag was taken for
// scrolls the panel with the pointer (when scrollable). With auto-scroll on, every timer tick
// with the pointer less than 20 pixels from the CFrame's top or from the view's bottom scrolls by
// 10 pixels. The wheel scrolls by 30 pixels a step (+1.0 is up) and never reaches the tree.
//
// The frame control owns the root panel and deletes it with itself.
// Thread: GUI.
#pragma once

#include "gui/drawn_areas.h"
#include "platform/gui/control.h"

#include <cstdint>

class APanel;
class CFrame;
class COffscreenContext;
class COptionMenu;

class AFrame : public CControl, public CControlListener {
public:
    // panelOffset: (0, 0) in the editor. frame: the editor's CFrame (may be null).
    AFrame(const CRect& size, CControlListener* listener, int tag, const CPoint& panelOffset,
           CFrame* frame);
    ~AFrame() override;

    // The panel becomes the (owned) root panel; its setFrame(this) is called.
    void setPanel(APanel* panel);
    APanel* getPanel() const { return panel_; }
    void setCFrame(CFrame* frame) { cframe_ = frame; }
    CFrame* getCFrame() const { return cframe_; }
    void setScrollable(bool on) { scrollable_ = on; }
    bool isScrollable() const { return scrollable_; }
    void setAutoScroll(bool on) { autoScroll_ = on; }
    bool isAutoScroll() const { return autoScroll_; }
    // The view rectangle's bottom becomes top + height.
    void setHeight(std::int32_t height);
    // Resizes the CFrame and this control's mouse area, stores the visible size and clamps the
    // scroll offset again when scrollable. True.
    bool setVisibleSize(std::int32_t width, std::int32_t height);
    std::int32_t getVisibleWidth() const { return visibleWidth_; }
    std::int32_t getVisibleHeight() const { return visibleHeight_; }
    // Clamps and redraws at once; nothing without a root panel.
    void setScrollOffset(std::int32_t offset);
    std::int32_t getScrollOffset() const { return scrollOffset_; }
    // The editor's screen position; the panel gets (x, y - scroll offset).
    void setWindowPosition(std::int32_t x, std::int32_t y);
    // The editor's idle with the pointer in CFrame coordinates.
    void onIdle(std::int32_t pointerX, std::int32_t pointerY);
    // Passed to the root panel: 1 when it took the key, -1 otherwise (also without a panel).
    int onKeyDown(VstKeyCode& key) override;
    int onKeyUp(VstKeyCode& key) override;
    // Shows menu (its rectangle in root-panel coordinates) in the CFrame as if clicked, at the
    // place where the panel shows that rectangle; a menu that is open is taken away first. The
    // menu's owner keeps and releases it.
    void showOptionMenu(COptionMenu* menu);
    void closeOptionMenu();
    COptionMenu* getOpenOptionMenu() const { return openMenu_; }
    // The editor's close: closes the open menu and releases the offscreen buffer.
    void detach();
    // True between a press and its release.
    bool isTracking() const { return tracking_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    void onMouseMoved(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseUp(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseTimer(CDrawContext* context, CPoint& where, int buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

    // As a listener: value changes are ignored; a modifier click is claimed.
    void valueChanged(CDrawContext* context, CControl* control) override;
    int controlModifierClicked(CDrawContext* context, CControl* control, int button) override;

private:
    std::int32_t panelX(std::int32_t px) const;
    std::int32_t panelY(std::int32_t py) const;
    // Whether the CFrame point lies in the visible part of the view: only there does the
    // pointer reach the panel.
    bool inView(std::int32_t px, std::int32_t py) const;
    // One pass of the press tracking: false (and the press released) when the buttons changed.
    bool trackingGoesOn(CDrawContext* context, int buttons);
    void endTracking(const CPoint& where);
    void autoScrollStep(const CPoint& where);
    // Redraws what changed in the tree into the offscreen buffer; the areas drawn (root-panel
    // coordinates).
    DrawnAreas drawTree();
    // When the tree is not up to date and the window can be seen: draws it and shows each area
    // drawn, as far as it lies in the visible part of the view, at once.
    void showChanges();
    // Holds a reference on the context of the last draw, press or wheel turn (the GUI kit may
    // replace its drawing context when the frame is resized), handed to option menus.
    void keepContext(CDrawContext* context);

    std::int32_t scrollOffset_ = 0;
    bool autoScroll_ = false;
    bool scrollable_ = false;
    CFrame* cframe_;
    CDrawContext* lastContext_ = nullptr;
    COptionMenu* openMenu_ = nullptr;
    APanel* panel_ = nullptr;
    COffscreenContext* offscreen_ = nullptr;
    std::int32_t lastPointerX_ = 0;
    std::int32_t lastPointerY_ = 0;
    bool tracking_ = false;
    std::int32_t panelOffsetX_;
    std::int32_t panelOffsetY_;
    std::int32_t visibleWidth_;
    std::int32_t visibleHeight_;
    // The press being tracked.
    int pressButtons_ = 0;
    bool pressTaken_ = false;
    std::int32_t pressScroll_ = 0;
    std::int32_t pressY_ = 0;
    CPoint lastWhere_{};
};
