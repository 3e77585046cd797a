// The X server's display, held while the toolkit makes its own connection. A server whose last
// client has gone resets itself and, for a moment, refuses or drops new connections; the
// toolkit would end the program with an abort on such a refusal. The hold connects first,
// trying again for a while, and stays connected until released: a server with a client does
// not reset, so the toolkit's connection that follows finds it up.
// Thread: user-interface, before the application object exists.
#pragma once

#include <chrono>

struct xcb_connection_t;

namespace standalone::app {

class DisplayHold {
public:
    // Connects to the display named by DISPLAY, trying again every 50 ms for `patience`; at
    // once not connected when DISPLAY names no display.
    explicit DisplayHold(std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~DisplayHold() { release(); }
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;

    bool connected() const { return connection_ != nullptr; }
    void release();

private:
    xcb_connection_t* connection_ = nullptr;
};

} // namespace standalone::app
