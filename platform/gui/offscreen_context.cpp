/*
 * Creates a surface of its own, hands it to the base context for drawing and frees it at the end.
 */
#include "platform/gui/offscreen_context.h"

#include "platform/gui/surface_impl.h"

COffscreenContext::COffscreenContext(CFrame* frame, int width, int height, const CColor& background)
    : CDrawContext(new tw::gui::Surface(width, height, background.alpha == 255), frame) {
    // The colour is set back to white afterwards, so later fills do not inherit the background.
    setFillColor(background);
    fillRect(CRect(0, 0, getWidth(), getHeight()));
    setFillColor(kWhiteCColor);
}

COffscreenContext::~COffscreenContext() {
    // The base destructor runs after this and must not touch the surface.
    delete &surface();
}

void COffscreenContext::copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset) {
    if (dest != nullptr) dest->drawSurface(surface(), destRect, srcOffset);
}

int COffscreenContext::getWidth() const {
    return surface().width();
}
int COffscreenContext::getHeight() const {
    return surface().height();
}

bool COffscreenContext::writePng(const char* path) const {
    return surface().writePng(path);
}
