// The clock of the standalone: milliseconds for the MIDI clock's tempo, microseconds for the CPU
// load (a render of a 64-frame block takes well under a millisecond). Monotonic, so a clock set
// back never yields a negative interval. Tests pass a fake. Thread: any.
#pragma once

#include <chrono>
#include <cstdint>

namespace standalone {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() noexcept = 0;
    virtual std::int64_t nowUs() noexcept { return nowMs() * 1000; }
};

class SteadyClock final : public Clock {
public:
    std::int64_t nowMs() noexcept override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t nowUs() noexcept override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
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
