// A frame in a real X11 window on a private X server: embedded in a parent window, reached by
// synthetic clicks, keys and wheel turns (xdotool), and photographed from the server.
// Skipped where Xvfb or xdotool is missing.
#include "platform/gui/gui_kit.h"
#include "tests/gui_kit/gui_test.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/xvfb/virtual_display.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// X11 last: its macros (None, Bool) would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using gui_test::Listener;

using Clock = std::chrono::steady_clock;

struct WheelCounter : CView {
    explicit WheelCounter(const CRect& r) : CView(r) {}
    bool onWheel(CDrawContext*, const CPoint&, float distance) override {
        turns.push_back(distance);
        return true;
    }
    std::vector<float> turns;
};

constexpr CColor kPanel{40, 44, 52, 255};

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!tw::test::onPath(tool))
                GTEST_SKIP() << tool << " is not installed: no private X server to test on";
        server_ = std::make_unique<tw::test::VirtualDisplay>("640x480x24");
        if (server_->name().empty()) GTEST_SKIP() << "Xvfb did not start";
        display_env_ = std::make_unique<ScopedEnv>("DISPLAY", server_->name().c_str());
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 400, 300, 0, 0, 0x808080);
        XMapWindow(x_, parent_);
        XSync(x_, False);
    }
    void TearDown() override {
        if (frame_ != nullptr) frame_->forget();
        if (x_ != nullptr) XCloseDisplay(x_);
    }

    // Idles the frame as a host would until done() or 5 s pass.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            frame_->idle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void idleFor(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            frame_->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return tw::test::runProgram(args);
    }
    std::string win() const { return std::to_string(parent_); }

    // What the server shows of a window, as the kit's pixels, also written as a PNG.
    CColor grab(Window w, int width, int height, const char* png, CPoint probe) {
        XImage* image = XGetImage(x_, w, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return CColor{0, 0, 0, 0};
        std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                px[static_cast<std::size_t>(y) * width + x] =
                    0xff000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y));
        XDestroyImage(image);
        auto* bitmap = new CBitmap(width, height, px.data());
        auto* shot = new COffscreenContext(nullptr, width, height);
        bitmap->draw(shot, CRect(0, 0, width, height));
        std::filesystem::create_directories(TW_GUI_SCREENSHOTS);
        EXPECT_TRUE(shot->writePng((std::string(TW_GUI_SCREENSHOTS) + "/" + png).c_str()));
        const CColor c = shot->getPoint(probe);
        shot->forget();
        bitmap->forget();
        return c;
    }

    std::unique_ptr<tw::test::VirtualDisplay> server_;
    std::unique_ptr<ScopedEnv> display_env_;
    Display* x_ = nullptr;
    Window parent_ = 0;
    CFrame* frame_ = nullptr;
    Listener listener_;
};

TEST_F(RealWindow, ClicksKeysAndWheelReachTheViewsAndThePixelsReachTheScreen) {
    frame_ = new CFrame(CRect(0, 0, 320, 200), reinterpret_cast<void*>(parent_), nullptr);
    ASSERT_FALSE(frame_->isHeadless());
    CBitmap* panel = gui_test::makeSolid(320, 200, kPanel);
    frame_->setBackground(panel);
    panel->forget();
    CBitmap* strip = gui_test::makeStrip(2, 40, 30);
    auto* button = new COnOffButton(CRect(20, 20, 60, 50), &listener_, 1500, strip);
    strip->forget();
    auto* menu = new COptionMenu(CRect(100, 20, 160, 40), &listener_, 9110);
    for (const char* t : {"All", " 1", " 2", " 3"})
        menu->addEntry(t);
    menu->setFontColor(CColor{255, 224, 0, 255});
    auto* field = new CTextEdit(CRect(20, 100, 200, 120), &listener_, 22, "Init");
    auto* wheel = new WheelCounter(CRect(220, 100, 300, 180));
    for (CView* v : std::vector<CView*>{button, menu, field, wheel})
        frame_->addView(v);
    idleFor(300);

    // A click on the button, through the X server.
    ASSERT_TRUE(xdotool({"mousemove", "--window", win(), "40", "35", "click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return !listener_.values.empty(); }));
    EXPECT_EQ(listener_.controls.front(), button);
    EXPECT_EQ(listener_.values.front(), 1.0f);
    idleFor(100);
    EXPECT_TRUE(gui_test::sameRgb(grab(parent_, 320, 200, "x11_frame.png", CPoint(40, 35)),
                                  gui_test::frameColor(1)));
    CCoord x = -1;
    CCoord y = -1;
    EXPECT_TRUE(frame_->getPosition(x, y));
    EXPECT_EQ(CPoint(x, y), CPoint(0, 0));

    // The option menu pops up in a window of its own, below the menu view, and takes a click.
    listener_.controls.clear();
    ASSERT_TRUE(xdotool({"mousemove", "--window", win(), "130", "30", "click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return frame_->getOpenMenu() == menu; }));
    idleFor(150);
    grab(DefaultRootWindow(x_), 400, 300, "x11_menu.png", CPoint());
    ASSERT_TRUE(xdotool({"mousemove", "--window", win(), "120", "86"}));
    idleFor(100);
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return !listener_.controls.empty(); }));
    EXPECT_EQ(listener_.controls.front(), menu);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_EQ(frame_->getOpenMenu(), nullptr);

    // A click on the text field takes the keyboard; typed keys and Return edit and report it.
    listener_.controls.clear();
    ASSERT_TRUE(xdotool({"mousemove", "--window", win(), "150", "110", "click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return field->isEditing(); }));
    idleFor(50);
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "_ab"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(pumpUntil([&] { return !listener_.controls.empty(); }));
    EXPECT_EQ(listener_.controls.front(), field);
    EXPECT_STREQ(field->getText(), "Init_ab");

    // Wheel steps are buttons 4 (up) and 5 (down).
    ASSERT_TRUE(xdotool({"mousemove", "--window", win(), "250", "150", "click", "4"}));
    ASSERT_TRUE(xdotool({"click", "5"}));
    ASSERT_TRUE(pumpUntil([&] { return wheel->turns.size() == 2; }));
    EXPECT_EQ(wheel->turns, (std::vector<float>{1.0f, -1.0f}));
}

TEST_F(RealWindow, AWindowTheHostDestroysLeavesTheFrameQuiet) {
    frame_ = new CFrame(CRect(0, 0, 100, 80), reinterpret_cast<void*>(parent_), nullptr);
    ASSERT_FALSE(frame_->isHeadless());
    idleFor(100);
    XDestroyWindow(x_, parent_);
    XSync(x_, False);
    auto* late = new CView(CRect(10, 10, 20, 20));
    frame_->addView(late);
    idleFor(100); // draws and shows into a window that is gone: no error ends the process
    late->redraw();
    EXPECT_TRUE(frame_->setSize(120, 90));
    frame_->idle();
}

// A host may hide the editor by unmapping a window above the frame's, or cover it with another
// window: the frame hears of it, draws nothing meanwhile, and draws itself whole once it can be
// seen again.
TEST_F(RealWindow, AFrameKnowsWhenItsWindowCanBeSeen) {
    // The host's window inside a top-level window of its own, as hosts embed editors.
    const Window top = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 300, 200, 0, 0, 0);
    const Window host = XCreateSimpleWindow(x_, top, 10, 10, 200, 150, 0, 0, 0x808080);
    XMapWindow(x_, host);
    XSync(x_, False);
    frame_ = new CFrame(CRect(0, 0, 120, 90), reinterpret_cast<void*>(host), nullptr);
    ASSERT_FALSE(frame_->isHeadless());
    CBitmap* panel = gui_test::makeSolid(120, 90, kPanel);
    frame_->setBackground(panel);
    panel->forget();
    idleFor(100);
    EXPECT_FALSE(frame_->isViewable()); // the top-level is not mapped yet

    XMapWindow(x_, top);
    XSync(x_, False);
    ASSERT_TRUE(pumpUntil([&] { return frame_->isViewable(); }));
    idleFor(100);
    EXPECT_TRUE(gui_test::sameRgb(grab(host, 120, 90, "x11_shown.png", CPoint(60, 45)), kPanel));

    // Unmapped far above the frame's window: nothing is drawn into it.
    XUnmapWindow(x_, top);
    XSync(x_, False);
    ASSERT_TRUE(pumpUntil([&] { return !frame_->isViewable(); }));
    auto* late = new CView(CRect(10, 10, 30, 30));
    frame_->addView(late);
    idleFor(100);
    EXPECT_TRUE(late->isDirty());
    EXPECT_TRUE(frame_->getLastRedrawn().empty());

    // Mapped again: drawn whole.
    XMapWindow(x_, top);
    XSync(x_, False);
    ASSERT_TRUE(pumpUntil([&] { return frame_->isViewable(); }));
    EXPECT_FALSE(late->isDirty());

    // Wholly covered by another window, then uncovered.
    const Window cover = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 400, 300, 0, 0, 0);
    XMapRaised(x_, cover);
    XSync(x_, False);
    ASSERT_TRUE(pumpUntil([&] { return !frame_->isViewable(); }));
    XUnmapWindow(x_, cover);
    XSync(x_, False);
    ASSERT_TRUE(pumpUntil([&] { return frame_->isViewable(); }));
    idleFor(100);
    EXPECT_TRUE(
        gui_test::sameRgb(grab(host, 120, 90, "x11_uncovered.png", CPoint(60, 45)), kPanel));
    frame_->forget();
    frame_ = nullptr;
    XDestroyWindow(x_, cover);
    XDestroyWindow(x_, top);
}

TEST_F(RealWindow, AWindowIdThatIsNoWindowGivesAHeadlessFrame) {
    frame_ = new CFrame(CRect(0, 0, 50, 50), reinterpret_cast<void*>(0x7fffff0), nullptr);
    EXPECT_TRUE(frame_->isHeadless());
    frame_->idle();
}

} // namespace
