// The editor of an instrument made in this process, in a real X11 window on a private X server,
// reached with xdotool as a user reaches it: menus open at their anchors on the screen and the
// release of the click that opened one chooses nothing; a jack's "Connect" submenu opens under
// the pointer; the pointer over the toolbar shows nothing of the panel below; the cord tension
// slider tells the host of no edit; a filter type set by the host unplugs the jack it hides.
// Screenshots of the open menus are written for a look. Skipped where Xvfb or xdotool is missing.
#include "editor/design/tarn_design_panel.h"
#include "editor/racks/modifiable_rack.h"
#include "editor/racks/panels_2u.h"
#include "editor/tarn_editor.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "editor/weaver_plugin.h"
#include "gui/cables/cable_rope.h"
#include "gui/cables/cable_set_view.h"
#include "gui/cables/jacks.h"
#include "gui/controls/choice.h"
#include "gui/controls/knob.h"
#include "gui/controls/midi_control_window.h"
#include "gui/frame_control.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"
#include "platform/gui/frame_impl.h"
#include "platform/gui/offscreen_context.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/xvfb/virtual_display.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// X11 last: its macros would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace weaver_test;

constexpr int kRow = tw::gui::MenuPopup::kRowHeight;

std::string str(CCoord v) {
    return std::to_string(static_cast<long>(v));
}

class EditorInputOnX11 : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!tw::test::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
        server_ = std::make_unique<tw::test::VirtualDisplay>("1280x800x24");
        if (server_->name().empty()) GTEST_SKIP() << "Xvfb did not start: no X server to test on";
        ::setenv("DISPLAY", server_->name().c_str(), 1);
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1016, 646, 0, 0, 0x808080);
        XMapWindow(x_, parent_);
        XSync(x_, False);

        AudioEffect* effect = tw::plugin::createWeaver(
            &hostCallback, tw::plugin::kInstrumentIdentity, &tw::editor::createTarnEditor);
        ASSERT_NE(effect, nullptr);
        weaver_.reset(static_cast<CWeaver*>(effect));
        editor_ = dynamic_cast<TarnEditor*>(weaver_->editorLink());
        ASSERT_NE(editor_, nullptr);
        ASSERT_TRUE(editor_->open(reinterpret_cast<void*>(parent_)));
        ASSERT_FALSE(editor_->getFrame()->isHeadless());
        for (AComponent* child : editor_->getRootPanel()->getChildren())
            if (auto* design = dynamic_cast<TarnDesignPanel*>(child))
                for (AComponent* inner : design->getChildren())
                    if (auto* rack = dynamic_cast<Rack2U*>(inner)) rack2U_ = rack;
        ASSERT_NE(rack2U_, nullptr);
        idleFor(400);
        host().calls.clear();
    }
    void TearDown() override {
        if (editor_ != nullptr) editor_->close();
        weaver_.reset();
        if (x_ != nullptr) XCloseDisplay(x_);
        ::unsetenv("DISPLAY");
        server_.reset();
        InstallFixture::TearDown();
    }

    void idleFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            weaver_->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // xdotool with its arguments, then the editor idles while the events arrive.
    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_TRUE(tw::test::runProgram(args));
        idleFor(300);
    }
    // The parent window lies at the screen's origin: window and screen points agree.
    static CPoint at(AComponent* c, int dx, int dy) {
        return CPoint(c->getGlobalX(true) + dx, c->getGlobalY(true) + dy);
    }
    void clickAt(CPoint p, const char* button = "1") {
        xdotool({"mousemove", str(p.x), str(p.y), "click", button});
    }
    // The mapped popup windows the server shows, as screen rectangles.
    std::vector<CRect> popupWindows() {
        XSync(x_, False);
        std::vector<CRect> out;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count) == 0)
            return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(x_, children[i], &a) == 0) continue;
            if (a.override_redirect && a.map_state == IsViewable)
                out.emplace_back(a.x, a.y, a.x + a.width, a.y + a.height);
        }
        if (children != nullptr) XFree(children);
        return out;
    }
    const tw::gui::MenuPopup* popup() const { return editor_->getFrame()->impl().popup.get(); }
    // The middle of entry i in the first column of the popup's level.
    CPoint entry(std::size_t level, int i) const {
        const CRect r = popup()->levels()[level].rect;
        return CPoint(r.left + 20, r.top + 1 + i * kRow + kRow / 2);
    }
    // The screen as the server shows it, over the editor's area, written as a PNG.
    void photograph(const char* png) {
        constexpr int kW = 1016;
        constexpr int kH = 646;
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), 0, 0, kW, kH, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                px[static_cast<std::size_t>(y) * kW + x] =
                    0xff000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y));
        XDestroyImage(image);
        auto* bitmap = new CBitmap(kW, kH, px.data());
        auto* shot = new COffscreenContext(nullptr, kW, kH);
        bitmap->draw(shot, CRect(0, 0, kW, kH));
        fs::create_directories(TW_EDITOR_SCREENSHOTS);
        EXPECT_TRUE(shot->writePng((std::string(TW_EDITOR_SCREENSHOTS) + "/" + png).c_str()));
        shot->forget();
        bitmap->forget();
    }
    std::vector<VstInt32> hostCalls(VstInt32 opcode) const {
        std::vector<VstInt32> out;
        for (const auto& c : host().calls)
            if (c.opcode == opcode) out.push_back(c.index);
        return out;
    }
    TarnFilterPanel* filter1() const {
        return dynamic_cast<TarnFilterPanel*>(rack2U_->getModule(0));
    }
    // Filter 1's cutoff knob bound to controller 21 and scrolled near the view's top, then
    // Ctrl-clicked: its MIDI control window (null when none opened).
    AMidiControlWindow* openCutoffMidiWindow() {
        editor_->getFacade()->setMidiController(40, 21);
        AKnob* cutoff = filter1()->getCutoffKnob();
        editor_->getRouter()->setScrollOffset(cutoff->getGlobalY(false) - 40);
        idleFor(100);
        const CPoint knob = at(cutoff, 27, 26);
        xdotool({"mousemove", str(knob.x), str(knob.y), "keydown", "ctrl", "click", "1", "keyup",
                 "ctrl"});
        return dynamic_cast<AMidiControlWindow*>(editor_->getRootPanel()->getWindow());
    }

    std::unique_ptr<tw::test::VirtualDisplay> server_;
    Display* x_ = nullptr;
    Window parent_ = 0;
    std::unique_ptr<CWeaver> weaver_;
    TarnEditor* editor_ = nullptr;
    Rack2U* rack2U_ = nullptr;
};

TEST_F(EditorInputOnX11, MenusOpenAtTheirAnchorsAndWaitForAChoice) {
    // The rack chooser from a click on slot 0's title strip; slot 1 is empty, so the second
    // entry (Filter 2) could be chosen.
    weaver_->setParameter(392, 6.0F);
    idleFor(100);
    ModulePanel* panel = rack2U_->getCurrent(0);
    clickAt(at(panel, 30, 4));
    ASSERT_EQ(editor_->getFrame()->getOpenMenu(), rack2U_->getChooser());
    std::vector<CRect> shown = popupWindows();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].getTopLeft(), at(panel, 0, 0));
    photograph("x11_rack_chooser.png");
    EXPECT_EQ(rack2U_->getCurrent(0), panel);
    EXPECT_FLOAT_EQ(weaver_->getParameter(391), 0.0F);
    xdotool({"key", "Escape"});
    EXPECT_TRUE(popupWindows().empty());
    EXPECT_EQ(rack2U_->getCurrent(0), panel);

    // The MIDI controller list of the cutoff knob's window, the knob near the view's top.
    TarnInterface* facade = editor_->getFacade();
    AMidiControlWindow* window = openCutoffMidiWindow();
    ASSERT_NE(window, nullptr);
    AChoice& list = window->getPanel().getList();
    clickAt(at(&list, 40, 8));
    ASSERT_EQ(editor_->getFrame()->getOpenMenu(), list.getMenu());
    shown = popupWindows();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].getTopLeft(), at(&list, 0, 0));
    photograph("x11_midi_list.png");
    EXPECT_EQ(facade->getMidiController(40), 21);
    clickAt(entry(0, 22));
    EXPECT_TRUE(popupWindows().empty());
    EXPECT_EQ(facade->getMidiController(40), 22);
}

TEST_F(EditorInputOnX11, AJacksConnectSubmenuOpensUnderThePointer) {
    ACableInput* input = filter1()->findInput(577);
    clickAt(at(input, 9, 9), "3");
    ASSERT_NE(editor_->getFrame()->getOpenMenu(), nullptr);
    std::vector<CRect> shown = popupWindows();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].getTopLeft(), at(input, 0, input->getHeight()));

    // Onto "Connect" and resting there: its submenu shows beside the row.
    const CPoint connect = entry(0, 0);
    xdotool({"mousemove", str(connect.x), str(connect.y)});
    shown = popupWindows();
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[1].top, shown[0].top);
    EXPECT_NEAR(shown[1].left, shown[0].right, 1);
    photograph("x11_jack_connect.png");
    xdotool({"key", "Escape"});
    EXPECT_TRUE(popupWindows().empty());
}

// The MIDI list and the rack chooser open with their first entry under the pointer, the jack
// menu just below it: a press that strays a pixel or three before its release leaves the menu
// open with nothing chosen.
TEST_F(EditorInputOnX11, AClickThatStraysAFewPixelsChoosesNothing) {
    // Press, stray by 1 and by 3 pixels each way, release: the menu stays open.
    const auto strayingClicks = [&](const char* name, CPoint p, const char* button) {
        for (const char* stray : {"1", "3"}) {
            SCOPED_TRACE(std::string(name) + ", " + stray + " px");
            xdotool({"mousemove", str(p.x), str(p.y), "mousedown", button, "mousemove_relative",
                     stray, stray, "mouseup", button});
            EXPECT_NE(editor_->getFrame()->getOpenMenu(), nullptr);
            EXPECT_EQ(popupWindows().size(), 1U);
            xdotool({"key", "Escape"});
            EXPECT_EQ(editor_->getFrame()->getOpenMenu(), nullptr);
        }
    };
    TarnInterface* facade = editor_->getFacade();
    const std::int32_t scroll = editor_->getFrameView()->getScrollOffset();
    AMidiControlWindow* window = openCutoffMidiWindow();
    ASSERT_NE(window, nullptr);
    strayingClicks("MIDI list", at(&window->getPanel().getList(), 40, 8), "1");
    EXPECT_EQ(facade->getMidiController(40), 21);

    editor_->getRouter()->setScrollOffset(scroll);
    idleFor(100);
    const float jack = weaver_->getParameter(577);
    strayingClicks("jack menu", at(filter1()->findInput(577), 9, 9), "3");
    EXPECT_FLOAT_EQ(weaver_->getParameter(577), jack);

    // Slot 0 emptied: the chooser's first entry, Filter 1, can be chosen.
    weaver_->setParameter(391, 99.0F);
    idleFor(100);
    const float slot = weaver_->getParameter(391);
    ModulePanel* empty = rack2U_->getCurrent(0);
    ASSERT_EQ(empty, rack2U_->getPlaceholder(0));
    strayingClicks("rack chooser", at(empty, 30, 4), "1");
    EXPECT_EQ(rack2U_->getCurrent(0), empty);
    EXPECT_FLOAT_EQ(weaver_->getParameter(391), slot);
}

TEST_F(EditorInputOnX11, TheToolbarShowsNothingOfThePanelAndTellsTheHostOfNoEdit) {
    xdotool({"mousemove", "700", "15"});
    idleFor(1300);
    EXPECT_EQ(editor_->getRootPanel()->getWindow(), nullptr);

    // The cord tension slider, dragged.
    const float stiffness = editor_->getRouter()->getCableStiffness();
    xdotool({"mousemove", "667", "17", "mousedown", "1", "mousemove", "676", "17", "mousemove",
             "686", "17", "mouseup", "1"});
    EXPECT_NE(editor_->getRouter()->getCableStiffness(), stiffness);
    EXPECT_TRUE(hostCalls(audioMasterBeginEdit).empty());
    EXPECT_TRUE(hostCalls(audioMasterEndEdit).empty());
}

TEST_F(EditorInputOnX11, AFilterTypeFromTheHostUnplugsTheJackItHides) {
    weaver_->setParameter(433, 0.0F);
    weaver_->setParameter(573, 99.0F); // LFO 2 sine on Filter 1's resonance modulation
    idleFor(700);
    weaver_->setParameter(433, 0.3333F);
    idleFor(1200);
    EXPECT_FLOAT_EQ(weaver_->getParameter(573), -1.0F);
    CableSetView* cords = editor_->getRootPanel()->getCableSet();
    for (std::int32_t i = 0; i < cords->getCount(); ++i) {
        const CablePoint& p = cords->getCord(i)->point(0);
        EXPECT_FALSE(p.x == 10 && p.y == 10) << i;
    }
    photograph("x11_filter_type_changed.png");
}

} // namespace
