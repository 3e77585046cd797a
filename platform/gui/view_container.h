// A view that holds views: draws its background bitmap (from its top-left corner) and then its
// children first to last; offers a press to the topmost child under the pointer and sends that
// child the moves, timer ticks and release of the press; the wheel goes to the topmost child
// under the pointer. Children's rectangles are in the container's coordinates.
// Thread: GUI.
#pragma once

#include "platform/gui/view.h"

#include <vector>

class CViewContainer : public CView {
public:
    // parent is the frame the container will live in (may be null until it is added).
    CViewContainer(const CRect& size, CFrame* parent, CBitmap* background = nullptr);
    ~CViewContainer() override;

    // Appends the view (taking over the caller's reference); false when null or already in a
    // container.
    virtual bool addView(CView* view);
    // Takes the view out; withForget gives back the container's reference.
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    bool isChild(const CView* view) const;
    int getNbViews() const { return static_cast<int>(children_.size()); }
    CView* getView(int index) const;
    // The topmost child whose mouse area holds where (container coordinates); deep looks into
    // child containers. Null when none.
    CView* getViewAt(const CPoint& where, bool deep = false) const;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // Paints the background bitmap in rect (container coordinates) only.
    virtual void drawBackgroundRect(CDrawContext* context, const CRect& rect);
    // Redraws every dirty view below this container, each within its own rectangle, with what
    // lies under and over it there; each area drawn is added to drawn (frame coordinates) and
    // the views are marked clean.
    void drawDirtyViews(CDrawContext* context, std::vector<CRect>& drawn);
    // Marks an area (container coordinates) to be redrawn at the next idle; a removed or moved
    // view leaves its old rectangle so.
    void invalidRect(const CRect& rect);

    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    void onMouseMoved(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseUp(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseTimer(CDrawContext* context, CPoint& where, int buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

    void setDirty(bool dirty = true) override;
    bool isDirty() const override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    bool isContainer() const override { return true; }

protected:
    // Draws area (container coordinates) of the background and of every child meeting it.
    void drawArea(CDrawContext* context, const CRect& area);

private:
    using MouseHandler = void (CView::*)(CDrawContext*, CPoint&, int);
    void collectDirty(CPoint origin, std::vector<CRect>& out);
    // Passes a move, timer tick or release (last) of the running press to the child holding it.
    void toMouseChild(CDrawContext* context, CPoint& where, int buttons, MouseHandler handler,
                      bool last);

    std::vector<CView*> children_;
    std::vector<CRect> damaged_;
    CView* mouseChild_ = nullptr; // the child holding the current press
};
