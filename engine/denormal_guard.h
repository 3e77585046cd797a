// DenormalGuard: sets flush-to-zero and denormals-are-zero for the scope of one processing call
// and restores the caller's MXCSR on exit. Thread: the calling thread (MXCSR is per thread).
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TW_HAVE_MXCSR 1
#endif

namespace engine {

class DenormalGuard {
public:
#if TW_HAVE_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000;      // FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040; // DAZ

    DenormalGuard() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalGuard() {
        _mm_setcsr(saved_);
    }
#else
    DenormalGuard() noexcept = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if TW_HAVE_MXCSR
    unsigned saved_;
#endif
};

} // namespace engine
