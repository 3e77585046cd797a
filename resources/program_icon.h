// The standalone program's icon as PNG images of several sizes, drawn at build time by the
// artwork generator (artwork/program_icon.cpp) and embedded in the program.
// Thread: any (read-only data).
#pragma once

#include <cstddef>
#include <span>

namespace tw::resources {

struct ProgramIconImage {
    int size = 0; // width and height in pixels
    const unsigned char* png = nullptr;
    std::size_t pngSize = 0;
};

// Every size, smallest first.
std::span<const ProgramIconImage> programIconImages() noexcept;

} // namespace tw::resources
