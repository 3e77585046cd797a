/*
 * Turns presses into value changes and picks the image to draw by whether the value exceeds 0.5.
 * The momentary button spreads one edit gesture over press, moves and release, linked by
 * tracking_; the toggle opens and closes its gesture within mouse.
 */
#include "platform/gui/buttons.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"

namespace {
// -1, the default argument of mouse, counts as a left press.
bool leftOrCode(int buttons) {
    return buttons == -1 || (buttons & kLButton) != 0;
}
} // namespace

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int tag,
                         CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage),
      offset_(offset) {}

void CKickButton::draw(CDrawContext* context) {
    CPoint from = offset_;
    if (getValue() > 0.5f) from.y += heightOfOneImage_;
    drawBitmap(context, background, size, from);
}

void CKickButton::mouse(CDrawContext* context, CPoint& where, int buttons) {
    (void)where;
    // Leaving here means a claimed press neither opens a gesture nor starts tracking.
    if (!leftOrCode(buttons) || modifierClaimed(context, buttons)) return;
    tracking_ = true;
    beginEdit();
    setValue(1.0f);
    notify(context);
}

void CKickButton::onMouseMoved(CDrawContext* context, CPoint& where, int buttons) {
    (void)buttons;
    if (!tracking_) return;
    const float v = size.pointInside(where) ? 1.0f : 0.0f;
    // Only crossings of the button's edge get past this line.
    if (v == getValue()) return;
    setValue(v);
    notify(context);
}

void CKickButton::onMouseUp(CDrawContext* context, CPoint& where, int buttons) {
    (void)where, (void)buttons;
    if (!tracking_) return;
    tracking_ = false;
    // A release off the button still notifies, though the value is already 0, and does so before
    // the gesture closes.
    setValue(0.0f);
    notify(context);
    endEdit();
}

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int tag,
                           CBitmap* background, int style)
    : CControl(size, listener, tag, background) {
    (void)style;
}

void COnOffButton::draw(CDrawContext* context) {
    CPoint from;
    // A bitmap 40 high shows its on image from y = 20.
    if (getValue() > 0.5f && background != nullptr) from.y = background->getHeight() / 2;
    drawBitmap(context, background, size, from);
}

void COnOffButton::mouse(CDrawContext* context, CPoint& where, int buttons) {
    (void)where;
    if (!leftOrCode(buttons) || modifierClaimed(context, buttons)) return;
    beginEdit();
    setValue(getValue() > 0.5f ? 0.0f : 1.0f);
    notify(context);
    endEdit();
}
