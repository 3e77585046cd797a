// The framework's plain buttons, drawn with the kit's primitives and reporting to a listener:
// AButton (the base), ACloseButton (the MIDI control windows' close box), ALearnButton (their
// learn button) and ACheckBox. None is bound to a parameter. A disabled button or check box
// takes no press.
// Thread: GUI.
#pragma once

#include "gui/component.h"
#include "gui/listeners.h"

class AButton : public AComponent {
public:
    AButton() = default;

    void setListener(AButtonListener* listener) { listener_ = listener; }
    // When it differs: stores it and invalidates.
    void setState(std::int32_t state);
    std::int32_t getState() const { return state_; }

    // buttonPressed to the listener; false when disabled.
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    // buttonReleased to the listener (after a press that was taken).
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    // The button accepts hover while enabled.
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseLeft() override { return true; }

protected:
    // White box framed in black over the whole button.
    void drawBox(CDrawContext* context, std::int32_t x, std::int32_t y);

private:
    std::int32_t state_ = 0;
    AButtonListener* listener_ = nullptr;
    bool pressed_ = false;
};

// 12 x 12: a white box with a black cross.
class ACloseButton : public AButton {
public:
    ACloseButton();
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
};

// 128 x 16 at construction; state 0 shows "Learn", 1 "Learning...", any other only the box.
class ALearnButton : public AButton {
public:
    ALearnButton();
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
};

class ACheckBox : public AComponent {
public:
    explicit ACheckBox(ACheckBoxListener* listener) : listener_(listener) {}

    // When it differs: stores it and invalidates.
    void setChecked(bool state);
    bool isChecked() const { return ticked_; }

    // Toggles and tells the listener; false when disabled.
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    // The press's release belongs to the box.
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;

private:
    ACheckBoxListener* listener_;
    bool ticked_ = false;
};
