// The patch cords in a headless editor: a CFrame of 1016 x 646 holding the frame control, a
// cable panel as root (dark background, not scrolled, so CFrame and panel coordinates agree),
// the connection manager registered with a fake instrument that stores and echoes parameters
// and logs edits, the jack artwork, and the test clock.
#pragma once

#include "gui/bitmap_cache.h"
#include "gui/cables/cable_connection_manager.h"
#include "gui/cables/cable_panel.h"
#include "gui/cables/jacks.h"
#include "gui/frame_control.h"
#include "platform/gui/frame.h"
#include "platform/gui/headless.h"
#include "platform/gui/offscreen_context.h"
#include "tests/gui_controls/controls_fixture.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace tw::gui::test {

using controls_test::FakeInstrument;
using controls_test::gTestNow;
using controls_test::Log;
using controls_test::testNow;

class DarkCablePanel : public ACablePanel {
public:
    using ACablePanel::ACablePanel;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint&,
                        std::int32_t) override {
        context->setFillColor(CColor{46, 48, 52, 255});
        context->fillRect(area);
    }
};

class CableRig {
public:
    CableRig() {
        gTestNow = 1'000'000;
        setCurrentTimeSource(&testNow);
        retainBitmapCache();
        fake.setConnectionManager(&manager);
        cframe->addView(view);
        root->setBounds(0, 0, 1016, 646);
        view->setPanel(root);
        fake.gui.setRootPanel(root);
    }
    ~CableRig() {
        fake.gui.setRootPanel(nullptr);
        cframe->forget(); // deletes the frame control, which deletes the root
        releaseBitmapCache();
        setCurrentTimeSource(nullptr);
    }
    CableRig(const CableRig&) = delete;
    CableRig& operator=(const CableRig&) = delete;

    // A jack placed on the root (or on parent) and registered with the manager.
    ACableOutput* output(std::int32_t id, std::int32_t x, std::int32_t y, const char* module,
                         std::int32_t planes = 1, std::int32_t kind = 5) {
        auto jack = std::make_unique<ACableOutput>(&jackStyle, &fake, id,
                                                   "Out " + std::to_string(id), planes);
        ACableOutput* out = jack.get();
        out->setColourKind(kind);
        place(std::move(jack), x, y);
        manager.addOutput(out, module);
        return out;
    }
    ACableInput* input(std::int32_t id, std::int32_t x, std::int32_t y, const char* module,
                       std::int32_t planes = 1, AJackStyle* style = nullptr) {
        fake.params[id] = -1.0F;
        auto jack = std::make_unique<ACableInput>(style != nullptr ? style : &jackStyle, &fake, id,
                                                  "In " + std::to_string(id), planes);
        ACableInput* in = jack.get();
        place(std::move(jack), x, y);
        manager.addInput(in, module);
        return in;
    }
    AModulationInput* modulationInput(std::int32_t id, std::int32_t amountId, std::int32_t x,
                                      std::int32_t y, const char* module, AJackStyle* style) {
        fake.params[id] = -1.0F;
        auto jack = std::make_unique<AModulationInput>(style, &fake, id, amountId,
                                                       "Mod " + std::to_string(id), 1);
        AModulationInput* in = jack.get();
        place(std::move(jack), x, y);
        manager.addInput(in, module);
        return in;
    }
    void place(std::unique_ptr<ACable> jack, std::int32_t x, std::int32_t y) {
        jack->setPosition(x, y);
        root->addComponent(jack.get());
        jacks.push_back(std::move(jack));
    }
    // One editor idle `ms` after the last: the frame control's idle, then the CFrame's redraw.
    void idle(std::int64_t ms = 25) {
        gTestNow += ms;
        view->onIdle(pointerX, pointerY);
        cframe->idle();
    }
    // A redraw of what changed, without an idle (no rope step, no rebuild).
    void redraw() {
        view->setDirty(true);
        cframe->idle();
    }
    static std::filesystem::path screenshotDir() {
        const std::filesystem::path dir = TW_GUI_SCREENSHOTS;
        std::filesystem::create_directories(dir);
        return dir;
    }

    FakeInstrument fake;
    CableConnectionManager manager{&fake, &fake.gui};
    CFrame* cframe = new CFrame(CRect(0, 0, 1016, 646), nullptr, nullptr);
    AFrame* view = new AFrame(CRect(0, 0, 1016, 646), nullptr, 0, CPoint(0, 0), cframe);
    DarkCablePanel* root = new DarkCablePanel(&fake, &fake.gui, &manager);
    HeadlessDriver& driver = *cframe->getHeadless();
    AJackStyle jackStyle{getCachedBitmap(9000), 19, 19, true};
    std::int32_t pointerX = 1015;
    std::int32_t pointerY = 645;
    std::vector<std::unique_ptr<ACable>> jacks; // destroyed first: they leave the registry
};

} // namespace tw::gui::test
