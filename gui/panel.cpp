/*
 * Paints a panel with its children and routes mouse and key input to them. The child list runs
 * from bottom to top: painting goes forwards, mouse moves and presses search backwards. A refresh
 * enters at redraw, which paints the whole panel, its damaged part or just the changed children,
 * and drawWindow then lays the open window over the result. A press picks activeChild_, which
 * receives the drags and the release, while moves set hoverChild_ independently. Windows are
 * passed up to the panel without a parent, and that one keeps window_.
 */
#include "gui/panel.h"

#include "gui/frame_control.h"
#include "gui/window.h"

namespace {

// The part of r inside bounds; an empty result is a zero-sized rectangle, never an inverted one.
CRect intersect(CRect r, const CRect& bounds) {
    r.bound(bounds);
    if (r.isEmpty()) return {r.left, r.top, r.left, r.top};
    return r;
}

// Limits drawing to parts of the clip in force when a panel starts drawing, and puts that clip
// back when the panel is done, so a child never paints outside what its panel was given.
class ClipScope {
public:
    explicit ClipScope(CDrawContext* context) : context_(context), outer_(context->getClipRect()) {}
    ~ClipScope() { context_->setClipRect(outer_); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

    // Intersects with the clip saved at the start, not with the current one, so a call can widen
    // the clip again after a narrow child.
    void clip(const CRect& rect) { context_->setClipRect(intersect(rect, outer_)); }

private:
    CDrawContext* context_;
    CRect outer_;
};

CRect unite(CRect target, const CRect& other) {
    // Empty rectangles are sorted out first, so the -1 coordinates of kNoArea never enter a
    // bounding rectangle.
    if (target.isEmpty()) return other.isEmpty() ? kNoArea : other;
    return target.unite(other);
}

} // namespace

APanel::APanel(InstrumentInterface* instrument, GuiInterface* gui)
    : gui_(gui), instrument_(instrument) {}

APanel::~APanel() {
    // An open window outlives the panel it was shown in.
    if (window_ != nullptr) window_->setParent(nullptr);
}

AFrame* APanel::getFrame() {
    return frame_ != nullptr ? frame_ : AComponent::getFrame();
}

std::int32_t APanel::getGlobalX(bool inWindow) {
    std::int32_t x = AComponent::getGlobalX(inWindow);
    if (inWindow && frame_ != nullptr) x += frame_->getViewSize().left;
    return x;
}

std::int32_t APanel::getGlobalY(bool inWindow) {
    std::int32_t y = AComponent::getGlobalY(inWindow);
    // Only a panel that holds the frame adds the view's place. With the view's top at 40 and a
    // scroll of 100, a y of 150 becomes 90, the reverse of AFrame::panelY.
    if (inWindow && frame_ != nullptr) y += frame_->getViewSize().top - frame_->getScrollOffset();
    return y;
}

void APanel::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    // A full draw repaints whatever was damaged as well.
    damagedArea_ = kNoArea;
    const CRect own = rectAt(x, y);
    drawBackground(context, own, CPoint(0, 0), 255);
    {
        ClipScope clip(context);
        for (std::size_t i = 0; i < children_.size(); ++i) {
            AComponent* child = children_[i];
            const std::int32_t cx = x + child->getX();
            const std::int32_t cy = y + child->getY();
            clip.clip(child->rectAt(cx, cy));
            // A full draw shows the child as it is now.
            child->markUpToDate();
            child->draw(context, cx, cy);
            clip.clip(own);
        }
    }
    // Comes after the children, outside their clips, because it lies over them.
    drawForeground(context, own, CPoint(0, 0), 255);
}

void APanel::drawRect(CDrawContext* context, std::int32_t x, std::int32_t y, const CRect& area) {
    ClipScope clip(context);
    // Tells the painter which point of the panel the area's corner is: an area starting at x 130
    // in a panel drawn at 100 gives 30.
    const CPoint offset(area.left - x, area.top - y);
    clip.clip(area);
    drawBackground(context, area, offset, 255);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        AComponent* child = children_[i];
        const std::int32_t cx = x + child->getX();
        const std::int32_t cy = y + child->getY();
        CRect part = child->rectAt(cx, cy);
        part.bound(area);
        // Children outside the area are skipped; the others paint only their share of it.
        if (part.isEmpty()) continue;
        clip.clip(part);
        child->drawRect(context, cx, cy, part);
    }
    clip.clip(area);
    drawForeground(context, area, offset, 255);
}

void APanel::redraw(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn) {
    // A false result means the panel's own flag was out of date; the call has already reset it, so
    // a change made while drawing raises it again for the next pass.
    if (!markUpToDate()) {
        draw(context, x, y);
        drawn.add(rectAt(x, y));
        return;
    }
    if (!damagedArea_.isEmpty()) {
        CRect area = damagedArea_;
        // Damage is kept in the panel's coordinates, while drawing and the drawn list use those of
        // the buffer.
        area.offset(x, y);
        // Cleared before drawing, so damage reported meanwhile is not lost.
        damagedArea_ = kNoArea;
        drawRect(context, x, y, area);
        drawn.add(area);
        // Children changed elsewhere keep their flags and are painted by a later pass, since
        // isUpToDate still reports them.
        return;
    }
    // A list of its own, because the foreground must be laid again over just what this panel's
    // children painted; drawn may already hold areas of other panels.
    DrawnAreas painted;
    redrawChildren(context, x, y, painted);
    if (painted.isEmpty()) return;
    ClipScope clip(context);
    for (const CRect& area : painted) {
        clip.clip(area);
        drawForeground(context, area, CPoint(area.left - x, area.top - y), 255);
    }
    drawn.add(painted);
}

void APanel::redrawChildren(CDrawContext* context, std::int32_t x, std::int32_t y,
                            DrawnAreas& drawn) {
    ClipScope clip(context);
    const CRect own = rectAt(x, y);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        AComponent* child = children_[i];
        const std::int32_t cx = x + child->getX();
        const std::int32_t cy = y + child->getY();
        const CRect childRect = child->rectAt(cx, cy);
        clip.clip(childRect);
        // Touching edges count as overlap: a sibling painted in this pass may reach the edge.
        if (drawn.touches(childRect)) {
            child->markUpToDate();
            child->draw(context, cx, cy);
            drawn.add(childRect);
        } else {
            child->redraw(context, cx, cy, drawn);
        }
        clip.clip(own);
    }
}

bool APanel::isUpToDate() {
    if (!AComponent::isUpToDate() || !damagedArea_.isEmpty()) return false;
    for (AComponent* child : children_) {
        if (!child->isUpToDate()) return false;
    }
    return window_ == nullptr || window_->isUpToDate();
}

void APanel::idle() {
    if (window_ != nullptr) window_->idle();
    // Reset before the loop: if the flag is raised while a child idles, the loop stops and the
    // remaining children wait for the next idle.
    listChanged_ = false;
    for (std::size_t i = 0; i < children_.size() && !listChanged_; ++i)
        children_[i]->idle();
}

void APanel::activate(AComponent* component) {
    // Pressing the active child again sends it neither an exit nor an enter.
    if (component == activeChild_) return;
    if (activeChild_ != nullptr) {
        activeChild_->mouseExit();
        forgetActiveChild();
    }
    activeChild_ = component;
    if (component != nullptr) component->mouseEnter();
}

void APanel::forgetActiveChild() {
    // Clears the chain of active children down through nested panels without sending mouseExit.
    // The cast reads the active child, so this must run while that object still exists.
    if (auto* panel = dynamic_cast<APanel*>(activeChild_)) panel->forgetActiveChild();
    activeChild_ = nullptr;
}

void APanel::forgetHoverChild() {
    if (hoverChild_ != nullptr) hoverChild_->mouseLeft();
    hoverChild_ = nullptr;
}

void APanel::mouseEnter() {}

void APanel::mouseExit() {
    if (activeChild_ != nullptr) activeChild_->mouseExit();
    forgetActiveChild();
}

bool APanel::mouseMoved(std::int32_t x, std::int32_t y) {
    if (window_ != nullptr && window_->hitTest(x, y)) {
        activate(window_);
        return window_->mouseMoved(x - window_->getX(), y - window_->getY());
    }
    for (std::size_t i = children_.size(); i-- > 0;) {
        // A handler may have shortened the list: if it drops from five children to two while i is
        // 4, the indexes 3 and 2 are passed over.
        if (i >= children_.size()) continue;
        AComponent* child = children_[i];
        // A child that declines the move lets the one below it try, so only a child that takes it
        // becomes the hover child.
        if (!child->hitTest(x, y) || !child->mouseMoved(x - child->getX(), y - child->getY())) {
            continue;
        }
        if (hoverChild_ != nullptr && hoverChild_ != child) hoverChild_->mouseLeft();
        hoverChild_ = child;
        return true;
    }
    forgetHoverChild();
    return false;
}

bool APanel::mouseDragged(std::int32_t x, std::int32_t y) {
    if (activeChild_ == nullptr) return false;
    // Goes to the pressed child wherever the pointer is, so coordinates may lie outside it: a
    // child at x 40 with the pointer at 25 gets -15.
    return activeChild_->mouseDragged(x - activeChild_->getX(), y - activeChild_->getY());
}

bool APanel::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (window_ != nullptr) {
        if (window_->hitTest(x, y)) {
            activate(window_);
            window_->mouseDown(x - window_->getX(), y - window_->getY(), buttons);
            // A press on the window counts as taken whatever the window answers, so it never
            // reaches the children beneath.
            return true;
        }
        // A press beside a window that is no popup closes it and still goes on to the children; a
        // popup stays open.
        if (!window_->isPopup()) closeWindow(nullptr);
    }
    for (std::size_t i = children_.size(); i-- > 0;) {
        if (i >= children_.size()) continue;
        AComponent* child = children_[i];
        if (!child->hitTest(x, y)) continue;
        // Activated before it is asked, as its own mouseDown may rely on mouseEnter. If it
        // declines, the next child below replaces it, and if none accepts, mouseExit leaves no
        // child active.
        activate(child);
        if (child->mouseDown(x - child->getX(), y - child->getY(), buttons)) return true;
    }
    mouseExit();
    return false;
}

bool APanel::mouseUp(std::int32_t x, std::int32_t y) {
    if (activeChild_ == nullptr) return false;
    // The child stays active after the release, until another press or an exit changes that.
    activeChild_->mouseUp(x - activeChild_->getX(), y - activeChild_->getY());
    return true;
}

bool APanel::mouseLeft() {
    forgetHoverChild();
    return true;
}

bool APanel::onKeyDown(VstKeyCode& key) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        // The first child in list order that takes the key ends the search.
        if (children_[i]->onKeyDown(key)) return true;
    }
    return false;
}

bool APanel::onKeyUp(VstKeyCode& key) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->onKeyUp(key)) return true;
    }
    return false;
}

AComponent* APanel::findComponentAt(std::int32_t x, std::int32_t y) {
    for (AComponent* child : children_) {
        if (child->hitTest(x, y))
            return child->findComponentAt(x - child->getX(), y - child->getY());
    }
    return this;
}

void APanel::windowPositionChanged(std::int32_t x, std::int32_t y) {
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i]->windowPositionChanged(x, y);
}

void APanel::removeComponent(AComponent* component) {
    if (!contains(component)) return;
    // Both pointers are dropped first, or later drags and moves would go to a component no longer
    // in the panel.
    if (component == activeChild_) forgetActiveChild();
    if (component == hoverChild_) hoverChild_ = nullptr;
    // United, never replaced: an earlier removal not yet repainted must not stay on screen.
    damagedArea_ = unite(damagedArea_, component->getRect());
    // Comes last, as the steps above still read the component and its rectangle.
    AContainer::removeComponent(component);
}

void APanel::invalidateComponent(AComponent* component) {
    if (component != nullptr) component->invalidate();
}

void APanel::drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                            std::int32_t alpha) {
    if (APanel* parent = getParentPanel()) {
        // By default a panel shows its parent's background through. The area stays the same and
        // the offset moves into the parent's coordinates: offset (5, 5) in a panel at (30, 20)
        // becomes (35, 25). Without a parent nothing is painted.
        parent->drawBackground(context, area, CPoint(offset.x + getX(), offset.y + getY()), alpha);
    }
}

void APanel::drawForeground(CDrawContext*, const CRect&, const CPoint&, std::int32_t) {}

void APanel::drawWindow(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn) {
    if (window_ == nullptr) return;
    const std::int32_t wx = x + window_->getX();
    const std::int32_t wy = y + window_->getY();
    const CRect at = window_->rectAt(wx, wy);
    // The own flag is taken at once, as a control may invalidate its popup from another thread
    // meanwhile; a window panel is out of date too while a child of it is.
    const bool changed = !window_->markUpToDate() || !window_->isUpToDate();
    // An unchanged window must still be drawn when something beneath or beside it was repainted,
    // since that may have painted over it.
    if (!changed && !drawn.touches(at)) return;
    ClipScope clip(context);
    clip.clip(at);
    window_->draw(context, wx, wy);
    drawn.add(at);
}

void APanel::setFrame(AFrame* frame) {
    frame_ = frame;
}

bool APanel::openWindow(AWindow* window) {
    if (window == nullptr) return false;
    if (APanel* parent = getParentPanel()) {
        // Each level adds its own position: a window at (10, 10) in a panel at (100, 50) reaches
        // the parent as (110, 60).
        window->setPosition(window->getX() + getX(), window->getY() + getY());
        return parent->openWindow(window);
    }
    if (window == window_) return true;
    if (window_ != nullptr) {
        // An open window that is no popup refuses a popup; in the other cases the newcomer
        // replaces it.
        if (!window_->isPopup() && window->isPopup()) return false;
        closeWindow(window_);
    }
    if (frame_ != nullptr) {
        const CRect view = frame_->getViewSize();
        const std::int32_t scroll = frame_->getScrollOffset();
        const CRect bounds(view.left, view.top + scroll, view.right, view.bottom + scroll);
        std::int32_t wx = window->getX();
        std::int32_t wy = window->getY();
        if (wx + window->getWidth() > bounds.right) wx = bounds.right - window->getWidth();
        // The left edge is tested after the right, so a window wider than the view starts at the
        // left and overhangs on the right. The top wins over the bottom likewise.
        if (wx < bounds.left) wx = bounds.left;
        if (wy + window->getHeight() > bounds.bottom - 30) {
            wy = bounds.bottom - window->getHeight() - 30;
        }
        if (wy < bounds.top) wy = bounds.top;
        window->setPosition(wx, wy);
    }
    // Runs before setParent and before window_ is set, so getWindow on this panel does not return
    // the new window yet.
    window->opened();
    window->setParent(this);
    window->invalidate();
    window_ = window;
    return true;
}

void APanel::closeWindow(AWindow* window) {
    if (APanel* parent = getParentPanel()) {
        parent->closeWindow(window);
        return;
    }
    // Null closes whichever window is open; a window other than the open one is ignored.
    if (window_ == nullptr || (window != nullptr && window != window_)) return;
    AWindow* closing = window_;
    // Cleared before closed() runs, so a closeWindow called from there finds nothing open and
    // returns.
    window_ = nullptr;
    closing->closed();
    if (closing == activeChild_) forgetActiveChild();
    if (frame_ != nullptr) frame_->setDirty(true);
    // Marks the uncovered part of the panel, which the next redraw paints again without the
    // window.
    damagedArea_ = unite(damagedArea_, closing->getRect());
    closing->setParent(nullptr);
}

AWindow* APanel::getWindow() {
    // A nested panel holds no window itself, so the question climbs to the panel that does.
    if (window_ != nullptr) return window_;
    APanel* parent = getParentPanel();
    return parent != nullptr ? parent->getWindow() : nullptr;
}

void APanel::setAutoScroll(bool on) {
    // Climbs to the topmost panel; without a frame there, the call has no effect.
    if (APanel* parent = getParentPanel()) {
        parent->setAutoScroll(on);
    } else if (frame_ != nullptr) {
        frame_->setAutoScroll(on);
    }
}
