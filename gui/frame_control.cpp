#include "gui/frame_control.h"

#include "gui/panel.h"
#include "platform/gui/frame.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/option_menu.h"

#include <algorithm>
#include <vector>

namespace {

// Pixels scrolled by one wheel step, and by one auto-scroll step within this distance of an edge.
constexpr std::int32_t kWheelStep = 30;
constexpr std::int32_t kAutoScrollStep = 10;
constexpr std::int32_t kAutoScrollZone = 20;

bool holdsLeftOrRight(int buttons) {
    return buttons > 0 && (buttons & (kLButton | kRButton)) != 0;
}

} // namespace

AFrame::AFrame(const CRect& size, CControlListener* listener, int tag, const CPoint& panelOffset,
               CFrame* frame)
    : CControl(size, listener, tag), cframe_(frame), panelOffsetX_(panelOffset.x),
      panelOffsetY_(panelOffset.y), visibleWidth_(size.width()), visibleHeight_(size.height()) {}

AFrame::~AFrame() {
    detach();
    delete panel_;
}

void AFrame::setPanel(APanel* panel) {
    panel_ = panel;
    if (panel != nullptr) panel->setFrame(this);
}

void AFrame::setHeight(std::int32_t height) {
    CRect rect = getViewSize();
    rect.bottom = rect.top + height;
    setViewSize(rect);
}

bool AFrame::setVisibleSize(std::int32_t width, std::int32_t height) {
    if (cframe_ != nullptr) cframe_->setSize(width, height);
    const CRect& rect = getViewSize();
    setMouseableArea(CRect(rect.left, rect.top, rect.left + width, rect.top + height));
    visibleWidth_ = width;
    visibleHeight_ = height;
    if (scrollable_) setScrollOffset(scrollOffset_);
    return true;
}

void AFrame::setScrollOffset(std::int32_t offset) {
    if (panel_ == nullptr) return;
    const std::int32_t limit = std::max(0, panel_->getHeight() - visibleHeight_);
    scrollOffset_ = std::clamp(offset, 0, limit);
    redraw();
}

void AFrame::setWindowPosition(std::int32_t x, std::int32_t y) {
    if (panel_ != nullptr) panel_->windowPositionChanged(x, y - scrollOffset_);
}

std::int32_t AFrame::panelX(std::int32_t px) const {
    return px - getViewSize().left;
}

std::int32_t AFrame::panelY(std::int32_t py) const {
    return py - getViewSize().top + scrollOffset_;
}

bool AFrame::inView(std::int32_t px, std::int32_t py) const {
    const CRect& view = getViewSize();
    return px >= view.left && px < view.left + visibleWidth_ && py >= view.top &&
           py < view.top + visibleHeight_;
}

void AFrame::onIdle(std::int32_t pointerX, std::int32_t pointerY) {
    if (panel_ == nullptr) return;
    if (pointerX != lastPointerX_ || pointerY != lastPointerY_) {
        // Outside the view (over the toolbar, or out of the window) the pointer is over no part
        // of the panel, whatever lies there once the panel is scrolled.
        if (!tracking_) {
            if (inView(pointerX, pointerY)) {
                panel_->mouseMoved(panelX(pointerX), panelY(pointerY));
            } else {
                panel_->mouseLeft();
            }
        }
        lastPointerX_ = pointerX;
        lastPointerY_ = pointerY;
    }
    panel_->idle();
    showChanges();
}

int AFrame::onKeyDown(VstKeyCode& key) {
    return panel_ != nullptr && panel_->onKeyDown(key) ? 1 : -1;
}

int AFrame::onKeyUp(VstKeyCode& key) {
    return panel_ != nullptr && panel_->onKeyUp(key) ? 1 : -1;
}

void AFrame::showOptionMenu(COptionMenu* menu) {
    if (openMenu_ != nullptr && cframe_ != nullptr) cframe_->removeView(openMenu_, false);
    openMenu_ = menu;
    if (menu == nullptr || cframe_ == nullptr) return;
    // From the panel's coordinates to the CFrame's, where the panel is drawn: the view's
    // place (below the toolbar) less the scroll.
    CRect rect = menu->getViewSize();
    const CRect& view = getViewSize();
    rect.offset(view.left - panelOffsetX_, view.top - panelOffsetY_ - scrollOffset_);
    menu->setViewSize(rect);
    menu->setMouseableArea(rect);
    cframe_->addView(menu);
    CPoint where(0, scrollOffset_);
    menu->mouse(lastContext_, where, -1);
}

void AFrame::closeOptionMenu() {
    if (openMenu_ == nullptr) return;
    if (cframe_ != nullptr) cframe_->removeView(openMenu_, false);
    openMenu_ = nullptr;
}

void AFrame::keepContext(CDrawContext* context) {
    if (context == lastContext_) return;
    if (context != nullptr) context->remember();
    if (lastContext_ != nullptr) lastContext_->forget();
    lastContext_ = context;
}

void AFrame::detach() {
    closeOptionMenu();
    keepContext(nullptr);
    if (offscreen_ != nullptr) {
        offscreen_->forget();
        offscreen_ = nullptr;
    }
}

DrawnAreas AFrame::drawTree() {
    if (offscreen_ == nullptr) {
        offscreen_ =
            new COffscreenContext(cframe_, panel_->getWidth(), panel_->getHeight(), kBlackCColor);
        panel_->invalidate();
    }
    DrawnAreas drawn;
    panel_->redraw(offscreen_, 0, 0, drawn);
    panel_->drawWindow(offscreen_, 0, 0, drawn);
    offscreen_->resetClipRect();
    return drawn;
}

void AFrame::showChanges() {
    if (panel_->isUpToDate()) return;
    // Hidden, the tree keeps what it has to draw: the kit draws the frame whole once it shows.
    CFrame* frame = getFrame();
    if (frame == nullptr || !frame->isViewable()) return;
    DrawnAreas drawn = drawTree();
    const CRect& view = getViewSize();
    drawn.offset(view.left - panelOffsetX_, view.top - panelOffsetY_ - scrollOffset_);
    const CRect visible(view.left, view.top, view.left + visibleWidth_, view.top + visibleHeight_);
    // One showing of every area (a frame to be drawn whole is drawn whole once).
    std::vector<CRect> shown;
    for (CRect area : drawn) {
        area.bound(visible);
        if (!area.isEmpty()) shown.push_back(area);
    }
    redrawRects(std::move(shown));
}

void AFrame::draw(CDrawContext* context) {
    if (panel_ == nullptr) return;
    keepContext(context);
    drawTree();
    // The part of the view the kit draws now: all of it after a scroll, an exposure or a
    // resize; only what the tree changed when the idle shows its changes.
    CRect dest = getViewSize();
    dest.offset(-panelOffsetX_, -panelOffsetY_);
    CRect part = dest;
    part.bound(context->getClipRect());
    if (part.isEmpty()) return;
    offscreen_->copyFrom(context, part,
                         CPoint(part.left - dest.left, scrollOffset_ + part.top - dest.top));
}

void AFrame::mouse(CDrawContext* context, CPoint& where, int buttons) {
    if (panel_ == nullptr || !inView(where.x, where.y)) return;
    keepContext(context);
    pressButtons_ = buttons;
    pressTaken_ = panel_->mouseDown(panelX(where.x), panelY(where.y), buttons);
    tracking_ = true;
    lastWhere_ = where;
    // A press with neither the left nor the right button (the middle alone) has no drags.
    if (!holdsLeftOrRight(buttons)) {
        endTracking(where);
        return;
    }
    pressScroll_ = scrollOffset_;
    pressY_ = where.y;
}

bool AFrame::trackingGoesOn(CDrawContext* context, int buttons) {
    if (!tracking_ || panel_ == nullptr) return false;
    keepContext(context);
    // The tracking of a press lasts as long as the buttons and modifiers held stay the same.
    if (buttons != pressButtons_) {
        endTracking(lastWhere_);
        return false;
    }
    return true;
}

void AFrame::onMouseMoved(CDrawContext* context, CPoint& where, int buttons) {
    if (!trackingGoesOn(context, buttons)) return;
    if (where == lastWhere_) return;
    lastWhere_ = where;
    const bool dragTaken = panel_->mouseDragged(panelX(where.x), panelY(where.y));
    if (!dragTaken && !pressTaken_ && scrollable_) {
        setScrollOffset(pressY_ - where.y + pressScroll_);
    }
    showChanges();
}

void AFrame::onMouseTimer(CDrawContext* context, CPoint& where, int buttons) {
    if (!trackingGoesOn(context, buttons)) return;
    autoScrollStep(where);
    showChanges();
}

void AFrame::autoScrollStep(const CPoint& where) {
    if (!autoScroll_ || !scrollable_) return;
    if (where.y < kAutoScrollZone) {
        setScrollOffset(scrollOffset_ - kAutoScrollStep);
    } else if (getViewSize().bottom - where.y < kAutoScrollZone) {
        setScrollOffset(scrollOffset_ + kAutoScrollStep);
    }
}

void AFrame::onMouseUp(CDrawContext* context, CPoint& where, int) {
    if (!tracking_ || panel_ == nullptr) return;
    keepContext(context);
    endTracking(where);
}

void AFrame::endTracking(const CPoint& where) {
    tracking_ = false;
    panel_->mouseUp(panelX(where.x), panelY(where.y));
}

bool AFrame::onWheel(CDrawContext* context, const CPoint&, float distance) {
    if (panel_ == nullptr) return false;
    keepContext(context);
    if (scrollable_) {
        setScrollOffset(scrollOffset_ - static_cast<std::int32_t>(distance * kWheelStep));
    }
    return true;
}

void AFrame::valueChanged(CDrawContext*, CControl*) {}

int AFrame::controlModifierClicked(CDrawContext*, CControl*, int) {
    return 1;
}
