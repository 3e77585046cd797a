/*
 * Reads the system clock, so adjusting that clock moves the result.
 */
#include "gui/cables/clock.h"

#include <chrono>

std::int64_t currentTimeMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
