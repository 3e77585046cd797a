// The desktop back end: each dialog is one zenity process, started with posix_spawn and an
// argument vector (never a shell); its answer is read from its exit status and standard output.
// With no display or no zenity, the dialog is reported as cancelled and its text goes to
// standard error. Thread: UI.
#pragma once

#include "platform/dialogs/dialogs.h"

#include <string>
#include <vector>

namespace platform::dialogs {

class ZenityBackend final : public Backend {
public:
    int message(const MessageRequest& request) override;
    std::optional<std::string> file(const FileRequest& request) override;

    // The argument vectors (program name first) of a request; the answer of a message dialog
    // is decoded with messageAnswer. Exposed for tests.
    static std::vector<std::string> messageArguments(const MessageRequest& request);
    static std::vector<std::string> fileArguments(const FileRequest& request);
    // Exit status and standard output of zenity -> the button index (or cancelButton).
    static int messageAnswer(const MessageRequest& request, int exitStatus,
                             const std::string& output);
};

struct SpawnResult {
    bool started = false; // false: the program could not be started
    int exitStatus = -1;  // exit code, or -1 when it ended by a signal
    std::string output;   // standard output
    std::string errors;   // standard error
};

// Runs a program (found through PATH) with its arguments and standard input on /dev/null, and
// collects its standard output and standard error. Blocks until it exits.
SpawnResult spawnAndCollect(const std::vector<std::string>& arguments);

} // namespace platform::dialogs
