/*
 * Turns vertical pointer movement into a 0..1 value and that value into a handle offset in pixels.
 * Own writes and parameter notifications both pass through placeHandle, whose atomic offset is
 * what draw reads. The value popup belongs to the slider but is shown by the parent panel: a drag
 * opens it at once, a hover through the delay that idle polls, and the release or the pointer
 * leaving closes it.
 */
#include "gui/controls/slider.h"
#include "gui/controls/value_limits.h"

#include "gui/controls/midi_control_window.h"
#include "gui/instrument_interface.h"
#include "gui/value_popups.h"
#include "platform/gui/bitmap.h"

#include <algorithm>

ASliderStyle::ASliderStyle(CBitmap* handle, std::int32_t width, std::int32_t height,
                           std::int32_t handleWidth, std::int32_t handleHeight, std::int32_t travel)
    : handle(handle), width(width), height(height), handleWidth(handleWidth),
      handleHeight(handleHeight), travel(travel) {
    if (handle != nullptr) handle->setTransparentColor(kGreenCColor);
}

ASlider::ASlider(ASliderStyle* style, InstrumentInterface* instrument, std::int32_t id)
    : style_(style), instrument_(instrument), id_(id),
      popup_(new AControlPopup(instrument, id, -1)), learnable_(instrument->isLearnable(id)) {
    setBounds(0, 0, style->width, style->height);
    registrations_.add(instrument_, id_);
}

ASlider::~ASlider() {
    delete popup_;
}

// The offset counts down from the top, hence 1 - value: with a travel of 100, 0.25 gives 75. The
// exchange stores the new offset and returns the old one in one step, so a concurrent call cannot
// slip between the comparison and the store.
bool ASlider::placeHandle(float value) {
    const auto position =
        static_cast<std::int32_t>((1.0F - limitUnit(value)) * static_cast<float>(style_->travel));
    return handle_.exchange(position, std::memory_order_relaxed) != position;
}

void ASlider::setValue(float value) {
    instrument_->setParameter(id_, value);
    // Invalidated even when the handle stays: a fine drag can change the value by less than one
    // handle pixel.
    popup_->invalidate();
    if (placeHandle(value)) invalidate();
}

void ASlider::refresh() {
    float value = 0.0F;
    bool alternate = false;
    instrument_->getParameterValue(id_, value, alternate);
    parameterChanged(id_, value);
}

void ASlider::parameterChanged(std::int32_t, float value) {
    if (placeHandle(value)) invalidate();
}

void ASlider::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (APanel* parent = getParentPanel()) {
        // The handle covers only part of the slider, so the parent's background first erases it at
        // its old place.
        parent->drawBackground(context, rectAt(x, y), CPoint(getX(), getY()), 255);
    }
    if (style_->handle == nullptr) return;
    const std::int32_t top = y + getHandlePosition();
    style_->handle->drawTransparent(
        context, CRect(x, top, x + style_->handleWidth, top + style_->handleHeight));
}

bool ASlider::mouseDown(std::int32_t, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    // Drops a hover delay still running, so that idle does not open the popup because of it during
    // the press.
    hover_.clear();
    // When no window opens, the press goes on as an ordinary drag. When one does, the return comes
    // before beginEdit, and editing_ stays false so that mouseUp ends no edit.
    if ((buttons & kControl) != 0 && learnable_ &&
        openMidiControlWindow(this, instrument_, id_, -1, 500, 400)) {
        return true;
    }
    instrument_->beginEdit(id_);
    editing_ = true;
    range_ = (buttons & (kRButton | kShift)) != 0 ? kFineRange : kNormalRange;
    dragging_ = true;
    yAtPress_ = y;
    valueAtPress_ = instrument_->getParameter(id_);
    if (instrument_->dragPopupsEnabled()) showValuePopup();
    return true;
}

bool ASlider::mouseDragged(std::int32_t, std::int32_t y) {
    if (!isEnabled()) return false;
    if (dragging_) {
        // Computed from the press, not from the last event, so rounding does not add up. From 0.5,
        // 32 pixels up give 0.5 + 32 / 128 = 0.75, or 0.516 in the fine range.
        const float value = valueAtPress_ - static_cast<float>(y - yAtPress_) / range_;
        setValue(std::clamp(value, 0.0F, 1.0F));
    }
    return true;
}

bool ASlider::mouseUp(std::int32_t, std::int32_t) {
    if (editing_) instrument_->endEdit(id_);
    editing_ = false;
    hideValuePopup();
    dragging_ = false;
    return true;
}

bool ASlider::mouseMoved(std::int32_t, std::int32_t) {
    if (!isEnabled()) return false;
    if (instrument_->hoverPopupsEnabled()) hover_.start();
    return true;
}

void ASlider::idle() {
    collectClosedMidiControlWindows();
    if (hover_.due()) showValuePopup();
}

bool ASlider::mouseLeft() {
    hideValuePopup();
    return true;
}

void ASlider::showValuePopup() {
    APanel* parent = getParentPanel();
    // A parameter with an empty name gets no popup.
    if (parent == nullptr || instrument_->getParameterName(id_)[0] == '\0') return;
    // Placed as the window is, then moved by the root to stay in view.
    placeWindowBeside(this, popup_, 500, 400);
    parent->openWindow(popup_);
}

void ASlider::hideValuePopup() {
    hover_.clear();
    if (APanel* parent = getParentPanel()) parent->closeWindow(popup_);
}
