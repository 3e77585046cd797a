#include "standalone/app/display_hold.h"

#include <thread>
#include <xcb/xcb.h>

namespace standalone::app {

DisplayHold::DisplayHold(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const int error = xcb_connection_has_error(c);
        if (error == 0) {
            connection_ = c;
            return;
        }
        xcb_disconnect(c);
        // No display named, or a name that is no display: no server coming up can mend that.
        if (error == XCB_CONN_CLOSED_PARSE_ERR) return;
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void DisplayHold::release() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
}

} // namespace standalone::app
