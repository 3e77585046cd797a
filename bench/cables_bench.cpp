// Cost of the patch cords in a headless editor of 1016 x 646 with 30 connected cords (30 output
// and 30 input jacks), one editor idle per iteration at 25 ms of clock time (40 idles a second):
// - at rest: the ropes have settled, so an idle steps the physics, rebuilds the cords every
//   500 ms and draws nothing; core_percent is the share of one core at that idle rate;
// - swinging: every idle the window moves by 16 pixels (the cords swing by 4 either way) and the
//   pointer sweeps across the cords, so every frame simulates and redraws all 30 cords.
#include "gui/bitmap_cache.h"
#include "gui/cables/cable_connection_manager.h"
#include "gui/cables/cable_panel.h"
#include "gui/cables/jacks.h"
#include "gui/controls/current_time.h"
#include "gui/frame_control.h"
#include "gui/gui_interface.h"
#include "gui/instrument_interface.h"
#include "platform/gui/frame.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t kIdleMs = 25;
constexpr int kCords = 30;

std::int64_t gNow = 1'000'000;
std::int64_t benchNow() {
    return gNow;
}

// Stores cable parameters and echoes them to the receptors, as the plug-in does.
class EchoInstrument : public InstrumentInterface {
public:
    EchoInstrument() : InstrumentInterface(nullptr) { setGuiInterface(&gui); }
    void setParameter(std::int32_t id, float value) override {
        params[id] = value;
        gui.parameterChanged(id, value);
    }
    float getParameter(std::int32_t id) override {
        const auto it = params.find(id);
        return it != params.end() ? it->second : -1.0F;
    }
    GuiInterface gui;
    std::map<std::int32_t, float> params;
};

class DarkPanel : public ACablePanel {
public:
    using ACablePanel::ACablePanel;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint&,
                        std::int32_t) override {
        context->setFillColor(CColor{46, 48, 52, 255});
        context->fillRect(area);
    }
};

// Outputs along the left edge, inputs in two columns on the right, each input fed by one
// output, so the cords cross the whole panel.
struct Editor {
    Editor() {
        setCurrentTimeSource(&benchNow);
        retainBitmapCache();
        instrument.setConnectionManager(&manager);
        cframe->addView(view);
        root->setBounds(0, 0, 1016, 646);
        view->setPanel(root);
        instrument.gui.setRootPanel(root);
        for (int i = 0; i < kCords; ++i) {
            auto out = std::make_unique<ACableOutput>(&style, &instrument, i, "Out", 1);
            out->setPosition(40 + (i % 3) * 30, 30 + (i / 3) * 60);
            out->setColourKind(1 + i % 5);
            root->addComponent(out.get());
            manager.addOutput(out.get(), "Source");
            auto in = std::make_unique<ACableInput>(&style, &instrument, 100 + i, "In", 1);
            in->setPosition(700 + (i % 2) * 200, 20 + (i / 2) * 40);
            root->addComponent(in.get());
            manager.addInput(in.get(), "Target");
            instrument.setParameter(100 + i, static_cast<float>((i * 7) % kCords));
            jacks.push_back(std::move(out));
            jacks.push_back(std::move(in));
        }
    }
    ~Editor() {
        instrument.gui.setRootPanel(nullptr);
        cframe->forget();
        jacks.clear();
        releaseBitmapCache();
        setCurrentTimeSource(nullptr);
    }
    void idle() {
        gNow += kIdleMs;
        view->onIdle(pointerX, pointerY);
        cframe->idle();
    }

    EchoInstrument instrument;
    CableConnectionManager manager{&instrument, &instrument.gui};
    CFrame* cframe = new CFrame(CRect(0, 0, 1016, 646), nullptr, nullptr);
    AFrame* view = new AFrame(CRect(0, 0, 1016, 646), nullptr, 0, CPoint(0, 0), cframe);
    DarkPanel* root = new DarkPanel(&instrument, &instrument.gui, &manager);
    AJackStyle style{getCachedBitmap(9000), 19, 19, true};
    std::vector<std::unique_ptr<ACable>> jacks;
    std::int32_t pointerX = 1015;
    std::int32_t pointerY = 645;
};

void BM_CablesIdleAtRest(benchmark::State& state) {
    Editor editor;
    for (int i = 0; i < 800; ++i)
        editor.idle(); // 20 s: the ropes settle
    editor.idle();
    for (auto _ : state)
        editor.idle();
    state.counters["cords"] = editor.root->getCableSet()->getCount();
    state.counters["redrawing"] = editor.root->getCableSet()->needsRedraw() ? 1 : 0;
    // Share of one core at 40 idles a second: seconds per idle x 40 x 100.
    state.counters["core_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / ((1000.0 / kIdleMs) * 100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CablesIdleAtRest)->Unit(benchmark::kMicrosecond);

void BM_CablesSwingingFrame(benchmark::State& state) {
    Editor editor;
    editor.idle();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        editor.view->setWindowPosition(200 + (frame % 2) * 16, 100);
        editor.pointerX = 100 + (frame * 13) % 800;
        editor.pointerY = 100 + (frame * 7) % 400;
        editor.idle();
    }
    state.counters["cords"] = editor.root->getCableSet()->getCount();
    state.counters["shading"] = editor.root->getCableSet()->getPhysics()->shading ? 1 : 0;
}
BENCHMARK(BM_CablesSwingingFrame)->Unit(benchmark::kMillisecond);

} // namespace
