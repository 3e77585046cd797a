// Install step: tw_make_store <install directory>. Creates the initial preset store in the
// install directory unless a store is already there.
#include "presets/initial_store.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <install directory>\n", argv[0]);
        return 2;
    }
    const int r = presets::createInitialStore(argv[1], presets::writeInitialPatch);
    if (r != 0) {
        std::fprintf(stderr, "%s: could not create the preset store in %s (%d)\n", argv[0], argv[1],
                     r);
        return 1;
    }
    return 0;
}
