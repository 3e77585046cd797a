// A picture chosen from a film strip by the value: image round(value x (subPixmaps - 1)) of
// heightOfOneImage, drawn with the bitmap's transparent colour when the view is transparent.
// It takes no mouse input.
// Thread: GUI.
#pragma once

#include "platform/gui/control.h"

class CMovieBitmap : public CControl {
public:
    CMovieBitmap(const CRect& size, CControlListener* listener, int tag, int subPixmaps,
                 CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));

    void draw(CDrawContext* context) override;
    // The image index shown for the current value.
    int frameIndex() const;

private:
    int subPixmaps_;
    CCoord heightOfOneImage_;
    CPoint offset_;
};
