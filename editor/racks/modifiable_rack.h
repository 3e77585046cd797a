// The two racks of movable module panels across the top of the fixed modules: Rack2U (four slots,
// 120 px apart, slot parameters 391..394) and Rack1U (eight slots, 60 px apart, 395..402). Which
// module a slot shows is a plug-in parameter holding the module index as a plain number; any
// other value (negative, or the module count, the chooser's "Empty") shows the slot's
// placeholder. The rack only follows those parameters: placeModule never writes a parameter, so
// a program loaded with the editor open ends as with it closed.
//
// The user picks a module from the chooser that the title strip of a slot's panel opens. That
// choice is the one place where cables are unplugged: the panel leaving the slot has its inputs
// and the inputs its outputs feed set to -1 before the slot parameter is written; the placement
// then comes back through the parameter path.
//
// A module placed into a slot while it shows in another moves with its connections; the other
// slot shows its placeholder and its parameter keeps naming the module. A module in no slot
// stays alive with its controls bound and its jacks disabled.
//
// Slot changes reported on another thread only store the wanted module; the rack places it at
// its next idle. The rack owns its module panels, placeholders and chooser.
// Thread: UI (parameterChanged any thread).
#pragma once

#include "gui/controls/receptor_registrations.h"
#include "gui/panel.h"
#include "gui/parameter_receptor.h"
#include "platform/gui/control.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class COptionMenu;
class ModulePanel;
class TarnInterface;

class ModifiableRack : public APanel, public CControlListener, public AParameterReceptor {
public:
    static constexpr std::int32_t kWidth = 480;
    static constexpr std::int32_t kHeight = 237;

    ~ModifiableRack() override;

    // Lists the modules (those shown in a slot greyed) and "Empty", and opens the menu at the
    // root point (x, y) for the slot parameter.
    virtual void showModuleChooser(std::int32_t slotParameter, std::int32_t x, std::int32_t y);
    // Shows module m (or the placeholder for an index that names none) in the slot.
    virtual void placeModule(std::int32_t slot, std::int32_t m);

    // The chooser's result.
    void valueChanged(CDrawContext* context, CControl* control) override;
    int controlModifierClicked(CDrawContext*, CControl*, int) override { return 0; }
    void parameterChanged(std::int32_t id, float value) override;
    // Places what other threads asked for, then the children's idle.
    void idle() override;

    std::int32_t getSlotCount() const { return static_cast<std::int32_t>(current_.size()); }
    std::int32_t getModuleCount() const { return static_cast<std::int32_t>(modules_.size()); }
    std::int32_t getBaseParameter() const { return base_; }
    ModulePanel* getModule(std::int32_t m) const;
    // What the slot shows (a module or its placeholder), null outside the slots.
    ModulePanel* getCurrent(std::int32_t slot) const;
    ModulePanel* getPlaceholder(std::int32_t slot) const;
    COptionMenu* getChooser() const { return chooser_; }

protected:
    ModifiableRack(TarnInterface* facade, std::int32_t base, std::int32_t slots,
                   std::int32_t pitch);
    // Called by the concrete rack's constructor once its modules exist: disables their jacks,
    // places each slot from its parameter and registers for the slot parameters.
    void finishConstruction();
    void addModule(std::unique_ptr<ModulePanel> module);
    void addPlaceholder(std::unique_ptr<ModulePanel> placeholder);

    TarnInterface* facade_;

private:
    static constexpr std::int32_t kNothingWanted = INT32_MIN;
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }
    void show(std::int32_t slot, ModulePanel* panel);
    void leave(std::int32_t slot);

    std::int32_t base_;
    std::int32_t pitch_;
    COptionMenu* chooser_;
    std::int32_t pendingSlot_ = -1;
    std::vector<std::unique_ptr<ModulePanel>> modules_;
    std::vector<std::unique_ptr<ModulePanel>> placeholders_;
    std::vector<ModulePanel*> current_;
    std::unique_ptr<std::atomic<std::int32_t>[]> wanted_;
    std::atomic<bool> anyWanted_{false};
    std::thread::id uiThread_;
    ReceptorRegistrations registrations_{this};
};

class Rack1U : public ModifiableRack {
public:
    static constexpr std::int32_t kFirstSlot = 395;
    static constexpr std::int32_t kSlots = 8;
    static constexpr std::int32_t kModules = 15;
    explicit Rack1U(TarnInterface* facade);
};

class Rack2U : public ModifiableRack {
public:
    static constexpr std::int32_t kFirstSlot = 391;
    static constexpr std::int32_t kSlots = 4;
    static constexpr std::int32_t kModules = 6;
    explicit Rack2U(TarnInterface* facade);
};
