// A receptor told of changes on another thread (the host's audio thread lights the note lamps)
// only stores the value and marks itself for redraw, while the GUI thread keeps redrawing: the
// last value is always drawn in the end.
#include "gui/gui_interface.h"
#include "gui/panel.h"
#include "gui/parameter_receptor.h"
#include "platform/gui/offscreen_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tw::gui::test {
namespace {

class Lamp : public AComponent, public AParameterReceptor {
public:
    void parameterChanged(std::int32_t, float value) override {
        value_.store(value, std::memory_order_relaxed);
        invalidate();
    }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        drawnValue = value_.load(std::memory_order_relaxed);
        context->setFillColor(drawnValue > 0.5f ? kRedCColor : kBlackCColor);
        context->fillRect(rectAt(x, y));
    }
    float drawnValue = -1.0f;

private:
    std::atomic<float> value_{0.0f};
};

TEST(ReceptorThreads, ChangesFromAnotherThreadAreAllDrawnInTheEnd) {
    APanel root;
    root.setBounds(0, 0, 40, 20);
    Lamp lamp;
    lamp.setBounds(5, 5, 10, 10);
    root.addComponent(&lamp);
    GuiInterface gui;
    gui.addReceptor(42, &lamp);
    COffscreenContext context(nullptr, 40, 20);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 1; i <= 20000; ++i)
            gui.parameterChanged(42, static_cast<float>(i));
        done.store(true);
    });
    while (!done.load()) {
        DrawnAreas drawn;
        root.redraw(&context, 0, 0, drawn);
    }
    audio.join();
    DrawnAreas drawn;
    root.redraw(&context, 0, 0, drawn);
    EXPECT_EQ(lamp.drawnValue, 20000.0f);
    EXPECT_TRUE(root.isUpToDate());
}

} // namespace
} // namespace tw::gui::test
