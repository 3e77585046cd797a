// DrawnAreas: the areas a redraw of the tree painted, kept apart, so that two small changes far
// from each other are shown as two small areas and not as the rectangle that spans both (a
// knob and a slider that mirrors it on another panel, say). Areas that overlap or touch are
// merged into their bounding rectangle; beyond kMaxAreas a new area is merged with the one it
// enlarges least. Rectangles as AComponent's: right and bottom exclusive; empty ones are left
// out.
// Thread: GUI.
#pragma once

#include "platform/gui/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>

// No area (it is empty).
inline constexpr CRect kNoArea{-1, -1, -1, -1};

class DrawnAreas {
public:
    static constexpr std::size_t kMaxAreas = 8;

    void add(CRect area);
    void add(const DrawnAreas& other);
    bool isEmpty() const { return count_ == 0; }
    // Whether rect overlaps or touches one of the areas: drawn over, or drawn up to its edge.
    bool touches(const CRect& rect) const;
    void offset(std::int32_t dx, std::int32_t dy);

    const CRect* begin() const { return areas_.data(); }
    const CRect* end() const { return areas_.data() + count_; }

private:
    void removeAt(std::size_t i);

    std::array<CRect, kMaxAreas> areas_{};
    std::size_t count_ = 0;
};
