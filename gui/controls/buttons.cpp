/*
 * Draws the buttons and the check box from rectangles and lines and turns mouse events into
 * listener calls. AButton keeps two separate things: pressed_, which ties each reported release to
 * a press, and state_, which a press leaves alone and which changes through setState. ACheckBox
 * instead flips its own tick on a press and then reports it. Setters repaint through invalidate,
 * and draw reads the stored values.
 */
#include "gui/controls/buttons.h"

void AButton::setState(std::int32_t state) {
    if (state == state_) return;
    state_ = state;
    invalidate();
}

bool AButton::mouseDown(std::int32_t, std::int32_t, std::int32_t buttons) {
    if (!isEnabled()) return false;
    // Set with or without a listener, so mouseUp takes the release in both cases.
    pressed_ = true;
    if (listener_ != nullptr) listener_->buttonPressed(this, buttons);
    return true;
}

bool AButton::mouseUp(std::int32_t, std::int32_t) {
    // Only the release of a press that reached the listener is reported.
    if (!pressed_) return false;
    pressed_ = false;
    if (listener_ != nullptr) listener_->buttonReleased(this);
    return true;
}

bool AButton::mouseMoved(std::int32_t, std::int32_t) {
    return isEnabled();
}

void AButton::drawBox(CDrawContext* context, std::int32_t x, std::int32_t y) {
    // The frame is given its last pixel and the fill one pixel beyond: for 12 x 12 at 0, 0 the
    // frame's corner is 11, 11 and the fill's 12, 12.
    const CRect box(x, y, x + getWidth() - 1, y + getHeight() - 1);
    context->setFillColor(kWhiteCColor);
    context->fillRect(CRect(box.left, box.top, box.right + 1, box.bottom + 1));
    context->setFrameColor(kBlackCColor);
    context->drawRect(box);
}

ACloseButton::ACloseButton() {
    setBounds(0, 0, 12, 12);
}

void ACloseButton::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawBox(context, x, y);
    const std::int32_t right = x + getWidth() - 1;
    const std::int32_t bottom = y + getHeight() - 1;
    context->setLineWidth(1);
    context->moveTo(CPoint(x, y));
    context->lineTo(CPoint(right, bottom));
    context->moveTo(CPoint(right, y));
    context->lineTo(CPoint(x, bottom));
}

ALearnButton::ALearnButton() {
    setBounds(0, 0, 128, 16);
}

void ALearnButton::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawBox(context, x, y);
    const char* text = getState() == 0 ? "Learn" : getState() == 1 ? "Learning..." : nullptr;
    if (text == nullptr) return;
    context->setFontColor(kBlackCColor);
    context->setFont(kNormalFontSmall, 12, kNormalFace);
    context->drawString(text, rectAt(x, y), false, kCenterText);
}

// Does not call the listener, so code that sets the box from outside gets no report back.
void ACheckBox::setChecked(bool state) {
    if (state == ticked_) return;
    ticked_ = state;
    invalidate();
}

bool ACheckBox::mouseDown(std::int32_t, std::int32_t, std::int32_t) {
    if (!isEnabled()) return false;
    ticked_ = !ticked_;
    // The tick has already flipped here, so isChecked inside the callback agrees with the value
    // passed.
    if (listener_ != nullptr) listener_->checkBoxChanged(this, ticked_);
    invalidate();
    return true;
}

bool ACheckBox::mouseUp(std::int32_t, std::int32_t) {
    return true;
}

void ACheckBox::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    const std::int32_t w = getWidth();
    const std::int32_t h = getHeight();
    context->setFillColor(kWhiteCColor);
    context->fillRect(CRect(x, y, x + w, y + h));
    context->setFrameColor(kBlackCColor);
    context->drawRect(CRect(x, y, x + w - 1, y + h - 1));
    // The white fill above has already erased an old cross, so an unticked box is finished here.
    if (!ticked_) return;
    // Three parallel strokes each way make the cross thick.
    const CPoint lines[6][2] = {
        {{x + 2, y + 2}, {x + w - 2, y + h - 2}}, {{x + 3, y + 2}, {x + w - 2, y + h - 3}},
        {{x + 2, y + 3}, {x + w - 3, y + h - 2}}, {{x + w - 3, y + 2}, {x + 1, y + h - 2}},
        {{x + w - 4, y + 2}, {x + 1, y + h - 3}}, {{x + w - 3, y + 3}, {x + 2, y + h - 2}},
    };
    context->setLineWidth(1);
    for (const auto& line : lines) {
        context->moveTo(line[0]);
        context->lineTo(line[1]);
    }
}
