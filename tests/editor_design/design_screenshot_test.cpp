// Pictures of the design panel for a look: the whole panel and each section, drawn by the root
// panel (artwork, controls and cords) after a few cords were drawn with the pointer and the
// lamps lit. Also checks that no transparent green of the artwork shows.
#include "gui/controls/lamp.h"
#include "platform/gui/offscreen_context.h"
#include "tests/editor_design/design_fixture.h"

#include <filesystem>
#include <string>

namespace design_test {
namespace {

struct Section {
    const char* file;
    CRect area; // design-panel coordinates
};

constexpr Section kSections[] = {
    {"design_panel.png", CRect(0, 0, TarnDesignPanel::kWidth, TarnDesignPanel::kHeight)},
    {"design_oscillators.png", CRect(0, 280, 760, 520)},
    {"design_mixer.png", CRect(40, 500, 880, 618)},
    {"design_amplifiers_lfo2.png", CRect(735, 280, 1013, 618)},
    {"design_bottom_row.png", CRect(0, 618, 1013, 681)},
};

class DesignScreenshot : public DesignFixture {};

TEST_F(DesignScreenshot, EachSectionOnItsArtwork) {
    // Three cords: oscillator to VCA 1, mixer output to VCA 2, LFO 2 to a mixer modulation input.
    drag(125, 473, 910 - 125, 561 - 473);
    drag(87, 601, 971 - 87, 561 - 601);
    drag(763, 495, 63 + 100 - 763, 601 - 495);
    // Some values away from their defaults; the audio input patched and its lamps lit.
    weaver->setParameter(666, 136.0F);
    weaver->setParameter(667, 137.0F);
    facade->setParameter(932, 0.8F);
    facade->setParameter(192, 0.7F);
    facade->setParameter(386, 0.5F);
    for (int k = 0; k < 40; ++k)
        idle(30); // the cords settle
    render(4410, 0.5F);
    idle(30);

    COffscreenContext whole(nullptr, root->getWidth(), root->getHeight());
    root->draw(&whole, 0, 0);
    const std::filesystem::path dir = TW_DESIGN_SCREENSHOTS;
    std::filesystem::create_directories(dir);
    for (const Section& s : kSections) {
        const auto w = static_cast<int>(s.area.right - s.area.left);
        const auto h = static_cast<int>(s.area.bottom - s.area.top);
        COffscreenContext part(nullptr, w, h);
        whole.copyFrom(&part, CRect(0, 0, w, h),
                       CPoint(TarnDesignPanel::kX + s.area.left, TarnDesignPanel::kY + s.area.top));
        EXPECT_TRUE(part.writePng((dir / s.file).c_str())) << s.file;
    }

    // No pure green (the artwork's transparent colour) anywhere on the panel.
    const CRect panel(0, 0, TarnDesignPanel::kWidth, TarnDesignPanel::kHeight);
    COffscreenContext check(nullptr, TarnDesignPanel::kWidth, TarnDesignPanel::kHeight);
    whole.copyFrom(&check, panel, CPoint(TarnDesignPanel::kX, TarnDesignPanel::kY));
    int green = 0;
    for (int y = 0; y < TarnDesignPanel::kHeight; ++y) {
        for (int x = 0; x < TarnDesignPanel::kWidth; ++x) {
            if (check.getPoint(CPoint(x, y)).sameRgb(kGreenCColor)) ++green;
        }
    }
    EXPECT_EQ(green, 0);
}

} // namespace
} // namespace design_test
