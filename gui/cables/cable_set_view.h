// The patch cords in drawing order (index 0 lowest), at most 500, with the filter that hides
// cords by colour kind or shows only the selected one, the shared rope settings, and a slow
// reorder that settles crossing cords so the deeper one lies on top. Cords are added and
// removed only by the connection manager's rebuild; a cord that stays connected keeps its shape.
// Thread: GUI.
#pragma once

#include "gui/cables/cable_rope.h"
#include "gui/drawn_areas.h"

#include <cstdint>
#include <memory>
#include <vector>

class CableFilter {
public:
    // Mask bits: 1 kind 1, 2 kind 2, 4 kind 3, 8 kind 4, 16 kind 5. Each setter marks changed.
    void hideColours(std::uint8_t mask);
    void showColours(std::uint8_t mask);
    void setShowAll(bool on);
    void setSelectedOnly(bool on);
    // Selected only: every cord but the selected one; else show all: none; else a kind 1..5 by
    // its mask bit; a cord of any other kind is hidden.
    bool isHidden(const CableCord* cord) const;

    void setSelected(CableCord* cord) { selected_ = cord; }
    CableCord* getSelected() const { return selected_; }
    std::uint8_t getHiddenKinds() const { return hiddenKinds_; }
    bool isChanged() const { return changed_; }
    void clearChanged() { changed_ = false; }

private:
    CableCord* selected_ = nullptr;
    std::uint8_t hiddenKinds_ = 0;
    bool showAll_ = false;
    bool selectedOnly_ = false;
    bool changed_ = false;
};

class CableSetView {
public:
    static constexpr std::int32_t kCapacity = 500;

    CableSetView();
    virtual ~CableSetView();
    CableSetView(const CableSetView&) = delete;
    CableSetView& operator=(const CableSetView&) = delete;

    // The held cord with these two end points (either order, exact), marked used and given the
    // user data; else a new cord appended. Null when the set is full.
    virtual CableCord* addCable(double x1, double y1, double x2, double y2, ACableInput* userData);
    virtual void moveStart(std::int32_t index, std::int32_t x, std::int32_t y);
    virtual void moveEnd(std::int32_t index, std::int32_t x, std::int32_t y);

    void clearUsedMarks();
    // Deletes every cord not marked used, keeping the order of the rest; a deleted selected cord
    // leaves no selection.
    void removeStale();
    // Null clears the selection. Only the cord selected and the one that was are drawn again;
    // selecting the selected cord changes nothing.
    void select(CableCord* cord);
    void setPointerPosition(std::int32_t x, std::int32_t y);
    void swing(double dx, double dy);
    // The box reported after the set changed is (0, 0, width, height): the cable panel's size.
    void setSize(std::int32_t width, std::int32_t height) {
        width_ = width;
        height_ = height;
    }
    void setStiffness(double stiffness) { physics_->stiffness = stiffness; }
    double getStiffness() const { return physics_->stiffness; }
    CableFilter* getCableFilter() const { return filter_.get(); }
    CablePhysics* getPhysics() const { return physics_.get(); }

    // Set changed, the filter changed, a selection changed a cord's look, or a shown cord is
    // not where it was drawn.
    bool needsRedraw() const;
    bool filterChanged() const { return filter_->isChanged(); }
    // The whole size after the set changed; else the union of the boxes of the shown moving
    // cords and of the cords a selection changed, where they were drawn and where they are now;
    // kNoArea when none.
    CRect dirtyBox() const;
    // Every 500 ms one reorder step; then every cord's physics step.
    void step(std::int64_t now);
    // Each shown cord whose drawn polyline meets area (panel coordinates), in array order:
    // prepareDraw, then strokePrepared.
    void draw(CDrawContext* context, double centreX, double centreY, double factor,
              const CRect& area);
    // Picks the shown cords to draw for area (each cord's prepare) and clears the changed marks.
    void prepareDraw(double centreX, double centreY, double factor, const CRect& area);
    // Strokes the picked cords in array order within the context's clip; a redraw may stroke
    // them once for each of several parts of the area, each pixel in one part only.
    void strokePrepared(CDrawContext* context) const;
    // The topmost shown cord whose drawn polyline passes within 4 pixels of (x, y).
    CableCord* cordAt(std::int32_t x, std::int32_t y) const;

    std::int32_t getCount() const { return static_cast<std::int32_t>(cords_.size()); }
    CableCord* getCord(std::int32_t index) const {
        return cords_[static_cast<std::size_t>(index)].get();
    }
    bool isSetChanged() const { return setChanged_; }
    std::int32_t getReorderPosition() const { return reorderPosition_; }

    // Whether cord b (drawn over a) should go under it: the first overlapping pair of 8-point
    // segments decides (swap when a is strictly deeper there); without overlap the longer cord
    // goes on top.
    static bool shouldSwap(const CableCord& a, const CableCord& b);

private:
    void reorderStep();

    std::unique_ptr<CablePhysics> physics_;
    bool setChanged_ = false;
    CRect restyledBox_ = kNoArea; // the cords a selection changed, since the last draw
    std::vector<std::unique_ptr<CableCord>> cords_;
    std::vector<CableCord*> prepared_; // by the last prepareDraw
    std::int32_t reorderPosition_ = 0;
    std::unique_ptr<CableFilter> filter_;
    std::int64_t lastReorderTime_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};
