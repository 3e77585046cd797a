/*
 * Sends message and file requests through the dialog calls and checks the button index or path
 * that comes back, using scripted answers first and zenity after. Button indexes start at zero,
 * and -1 stands for no button at all. The steps that turn an answer into a button, a request into
 * an argument vector and an exit status into a button are also called directly, so those checks
 * need no display. The back end and the environment belong to the whole process, so tests set them
 * through scoped objects. The last test covers the process launcher by itself.
 */
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/scripted_backend.h"
#include "platform/dialogs/zenity_backend.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace dlg = platform::dialogs;

namespace {

// Cancelling this request gives 1, the index of "No", so a test that must tell a cancel from a
// real "No" sets cancelButton to -1. The tags in the text show whether it travels unchanged.
dlg::MessageRequest twoButtons() {
    dlg::MessageRequest r;
    r.caption = "Delete";
    r.text = "Delete the bank <b>Mine</b>?";
    r.buttons = {"Yes", "No"};
    r.defaultButton = 0;
    r.cancelButton = 1;
    return r;
}

// Directory and file name are kept apart and should come out joined as /banks/Mine.twb. The
// default extension is written without its dot. Tests that need an open dialog reuse this and
// clear save.
dlg::FileRequest saveRequest() {
    dlg::FileRequest r;
    r.save = true;
    r.title = "Export the current bank...";
    r.directory = "/banks";
    r.fileName = "Mine.twb";
    r.filterName = "Tarn Weave Preset File (*.twb)";
    r.filterPattern = "*.twb";
    r.defaultExtension = "twb";
    return r;
}

// Installs a back end for one test and restores the default one after it.
struct Installed {
    // Only the address is handed over, so the back end has to be declared before this object.
    // Destruction in reverse order then resets the pointer while the back end still exists.
    explicit Installed(dlg::Backend& b) { dlg::setBackend(&b); }
    ~Installed() { dlg::setBackend(nullptr); }
};

} // namespace

TEST(ScriptedDialogs, MessageAnswers) {
    struct Case {
        const char* answer;
        int defaultButton;
        int cancelButton;
        int expected;
    };
    // Numbers in answers count from one and results from zero, so "button 2" gives 1. An answer
    // that picks no button, such as "button x", an unknown label, a file path or an empty string,
    // falls back to cancelButton. Spaces around an answer are ignored.
    const Case cases[] = {
        {"enter", 0, 1, 0},         {"enter", 1, -1, 1},    {"escape", 0, 1, 1},
        {"cancel", 0, -1, -1},      {"button 1", 0, 1, 1},  {"button 2", 0, 1, 1},
        {"button x", 0, -1, -1},    {"label No", 0, -1, 1}, {"label Maybe", 0, -1, -1},
        {"  label Yes ", 1, -1, 0}, {"file /x", 0, 1, 1},   {"", 0, -1, -1},
    };
    for (const auto& c : cases) {
        auto request = twoButtons();
        request.defaultButton = c.defaultButton;
        request.cancelButton = c.cancelButton;
        EXPECT_EQ(dlg::answerMessage(c.answer, request), c.expected) << '"' << c.answer << '"';
    }
}

TEST(ScriptedDialogs, FileAnswers) {
    struct Case {
        bool save;
        const char* name;
        const char* answer;
        std::optional<std::string> expected;
    };
    // A relative answer is placed under the request's directory and an absolute one is used as it
    // is. When saving, a name that already has an extension keeps it, so sub/New.bank does not
    // become New.bank.twb. An answer meant for a message, like "button 0", cancels a file dialog.
    const Case cases[] = {
        {true, "Mine.twb", "enter", "/banks/Mine.twb"},
        {true, "Mine", "enter", "/banks/Mine.twb"}, // saved names take the extension
        {true, ".twb", "enter", "/banks/.twb.twb"}, // a bare extension is no extension
        {true, "*.twb", "enter", std::nullopt},     // nothing proposed to confirm
        {false, "*.twb", "file /other/Old.TWB", "/other/Old.TWB"},
        {false, "*.twb", "file Old", "/banks/Old"}, // opened names are taken as they are
        {true, "x", "file sub/New.bank", "/banks/sub/New.bank"},
        {false, "x", "escape", std::nullopt},
        {false, "x", "button 0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto request = saveRequest();
        request.save = c.save;
        request.fileName = c.name;
        // A new back end for each row keeps the recorded requests at one, so the size check below
        // holds for every case.
        dlg::ScriptedBackend backend({c.answer});
        Installed installed(backend);
        EXPECT_EQ(dlg::showFile(request), c.expected) << c.name << " / " << c.answer;
        // The request is recorded even when the answer cancels it. ASSERT stops here on a wrong
        // size, before element 0 is read.
        ASSERT_EQ(backend.files().size(), 1u);
        EXPECT_EQ(backend.files()[0].title, request.title);
    }
}

TEST(ScriptedDialogs, BackendRecordsRequestsAndRunsOutToCancel) {
    // Comments and blank entries are no answers, which leaves two: "label No" for the first
    // message and "enter" for the alert.
    dlg::ScriptedBackend backend({"# comment", "", "label No", "enter"});
    Installed installed(backend);
    EXPECT_EQ(dlg::showMessage(twoButtons()), 1);
    dlg::showAlert("Alert", "Your Tarn Weave is not correcty installed");
    // Capture starts only now, so text found on stderr must come from the call that had no answer
    // left.
    testing::internal::CaptureStderr();
    EXPECT_EQ(dlg::showMessage(twoButtons()), 1); // no answer left: cancelled
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Delete the bank <b>Mine</b>?"), std::string::npos) << err;

    // The alert is recorded in the same list as the two messages, as a request whose single button
    // is "OK".
    ASSERT_EQ(backend.messages().size(), 3u);
    EXPECT_EQ(backend.messages()[1].caption, "Alert");
    EXPECT_EQ(backend.messages()[1].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(backend.unusedAnswers(), 0u);
}

TEST(ScriptedDialogs, ScriptFileIsConsumedAcrossBackendsAndLogged) {
    TempDir dir;
    writeFile(dir / "script", "label No\n# skipped\nfile /tmp/a.twb\nenter\n");
    // No back end is installed in this test; the environment variable alone makes showMessage take
    // its answer from the script.
    ScopedEnv script("VELMORA_DIALOG_SCRIPT", (dir / "script").c_str());
    ScopedEnv log("VELMORA_DIALOG_LOG", (dir / "log").c_str());

    EXPECT_EQ(dlg::showMessage(twoButtons()), 1);
    // A second, independent reader of the same script sees what is left.
    dlg::FileScriptBackend other(dir / "script");
    // The first call removed its line from the script file itself, so this reader starts at the
    // comment, skips it and takes the file answer.
    EXPECT_EQ(other.file(saveRequest()), "/tmp/a.twb");
    dlg::showAlert("Alert !", "Impossible to find VelFfct.dll");
    EXPECT_EQ(readFile(dir / "script"), "");
    // A log line holds the kind, caption, text, buttons joined by "|" and the chosen index,
    // separated by tabs. The file request made directly on the other reader leaves no line.
    EXPECT_EQ(readFile(dir / "log"), "message\tDelete\tDelete the bank <b>Mine</b>?\tYes|No\t1\n"
                                     "message\tAlert !\tImpossible to find VelFfct.dll\tOK\t0\n");
}

TEST(ZenityDialogs, ArgumentVectors) {
    using V = std::vector<std::string>;
    auto two = twoButtons();
    // The first button becomes the OK label and the second the cancel label. Markup is switched
    // off so that the tags in the text are shown literally.
    EXPECT_EQ(dlg::ZenityBackend::messageArguments(two),
              (V{"zenity", "--question", "--no-markup", "--title=Delete",
                 "--text=Delete the bank <b>Mine</b>?", "--ok-label=Yes", "--cancel-label=No"}));
    // Making the second button the default adds a flag, and a third button needs the extra-button
    // option because zenity has just two standard ones.
    two.defaultButton = 1;
    two.buttons.push_back("Later");
    EXPECT_EQ(dlg::ZenityBackend::messageArguments(two),
              (V{"zenity", "--question", "--no-markup", "--title=Delete",
                 "--text=Delete the bank <b>Mine</b>?", "--ok-label=Yes", "--cancel-label=No",
                 "--default-cancel", "--extra-button=Later"}));
    // Caption and text that look like options must stay inside "--title=" and "--text=", otherwise
    // zenity would parse them as its own. A single button selects the info dialog.
    dlg::MessageRequest one;
    one.caption = "-x";
    one.text = "--help";
    one.buttons = {"OK"};
    EXPECT_EQ(
        dlg::ZenityBackend::messageArguments(one),
        (V{"zenity", "--info", "--no-markup", "--title=-x", "--text=--help", "--ok-label=OK"}));

    EXPECT_EQ(dlg::ZenityBackend::fileArguments(saveRequest()),
              (V{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                 "--title=Export the current bank...", "--filename=/banks/Mine.twb",
                 "--file-filter=Tarn Weave Preset File (*.twb) | *.twb"}));
    // A pattern is no file name to propose, so no --filename appears. Without a filter name the
    // pattern also serves as its label.
    dlg::FileRequest open;
    open.title = "Import a bank...";
    open.fileName = "*.twb";
    open.filterPattern = "*.twb";
    EXPECT_EQ(dlg::ZenityBackend::fileArguments(open),
              (V{"zenity", "--file-selection", "--title=Import a bank...",
                 "--file-filter=*.twb | *.twb"}));
}

TEST(ZenityDialogs, ExitStatusDecoding) {
    auto two = twoButtons();
    two.buttons.push_back("Later");
    // With no cancel button, an undecodable result shows as -1 and cannot be mistaken for button
    // 1.
    two.cancelButton = -1;
    struct Case {
        int status;
        const char* output;
        int expected;
    };
    // Status 1 means the cancel button when nothing was printed, and otherwise an extra button
    // whose label is the output: "Later\n" matches index 2. An unknown label or another status
    // counts as cancelled.
    const Case cases[] = {
        {0, "", 0}, {1, "", 1}, {1, "Later\n", 2}, {1, "Other\n", -1}, {5, "", -1}, {-1, "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dlg::ZenityBackend::messageAnswer(two, c.status, c.output), c.expected)
            << c.status << " " << c.output;
    dlg::MessageRequest one;
    one.buttons = {"OK"};
    EXPECT_EQ(dlg::ZenityBackend::messageAnswer(one, 0, ""), 0);
    EXPECT_EQ(dlg::ZenityBackend::messageAnswer(one, 1, ""), -1);
}

TEST(ZenityDialogs, NoDisplayOrNoZenityCancelsAndReportsTheText) {
    // With a script set, the calls would be answered from it and never reach the display and
    // zenity checks.
    ScopedEnv noScript("VELMORA_DIALOG_SCRIPT", nullptr);
    {
        ScopedEnv noX("DISPLAY", nullptr);
        ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dlg::showMessage(twoButtons()), 1);
        EXPECT_EQ(dlg::showFile(saveRequest()), std::nullopt);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Delete the bank <b>Mine</b>?"), std::string::npos) << err;
        EXPECT_NE(err.find("Export the current bank..."), std::string::npos) << err;
    }
    {
        // DISPLAY is set so that the display check passes, and PATH leads to an empty folder so
        // that starting the program is what fails.
        TempDir empty;
        ScopedEnv x("DISPLAY", ":9999");
        ScopedEnv path("PATH", empty.path().c_str());
        testing::internal::CaptureStderr();
        dlg::showAlert("Alert", "nothing to run");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("zenity cannot be started"), std::string::npos) << err;
        EXPECT_NE(err.find("nothing to run"), std::string::npos) << err;
    }
    // This case needs the real program and is passed over where it is not installed.
    if (::access("/usr/bin/zenity", X_OK) == 0) {
        // A display that no server answers.
        ScopedEnv x("DISPLAY", ":9999");
        testing::internal::CaptureStderr();
        EXPECT_EQ(dlg::showMessage(twoButtons()), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("the display cannot be opened"), std::string::npos) << err;
        EXPECT_NE(err.find("Delete the bank <b>Mine</b>?"), std::string::npos) << err;
    }
}

TEST(SpawnAndCollect, ChildGetsOnlyItsStandardStreams) {
    // A descriptor made by dup2 has no close-on-exec flag, so it would survive into the child
    // unless the launcher closes it.
    const int leaked = ::dup2(STDIN_FILENO, 57); // an inheritable descriptor of the host
    ASSERT_EQ(leaked, 57);
    const auto r = dlg::spawnAndCollect({"ls", "/proc/self/fd"});
    ::close(leaked);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitStatus, 0);
    std::string lines = r.output;
    // The added newline lets the first line match too. Searching for "\n57\n" finds the whole
    // number only, not 157 or 570.
    lines.insert(lines.begin(), '\n');
    EXPECT_EQ(lines.find("\n57\n"), std::string::npos) << r.output;

    // A program that cannot be executed is reported through started, while one that ran and failed
    // has started set and a nonzero exit status.
    const auto missing = dlg::spawnAndCollect({"/nonexistent/program"});
    EXPECT_FALSE(missing.started);
    const auto failing = dlg::spawnAndCollect({"ls", "/nonexistent/folder"});
    EXPECT_TRUE(failing.started);
    EXPECT_NE(failing.exitStatus, 0);
    EXPECT_FALSE(failing.errors.empty());
}
