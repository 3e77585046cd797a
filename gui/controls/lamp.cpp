/*
 * Shows a state as one frame of a switch strip; setState leaves a switch-off that comes too soon
 * after the last switch-on for idle to carry out.
 */
#include "gui/controls/lamp.h"

#include "gui/controls/current_time.h"
#include "gui/controls/switch.h"
#include "gui/panel.h"

#include <algorithm>

ALamp::ALamp(ASwitchStyle* style) : style_(style) {
    setBounds(0, 0, style->width, style->height);
}

void ALamp::setState(std::int32_t state) {
    const std::int64_t now = currentTimeMillis();
    // Runs even when the state is unchanged, so a repeated switch-on renews the hold and drops a
    // waiting switch-off. On at 1000 and off at 1030 waits; the first idle after 1100 goes dark.
    if (state != 0) {
        offPending_ = false;
        offTime_ = now + kHoldMs;
    }
    if (state == state_) return;
    if (state != 0) {
        state_ = state;
        invalidate();
    } else if (now <= offTime_) {
        offPending_ = true;
    } else {
        offPending_ = false;
        state_ = 0;
        invalidate();
    }
}

void ALamp::idle() {
    if (offPending_ && currentTimeMillis() > offTime_) {
        offPending_ = false;
        state_ = 0;
        invalidate();
    }
}

void ALamp::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (APanel* parent = getParentPanel()) {
        parent->drawBackground(context, rectAt(x, y), CPoint(getX(), getY()), 255);
    }
    const std::int32_t last = std::max(style_->positions - 1, 0);
    const std::int32_t frame = style_->reversed ? last - state_ : state_;
    style_->drawFrame(context, x, y, std::clamp(frame, 0, last));
}
