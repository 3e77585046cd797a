/*
 * Supplies the default behaviour of a view: input handlers that take nothing, a dirty flag, and
 * the links to its parent and frame. attached sets both links and removed clears them; between the
 * two, redraw requests go to the frame, and without a frame they do nothing. Changes of size or
 * background only mark the view dirty, leaving the drawing to a later pass. The background bitmap
 * is held by reference count from setBackground to the destructor.
 */
#include "platform/gui/view.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/gui/frame_impl.h"
#include "platform/gui/view_container.h"

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::~CView() {
    if (background != nullptr) background->forget();
}

void CView::draw(CDrawContext* context) {
    (void)context;
}

void CView::drawRect(CDrawContext* context, const CRect& updateRect) {
    (void)updateRect;
    draw(context);
}

void CView::mouse(CDrawContext* context, CPoint& where, int buttons) {
    (void)context, (void)where, (void)buttons;
}

void CView::onMouseMoved(CDrawContext* context, CPoint& where, int buttons) {
    (void)context, (void)where, (void)buttons;
}

void CView::onMouseUp(CDrawContext* context, CPoint& where, int buttons) {
    (void)context, (void)where, (void)buttons;
}

void CView::onMouseTimer(CDrawContext* context, CPoint& where, int buttons) {
    (void)context, (void)where, (void)buttons;
}

bool CView::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    (void)context, (void)where, (void)distance;
    return false;
}

int CView::onKeyDown(VstKeyCode& key) {
    (void)key;
    return -1;
}

int CView::onKeyUp(VstKeyCode& key) {
    (void)key;
    return -1;
}

void CView::setDirty(bool dirty) {
    // Relaxed order is enough for the flag itself, but it does not publish other data written by
    // the thread that sets it.
    dirty_.store(dirty, std::memory_order_relaxed);
}

bool CView::isDirty() const {
    return dirty_.load(std::memory_order_relaxed);
}

void CView::redraw() {
    if (parentFrame != nullptr) parentFrame->impl().redrawView(this, {size});
}

void CView::redrawRect(const CRect& rect) {
    redrawRects({rect});
}

void CView::redrawRects(std::vector<CRect> rects) {
    // Parts are cut to the view and empty ones dropped: in a view (10,10,50,50) the part
    // (40,40,80,80) becomes (40,40,50,50).
    std::erase_if(rects, [this](CRect& part) {
        part.bound(size);
        return part.isEmpty();
    });
    if (parentFrame != nullptr && !rects.empty()) parentFrame->impl().redrawView(this, rects);
}

void CView::doIdleStuff() {
    if (parentFrame != nullptr) parentFrame->doIdleStuff();
}

void CView::setViewSize(const CRect& rect) {
    // The old rectangle must be handed to the parent before size changes, or the place the view
    // left would keep its old pixels. The cast relies on a parent being a container.
    if (parentView != nullptr && rect != size)
        static_cast<CViewContainer*>(parentView)->invalidRect(size);
    size = rect;
    // A mouse area set apart from the view rectangle is lost here and has to be set again after a
    // resize.
    mouseableArea = rect;
    setDirty();
}

bool CView::hitTest(const CPoint& where) const {
    return mouseEnabled && mouseableArea.pointInside(where);
}

void CView::setBackground(CBitmap* bitmap) {
    if (bitmap == background) return;
    // The new reference is taken before the old one is given back, so a bitmap kept alive only
    // through the old one survives the change.
    if (bitmap != nullptr) bitmap->remember();
    if (background != nullptr) background->forget();
    background = bitmap;
    setDirty();
}

bool CView::attached(CView* parent) {
    parentView = parent;
    // The frame is copied from the parent at this moment, so a parent that gains or loses its
    // frame later must attach its children again.
    parentFrame = parent != nullptr ? parent->getFrame() : nullptr;
    setDirty();
    return true;
}

bool CView::removed(CView* parent) {
    (void)parent;
    // The frame has to hear of the leaving view while the pointer to it is still set.
    if (parentFrame != nullptr) parentFrame->impl().viewLeaving(this);
    parentView = nullptr;
    parentFrame = nullptr;
    return true;
}

CPoint CView::parentOriginInFrame() const {
    CPoint origin;
    // Sums the corners of the containers up to, but without, the frame: a parent at (10,20) inside
    // a container at (100,50) gives (110,70).
    for (const CView* p = parentView; p != nullptr && p != parentFrame; p = p->parentView)
        origin.offset(p->size.left, p->size.top);
    return origin;
}

void CView::drawBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& rect,
                       const CPoint& from) const {
    if (bitmap == nullptr) return;
    if (transparencyEnabled)
        bitmap->drawTransparent(context, rect, from);
    else
        bitmap->draw(context, rect, from);
}
