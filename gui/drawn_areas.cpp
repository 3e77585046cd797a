/*
 * Keeps painted rectangles in a fixed array, so adding one allocates nothing. A new rectangle
 * absorbs stored ones until it touches none of them and a slot is free; only then is it stored, so
 * no two stored areas ever touch.
 */
#include "gui/drawn_areas.h"

#include <limits>

namespace {

// Inclusive comparisons on exclusive edges make neighbours count: 0..10 and 10..20 touch, since 10
// <= 10.
bool touching(const CRect& a, const CRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

std::int64_t areaOf(const CRect& r) {
    return static_cast<std::int64_t>(r.width()) * r.height();
}

} // namespace

void DrawnAreas::add(CRect area) {
    if (area.isEmpty()) return;
    // Merging may make the area touch others: look again until none does and there is room.
    for (;;) {
        std::size_t merge = count_;
        for (std::size_t i = 0; i < count_ && merge == count_; ++i)
            if (touching(areas_[i], area)) merge = i;
        if (merge == count_ && count_ == kMaxAreas) {
            std::int64_t least = std::numeric_limits<std::int64_t>::max();
            for (std::size_t i = 0; i < count_; ++i) {
                CRect both = areas_[i];
                both.unite(area);
                // What the merge would add: 0..10 and 20..30, both 10 high, span 300 pixels
                // instead of 100, a growth of 200.
                const std::int64_t growth = areaOf(both) - areaOf(areas_[i]);
                if (growth < least) {
                    least = growth;
                    merge = i;
                }
            }
        }
        if (merge == count_) break;
        area.unite(areas_[merge]);
        // Each merge frees a slot, so the loop ends.
        removeAt(merge);
    }
    areas_[count_++] = area;
}

void DrawnAreas::add(const DrawnAreas& other) {
    for (const CRect& area : other)
        add(area);
}

bool DrawnAreas::touches(const CRect& rect) const {
    if (rect.isEmpty()) return false;
    for (const CRect& area : *this)
        if (touching(area, rect)) return true;
    return false;
}

void DrawnAreas::offset(std::int32_t dx, std::int32_t dy) {
    for (std::size_t i = 0; i < count_; ++i)
        areas_[i].offset(dx, dy);
}

void DrawnAreas::removeAt(std::size_t i) {
    // The last area fills the gap; order is not kept.
    areas_[i] = areas_[count_ - 1];
    --count_;
}
