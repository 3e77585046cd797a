// CNKickButton: a momentary button split into equal horizontal divisions (the previous / next
// preset arrows: upper half, lower half). While pressed with the left button alone its value
// follows the pointer: (pointer y - top) * divisions / image height + 1 inside the control, the
// value it had when pressed outside it; the listener hears every change, and the release sets
// the value back to 0. A press with modifiers toggles 1 then 0 at once. The picture is the
// bitmap's image for the value, never past the last image the bitmap holds (the bottom edge
// gives a value past the divisions).
// Thread: GUI.
#pragma once

#include "platform/gui/control.h"

class CNKickButton : public CControl {
public:
    CNKickButton(const CRect& size, CControlListener* listener, int tag, CCoord heightOfOneImage,
                 int divisions, CBitmap* background, const CPoint& offset = CPoint(0, 0));

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    void onMouseMoved(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseUp(CDrawContext* context, CPoint& where, int buttons) override;

    // The image drawn for the current value.
    int imageIndex() const;

private:
    float valueAt(const CPoint& where) const;
    void follow(CDrawContext* context, const CPoint& where);

    CCoord heightOfOneImage_;
    int divisions_;
    CPoint offset_;
    float pressValue_ = 0.0f;
    bool tracking_ = false;
};
