// Install step: tw_add_factory_banks <install directory> <factory folder>. Adds the FACTORY
// banks of the factory folder that the install directory's preset store does not hold yet.
#include "presets/factory/factory_banks.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <install directory> <factory folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    const auto banks = presets::readFactoryFolder(argv[2], error);
    std::vector<std::string> added;
    if (banks.empty() || presets::addFactoryBanks(argv[1], banks, added, error) != 0) {
        std::fprintf(stderr, "%s: the factory banks were not added: %s\n", argv[0], error.c_str());
        return 1;
    }
    for (const std::string& name : added)
        std::printf("Added the factory bank %s\n", name.c_str());
    return 0;
}
