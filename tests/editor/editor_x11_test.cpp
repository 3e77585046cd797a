// The plug-in's editor in a real X11 window: a host loads the instrument build, asks for the
// editor's rectangle, opens it in its own window on a private X server, idles it, photographs
// it, and closes and opens it again twenty times (the sanitizer build reports any leak).
// Skipped where Xvfb is missing.
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/vsthost/vst_test_host.h"

#include "platform/gui/bitmap.h"
#include "platform/gui/offscreen_context.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// X11 last: its macros would clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace weaver_test;
using tw::test::VstTestHost;

// Xvfb on a display number of its own choosing, stopped with the object; empty name when it did
// not start.
class PrivateServer {
public:
    PrivateServer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",    "-displayfd", "3",           "-nolisten", "tcp",
                              "-screen", "0",          "1280x800x24", nullptr};
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&p, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            name_ += c;
        ::close(fds[0]);
        if (!name_.empty()) name_ = ":" + name_;
    }
    ~PrivateServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

int childWindows(Display* x, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &count) == 0) return -1;
    if (children != nullptr) XFree(children);
    return static_cast<int>(count);
}

class EditorOnX11 : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        server_ = std::make_unique<PrivateServer>();
        if (server_->name().empty()) GTEST_SKIP() << "Xvfb did not start: no X server to test on";
        ::setenv("DISPLAY", server_->name().c_str(), 1);
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override {
        if (x_ != nullptr) XCloseDisplay(x_);
        ::unsetenv("DISPLAY");
        server_.reset();
        InstallFixture::TearDown();
    }
    void idleFor(VstTestHost& host, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            host.dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The window's pixels as the server shows them, written as a PNG; the pixel at probe.
    std::uint32_t photograph(Window w, int width, int height, const std::string& png, int probeX,
                             int probeY) {
        XImage* image = XGetImage(x_, w, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                px[static_cast<std::size_t>(y) * width + x] =
                    0xff000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y));
        const auto probe = static_cast<std::uint32_t>(XGetPixel(image, probeX, probeY));
        XDestroyImage(image);
        auto* bitmap = new CBitmap(width, height, px.data());
        auto* shot = new COffscreenContext(nullptr, width, height);
        bitmap->draw(shot, CRect(0, 0, width, height));
        fs::create_directories(TW_EDITOR_SCREENSHOTS);
        EXPECT_TRUE(shot->writePng((std::string(TW_EDITOR_SCREENSHOTS) + "/" + png).c_str()));
        shot->forget();
        bitmap->forget();
        return probe & 0xffffffu;
    }

    std::unique_ptr<PrivateServer> server_;
    Display* x_ = nullptr;
};

TEST_F(EditorOnX11, OpensInTheHostsWindowAndClosesAgainTwentyTimes) {
    VstTestHost host;
    ASSERT_TRUE(host.load(TW_PLUGIN_INSTRUMENT)) << host.error();
    AEffect* effect = host.instantiate();
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->flags & effFlagsHasEditor, 0);

    ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    EXPECT_EQ(width, 1016);
    EXPECT_EQ(height, 646);

    constexpr unsigned long kHostGrey = 0x808080;
    const Window parent =
        XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, kHostGrey);
    XMapWindow(x_, parent);
    XSync(x_, False);
    void* handle = reinterpret_cast<void*>(parent);

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, handle), 1);
        XSync(x_, False);
        EXPECT_EQ(childWindows(x_, parent), 1);
        idleFor(host, round == 0 ? 600 : 40);
        if (round == 0) {
            // Inside the patch panel, away from any drawn module: not the host's grey.
            const std::uint32_t probe =
                photograph(parent, width, height, "editor_x11.png", 500, 200);
            EXPECT_NE(probe, kHostGrey);
        }
        host.dispatch(effEditClose);
        XSync(x_, False);
        EXPECT_EQ(childWindows(x_, parent), 0);
    }
    // Parameter notices and idles while closed go nowhere.
    host.setParameter(10, 0.5f);
    host.dispatch(effEditIdle);
    host.close();
    XDestroyWindow(x_, parent);
}

} // namespace
