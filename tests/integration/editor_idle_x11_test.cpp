// The instrument's editor at rest in a real X11 window: the test host opens it in its own window
// on a private X server and idles it as a host does, while every byte the editor sends to the
// server is counted. Once its cords have settled, an idle editor sends nothing. A host that
// hides the editor by unmapping its window (without closing the editor) gets nothing drawn,
// whatever changes meanwhile; mapped again, the editor shows the changes. The bytes per second
// and the CPU time of the host and of the X server at rest are printed.
// Skipped where Xvfb is missing.
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/vsthost/vst_test_host.h"
#include "tests/support/xvfb/virtual_display.h"
#include "tests/support/xvfb/x_traffic_counter.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

// X11 last: its macros would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace weaver_test;
using tw::test::VstTestHost;
using Clock = std::chrono::steady_clock;

// User and system CPU time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The fields after the command's closing bracket; utime and stime are the 12th and 13th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class EditorIdleOnX11 : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        if (!tw::test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<tw::test::VirtualDisplay>("1280x800x24");
        if (server_->name().empty()) GTEST_SKIP() << "Xvfb did not start: no X server to test on";
        ::setenv("DISPLAY", server_->name().c_str(), 1);
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        counter_ = std::make_unique<tw::test::XTrafficCounter>(server_->name());
        ASSERT_FALSE(counter_->name().empty());
        // The editor talks to the server through the counter.
        ::setenv("DISPLAY", counter_->name().c_str(), 1);
    }
    void TearDown() override {
        if (x_ != nullptr) XCloseDisplay(x_);
        ::unsetenv("DISPLAY");
        counter_.reset();
        server_.reset();
        InstallFixture::TearDown();
    }
    // The host's idle calls, about 30 a second, for ms milliseconds; the CPU time spent inside
    // them is added up.
    void idleFor(VstTestHost& host, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const double before = threadCpuSeconds();
            host.dispatch(effEditIdle);
            idleCpu_ += threadCpuSeconds() - before;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }
    static double threadCpuSeconds() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    // The pixels of a square of the window as the server shows them.
    std::vector<unsigned long> pixels(Window w, int x, int y, int size) {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(x_, w, x, y, static_cast<unsigned>(size),
                                  static_cast<unsigned>(size), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int row = 0; row < size; ++row)
            for (int column = 0; column < size; ++column)
                out.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
        return out;
    }

    std::unique_ptr<tw::test::VirtualDisplay> server_;
    std::unique_ptr<tw::test::XTrafficCounter> counter_;
    Display* x_ = nullptr;
    double idleCpu_ = 0.0;
};

TEST_F(EditorIdleOnX11, SendsNothingAtRestNorWhileHiddenAndShowsTheChangesWhenMappedAgain) {
    VstTestHost host;
    ASSERT_TRUE(host.load(TW_PLUGIN_INSTRUMENT)) << host.error();
    ASSERT_NE(host.instantiate(), nullptr);
    const Window parent =
        XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1016, 646, 0, 0, 0x808080);
    XMapWindow(x_, parent);
    XSync(x_, False);
    // A cord that swings as the editor opens: Envelope 1 into Filter 1.
    host.setParameter(577, 51.0F);
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
    idleFor(host, 6000); // the cords settle

    const std::uint64_t bytesBefore = counter_->clientBytes();
    const double hostBefore = cpuSeconds(::getpid());
    const double serverBefore = cpuSeconds(server_->pid());
    idleCpu_ = 0.0;
    idleFor(host, 10'000);
    const std::uint64_t atRest = counter_->clientBytes() - bytesBefore;
    // Percent of one core over the 10 s.
    std::printf("at rest over 10 s: %.1f bytes/s to the X server; CPU: host %.2f %% (of it the "
                "editor's idle calls %.2f %%), X server %.2f %%\n",
                atRest / 10.0, (cpuSeconds(::getpid()) - hostBefore) * 10.0, idleCpu_ * 10.0,
                (cpuSeconds(server_->pid()) - serverBefore) * 10.0);
    EXPECT_EQ(atRest, 0u);

    // LFO 2's rate knob, in view at the opening scroll.
    constexpr int kKnobX = 817;
    constexpr int kKnobY = 347;
    constexpr int kKnobSize = 44;
    const auto before = pixels(parent, kKnobX, kKnobY, kKnobSize);
    XUnmapWindow(x_, parent);
    XSync(x_, False);
    idleFor(host, 500); // the editor hears of it
    const std::uint64_t hiddenBefore = counter_->clientBytes();
    for (int step = 0; step < 30; ++step) {
        host.setParameter(230, static_cast<float>(step % 10) / 10.0F);
        idleFor(host, 100);
    }
    host.setParameter(230, 1.0F);
    idleFor(host, 500);
    EXPECT_EQ(counter_->clientBytes() - hiddenBefore, 0u);

    XMapWindow(x_, parent);
    XSync(x_, False);
    idleFor(host, 500);
    EXPECT_GT(counter_->clientBytes() - hiddenBefore, 1016u * 600u * 4u); // drawn whole
    EXPECT_NE(pixels(parent, kKnobX, kKnobY, kKnobSize), before);

    host.dispatch(effEditClose);
    host.close();
    XDestroyWindow(x_, parent);
}

} // namespace
