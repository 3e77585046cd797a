/*
 * Builds and runs the small windows that bind a parameter to a MIDI controller by list, check box
 * or learning. Each AMidiControlPanel serves one parameter and writes changes to the instrument at
 * once; AMidiWindowBase frames one or two panels and adds the close button. openMidiControlWindow
 * creates a window, places it beside the control and keeps ownership in a list. Closing only
 * detaches a window from its parent, and collectClosedMidiControlWindows deletes it later, outside
 * its own handlers.
 */
#include "gui/controls/midi_control_window.h"

#include "gui/instrument_interface.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr CColor kPanelGrey{224, 224, 224, 255};
constexpr CColor kWindowGrey{192, 192, 192, 255};

// An unbound parameter has a negative controller, which maps to entry 0; only the check box tells
// it from one bound to controller 0.
std::int32_t listEntryOf(std::int32_t controller) {
    return std::clamp(controller, 0, AMidiControlPanel::kControllers - 1);
}

// The windows opened by openMidiControlWindow, until they are closed and collected.
std::vector<std::unique_ptr<AWindow>>& keptWindows() {
    static std::vector<std::unique_ptr<AWindow>> windows;
    return windows;
}

} // namespace

AMidiControlPanel::AMidiControlPanel(InstrumentInterface* instrument, std::int32_t id)
    : listStyle_(makeListStyle()), instrument_(instrument), id_(id), list_(&listStyle_, this),
      activeBox_(this) {
    setBounds(0, 0, kWidth, kHeight);
    std::snprintf(name_, sizeof name_, "%s", instrument_->getParameterName(id_));
    const std::int32_t bound = instrument_->getMidiController(id_);
    currentController_ = listEntryOf(bound);
    list_.setBounds(16, 50, 96, 16);
    list_.setSelected(currentController_);
    activeBox_.setBounds(18, 30, 12, 12);
    activeBox_.setChecked(bound >= 0);
    learnButton_.setListener(this);
    learnButton_.setBounds(16, 70, 96, 16);
    addComponent(&list_);
    addComponent(&activeBox_);
    addComponent(&learnButton_);
}

// The style points into entries_ and texts_, which are members, so the strings live as long as the
// panel.
AChoiceStyle AMidiControlPanel::makeListStyle() {
    for (std::int32_t i = 0; i < kControllers; ++i) {
        std::snprintf(texts_[i], sizeof texts_[i], "Control #%d", i);
        entries_[i] = texts_[i];
    }
    AChoiceStyle style;
    style.entries = entries_;
    style.count = kControllers;
    style.font = kNormalFont;
    style.fontSize = 12;
    style.fontStyle = kNormalFace;
    style.textColor = kBlackCColor;
    style.disabledTextColor = kGreyCColor;
    return style;
}

// The children are members and are destroyed before the base class part, so they are taken out
// first; the base is not left holding dead components.
AMidiControlPanel::~AMidiControlPanel() {
    removeComponent(&learnButton_);
    removeComponent(&activeBox_);
    removeComponent(&list_);
}

void AMidiControlPanel::drawBackground(CDrawContext* context, const CRect& area, const CPoint&,
                                       std::int32_t) {
    context->setFillColor(kPanelGrey);
    context->fillRect(area);
}

void AMidiControlPanel::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    APanel::draw(context, x, y);
    context->setFrameColor(kBlackCColor);
    context->drawRect(CRect(x, y, x + kWidth - 1, y + kHeight - 1));
    context->setFontColor(kBlackCColor);
    context->setFont(kNormalFontSmall, 12, kNormalFace);
    context->drawString(name_, CRect(x + 8, y + 8, x + 176, y + 24), false, kLeftText);
    context->drawString("Active", CRect(x + 36, y + 28, x + 100, y + 44), false, kLeftText);
}

void AMidiControlPanel::idle() {
    APanel::idle();
    // State 1 means learning. The press that began it cleared the binding, so a controller of 0 or
    // more here is a newly learnt one.
    if (learnButton_.getState() != 1) return;
    const std::int32_t learnt = instrument_->getMidiController(id_);
    if (learnt < 0) return;
    currentController_ = listEntryOf(learnt);
    show(learnt);
    learnButton_.setState(0);
}

// Changes only the display; neither the instrument nor currentController_ is touched.
void AMidiControlPanel::show(std::int32_t controller) {
    list_.setSelected(controller >= 0 ? listEntryOf(controller) : 0);
    activeBox_.setChecked(controller >= 0);
}

void AMidiControlPanel::choiceChanged(AChoice*, std::int32_t index) {
    currentController_ = listEntryOf(index);
    instrument_->setMidiController(id_, currentController_);
    activeBox_.setChecked(true);
}

void AMidiControlPanel::checkBoxChanged(ACheckBox*, bool state) {
    if (state) {
        instrument_->setMidiController(id_, currentController_);
        list_.setSelected(currentController_);
    } else {
        // currentController_ is kept: unticking at 7 shows entry 0, and ticking again binds 7.
        instrument_->setMidiController(id_, -1);
        list_.setSelected(0);
    }
}

void AMidiControlPanel::buttonPressed(AButton*, std::int32_t) {
    if (learnButton_.getState() == 1) {
        instrument_->cancelMidiLearn(id_);
        if (bindingBeforeLearn_ >= 0) instrument_->setMidiController(id_, bindingBeforeLearn_);
        show(bindingBeforeLearn_);
        learnButton_.setState(0);
        return;
    }
    // Saved before the binding is cleared, so that a second press can put it back; a negative
    // value means there was nothing to restore.
    bindingBeforeLearn_ = instrument_->getMidiController(id_);
    instrument_->setMidiController(id_, -1);
    instrument_->learnMidiController(id_);
    learnButton_.setState(1);
}

// Leaves 16 above the first panel and 4 at the other edges and between the panels. One panel so
// needs its height + 20; two need twice the height + 24, the second starting at height + 20.
void AMidiWindowBase::build(AMidiControlPanel* first, AMidiControlPanel* second) {
    const std::int32_t panels = second != nullptr ? 2 : 1;
    setBounds(0, 0, AMidiControlPanel::kWidth + 8,
              panels * AMidiControlPanel::kHeight + (panels == 2 ? 24 : 20));
    first->setPosition(4, 16);
    addComponent(first);
    if (second != nullptr) {
        second->setPosition(4, AMidiControlPanel::kHeight + 20);
        addComponent(second);
    }
    closeButton_.setListener(this);
    closeButton_.setPosition(getWidth() - 16, 2);
    addComponent(&closeButton_);
}

void AMidiWindowBase::drawBackground(CDrawContext* context, const CRect& area, const CPoint&,
                                     std::int32_t) {
    context->setFillColor(kWindowGrey);
    context->fillRect(area);
}

void AMidiWindowBase::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    APanel::draw(context, x, y);
    context->setFrameColor(kBlackCColor);
    context->drawRect(CRect(x, y, x + getWidth() - 1, y + getHeight() - 1));
    context->setFontColor(kBlackCColor);
    context->setFont(kNormalFontSmall, 12, kBoldFace);
    context->drawString("MIDI Control Setup", CRect(x + 4, y, x + 132, y + 16), false, kCenterText);
}

void AMidiWindowBase::buttonPressed(AButton* button, std::int32_t) {
    if (button != &closeButton_) return;
    // Closed, not deleted: the window's handler is still running.
    if (APanel* root = getParentPanel()) root->closeWindow(nullptr);
}

AMidiControlWindow::AMidiControlWindow(InstrumentInterface* instrument, std::int32_t id)
    : panel_(instrument, id) {
    build(&panel_, nullptr);
}

ADoubleControlWindow::ADoubleControlWindow(InstrumentInterface* instrument, std::int32_t firstId,
                                           std::int32_t secondId)
    : first_(instrument, firstId), second_(instrument, secondId) {
    build(&first_, &second_);
}

// The limits are compared with global coordinates, but the position is set from the control's own
// getX and getY. With a limit of 500, a control 40 wide at x 20 and global x 300 puts the window
// at 60; past the limit the window's right edge meets the control's left edge. The vertical rule
// is the same.
void placeWindowBeside(AComponent* control, AWindow* window, std::int32_t rightLimit,
                       std::int32_t belowLimit) {
    const std::int32_t x = control->getGlobalX(true) <= rightLimit
                               ? control->getX() + control->getWidth()
                               : control->getX() - window->getWidth();
    const std::int32_t y = control->getGlobalY(true) <= belowLimit
                               ? control->getY() + control->getHeight()
                               : control->getY() - window->getHeight();
    window->setPosition(x, y);
}

// On false the knobs go on with the press as an ordinary one. With a second id, both parameters
// must be learnable.
bool openMidiControlWindow(AComponent* control, InstrumentInterface* instrument, std::int32_t id,
                           std::int32_t secondId, std::int32_t rightLimit,
                           std::int32_t belowLimit) {
    collectClosedMidiControlWindows();
    APanel* parent = control->getParentPanel();
    if (parent == nullptr || instrument == nullptr || !instrument->isLearnable(id)) return false;
    if (secondId >= 0 && !instrument->isLearnable(secondId)) return false;
    std::unique_ptr<AWindow> window;
    if (secondId >= 0) {
        window = std::make_unique<ADoubleControlWindow>(instrument, id, secondId);
    } else {
        window = std::make_unique<AMidiControlWindow>(instrument, id);
    }
    placeWindowBeside(control, window.get(), rightLimit, belowLimit);
    // The plain pointer is taken before the move empties window. The list owns the window before
    // it opens, so if it is left without a parent, the collection below deletes it.
    AWindow* opened = window.get();
    keptWindows().push_back(std::move(window));
    const bool open = parent->openWindow(opened);
    // The window this one replaced is closed now, and no handler of it is running.
    collectClosedMidiControlWindows();
    return open;
}

// A window without a parent counts as closed and is deleted here. Do not call this from a handler
// of such a window, which would be destroyed while still running.
void collectClosedMidiControlWindows() {
    auto& windows = keptWindows();
    std::erase_if(windows,
                  [](const std::unique_ptr<AWindow>& w) { return w->getParent() == nullptr; });
}

// Includes closed windows that are not yet collected.
std::int32_t keptMidiControlWindows() {
    return static_cast<std::int32_t>(keptWindows().size());
}
