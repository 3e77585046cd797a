// Interposers: defined with default visibility in the executable, they come first in the
// dynamic symbol search and forward to the next definition (libc, or a sanitizer runtime).
#include "tests/support/rtcheck/rtcheck.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RTCHECK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang may report its sanitizers through __has_feature instead of the macros tested above. The
// test is nested because a preprocessor without __has_feature could not parse the call in the same
// condition.
#define RTCHECK_SANITIZER 1
#endif
#endif

#define RTCHECK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Per-thread totals; a Scope reads the difference.
thread_local int tArmed = 0;
// These totals are never reset, so several scopes on one thread can share them, each subtracting
// its own starting values.
thread_local std::uint64_t tAllocations = 0;
thread_local std::uint64_t tBytes = 0;
thread_local std::uint64_t tLocks = 0;

// Counts the size asked for, before the allocation is tried, so a request that then fails is
// counted too.
void noteAllocation(std::size_t size) noexcept {
    if (tArmed > 0) {
        ++tAllocations;
        tBytes += size;
    }
}

// RTLD_NEXT starts the search after the object holding this code; a plain lookup would find the
// interposer again and recurse without end.
template <class F> F resolve(const char* name) noexcept {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace rtcheck {

Scope::Scope() noexcept {
    // A depth rather than a flag: when an inner scope closes, the outer one goes on counting.
    ++tArmed;
    start_ = Counts{tAllocations, tBytes, tLocks};
}

Scope::~Scope() {
    --tArmed;
}

Counts Scope::counts() const noexcept {
    return Counts{tAllocations - start_.allocations, tBytes - start_.allocatedBytes,
                  tLocks - start_.locks};
}

} // namespace rtcheck

// --- mutex locks ------------------------------------------------------------------------------

RTCHECK_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Fn = int (*)(pthread_mutex_t*);
    static Fn next = resolve<Fn>("pthread_mutex_lock");
    // Counted before forwarding, so a lock that has to wait or returns an error counts as well.
    if (tArmed > 0) ++tLocks;
    return next(mutex);
}

#ifdef RTCHECK_SANITIZER

// --- sanitizer builds: the runtime owns malloc; use its hooks ---------------------------------

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void mallocHook(const volatile void*, std::size_t size) {
    noteAllocation(size);
}
void freeHook(const volatile void*) {}
// Set during static initialisation; allocations made before that do not reach the hook.
const int kInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
} // namespace

namespace rtcheck {
bool allocationsObserved() noexcept {
    return kInstalled != 0;
}
} // namespace rtcheck

#else

// --- plain builds: interpose the allocation functions -----------------------------------------

namespace {

// dlsym may allocate before the real functions are known; those few bytes come from here.
alignas(16) unsigned char gBootstrap[4096];
// Shared by all threads: fetch_add gives each caller its own range without a lock.
std::atomic<std::size_t> gBootstrapUsed{0};
thread_local int tResolving = 0;

bool fromBootstrap(const void* p) noexcept {
    const auto* c = static_cast<const unsigned char*>(p);
    return c >= gBootstrap && c < gBootstrap + sizeof(gBootstrap);
}

void* bootstrapAlloc(std::size_t size) noexcept {
    // Rounds up to a multiple of 16 so that the next block stays aligned: 24 becomes 32, and 32
    // stays 32.
    const std::size_t rounded = (size + 15) & ~std::size_t{15};
    const std::size_t at = gBootstrapUsed.fetch_add(rounded);
    // The offset is not put back on failure, so once the buffer has overflowed, later requests get
    // null too.
    if (at + rounded > sizeof(gBootstrap)) return nullptr;
    std::memset(gBootstrap + at, 0, rounded);
    return gBootstrap + at;
}

struct Real {
    void* (*malloc)(std::size_t) = nullptr;
    void* (*calloc)(std::size_t, std::size_t) = nullptr;
    void* (*realloc)(void*, std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
    int (*posixMemalign)(void**, std::size_t, std::size_t) = nullptr;
    void* (*alignedAlloc)(std::size_t, std::size_t) = nullptr;
};

Real& real() noexcept {
    static Real r = [] {
        // While this is above zero, a malloc, calloc or realloc made by dlsym on this thread takes
        // bootstrap memory instead of entering the initialisation of r a second time.
        ++tResolving;
        Real x;
        x.malloc = resolve<decltype(x.malloc)>("malloc");
        x.calloc = resolve<decltype(x.calloc)>("calloc");
        x.realloc = resolve<decltype(x.realloc)>("realloc");
        x.free = resolve<decltype(x.free)>("free");
        x.posixMemalign = resolve<decltype(x.posixMemalign)>("posix_memalign");
        x.alignedAlloc = resolve<decltype(x.alignedAlloc)>("aligned_alloc");
        --tResolving;
        return x;
    }();
    return r;
}

} // namespace

RTCHECK_EXPORT void* malloc(std::size_t size) {
    if (tResolving > 0) return bootstrapAlloc(size);
    noteAllocation(size);
    return real().malloc(size);
}

RTCHECK_EXPORT void* calloc(std::size_t n, std::size_t size) {
    if (tResolving > 0) return bootstrapAlloc(n * size);
    noteAllocation(n * size);
    return real().calloc(n, size);
}

RTCHECK_EXPORT void* realloc(void* p, std::size_t size) {
    if (tResolving > 0) return bootstrapAlloc(size);
    // Counts the whole new size, even when the block grows in place or shrinks.
    noteAllocation(size);
    // The real realloc does not know bootstrap blocks, so their contents move to a real block and
    // the old bytes stay unused.
    if (p != nullptr && fromBootstrap(p)) {
        void* q = real().malloc(size);
        const auto left = static_cast<std::size_t>(gBootstrap + sizeof(gBootstrap) -
                                                   static_cast<unsigned char*>(p));
        // The old block's size is not recorded, so the copy is bounded by the buffer's end: from
        // offset 4064, a request for 100 bytes copies 32.
        if (q != nullptr) std::memcpy(q, p, size < left ? size : left);
        return q;
    }
    return real().realloc(p, size);
}

RTCHECK_EXPORT void free(void* p) {
    // Bootstrap memory is never reused, and passing it to the real free would be invalid.
    if (p == nullptr || fromBootstrap(p)) return;
    real().free(p);
}

RTCHECK_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    noteAllocation(size);
    return real().posixMemalign(out, alignment, size);
}

RTCHECK_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation(size);
    return real().alignedAlloc(alignment, size);
}

namespace rtcheck {
bool allocationsObserved() noexcept {
    return true;
}
} // namespace rtcheck

#endif
