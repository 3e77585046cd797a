/*
 * Shows two parameters as one handle and turns a drag into writes to both. mouseDown opens the
 * edits and records the start point and values, mouseDragged computes new values from that start,
 * and mouseUp closes the edits. Changes from elsewhere arrive in parameterChanged, which stores
 * the value and asks for a repaint. Both paths meet in the two atomic values that the drawing
 * reads.
 */
#include "gui/controls/joystick.h"
#include "gui/controls/value_limits.h"

#include "gui/controls/midi_control_window.h"
#include "gui/instrument_interface.h"
#include "platform/gui/bitmap.h"

#include <algorithm>

namespace {

constexpr std::int32_t kGrid = 9;

} // namespace

AJoystickStyle::AJoystickStyle(CBitmap* background, CBitmap* handle, CBitmap* shaft,
                               std::int32_t width, std::int32_t height, std::int32_t xOrigin,
                               std::int32_t yOrigin, std::int32_t handleWidth,
                               std::int32_t handleHeight, std::int32_t xRange, std::int32_t yRange,
                               std::int32_t unused)
    : background(background), handle(handle), shaft(shaft), width(width), height(height),
      xOrigin(xOrigin), yOrigin(yOrigin), handleWidth(handleWidth), handleHeight(handleHeight),
      xRange(xRange), yRange(yRange), unused(unused) {
    if (handle != nullptr) handle->setTransparentColor(kGreenCColor);
}

AJoystick::AJoystick(AJoystickStyle* style, InstrumentInterface* instrument, std::int32_t xId,
                     std::int32_t yId)
    : style_(style), instrument_(instrument), xId_(xId), yId_(yId),
      xValue_(instrument->getParameter(xId)), yValue_(instrument->getParameter(yId)) {
    setBounds(0, 0, style->width, style->height);
    // Registered last, when both values are already filled, so an early parameterChanged is not
    // overwritten by the constructor.
    registrations_.add(instrument_, xId_);
    registrations_.add(instrument_, yId_);
}

std::int32_t AJoystick::getHandleFrame() const {
    const std::int32_t last = kGrid - 1;
    const auto row =
        std::clamp(static_cast<std::int32_t>((1.0F - limitUnit(getYValue())) * 8.0F), 0, last);
    const auto column =
        std::clamp(static_cast<std::int32_t>((1.0F - limitUnit(getXValue())) * 8.0F), 0, last);
    // Odd rows run backwards. For x 0.25 the column is 6: with y 0.5 the row is 4 and the frame 4
    // * 9 + 6 = 42; with y 0.6 the row is 3 and the frame 27 + (8 - 6) = 29.
    return row * kGrid + (row % 2 == 0 ? column : last - column);
}

CPoint AJoystick::getHandlePosition() const {
    // Value 1 centres the handle on the origin and 0 puts it a full range further. With range 100,
    // origin 20, handle width 30 and x 0.25 the left edge is 75 + 20 - 15 = 80.
    const auto hx = static_cast<std::int32_t>((1.0F - limitUnit(getXValue())) *
                                              static_cast<float>(style_->xRange)) +
                    style_->xOrigin - style_->handleWidth / 2;
    const auto hy = static_cast<std::int32_t>((1.0F - limitUnit(getYValue())) *
                                              static_cast<float>(style_->yRange)) +
                    style_->yOrigin - style_->handleHeight / 2;
    return {hx, hy};
}

void AJoystick::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (style_->background != nullptr) {
        style_->background->draw(context, CRect(x, y, x + style_->width, y + style_->height));
    }
    const CPoint handle = getHandlePosition();
    if (style_->shaft != nullptr) {
        // Only x follows the handle; the height is fixed. It is drawn before the handle, which
        // therefore covers it.
        style_->shaft->draw(context, CRect(x + handle.x + 9, y + 13, x + handle.x + 14, y + 70));
    }
    if (style_->handle != nullptr) {
        const CRect rect(x + handle.x, y + handle.y, x + handle.x + style_->handleWidth,
                         y + handle.y + style_->handleHeight);
        // The frames are stacked downwards in one bitmap, so frame 42 starts 42 handle heights
        // from its top.
        style_->handle->drawTransparent(context, rect,
                                        CPoint(0, getHandleFrame() * style_->handleHeight));
    }
}

void AJoystick::idle() {
    collectClosedMidiControlWindows();
}

bool AJoystick::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    // This must come before beginEdit: an opened window leaves no edit and no drag behind. If none
    // opens, the press goes on as a normal drag.
    if ((buttons & kControl) != 0 &&
        openMidiControlWindow(this, instrument_, xId_, yId_, 500, 320)) {
        return true;
    }
    instrument_->beginEdit(xId_);
    instrument_->beginEdit(yId_);
    pressPoint_ = CPoint(x, y);
    dragging_ = true;
    xAtPress_ = instrument_->getParameter(xId_);
    yAtPress_ = instrument_->getParameter(yId_);
    return true;
}

void AJoystick::drive(std::int32_t id, std::atomic<float>& shown, float value) {
    value = std::clamp(value, 0.0F, 1.0F);
    instrument_->setParameter(id, value);
    // The host is written on every move, but a repaint is asked for only if the shown value
    // differs.
    if (shown.exchange(value, std::memory_order_relaxed) != value) invalidate();
}

bool AJoystick::mouseDragged(std::int32_t x, std::int32_t y) {
    if (!dragging_) return isEnabled();
    // Measured from the press, not from the last move: pressed at x 100 with 0.5 and dragged to
    // 140, the value is 0.5 - 40 / 200 = 0.3. Returning to the press point restores the start
    // value, even after running into a limit.
    drive(xId_, xValue_, xAtPress_ - static_cast<float>(x - pressPoint_.x) / kPixelsPerRange);
    drive(yId_, yValue_, yAtPress_ - static_cast<float>(y - pressPoint_.y) / kPixelsPerRange);
    return true;
}

bool AJoystick::mouseUp(std::int32_t, std::int32_t) {
    // Only a press that began a drag opened edits, so each endEdit has its beginEdit.
    if (dragging_) {
        instrument_->endEdit(xId_);
        instrument_->endEdit(yId_);
    }
    dragging_ = false;
    return true;
}

void AJoystick::parameterChanged(std::int32_t id, float value) {
    if (id == xId_) {
        // Stored as received; the drawing code applies limitUnit when it reads.
        xValue_.store(value, std::memory_order_relaxed);
    } else if (id == yId_) {
        yValue_.store(value, std::memory_order_relaxed);
    } else {
        return;
    }
    invalidate();
}
