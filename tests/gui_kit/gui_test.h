// Helpers of the GUI kit's tests: colour-coded film strips, pixel comparison, and a listener
// that records what controls report.
#pragma once

#include "platform/gui/bitmap.h"
#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"

#include <cstdint>
#include <vector>

namespace gui_test {

inline constexpr std::uint32_t kKey = 0xff00ff00; // pure green, the transparent colour

// Colour of frame i of a strip: distinct, never green.
inline CColor frameColor(int i) {
    static constexpr CColor colors[] = {{200, 30, 30, 255},  {30, 30, 200, 255},
                                        {220, 200, 40, 255}, {150, 40, 160, 255},
                                        {40, 160, 160, 255}, {240, 130, 20, 255}};
    return colors[i % 6];
}

inline std::uint32_t argb(const CColor& c) {
    return (std::uint32_t{c.alpha} << 24) | (std::uint32_t{c.red} << 16) |
           (std::uint32_t{c.green} << 8) | c.blue;
}

// A strip of frames width x height, stacked vertically; each frame is its colour with a
// one-pixel green ring (the transparent colour) around it.
inline CBitmap* makeStrip(int frames, int width, int height) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height * frames);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool ring = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                px[static_cast<std::size_t>(f * height + y) * width + x] =
                    ring ? kKey : argb(frameColor(f));
            }
    return new CBitmap(width, height * frames, px.data());
}

inline CBitmap* makeSolid(int width, int height, const CColor& c) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height, argb(c));
    return new CBitmap(width, height, px.data());
}

inline bool sameRgb(const CColor& a, const CColor& b, int tolerance = 0) {
    auto near = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue);
}

// Every value change a control reports, and the modifier clicks it offers.
struct Listener : CControlListener {
    void valueChanged(CDrawContext* context, CControl* control) override {
        (void)context;
        controls.push_back(control);
        values.push_back(control != nullptr ? control->getValue() : -99.0f);
    }
    int controlModifierClicked(CDrawContext* context, CControl* control, int button) override {
        (void)context, (void)control;
        modifierClicks.push_back(button);
        return claimModifiers ? 1 : 0;
    }
    std::vector<CControl*> controls;
    std::vector<float> values;
    std::vector<int> modifierClicks;
    bool claimModifiers = false;
};

} // namespace gui_test
