/*
 * Keeps the patch cords in one list whose order is the stacking order: drawing runs from its front
 * to its back, hit testing from back to front. A rebuild clears the used marks, adds each cable
 * again, which marks or creates its cord, and then removes the cords left unmarked. Between
 * rebuilds, step moves the ropes and gradually sorts the list, and needsRedraw and dirtyBox work
 * out what has to be painted. Drawing first collects the cords that meet the area, then strokes
 * them. Hidden cords are passed over in painting, hit testing and the search for moved cords.
 */
#include "gui/cables/cable_set_view.h"

#include "gui/component.h"

#include <algorithm>
#include <cmath>

namespace {

// Milliseconds, the unit in which a cord's step counts its time.
constexpr std::int64_t kReorderInterval = 500;
constexpr int kSegmentPoints = 8;

// Bounding box of the drawn end points of the segment from point s to point s + 8.
struct SegmentBox {
    std::int32_t minX, minY, maxX, maxY;
};

SegmentBox segmentBox(const CableCord& c, int s) {
    const int e = s + kSegmentPoints;
    return {std::min(c.drawnX(s), c.drawnX(e)), std::min(c.drawnY(s), c.drawnY(e)),
            std::max(c.drawnX(s), c.drawnX(e)), std::max(c.drawnY(s), c.drawnY(e))};
}

// Boxes that merely touch count as overlapping, so the zero-width box of a vertical segment can
// still meet another.
bool overlap(const SegmentBox& a, const SegmentBox& b) {
    return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

} // namespace

void CableFilter::hideColours(std::uint8_t mask) {
    hiddenKinds_ = static_cast<std::uint8_t>(hiddenKinds_ | mask);
    changed_ = true;
}

void CableFilter::showColours(std::uint8_t mask) {
    hiddenKinds_ = static_cast<std::uint8_t>(hiddenKinds_ & ~mask);
    changed_ = true;
}

void CableFilter::setShowAll(bool on) {
    showAll_ = on;
    changed_ = true;
}

void CableFilter::setSelectedOnly(bool on) {
    selectedOnly_ = on;
    changed_ = true;
}

// The selected-only mode wins over show-all, which wins over the colour kinds; with nothing
// selected it hides every cord. Kind k is tested with bit k - 1, so kind 3 is hidden by mask 4.
bool CableFilter::isHidden(const CableCord* cord) const {
    if (selectedOnly_) return cord != selected_;
    if (showAll_) return false;
    const std::int32_t kind = cord->getColourKind();
    if (kind < 1 || kind > 5) return true;
    return (hiddenKinds_ & (1u << (kind - 1))) != 0;
}

CableSetView::CableSetView()
    : physics_(std::make_unique<CablePhysics>()), filter_(std::make_unique<CableFilter>()) {
    cords_.reserve(kCapacity);
    prepared_.reserve(kCapacity);
}

CableSetView::~CableSetView() = default;

CableCord* CableSetView::addCable(double x1, double y1, double x2, double y2,
                                  ACableInput* userData) {
    for (const auto& cord : cords_) {
        // A match also marks the cord used and hands it the new user data, so a rebuild keeps the
        // rope's shape and motion. This works at full capacity too.
        if (cord->matches(x1, y1, x2, y2, userData)) return cord.get();
    }
    if (getCount() >= kCapacity) return nullptr;
    // The drawn points of a new cord are all 0, so once it is not hidden isMoving normally reports
    // it and no flag is needed here.
    cords_.push_back(std::make_unique<CableCord>(x1, y1, x2, y2, physics_.get(), userData));
    return cords_.back().get();
}

void CableSetView::moveStart(std::int32_t index, std::int32_t x, std::int32_t y) {
    if (index >= 0 && index < getCount()) getCord(index)->moveStart(x, y);
}

void CableSetView::moveEnd(std::int32_t index, std::int32_t x, std::int32_t y) {
    if (index >= 0 && index < getCount()) getCord(index)->moveEnd(x, y);
}

void CableSetView::clearUsedMarks() {
    for (const auto& cord : cords_)
        cord->setUsed(false);
}

void CableSetView::removeStale() {
    const auto stale = [this](const std::unique_ptr<CableCord>& cord) {
        if (cord->isUsed()) return false;
        if (filter_->getSelected() == cord.get()) filter_->setSelected(nullptr);
        return true;
    };
    // These are plain pointers into cords_, so they must go before any cord is destroyed.
    prepared_.clear();
    const auto removed = std::erase_if(cords_, stale);
    // A removed cord takes its drawn box with it, so dirtyBox falls back to the whole view to
    // erase it.
    if (removed > 0) setChanged_ = true;
}

void CableSetView::select(CableCord* cord) {
    CableCord* previous = filter_->getSelected();
    if (cord == previous) return;
    // Only these two change their look (with only the selected cord shown, they appear and
    // vanish): they alone are drawn again, where they were drawn and where they are now.
    const bool previousShown = previous != nullptr && !filter_->isHidden(previous);
    const bool cordShown = cord != nullptr && !filter_->isHidden(cord);
    // Visibility before the change has to be known by now, because isHidden depends on the
    // selection while only the selected cord is shown.
    filter_->setSelected(cord);
    for (const auto& [c, shownBefore] : {std::pair{previous, previousShown}, {cord, cordShown}}) {
        if (c == nullptr) continue;
        c->setSelected(c == cord);
        if (!shownBefore && filter_->isHidden(c)) continue;
        restyledBox_.unite(c->drawnBox()).unite(c->currentBox());
    }
}

void CableSetView::setPointerPosition(std::int32_t x, std::int32_t y) {
    physics_->pointerX = x;
    physics_->pointerY = y;
}

void CableSetView::swing(double dx, double dy) {
    for (const auto& cord : cords_)
        cord->swing(dx, dy);
}

bool CableSetView::needsRedraw() const {
    if (setChanged_ || filter_->isChanged() || !restyledBox_.isEmpty()) return true;
    return std::any_of(cords_.begin(), cords_.end(), [this](const auto& cord) {
        return !filter_->isHidden(cord.get()) && cord->isMoving();
    });
}

CRect CableSetView::dirtyBox() const {
    if (setChanged_) return {0, 0, width_, height_};
    CRect box = restyledBox_;
    for (const auto& cord : cords_) {
        if (filter_->isHidden(cord.get()) || !cord->isMoving()) continue;
        // Where it was drawn (to erase) and where it is now (to draw it whole within the box,
        // so the cords redraw clipped to it and no edge is blended over itself).
        for (const CRect& part : {cord->drawnBox(), cord->currentBox()}) {
            // The old box matters for drawing as well: prepare tests a cord's previous drawn
            // points against the area, so without it a cord that jumped far could be skipped.
            if (box.isEmpty()) {
                box = part;
            } else {
                box.unite(part);
            }
        }
    }
    return box;
}

void CableSetView::step(std::int64_t now) {
    if (now - lastReorderTime_ > kReorderInterval) {
        reorderStep();
        lastReorderTime_ = now;
    }
    for (const auto& cord : cords_)
        cord->step(now);
}

// Visits one position per call and compares it with both neighbours, so sorting is spread over
// many calls. Swapping moves only the owning pointers; the cords stay in place and pointers to
// them remain valid.
void CableSetView::reorderStep() {
    const std::int32_t count = getCount();
    if (++reorderPosition_ >= count) reorderPosition_ = 0;
    // Only true for an empty list, where the wrapped position 0 is still out of range.
    if (reorderPosition_ >= count) return;
    const auto p = static_cast<std::size_t>(reorderPosition_);
    if (p > 0 && shouldSwap(*cords_[p - 1], *cords_[p])) std::swap(cords_[p - 1], cords_[p]);
    if (p + 1 < cords_.size() && shouldSwap(*cords_[p], *cords_[p + 1]))
        std::swap(cords_[p], cords_[p + 1]);
}

// Tells whether a, now below b, belongs above it. The first overlapping pair of segments decides:
// if a's segment from point 8 (depths 40 + 49 = 89) meets b's from point 0 (0 + 40 = 40), a moves
// up. Without an overlap the longer span goes on top.
bool CableSetView::shouldSwap(const CableCord& a, const CableCord& b) {
    // 40 - 9 = 31, so segments start at 0, 8, 16 and 24 and the highest point read is 32.
    const int last = a.getPointCount() - 9;
    for (int s = 0; s < last; s += kSegmentPoints) {
        const SegmentBox boxA = segmentBox(a, s);
        for (int t = 0; t < last; t += kSegmentPoints) {
            if (!overlap(boxA, segmentBox(b, t))) continue;
            const std::int32_t depthA = a.depth(s) + a.depth(s + kSegmentPoints);
            const std::int32_t depthB = b.depth(t) + b.depth(t + kSegmentPoints);
            // Strictly deeper only: equal depths would swap back and forth at every step.
            return depthB < depthA;
        }
    }
    return b.getSpan() < a.getSpan();
}

void CableSetView::draw(CDrawContext* context, double centreX, double centreY, double factor,
                        const CRect& area) {
    prepareDraw(centreX, centreY, factor, area);
    strokePrepared(context);
}

void CableSetView::prepareDraw(double centreX, double centreY, double factor, const CRect& area) {
    setChanged_ = false;
    restyledBox_ = kNoArea;
    filter_->clearChanged();
    // The ropes use this perspective to find where the pointer pushes them, so they must share the
    // one being drawn; changing it also wakes resting ropes.
    physics_->perspectiveCentreX = centreX;
    physics_->perspectiveCentreY = centreY;
    physics_->perspectiveFactor = factor;
    prepared_.clear();
    for (const auto& cord : cords_) {
        if (!filter_->isHidden(cord.get()) && cord->prepare(centreX, centreY, factor, area))
            prepared_.push_back(cord.get());
    }
}

// Changes nothing, so the same prepared list can be stroked more than once.
void CableSetView::strokePrepared(CDrawContext* context) const {
    for (const CableCord* cord : prepared_)
        cord->stroke(context);
}

// Searches from the topmost cord down and tests the points last drawn, so the answer fits what is
// on screen.
CableCord* CableSetView::cordAt(std::int32_t x, std::int32_t y) const {
    for (auto it = cords_.rbegin(); it != cords_.rend(); ++it) {
        if (!filter_->isHidden(it->get()) && (*it)->passesNear(x, y)) return it->get();
    }
    return nullptr;
}
