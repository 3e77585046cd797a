/*
 * Passes presses on by zone number, and shows an outline while the pointer is inside, with lit_
 * limiting repaints to the moments of entering and leaving.
 */
#include "gui/controls/hit_zone.h"

#include "gui/panel.h"

bool AHitZone::mouseDown(std::int32_t, std::int32_t, std::int32_t) {
    if (!isEnabled()) return false;
    if (listener_ != nullptr) listener_->hitZoneClicked(zoneId_);
    return true;
}

bool AHitZone::mouseUp(std::int32_t, std::int32_t) {
    return true;
}

bool AHighlightCadre::mouseMoved(std::int32_t, std::int32_t) {
    if (!lit_) {
        lit_ = true;
        invalidate();
    }
    return true;
}

bool AHighlightCadre::mouseLeft() {
    if (lit_) {
        lit_ = false;
        // An unlit outline draws nothing, so repainting only itself could not remove the old
        // pixels.
        if (APanel* parent = getParentPanel()) parent->invalidate();
    }
    return true;
}

void AHighlightCadre::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (!lit_) return;
    context->setFrameColor(kWhiteCColor);
    context->drawRect(CRect(x, y, x + getWidth() - 1, y + getHeight() - 1));
}
