/*
 * Converts both ways between a control value and the handle's pixel position: handleLeft for
 * drawing, follow for dragging. A press stores the grab point and opens an edit, moves feed follow
 * while tracking_ is set, and the release closes the edit.
 */
#include "platform/gui/horizontal_slider.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"

#include <algorithm>

CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, int tag,
                                     CCoord minPos, CCoord maxPos, CBitmap* handle,
                                     CBitmap* background, const CPoint& offset, int style)
    : CControl(size, listener, tag, background), handle_(handle), minPos_(minPos),
      maxPos_(std::max(minPos, maxPos)), offset_(offset), style_(style | kHorizontal) {
    // The slider holds its own reference to the handle bitmap, given back in the destructor.
    if (handle_ != nullptr) handle_->remember();
}

CHorizontalSlider::~CHorizontalSlider() {
    if (handle_ != nullptr) handle_->forget();
}

CCoord CHorizontalSlider::handleLeft() const {
    const float range = getMax() - getMin();
    float f = range > 0.0f ? (getValue() - getMin()) / range : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    if ((style_ & kLeft) == 0) f = 1.0f - f;
    // Rounds to the nearest pixel: from 10 to 110, a value of 0.25 in 0..1 gives 35 with kLeft and
    // 85 without.
    return minPos_ + static_cast<CCoord>(f * static_cast<float>(maxPos_ - minPos_) + 0.5f);
}

void CHorizontalSlider::draw(CDrawContext* context) {
    drawBitmap(context, background, size, offset_);
    if (handle_ != nullptr) {
        const CCoord left = handleLeft();
        handle_->drawTransparent(context, CRect(left, size.top, left + handle_->getWidth(),
                                                size.top + handle_->getHeight()));
    }
}

void CHorizontalSlider::mouse(CDrawContext* context, CPoint& where, int buttons) {
    if (!(buttons == -1 || (buttons & kLButton) != 0) || modifierClaimed(context, buttons)) return;
    const CCoord left = handleLeft();
    const CCoord width = handle_ != nullptr ? handle_->getWidth() : 0;
    grab_ = where.x >= left && where.x < left + width ? where.x - left : width / 2;
    tracking_ = true;
    beginEdit();
    follow(context, where.x);
}

void CHorizontalSlider::onMouseMoved(CDrawContext* context, CPoint& where, int buttons) {
    (void)buttons;
    if (tracking_) follow(context, where.x);
}

void CHorizontalSlider::onMouseUp(CDrawContext* context, CPoint& where, int buttons) {
    (void)context, (void)where, (void)buttons;
    // Pairs each endEdit with the beginEdit of an accepted press; a release after a refused one
    // does nothing.
    if (!tracking_) return;
    tracking_ = false;
    endEdit();
}

void CHorizontalSlider::follow(CDrawContext* context, CCoord x) {
    const CCoord travel = maxPos_ - minPos_;
    float f =
        travel > 0 ? static_cast<float>(x - grab_ - minPos_) / static_cast<float>(travel) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    if ((style_ & kLeft) == 0) f = 1.0f - f;
    const float v = getMin() + f * (getMax() - getMin());
    // Past either end the clamp repeats the same value, so the listener hears nothing more.
    if (v == getValue()) return;
    setValue(v);
    notify(context);
}
