// Tarn Weave 2, the standalone program: plays the maker's installed instruments without a
// plug-in host.
#include "platform/dialogs/dialogs.h"
#include "standalone/app/display_hold.h"
#include "standalone/app/qt_dialogs.h"
#include "standalone/app/standalone_app.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

int main(int argc, char** argv) {
    // The plug-in's editor draws on X11 in a native child window of ours.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::optional<standalone::app::DisplayHold> display;
    if (std::string_view(std::getenv("QT_QPA_PLATFORM")) == "xcb") {
        display.emplace();
        if (!display->connected()) {
            std::fprintf(stderr, "Tarn Weave 2: the display %s cannot be opened\n",
                         std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "(none)");
            return 1;
        }
    }
    QApplication qt(argc, argv);
    display.reset(); // the toolkit's own connection keeps the server from resetting now
    // Numbers in documents and in the plug-in's files use the "C" form whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Tarn Weave 2");
    QApplication::setQuitOnLastWindowClosed(false);
    standalone::app::QtDialogs dialogs;
    // A script of answers (VELMORA_DIALOG_SCRIPT) takes the dialogs instead, for tests.
    if (std::getenv("VELMORA_DIALOG_SCRIPT") == nullptr) platform::dialogs::setBackend(&dialogs);
    standalone::app::CStandaloneApp app;
    if (!app.InitInstance(QApplication::arguments())) {
        const int code = app.ExitInstance();
        return code;
    }
    int code = app.quitRequested() ? app.exitCode() : QApplication::exec();
    app.ExitInstance();
    platform::dialogs::setBackend(nullptr);
    return code;
}
