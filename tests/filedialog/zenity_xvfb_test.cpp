// The message dialog of the built library shown by the real zenity on a private X server and
// answered with synthetic key presses. Skipped where Xvfb, zenity or xdotool is missing.
#include "filedialog/velffct_api.h"
#include "platform/dialogs/zenity_backend.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/xvfb/virtual_display.h"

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

using tw::test::onPath;
using tw::test::VirtualDisplay;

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
