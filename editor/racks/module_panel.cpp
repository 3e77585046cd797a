/*
 * Builds, owns and draws the contents of a movable panel. The add helpers store a control in one
 * of three owning vectors, place it as a child and register jacks with the connection manager;
 * enableJacks, unplugAll, the find methods and freeControls then work by walking those vectors. A
 * press on the title strip goes to the rack together with the slot parameter that the rack itself
 * set. The two sizes differ in width, highlight frame, title position and empty picture.
 */
#include "editor/racks/module_panel.h"

#include "editor/racks/modifiable_rack.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/cable_connection_manager.h"
#include "gui/cables/jacks.h"
#include "gui/controls/hit_zone.h"
#include "gui/controls/knob.h"
#include "platform/gui/bitmap.h"

#include <algorithm>

namespace {
constexpr std::int32_t kEmptyOneUnit = 2505;
constexpr std::int32_t kEmptyTwoUnit = 2504;
} // namespace

// The name is kept as a pointer, not copied, so the text must outlive the panel; the racks pass
// string literals.
ModulePanel::ModulePanel(TarnInterface* facade, const char* name, ModifiableRack* rack,
                         std::int32_t width, const CRect& cadre)
    : APanel(nullptr, nullptr), facade_(facade), rack_(rack), name_(name),
      cadre_(std::make_unique<AHighlightCadre>()) {
    setBounds(0, 0, width, kHeight);
    cadre_->setBounds(static_cast<std::int32_t>(cadre.left), static_cast<std::int32_t>(cadre.top),
                      static_cast<std::int32_t>(cadre.width()),
                      static_cast<std::int32_t>(cadre.height()));
    addComponent(cadre_.get());
}

// Children are taken out while they still exist, since the members that own them are destroyed
// after this body.
ModulePanel::~ModulePanel() {
    freeControls();
    removeComponent(cadre_.get());
}

void ModulePanel::unplugAll() {
    CableConnectionManager* manager =
        facade_ != nullptr ? facade_->getConnectionManager() : nullptr;
    // Without a facade or manager there are no connections to undo, and the call does nothing.
    if (manager == nullptr) return;
    for (const auto& input : inputs_)
        manager->disconnectInput(input->getJackId());
    for (const auto& output : outputs_)
        manager->disconnectOutput(output->getJackId());
}

// Each control is removed as a child before its owner is cleared, so the panel keeps no pointer to
// a deleted one. Pointers returned earlier by the add helpers are invalid afterwards.
void ModulePanel::freeControls() {
    for (auto& knob : knobs_)
        removeComponent(knob.get());
    for (auto& input : inputs_)
        removeComponent(input.get());
    for (auto& output : outputs_)
        removeComponent(output.get());
    knobs_.clear();
    inputs_.clear();
    outputs_.clear();
}

void ModulePanel::enableJacks(bool enabled) {
    for (auto& input : inputs_)
        input->setEnabled(enabled);
    for (auto& output : outputs_)
        output->setEnabled(enabled);
}

bool ModulePanel::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    // Both ends are inclusive: x 11 to 49 on a Panel1U, 11 to 101 on a Panel2U. The strip is
    // tested before the children, so a press there never reaches them.
    if (x >= 11 && x <= chooserStripRight() && y >= 0 && y <= 17 && rack_ != nullptr) {
        // The menu opens at the panel's own global position, not at the pointer. slotParameter_
        // tells the rack which slot the choice is for.
        rack_->showModuleChooser(slotParameter_, getGlobalX(false), getGlobalY(false));
        return true;
    }
    return APanel::mouseDown(x, y, buttons);
}

void ModulePanel::drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                                 std::int32_t alpha) {
    if (moduleBitmap_ != nullptr) {
        if (alpha >= 255) {
            moduleBitmap_->draw(context, area, offset);
        } else {
            // A negative alpha is raised to 0 first; cast directly, -1 would become 255 and draw
            // the picture opaque.
            moduleBitmap_->drawAlphaBlend(context, area, offset,
                                          static_cast<unsigned char>(std::max(alpha, 0)));
        }
    }
    // Drawn after the module picture so that it lies on top. titleRect measures from the top of
    // the area, which matches the panel's top only when the vertical offset is 0.
    if (offset.y == 0 && titleBitmap_ != nullptr) titleBitmap_->draw(context, titleRect(area));
}

ACableInput* ModulePanel::findInput(std::int32_t id) const {
    for (const auto& input : inputs_)
        if (input->getJackId() == id) return input.get();
    return nullptr;
}

ACableOutput* ModulePanel::findOutput(std::int32_t port) const {
    for (const auto& output : outputs_)
        if (output->getJackId() == port) return output.get();
    return nullptr;
}

void ModulePanel::setModuleBitmap(std::int32_t resourceId) {
    // The panel holds a plain pointer here and does not release the bitmap.
    moduleBitmap_ = TarnGuiInterface::getBitmap(resourceId);
}

void ModulePanel::setTitleBitmap(std::int32_t resourceId) {
    titleBitmap_ = TarnGuiInterface::getBitmap(resourceId);
}

void ModulePanel::place(AComponent* control, std::int32_t x, std::int32_t y) {
    control->setPosition(x, y);
    addComponent(control);
}

// A null module name is the way to create an input that the connection manager does not learn of
// from here.
void ModulePanel::registerInput(ACableInput* input, const char* module) {
    if (module == nullptr || facade_ == nullptr) return;
    if (CableConnectionManager* manager = facade_->getConnectionManager())
        manager->addInput(input, module);
}

AKnob* ModulePanel::addKnob(AKnobStyle* style, std::int32_t id, std::int32_t x, std::int32_t y) {
    // The vector owns the knob through a pointer, so the returned address stays valid when later
    // additions make the vector grow.
    knobs_.push_back(std::make_unique<AKnob>(style, facade_, id, -1));
    place(knobs_.back().get(), x, y);
    return knobs_.back().get();
}

ACableInput* ModulePanel::addInput(AJackStyle* style, std::int32_t id, const char* name,
                                   std::int32_t plane, std::int32_t x, std::int32_t y,
                                   const char* module) {
    inputs_.push_back(std::make_unique<ACableInput>(style, facade_, id, name, plane));
    ACableInput* input = inputs_.back().get();
    place(input, x, y);
    registerInput(input, module);
    return input;
}

ACableInput* ModulePanel::addModulationInput(AJackStyle* style, std::int32_t id,
                                             std::int32_t amountId, const char* name,
                                             std::int32_t x, std::int32_t y, const char* module) {
    // Stored among the ordinary inputs, so unplugging, enabling and lookup cover it too. Its plane
    // is always 1.
    inputs_.push_back(std::make_unique<AModulationInput>(style, facade_, id, amountId, name, 1));
    ACableInput* input = inputs_.back().get();
    place(input, x, y);
    registerInput(input, module);
    return input;
}

ACableOutput* ModulePanel::addOutput(AJackStyle* style, std::int32_t port, const char* name,
                                     std::int32_t plane, std::int32_t x, std::int32_t y,
                                     const char* module, std::int32_t colourKind) {
    outputs_.push_back(std::make_unique<ACableOutput>(style, facade_, port, name, plane));
    ACableOutput* output = outputs_.back().get();
    // An output of another plane gets no position and no parent, but it stays in outputs_, so
    // findOutput and enableJacks still reach it.
    if (plane == 1) place(output, x, y);
    if (facade_ != nullptr && module != nullptr) {
        if (CableConnectionManager* manager = facade_->getConnectionManager())
            manager->addOutput(output, module);
    }
    // Zero or a negative kind leaves the output's colour as it was constructed.
    if (colourKind > 0) output->setColourKind(colourKind);
    return output;
}

Panel1U::Panel1U(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : ModulePanel(facade, name, rack, kWidth, CRect(1, 9, 54, 18)) {
    setModuleBitmap(kEmptyOneUnit);
}

Panel1U::~Panel1U() = default;

// For an area starting at (60, 0) this gives 60, 9, 115, 17: the full 55 px width and 8 px high.
CRect Panel1U::titleRect(const CRect& area) const {
    return CRect(area.left, area.top + 9, area.left + 55, area.top + 17);
}

Panel2U::Panel2U(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : ModulePanel(facade, name, rack, kWidth, CRect(2, 10, 114, 18)) {
    setModuleBitmap(kEmptyTwoUnit);
}

Panel2U::~Panel2U() = default;

// For an area starting at (120, 0) this gives 122, 10, 233, 17: 111 px wide and 7 px high, inset
// from both sides.
CRect Panel2U::titleRect(const CRect& area) const {
    return CRect(area.left + 2, area.top + 10, area.left + 113, area.top + 17);
}
