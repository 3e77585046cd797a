// A view with a value (0..1 unless its range is changed), a tag and a listener that is told of
// every change the user makes. setValue marks the control dirty when the value changes, so the
// next idle redraws it. The buttons, the slider and the movie bitmap keep no other state, so
// their values may be set from any thread while the frame draws on the GUI thread; option
// menus and text fields keep more and are GUI-thread only.
// Thread: GUI, except setValue / getValue as said.
#pragma once

#include "platform/gui/view.h"

#include <atomic>

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed the control's value (control is null when an option menu was dismissed
    // without a choice; see option_menu.h).
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // A press with Shift, Ctrl or Alt; a non-zero answer keeps the control from handling it.
    virtual int controlModifierClicked(CDrawContext* context, CControl* control, int button) {
        (void)context, (void)control, (void)button;
        return 0;
    }
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, int tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override;

    virtual void setValue(float value);
    virtual float getValue() const { return value_.load(std::memory_order_relaxed); }
    void setMin(float value) { min_ = value; }
    float getMin() const { return min_; }
    void setMax(float value) { max_ = value; }
    float getMax() const { return max_; }
    // Limits the value to min..max.
    void bounceValue();

    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }
    void setListener(CControlListener* listener) { listener_ = listener; }
    CControlListener* getListener() const { return listener_; }

    // The edit gesture of the control's tag, through the frame to the editor.
    void beginEdit();
    void endEdit();

protected:
    // Tells the listener, when there is one.
    void notify(CDrawContext* context);
    // True when the press carries a modifier and the listener claimed it.
    bool modifierClaimed(CDrawContext* context, int buttons);

private:
    CControlListener* listener_;
    int tag_;
    std::atomic<float> value_{0.0f};
    float min_ = 0.0f;
    float max_ = 1.0f;
};
