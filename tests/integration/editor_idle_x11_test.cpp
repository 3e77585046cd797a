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
#include <memory>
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
    // The instrument, made.
    static void instantiate(VstTestHost& host) {
        ASSERT_TRUE(host.load(TW_PLUGIN_INSTRUMENT)) << host.error();
        ASSERT_NE(host.instantiate(), nullptr);
    }
    // A host's window for an editor, mapped at the screen's origin.
    Window hostWindow() {
        const Window w =
            XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1016, 646, 0, 0, 0x808080);
        XMapWindow(x_, w);
        XSync(x_, False);
        return w;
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
    ASSERT_NO_FATAL_FAILURE(instantiate(host));
    const Window parent = hostWindow();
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

// What a change costs: an automated knob whose value a slider elsewhere in the panel mirrors
// (out of view) sends its own small area, not the rectangle spanning both; a value popup that
// opened over a resting pointer is sent once, not at every idle. The figures are printed.
TEST_F(EditorIdleOnX11, AnAutomatedKnobAndAHoveredOneSendLittle) {
    VstTestHost host;
    ASSERT_NO_FATAL_FAILURE(instantiate(host));
    XWarpPointer(x_, None, DefaultRootWindow(x_), 0, 0, 0, 0, 1200, 780); // off the editor
    const Window parent = hostWindow();
    ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
    idleFor(host, 6000); // the cords settle

    // Amplifier 1's attack, automated 30 times a second for 5 s.
    const VstInt32 attack = parameter("TEMPS_ATTAQUE_VCA1");
    std::uint64_t before = counter_->clientBytes();
    const auto start = Clock::now();
    for (int step = 0; step < 150; ++step) {
        host.setParameter(attack, static_cast<float>(step % 30) / 30.0F);
        idleFor(host, 1); // one idle, then 33 ms
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double automated = static_cast<double>(counter_->clientBytes() - before) / seconds;

    // The pointer resting on LFO 2's rate knob (at 817, 347, 44 pixels wide): its popup opens
    // left of it and below, then the idle goes on for 5 s.
    XWarpPointer(x_, None, DefaultRootWindow(x_), 0, 0, 0, 0, 817 + 22, 347 + 22);
    XSync(x_, False);
    idleFor(host, 1500);
    const auto popupArea = pixels(parent, 817 - 192 + 100, 347 + 44 + 8, 8);
    ASSERT_FALSE(popupArea.empty());
    const unsigned long popupColour = (224UL << 16) | (208UL << 8) | 160UL;
    EXPECT_EQ(popupArea.front(), popupColour) << "the knob's value popup is not open";
    before = counter_->clientBytes();
    idleFor(host, 5000);
    const double hovering = static_cast<double>(counter_->clientBytes() - before) / 5.0;

    std::printf("to the X server: VCA 1 attack automated 30 times a second: %.0f bytes/s; "
                "pointer resting on a knob with its popup open: %.0f bytes/s\n",
                automated, hovering);
    EXPECT_LE(automated, 1'000'000.0);
    EXPECT_LE(hovering, 64.0 * 1024.0);

    host.dispatch(effEditClose);
    host.close();
    XDestroyWindow(x_, parent);
}

// A host that hides editors (unmaps their windows) without closing them idles them all the
// same: eight hidden editors send nothing, and the CPU their idle calls take is printed beside
// the host's CPU with the same eight instances and no editor.
TEST_F(EditorIdleOnX11, EightHiddenEditorsSendNothing) {
    constexpr int kInstances = 8;
    std::vector<std::unique_ptr<VstTestHost>> hosts;
    for (int i = 0; i < kInstances; ++i) {
        hosts.push_back(std::make_unique<VstTestHost>());
        ASSERT_NO_FATAL_FAILURE(instantiate(*hosts.back()));
    }
    constexpr int kMeasureMs = 10'000;
    double hostBefore = cpuSeconds(::getpid());
    std::this_thread::sleep_for(std::chrono::milliseconds(kMeasureMs));
    const double withoutEditors = (cpuSeconds(::getpid()) - hostBefore) * 1e5 / kMeasureMs;

    std::vector<Window> parents;
    for (auto& host : hosts) {
        parents.push_back(hostWindow());
        ASSERT_EQ(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parents.back())), 1);
    }
    // All idled as a host idles them, 30 times a second.
    const auto idleAll = [&](int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const double before = threadCpuSeconds();
            for (auto& host : hosts)
                host->dispatch(effEditIdle);
            idleCpu_ += threadCpuSeconds() - before;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    };
    idleAll(1000);
    for (const Window w : parents)
        XUnmapWindow(x_, w);
    XSync(x_, False);
    idleAll(1000); // the editors hear of it
    const std::uint64_t bytesBefore = counter_->clientBytes();
    hostBefore = cpuSeconds(::getpid());
    const double serverBefore = cpuSeconds(server_->pid());
    idleCpu_ = 0.0;
    idleAll(kMeasureMs);
    const double hidden = (cpuSeconds(::getpid()) - hostBefore) * 1e5 / kMeasureMs;
    std::printf("%d instances, CPU of the host in %% of a core: %.2f without editors, %.2f with "
                "their editors hidden (of it the idle calls %.2f); X server %.2f\n",
                kInstances, withoutEditors, hidden, idleCpu_ * 1e5 / kMeasureMs,
                (cpuSeconds(server_->pid()) - serverBefore) * 1e5 / kMeasureMs);
    EXPECT_EQ(counter_->clientBytes() - bytesBefore, 0u);

    for (std::size_t i = 0; i < hosts.size(); ++i) {
        hosts[i]->dispatch(effEditClose);
        hosts[i]->close();
        XDestroyWindow(x_, parents[i]);
    }
}

} // namespace
