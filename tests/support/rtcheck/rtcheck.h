// Real-time check for tests and benchmarks: counts heap allocations and mutex locks made by the
// calling thread while a Scope is open on it. Linking tw_rtcheck interposes malloc and friends
// (or, in sanitizer builds, installs the sanitizer's allocation hooks) and pthread_mutex_lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtcheck {

struct Counts {
    std::uint64_t allocations = 0;
    std::uint64_t allocatedBytes = 0;
    std::uint64_t locks = 0;
};

// Counts what the current thread does between construction and counts()/destruction.
class Scope {
public:
    Scope() noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Counts counts() const noexcept;

private:
    Counts start_;
};

// Whether allocations are seen in this build (false would make every count vacuous).
bool allocationsObserved() noexcept;

} // namespace rtcheck
