/*
 * Turns presses on jacks into cable drags, menus or modulation amount changes, and draws the jacks
 * from current parameter values. A press picks the gesture: it goes to the connection manager in
 * root-panel points or, on the rim of a connected modulation input, starts a vertical amount drag
 * with a value popup. The drag and release that follow rely on what the press stored. Reported
 * parameter changes invalidate the jack, and its next draw reads the values again.
 */
#include "gui/cables/jacks.h"

#include "gui/cables/cable_connection_manager.h"
#include "gui/controls/midi_control_window.h"
#include "gui/controls/value_limits.h"
#include "gui/instrument_interface.h"
#include "gui/panel.h"
#include "gui/value_popups.h"
#include "platform/gui/bitmap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CColor kHighlightColour{224, 192, 0, 255};
// Drawn for any source below 0, so unplugged and bypassed modulation inputs look the same.
constexpr std::int32_t kUnconnectedModulationFrame = 31;
// The modulation input's central square: presses inside are cable gestures.
constexpr std::int32_t kCentreLow = 6;
constexpr std::int32_t kCentreHigh = 13;

} // namespace

AJackStyle::AJackStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height, bool transparent)
    : AJackStyle(bitmap, width, height, transparent, 1) {}

// A null bitmap is accepted; drawBitmap then paints nothing.
AJackStyle::AJackStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height, bool transparent,
                       std::int32_t frameCount)
    : bitmap(bitmap), width(width), height(height), transparent(transparent),
      frameCount(frameCount) {
    if (bitmap != nullptr) bitmap->setTransparentColor(CColor{0, 255, 0, 255});
}

// The style must not be null and must outlive the jack, which keeps the bare pointer and reads it
// when drawing. Without an instrument the manager stays null and cable gestures do nothing.
ACable::ACable(AJackStyle* style, InstrumentInterface* instrument, std::int32_t id,
               std::string name, std::int32_t planes)
    : instrument_(instrument),
      manager_(instrument != nullptr ? instrument->getConnectionManager() : nullptr), style_(style),
      id_(id), name_(std::move(name)), planes_(planes) {
    setBounds(0, 0, style->width, style->height);
}

void ACable::setHighlight(bool on) {
    highlighted_.store(on, std::memory_order_release);
    invalidate();
}

bool ACable::mouseDragged(std::int32_t x, std::int32_t y) {
    if (!isEnabled()) return false;
    if (manager_ != nullptr) manager_->dragTo(rootX(x), rootY(y));
    return true;
}

// Unlike the drag, the release skips the enabled test, so a jack disabled halfway through still
// ends the drag.
bool ACable::mouseUp(std::int32_t x, std::int32_t y) {
    if (manager_ != nullptr) manager_->endDrag(rootX(x), rootY(y));
    return true;
}

void ACable::drawBitmap(CBitmap* bitmap, CDrawContext* context, std::int32_t x, std::int32_t y,
                        std::int32_t frame) {
    if (bitmap == nullptr) return;
    const CRect rect = rectAt(x, y);
    // Frames are stacked downwards: in a style 20 pixels high, frame 2 starts at row 40.
    const CPoint offset(0, frame * style_->height);
    if (style_->transparent) {
        bitmap->drawTransparent(context, rect, offset);
    } else {
        bitmap->draw(context, rect, offset);
    }
}

void ACable::drawJack(CDrawContext* context, std::int32_t x, std::int32_t y, std::int32_t frame) {
    // The background goes first because a transparent bitmap lets it show through. (x, y) is the
    // place in the context; the jack's position in its parent selects the piece of background.
    if (APanel* parent = getParentPanel())
        parent->drawBackground(context, rectAt(x, y), CPoint(getX(), getY()), 255);
    drawBitmap(style_->bitmap, context, x, y, frame);
}

void ACable::drawHighlight(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (!isHighlighted()) return;
    context->setFrameColor(kHighlightColour);
    context->drawRect(CRect(x, y, x + getWidth() - 1, y + getHeight() - 1));
}

ACableInput::ACableInput(AJackStyle* style, InstrumentInterface* instrument,
                         std::int32_t parameterId, std::string name, std::int32_t planes)
    : ACable(style, instrument, parameterId, std::move(name), planes) {
    setJackKind(1);
    registrations_.add(instrument, parameterId);
    // Like every widget, it reads its value once when built (a preset may have bypassed it).
    if (instrument != nullptr) bypassMarked_ = instrument->getParameter(parameterId) == -2.0f;
}

std::int32_t ACableInput::getSource() {
    InstrumentInterface* instrument = getInstrumentInterface();
    if (instrument == nullptr) return -1;
    return wholeValue(instrument->getParameter(getJackId()));
}

void ACableInput::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    // A source of -1 or -2 leaves the lamp dark, while output id 0 counts as connected.
    const bool lit = getStyle()->lamp && getSource() >= 0;
    drawJack(context, x, y, lit ? 1 : 0);
    if (isBypassMarked()) drawBitmap(getStyle()->bypassOverlay, context, x, y, 0);
    drawHighlight(context, x, y);
}

void ACableInput::cableGesture(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    CableConnectionManager* manager = getConnectionManager();
    if (manager == nullptr) return;
    if (menuButtons(buttons) || getPlanes() != 1) {
        manager->showInputMenu(this);
    } else {
        manager->beginDragFromInput(this, rootX(x), rootY(y));
    }
}

bool ACableInput::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    cableGesture(x, y, buttons);
    return true;
}

void ACableInput::parameterChanged(std::int32_t, float value) {
    // The mark is stored before the jack is invalidated; the other way round, a redraw on the GUI
    // thread could slip in between and leave the old overlay showing.
    bypassMarked_.store(value == -2.0f, std::memory_order_release);
    invalidate();
}

void ACableInput::disconnect() {
    InstrumentInterface* instrument = getInstrumentInterface();
    if (instrument == nullptr) return;
    // One edit, so a host records the unplugging like any other cable change.
    instrument->beginEdit(getJackId());
    instrument->setParameter(getJackId(), -1.0f);
    instrument->endEdit(getJackId());
}

AModulationInput::AModulationInput(AJackStyle* style, InstrumentInterface* instrument,
                                   std::int32_t parameterId, std::int32_t amountId,
                                   std::string name, std::int32_t planes)
    : ACableInput(style, instrument, parameterId, std::move(name), planes), amountId_(amountId) {
    registrations_.add(instrument, amountId);
}

AModulationInput::~AModulationInput() {
    // The panel was given a bare pointer to the popup, so it has to close it before popup_ deletes
    // it. The parent can still be reached here, because the base destructor that leaves it runs
    // later.
    if (popup_ != nullptr) {
        if (APanel* parent = getParentPanel()) parent->closeWindow(popup_.get());
    }
}

float AModulationInput::readAmount() {
    InstrumentInterface* instrument = getInstrumentInterface();
    return instrument != nullptr ? instrument->getParameter(amountId_) : 0.0f;
}

void AModulationInput::setAmount(float value) {
    if (InstrumentInterface* instrument = getInstrumentInterface())
        instrument->setParameter(amountId_, value);
    if (popup_ != nullptr) popup_->invalidate();
    invalidate();
}

void AModulationInput::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    const std::int32_t frames = std::max(getStyle()->frameCount, 1);
    std::int32_t frame = kUnconnectedModulationFrame;
    if (getSource() >= 0) {
        // The product is truncated: with 31 frames an amount of 0.5 gives 0.5 * 30 = 15, and 1.0
        // gives 30, the last frame.
        const auto f =
            static_cast<std::int32_t>(limitUnit(readAmount()) * static_cast<float>(frames - 1));
        frame = std::clamp(f, 0, frames - 1);
    }
    drawJack(context, x, y, frame);
    drawHighlight(context, x, y);
}

bool AModulationInput::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    const std::int32_t source = getSource();
    // This branch leaves pressMode_ at 0, so the drag and release that follow change nothing.
    if ((buttons & kControl) != 0 && source >= 0) {
        // Beside the jack by its place in the root panel (not on screen): right of it up to
        // x 500, below it up to y 320. The helper compares window coordinates, so the limits
        // move by the difference.
        const std::int32_t rightLimit = 500 + getGlobalX(true) - getGlobalX(false);
        // For example, a jack at root y 300 shown at window y 200 gets the limit 220: comparing
        // 200 with 220 answers the same as 300 with 320.
        const std::int32_t belowLimit = 320 + getGlobalY(true) - getGlobalY(false);
        openMidiControlWindow(this, getInstrumentInterface(), amountId_, -1, rightLimit,
                              belowLimit);
        return true;
    }
    // Both centre bounds are inclusive, which makes a square of 8 by 8 pixels. Without a source
    // the rim starts a cable gesture too, so an unconnected jack can be patched from anywhere on
    // it.
    const bool edge = x < kCentreLow || y < kCentreLow || x > kCentreHigh || y > kCentreHigh;
    if (edge && source >= 0) {
        pressMode_ = 2;
        pressX_ = x;
        pressY_ = y;
        amountAtPress_ = readAmount();
        // Pixels of travel for the whole 0 to 1 range. Moving up 32 pixels adds 0.25 at 128, but
        // only 0.016 at 2000, the fine setting for the right button or Shift.
        pixelsPerRange_ = menuButtons(buttons) ? 2000.0 : 128.0;
        popup_ = std::make_unique<AControlPopup>(getInstrumentInterface(), amountId_);
        // The root-panel position decides the side, but the popup is placed in the parent's
        // coordinates. It must be built first, since its size is needed to put it left of or above
        // the jack.
        const std::int32_t px =
            getGlobalX(false) <= 500 ? getX() + getWidth() : getX() - popup_->getWidth();
        const std::int32_t py =
            getGlobalY(false) <= 400 ? getY() + getHeight() : getY() - popup_->getHeight();
        popup_->setPosition(px, py);
        if (APanel* parent = getParentPanel()) parent->openWindow(popup_.get());
        return true;
    }
    pressMode_ = 1;
    cableGesture(x, y, buttons);
    return true;
}

bool AModulationInput::mouseDragged(std::int32_t x, std::int32_t y) {
    if (!isEnabled()) return false;
    if (pressMode_ == 1) return ACable::mouseDragged(x, y);
    if (pressMode_ == 2) {
        // Measured from the press rather than the last move, so rounding does not build up. y
        // grows downwards, hence the minus: from 0.5, moving up 32 of 128 pixels gives 0.75.
        const double v = amountAtPress_ - (y - pressY_) / pixelsPerRange_;
        setAmount(static_cast<float>(std::clamp(v, 0.0, 1.0)));
    }
    return true;
}

bool AModulationInput::mouseUp(std::int32_t x, std::int32_t y) {
    if (pressMode_ == 1) {
        ACable::mouseUp(x, y);
    } else if (popup_ != nullptr) {
        // The panel must let go of the popup before reset deletes it.
        if (APanel* parent = getParentPanel()) parent->closeWindow(popup_.get());
        popup_.reset();
    }
    pressMode_ = 0;
    return true;
}

void AModulationInput::parameterChanged(std::int32_t id, float value) {
    // Passed on to the base, an amount would be compared with -2 and would clear the bypass mark.
    if (id == amountId_) {
        invalidate();
        return;
    }
    ACableInput::parameterChanged(id, value);
}

ACableOutput::ACableOutput(AJackStyle* style, InstrumentInterface* instrument,
                           std::int32_t outputId, std::string name, std::int32_t planes)
    : ACable(style, instrument, outputId, std::move(name), planes) {
    setJackKind(2);
}

void ACableOutput::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawJack(context, x, y, 0);
    drawHighlight(context, x, y);
}

bool ACableOutput::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (!isEnabled()) return false;
    if (CableConnectionManager* manager = getConnectionManager()) {
        // This tests for plane 1 alone, not for its bit: an output with planes 3 opens the menu
        // even on a plain left press.
        if (menuButtons(buttons) || getPlanes() != 1) {
            manager->showOutputMenu(this);
        } else {
            manager->beginDragFromOutput(this, rootX(x), rootY(y));
        }
    }
    return true;
}
