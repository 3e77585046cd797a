// The frames' accelerators Ctrl+N, Ctrl+O, Ctrl+S and Ctrl+P, whatever child window has the
// keyboard. On X11 the plug-in's editor is a window of another connection inside the frame's
// view and receives the keys while the pointer is over it, so the menu's shortcuts never see
// them. The four chords are grabbed on each view's window: the X server then hands exactly
// these to the program, and every other key (the keypad, the editor's own shortcuts, typing in
// its fields) still reaches the editor. Off X11 (offscreen tests) nothing is grabbed.
// Thread: user-interface.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>

namespace standalone::app {

class CMainFrame;
class CStandaloneApp;

class FrameAccelerators final : public QAbstractNativeEventFilter {
public:
    explicit FrameAccelerators(CStandaloneApp& app);
    ~FrameAccelerators() override;
    FrameAccelerators(const FrameAccelerators&) = delete;
    FrameAccelerators& operator=(const FrameAccelerators&) = delete;

    // Grabs the chords on the frame's view.
    void attach(CMainFrame* frame);
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    // The command of a grabbed key for the frame whose view the key arrived on.
    void run(CMainFrame* frame, char command);

    CStandaloneApp& app_;
    void* display_ = nullptr;    // the application's X11 display; null off X11
    void* connection_ = nullptr; // its xcb connection
    // The key codes of N, O, S and P on this display.
    std::uint8_t keys_[4] = {};
};

} // namespace standalone::app
