// Values set on another thread (a host's automation reaching the toolbar's switches) while the
// GUI thread idles and draws the frame.
#include "platform/gui/gui_kit.h"
#include "platform/gui/headless.h"
#include "tests/gui_kit/gui_test.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(GuiThreads, ValuesSetElsewhereAreDrawnByTheGuiThread) {
    auto* frame = new CFrame(CRect(0, 0, 200, 100), nullptr, nullptr);
    CBitmap* strip = gui_test::makeStrip(2, 20, 20);
    std::vector<CControl*> controls;
    for (int i = 0; i < 8; ++i) {
        const CRect r(i * 24, 10, i * 24 + 20, 30);
        CControl* c = i % 2 == 0 ? static_cast<CControl*>(new COnOffButton(r, nullptr, i, strip))
                                 : new CMovieBitmap(r, nullptr, i, 2, 20, strip);
        frame->addView(c);
        controls.push_back(c);
    }
    strip->forget();

    std::atomic<bool> stop{false};
    std::thread automation([&] {
        for (int n = 0; !stop.load(); ++n)
            controls[n % 8]->setValue((n / 8) % 2 ? 1.0f : 0.0f);
    });
    for (int i = 0; i < 300; ++i)
        frame->idle();
    stop.store(true);
    automation.join();

    // After the last change, one more idle shows every control's value.
    frame->idle();
    for (int i = 0; i < 8; ++i) {
        const bool on = controls[static_cast<std::size_t>(i)]->getValue() > 0.5f;
        const CColor c = frame->getHeadless()->pixel(i * 24 + 10, 20);
        EXPECT_TRUE(gui_test::sameRgb(c, gui_test::frameColor(on ? 1 : 0))) << i;
    }
    frame->forget();
}

} // namespace
