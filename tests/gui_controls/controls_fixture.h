// Test doubles of the controls: a fake instrument facade that stores parameters, echoes every
// change to the receptors as the plug-in does and logs edits, notes and MIDI bindings; a clock
// the test moves; and a root panel with a plain background.
#pragma once

#include "gui/controls/current_time.h"
#include "gui/controls/midi_control_window.h"
#include "gui/gui_interface.h"
#include "gui/instrument_interface.h"
#include "gui/panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tw::gui::controls_test {

using Log = std::vector<std::string>;

class FakeInstrument : public InstrumentInterface {
public:
    FakeInstrument() : InstrumentInterface(nullptr) { setGuiInterface(&gui); }
    ~FakeInstrument() override = default;

    void setParameter(std::int32_t id, float value) override {
        params[id] = value;
        ++writes;
        gui.parameterChanged(id, value);
    }
    float getParameter(std::int32_t id) override {
        const auto it = params.find(id);
        return it != params.end() ? it->second : 0.0F;
    }
    void getParameterValue(std::int32_t id, float& value, bool& alternate) override {
        value = getParameter(id);
        alternate = alternates.count(id) != 0;
    }
    const char* getParameterName(std::int32_t id) override {
        const auto it = names.find(id);
        return it != names.end() ? it->second.c_str() : "";
    }
    const char* getParameterDisplay(std::int32_t id) override {
        text = std::to_string(getParameter(id));
        return text.c_str();
    }
    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t) override {
        log.push_back("on " + std::to_string(note) + " " + std::to_string(velocity));
    }
    void noteOff(std::int32_t note, std::int32_t) override {
        log.push_back("off " + std::to_string(note));
    }
    bool isLearnable(std::int32_t id) override { return learnable.count(id) != 0; }
    std::int32_t getMidiController(std::int32_t id) override {
        const auto it = controllers.find(id);
        return it != controllers.end() ? it->second : -1;
    }
    void setMidiController(std::int32_t id, std::int32_t controller) override {
        controllers[id] = controller;
        log.push_back("cc " + std::to_string(id) + " " + std::to_string(controller));
    }
    void learnMidiController(std::int32_t id) override {
        log.push_back("learn " + std::to_string(id));
    }
    void cancelMidiLearn(std::int32_t id) override {
        log.push_back("cancel " + std::to_string(id));
    }
    std::int32_t getKnobMode() override { return knobMode; }
    void beginEdit(std::int32_t id) override { log.push_back("begin " + std::to_string(id)); }
    void endEdit(std::int32_t id) override { log.push_back("end " + std::to_string(id)); }
    bool hoverPopupsEnabled() override { return hoverPopups; }
    bool dragPopupsEnabled() override { return dragPopups; }

    // Only the edit brackets of the log, in order.
    Log edits() const {
        Log out;
        for (const std::string& line : log) {
            if (line.rfind("begin", 0) == 0 || line.rfind("end", 0) == 0) out.push_back(line);
        }
        return out;
    }

    GuiInterface gui;
    std::map<std::int32_t, float> params;
    std::map<std::int32_t, std::string> names;
    std::set<std::int32_t> learnable;
    std::set<std::int32_t> alternates;
    std::map<std::int32_t, std::int32_t> controllers;
    std::int32_t knobMode = 0;
    bool hoverPopups = false;
    bool dragPopups = false;
    int writes = 0;
    Log log;

private:
    std::string text;
};

// The time that currentTimeMillis answers while a ClockFixture runs.
inline std::int64_t gTestNow = 1'000'000;

inline std::int64_t testNow() {
    return gTestNow;
}

// A root panel painted in one colour (for the controls that paint their parent's background).
class Backdrop : public APanel {
public:
    explicit Backdrop(CColor color = CColor{52, 54, 58, 255}) : color_(color) {}
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint&,
                        std::int32_t alpha) override {
        CColor c = color_;
        c.alpha = static_cast<unsigned char>(alpha);
        context->setFillColor(c);
        context->fillRect(area);
        ++backgroundPaints;
    }
    int backgroundPaints = 0;

private:
    CColor color_;
};

// A test on the fake clock, with a fake instrument and a root panel 1000 x 600.
class ClockFixture : public ::testing::Test {
protected:
    ClockFixture() {
        gTestNow = 1'000'000;
        setCurrentTimeSource(&testNow);
        root.setBounds(0, 0, 1000, 600);
    }
    ~ClockFixture() override {
        root.closeWindow(nullptr);
        collectClosedMidiControlWindows();
        setCurrentTimeSource(nullptr);
    }

    void advance(std::int64_t ms) { gTestNow += ms; }

    FakeInstrument fake;
    Backdrop root;
};

} // namespace tw::gui::controls_test
