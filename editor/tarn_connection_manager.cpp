#include "editor/tarn_connection_manager.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/jacks.h"
#include "gui/container.h"
#include "gui/panel.h"

#include <array>
#include <map>

namespace {

// OUT_PAD2D1_X, OUT_PAD2D1_Y, OUT_PAD2D2_X, OUT_PAD2D2_Y: displays 1 to 4.
constexpr std::int32_t kFirstPadOutput = 117;
constexpr std::int32_t kPadOutputs = 4;

// The plane-1 inputs below component, by input id.
void collectInputs(AComponent* component, std::map<std::int32_t, ACableInput*>& inputs) {
    if (auto* input = dynamic_cast<ACableInput*>(component)) {
        // A disabled jack (its module out of its rack slot) shows nothing.
        if ((input->getPlanes() & 1) != 0 && input->isEnabled()) inputs[input->getJackId()] = input;
    }
    if (auto* container = dynamic_cast<AContainer*>(component)) {
        for (AComponent* child : container->getChildren())
            collectInputs(child, inputs);
    }
}

} // namespace

TarnConnectionManager::TarnConnectionManager(TarnInterface* facade, TarnGuiInterface* router)
    : CableConnectionManager(facade, router), facade_(facade), router_(router) {
    if (router_ == nullptr) return;
    for (std::int32_t id = kFirstRackSlot; id <= kLastRackSlot; ++id)
        router_->addReceptor(id, this);
}

TarnConnectionManager::~TarnConnectionManager() {
    if (router_ == nullptr) return;
    for (std::int32_t id = kFirstRackSlot; id <= kLastRackSlot; ++id)
        router_->removeReceptor(id, this);
}

void TarnConnectionManager::parameterChanged(std::int32_t id, float) {
    // Rack moves may be automated from another thread: the base's menus are touched only on
    // the UI thread, at the next idle or menu request.
    if (id >= kFirstRackSlot && id <= kLastRackSlot)
        rackChanged_.store(true, std::memory_order_release);
}

void TarnConnectionManager::takeRackChange() {
    if (rackChanged_.exchange(false, std::memory_order_acq_rel)) setNeedsRebuild();
}

void TarnConnectionManager::idle(std::int64_t now, CableSetView* view) {
    takeRackChange();
    CableConnectionManager::idle(now, view);
}

void TarnConnectionManager::updatePadDisplays() {
    if (router_ == nullptr || facade_ == nullptr) return;
    std::map<std::int32_t, ACableInput*> inputs;
    if (APanel* root = router_->getRootPanel()) collectInputs(root, inputs);

    std::array<const ACableInput*, kPadOutputs> shown{};
    for (const auto& [id, input] : inputs) {
        const auto source = static_cast<std::int32_t>(facade_->getParameter(id));
        const std::int32_t pad = source - kFirstPadOutput;
        // Ascending ids: a later input fed by the same pad output replaces an earlier one.
        if (pad >= 0 && pad < kPadOutputs) shown[static_cast<std::size_t>(pad)] = input;
    }
    for (std::size_t pad = 0; pad < shown.size(); ++pad) {
        const std::string name = shown[pad] != nullptr ? shown[pad]->getName() : std::string();
        switch (pad) {
        case 0:
            router_->setConnectionText1(name.c_str());
            break;
        case 1:
            router_->setConnectionText2(name.c_str());
            break;
        case 2:
            router_->setConnectionText3(name.c_str());
            break;
        default:
            router_->setConnectionText4(name.c_str());
            break;
        }
    }
}
