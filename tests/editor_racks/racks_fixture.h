// The editor open over a real plug-in instance (the design panel's fixture) with the racks in
// the fixed modules' panel as the root panel arranges them, and pointer helpers in rack and
// sequencer-panel coordinates.
#pragma once

#include "editor/racks/modifiable_rack.h"
#include "editor/racks/module_panel.h"
#include "editor/racks/panels_1u.h"
#include "editor/racks/panels_2u.h"
#include "editor/sequencer/tarn_sequencer_panel.h"
#include "gui/cables/jacks.h"
#include "platform/gui/option_menu.h"
#include "tests/editor_design/design_fixture.h"

#include <initializer_list>

namespace racks_test {

inline constexpr std::int32_t kRack2UX = 28;
inline constexpr std::int32_t kRack1UX = 508;
inline constexpr std::int32_t kRackY = 11;

// A jack of a rack's module: the module index, input or output, its id (input parameter or
// output port), and the names it was registered and made with.
struct JackRow {
    std::int32_t module;
    bool output;
    std::int32_t id;
    const char* moduleName;
    const char* name;
};

inline void expectJacks(ModifiableRack* rack, std::initializer_list<JackRow> rows) {
    for (const JackRow& j : rows) {
        ModulePanel* panel = rack->getModule(j.module);
        ACable* jack = j.output ? static_cast<ACable*>(panel->findOutput(j.id))
                                : static_cast<ACable*>(panel->findInput(j.id));
        ASSERT_NE(jack, nullptr) << j.id;
        EXPECT_EQ(jack->getModuleName(), j.moduleName) << j.id;
        EXPECT_EQ(jack->getName(), j.name) << j.id;
    }
}

class RacksFixture : public design_test::DesignFixture {
protected:
    void SetUp() override {
        DesignFixture::SetUp();
        findPanels(root);
        findPanels(design);
        ASSERT_NE(rack1U, nullptr);
        ASSERT_NE(rack2U, nullptr);
        ASSERT_NE(sequencer, nullptr);
        ASSERT_EQ(rack1U->getParent(), design);
        ASSERT_EQ(rack2U->getParent(), design);
        weaver_test::host().calls.clear();
        idle();
    }

    void findPanels(APanel* panel) {
        for (AComponent* child : panel->getChildren()) {
            if (auto* r = dynamic_cast<Rack1U*>(child)) rack1U = r;
            if (auto* r = dynamic_cast<Rack2U*>(child)) rack2U = r;
            if (auto* s = dynamic_cast<TarnSequencerPanel*>(child)) sequencer = s;
        }
    }

    ModifiableRack* rack(bool oneUnit) const {
        return oneUnit ? static_cast<ModifiableRack*>(rack1U) : rack2U;
    }
    // A press at (x, y) of a rack.
    void clickRack(bool oneUnit, std::int32_t x, std::int32_t y, int buttons = kLButton) {
        click((oneUnit ? kRack1UX : kRack2UX) + x, kRackY + y, buttons);
    }
    // A press at (x, y) of the sequencer panel.
    void clickSequencer(std::int32_t x, std::int32_t y, int buttons = kLButton) {
        click(TarnSequencerPanel::kX - TarnDesignPanel::kX + x,
              TarnSequencerPanel::kY - TarnDesignPanel::kY + y, buttons);
    }
    // Opens the chooser from the title strip of a slot and answers it with the entry.
    void choose(bool oneUnit, std::int32_t slot, std::int32_t entry) {
        clickRack(oneUnit, slot * (oneUnit ? 60 : 120) + 30, 4);
        ASSERT_NE(driver->shownMenu(), nullptr);
        ASSERT_TRUE(driver->chooseMenuEntry({entry}));
        idle();
    }
    // What the slot shows: the module index, or -1 for the placeholder.
    std::int32_t shown(bool oneUnit, std::int32_t slot) const {
        ModifiableRack* r = rack(oneUnit);
        for (std::int32_t m = 0; m < r->getModuleCount(); ++m)
            if (r->getCurrent(slot) == r->getModule(m)) return m;
        return r->getCurrent(slot) == r->getPlaceholder(slot) ? -1 : -2;
    }
    float param(std::int32_t id) { return weaver->getParameter(id); }

    Rack1U* rack1U = nullptr;
    Rack2U* rack2U = nullptr;
    TarnSequencerPanel* sequencer = nullptr;
};

} // namespace racks_test
