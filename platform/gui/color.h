// Colours of the GUI kit: red, green, blue and alpha bytes (alpha 255 is opaque).
// Thread: any (plain values).
#pragma once

struct CColor {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    unsigned char alpha = 255;

    constexpr bool operator==(const CColor&) const = default;
    // Same red, green and blue, whatever the alphas.
    constexpr bool sameRgb(const CColor& c) const {
        return red == c.red && green == c.green && blue == c.blue;
    }
};

inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kYellowCColor{255, 255, 0, 255};
