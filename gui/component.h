// AComponent: the base of every widget of the editor's tree. A component is a rectangle in its
// parent panel's coordinates with an up-to-date flag (false: draw it in full at the next redraw)
// and an enabled flag, plus the virtual operations for drawing, hit testing, mouse, keys and
// idle. Mouse coordinates reach a component in its own coordinates (0, 0 at its top-left
// corner); a drawing position (x, y) is where its top-left corner lies in the context.
// Buttons are the GUI kit's mask: 1 left, 2 middle, 4 right, 8 Shift, 16 Ctrl, 32 Alt.
//
// Rectangles are (left, top, right, bottom) with right and bottom exclusive; kNoArea stands for
// no area (it is empty).
//
// Thread: GUI, except invalidate, which a receptor may call from the thread on which the
// plug-in reports a change (the flag is atomic).
#pragma once

#include "gui/drawn_areas.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/geometry.h"
#include "platform/vst/aeffect.h"

#include <atomic>
#include <cstdint>

class AContainer;
class AFrame;
class APanel;

class AComponent {
public:
    AComponent() = default;
    // Leaves its parent's child list, so the parent never keeps a deleted child.
    virtual ~AComponent();
    AComponent(const AComponent&) = delete;
    AComponent& operator=(const AComponent&) = delete;

    virtual void setBounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    virtual void setPosition(std::int32_t x, std::int32_t y);
    // (x, y) in the parent's coordinates.
    virtual bool hitTest(std::int32_t x, std::int32_t y);
    // The root's frame control; null without a parent.
    virtual AFrame* getFrame();
    // Position in the root panel's coordinates, or in the editor window's when inWindow; 0
    // without a parent.
    virtual std::int32_t getGlobalX(bool inWindow);
    virtual std::int32_t getGlobalY(bool inWindow);
    // Draws the part area (context coordinates); the base draws the whole component, the
    // caller having set the clip. Leaves the up-to-date flag alone.
    virtual void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y, const CRect& area);
    virtual void draw(CDrawContext* context, std::int32_t x, std::int32_t y) = 0;
    // When not up to date: marks it up to date, draws it and adds its rectangle at (x, y) to
    // drawn; otherwise adds nothing.
    virtual void redraw(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn);
    virtual bool isUpToDate();
    virtual void idle() {}
    virtual void mouseEnter() {}
    virtual void mouseExit() {}
    // The mouse operations answer true when the component took the event.
    virtual bool mouseMoved(std::int32_t x, std::int32_t y);
    virtual bool mouseDragged(std::int32_t x, std::int32_t y);
    virtual bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons);
    virtual bool mouseUp(std::int32_t x, std::int32_t y);
    virtual bool mouseLeft();
    virtual bool onWheel(std::int32_t x, std::int32_t y, float distance);
    virtual bool onKeyDown(VstKeyCode& key);
    virtual bool onKeyUp(VstKeyCode& key);
    // The deepest component at (x, y) (own coordinates); the component itself here.
    virtual AComponent* findComponentAt(std::int32_t x, std::int32_t y);
    // The editor's screen position changed (the cable panel follows it).
    virtual void windowPositionChanged(std::int32_t x, std::int32_t y);
    // When the value changes: stores it and invalidates.
    virtual void setEnabled(bool enabled);

    // Draw in full at the next redraw. Thread: any.
    void invalidate() { upToDate_.store(false, std::memory_order_release); }
    // 0 ordinary, 1 input jack, 2 output jack.
    std::int32_t getJackKind() const { return kind_; }
    void setJackKind(std::int32_t kind) { kind_ = kind; }

    std::int32_t getX() const { return x_; }
    std::int32_t getY() const { return y_; }
    std::int32_t getWidth() const { return width_; }
    std::int32_t getHeight() const { return height_; }
    // Own rectangle in the parent's coordinates.
    CRect getRect() const { return {x_, y_, x_ + width_, y_ + height_}; }
    // Own rectangle with its top-left corner at (x, y).
    CRect rectAt(std::int32_t x, std::int32_t y) const { return {x, y, x + width_, y + height_}; }
    bool isEnabled() const { return enabled_; }
    AContainer* getParent() const { return parent_; }
    // The parent as a panel; null without a parent (or for a bare container).
    APanel* getParentPanel() const;
    // Set by the container that takes or drops the component, and by the root for its window.
    void setParent(AContainer* parent) { parent_ = parent; }
    // Marks the component up to date and answers whether it was; a panel calls it on a child
    // just before drawing the child in full.
    bool markUpToDate() { return upToDate_.exchange(true, std::memory_order_acq_rel); }

private:
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t kind_ = 0;
    AContainer* parent_ = nullptr;
    std::atomic<bool> upToDate_{false};
    bool enabled_ = true;
};
