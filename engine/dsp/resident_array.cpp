#include "engine/dsp/resident_array.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace engine::dsp {

void makeResident(void* p, std::size_t bytes) noexcept {
    if (p == nullptr || bytes == 0) return;
    auto* bytesAt = static_cast<volatile unsigned char*>(p);
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t end = start + bytes;
    // The whole pages inside the block in one call; the partial pages at its ends are written.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    bool populated = first >= last;
#ifdef MADV_POPULATE_WRITE
    if (!populated)
        populated =
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
#endif
    // Writing a zero byte leaves the (zeroed) content as it is.
    if (!populated)
        for (std::uintptr_t at = first; at < last; at += page)
            bytesAt[at - start] = 0;
    bytesAt[0] = 0;
    bytesAt[bytes - 1] = 0;
}

} // namespace engine::dsp
