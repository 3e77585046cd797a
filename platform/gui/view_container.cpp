/*
 * Keeps an ordered list of child views and passes drawing and input on to them. List order is
 * stacking order: drawing runs first to last, searches for the view under a point run last to
 * first. On the way down each container subtracts its own corner from points and adds it to the
 * context's offset, so a child works in its parent's coordinates. Redrawing collects the
 * rectangles of dirty views and damaged areas, then paints everything that meets each of them. The
 * child that takes a press is remembered until the release, and removing it in between ends that
 * link.
 */
#include "platform/gui/view_container.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"

#include <algorithm>

namespace {

// A container's children lie in its own coordinates: from its top-left corner, except for the
// frame, whose children lie in the window's.
CPoint childOrigin(const CViewContainer& c) {
    // The frame is recognised by being its own frame. For a container at (100,50) the point
    // (110,70) becomes (10,20) for its children.
    return static_cast<const CView*>(c.getFrame()) == &c ? CPoint() : c.getViewSize().getTopLeft();
}

// Shifts the context's offset for the life of the object and puts the old one back on every way
// out, early returns included. Nested scopes add up, one per container level; a null context is
// left alone.
class OffsetScope {
public:
    OffsetScope(CDrawContext* context, CPoint by) : context_(context) {
        if (context_ == nullptr) return;
        saved_ = context_->getOffset();
        context_->setOffset(CPoint(saved_.x + by.x, saved_.y + by.y));
    }
    ~OffsetScope() {
        if (context_ != nullptr) context_->setOffset(saved_);
    }
    OffsetScope(const OffsetScope&) = delete;
    OffsetScope& operator=(const OffsetScope&) = delete;

private:
    CDrawContext* context_;
    CPoint saved_;
};

} // namespace

CViewContainer::CViewContainer(const CRect& size, CFrame* parent, CBitmap* background)
    : CView(size) {
    // Set before the container has a parent, so children added early already get the frame through
    // getFrame. addView looks at the parent view only, so the container can still be added.
    parentFrame = parent;
    setBackground(background);
}

CViewContainer::~CViewContainer() {
    // Children go while the container's members still exist; the base destructor gives back the
    // background afterwards.
    removeAll(true);
}

bool CViewContainer::addView(CView* view) {
    // A view with a parent is refused, since it would otherwise sit in two lists and its one
    // reference be given back twice.
    if (view == nullptr || view == this || view->getParentView() != nullptr) return false;
    children_.push_back(view);
    view->attached(this);
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
    auto it = std::find(children_.begin(), children_.end(), view);
    if (it == children_.end()) return false;
    children_.erase(it);
    // Without this, the next move or release of a running press would go to a view that may be
    // deleted.
    if (mouseChild_ == view) mouseChild_ = nullptr;
    view->removed(this);
    invalidRect(view->getViewSize()); // what the view covered shows what lies below it
    // Must come last: it may delete the view, whose rectangle is still read just above.
    if (withForget) view->forget();
    return true;
}

bool CViewContainer::removeAll(bool withForget) {
    while (!children_.empty())
        removeView(children_.back(), withForget);
    return true;
}

bool CViewContainer::isChild(const CView* view) const {
    return std::find(children_.begin(), children_.end(), view) != children_.end();
}

CView* CViewContainer::getView(int index) const {
    return index >= 0 && index < getNbViews() ? children_[static_cast<std::size_t>(index)]
                                              : nullptr;
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep) const {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        CView* v = *it;
        if (!v->getViewSize().pointInside(where)) continue;
        if (deep && v->isContainer()) {
            auto* c = static_cast<CViewContainer*>(v);
            const CPoint o = childOrigin(*c);
            // When no grandchild lies under the point, the container itself is the answer.
            if (CView* inner = c->getViewAt(CPoint(where.x - o.x, where.y - o.y), true))
                return inner;
        }
        return v;
    }
    return nullptr;
}

void CViewContainer::draw(CDrawContext* context) {
    const CPoint o = childOrigin(*this);
    OffsetScope scope(context, o);
    drawArea(context, CRect(0, 0, size.width(), size.height()));
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    const CPoint o = childOrigin(*this);
    OffsetScope scope(context, o);
    CRect area = updateRect;
    // updateRect comes in the parent's coordinates while drawArea works in the container's own, so
    // the corner is taken off.
    area.offset(-o.x, -o.y);
    drawArea(context, area);
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& rect) {
    // The bitmap is read from the same point it is drawn to, so a partly repainted background
    // joins up with the rest.
    if (background != nullptr) background->draw(context, rect, CPoint(rect.left, rect.top));
}

void CViewContainer::drawArea(CDrawContext* context, const CRect& area) {
    if (context == nullptr) return;
    const CRect saved = context->getClipRect();
    CRect clip = area;
    clip.bound(saved);
    // Keeps children that reach past the container's edge from painting outside it.
    clip.bound(CRect(0, 0, size.width(), size.height()));
    if (clip.isEmpty()) return;
    context->setClipRect(clip);
    drawBackgroundRect(context, clip);
    for (CView* child : children_) {
        CRect r = child->getViewSize();
        r.bound(clip);
        if (r.isEmpty()) continue;
        // Each child is clipped to its visible part, in this container's coordinates, which are
        // the parent coordinates its drawRect expects.
        context->setClipRect(r);
        child->drawRect(context, r);
    }
    context->setClipRect(saved);
}

void CViewContainer::invalidRect(const CRect& rect) {
    if (!rect.isEmpty()) damaged_.push_back(rect);
}

// Rectangles (offset by origin) of the dirty views and damaged areas below this container;
// each view found is marked clean before it is drawn, so a change made meanwhile is drawn at
// the next pass.
void CViewContainer::collectDirty(CPoint origin, std::vector<CRect>& out) {
    for (CRect r : damaged_)
        out.push_back(r.offset(origin.x, origin.y));
    damaged_.clear();
    for (CView* child : children_) {
        CRect r = child->getViewSize();
        r.offset(origin.x, origin.y);
        // The base flag is asked on purpose: the override is also true when just a grandchild is
        // dirty, and would repaint the whole container instead of that one view.
        if (child->CView::isDirty()) {
            out.push_back(r);
            // For a container this clears everything below it too, as its whole rectangle is drawn
            // anyway.
            child->setDirty(false);
        } else if (child->isContainer()) {
            auto* c = static_cast<CViewContainer*>(child);
            const CPoint o = childOrigin(*c);
            c->collectDirty(CPoint(origin.x + o.x, origin.y + o.y), out);
        }
    }
}

void CViewContainer::drawDirtyViews(CDrawContext* context, std::vector<CRect>& drawn) {
    std::vector<CRect> areas;
    if (CView::isDirty()) {
        areas.push_back(CRect(0, 0, size.width(), size.height()));
        // One area covers the whole container, so the flags and damaged areas below are dropped
        // with it, before drawing, and a change made while drawing survives for the next pass.
        setDirty(false);
    } else {
        collectDirty(CPoint(), areas);
    }
    const CPoint inFrame = parentOriginInFrame();
    const CPoint o = static_cast<const CView*>(parentFrame) == this
                         ? CPoint()
                         : CPoint(inFrame.x + size.left, inFrame.y + size.top);
    for (const CRect& a : areas) {
        drawArea(context, a);
        // The area is drawn in container coordinates but reported in frame coordinates, hence the
        // shifted copy.
        CRect f = a;
        f.offset(o.x, o.y);
        drawn.push_back(f);
    }
}

void CViewContainer::mouse(CDrawContext* context, CPoint& where, int buttons) {
    const CPoint o = childOrigin(*this);
    CPoint local(where.x - o.x, where.y - o.y);
    // Forgets a child left from an earlier press, so a press that hits nothing leaves later moves
    // without a receiver.
    mouseChild_ = nullptr;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (!(*it)->hitTest(local)) continue;
        // Set before the call, so that a child removed by its own press handler is cleared again
        // by removeView.
        mouseChild_ = *it;
        OffsetScope scope(context, o);
        mouseChild_->mouse(context, local, buttons);
        return;
    }
}

void CViewContainer::toMouseChild(CDrawContext* context, CPoint& where, int buttons,
                                  MouseHandler handler, bool last) {
    CView* child = mouseChild_;
    if (child == nullptr) return;
    // Cleared before the handler runs, so a release handler that removes the child or starts
    // another press finds no old press here. The local copy still carries the call.
    if (last) mouseChild_ = nullptr;
    const CPoint o = childOrigin(*this);
    // The child gets a copy of the point; changes it makes to it do not reach the caller's where.
    CPoint local(where.x - o.x, where.y - o.y);
    OffsetScope scope(context, o);
    (child->*handler)(context, local, buttons);
}

void CViewContainer::onMouseMoved(CDrawContext* context, CPoint& where, int buttons) {
    toMouseChild(context, where, buttons, &CView::onMouseMoved, false);
}

void CViewContainer::onMouseUp(CDrawContext* context, CPoint& where, int buttons) {
    toMouseChild(context, where, buttons, &CView::onMouseUp, true);
}

void CViewContainer::onMouseTimer(CDrawContext* context, CPoint& where, int buttons) {
    toMouseChild(context, where, buttons, &CView::onMouseTimer, false);
}

bool CViewContainer::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    const CPoint o = childOrigin(*this);
    const CPoint local(where.x - o.x, where.y - o.y);
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (!(*it)->hitTest(local)) continue;
        OffsetScope scope(context, o);
        // A child that does not take the wheel lets it through to the next one below under the
        // pointer.
        if ((*it)->onWheel(context, local, distance)) return true;
    }
    return false;
}

void CViewContainer::setDirty(bool dirty) {
    CView::setDirty(dirty);
    // Marking dirty stops at this container, since drawing it draws its children too. Marking
    // clean goes all the way down.
    if (dirty) return;
    damaged_.clear();
    for (CView* child : children_)
        child->setDirty(false);
}

bool CViewContainer::isDirty() const {
    if (CView::isDirty() || !damaged_.empty()) return true;
    return std::any_of(children_.begin(), children_.end(),
                       [](const CView* v) { return v->isDirty(); });
}

bool CViewContainer::attached(CView* parent) {
    // The base must run first: it sets the frame that the children copy from this container in the
    // loop.
    CView::attached(parent);
    for (CView* child : children_)
        child->attached(this);
    return true;
}

bool CViewContainer::removed(CView* parent) {
    // Children leave first, while the frame is still set on them, so the frame hears of each view
    // in the subtree. The list itself stays unchanged.
    for (CView* child : children_)
        child->removed(this);
    mouseChild_ = nullptr;
    CView::removed(parent);
    // The children stay, without a frame until this container joins one again.
    for (CView* child : children_)
        child->attached(this);
    return true;
}
