// The rope of a patch cord: 40 points joined by springs without rest length, pinned at the two
// jacks, pulled down by gravity, slowed by damping and pushed aside by the mouse pointer. Every
// point also has a fixed depth toward the viewer (0 at the ends, 50 in the middle) that decides
// which cord lies on top where two cross and, through a weak perspective around a fixed centre,
// where the pointer pushes. The rope advances in sub-steps of 10 ms (at most 100 per step, so a
// long pause runs at most one simulated second).
//
// A rope that has come to rest (every point slower than a twentieth of a pixel a second, and
// too little force left to move it by more than a few hundredths of a pixel) is no longer
// stepped: it costs nothing until something would move it again: its ends or a swing, a drag,
// a change of the shared settings, or the pointer coming within reach of it or leaving it.
//
// CablePhysics holds the settings that every cord of a cord set shares; CableCord owns its
// points and its drawn form (CordPolyline: the integer points of the last draw, the shade table
// and the selected colour). Units: pixels, seconds, panel coordinates.
// Thread: GUI.
#pragma once

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"

#include <array>
#include <cstdint>

class ACableInput;
class CDrawContext;
class CableCord;

struct CablePhysics {
    double gravity = 100.0;  // pixels per second squared, down
    double damping = 0.04;   // velocity damping coefficient
    double stiffness = 10.0; // spring constant between neighbours
    double timeStep = 0.01;  // seconds per sub-step
    double pointMass = 0.01; // mass of every new point
    bool repulsionOn = true;
    double pointerX = -40.0; // last pointer position, panel coordinates
    double pointerY = -40.0;
    double repulsionStrength = 30.0;
    double repulsionRadius = 50.0; // pixels
    // The perspective of the last draw; before the first draw, the values every draw passes.
    double perspectiveFactor = 0.001;
    double perspectiveCentreX = 500.0;
    double perspectiveCentreY = 300.0;
    bool shading = true; // per-segment shading of the top stroke
};

struct CablePoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0; // depth toward the viewer; fixed at construction
    double vx = 0.0;
    double vy = 0.0;
    double mass = 0.0;
    bool movable = true;
    CablePoint* previous = nullptr;
    CablePoint* next = nullptr;
    CableCord* cord = nullptr;
};

// Cord colour kinds 1 to 5 (an output jack's colour kind), alpha 255.
CColor cordKindColour(std::int32_t kind);

struct CordPolyline {
    static constexpr int kPointCount = 40;

    // Rebuilds the shade table from colour c: entry i is c - trunc((c - 40) (255 - i) / 255) per
    // channel with c's alpha (entry 0 dark grey, entry 255 the colour), and the selected colour
    // halfway to white.
    void setColour(const CColor& colour);

    std::int32_t lineWidth = 5;
    std::int32_t pointCount = kPointCount;
    std::array<CPoint, kPointCount> drawn{}; // from the last draw; 0 at creation
    std::array<CColor, 256> shades{};
    CColor selectedColour{};
    double centreX = 0.0;
    double centreY = 0.0;
    double factor = 0.0;
};

class CableCord {
public:
    static constexpr int kPointCount = CordPolyline::kPointCount;

    // A straight rope from (x1, y1) (point 0) to (x2, y2) (point 39), both ends pinned.
    CableCord(double x1, double y1, double x2, double y2, CablePhysics* physics,
              ACableInput* userData);
    CableCord(const CableCord&) = delete;
    CableCord& operator=(const CableCord&) = delete;

    // Advances the rope by the time since the last step in 10 ms sub-steps (1 to 100; the
    // first step of a new rope runs one); a rope at rest only takes the time.
    void step(std::int64_t now);
    bool isResting() const { return resting_; }
    // Point 0 alone moves.
    void moveStart(std::int32_t x, std::int32_t y);
    // The last point moves to (x, y); the interior follows linearly from the fixed start.
    void moveEnd(std::int32_t x, std::int32_t y);
    // Nudges every interior point by (dx, dy) weighted most in the middle (window moves).
    void swing(double dx, double dy);
    // True when the cord runs between the two points in either order (exact comparison); then
    // the cord is marked used and takes the user data.
    bool matches(double x1, double y1, double x2, double y2, ACableInput* userData);
    // True when some point lies more than half a pixel (and a little) from where it was last
    // drawn.
    bool isMoving() const;
    // The drawn points' bounding box widened by 5 pixels.
    CRect drawnBox() const;
    // The same box around the points as they would be drawn now.
    CRect currentBox() const;
    // Draws the five strokes when the widened box of some drawn segment meets area (panel
    // coordinates); the drawn points are taken from the rope first. It is prepare, then
    // stroke when prepare answers true.
    void draw(CDrawContext* context, double centreX, double centreY, double factor,
              const CRect& area);
    // Whether the widened box of some drawn segment meets area; if so the drawn points are
    // taken from the rope and the perspective kept.
    bool prepare(double centreX, double centreY, double factor, const CRect& area);
    // The five strokes through the drawn points, within the context's clip.
    void stroke(CDrawContext* context) const;
    // Whether the drawn polyline passes within 4 pixels of (x, y), end segments excepted.
    bool passesNear(std::int32_t x, std::int32_t y) const;

    void setMoving(bool moving) {
        moving_ = moving;
        resting_ = false;
    }
    bool getMoving() const { return moving_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool isSelected() const { return selected_; }
    // Kinds 1 to 5 set the colours; any other kind is stored and leaves them as they were.
    void setColourKind(std::int32_t kind);
    std::int32_t getColourKind() const { return colourKind_; }
    void setUsed(bool used) { used_ = used; }
    bool isUsed() const { return used_; }
    ACableInput* getUserData() const { return userData_; }

    std::int32_t getPointCount() const { return kPointCount; }
    const CablePoint& point(int i) const { return points_[static_cast<std::size_t>(i)]; }
    std::int32_t drawnX(int i) const { return polyline_.drawn[static_cast<std::size_t>(i)].x; }
    std::int32_t drawnY(int i) const { return polyline_.drawn[static_cast<std::size_t>(i)].y; }
    std::int32_t depth(int i) const {
        return static_cast<std::int32_t>(points_[static_cast<std::size_t>(i)].z);
    }
    double getSpan() const { return span_; }
    const CordPolyline& polyline() const { return polyline_; }
    std::int64_t getLastStepTime() const { return lastStepTime_; }

private:
    void updateVelocity(CablePoint& p);
    void computeSpan();
    // Whether the rope at rest stays so under the shared settings as they are now.
    bool staysAtRest();
    // Whether the pointer at (x, y) pushes some point of the rope.
    bool withinReach(double x, double y) const;

    ACableInput* userData_;
    std::int64_t lastStepTime_ = -1; // -1: never stepped
    bool used_ = true;
    std::array<CablePoint, kPointCount> points_{};
    CordPolyline polyline_;
    CablePhysics* physics_;
    bool moving_ = false;
    bool resting_ = false;
    CablePhysics restedUnder_; // the shared settings the rope came to rest under
    double span_ = 0.0;
    std::int32_t colourKind_ = 0;
    bool selected_ = false;
};
