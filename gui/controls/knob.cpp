/*
 * Turns presses, drags and idle ticks into parameter writes and shows the parameter as one frame
 * of a vertical film strip. AKnob::setValue only writes to the instrument; the frame follows
 * through parameterChanged, refresh or setStyle. A press picks the active id and opens an edit,
 * drags write values, and the release closes the edit and returns to the main id. The spring glide
 * and the hover popup advance in idle. ADoubleKnob reuses this but picks its parameter through
 * which_ and sets its frame itself in setValue.
 */
#include "gui/controls/knob.h"

#include "gui/controls/current_time.h"
#include "gui/controls/midi_control_window.h"
#include "gui/controls/value_limits.h"
#include "gui/instrument_interface.h"
#include "gui/panel.h"
#include "gui/value_popups.h"
#include "platform/gui/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kTwoPi = 6.2831853F;

} // namespace

// A frame count below 1 is raised to 1, since other code divides by it. The pivot is in whole
// pixels: a width of 33 gives 16.
AKnobStyle::AKnobStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height,
                       std::int32_t frameCount, bool transparent, CBitmap* overlay)
    : bitmap(bitmap), overlay(overlay), width(width), height(height),
      frameCount(std::max(frameCount, 1)), transparent(transparent), centreX(width / 2),
      centreY(height / 2) {
    if (bitmap != nullptr && transparent) bitmap->setTransparentColor(kGreenCColor);
    if (overlay != nullptr) overlay->setTransparentColor(kGreenCColor);
}

AKnob::AKnob(AKnobStyle* style, InstrumentInterface* instrument, std::int32_t id,
             std::int32_t secondId)
    : AKnob(style, instrument, id, NoValuePopup{}) {
    secondId_ = secondId;
    if (secondId_ >= 0) registrations_.add(instrument_, secondId_);
    popup_ = new AControlPopup(instrument, id, secondId);
}

AKnob::AKnob(AKnobStyle* style, InstrumentInterface* instrument, std::int32_t id, NoValuePopup)
    : style_(style), instrument_(instrument), activeId_(id), id_(id), secondId_(-1),
      learnable_(instrument->isLearnable(id)), frameCount_(style->frameCount) {
    setBounds(0, 0, style->width, style->height);
    registrations_.add(instrument_, id_);
    frameIndex_.store(unitIndex(instrument_->getParameter(id_), style_->frameCount),
                      std::memory_order_relaxed);
}

AKnob::~AKnob() {
    delete popup_;
}

// The time is at least 1 ms because idle divides by it. Turning spring back off halts a running
// glide, as idle tests both flags.
void AKnob::setSpringBack(bool on, float target, std::int64_t time) {
    springBack_ = on;
    springTarget_ = target;
    springTime_ = std::max<std::int64_t>(time, 1);
}

void AKnob::showFrame(std::int32_t frame) {
    if (frameIndex_.exchange(frame) != frame) invalidate();
}

void AKnob::setStyle(AKnobStyle* style) {
    style_ = style;
    // Stored before the frame is worked out, so a parameterChanged running meanwhile finds the new
    // count on its second look and redoes its frame.
    frameCount_.store(style->frameCount);
    setBounds(getX(), getY(), style->width, style->height);
    showFrame(unitIndex(getValue(), style_->frameCount));
    invalidate();
}

void AKnob::setValue(float value) {
    instrument_->setParameter(activeId_, value);
}

float AKnob::getValue() {
    return instrument_->getParameter(activeId_);
}

// The picture is not updated here; it follows at the next refresh or report. editId_ is left
// alone, so a release after a rebind still ends the edit that the press began.
void AKnob::rebind(std::int32_t id) {
    registrations_.remove(id_);
    registrations_.add(instrument_, id);
    id_ = id;
    activeId_ = id;
}

void AKnob::refresh() {
    float value = 0.0F;
    bool alternate = false;
    instrument_->getParameterValue(activeId_, value, alternate);
    showFrame(unitIndex(value, style_->frameCount));
    if (alternate != dimmed_) {
        dimmed_ = alternate;
        invalidate();
    }
}

void AKnob::parameterChanged(std::int32_t id, float value) {
    // Done ahead of the id test because the popup is built with both ids, while the picture
    // follows only id_.
    if (popup_ != nullptr) popup_->invalidate();
    if (id != id_) return;
    // A frame of the count read here may land after setStyle showed the frame for a new count;
    // it is then computed again for the new one.
    std::int32_t count = frameCount_.load();
    // Ends after a pass in which the count stayed the same: if 64 was read and setStyle stores 32
    // meanwhile, the second pass uses 32.
    for (;;) {
        showFrame(unitIndex(value, count));
        const std::int32_t now = frameCount_.load();
        if (now == count) return;
        count = now;
    }
}

void AKnob::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    const std::int32_t frame = getFrameIndex();
    const std::int32_t e = style_->reversed ? style_->frameCount - 1 - frame : frame;
    const CRect rect = rectAt(x, y);
    const CPoint source(0, e * style_->height);
    APanel* parent = getParentPanel();
    if (parent != nullptr) parent->drawBackground(context, rect, CPoint(getX(), getY()), 255);
    if (style_->overlay != nullptr) {
        style_->overlay->drawTransparent(context, rect, source);
        // With an overlay, a dimmed knob's bitmap goes in before the second background pass and a
        // normal one after it; this order alone makes the two looks differ.
        if (dimmed_ && style_->bitmap != nullptr) {
            style_->bitmap->drawTransparent(context, rect, source);
        }
        if (parent != nullptr) parent->drawBackground(context, rect, CPoint(getX(), getY()), 128);
    }
    if (dimmed_ || style_->bitmap == nullptr) return;
    if (style_->transparent) {
        style_->bitmap->drawTransparent(context, rect, source);
    } else {
        style_->bitmap->draw(context, rect, source);
    }
}

AKnob::Drag AKnob::dragModeFor(std::int32_t buttons) {
    if (!style_->circularAllowed) return Drag::linear;
    const bool alt = (buttons & kAlt) != 0;
    // Mode 2 means linear and Alt flips the choice: mode 2 with Alt is circular, the other modes
    // with Alt are linear.
    return (instrument_->getKnobMode() == 2) != alt ? Drag::linear : Drag::circular;
}

float AKnob::circularValue(std::int32_t x, std::int32_t y, float previous) const {
    const float dx = static_cast<float>(x - style_->centreX);
    const float dy = static_cast<float>(y - style_->centreY);
    if (dx == 0.0F && dy == 0.0F) return previous;
    const float d = std::sqrt(dx * dx + dy * dy);
    // Rounding could take the ratio just past 1, for which acos gives NaN.
    const float t = std::acos(std::clamp(dy / d, -1.0F, 1.0F));
    // Clockwise from straight down.
    float angle = dx > 0.0F ? kTwoPi - t : t;
    angle = std::clamp(angle, style_->startAngle, style_->endAngle);
    const float u = (angle - style_->startAngle) / (style_->endAngle - style_->startAngle);
    // The knob does not jump across the gap between its end and its start.
    if (!style_->stepped && ((previous > 0.9F && u < 0.3F) || (previous < 0.1F && u > 0.7F))) {
        return previous;
    }
    return u;
}

bool AKnob::isDoubleClick() {
    if (style_->doubleClickTime <= 0) return false;
    const std::int64_t now = currentTimeMillis();
    // With a time of 300, presses at 1000, 1200 and 1400 ms make both the second and the third
    // double clicks, since each press becomes the new reference.
    const bool isDouble = lastClickTime_ > 0 && now - lastClickTime_ < style_->doubleClickTime;
    lastClickTime_ = now;
    handled_ = true;
    return isDouble;
}

bool AKnob::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    handled_ = false;
    hover_.clear();
    if (isDoubleClick()) {
        instrument_->beginEdit(activeId_);
        setValue(style_->defaultValue);
        instrument_->endEdit(activeId_);
    }
    drag_ = dragModeFor(buttons);
    // Returns before pressed_ and editId_ are set, so drags write nothing and the release ends no
    // edit. If no window opens, the press goes on as a normal one.
    if ((buttons & kControl) != 0 && learnable_ &&
        openMidiControlWindow(this, instrument_, id_, secondId_, 500, 160)) {
        handled_ = true;
        return true;
    }
    dragPixelsPerRange_ = kPixelsPerRange;
    const bool alternate = (buttons & (kRButton | kShift)) != 0;
    if (alternate && secondId_ >= 0) {
        activeId_ = secondId_;
    } else {
        activeId_ = id_;
        if (alternate) dragPixelsPerRange_ = kFinePixelsPerRange;
    }
    valueAtPress_ = instrument_->getParameter(activeId_);
    instrument_->beginEdit(activeId_);
    editId_ = activeId_;
    // Otherwise idle would go on writing the glide over the user's drag.
    springing_ = false;
    pressed_ = true;
    yAtPress_ = y;
    // A click-step knob steps at the release; it does not jump to the pointer first.
    if (drag_ == Drag::circular && !style_->clickStep) {
        setValue(circularValue(x, y, getValue()));
    }
    if (instrument_->dragPopupsEnabled()) showValuePopup();
    return true;
}

bool AKnob::mouseDragged(std::int32_t x, std::int32_t y) {
    if (!isEnabled()) return false;
    if (!pressed_) return true;
    if (dimmed_) {
        dimmed_ = false;
        invalidate();
    }
    float value = 0.0F;
    if (drag_ == Drag::linear) {
        // Measured from the press, not from the last move, so an overshoot past an end must be
        // dragged back before the value moves again. Pressed at 0.25 and y 100, a drag to y 68
        // gives 0.25 + 32 / 128 = 0.5.
        value = static_cast<float>(valueAtPress_ - (y - yAtPress_) / dragPixelsPerRange_);
        value = std::clamp(value, 0.0F, 1.0F);
    } else {
        value = circularValue(x, y, getValue());
    }
    setValue(value);
    handled_ = true;
    return true;
}

bool AKnob::mouseUp(std::int32_t, std::int32_t) {
    // A click steps one frame and wraps to 0: with 4 frames 0.25, 0.5, 0.75, 0. The write comes
    // before endEdit, so it belongs to the press's edit.
    if (pressed_ && !handled_ && style_->clickStep) {
        float value = getValue() + 1.0F / static_cast<float>(style_->frameCount);
        if (value >= 1.0F) value = 0.0F;
        setValue(value);
    }
    hideValuePopup();
    if (editId_ >= 0) instrument_->endEdit(editId_);
    editId_ = -1;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (springBack_ && wasPressed) {
        springing_ = true;
        springStartTime_ = currentTimeMillis();
        springStartValue_ = getValue();
    }
    activeId_ = id_;
    return true;
}

void AKnob::idle() {
    collectClosedMidiControlWindows();
    if (springing_ && springBack_) {
        const std::int64_t elapsed = currentTimeMillis() - springStartTime_;
        float value = springTarget_;
        if (elapsed > springTime_) {
            springing_ = false;
        } else {
            // A straight line in time: from 0.9 to 0.5 in 200 ms, 50 ms gives 0.8.
            value = springStartValue_ + (springTarget_ - springStartValue_) *
                                            static_cast<float>(elapsed) /
                                            static_cast<float>(springTime_);
        }
        setValue(value);
    }
    if (hover_.due()) showValuePopup();
}

bool AKnob::mouseMoved(std::int32_t, std::int32_t) {
    if (!isEnabled()) return false;
    if (instrument_->hoverPopupsEnabled()) hover_.start();
    return true;
}

bool AKnob::mouseLeft() {
    hideValuePopup();
    return true;
}

void AKnob::openPopupBeside() {
    APanel* parent = getParentPanel();
    if (parent == nullptr || popup_ == nullptr) return;
    placeWindowBeside(this, popup_, 500, 400);
    parent->openWindow(popup_);
}

void AKnob::showValuePopup() {
    if (getParentPanel() == nullptr) return;
    if (popup_ == nullptr) popup_ = new AControlPopup(instrument_, id_, secondId_);
    openPopupBeside();
}

void AKnob::hideValuePopup() {
    // Cleared so that a hover still waiting cannot open the popup at a later idle. The popup is
    // closed, not deleted, and is used again.
    hover_.clear();
    APanel* parent = getParentPanel();
    if (popup_ != nullptr && parent != nullptr) parent->closeWindow(popup_);
}

// The base constructor used here registers only id, so the partner is added. The name is cut at 35
// characters to fit its buffer.
ADoubleKnob::ADoubleKnob(AKnobStyle* style, InstrumentInterface* instrument, std::int32_t id,
                         std::int32_t fineId)
    : AKnob(style, instrument, id, NoValuePopup{}), fineId_(fineId) {
    registrations_.add(instrument_, fineId_);
    std::snprintf(nameBuffer_, sizeof nameBuffer_, "%s", instrument_->getParameterName(id));
}

std::int32_t ADoubleKnob::frameOf(float value) const {
    // Frame count - 1 steps over the range: 1.0 shows the last frame.
    const auto frame =
        static_cast<std::int32_t>(limitUnit(value) * static_cast<float>(style_->frameCount - 1));
    return std::clamp(frame, 0, style_->frameCount - 1);
}

float ADoubleKnob::getValue() {
    return instrument_->getParameter(which_ == 2 ? fineId_ : activeId_);
}

void ADoubleKnob::setValue(float value) {
    // Cuts down to the step below: with 11 frames 0.57 becomes 5 / 10 = 0.5. A single frame is
    // left out because it would divide by zero.
    if (style_->stepped && style_->frameCount > 1) {
        const auto steps = static_cast<float>(style_->frameCount - 1);
        value = std::trunc(value * steps) / steps;
    }
    instrument_->setParameter(which_ == 2 ? fineId_ : activeId_, value);
    if (popup_ != nullptr) popup_->invalidate();
    showFrame(frameOf(value));
}

// Reports for the parameter that which_ does not select leave the picture as it is.
void ADoubleKnob::parameterChanged(std::int32_t id, float value) {
    if ((id == activeId_ && which_ == 1) || (id == fineId_ && which_ == 2)) {
        showFrame(frameOf(value));
    }
}

bool ADoubleKnob::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    hover_.clear();
    handled_ = false;
    if (isDoubleClick()) {
        instrument_->beginEdit(activeId_);
        instrument_->beginEdit(fineId_);
        // setValue writes by which_, so it is switched to reset each parameter in turn; a normal
        // press sets it anew below.
        which_ = 1;
        setValue(style_->defaultValue);
        which_ = 2;
        setValue(style_->defaultValue);
        instrument_->endEdit(activeId_);
        instrument_->endEdit(fineId_);
    }
    drag_ = dragModeFor(buttons);
    // No learnable test is needed first, as openMidiControlWindow checks both ids itself.
    if ((buttons & kControl) != 0 &&
        openMidiControlWindow(this, instrument_, id_, fineId_, 500, 400)) {
        handled_ = true;
        return true;
    }
    if ((buttons & (kRButton | kShift)) != 0) {
        which_ = 2;
        editId_ = fineId_;
    } else {
        which_ = 1;
        editId_ = activeId_;
    }
    instrument_->beginEdit(editId_);
    dragPixelsPerRange_ = kPixelsPerRange;
    if (drag_ == Drag::circular && !style_->clickStep) {
        setValue(circularValue(x, y, getValue()));
    }
    pressed_ = true;
    yAtPress_ = y;
    valueAtPress_ = getValue();
    if (instrument_->dragPopupsEnabled()) showValuePopup();
    // The press may have switched parameters without changing a value, so the picture must move to
    // the chosen one here.
    showFrame(frameOf(getValue()));
    invalidate();
    return true;
}

// There is no click step or glide here. which_ stays, so the picture keeps showing the parameter
// last chosen.
bool ADoubleKnob::mouseUp(std::int32_t, std::int32_t) {
    if (editId_ >= 0) instrument_->endEdit(editId_);
    editId_ = -1;
    pressed_ = false;
    hideValuePopup();
    return true;
}

void ADoubleKnob::showValuePopup() {
    if (getParentPanel() == nullptr) return;
    if (popup_ == nullptr) popup_ = new AOscFreqPopup(nameBuffer_, instrument_, id_, fineId_);
    openPopupBeside();
}
