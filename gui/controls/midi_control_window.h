// The MIDI control windows that a Ctrl-click on a learnable control opens: the user binds the
// control's parameter to a MIDI continuous controller (0..119) by choosing it from a list, by
// ticking the box "Active", or by learning the next controller the plug-in receives.
// AMidiControlPanel holds one parameter's settings; AMidiControlWindow shows one panel,
// ADoubleControlWindow two (the double knobs and the XY pad).
//
// Lifetime: nothing but openMidiControlWindow keeps a window. It takes the window it opens and
// deletes each closed one later (at the next opening, or at the idle of a control that opens
// them), never inside the window's own button handler.
// Thread: GUI.
#pragma once

#include "gui/controls/buttons.h"
#include "gui/controls/choice.h"
#include "gui/window.h"

class InstrumentInterface;

class AMidiControlPanel : public APanel,
                          public AChoiceListener,
                          public ACheckBoxListener,
                          public AButtonListener {
public:
    static constexpr std::int32_t kWidth = 192;
    static constexpr std::int32_t kHeight = 94;
    static constexpr std::int32_t kControllers = 120;

    AMidiControlPanel(InstrumentInterface* instrument, std::int32_t id);
    ~AMidiControlPanel() override;

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;
    // While learning: polls the plug-in for the learnt controller.
    void idle() override;

    void choiceChanged(AChoice* choice, std::int32_t index) override;
    void checkBoxChanged(ACheckBox* checkBox, bool state) override;
    // The learn button starts a learn, or cancels the running one (the earlier binding comes
    // back).
    void buttonPressed(AButton* button, std::int32_t buttons) override;
    void buttonReleased(AButton*) override {}

    const char* getName() const { return name_; }
    std::int32_t getCurrentController() const { return currentController_; }
    AChoice& getList() { return list_; }
    ACheckBox& getActiveBox() { return activeBox_; }
    ALearnButton& getLearnButton() { return learnButton_; }

private:
    // Fills the controller texts (constructed before the style) and describes the list.
    AChoiceStyle makeListStyle();
    // The list and the box show controller (negative: unbound, entry 0).
    void show(std::int32_t controller);

    char name_[64] = {};
    char texts_[kControllers][16] = {};
    const char* entries_[kControllers] = {};
    AChoiceStyle listStyle_;
    InstrumentInterface* instrument_;
    std::int32_t id_;
    std::int32_t currentController_ = 0;
    // The binding before the running learn, put back when the learn is cancelled.
    std::int32_t bindingBeforeLearn_ = -1;
    AChoice list_;
    ACheckBox activeBox_;
    ALearnButton learnButton_;
};

// The windows' common part: grey box, title "MIDI Control Setup", a close button in the
// top-right corner that closes the window through the root.
class AMidiWindowBase : public AWindow, public AButtonListener {
public:
    bool isPopup() override { return false; }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;
    void buttonPressed(AButton* button, std::int32_t buttons) override;
    void buttonReleased(AButton*) override {}

protected:
    // Sizes the window and places the close button; adds the panels in order, then the button.
    void build(AMidiControlPanel* first, AMidiControlPanel* second);

    ACloseButton closeButton_;
};

// 200 x 114: one panel at (4, 16).
class AMidiControlWindow : public AMidiWindowBase {
public:
    AMidiControlWindow(InstrumentInterface* instrument, std::int32_t id);
    AMidiControlPanel& getPanel() { return panel_; }

private:
    AMidiControlPanel panel_;
};

// 200 x 212: the first parameter's panel at (4, 16), the second's at (4, 114).
class ADoubleControlWindow : public AMidiWindowBase {
public:
    ADoubleControlWindow(InstrumentInterface* instrument, std::int32_t firstId,
                         std::int32_t secondId);
    AMidiControlPanel& getFirstPanel() { return first_; }
    AMidiControlPanel& getSecondPanel() { return second_; }

private:
    AMidiControlPanel first_;
    AMidiControlPanel second_;
};

// Places window beside control in control's parent's coordinates: right of it when control's
// getGlobalX(true) is at most rightLimit, else left of it; below it when getGlobalY(true) is at
// most belowLimit, else above it.
void placeWindowBeside(AComponent* control, AWindow* window, std::int32_t rightLimit,
                       std::int32_t belowLimit);
// Opens the MIDI control window of id (and secondId when it is 0 or more, in a double window)
// beside control (placeWindowBeside) on control's parent.
// Nothing (false) unless every id is learnable and control has a parent panel.
bool openMidiControlWindow(AComponent* control, InstrumentInterface* instrument, std::int32_t id,
                           std::int32_t secondId, std::int32_t rightLimit, std::int32_t belowLimit);
// Deletes every window opened by openMidiControlWindow that is closed now.
void collectClosedMidiControlWindows();
// Windows kept now, open or waiting to be deleted.
std::int32_t keptMidiControlWindows();
