// A large user library for tests and benchmarks: a bank "Users" of count presets, each one of the
// factory patches again under its own name, 128 to a sub-bank, to be added to a store as the
// factory banks are.
#pragma once

#include "presets/factory/factory_banks.h"

#include <string>
#include <vector>

namespace weaver_test {

inline presets::FactoryBank userBank(const std::vector<presets::FactoryBank>& factory, long count) {
    std::vector<std::string> patches;
    for (const auto& b : factory)
        for (const auto& sub : b.subBanks)
            for (const auto& p : sub.presets)
                patches.push_back(p.patchFile);
    presets::FactoryBank user{"Users", {}};
    for (long n = 0; n < count && !patches.empty(); ++n) {
        if (n % 128 == 0) user.subBanks.push_back({"S" + std::to_string(1000 + n / 128), {}});
        user.subBanks.back().presets.push_back(
            {"P" + std::to_string(10000 + n),
             patches[static_cast<std::size_t>(n) % patches.size()]});
    }
    return user;
}

} // namespace weaver_test
