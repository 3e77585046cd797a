// ResidentArray: a zeroed array whose every page is present in memory when it is handed out,
// for the large buffers of the effects and modules. The audio thread never faults one of its
// pages in, and making it resident costs one system call, not one fault per page: the memory
// comes zeroed from calloc (fresh pages of a large block are never written by it), then the
// system is asked to populate the pages; where it cannot, every page is written once.
// Thread: UI (allocation and release).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace engine::dsp {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <class T> using ResidentArray = std::unique_ptr<T[], FreeDeleter>;

// Makes every page of [p, p + bytes) present.
void makeResident(void* p, std::size_t bytes) noexcept;

// count zeroed elements, resident; null when out of memory (or count is 0).
template <class T> ResidentArray<T> allocateResident(std::size_t count) noexcept {
    static_assert(std::is_trivial_v<T>, "the elements start as zero bytes");
    if (count == 0) return nullptr;
    T* p = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (p != nullptr) makeResident(p, count * sizeof(T));
    return ResidentArray<T>(p);
}

} // namespace engine::dsp
