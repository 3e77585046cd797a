// Two invisible helpers of the panels. AHitZone: an area that reports presses to a listener.
// AHighlightCadre: a white one-pixel outline that shows while the pointer is over its area; it
// takes no presses, so they reach what lies beneath.
// Thread: GUI.
#pragma once

#include "gui/component.h"
#include "gui/listeners.h"

class AHitZone : public AComponent {
public:
    // listener may be null.
    AHitZone(std::int32_t zoneId, AHitZoneListener* listener)
        : zoneId_(zoneId), listener_(listener) {}

    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void draw(CDrawContext*, std::int32_t, std::int32_t) override {}

private:
    std::int32_t zoneId_;
    AHitZoneListener* listener_;
};

class AHighlightCadre : public AComponent {
public:
    bool isLit() const { return lit_; }
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    // Going out repaints the parent panel, which erases the outline.
    bool mouseLeft() override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;

private:
    bool lit_ = false;
};
