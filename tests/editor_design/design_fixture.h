// A plug-in instance over a throw-away install with its editor open on a headless frame, and
// the design panel in the root panel at its place. The pointer works in design-panel
// coordinates (the frame view is scrolled so that the point shows), the clock is the test's,
// and every host callback is recorded.
#pragma once

#include "editor/design/tarn_design_panel.h"
#include "editor/tarn_connection_manager.h"
#include "editor/tarn_editor.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "editor/weaver_plugin.h"
#include "gui/controls/current_time.h"
#include "gui/frame_control.h"
#include "platform/gui/frame.h"
#include "platform/gui/headless.h"
#include "tests/plugin/weaver_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace design_test {

inline std::int64_t gNow = 1'000'000;
inline std::int64_t testNow() {
    return gNow;
}

class DesignFixture : public weaver_test::InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        gNow = 1'000'000;
        setCurrentTimeSource(&testNow);
        tw::gui::setHeadlessFrames(true);
        AudioEffect* effect =
            tw::plugin::createWeaver(&weaver_test::hostCallback, tw::plugin::kInstrumentIdentity,
                                     &tw::editor::createTarnEditor);
        ASSERT_NE(effect, nullptr);
        weaver.reset(static_cast<CWeaver*>(effect));
        editor = dynamic_cast<TarnEditor*>(weaver->editorLink());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->open(nullptr));
        facade = editor->getFacade();
        router = editor->getRouter();
        manager = editor->getConnectionManager();
        root = editor->getRootPanel();
        for (AComponent* child : root->getChildren()) {
            if (auto* found = dynamic_cast<TarnDesignPanel*>(child)) design = found;
        }
        ASSERT_NE(design, nullptr);
        driver = editor->getFrame()->getHeadless();
        idle();
    }
    void TearDown() override {
        if (weaver) editor->close();
        weaver.reset();
        tw::gui::setHeadlessFrames(false);
        setCurrentTimeSource(nullptr);
        InstallFixture::TearDown();
    }

    // One editor idle, `ms` after the last.
    void idle(std::int64_t ms = 25) {
        gNow += ms;
        editor->idle();
    }

    // Scrolls so that design row y shows, then answers the frame point of design point (x, y).
    CPoint framePoint(std::int32_t x, std::int32_t y) {
        AFrame* view = editor->getFrameView();
        const std::int32_t rootY = TarnDesignPanel::kY + y;
        std::int32_t scroll = view->getScrollOffset();
        if (rootY < scroll + 10 || rootY > scroll + 600) {
            router->setScrollOffset(std::max(0, rootY - 300));
            scroll = view->getScrollOffset();
        }
        return CPoint(TarnDesignPanel::kX + x, TarnEditor::kToolbarHeight + rootY - scroll);
    }
    void click(std::int32_t x, std::int32_t y, int buttons = kLButton) {
        const CPoint p = framePoint(x, y);
        driver->click(static_cast<int>(p.x), static_cast<int>(p.y), buttons);
    }
    // A press at (x, y), moved by (dx, dy) in steps, released.
    void drag(std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy,
              int buttons = kLButton) {
        const CPoint p = framePoint(x, y);
        std::vector<CPoint> path;
        for (int step = 1; step <= 4; ++step)
            path.emplace_back(p.x + dx * step / 4, p.y + dy * step / 4);
        driver->drag(static_cast<int>(p.x), static_cast<int>(p.y), path, buttons);
    }

    // The host callbacks with this opcode, as parameter indexes in order.
    static std::vector<VstInt32> hostCalls(VstInt32 opcode) {
        std::vector<VstInt32> out;
        for (const auto& c : weaver_test::host().calls)
            if (c.opcode == opcode) out.push_back(c.index);
        return out;
    }

    // Renders frames with a note of key held from the start; answers the RMS of the left side.
    float renderNote(int key, int frames) {
        VstMidiEvent on{};
        on.type = kVstMidiType;
        on.byteSize = sizeof(VstMidiEvent);
        on.midiData[0] = static_cast<char>(0x90);
        on.midiData[1] = static_cast<char>(key);
        on.midiData[2] = 100;
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&on);
        weaver->processEvents(&events);
        const float rms = render(frames);
        VstMidiEvent off = on;
        off.midiData[0] = static_cast<char>(0x80);
        off.midiData[2] = 0;
        events.events[0] = reinterpret_cast<VstEvent*>(&off);
        weaver->processEvents(&events);
        render(44100);
        return rms;
    }
    // Renders frames in host blocks of at most 441, with silence in (or the input level when
    // given); answers the left side's RMS.
    float render(int frames, float input = 0.0F) {
        constexpr int kBlock = 441;
        std::vector<float> inL(kBlock, input), inR(inL), left(kBlock), right(kBlock);
        double sum = 0.0;
        for (int done = 0; done < frames; done += kBlock) {
            const int n = std::min(kBlock, frames - done);
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {left.data(), right.data()};
            weaver->processReplacing(in, out, n);
            for (int i = 0; i < n; ++i)
                sum += static_cast<double>(left[static_cast<std::size_t>(i)]) *
                       left[static_cast<std::size_t>(i)];
        }
        return static_cast<float>(std::sqrt(sum / std::max(frames, 1)));
    }

    std::unique_ptr<CWeaver> weaver;
    TarnEditor* editor = nullptr;
    TarnInterface* facade = nullptr;
    TarnGuiInterface* router = nullptr;
    TarnConnectionManager* manager = nullptr;
    TarnPanel* root = nullptr;
    TarnDesignPanel* design = nullptr;
    tw::gui::HeadlessDriver* driver = nullptr;
};

} // namespace design_test
