/*
 * Keeps the panel shown in each slot in step with the slot's parameter. A menu choice unplugs the
 * leaving panel and writes the parameter; the change returns through parameterChanged, which
 * places the module at once on the thread that built the rack, or leaves the request in wanted_
 * for idle. placeModule works through leave and show, which keep current_, the child components,
 * the panel's slot parameter and its jacks in agreement. The concrete racks add placeholders and
 * modules first and call finishConstruction last.
 */
#include "editor/racks/modifiable_rack.h"

#include "editor/racks/module_panel.h"
#include "editor/racks/panels_1u.h"
#include "editor/racks/panels_2u.h"
#include "editor/tarn_interface.h"
#include "gui/controls/value_limits.h"
#include "gui/frame_control.h"
#include "platform/gui/option_menu.h"

#include <string>

// The constructing thread is remembered as the UI thread, so a rack must be built on the thread
// that later runs idle.
ModifiableRack::ModifiableRack(TarnInterface* facade, std::int32_t base, std::int32_t slots,
                               std::int32_t pitch)
    : APanel(nullptr, nullptr), facade_(facade), base_(base), pitch_(pitch),
      chooser_(new COptionMenu(CRect(), this, 0, nullptr, nullptr, 0)),
      current_(static_cast<std::size_t>(slots), nullptr),
      wanted_(std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(slots))),
      uiThread_(std::this_thread::get_id()) {
    setBounds(0, 0, kWidth, kHeight);
    for (std::int32_t s = 0; s < slots; ++s)
        wanted_[static_cast<std::size_t>(s)].store(kNothingWanted);
}

ModifiableRack::~ModifiableRack() {
    // The panels are still owned by modules_ and placeholders_ here; they are taken out as
    // children before those vectors delete them.
    for (ModulePanel* panel : current_)
        if (panel != nullptr) removeComponent(panel);
    if (AFrame* frame = getFrame(); frame != nullptr && pendingSlot_ >= 0) frame->closeOptionMenu();
    chooser_->forget();
}

void ModifiableRack::addModule(std::unique_ptr<ModulePanel> module) {
    modules_.push_back(std::move(module));
}

void ModifiableRack::addPlaceholder(std::unique_ptr<ModulePanel> placeholder) {
    placeholders_.push_back(std::move(placeholder));
}

void ModifiableRack::finishConstruction() {
    // All jacks go off first; placing a module then turns on just the jacks of panels that a slot
    // shows.
    for (auto& module : modules_)
        module->enableJacks(false);
    for (std::int32_t s = 0; s < getSlotCount(); ++s) {
        // Without a facade the value is -1, which names no module, so the slot gets its
        // placeholder.
        const float v = facade_ != nullptr ? facade_->getParameter(base_ + s) : -1.0F;
        placeModule(s, wholeValue(v));
    }
    for (std::int32_t s = 0; s < getSlotCount(); ++s)
        registrations_.add(facade_, base_ + s);
}

ModulePanel* ModifiableRack::getModule(std::int32_t m) const {
    return m >= 0 && m < getModuleCount() ? modules_[static_cast<std::size_t>(m)].get() : nullptr;
}

ModulePanel* ModifiableRack::getCurrent(std::int32_t slot) const {
    return slot >= 0 && slot < getSlotCount() ? current_[static_cast<std::size_t>(slot)] : nullptr;
}

ModulePanel* ModifiableRack::getPlaceholder(std::int32_t slot) const {
    return slot >= 0 && slot < getSlotCount() ? placeholders_[static_cast<std::size_t>(slot)].get()
                                              : nullptr;
}

void ModifiableRack::showModuleChooser(std::int32_t slotParameter, std::int32_t x, std::int32_t y) {
    chooser_->removeAllEntry();
    for (auto& module : modules_) {
        // A slot parameter of 0 or more means the module is already shown; the prefix greys its
        // entry, which can still name a module to move.
        const std::string prefix = module->getSlotParameter() < 0 ? "" : "-G";
        chooser_->addEntry((prefix + module->getName()).c_str());
    }
    // Entries follow module order, so an entry's index is the module index. "Empty" comes last and
    // gets the module count: 6 in Rack2U, where modules are 0 to 5.
    chooser_->addEntry("Empty");
    pendingSlot_ = slotParameter;
    const CRect at(x, y, x, y);
    chooser_->setViewSize(at);
    chooser_->setMouseableArea(at);
    if (AFrame* frame = getFrame()) frame->showOptionMenu(chooser_);
}

void ModifiableRack::valueChanged(CDrawContext*, CControl* control) {
    if (AFrame* frame = getFrame()) frame->closeOptionMenu();
    if (control == nullptr || facade_ == nullptr) return;
    // For example, parameter 393 in Rack2U gives slot 393 - 391 = 2.
    const std::int32_t slot = pendingSlot_ - base_;
    const auto m = static_cast<std::int32_t>(control->getValue());
    // The user's own move: the panel leaving the slot is unplugged first, so the placement that
    // comes back through the parameter path (and any later reload) writes nothing.
    if (ModulePanel* leaving = getCurrent(slot); leaving != nullptr && leaving != getModule(m))
        leaving->unplugAll();
    facade_->setParameter(pendingSlot_, static_cast<float>(m));
}

void ModifiableRack::parameterChanged(std::int32_t id, float value) {
    const std::int32_t slot = id - base_;
    if (slot < 0 || slot >= getSlotCount()) return;
    const std::int32_t m = wholeValue(value);
    if (onUiThread()) {
        // Drops an older request from another thread, which the next idle would otherwise place
        // over this newer value.
        wanted_[static_cast<std::size_t>(slot)].store(kNothingWanted);
        placeModule(slot, m);
        return;
    }
    // The slot's value is stored before the flag is raised, so an idle that sees the flag also
    // finds the value. Several changes before one idle leave just the last.
    wanted_[static_cast<std::size_t>(slot)].store(m);
    anyWanted_.store(true);
}

void ModifiableRack::idle() {
    // The flag is cleared before the slots are read. A request arriving during the loop raises it
    // again and is at the latest handled by the next idle.
    if (anyWanted_.exchange(false)) {
        for (std::int32_t s = 0; s < getSlotCount(); ++s) {
            const std::int32_t m = wanted_[static_cast<std::size_t>(s)].exchange(kNothingWanted);
            if (m != kNothingWanted) placeModule(s, m);
        }
    }
    // Modules in no slot get no idle of their own but follow their parameters all the same.
    for (auto& module : modules_)
        module->applyPending();
    APanel::idle();
}

// Example in Rack2U: module 1 shows in slot 0 and is wanted in slot 2. Slot 2 is emptied, other
// becomes 391 - 391 = 0, slot 0 gets its placeholder, and module 1 appears in slot 2 with slot
// parameter 393. Parameter 391 still holds 1.
void ModifiableRack::placeModule(std::int32_t slot, std::int32_t m) {
    if (slot < 0 || slot >= getSlotCount()) return;
    ModulePanel* module = getModule(m);
    if (module != nullptr && getCurrent(slot) == module) return;
    leave(slot);
    ModulePanel* next = module != nullptr ? module : getPlaceholder(slot);
    if (module != nullptr && module->getSlotParameter() >= 0) {
        // Shown in another slot: it moves here with its connections; that slot shows its
        // placeholder, and its parameter still names the module.
        const std::int32_t other = module->getSlotParameter() - base_;
        // Removed directly and not through leave, so its jacks stay enabled during the move; show
        // overwrites its slot parameter.
        removeComponent(module);
        current_[static_cast<std::size_t>(other)] = nullptr;
        show(other, getPlaceholder(other));
    }
    show(slot, next);
}

// The -1 marks the module as free for placeModule and the chooser. Cables and parameters are left
// alone.
void ModifiableRack::leave(std::int32_t slot) {
    ModulePanel* panel = current_[static_cast<std::size_t>(slot)];
    if (panel == nullptr) return;
    removeComponent(panel);
    panel->setSlotParameter(-1);
    panel->enableJacks(false);
    current_[static_cast<std::size_t>(slot)] = nullptr;
}

// The slot must be empty already, since the old entry in current_ is overwritten without being
// removed as a child. Slot 3 of Rack2U lands at x = 3 * 120 = 360.
void ModifiableRack::show(std::int32_t slot, ModulePanel* panel) {
    current_[static_cast<std::size_t>(slot)] = panel;
    panel->setPosition(slot * pitch_, 0);
    panel->setSlotParameter(base_ + slot);
    panel->enableJacks(true);
    addComponent(panel);
    invalidate();
}

// The order of the addModule calls fixes the numbers that slot parameters hold: envelopes 0 to 5,
// Trig 6, Noise 7, Ring Mod 8, followers 9 to 12, S && H 13 and 14. Reordering them would make
// stored values show other modules. Each slot needs its own placeholder before finishConstruction,
// as show uses the panel unchecked.
Rack1U::Rack1U(TarnInterface* facade) : ModifiableRack(facade, kFirstSlot, kSlots, 60) {
    for (std::int32_t s = 0; s < kSlots; ++s)
        addPlaceholder(std::make_unique<Panel1U>(facade, "Empty", this));
    static const char* const kEnvelopes[] = {"Envelope 1", "Envelope 2", "Envelope 3",
                                             "Envelope 4", "Envelope 5", "Envelope 6"};
    for (std::int32_t n = 0; n < 6; ++n)
        addModule(std::make_unique<Panel1UEnv>(facade, kEnvelopes[n], this, n));
    addModule(std::make_unique<Panel1UTrig>(facade, "Trig", this));
    addModule(std::make_unique<Panel1UNoise>(facade, "Noise", this));
    addModule(std::make_unique<Panel1URingMod>(facade, "Ring Mod", this));
    static const char* const kFollowers[] = {"Env. Follow. 1", "Env. Follow. 2", "Env. Follow. 3",
                                             "Env. Follow. 4"};
    for (std::int32_t n = 0; n < 4; ++n)
        addModule(std::make_unique<Panel1USuiveur>(facade, kFollowers[n], this, n));
    addModule(std::make_unique<Panel1USampleAndHold>(facade, "S && H 1", this, 0));
    addModule(std::make_unique<Panel1USampleAndHold>(facade, "S && H 2", this, 1));
    finishConstruction();
}

// Module numbers follow the calls here too: filters 0 to 2, LFO 3, Bode shifter 4, Formant 5.
Rack2U::Rack2U(TarnInterface* facade) : ModifiableRack(facade, kFirstSlot, kSlots, 120) {
    for (std::int32_t s = 0; s < kSlots; ++s)
        addPlaceholder(std::make_unique<Panel2U>(facade, "Empty", this));
    static const char* const kFilters[] = {"Filter 1", "Filter 2", "Filter 3"};
    for (std::int32_t n = 0; n < 3; ++n)
        addModule(std::make_unique<TarnFilterPanel>(facade, kFilters[n], this, n));
    addModule(std::make_unique<Panel2ULFO>(facade, "LFO", this));
    addModule(std::make_unique<Panel2UBode>(facade, "Bode shifter", this));
    addModule(std::make_unique<Panel2UFormant>(facade, "Formant", this));
    finishConstruction();
}
