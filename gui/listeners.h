// The small interfaces through which a widget reports to its owner.
// Thread: GUI.
#pragma once

#include <cstdint>

class AButton;
class ACheckBox;
class AChoice;

class AButtonListener {
public:
    // On the press, with the mouse button mask, then on the release.
    virtual void buttonPressed(AButton* button, std::int32_t buttons) = 0;
    virtual void buttonReleased(AButton* button) = 0;

protected:
    ~AButtonListener() = default;
};

class AChoiceListener {
public:
    virtual void choiceChanged(AChoice* choice, std::int32_t index) = 0;

protected:
    ~AChoiceListener() = default;
};

class ACheckBoxListener {
public:
    // state: true when ticked.
    virtual void checkBoxChanged(ACheckBox* checkBox, bool state) = 0;

protected:
    ~ACheckBoxListener() = default;
};

class AHitZoneListener {
public:
    virtual void hitZoneClicked(std::int32_t zoneId) = 0;

protected:
    ~AHitZoneListener() = default;
};
