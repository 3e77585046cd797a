// ALamp: an indicator drawn from a switch style's film strip. It lights at once and goes out
// only 100 ms after it was last switched on, so a blip too short to see still shows; the
// going out happens at an idle. It paints its parent's background under it.
// Thread: GUI.
#pragma once

#include "gui/component.h"

#include <cstdint>

struct ASwitchStyle;

class ALamp : public AComponent {
public:
    static constexpr std::int64_t kHoldMs = 100;

    // Its size is the style's frame size.
    explicit ALamp(ASwitchStyle* style);

    void setState(std::int32_t state);
    std::int32_t getState() const { return state_; }
    void idle() override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;

private:
    ASwitchStyle* style_;
    std::int32_t state_ = 0;
    std::int64_t offTime_ = 0;
    bool offPending_ = false;
};
