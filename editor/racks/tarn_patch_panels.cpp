/*
 * Creates the sequencer panel and both racks, hands raw pointers to the parent panels and keeps
 * ownership itself.
 */
#include "editor/racks/tarn_patch_panels.h"

#include "editor/racks/modifiable_rack.h"
#include "editor/sequencer/tarn_sequencer_panel.h"

namespace {

constexpr std::int32_t kRack2UX = 28;
constexpr std::int32_t kRack1UX = 508;
constexpr std::int32_t kRackY = 11;

// Asks the panel for its current parent, so nothing happens if it has none.
void detach(APanel* panel) {
    if (panel == nullptr) return;
    if (AContainer* parent = panel->getParent()) parent->removeComponent(panel);
}

} // namespace

TarnPatchPanels::TarnPatchPanels(APanel* root, APanel* design, TarnInterface* facade)
    : sequencer_(std::make_unique<TarnSequencerPanel>(facade)),
      rack2U_(std::make_unique<Rack2U>(facade)), rack1U_(std::make_unique<Rack1U>(facade)) {
    root->addComponent(sequencer_.get());
    rack2U_->setPosition(kRack2UX, kRackY);
    design->addComponent(rack2U_.get());
    rack1U_->setPosition(kRack1UX, kRackY);
    design->addComponent(rack1U_.get());
}

// Detaching comes before the members are deleted; otherwise the parents would keep pointers to
// destroyed panels.
TarnPatchPanels::~TarnPatchPanels() {
    detach(rack1U_.get());
    detach(rack2U_.get());
    detach(sequencer_.get());
}
