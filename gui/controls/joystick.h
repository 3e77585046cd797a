// AJoystick: the XY pad that drives two parameters, as large as its style says. The handle
// (one of 81 frames, 9 x 9 in a serpentine order, picked by the two values) moves over the
// field; an optional shaft bar follows it sideways. Dragging moves both values, 200 pixels for
// the whole range; moving right or down lowers them, so the handle follows the pointer. A drag
// is one edit of each parameter for the host. Ctrl-click opens the MIDI control window of both
// parameters when both are learnable.
// Thread: GUI (parameterChanged: any; it only stores and invalidates).
#pragma once

#include "gui/component.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"

#include <atomic>
#include <cstdint>

class CBitmap;
class InstrumentInterface;

struct AJoystickStyle {
    // The handle's transparent colour becomes pure green. unused: read by nothing.
    AJoystickStyle(CBitmap* background, CBitmap* handle, CBitmap* shaft, std::int32_t width,
                   std::int32_t height, std::int32_t xOrigin, std::int32_t yOrigin,
                   std::int32_t handleWidth, std::int32_t handleHeight, std::int32_t xRange,
                   std::int32_t yRange, std::int32_t unused);

    CBitmap* background;
    CBitmap* handle;
    CBitmap* shaft; // may be null
    std::int32_t width;
    std::int32_t height;
    std::int32_t xOrigin;
    std::int32_t yOrigin;
    std::int32_t handleWidth;
    std::int32_t handleHeight;
    std::int32_t xRange;
    std::int32_t yRange;
    std::int32_t unused;
};

class AJoystick : public AComponent, public AParameterReceptor {
public:
    static constexpr float kPixelsPerRange = 200.0F;

    // Registers for both ids; the values are read from the parameters.
    AJoystick(AJoystickStyle* style, InstrumentInterface* instrument, std::int32_t xId,
              std::int32_t yId);

    // The handle's frame for the values shown (0..80).
    std::int32_t getHandleFrame() const;
    // The handle's top-left corner, pad-local.
    CPoint getHandlePosition() const;
    float getXValue() const { return xValue_.load(std::memory_order_relaxed); }
    float getYValue() const { return yValue_.load(std::memory_order_relaxed); }

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void idle() override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void parameterChanged(std::int32_t id, float value) override;

private:
    // Writes one axis; invalidates when the shown value changes.
    void drive(std::int32_t id, std::atomic<float>& shown, float value);

    AJoystickStyle* style_;
    InstrumentInterface* instrument_;
    std::int32_t xId_;
    std::int32_t yId_;
    std::atomic<float> xValue_;
    std::atomic<float> yValue_;
    float xAtPress_ = 0.0F;
    float yAtPress_ = 0.0F;
    CPoint pressPoint_{};
    bool dragging_ = false;
    ReceptorRegistrations registrations_{this};
};
