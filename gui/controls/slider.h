// ASlider: a vertical fader. The handle bitmap moves over the style's travel (top for 1, bottom
// for 0); a vertical drag changes the value by 1 per 128 pixels, per 2000 pixels with the right
// button or Shift. A value popup shows while dragging (when the interface enables it) and after
// the pointer rested on the slider for more than a second (when enabled). Ctrl-click on a
// learnable parameter opens its MIDI control window.
// Thread: GUI (parameterChanged: any; it only computes the handle position and invalidates).
#pragma once

#include "gui/component.h"
#include "gui/controls/hover_delay.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"

#include <atomic>
#include <cstdint>

class AControlPopup;
class CBitmap;
class InstrumentInterface;

struct ASliderStyle {
    // The handle's transparent colour becomes pure green.
    ASliderStyle(CBitmap* handle, std::int32_t width, std::int32_t height, std::int32_t handleWidth,
                 std::int32_t handleHeight, std::int32_t travel);

    CBitmap* handle;
    std::int32_t width;
    std::int32_t height;
    std::int32_t handleWidth;
    std::int32_t handleHeight;
    std::int32_t travel; // pixels that the handle moves over the full range
};

class ASlider : public AComponent, public AParameterReceptor {
public:
    // Registers for id.
    ASlider(ASliderStyle* style, InstrumentInterface* instrument, std::int32_t id);
    ~ASlider() override;

    // Writes the value, invalidates the popup and moves the handle.
    void setValue(float value);
    // parameterChanged with the parameter's current value.
    void refresh();
    // Pixels from the top of the travel.
    std::int32_t getHandlePosition() const { return handle_.load(std::memory_order_relaxed); }
    AControlPopup* getValuePopup() const { return popup_; }

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void idle() override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseLeft() override;
    void parameterChanged(std::int32_t id, float value) override;

    static constexpr float kNormalRange = 128.0F;
    static constexpr float kFineRange = 2000.0F;

private:
    // Stores the handle position of value; true when it moved.
    bool placeHandle(float value);
    void showValuePopup();
    void hideValuePopup();

    ASliderStyle* style_;
    InstrumentInterface* instrument_;
    std::int32_t id_;
    std::atomic<std::int32_t> handle_{0};
    float valueAtPress_ = 0.0F;
    std::int32_t yAtPress_ = 0;
    bool dragging_ = false;
    bool editing_ = false;
    float range_ = kNormalRange;
    AControlPopup* popup_;
    bool learnable_;
    HoverDelay hover_;
    ReceptorRegistrations registrations_{this};
};
