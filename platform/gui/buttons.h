// Bitmap buttons.
// CKickButton: a momentary button; its bitmap holds two images of heightOfOneImage, the
// released one on top. A left press sets the value to 1 and tells the listener; while held the
// value is 1 with the pointer over the button and 0 off it (the listener is told of each
// change); the release sets 0 and tells the listener. The press is an edit gesture of the tag.
// COnOffButton: a toggle; its bitmap holds the off image on top of the on image, each half the
// bitmap's height. A left press flips the value between 0 and 1 and tells the listener.
// Both hand a press with Shift, Ctrl or Alt to the listener's controlModifierClicked first.
// Thread: GUI.
#pragma once

#include "platform/gui/control.h"

class CKickButton : public CControl {
public:
    CKickButton(const CRect& size, CControlListener* listener, int tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(0, 0));

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    void onMouseMoved(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseUp(CDrawContext* context, CPoint& where, int buttons) override;

private:
    CCoord heightOfOneImage_;
    CPoint offset_;
    bool tracking_ = false;
};

class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, int tag, CBitmap* background,
                 int style = 0);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
};
