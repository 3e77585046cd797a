// The message dialog of the built library shown by the real zenity on a private X server and
// answered with synthetic key presses. Skipped where Xvfb, zenity or xdotool is missing.
#include "filedialog/velffct_api.h"
#include "platform/dialogs/zenity_backend.h"
#include "tests/platform/temp_dir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// An X server on a display number it chooses itself; stopped by the destructor.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3); // Xvfb writes its number here
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb",    "-displayfd", "3",          "-nolisten", "tcp",
                              "-screen", "0",          "800x600x24", nullptr};
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Bounded wait for the display number.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 200) <= 0) continue;
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A private display with the library loaded; dialogs are answered by pressing a key in the
// window of a given title. If the key does not end the dialog, the display is stopped, which
// ends zenity too, so no wait is unbounded.
class ZenityOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "zenity", "xdotool", "timeout"})
            if (!onPath(tool))
                GTEST_SKIP() << tool << " is not installed: no private display for a real dialog";
        display_ = std::make_unique<VirtualDisplay>();
        if (display_->name().empty())
            GTEST_SKIP() << "Xvfb did not start: no private display for a real dialog";
        x_ = std::make_unique<ScopedEnv>("DISPLAY", display_->name().c_str());
        lib_ = ::dlopen(TW_VELFFCT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << ::dlerror();
    }
    void TearDown() override {
        if (lib_ != nullptr) ::dlclose(lib_);
        display_.reset();
    }

    template <typename Fn> Fn get(const char* name) {
        return reinterpret_cast<Fn>(::dlsym(lib_, name));
    }

    // Runs dialog() while another thread presses key in the window titled title.
    template <typename Dialog> auto answer(const char* title, const char* key, Dialog dialog) {
        std::atomic<bool> answered{false};
        std::atomic<bool> gaveUp{false};
        std::thread presser([&] {
            std::string pattern = escapeRegex(title);
            pattern.insert(pattern.begin(), '^');
            pattern += '$';
            for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
                platform::dialogs::spawnAndCollect({"timeout", "20", "xdotool", "search", "--sync",
                                                    "--onlyvisible", "--name", pattern,
                                                    "windowfocus", "--sync", "key", key});
                for (int i = 0; i < 50 && !answered; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!answered) {
                gaveUp = true;
                display_->stop();
            }
        });
        auto result = dialog();
        answered = true;
        presser.join();
        EXPECT_FALSE(gaveUp) << "the dialog did not take the key " << key;
        return result;
    }

    static std::string escapeRegex(const std::string& s) {
        std::string out;
        for (const char c : s) {
            if (std::string_view(".[]()*+?^$|\\{}").find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
        return out;
    }

private:
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<ScopedEnv> x_;
    ScopedEnv noWayland_{"WAYLAND_DISPLAY", nullptr};
    ScopedEnv noScript_{"VELMORA_DIALOG_SCRIPT", nullptr};
    void* lib_ = nullptr;
};

} // namespace

TEST_F(ZenityOnXvfb, MessageDialogAnsweredWithKeys) {
    auto showDialog = get<ShowDialogFn>("ShowDialog");
    ASSERT_NE(showDialog, nullptr);
    struct Case {
        const char* key;
        const char* right;
        int result;
    };
    const Case cases[] = {{"Return", "Cancel", 1}, {"Escape", "Cancel", 0}, {"Return", nullptr, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const int result = answer("Tarn Weave test", c.key, [&] {
            return showDialog(0, "Tarn Weave test", "Press a key", "OK", c.right);
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(ZenityOnXvfb, SaveDialogConfirmsTheProposedName) {
    auto saveEx = get<ShowSaveDialogExFn>("ShowSaveDialogEx");
    ASSERT_NE(saveEx, nullptr);
    const DialogPathResult* r = answer("Export the current bank...", "Return", [&] {
        return saveEx(".twb", "Tarn Weave Preset File (*.twb)|*.twb||");
    });
    ASSERT_NE(r, nullptr);
    // No folder is given, so the dialog starts in the current one.
    EXPECT_EQ(std::string(r->directory), std::filesystem::current_path().string());
    EXPECT_STREQ(r->fileName, ".twb.twb");
}
