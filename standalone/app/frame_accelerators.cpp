/*
 * Catches four Control chords at the X11 level and turns them into frame commands. Attaching a
 * frame grabs the chords on its view's window; the native event filter then matches the event's
 * window to a frame and its key code to a command, which is queued to run later. If the
 * constructor finds no X11 display, the display pointer stays null and the other methods do
 * nothing.
 */
#include "standalone/app/frame_accelerators.h"

#include "standalone/app/main_frame.h"
#include "standalone/app/standalone_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace standalone::app {
namespace {

// The same index joins a command here, its keysym below and its key code in keys_, so the three
// arrays have to keep one order.
constexpr char kCommands[4] = {'N', 'O', 'S', 'P'};
constexpr KeySym kKeysyms[4] = {XK_n, XK_o, XK_s, XK_p};
// Caps Lock and Num Lock change nothing: the chords are grabbed with every mix of the two.
constexpr unsigned kLockMixes[4] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

FrameAccelerators::FrameAccelerators(CStandaloneApp& app) : app_(app) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) return;
    display_ = x11->display();
    connection_ = x11->connection();
    // A keysym that no key of the layout produces gives code 0, which attaching and filtering both
    // skip. In a grab request, 0 would mean any key.
    for (int k = 0; k < 4; ++k)
        keys_[k] = static_cast<std::uint8_t>(
            XKeysymToKeycode(static_cast<Display*>(display_), kKeysyms[k]));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// The filter is only taken out while the application object still exists.
FrameAccelerators::~FrameAccelerators() {
    if (display_ != nullptr && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void FrameAccelerators::attach(CMainFrame* frame) {
    if (display_ == nullptr || frame == nullptr) return;
    // Through Qt's own connection: an error comes back as an event Qt reports, never as the
    // end of the program.
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    const auto window = static_cast<xcb_window_t>(frame->view()->winId());
    // Up to 16 grabs for a window: four keys, each with four lock mixes, since a grab matches the
    // exact modifier state.
    for (const std::uint8_t key : keys_)
        for (const unsigned locks : kLockMixes)
            if (key != 0)
                xcb_grab_key(connection, 1, window,
                             static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | locks), key,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_flush(connection);
}

bool FrameAccelerators::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (display_ == nullptr || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is no part of the event type.
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if ((key->state & XCB_MOD_MASK_CONTROL) == 0) return false;
    CMainFrame* frame = nullptr;
    // A chord that arrives on a window other than a frame's view is passed on untouched.
    for (CMainFrame* f : app_.frames())
        if (static_cast<xcb_window_t>(f->view()->winId()) == key->event) frame = f;
    if (frame == nullptr) return false;
    for (int k = 0; k < 4; ++k) {
        if (keys_[k] == 0 || key->detail != keys_[k]) continue;
        if (kind == XCB_KEY_PRESS) run(frame, kCommands[k]);
        return true; // the release of a grabbed chord belongs to it too
    }
    return false;
}

void FrameAccelerators::run(CMainFrame* frame, char command) {
    // After the event: the commands open modal dialogs.
    QMetaObject::invokeMethod(
        frame,
        [this, frame, command] {
            switch (command) {
            case 'N':
                app_.newWindow();
                break;
            case 'O':
                app_.onFileOpen();
                break;
            case 'S':
                frame->save();
                break;
            default:
                frame->onPreferences();
                break;
            }
        },
        Qt::QueuedConnection);
}

} // namespace standalone::app
