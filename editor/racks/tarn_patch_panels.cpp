#include "editor/racks/tarn_patch_panels.h"

#include "editor/design/tarn_design_panel.h"
#include "editor/racks/modifiable_rack.h"
#include "editor/sequencer/tarn_sequencer_panel.h"

namespace {

constexpr std::int32_t kRack2UX = 28;
constexpr std::int32_t kRack1UX = 508;
constexpr std::int32_t kRackY = 11;

void detach(APanel* panel) {
    if (panel == nullptr) return;
    if (AContainer* parent = panel->getParent()) parent->removeComponent(panel);
}

} // namespace

TarnPatchPanels::TarnPatchPanels(APanel* root, TarnInterface* facade)
    : sequencer_(std::make_unique<TarnSequencerPanel>(facade)),
      rack2U_(std::make_unique<Rack2U>(facade)), rack1U_(std::make_unique<Rack1U>(facade)) {
    APanel* holder = root;
    std::int32_t dx = TarnDesignPanel::kX;
    std::int32_t dy = TarnDesignPanel::kY;
    for (AComponent* child : root->getChildren()) {
        if (auto* design = dynamic_cast<TarnDesignPanel*>(child)) {
            holder = design;
            dx = dy = 0;
        }
    }
    root->addComponent(sequencer_.get());
    rack2U_->setPosition(dx + kRack2UX, dy + kRackY);
    holder->addComponent(rack2U_.get());
    rack1U_->setPosition(dx + kRack1UX, dy + kRackY);
    holder->addComponent(rack1U_.get());
}

TarnPatchPanels::~TarnPatchPanels() {
    detach(rack1U_.get());
    detach(rack2U_.get());
    detach(sequencer_.get());
}
