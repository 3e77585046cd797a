// ASwitchStyle: a film strip of switch positions (frame i at y = i x height), shared by the
// switches, kick buttons and lamps. ASwitch: a multi-position switch that steps to its next
// position on each press and stores the middle of that position's band, (n + 0.5) / positions.
// AKickButton: a momentary switch that writes 1 while pressed and 0 at the release (reversed
// with the inverted flag). Each press is one edit for the host. Ctrl-click on a learnable
// parameter opens its MIDI control window.
// Thread: GUI (parameterChanged: any; it only invalidates).
#pragma once

#include "gui/component.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"

#include <cstdint>

class CBitmap;
class InstrumentInterface;

struct ASwitchStyle {
    // With transparent, the bitmap's transparent colour becomes pure green. A bitmap taller than
    // positions frames holds the disabled look as frame number positions.
    ASwitchStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height, std::int32_t positions,
                 bool transparent);

    CBitmap* bitmap;
    std::int32_t width;
    std::int32_t height;
    std::int32_t positions;
    bool transparent;
    bool disabledFrame;
    // Set by the style's owner: frames are drawn in reverse order.
    bool reversed = false;

    // Draws frame number frame at (x, y), with the transparent colour when the style says so.
    void drawFrame(CDrawContext* context, std::int32_t x, std::int32_t y, std::int32_t frame) const;
};

class ASwitch : public AComponent, public AParameterReceptor {
public:
    // Registers for id; its size is the style's frame size.
    ASwitch(ASwitchStyle* style, InstrumentInterface* instrument, std::int32_t id);

    // The parameter, or 1 - it when inverted.
    float getValue();
    // Writes value (1 - value when inverted) and invalidates.
    void setValue(float value);
    // The position the value shows: trunc(value x positions), limited to the positions.
    std::int32_t getPosition();
    void refresh();
    // 0 normal, any other value inverted.
    void setInverted(double inverted) { inverted_ = inverted; }

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    // Deletes the MIDI control windows closed since.
    void idle() override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    void parameterChanged(std::int32_t id, float value) override;

protected:
    // The parent's background under the switch.
    void drawParentBackground(CDrawContext* context, std::int32_t x, std::int32_t y);
    // Opens the MIDI control window for a Ctrl-click on a learnable parameter; true when open.
    bool openMidiWindowFor(std::int32_t buttons);

    ASwitchStyle* style_;
    InstrumentInterface* instrument_;
    std::int32_t id_;

private:
    double inverted_ = 0.0;
    bool learnable_;
    ReceptorRegistrations registrations_{this};
};

class AKickButton : public ASwitch {
public:
    AKickButton(ASwitchStyle* style, InstrumentInterface* instrument, std::int32_t id);

    bool isPressed() const { return pressed_; }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;

private:
    bool pressed_ = false;
    bool editing_ = false;
};
