/*
 * Reads the time through one atomic pointer, loaded once per call so that a switch back to null
 * cannot fall between the test and the call.
 */
#include "gui/controls/current_time.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<std::int64_t (*)()> gSource{nullptr};

} // namespace

std::int64_t currentTimeMillis() {
    if (auto* source = gSource.load(std::memory_order_acquire)) return source();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void setCurrentTimeSource(std::int64_t (*source)()) {
    gSource.store(source, std::memory_order_release);
}
