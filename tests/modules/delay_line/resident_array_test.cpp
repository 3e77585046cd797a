#include "engine/dsp/resident_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace engine::dsp {
namespace {

// Whether every page that [p, p + bytes) touches is present in memory.
bool everyPageResident(const void* p, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    std::vector<unsigned char> present((end - first + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(first), end - first, present.data()) != 0) return false;
    for (unsigned char v : present)
        if ((v & 1) == 0) return false;
    return true;
}

// Small blocks from the heap and large ones mapped apart, with and without whole pages inside,
// come zeroed with every page present: the audio thread never faults one in.
TEST(ResidentArray, ZeroedWithEveryPagePresent) {
    for (std::size_t count : {std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                              std::size_t{1025}, std::size_t{300001}, std::size_t{2000000}}) {
        SCOPED_TRACE(count);
        const ResidentArray<float> a = allocateResident<float>(count);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(everyPageResident(a.get(), count * sizeof(float)));
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < count; ++i)
            nonZero += a[i] != 0.0f;
        EXPECT_EQ(nonZero, 0u);
    }
    EXPECT_EQ(allocateResident<float>(0), nullptr);
}

} // namespace
} // namespace engine::dsp
