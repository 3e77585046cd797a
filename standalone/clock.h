// The millisecond clock of the standalone (MIDI clock tempo, CPU load): monotonic, so a clock
// set back never yields a negative interval. Tests pass a fake. Thread: any.
#pragma once

#include <chrono>
#include <cstdint>

namespace standalone {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() noexcept = 0;
};

class SteadyClock final : public Clock {
public:
    std::int64_t nowMs() noexcept override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// The process's steady clock.
inline Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

} // namespace standalone
