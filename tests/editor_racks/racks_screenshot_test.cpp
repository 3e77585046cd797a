// Pictures for a look: both racks (with a cord on a module and the chooser's result), the
// sequencer panel with its chorus section, the whole editor window at its default size, and the
// sequencer panel with its phaser section.
#include "platform/gui/offscreen_context.h"
#include "tests/editor_racks/racks_fixture.h"

#include <filesystem>

namespace racks_test {
namespace {

class RacksScreenshot : public RacksFixture {};

TEST_F(RacksScreenshot, RacksSequencerAndTheWholeEditor) {
    const std::filesystem::path dir = TW_RACKS_SCREENSHOTS;
    std::filesystem::create_directories(dir);
    // Ring Mod in 1U slot 6, the Formant in 2U slot 3, filter 2 in type 1, cords on modules.
    choose(true, 6, 8);
    choose(false, 2, 5);
    weaver->setParameter(438, 1.0F / 3.0F);
    weaver->setParameter(577, 51.0F);  // Envelope 1 into Filter 1
    weaver->setParameter(776, 152.0F); // Ring Mod's output into its own input (a visible cord)
    weaver->setParameter(780, 94.0F);  // LFO 1 into the Formant
    for (int k = 0; k < 40; ++k)
        idle(30); // the cords settle

    COffscreenContext whole(nullptr, root->getWidth(), root->getHeight());
    root->draw(&whole, 0, 0);
    struct Shot {
        const char* file;
        CRect area; // root coordinates
    };
    const std::int32_t rackTop = TarnDesignPanel::kY + kRackY;
    const Shot shots[] = {
        {"rack2u.png", CRect(TarnDesignPanel::kX + kRack2UX, rackTop,
                             TarnDesignPanel::kX + kRack2UX + 480, rackTop + 237)},
        {"rack1u.png", CRect(TarnDesignPanel::kX + kRack1UX, rackTop,
                             TarnDesignPanel::kX + kRack1UX + 480, rackTop + 237)},
        {"sequencer_panel.png", CRect(TarnSequencerPanel::kX, TarnSequencerPanel::kY,
                                      TarnSequencerPanel::kX + TarnSequencerPanel::kWidth,
                                      TarnSequencerPanel::kY + TarnSequencerPanel::kHeight)},
        {"patch_view.png", CRect(0, 0, root->getWidth(), root->getHeight())},
    };
    for (const Shot& s : shots) {
        const auto w = static_cast<int>(s.area.width());
        const auto h = static_cast<int>(s.area.height());
        COffscreenContext part(nullptr, w, h);
        whole.copyFrom(&part, CRect(0, 0, w, h), CPoint(s.area.left, s.area.top));
        EXPECT_TRUE(part.writePng((dir / s.file).c_str())) << s.file;
    }
    // The editor window as the host shows it, at its default size, scrolled to the modules.
    idle(30);
    EXPECT_TRUE(driver->writePng((dir / "editor_window.png").c_str()));

    // The sequencer panel again with the phaser in the effect section.
    weaver->setParameter(403, 1.0F);
    idle(30);
    const CRect panel(TarnSequencerPanel::kX, TarnSequencerPanel::kY,
                      TarnSequencerPanel::kX + TarnSequencerPanel::kWidth,
                      TarnSequencerPanel::kY + TarnSequencerPanel::kHeight);
    root->draw(&whole, 0, 0);
    COffscreenContext phaser(nullptr, panel.width(), panel.height());
    whole.copyFrom(&phaser, CRect(0, 0, panel.width(), panel.height()), panel.getTopLeft());
    EXPECT_TRUE(phaser.writePng((dir / "sequencer_panel_phaser.png").c_str()));
}

} // namespace
} // namespace racks_test
