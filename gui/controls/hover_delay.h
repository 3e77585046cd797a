// The rest of the pointer on a control after which it shows its value popup: more than a
// second, on currentTimeMillis.
// Thread: GUI.
#pragma once

#include "gui/controls/current_time.h"

#include <cstdint>

class HoverDelay {
public:
    static constexpr std::int64_t kDelayMs = 1000;

    // Starts waiting, unless it waits already.
    void start() {
        if (start_ == 0) start_ = currentTimeMillis();
    }
    void clear() { start_ = 0; }
    // True once: at the first call after more than the delay of waiting.
    bool due() {
        if (start_ <= 0 || currentTimeMillis() - start_ <= kDelayMs) return false;
        start_ = 0;
        return true;
    }

private:
    std::int64_t start_ = 0;
};
