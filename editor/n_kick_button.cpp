/*
 * Turns presses and pointer moves into control values and draws the matching image. A plain press
 * starts tracking, each move goes through follow, and the release returns to 0; beginEdit and
 * endEdit enclose the whole gesture.
 */
#include "editor/n_kick_button.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"

#include <algorithm>

CNKickButton::CNKickButton(const CRect& size, CControlListener* listener, int tag,
                           CCoord heightOfOneImage, int divisions, CBitmap* background,
                           const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage_(heightOfOneImage),
      divisions_(divisions), offset_(offset) {
    setMax(static_cast<float>(divisions));
}

int CNKickButton::imageIndex() const {
    int index = static_cast<int>(getValue());
    // Images the bitmap does not hold are never drawn: the last one stands in.
    if (background != nullptr && heightOfOneImage_ > 0) {
        // Only whole images count: a bitmap 40 high with images of 20 holds two, so value 2 draws
        // image 1.
        const int images = static_cast<int>(background->getHeight() / heightOfOneImage_);
        index = std::min(index, std::max(0, images - 1));
    }
    return std::max(0, index);
}

void CNKickButton::draw(CDrawContext* context) {
    CPoint from = offset_;
    from.y += imageIndex() * heightOfOneImage_;
    drawBitmap(context, background, size, from);
}

float CNKickButton::valueAt(const CPoint& where) const {
    if (!size.pointInside(where) || heightOfOneImage_ <= 0) return pressValue_;
    // With two divisions and an image height of 20, y - top = 0 gives 1 and 10 gives 2.
    return static_cast<float>((where.y - size.top) * divisions_ / heightOfOneImage_ + 1);
}

void CNKickButton::follow(CDrawContext* context, const CPoint& where) {
    const float v = valueAt(where);
    if (v == getValue()) return;
    setValue(v);
    notify(context);
}

void CNKickButton::mouse(CDrawContext* context, CPoint& where, int buttons) {
    // A buttons value of -1 skips both tests and starts a plain press.
    if (buttons != -1 && (buttons & kLButton) == 0) return;
    if (buttons != -1 && (buttons & (kShift | kControl | kAlt)) != 0) {
        if (modifierClaimed(context, buttons)) return;
        beginEdit();
        if (getValue() == 0.0f) {
            setValue(1.0f);
            notify(context);
        }
        setValue(0.0f);
        notify(context);
        endEdit();
        return;
    }
    // Stored before follow, because valueAt falls back on it when the pointer is outside.
    pressValue_ = getValue();
    tracking_ = true;
    beginEdit();
    follow(context, where);
}

void CNKickButton::onMouseMoved(CDrawContext* context, CPoint& where, int buttons) {
    (void)buttons;
    if (tracking_) follow(context, where);
}

void CNKickButton::onMouseUp(CDrawContext* context, CPoint& where, int buttons) {
    (void)where, (void)buttons;
    // A modifier press has already ended its edit and never sets tracking_, so its release must
    // not call endEdit again.
    if (!tracking_) return;
    tracking_ = false;
    setValue(0.0f);
    notify(context);
    endEdit();
}
