// The value popups (tooltips) beside a hovered or dragged control. They fetch the parameter's
// name and display text from the instrument interface at every draw, so an open popup always
// shows the current value; a control invalidates its popup when it changes the value.
//
// Look: the box filled with (224, 208, 160) and framed in black; black text, kNormalFontSmall
// at size 12, left-aligned, one line in a band 13 pixels high from x + 4 to the right edge less
// 8; the first line bold. Texts longer than the line buffers are cut.
// Thread: GUI.
#pragma once

#include "gui/window.h"

class InstrumentInterface;

// One parameter: 192 x 30, name and value. With a second parameter (reached with the right
// button): 192 x 43, a third line "<name> : <value> (right click)".
class AControlPopup : public AWindow {
public:
    AControlPopup(InstrumentInterface* instrument, std::int32_t id, std::int32_t secondId = -1);
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;

    std::int32_t getParameterId() const { return id_; }
    std::int32_t getSecondParameterId() const { return secondId_; }

private:
    InstrumentInterface* instrument_;
    std::int32_t id_;
    std::int32_t secondId_;
    char line_[512] = {};
    char name_[256] = {};
    char value_[256] = {};
};

// The double tune knob's popup, 256 x 43: the title, "Coarse tune : <value> (right click)" and
// "Fine tune : <value>".
class AOscFreqPopup : public AWindow {
public:
    // title is read at each draw (the owning knob's name); it may be null.
    AOscFreqPopup(const char* title, InstrumentInterface* instrument, std::int32_t fineId,
                  std::int32_t coarseId);
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;

private:
    const char* title_;
    InstrumentInterface* instrument_;
    std::int32_t fineId_;
    std::int32_t coarseId_;
    char line_[1024] = {};
};
