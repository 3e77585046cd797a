#include "platform/dialogs/dialogs.h"

#include "platform/dialogs/scripted_backend.h"
#include "platform/dialogs/zenity_backend.h"

#include <cstdlib>
#include <memory>

namespace platform::dialogs {
namespace {

Backend* gInstalled = nullptr;

const char* envValue(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

// The back end when none is installed: the script file when the environment names one, else
// zenity. Looked up at every dialog, so a test may set the variable at any time.
Backend& defaultBackend() {
    static ZenityBackend zenity;
    static std::unique_ptr<FileScriptBackend> scripted;
    const char* script = envValue("VELMORA_DIALOG_SCRIPT");
    if (script == nullptr) return zenity;
    const char* log = envValue("VELMORA_DIALOG_LOG");
    scripted = std::make_unique<FileScriptBackend>(script, log != nullptr ? log : "");
    return *scripted;
}

Backend& current() {
    return gInstalled != nullptr ? *gInstalled : defaultBackend();
}

bool hasExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return dot != std::string::npos && dot > nameStart;
}

} // namespace

int showMessage(const MessageRequest& request) {
    if (request.buttons.empty()) {
        MessageRequest withOk = request;
        withOk.buttons.push_back("OK");
        return current().message(withOk);
    }
    return current().message(request);
}

void showAlert(const std::string& caption, const std::string& text) {
    MessageRequest request;
    request.caption = caption;
    request.text = text;
    request.buttons = {"OK"};
    current().message(request);
}

std::optional<std::string> showFile(const FileRequest& request) {
    auto path = current().file(request);
    // A saved name without an extension takes the default one; an opened file is taken as is.
    if (path && request.save && !request.defaultExtension.empty() && !hasExtension(*path))
        *path += "." + request.defaultExtension;
    return path;
}

void setBackend(Backend* backend) {
    gInstalled = backend;
}

} // namespace platform::dialogs
