/*
 * Shows a 0..1 parameter as one of several labels and writes index / (positions - 1) back. A press
 * records the pointer, the buttons and the position; a drag computes its index from that record,
 * and the release steps the index only if no drag moved the pointer. The host edit spans the whole
 * press, so it is closed in mouseUp for a drag as well as for a click.
 */
#include "gui/controls/select.h"
#include "gui/controls/value_limits.h"

#include "gui/instrument_interface.h"
#include "platform/gui/bitmap.h"

#include <algorithm>

// At least 2 positions keep positions - 1, the divisor of the written values, above 0.
ASelect::ASelect(ASelectStyle* style, InstrumentInterface* instrument, std::int32_t id,
                 const char* const* labels, std::int32_t positions)
    : style_(style), labels_(labels), id_(id), positions_(std::max(positions, 2)),
      instrument_(instrument) {
    setBounds(0, 0, style->width, style->height);
    registrations_.add(instrument_, id_);
}

std::int32_t ASelect::getIndex() {
    return static_cast<std::int32_t>(
        limitUnit(instrument_->getParameter(id_)) * static_cast<float>(positions_ - 1) + 0.5F);
}

void ASelect::setValue(float value) {
    instrument_->setParameter(id_, value);
    invalidate();
}

void ASelect::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawRect(context, x, y, rectAt(x, y));
}

void ASelect::drawRect(CDrawContext* context, std::int32_t x, std::int32_t y, const CRect& area) {
    if (style_->bitmap != nullptr) {
        // The offset is the area's distance from the control's corner, so a partial repaint takes
        // the matching part of the bitmap.
        style_->bitmap->draw(context, area, CPoint(area.left - x, area.top - y));
    }
    const std::int32_t index = getIndex();
    if (index < 0 || index >= positions_ || labels_ == nullptr) return;
    context->setFontColor(style_->textColor);
    context->setFont(kNormalFontSmall, style_->fontSize, kNormalFace);
    context->drawString(labels_[index], rectAt(x, y), false, kCenterText);
}

bool ASelect::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    pressed_ = true;
    moved_ = false;
    buttonsAtPress_ = buttons;
    xAtPress_ = x;
    yAtPress_ = y;
    // Already holds the rounding 0.5, so the drag only adds its distance and truncates.
    positionAtPress_ = instrument_->getParameter(id_) * static_cast<float>(positions_ - 1) + 0.5F;
    instrument_->beginEdit(id_);
    return true;
}

bool ASelect::mouseDragged(std::int32_t x, std::int32_t y) {
    if (!pressed_) return false;
    if (x != xAtPress_ || y != yAtPress_) moved_ = true;
    // With 4 positions, 64 pixels up add 64 x 4 / 256 = 1: a press at index 1 holds 1.5, becomes
    // 2.5 and selects index 2.
    const auto index =
        std::clamp(static_cast<std::int32_t>(static_cast<float>(yAtPress_ - y) *
                                                 static_cast<float>(positions_) / 256.0F +
                                             positionAtPress_),
                   0, positions_ - 1);
    setValue(static_cast<float>(index) / static_cast<float>(positions_ - 1));
    return true;
}

bool ASelect::mouseUp(std::int32_t, std::int32_t) {
    if (!pressed_) return false;
    pressed_ = false;
    if (!moved_) {
        const std::int32_t index = std::clamp(getIndex(), 0, positions_ - 1);
        // Stepping by positions - 1 modulo positions is one step back: of 4 positions, index 0
        // goes to 3.
        const std::int32_t step = (buttonsAtPress_ & (kRButton | kShift)) != 0 ? positions_ - 1 : 1;
        const std::int32_t next = (index + step) % positions_;
        setValue(static_cast<float>(next) / static_cast<float>(positions_ - 1));
    }
    instrument_->endEdit(id_);
    return true;
}

void ASelect::parameterChanged(std::int32_t, float) {
    invalidate();
}
