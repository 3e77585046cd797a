// The arctangent table is process-wide: built once, by whichever thread asks first.
#include "engine/dsp/saturator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using engine::dsp::AtanTable;
using engine::dsp::Saturator;

TEST(AtanTable, IsBuiltOnceForConcurrentFirstUsers) {
    constexpr int kThreads = 8;
    std::array<const AtanTable*, kThreads> seen{};
    std::array<float, kThreads> shaped{};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of the two arrays, so they need no lock, and the joins
    // below finish those writes before the results are read.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen, &shaped] {
            Saturator s;
            if (s.init(44100.0f, 1) != 0) return;
            seen[static_cast<std::size_t>(t)] = &engine::dsp::atanTable();
            shaped[static_cast<std::size_t>(t)] = s.shape(1.0f);
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
        EXPECT_NEAR(shaped[static_cast<std::size_t>(t)], std::atan(1.0), 2e-6);
    }
    const AtanTable& table = *seen[0];
    // Point i stands for the input (i - 8192) * 20 / 16384, so point 0 is -10, point 8192 is 0,
    // point 12000 is about 4.648 and the last one stops a step short of 10.
    for (int i : {0, 1, 4096, 8192, 12000, AtanTable::kPoints - 1})
        EXPECT_EQ(table.points[static_cast<std::size_t>(i)],
                  static_cast<float>(std::atan((i - 8192) * 20.0 / 16384.0)))
            << i;
}

} // namespace
