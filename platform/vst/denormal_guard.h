// Scoped flush-to-zero / denormals-are-zero for one processing call: sets both bits of the
// SSE control register on construction and puts the register back as it was on destruction,
// so the host's floating-point state is never changed behind its back. Thread: the thread
// that creates it (the register is per thread); real-time safe.
#pragma once

#include <cstdint>
#include <xmmintrin.h>

namespace platform {

class ScopedDenormalGuard {
public:
    static constexpr std::uint32_t kFlushToZero = 0x8000;      // FTZ
    static constexpr std::uint32_t kDenormalsAreZero = 0x0040; // DAZ

    ScopedDenormalGuard() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedDenormalGuard() { _mm_setcsr(saved_); }
    ScopedDenormalGuard(const ScopedDenormalGuard&) = delete;
    ScopedDenormalGuard& operator=(const ScopedDenormalGuard&) = delete;

    // The control register value in force before the guard.
    std::uint32_t saved() const noexcept { return saved_; }

private:
    std::uint32_t saved_;
};

} // namespace platform
