// The base of everything shown in a frame: a rectangle in its parent container's coordinates,
// a mouse area, a dirty flag, and the operations for drawing, mouse, wheel and keys.
//
// Mouse input is event-driven. A press reaches the topmost view under the pointer through
// mouse(); from then until the release that view alone gets onMouseMoved for every pointer move
// (with the buttons and modifiers held now), onMouseTimer about every 25 ms (for scrolling
// while the pointer stands still) and onMouseUp at the release. Points are in the coordinates
// of the view's parent, like the view's own rectangle, and may lie outside the view. A press
// that opens an option menu's popup ends there for the views (onMouseUp at once); the popup
// takes the pointer. A modal tracking loop maps onto this: what comes before the loop goes in
// mouse(), one pass per onMouseMoved (and per onMouseTimer where a pass acts while the pointer
// stands still), what follows the loop in onMouseUp.
//
// Redrawing: setDirty marks the view; the frame's idle redraws only dirty views, each within
// its own rectangle (its container's background first, then the view). redraw() draws the
// view at once, redrawRect a part of it. While the frame's window cannot be seen nothing is
// drawn: the frame draws itself whole when it shows again. setDirty may be called from any
// thread; everything else is GUI-thread only.
// Reference counted: a container takes over the creator's reference in addView and forgets it
// in removeView (unless asked not to) and in its destructor.
#pragma once

#include "platform/gui/geometry.h"
#include "platform/gui/reference_counter.h"
#include "platform/vst/aeffect.h"

#include <atomic>
#include <vector>

class CBitmap;
class CDrawContext;
class CFrame;

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    // Draws the part updateRect (parent coordinates); the base draws the whole view, the
    // caller having set the clip.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);

    // A press; buttons is the CButton mask (-1 for "as if clicked" when opened by code).
    virtual void mouse(CDrawContext* context, CPoint& where, int buttons = -1);
    virtual void onMouseMoved(CDrawContext* context, CPoint& where, int buttons);
    virtual void onMouseUp(CDrawContext* context, CPoint& where, int buttons);
    virtual void onMouseTimer(CDrawContext* context, CPoint& where, int buttons);
    // distance +1 is one wheel step up (away from the user); true when taken.
    virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);
    // 1 when the key was taken, -1 otherwise.
    virtual int onKeyDown(VstKeyCode& key);
    virtual int onKeyUp(VstKeyCode& key);
    // Keyboard focus from the frame (setFocusView); nothing in the base.
    virtual void takeFocus() {}
    virtual void looseFocus() {}

    virtual void setDirty(bool dirty = true);
    virtual bool isDirty() const;
    // Draws the view now (its container's background under it first) and shows it.
    void redraw();
    // The same for the part rect (parent coordinates) of the view alone.
    void redrawRect(const CRect& rect);
    // The same for several parts, shown together.
    void redrawRects(std::vector<CRect> rects);
    void invalid() { setDirty(true); }
    // The frame's doIdleStuff (nothing without a frame).
    void doIdleStuff();

    virtual void setViewSize(const CRect& rect);
    void getViewSize(CRect& rect) const { rect = size; }
    const CRect& getViewSize() const { return size; }
    CCoord getWidth() const { return size.width(); }
    CCoord getHeight() const { return size.height(); }
    // The part that takes presses (parent coordinates); the view rectangle unless set.
    void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    void getMouseableArea(CRect& rect) const { rect = mouseableArea; }
    void setMouseEnabled(bool enabled) { mouseEnabled = enabled; }
    bool getMouseEnabled() const { return mouseEnabled; }
    // True when a press at where (parent coordinates) is for this view.
    bool hitTest(const CPoint& where) const;

    // Transparent views get their container's background drawn under them when redrawn alone,
    // and draw their bitmaps with the transparent colour.
    virtual void setTransparency(bool on) { transparencyEnabled = on; }
    bool getTransparency() const { return transparencyEnabled; }
    // Takes a reference on the bitmap (and gives back the one on the previous).
    virtual void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    CFrame* getFrame() const { return parentFrame; }
    CView* getParentView() const { return parentView; }
    // Called by a container when the view joins or leaves it.
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    virtual bool isContainer() const { return false; }
    // Where the view's parent origin lies in frame coordinates.
    CPoint parentOriginInFrame() const;

protected:
    // bitmap from the point from into rect, with its transparent colour when the view is
    // transparent; nothing without a bitmap.
    void drawBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& rect,
                    const CPoint& from = CPoint()) const;

    CRect size;
    CRect mouseableArea;
    CFrame* parentFrame = nullptr;
    CView* parentView = nullptr;
    CBitmap* background = nullptr;
    bool mouseEnabled = true;
    bool transparencyEnabled = false;

private:
    std::atomic<bool> dirty_{true};
};
