// Dialogs: message boxes and file Open/Save dialogs, shown through zenity (started with
// posix_spawn and an argument vector, never a shell, always with --no-markup).
//
// Tests install a scripted back end with setBackend() (scripted_backend.h), or set
// VELMORA_DIALOG_SCRIPT to a file of answers, which also reaches the copies of this code inside
// shared libraries such as libVelFfct.so (VELMORA_DIALOG_LOG then records what was shown).
// With no display (or one that cannot be opened) or no zenity, a dialog is reported as
// cancelled and its text goes to standard error. A two-button zenity dialog cannot tell its
// second button from Escape: both answer the cancel button (or 1 when there is none).
// Thread: UI (a dialog blocks its caller until answered); never call from the audio thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::dialogs {

struct MessageRequest {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons; // labels, left to right; at least one
    int defaultButton = 0;            // index answered by Enter
    int cancelButton = -1;            // index answered by Escape / closing; -1: cancel answers -1
};

struct FileRequest {
    bool save = false;
    std::string title;
    std::string directory;        // starting folder, absolute; empty: the back end's default
    std::string fileName;         // proposed name (save)
    std::string filterName;       // e.g. "Preset File (*.twb)"
    std::string filterPattern;    // e.g. "*.twb"
    std::string defaultExtension; // without dot, e.g. "twb"; appended to a saved name without one
    bool confirmOverwrite = true;
};

// A back end answers dialogs: the real one runs zenity, test back ends answer from a script.
class Backend {
public:
    virtual ~Backend() = default;
    // Index of the button chosen, or the request's cancelButton when cancelled.
    virtual int message(const MessageRequest& request) = 0;
    // Absolute path chosen, or nothing when cancelled.
    virtual std::optional<std::string> file(const FileRequest& request) = 0;
};

// Shows a message dialog with the current back end.
int showMessage(const MessageRequest& request);
// A message box with one "OK" button: caption and text.
void showAlert(const std::string& caption, const std::string& text);
std::optional<std::string> showFile(const FileRequest& request);

// Replaces the back end for this process (nullptr restores the default one); the caller keeps
// ownership. Not thread-safe against concurrent dialogs.
void setBackend(Backend* backend);

} // namespace platform::dialogs
