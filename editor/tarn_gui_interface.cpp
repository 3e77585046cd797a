/*
 * Passes plug-in parameter changes to the widgets under the ids they listen to, and forwards
 * direct requests to the toolbar, cable panel, frame view and connection displays. The links are
 * plain pointers set while the window is built; a request whose target is not set does nothing, or
 * answers 0 when it asks for a value.
 */
#include "editor/tarn_gui_interface.h"

#include "editor/editor_ids.h"
#include "editor/shared_styles.h"
#include "editor/tarn_bar.h"
#include "gui/bitmap_cache.h"
#include "gui/cables/cable_panel.h"
#include "gui/controls/display.h"
#include "gui/frame_control.h"
#include "gui/instrument_interface.h"

#include <cmath>

using namespace tw::editor;

namespace {

constexpr double kMinStiffness = 2.5;
constexpr double kStiffnessRange = 17.5;

} // namespace

TarnGuiInterface::TarnGuiInterface() {
    addStyleUser();
}

TarnGuiInterface::~TarnGuiInterface() {
    removeStyleUser();
}

// The first member of a linked group is announced under the group's id alone. A member of an
// effect pair is announced as itself first; the pair's value is then asked of the facade, because
// it depends on both members and this notice carries only one.
void TarnGuiInterface::parameterChanged(std::int32_t index, float value) {
    if (index >= kLearnNoticeBase) return;
    if (const std::int32_t group = groupOfFirstMember(index); group >= 0) {
        GuiInterface::parameterChanged(group, value);
        return;
    }
    GuiInterface::parameterChanged(index, value);
    if (const std::int32_t pair = pairOfMember(index); pair >= 0) {
        InstrumentInterface* facade = getInstrumentInterface();
        if (facade != nullptr) GuiInterface::parameterChanged(pair, facade->getParameter(pair));
    }
}

CBitmap* TarnGuiInterface::getBitmap(std::int32_t resourceId) {
    return getCachedBitmap(resourceId);
}

AKnobStyle* TarnGuiInterface::getKnobStyle(std::int32_t index) {
    return sharedKnobStyle(index);
}

AJackStyle* TarnGuiInterface::getJackStyle(std::int32_t index) {
    return sharedJackStyle(index);
}

ASwitchStyle* TarnGuiInterface::getSwitchStyle(std::int32_t index) {
    return sharedSwitchStyle(index);
}

void TarnGuiInterface::setToolbar(TarnBar* toolbar) {
    toolbar_ = toolbar;
    if (toolbar_ != nullptr) toolbar_->syncTension();
}

// The tension is held by the cable panel, so a new panel can change what the slider has to show.
void TarnGuiInterface::setCablePanel(ACablePanel* panel) {
    cablePanel_ = panel;
    if (toolbar_ != nullptr) toolbar_->syncTension();
}

void TarnGuiInterface::setConnectionText(std::size_t display, const char* text) {
    if (displays_[display] != nullptr) displays_[display]->setText(text);
}

// The fourth power gives fine control at the low end. For 0.5: v2 is 0.25, its square 0.0625, and
// 2.5 + 17.5 * 0.0625 = 3.59375.
void TarnGuiInterface::setCableStiffness(float value) {
    if (cablePanel_ == nullptr) return;
    const double v2 = static_cast<double>(value) * value;
    cablePanel_->setCableStiffness(kMinStiffness + kStiffnessRange * v2 * v2);
}

float TarnGuiInterface::getCableStiffness() {
    if (cablePanel_ == nullptr) return 0.0f;
    // Undoes the fourth power with two square roots: 3.59375 gives 0.0625, then 0.25, then 0.5. A
    // stiffness below the minimum counts as 0, which keeps a negative number out of the root.
    const double x = (cablePanel_->getCableStiffness() - kMinStiffness) / kStiffnessRange;
    return static_cast<float>(std::sqrt(std::sqrt(x > 0.0 ? x : 0.0)));
}

void TarnGuiInterface::showAllCables(bool on) {
    if (cablePanel_ != nullptr) cablePanel_->showAllCables(on);
}

void TarnGuiInterface::showSelectedCableOnly(bool on) {
    if (cablePanel_ != nullptr) cablePanel_->showSelectedCableOnly(on);
}

void TarnGuiInterface::showCableColour(std::int32_t kind, bool on) {
    if (cablePanel_ != nullptr) cablePanel_->showCableColour(kind, on);
}

void TarnGuiInterface::setCableRepulsion(bool on) {
    if (cablePanel_ != nullptr) cablePanel_->setCableRepulsion(on);
}

void TarnGuiInterface::markPresetModified() {
    if (toolbar_ != nullptr) toolbar_->setModified();
}

void TarnGuiInterface::clearPresetModified() {
    if (toolbar_ != nullptr) toolbar_->clearModified();
}

void TarnGuiInterface::setScrollOffset(std::int32_t y) {
    if (frame_ != nullptr) frame_->setScrollOffset(y);
}

void TarnGuiInterface::setScrollable(bool on) {
    if (frame_ != nullptr) frame_->setScrollable(on);
}
