/*
 * Stores a control's value and passes edits outward: gestures to the frame, changes to the
 * listener, each skipped when its receiver is null. setValue tells no listener; that takes a
 * separate notify.
 */
#include "platform/gui/control.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"

CControl::CControl(const CRect& size, CControlListener* listener, int tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
    setBackground(background);
}

CControl::~CControl() = default;

void CControl::setValue(float value) {
    // The exchange returns the value it replaced, so setting an equal value causes no redraw.
    if (value_.exchange(value, std::memory_order_relaxed) != value) setDirty();
}

void CControl::bounceValue() {
    const float v = getValue();
    if (v > max_)
        setValue(max_);
    else if (v < min_)
        setValue(min_);
}

void CControl::beginEdit() {
    if (parentFrame != nullptr) parentFrame->beginEdit(tag_);
}

void CControl::endEdit() {
    if (parentFrame != nullptr) parentFrame->endEdit(tag_);
}

void CControl::notify(CDrawContext* context) {
    if (listener_ != nullptr) listener_->valueChanged(context, this);
}

bool CControl::modifierClaimed(CDrawContext* context, int buttons) {
    // -1 has every bit set and would pass the modifier test, so it is ruled out first.
    return buttons != -1 && (buttons & (kShift | kControl | kAlt)) != 0 && listener_ != nullptr &&
           listener_->controlModifierClicked(context, this, buttons) != 0;
}
