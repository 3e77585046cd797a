// ASelect: a value shown as a text label over a small window bitmap, stepped by clicks (forward
// with the left button, back with the right button or Shift) or by vertical drags (256 pixels
// of upward drag cross all positions). A press opens an edit of the parameter for the host and
// the release closes it. A press that the pointer leaves before the release is a drag, never a
// click, even when the index did not change.
// Thread: GUI (parameterChanged: any; it only invalidates).
#pragma once

#include "gui/component.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"
#include "platform/gui/color.h"

class CBitmap;
class InstrumentInterface;

struct ASelectStyle {
    CBitmap* bitmap = nullptr; // the background
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fontSize = 10;
    CColor textColor = kBlackCColor;
};

class ASelect : public AComponent, public AParameterReceptor {
public:
    // labels: one per position (positions at least 2), not owned. Registers for id.
    ASelect(ASelectStyle* style, InstrumentInterface* instrument, std::int32_t id,
            const char* const* labels, std::int32_t positions);

    // The index the stored value shows: trunc(value x (positions - 1) + 0.5).
    std::int32_t getIndex();
    // Writes the value and invalidates.
    void setValue(float value);

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                  const CRect& area) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void parameterChanged(std::int32_t id, float value) override;

private:
    ASelectStyle* style_;
    const char* const* labels_;
    std::int32_t id_;
    std::int32_t positions_;
    InstrumentInterface* instrument_;
    bool pressed_ = false;
    bool moved_ = false;
    std::int32_t buttonsAtPress_ = 0;
    float positionAtPress_ = 0.0F;
    std::int32_t xAtPress_ = 0;
    std::int32_t yAtPress_ = 0;
    ReceptorRegistrations registrations_{this};
};
