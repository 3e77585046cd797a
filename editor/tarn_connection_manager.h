// TarnConnectionManager: the editor's patch-cord manager. Beside the cable connection
// manager's work it follows the twelve rack-slot parameters (a module moving into or out of a
// slot changes which jacks exist, so the connection menus are rebuilt before they next open)
// and fills the four connection displays above the XY pads with the names of the inputs that
// the pads' outputs feed.
// Thread: UI; parameterChanged on any thread (it only raises a flag that the idle takes).
#pragma once

#include "gui/cables/cable_connection_manager.h"

#include <atomic>
#include <cstdint>

class TarnGuiInterface;
class TarnInterface;

class TarnConnectionManager : public CableConnectionManager {
public:
    static constexpr std::int32_t kFirstRackSlot = 391;
    static constexpr std::int32_t kLastRackSlot = 402;

    // Registers for the rack-slot parameters with the router.
    TarnConnectionManager(TarnInterface* facade, TarnGuiInterface* router);
    ~TarnConnectionManager() override;

    void idle(std::int64_t now, CableSetView* view) override;
    void parameterChanged(std::int32_t id, float value) override;
    // The pad displays: each shows the plane-1 input with the highest id that the pad output
    // feeds, or nothing.
    void updatePadDisplays();
    // Marks the menus for rebuilding when a rack slot changed since the last call.
    void takeRackChange();
    bool isRackChangePending() const { return rackChanged_.load(std::memory_order_acquire); }

private:
    TarnInterface* facade_;
    TarnGuiInterface* router_;
    std::atomic<bool> rackChanged_{false};
};
