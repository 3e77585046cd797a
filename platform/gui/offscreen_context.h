// An offscreen drawing surface of its own size, filled with a background colour at creation,
// copied to another context whole or in part.
// Thread: GUI.
#pragma once

#include "platform/gui/draw_context.h"

class COffscreenContext : public CDrawContext {
public:
    // frame may be null (the pointer questions then answer nothing). Sizes below 1 become 1.
    COffscreenContext(CFrame* frame, int width, int height,
                      const CColor& background = kBlackCColor);
    ~COffscreenContext() override;

    // Copies the part of this surface that starts at srcOffset, as large as destRect, onto dest
    // at destRect (dest's coordinates and clip apply). Only what lies inside this surface is
    // copied.
    void copyFrom(CDrawContext* dest, CRect destRect, CPoint srcOffset = CPoint(0, 0));

    int getWidth() const;
    int getHeight() const;
    // Writes the surface as a PNG file (whole: temporary file, then rename); false on failure.
    bool writePng(const char* path) const;
};
