// AKnob: the rotary control, a picture from a vertical film strip bound to one parameter (and
// optionally a second one, turned with the right button or Shift). It is turned by dragging
// around its centre (circular) or up and down (linear: 128 pixels for the whole range, 2000
// with the right button or Shift), depending on the host's knob mode, Alt and the style. It
// writes through the instrument interface and shows what the plug-in reports back. A value
// popup shows while dragging and after hovering for more than a second (when the interface
// enables them); Ctrl-click on a learnable parameter opens its MIDI control window. Options of
// the style: a double-click reset, a click that advances one frame, frames in reverse order;
// of the knob: a glide back to a target value after the release (spring back).
//
// ADoubleKnob: the oscillator frequency knob; one picture, two parameters (the one it was built
// for with the left button, its partner with the right button or Shift), both at 128 pixels
// per range, with the tune popup.
// Thread: GUI (parameterChanged: any; it only computes the frame and invalidates).
#pragma once

#include "gui/component.h"
#include "gui/controls/hover_delay.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"

#include <atomic>
#include <cstdint>

class AWindow;
class CBitmap;
class InstrumentInterface;

struct AKnobStyle {
    // With transparent, the strip's transparent colour becomes pure green; the overlay's always.
    AKnobStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height, std::int32_t frameCount,
               bool transparent, CBitmap* overlay);

    CBitmap* bitmap;
    CBitmap* overlay; // drawn under the knob; may be null
    std::int32_t width;
    std::int32_t height;
    std::int32_t frameCount;
    bool transparent;
    bool stepped = false;          // no jump guard; ADoubleKnob rounds to frame steps
    float startAngle = 0.5233333F; // radians, clockwise from straight down
    float endAngle = 5.7566667F;
    std::int32_t centreX; // pivot of circular drags, knob-local
    std::int32_t centreY;
    bool circularAllowed = true;
    bool reversed = false;
    bool clickStep = false;           // a click without drag advances one frame
    float defaultValue = 0.5F;        // value of a double-click reset
    std::int32_t doubleClickTime = 0; // ms; 0: no double-click reset
};

class AKnob : public AComponent, public AParameterReceptor {
public:
    // secondId -1 for none. Registers for id (and secondId).
    AKnob(AKnobStyle* style, InstrumentInterface* instrument, std::int32_t id,
          std::int32_t secondId = -1);
    ~AKnob() override;

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void idle() override;
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    bool mouseLeft() override;

    // Takes the style and its size; the frame follows the value.
    virtual void setStyle(AKnobStyle* style);
    // Writes the active parameter; the picture follows when the plug-in reports it.
    virtual void setValue(float value);
    virtual float getValue();
    // Shows id from now on (the second id stays).
    virtual void rebind(std::int32_t id);
    // Reads the active parameter's value and whether it is an alternate one (dimmed look).
    virtual void refresh();
    virtual void showValuePopup();
    virtual void hideValuePopup();
    void parameterChanged(std::int32_t id, float value) override;

    void setName(const char* name) { name_ = name != nullptr ? name : ""; }
    const char* getName() const { return name_; }
    // After the release the value glides from where it was to target over time ms.
    void setSpringBack(bool on, float target = 0.5F, std::int64_t time = 200);
    std::int32_t getFrameIndex() const { return frameIndex_.load(std::memory_order_relaxed); }
    std::int32_t getActiveId() const { return activeId_; }
    bool isDimmed() const { return dimmed_; }
    AWindow* getValuePopup() const { return popup_; }

    static constexpr float kPixelsPerRange = 128.0F;
    static constexpr float kFinePixelsPerRange = 2000.0F;

protected:
    enum class Drag { circular = 0, linear = 2 };

    struct NoValuePopup {};
    // Builds no value popup and no second id; the subclass makes its own popup.
    AKnob(AKnobStyle* style, InstrumentInterface* instrument, std::int32_t id, NoValuePopup);
    // Stores frame; invalidates when it changed.
    void showFrame(std::int32_t frame);
    // Circular or linear for this press.
    Drag dragModeFor(std::int32_t buttons);
    // The value of the pointer's angle around the pivot; previous when the pointer is on the
    // pivot or (unstepped styles) when it lies across the gap between the end and the start.
    float circularValue(std::int32_t x, std::int32_t y, float previous) const;
    // True when the press is a double click (only with a double-click time); remembers it.
    bool isDoubleClick();
    // Opens the popup beside the knob on its parent.
    void openPopupBeside();

    AKnobStyle* style_;
    InstrumentInterface* instrument_;
    std::int32_t activeId_;
    std::int32_t id_;
    std::int32_t secondId_;
    AWindow* popup_ = nullptr;
    float valueAtPress_ = 0.0F;
    std::int32_t yAtPress_ = 0;
    bool pressed_ = false;
    double dragPixelsPerRange_ = kPixelsPerRange;
    Drag drag_ = Drag::circular;
    HoverDelay hover_;
    bool handled_ = false;
    // The id whose edit the press began; -1 when none is open.
    std::int32_t editId_ = -1;
    ReceptorRegistrations registrations_{this};

private:
    bool springBack_ = false;
    float springTarget_ = 0.5F;
    std::int64_t springTime_ = 200;
    bool learnable_;
    const char* name_ = "Unnamed knob";
    std::atomic<std::int32_t> frameIndex_{0};
    // The style's frame count, for parameterChanged on another thread while the UI thread
    // changes the style.
    std::atomic<std::int32_t> frameCount_{1};
    bool springing_ = false;
    std::int64_t springStartTime_ = 0;
    float springStartValue_ = 0.0F;
    bool dimmed_ = false;
    std::int64_t lastClickTime_ = 0;
};

class ADoubleKnob : public AKnob {
public:
    // fineId: the partner parameter, turned with the right button or Shift.
    ADoubleKnob(AKnobStyle* style, InstrumentInterface* instrument, std::int32_t id,
                std::int32_t fineId);

    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    // Stepped styles round to frame steps.
    void setValue(float value) override;
    float getValue() override;
    void showValuePopup() override;
    void parameterChanged(std::int32_t id, float value) override;
    // 1: the main parameter, 2: the partner.
    std::int32_t getWhich() const { return which_; }

private:
    std::int32_t frameOf(float value) const;

    std::int32_t fineId_;
    std::int32_t which_ = 1;
    char nameBuffer_[36] = {};
};
