/*
 * Draws a parameter as a frame of a film strip and writes it on presses. getValue and setValue
 * apply the same inversion, so positions, frames and the kick button's 1 and 0 are all in the
 * switch's own sense, and only the stored parameter is mirrored. Both mouseDown handlers first
 * offer the press to openMidiWindowFor and start an edit only when it declines.
 */
#include "gui/controls/switch.h"
#include "gui/controls/value_limits.h"

#include "gui/controls/midi_control_window.h"
#include "gui/instrument_interface.h"
#include "gui/panel.h"
#include "platform/gui/bitmap.h"

#include <algorithm>

// The extra frame is detected by height: with 4 positions of 20 pixels, a bitmap taller than 80
// has one. The null test must come before getHeight.
ASwitchStyle::ASwitchStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height,
                           std::int32_t positions, bool transparent)
    : bitmap(bitmap), width(width), height(height), positions(positions), transparent(transparent),
      disabledFrame(bitmap != nullptr && bitmap->getHeight() > positions * height) {
    if (bitmap != nullptr && transparent) bitmap->setTransparentColor(kGreenCColor);
}

void ASwitchStyle::drawFrame(CDrawContext* context, std::int32_t x, std::int32_t y,
                             std::int32_t frame) const {
    if (bitmap == nullptr) return;
    const CRect rect(x, y, x + width, y + height);
    // Selects the frame by shifting the source down: frame 2 of height 20 starts at y = 40.
    const CPoint offset(0, frame * height);
    if (transparent) {
        bitmap->drawTransparent(context, rect, offset);
    } else {
        bitmap->draw(context, rect, offset);
    }
}

ASwitch::ASwitch(ASwitchStyle* style, InstrumentInterface* instrument, std::int32_t id)
    : style_(style), instrument_(instrument), id_(id), learnable_(instrument->isLearnable(id)) {
    setBounds(0, 0, style->width, style->height);
    registrations_.add(instrument_, id_);
}

float ASwitch::getValue() {
    const float value = instrument_->getParameter(id_);
    return inverted_ != 0.0 ? 1.0F - value : value;
}

void ASwitch::setValue(float value) {
    instrument_->setParameter(id_, inverted_ != 0.0 ? 1.0F - value : value);
    invalidate();
}

std::int32_t ASwitch::getPosition() {
    return unitIndex(getValue(), style_->positions);
}

void ASwitch::refresh() {
    parameterChanged(id_, instrument_->getParameter(id_));
}

void ASwitch::parameterChanged(std::int32_t, float) {
    invalidate();
}

void ASwitch::drawParentBackground(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (APanel* parent = getParentPanel()) {
        parent->drawBackground(context, rectAt(x, y), CPoint(getX(), getY()), 255);
    }
}

void ASwitch::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawParentBackground(context, x, y);
    const std::int32_t position = getPosition();
    // Reversal mirrors the frame number: of 3 positions, position 0 draws frame 2. The disabled
    // frame is chosen afterwards because it lies behind the position frames and must not be
    // mirrored.
    std::int32_t frame = style_->reversed ? style_->positions - 1 - position : position;
    if (!isEnabled() && style_->disabledFrame) frame = style_->positions;
    style_->drawFrame(context, x, y, frame);
}

void ASwitch::idle() {
    collectClosedMidiControlWindows();
}

// The tests run left to right, so a window is opened only for Ctrl on a learnable parameter. False
// lets the caller treat the press as a normal one.
bool ASwitch::openMidiWindowFor(std::int32_t buttons) {
    return (buttons & kControl) != 0 && learnable_ &&
           openMidiControlWindow(this, instrument_, id_, -1, 500, 400);
}

bool ASwitch::mouseDown(std::int32_t, std::int32_t, std::int32_t buttons) {
    if (!isEnabled()) return false;
    if (openMidiWindowFor(buttons)) return true;
    const std::int32_t next = (getPosition() + 1) % std::max(style_->positions, 1);
    instrument_->beginEdit(id_);
    // The middle of the band keeps rounding from tipping the value into a neighbour, also after
    // inversion: of 3 positions, position 1 is stored as 1.5 / 3 = 0.5, and getPosition reads 0.5
    // x 3 = 1.5 back as 1.
    setValue((static_cast<float>(next) + 0.5F) / static_cast<float>(style_->positions));
    instrument_->endEdit(id_);
    return true;
}

AKickButton::AKickButton(ASwitchStyle* style, InstrumentInterface* instrument, std::int32_t id)
    : ASwitch(style, instrument, id) {}

void AKickButton::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawParentBackground(context, x, y);
    // Follows the press, not the parameter: pressed draws frame 0 and released frame 1, swapped
    // when the style is reversed.
    style_->drawFrame(context, x, y, pressed_ != style_->reversed ? 0 : 1);
}

bool AKickButton::mouseDown(std::int32_t, std::int32_t, std::int32_t buttons) {
    if (!isEnabled()) return false;
    if (openMidiWindowFor(buttons)) return true;
    pressed_ = true;
    instrument_->beginEdit(id_);
    // The edit stays open until mouseUp, which writes the 0 before endEdit so that both values
    // fall into one edit.
    editing_ = true;
    setValue(1.0F);
    return true;
}

bool AKickButton::mouseUp(std::int32_t, std::int32_t) {
    pressed_ = false;
    setValue(0.0F);
    if (editing_) instrument_->endEdit(id_);
    editing_ = false;
    return true;
}
