#include "gui/cables/cable_rope.h"

#include "platform/gui/draw_context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr std::array<CColor, 5> kKindColours{{
    {255, 192, 160, 255},
    {224, 208, 160, 255},
    {192, 224, 192, 255},
    {160, 192, 224, 255},
    {224, 224, 224, 255},
}};

constexpr std::int32_t kHitDistance = 4;
constexpr std::int32_t kBoxMargin = 5;
// At rest: every point slower than this (pixels per second) and its speed changing by less
// than this (pixels per second squared): what is left to move is a few hundredths of a pixel.
constexpr double kRestSpeed = 0.05;
constexpr double kRestAcceleration = 0.5;

// The settings whose change sets a rope at rest moving again; the pointer is judged apart.
bool sameForces(const CablePhysics& a, const CablePhysics& b) {
    return a.gravity == b.gravity && a.damping == b.damping && a.stiffness == b.stiffness &&
           a.timeStep == b.timeStep && a.repulsionOn == b.repulsionOn &&
           a.repulsionStrength == b.repulsionStrength && a.repulsionRadius == b.repulsionRadius &&
           a.perspectiveFactor == b.perspectiveFactor &&
           a.perspectiveCentreX == b.perspectiveCentreX &&
           a.perspectiveCentreY == b.perspectiveCentreY;
}

unsigned char shadeChannel(int c, int level) {
    return static_cast<unsigned char>(c - (c - 40) * (255 - level) / 255);
}

std::int32_t roundToPixel(double v) {
    return static_cast<std::int32_t>(v + 0.5);
}

// Whether the segment (x1, y1)-(x2, y2) passes within kHitDistance of (x, y): along its longer
// axis the point must lie within the segment's range widened by the distance, and the segment's
// position on the other axis there must be within the distance of the point's.
bool segmentNear(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x,
                 std::int32_t y) {
    const std::int32_t dx = x2 - x1;
    const std::int32_t dy = y2 - y1;
    if (dx == 0 && dy == 0)
        return std::abs(x - x1) <= kHitDistance && std::abs(y - y1) <= kHitDistance;
    if (std::abs(dy) < std::abs(dx)) {
        if (x < std::min(x1, x2) - kHitDistance || x > std::max(x1, x2) + kHitDistance)
            return false;
        const double sy = y1 + static_cast<double>(dy) * (x - x1) / dx;
        return std::abs(sy - y) <= kHitDistance;
    }
    if (y < std::min(y1, y2) - kHitDistance || y > std::max(y1, y2) + kHitDistance) return false;
    const double sx = x1 + static_cast<double>(dx) * (y - y1) / dy;
    return std::abs(sx - x) <= kHitDistance;
}

} // namespace

CColor cordKindColour(std::int32_t kind) {
    if (kind < 1 || kind > 5) return kWhiteCColor;
    return kKindColours[static_cast<std::size_t>(kind - 1)];
}

void CordPolyline::setColour(const CColor& colour) {
    for (int i = 0; i < 256; ++i) {
        shades[static_cast<std::size_t>(i)] = {shadeChannel(colour.red, i),
                                               shadeChannel(colour.green, i),
                                               shadeChannel(colour.blue, i), colour.alpha};
    }
    const auto half = [](int c) { return static_cast<unsigned char>(c - (c - 255) * 128 / 255); };
    selectedColour = {half(colour.red), half(colour.green), half(colour.blue), colour.alpha};
}

CableCord::CableCord(double x1, double y1, double x2, double y2, CablePhysics* physics,
                     ACableInput* userData)
    : userData_(userData), physics_(physics) {
    constexpr double half = (kPointCount - 1) / 2.0;
    for (int i = 0; i < kPointCount; ++i) {
        CablePoint& p = points_[static_cast<std::size_t>(i)];
        const double m = (half - i) / half;
        p.x = x1 + i * (x2 - x1) / (kPointCount - 1);
        p.y = y1 + i * (y2 - y1) / (kPointCount - 1);
        p.z = 50.0 * std::sqrt(std::max(0.0, 1.0 - m * m));
        p.mass = physics->pointMass;
        p.previous = i > 0 ? &points_[static_cast<std::size_t>(i - 1)] : nullptr;
        p.next = i + 1 < kPointCount ? &points_[static_cast<std::size_t>(i + 1)] : nullptr;
        p.cord = this;
    }
    points_.front().movable = false;
    points_.back().movable = false;
    polyline_.setColour(kWhiteCColor);
    computeSpan();
}

void CableCord::computeSpan() {
    span_ = std::hypot(points_.back().x - points_.front().x, points_.back().y - points_.front().y);
}

void CableCord::updateVelocity(CablePoint& p) {
    if (!p.movable) return;
    const CablePhysics& ph = *physics_;
    double fx = 0.0;
    double fy = 0.0;
    for (const CablePoint* n : {p.previous, p.next}) {
        if (n == nullptr) continue;
        fx += ph.stiffness * (n->x - p.x);
        fy += ph.stiffness * (n->y - p.y);
    }
    fx -= ph.damping * p.vx;
    fy -= ph.damping * p.vy;
    fy += ph.gravity * p.mass;
    if (ph.repulsionOn && !moving_) {
        const double k = ph.perspectiveFactor * p.z;
        const double sx = p.x + k * (p.x - ph.perspectiveCentreX);
        const double sy = p.y + k * (p.y - ph.perspectiveCentreY);
        const double ex = sx - ph.pointerX;
        const double ey = sy - ph.pointerY;
        const double d2 = ex * ex + ey * ey;
        // The root only near the pointer: an idle steps every point of every cord.
        const double d = d2 < ph.repulsionRadius * ph.repulsionRadius ? std::sqrt(d2) : 0.0;
        if (d > 0.0 && d < ph.repulsionRadius) {
            const double s = ph.repulsionStrength * (1.0 - d / ph.repulsionRadius);
            fx += s * ex / d;
            fy += s * ey / d;
        }
    }
    p.vx += ph.timeStep * fx / p.mass;
    p.vy += ph.timeStep * fy / p.mass;
}

void CableCord::step(std::int64_t now) {
    std::int64_t subSteps = 1;
    if (lastStepTime_ >= 0) subSteps = std::clamp<std::int64_t>((now - lastStepTime_) / 10, 1, 100);
    lastStepTime_ = now;
    if (resting_ && staysAtRest()) return;
    resting_ = false;
    const double dt = physics_->timeStep;
    double fastest = 0.0;
    double change = 0.0;
    for (std::int64_t s = 0; s < subSteps; ++s) {
        const bool last = s + 1 == subSteps;
        for (int pass = 0; pass < 2; ++pass) {
            for (CablePoint& p : points_) {
                const double vx = p.vx;
                const double vy = p.vy;
                updateVelocity(p);
                if (last) change = std::max({change, std::abs(p.vx - vx), std::abs(p.vy - vy)});
            }
        }
        for (CablePoint& p : points_) {
            p.x += dt * p.vx;
            p.y += dt * p.vy;
            if (last) fastest = std::max({fastest, std::abs(p.vx), std::abs(p.vy)});
        }
    }
    // A rope swinging through the end of its arc is slow there too, but its speed changes
    // fast: both must be small.
    if (fastest < kRestSpeed && change < kRestAcceleration * dt) {
        resting_ = true;
        restedUnder_ = *physics_;
    }
}

bool CableCord::withinReach(double x, double y) const {
    const CablePhysics& ph = *physics_;
    const double reach = ph.repulsionRadius * ph.repulsionRadius;
    for (const CablePoint& p : points_) {
        if (!p.movable) continue;
        const double k = ph.perspectiveFactor * p.z;
        const double ex = p.x + k * (p.x - ph.perspectiveCentreX) - x;
        const double ey = p.y + k * (p.y - ph.perspectiveCentreY) - y;
        if (ex * ex + ey * ey < reach) return true;
    }
    return false;
}

bool CableCord::staysAtRest() {
    const CablePhysics& ph = *physics_;
    if (!sameForces(ph, restedUnder_)) return false;
    if (ph.pointerX == restedUnder_.pointerX && ph.pointerY == restedUnder_.pointerY) return true;
    // The pointer moved: the rope stays at rest unless it pushes (or pushed) the rope.
    const bool pushes = ph.repulsionOn && !moving_ &&
                        (withinReach(ph.pointerX, ph.pointerY) ||
                         withinReach(restedUnder_.pointerX, restedUnder_.pointerY));
    restedUnder_.pointerX = ph.pointerX;
    restedUnder_.pointerY = ph.pointerY;
    return !pushes;
}

void CableCord::moveStart(std::int32_t x, std::int32_t y) {
    resting_ = false;
    points_.front().x = x;
    points_.front().y = y;
    computeSpan();
}

void CableCord::moveEnd(std::int32_t x, std::int32_t y) {
    resting_ = false;
    CablePoint& last = points_.back();
    const auto dx = static_cast<std::int32_t>(x - last.x);
    const auto dy = static_cast<std::int32_t>(y - last.y);
    for (int i = 1; i < kPointCount - 1; ++i) {
        CablePoint& p = points_[static_cast<std::size_t>(i)];
        p.x += static_cast<double>(i) * dx / (kPointCount - 1);
        p.y += static_cast<double>(i) * dy / (kPointCount - 1);
    }
    last.x = x;
    last.y = y;
    computeSpan();
}

void CableCord::swing(double dx, double dy) {
    resting_ = false;
    constexpr double n = kPointCount;
    for (int i = 1; i < kPointCount - 1; ++i) {
        const double r = (i - n / 2) / (n - 0.5);
        const double w = 1.0 - r * r;
        CablePoint& p = points_[static_cast<std::size_t>(i)];
        p.x += dx * w;
        p.y += dy * w;
    }
}

bool CableCord::matches(double x1, double y1, double x2, double y2, ACableInput* userData) {
    const CablePoint& a = points_.front();
    const CablePoint& b = points_.back();
    const bool same = (a.x == x1 && a.y == y1 && b.x == x2 && b.y == y2) ||
                      (a.x == x2 && a.y == y2 && b.x == x1 && b.y == y1);
    if (!same) return false;
    used_ = true;
    userData_ = userData;
    return true;
}

bool CableCord::isMoving() const {
    // A rope at rest often hangs with points exactly half-way between two pixels (the sag of a
    // uniform rope is a multiple of 0.05 pixels); rounding would flip with the last bits of the
    // simulation and redraw it for ever. A point counts as moved once it lies more than half a
    // pixel and a little from where it was drawn.
    constexpr double kMoved = 0.5 + 1.0 / 32;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (std::abs(points_[i].x - polyline_.drawn[i].x) > kMoved ||
            std::abs(points_[i].y - polyline_.drawn[i].y) > kMoved)
            return true;
    }
    return false;
}

namespace {

template <class Point> CRect widenedBox(const Point* points, int count) {
    CRect box(points[0].x, points[0].y, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) {
        box.left = std::min(box.left, points[i].x);
        box.top = std::min(box.top, points[i].y);
        box.right = std::max(box.right, points[i].x);
        box.bottom = std::max(box.bottom, points[i].y);
    }
    return {box.left - kBoxMargin, box.top - kBoxMargin, box.right + kBoxMargin + 1,
            box.bottom + kBoxMargin + 1};
}

} // namespace

CRect CableCord::drawnBox() const {
    return widenedBox(polyline_.drawn.data(), kPointCount);
}

CRect CableCord::currentBox() const {
    std::array<CPoint, kPointCount> now;
    for (std::size_t i = 0; i < points_.size(); ++i)
        now[i] = CPoint(roundToPixel(points_[i].x), roundToPixel(points_[i].y));
    return widenedBox(now.data(), kPointCount);
}

void CableCord::setColourKind(std::int32_t kind) {
    // Every rebuild sets the kind again; the table only changes with it.
    if (kind == colourKind_) return;
    colourKind_ = kind;
    if (kind >= 1 && kind <= 5) polyline_.setColour(cordKindColour(kind));
}

bool CableCord::passesNear(std::int32_t x, std::int32_t y) const {
    const auto& d = polyline_.drawn;
    for (int i = 1; i + 2 < kPointCount; ++i) {
        const CPoint& a = d[static_cast<std::size_t>(i)];
        const CPoint& b = d[static_cast<std::size_t>(i + 1)];
        if (segmentNear(a.x, a.y, b.x, b.y, x, y)) return true;
    }
    return false;
}

void CableCord::draw(CDrawContext* context, double centreX, double centreY, double factor,
                     const CRect& area) {
    if (prepare(centreX, centreY, factor, area)) stroke(context);
}

bool CableCord::prepare(double centreX, double centreY, double factor, const CRect& area) {
    auto& d = polyline_.drawn;
    bool meets = false;
    for (int i = 0; i + 1 < kPointCount && !meets; ++i) {
        const CPoint& a = d[static_cast<std::size_t>(i)];
        const CPoint& b = d[static_cast<std::size_t>(i + 1)];
        const CRect box(std::min(a.x, b.x) - kBoxMargin, std::min(a.y, b.y) - kBoxMargin,
                        std::max(a.x, b.x) + kBoxMargin + 1, std::max(a.y, b.y) + kBoxMargin + 1);
        meets = box.rectOverlap(area);
    }
    if (!meets) return false;
    polyline_.centreX = centreX;
    polyline_.centreY = centreY;
    polyline_.factor = factor;
    for (std::size_t i = 0; i < points_.size(); ++i)
        d[i] = CPoint(roundToPixel(points_[i].x), roundToPixel(points_[i].y));
    return true;
}

void CableCord::stroke(CDrawContext* context) const {
    // The shade level of each segment is the same for every cord and every draw.
    static const std::array<int, kPointCount - 1> levels = [] {
        std::array<int, kPointCount - 1> l{};
        for (int j = 0; j + 1 < kPointCount; ++j) {
            const double s = std::sin(j * std::numbers::pi / (kPointCount - 2));
            l[static_cast<std::size_t>(j)] =
                std::clamp(static_cast<int>(s * 64 + 64 + 128), 0, 255);
        }
        return l;
    }();
    // The five strokes, widest first, in one sweep; the shaded top stroke changes colour from
    // segment to segment.
    std::array<CColor, kPointCount - 1> shaded{};
    for (std::size_t j = 0; j < shaded.size(); ++j)
        shaded[j] = polyline_.shades[static_cast<std::size_t>(levels[j])];
    std::array<CLinePass, 5> passes{};
    for (int pass = 0; pass < 5; ++pass) {
        passes[static_cast<std::size_t>(pass)] = {
            polyline_.lineWidth - pass,
            polyline_.shades[static_cast<std::size_t>(64 + pass * 128 / 3)]};
    }
    if (selected_)
        passes[4].colour = polyline_.selectedColour;
    else if (physics_->shading)
        passes[4].segmentColours = shaded.data();
    context->layeredPolyLine(polyline_.drawn.data(), kPointCount, passes.data(), 5);
}
