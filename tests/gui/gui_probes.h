// Test doubles of the widget framework: a drawing context that records what is drawn (and
// still draws it), components and panels that log what reaches them, and a fake instrument
// facade with names and display texts by id.
#pragma once

#include "gui/component.h"
#include "gui/instrument_interface.h"
#include "gui/panel.h"
#include "gui/window.h"
#include "platform/gui/offscreen_context.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tw::gui::test {

// The areas a redraw reported, in the order kept.
inline std::vector<CRect> areasOf(const DrawnAreas& drawn) {
    return {drawn.begin(), drawn.end()};
}

struct DrawOp {
    enum Kind { fill, frame, string, surface, line };
    Kind kind;
    CRect rect;       // in the context's coordinates
    CRect clip;       // the clip in force
    std::string text; // for text
    int fontStyle = 0;
};

// Records every drawing call, then draws it.
class RecordingContext : public COffscreenContext {
public:
    RecordingContext(int width, int height) : COffscreenContext(nullptr, width, height) {}

    void fillRect(const CRect& rect) override {
        record(DrawOp::fill, rect);
        COffscreenContext::fillRect(rect);
    }
    void drawRect(const CRect& rect) override {
        record(DrawOp::frame, rect);
        COffscreenContext::drawRect(rect);
    }
    void drawString(const char* text, const CRect& rect, bool opaque, int hAlign) override {
        record(DrawOp::string, rect, text != nullptr ? text : "");
        COffscreenContext::drawString(text, rect, opaque, hAlign);
    }
    void drawSurface(Surface& source, const CRect& dest, const CPoint& srcOffset,
                     int opacity) override {
        record(DrawOp::surface, dest);
        COffscreenContext::drawSurface(source, dest, srcOffset, opacity);
    }
    void lineTo(const CPoint& point) override {
        record(DrawOp::line, CRect(point.x, point.y, point.x + 1, point.y + 1));
        COffscreenContext::lineTo(point);
    }

    // Pixels that fills, frames and copies could have changed (each rectangle within its clip).
    std::int64_t pixelsTouched() const {
        std::int64_t sum = 0;
        for (const DrawOp& op : ops) {
            CRect r = op.rect;
            if (op.kind == DrawOp::frame) r = CRect(r.left, r.top, r.right + 1, r.bottom + 1);
            r.bound(op.clip);
            if (!r.isEmpty()) sum += std::int64_t{r.width()} * r.height();
        }
        return sum;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const DrawOp& op : ops) {
            if (op.kind == DrawOp::string) out.push_back(op.text);
        }
        return out;
    }

    std::vector<DrawOp> ops;

private:
    void record(DrawOp::Kind kind, const CRect& rect, std::string text = {}) {
        ops.push_back({kind, rect, getClipRect(), std::move(text), getFontStyle()});
    }
};

// What reached the probes, one line an event, in order.
using EventLog = std::vector<std::string>;

inline std::string rectText(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// A component that logs its calls and paints its rectangle in one colour.
class Probe : public AComponent {
public:
    Probe(std::string name, EventLog& log, CColor color = kRedCColor)
        : name_(std::move(name)), log_(log), color_(color) {}

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        log_.push_back(name_ + " draw " + std::to_string(x) + "," + std::to_string(y));
        context->setFillColor(color_);
        context->fillRect(rectAt(x, y));
    }
    void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                  const CRect& area) override {
        log_.push_back(name_ + " drawRect " + rectText(area));
        (void)x, (void)y;
        context->setFillColor(color_);
        context->fillRect(area);
    }
    void idle() override {
        log_.push_back(name_ + " idle");
        if (onIdle) onIdle();
    }
    void mouseEnter() override { log_.push_back(name_ + " enter"); }
    void mouseExit() override { log_.push_back(name_ + " exit"); }
    bool mouseMoved(std::int32_t x, std::int32_t y) override {
        log_.push_back(name_ + " moved " + std::to_string(x) + "," + std::to_string(y));
        return takesMove;
    }
    bool mouseDragged(std::int32_t x, std::int32_t y) override {
        log_.push_back(name_ + " dragged " + std::to_string(x) + "," + std::to_string(y));
        return takesDrag;
    }
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override {
        log_.push_back(name_ + " down " + std::to_string(x) + "," + std::to_string(y) + " " +
                       std::to_string(buttons));
        return takesPress;
    }
    bool mouseUp(std::int32_t x, std::int32_t y) override {
        log_.push_back(name_ + " up " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    bool mouseLeft() override {
        log_.push_back(name_ + " left");
        return true;
    }
    void windowPositionChanged(std::int32_t x, std::int32_t y) override {
        log_.push_back(name_ + " window " + std::to_string(x) + "," + std::to_string(y));
    }
    bool onKeyDown(VstKeyCode&) override {
        log_.push_back(name_ + " key");
        return takesKey;
    }

    bool takesPress = true;
    bool takesDrag = true;
    bool takesMove = true;
    bool takesKey = false;
    std::function<void()> onIdle;

private:
    std::string name_;
    EventLog& log_;
    CColor color_;
};

// A panel with a plain background colour that logs its background paints.
class ProbePanel : public APanel {
public:
    ProbePanel(std::string name, EventLog& log, CColor background = kGreyCColor)
        : name_(std::move(name)), log_(log), background_(background) {}

    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t) override {
        log_.push_back(name_ + " background " + rectText(area) + " at " + std::to_string(offset.x) +
                       "," + std::to_string(offset.y));
        context->setFillColor(background_);
        context->fillRect(area);
    }

private:
    std::string name_;
    EventLog& log_;
    CColor background_;
};

// A MIDI control window stand-in: a window that is not a popup.
class ProbeMidiWindow : public AWindow {
public:
    explicit ProbeMidiWindow(EventLog& log) : log_(log) { setBounds(0, 0, 200, 120); }
    bool isPopup() override { return false; }
    void opened() override { log_.push_back("midi opened"); }
    void closed() override { log_.push_back("midi closed"); }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        context->setFillColor(CColor{40, 40, 48, 255});
        context->fillRect(rectAt(x, y));
        context->setFrameColor(CColor{255, 224, 0, 255});
        context->drawRect(CRect(x, y, x + getWidth() - 1, y + getHeight() - 1));
        context->setFontColor(CColor{255, 224, 0, 255});
        context->setFont(kNormalFontSmall, 12, kBoldFace);
        context->drawString("MIDI control", CRect(x + 4, y + 2, x + getWidth() - 8, y + 15), false,
                            kLeftText);
        APanel::draw(context, x, y);
    }

private:
    EventLog& log_;
};

// A root panel 400 x 300 holding a rack at (100, 50), 200 x 200, with a knob at (10, 10) in it,
// 40 x 40 (so at (110, 60) of the root). Components leave their panels as they are destroyed.
struct NestedTree {
    EventLog log;
    ProbePanel root{"root", log};
    ProbePanel rack{"rack", log};
    Probe knob{"knob", log};

    NestedTree() {
        root.setBounds(0, 0, 400, 300);
        rack.setBounds(100, 50, 200, 200);
        knob.setBounds(10, 10, 40, 40);
        rack.addComponent(&knob);
        root.addComponent(&rack);
    }
    ~NestedTree() { root.closeWindow(nullptr); }
};

// The widgets' facade with no plug-in behind it: names and display texts by id.
class FakeInstrument : public InstrumentInterface {
public:
    FakeInstrument() : InstrumentInterface(nullptr) {}
    const char* getParameterName(std::int32_t id) override {
        const auto it = names.find(id);
        return it != names.end() ? it->second.c_str() : "";
    }
    const char* getParameterDisplay(std::int32_t id) override {
        const auto it = displays.find(id);
        return it != displays.end() ? it->second.c_str() : nullptr;
    }
    std::map<std::int32_t, std::string> names;
    std::map<std::int32_t, std::string> displays;
};

} // namespace tw::gui::test
