// A horizontal slider: a handle bitmap moving over a background bitmap. The handle's left edge
// runs from minPos to maxPos (parent coordinates) over the value range; with kLeft in the
// style the minimum lies at minPos, otherwise at maxPos. A left press on the handle drags it,
// a press beside it first centres the handle on the pointer; each change tells the listener.
// The handle is drawn with its bitmap's transparent colour.
// Thread: GUI.
#pragma once

#include "platform/gui/control.h"

// Style bits.
enum CSliderStyle {
    kHorizontal = 1 << 0,
    kVertical = 1 << 1,
    kLeft = 1 << 2,
    kRight = 1 << 3,
    kTop = 1 << 4,
    kBottom = 1 << 5,
};

class CHorizontalSlider : public CControl {
public:
    // offset: where the background is taken from in its bitmap.
    CHorizontalSlider(const CRect& size, CControlListener* listener, int tag, CCoord minPos,
                      CCoord maxPos, CBitmap* handle, CBitmap* background,
                      const CPoint& offset = CPoint(0, 0), int style = kLeft);
    ~CHorizontalSlider() override;

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    void onMouseMoved(CDrawContext* context, CPoint& where, int buttons) override;
    void onMouseUp(CDrawContext* context, CPoint& where, int buttons) override;

    // The handle's left edge for the current value, in parent coordinates.
    CCoord handleLeft() const;

private:
    void follow(CDrawContext* context, CCoord x);

    CBitmap* handle_;
    CCoord minPos_;
    CCoord maxPos_;
    CPoint offset_;
    int style_;
    CCoord grab_ = 0; // pointer x less the handle's left edge during a drag
    bool tracking_ = false;
};
