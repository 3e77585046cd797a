/*
 * Gives widgets their default behaviour: a rectangle in the parent, positions found by climbing
 * the parent chain, and event handlers that decline what they are offered. Invalidating clears a
 * flag, and the next redraw sets it again and draws once. Moving or resizing leaves that flag
 * alone.
 */
#include "gui/component.h"

#include "gui/container.h"
#include "gui/panel.h"

AComponent::~AComponent() {
    // By now the derived parts are gone, so the parent may use the pointer only to find and drop
    // the entry.
    if (parent_ != nullptr) parent_->removeComponent(this);
}

void AComponent::setBounds(std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
}

void AComponent::setPosition(std::int32_t x, std::int32_t y) {
    x_ = x;
    y_ = y;
}

bool AComponent::hitTest(std::int32_t x, std::int32_t y) {
    // The right and bottom edges are outside: at x 10 with width 20, x 29 hits and x 30 does not.
    return x >= x_ && y >= y_ && x < x_ + width_ && y < y_ + height_;
}

APanel* AComponent::getParentPanel() const {
    return dynamic_cast<APanel*>(parent_);
}

AFrame* AComponent::getFrame() {
    APanel* parent = getParentPanel();
    return parent != nullptr ? parent->getFrame() : nullptr;
}

std::int32_t AComponent::getGlobalX(bool inWindow) {
    APanel* parent = getParentPanel();
    // Each level adds its own offset: a parent at 100 and x_ of 20 give 120. Without a parent
    // panel the answer is 0, not x_.
    return parent != nullptr ? parent->getGlobalX(inWindow) + x_ : 0;
}

std::int32_t AComponent::getGlobalY(bool inWindow) {
    APanel* parent = getParentPanel();
    return parent != nullptr ? parent->getGlobalY(inWindow) + y_ : 0;
}

void AComponent::drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                          const CRect& area) {
    (void)area;
    draw(context, x, y);
}

void AComponent::redraw(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn) {
    // The flag is set before drawing, so an invalidate from another thread during the draw is kept
    // and causes another redraw.
    if (markUpToDate()) return;
    draw(context, x, y);
    drawn.add(rectAt(x, y));
}

bool AComponent::isUpToDate() {
    return upToDate_.load(std::memory_order_acquire);
}

bool AComponent::mouseMoved(std::int32_t, std::int32_t) {
    return false;
}
bool AComponent::mouseDragged(std::int32_t, std::int32_t) {
    return false;
}
bool AComponent::mouseDown(std::int32_t, std::int32_t, std::int32_t) {
    return false;
}
bool AComponent::mouseUp(std::int32_t, std::int32_t) {
    return false;
}
bool AComponent::mouseLeft() {
    return false;
}
bool AComponent::onWheel(std::int32_t, std::int32_t, float) {
    return false;
}
bool AComponent::onKeyDown(VstKeyCode&) {
    return false;
}
bool AComponent::onKeyUp(VstKeyCode&) {
    return false;
}

AComponent* AComponent::findComponentAt(std::int32_t, std::int32_t) {
    return this;
}

void AComponent::windowPositionChanged(std::int32_t, std::int32_t) {}

void AComponent::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    invalidate();
}
