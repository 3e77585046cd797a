// Cost of drawing the editor's patch panel with the GUI kit: a full redraw of a 1016 x 1360
// panel (background picture and 300 knob film strips drawn with their transparent colour) into
// an offscreen surface, and the redraw after one knob changed its frame, through a headless
// frame's idle (which draws only the knob's rectangle). Counter: px_drawn is the area the
// redraw covered, in pixels.
#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/gui/movie_bitmap.h"
#include "platform/gui/offscreen_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 1016;
constexpr int kHeight = 1360;
constexpr int kKnob = 40;
constexpr int kFrames = 64;
constexpr int kKnobs = 300;

// A dark panel with a faint vertical gradient.
CBitmap* makePanel() {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const auto v = static_cast<std::uint32_t>(30 + 30 * y / kHeight);
        for (int x = 0; x < kWidth; ++x)
            px[static_cast<std::size_t>(y) * kWidth + x] = 0xff000000u | v << 16 | v << 8 | v;
    }
    return new CBitmap(kWidth, kHeight, px.data());
}

// A knob strip: a grey disc with a light pointer turning over the frames, on pure green.
CBitmap* makeKnobStrip() {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kKnob) * kKnob * kFrames);
    const double c = (kKnob - 1) / 2.0;
    for (int f = 0; f < kFrames; ++f) {
        const double angle = 0.52 + 5.24 * f / (kFrames - 1);
        for (int y = 0; y < kKnob; ++y)
            for (int x = 0; x < kKnob; ++x) {
                const double dx = x - c;
                const double dy = y - c;
                std::uint32_t p = 0xff00ff00u;
                if (dx * dx + dy * dy <= 18.0 * 18.0) {
                    const double along = -dx * std::sin(angle) + dy * std::cos(angle);
                    const double across = dx * std::cos(angle) + dy * std::sin(angle);
                    p = along > 2 && std::abs(across) < 1.5 ? 0xffe8e8e8u : 0xff707478u;
                }
                px[(static_cast<std::size_t>(f) * kKnob + y) * kKnob + x] = p;
            }
    }
    return new CBitmap(kKnob, kKnob * kFrames, px.data());
}

// The panel: 15 columns by 20 rows of knobs.
void fill(CViewContainer& panel, std::vector<CMovieBitmap*>& knobs) {
    CBitmap* strip = makeKnobStrip();
    for (int i = 0; i < kKnobs; ++i) {
        const int x = 10 + (i % 15) * 66;
        const int y = 10 + (i / 15) * 67;
        auto* knob =
            new CMovieBitmap(CRect(x, y, x + kKnob, y + kKnob), nullptr, i, kFrames, kKnob, strip);
        knob->setTransparency(true);
        knob->setValue(static_cast<float>(i % kFrames) / (kFrames - 1));
        panel.addView(knob);
        knobs.push_back(knob);
    }
    strip->forget();
}

void BM_GuiFullPanelRedraw(benchmark::State& state) {
    CBitmap* background = makePanel();
    auto* panel = new CViewContainer(CRect(0, 0, kWidth, kHeight), nullptr, background);
    background->forget();
    std::vector<CMovieBitmap*> knobs;
    fill(*panel, knobs);
    auto* offscreen = new COffscreenContext(nullptr, kWidth, kHeight);
    for (auto _ : state) {
        panel->draw(offscreen);
        benchmark::ClobberMemory();
    }
    state.counters["px_drawn"] = kWidth * kHeight;
    offscreen->forget();
    panel->forget();
}
BENCHMARK(BM_GuiFullPanelRedraw)->Unit(benchmark::kMillisecond);

void BM_GuiOneKnobRedraw(benchmark::State& state) {
    auto* frame = new CFrame(CRect(0, 0, kWidth, kHeight), nullptr, nullptr);
    CBitmap* background = makePanel();
    frame->setBackground(background);
    background->forget();
    std::vector<CMovieBitmap*> knobs;
    fill(*frame, knobs);
    frame->idle(); // the first, full draw
    int step = 0;
    double drawn = 0;
    for (auto _ : state) {
        knobs[150]->setValue(static_cast<float>(++step % kFrames) / (kFrames - 1));
        frame->idle();
        for (const CRect& r : frame->getLastRedrawn())
            drawn = r.width() * r.height();
    }
    state.counters["px_drawn"] = drawn;
    frame->forget();
}
BENCHMARK(BM_GuiOneKnobRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
