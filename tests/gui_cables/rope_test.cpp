// The rope of a patch cord: construction, sub-steps, forces, end moves and the movement test.
#include "gui/cables/cable_rope.h"
#include "platform/gui/offscreen_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Interior points of a cord from (0, 100) to (390, 100), one every 10 pixels.
struct HorizontalCord : ::testing::Test {
    CablePhysics physics;
    CableCord cord{0, 100, 390, 100, &physics, nullptr};
};

TEST(CablePhysics, StartsWithTheRopeConstants) {
    const CablePhysics p;
    EXPECT_EQ(p.gravity, 100.0);
    EXPECT_EQ(p.damping, 0.04);
    EXPECT_EQ(p.stiffness, 10.0);
    EXPECT_EQ(p.timeStep, 0.01);
    EXPECT_EQ(p.pointMass, 0.01);
    EXPECT_TRUE(p.repulsionOn);
    EXPECT_EQ(p.pointerX, -40.0);
    EXPECT_EQ(p.pointerY, -40.0);
    EXPECT_EQ(p.repulsionStrength, 30.0);
    EXPECT_EQ(p.repulsionRadius, 50.0);
    EXPECT_TRUE(p.shading);
}

TEST_F(HorizontalCord, LiesOnTheLineWithTheDepthProfile) {
    ASSERT_EQ(cord.getPointCount(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_DOUBLE_EQ(cord.point(i).x, 10.0 * i) << i;
        EXPECT_EQ(cord.point(i).y, 100.0);
        EXPECT_EQ(cord.point(i).mass, 0.01);
        EXPECT_EQ(cord.point(i).movable, i != 0 && i != 39) << i;
        EXPECT_EQ(cord.point(i).previous, i > 0 ? &cord.point(i - 1) : nullptr);
        EXPECT_EQ(cord.point(i).next, i < 39 ? &cord.point(i + 1) : nullptr);
    }
    const std::pair<int, double> depths[] = {{0, 0.0},    {1, 15.81},  {19, 49.98},
                                             {20, 49.98}, {38, 15.81}, {39, 0.0}};
    for (const auto& [i, z] : depths)
        EXPECT_NEAR(cord.point(i).z, z, 0.01) << i;
    EXPECT_EQ(cord.depth(19), 49);
    EXPECT_DOUBLE_EQ(cord.getSpan(), 390.0);
    EXPECT_TRUE(cord.isUsed());
    EXPECT_FALSE(cord.getMoving());
    EXPECT_FALSE(cord.isSelected());
    EXPECT_EQ(cord.getColourKind(), 0);
}

TEST_F(HorizontalCord, FirstStepSagsTheMiddleAndKeepsTheEnds) {
    cord.step(5'000'000'000); // a 64-bit time far past 32 bits
    EXPECT_GT(cord.point(20).y, 100.0);
    EXPECT_EQ(cord.point(0).y, 100.0);
    EXPECT_EQ(cord.point(39).x, 390.0);
    EXPECT_EQ(cord.point(39).y, 100.0);
    EXPECT_EQ(cord.getLastStepTime(), 5'000'000'000);
}

// One sub-step moves a point by the same amount whatever the call; counting what the rope did
// after k sub-steps against a fresh rope stepped k times one at a time tells the count.
int subStepsFor(std::int64_t gap) {
    CablePhysics physics;
    CableCord a(0, 100, 390, 100, &physics, nullptr);
    CableCord b(0, 100, 390, 100, &physics, nullptr);
    a.step(1000); // the first step of a new rope runs one sub-step
    b.step(1000);
    a.step(1000 + gap);
    for (int n = 1; n <= 100; ++n) {
        b.step(1000 + 10 * n);
        if (b.point(20).y == a.point(20).y && b.point(20).vy == a.point(20).vy) return n;
    }
    return -1;
}

TEST(CableCordStep, RunsTenMillisecondSubStepsFromOneToAHundred) {
    const std::pair<std::int64_t, int> cases[] = {{25, 2},   {5, 1},      {0, 1},   {10, 1},
                                                  {999, 99}, {5000, 100}, {-300, 1}};
    for (const auto& [gap, steps] : cases)
        EXPECT_EQ(subStepsFor(gap), steps) << gap;
}

TEST(CableCordStep, ANewRopeStartsWithOneSubStep) {
    CablePhysics physics;
    CableCord fresh(0, 100, 390, 100, &physics, nullptr);
    CableCord once(0, 100, 390, 100, &physics, nullptr);
    fresh.step(123'456);
    once.step(0);
    EXPECT_EQ(fresh.point(20).y, once.point(20).y);
}

// The velocity one update gives a point at rest: dt F / m.
TEST(CableCordStep, PointerPushesWithinTheRadiusAwayFromThePointer) {
    struct Case {
        double pointerDistance; // straight above point 20, projected
        double force;
    };
    const Case cases[] = {{20, 18.0}, {50, 0.0}, {60, 0.0}, {0, 0.0}, {10, 24.0}};
    for (const Case& c : cases) {
        CablePhysics physics;
        physics.gravity = 0.0;
        physics.perspectiveFactor = 0.0; // projected = unprojected
        CableCord cord(0, 100, 390, 100, &physics, nullptr);
        physics.pointerX = 200.0;
        physics.pointerY = 100.0 - c.pointerDistance;
        cord.step(0);
        // Two velocity updates, then the move; springs are slack on a straight rope.
        const double v1 = 0.01 * c.force / 0.01;
        const double v2 = v1 + 0.01 * (c.force - 0.04 * v1) / 0.01;
        EXPECT_NEAR(cord.point(20).vy, v2, 1e-9) << c.pointerDistance;
        EXPECT_NEAR(cord.point(20).vx, 0.0, 1e-9);
    }
}

TEST_F(HorizontalCord, ACordBeingDraggedIgnoresThePointer) {
    physics.gravity = 0.0;
    physics.pointerX = 200.0;
    physics.pointerY = 90.0;
    cord.setMoving(true);
    cord.step(0);
    EXPECT_EQ(cord.point(20).vy, 0.0);
    cord.setMoving(false);
    cord.step(10);
    EXPECT_NE(cord.point(20).vy, 0.0);
}

TEST_F(HorizontalCord, RepulsionUsesThePerspectiveProjection) {
    physics.gravity = 0.0;
    // Point 20 (x 200, depth ~50) projects to about x 200 + 0.001 x 50 x (200 - 500) = 185.
    physics.pointerX = 200.0 + 0.001 * cord.point(20).z * (200.0 - 500.0);
    physics.pointerY = 100.0 + 0.001 * cord.point(20).z * (100.0 - 300.0) - 20.0;
    cord.step(0);
    EXPECT_GT(cord.point(20).vy, 0.0); // pushed down, away from a pointer above it
    EXPECT_NEAR(cord.point(20).vx, 0.0, 1e-6);
    physics.repulsionOn = false;
    CableCord quiet(0, 100, 390, 100, &physics, nullptr);
    quiet.step(0);
    EXPECT_EQ(quiet.point(20).vy, 0.0);
}

TEST_F(HorizontalCord, MoveEndSpreadsTheDisplacementFromTheFixedStart) {
    cord.moveEnd(429, 100);
    EXPECT_DOUBLE_EQ(cord.point(1).x, 11.0);
    EXPECT_DOUBLE_EQ(cord.point(38).x, 418.0);
    EXPECT_DOUBLE_EQ(cord.point(39).x, 429.0);
    EXPECT_DOUBLE_EQ(cord.point(0).x, 0.0);
    EXPECT_DOUBLE_EQ(cord.getSpan(), 429.0);
    cord.moveStart(0, 0);
    EXPECT_EQ(cord.point(0).y, 0.0);
    EXPECT_EQ(cord.point(1).y, 100.0);
    EXPECT_NEAR(cord.getSpan(), std::hypot(429.0, 100.0), 1e-9);
}

TEST_F(HorizontalCord, SwingWeighsTheMiddleMost) {
    cord.swing(4, -4);
    const std::pair<int, double> weights[] = {{1, 0.769}, {20, 1.0}, {38, 0.792}};
    for (const auto& [i, w] : weights) {
        EXPECT_NEAR(cord.point(i).x - 10.0 * i, 4 * w, 0.004) << i;
        EXPECT_NEAR(cord.point(i).y - 100.0, -4 * w, 0.004) << i;
    }
    EXPECT_EQ(cord.point(0).x, 0.0);
    EXPECT_EQ(cord.point(39).x, 390.0);
}

TEST_F(HorizontalCord, MatchesItsEndsInEitherOrderAndTakesTheUserData) {
    auto* data = reinterpret_cast<ACableInput*>(&physics); // any address serves as user data
    cord.setUsed(false);
    EXPECT_FALSE(cord.matches(0, 100, 390, 101, data));
    EXPECT_FALSE(cord.isUsed());
    EXPECT_TRUE(cord.matches(390, 100, 0, 100, data));
    EXPECT_TRUE(cord.isUsed());
    EXPECT_EQ(cord.getUserData(), data);
    EXPECT_TRUE(cord.matches(0, 100, 390, 100, nullptr));
}

TEST_F(HorizontalCord, ACordAtRestIsNotMoving) {
    EXPECT_TRUE(cord.isMoving()); // never drawn: its drawn points are all 0
    COffscreenContext context(nullptr, 400, 200);
    const CRect all(0, 0, 400, 200);
    // Settled after a minute of simulated time, drawn once: at rest, although it lies away from
    // the perspective centre.
    for (std::int64_t t = 0; t <= 60'000; t += 1000)
        cord.step(t);
    cord.draw(&context, 500, 300, 0.001, all);
    EXPECT_FALSE(cord.isMoving());
    cord.step(61'000);
    EXPECT_FALSE(cord.isMoving());
    // A uniform rope hangs with points half-way between pixels (point 10 at 114.5): the last
    // bits of the simulation must not make it count as moving.
    EXPECT_NEAR(cord.point(10).y, 114.5, 0.05);
    EXPECT_EQ(cord.drawnY(20), 119);
    for (std::int64_t t = 62'000; t <= 70'000; t += 1000) {
        cord.step(t);
        EXPECT_FALSE(cord.isMoving()) << t;
    }
    cord.swing(0, 1);
    EXPECT_TRUE(cord.isMoving());
}

} // namespace

namespace {

// Steps the cord 25 ms apart from `from` for `ms`; the time reached.
std::int64_t stepFor(CableCord& cord, std::int64_t from, std::int64_t ms) {
    for (std::int64_t t = from; t < from + ms; t += 25)
        cord.step(t);
    return from + ms;
}

} // namespace

TEST_F(HorizontalCord, ComesToRestWhereTheRopeSettlesAndStaysThereForFree) {
    CableCord endless(0, 100, 390, 100, &physics, nullptr);
    std::int64_t now = stepFor(cord, 0, 3000);
    EXPECT_FALSE(cord.isResting()); // still swinging
    now = stepFor(cord, now, 3000);
    ASSERT_TRUE(cord.isResting());
    stepFor(endless, 0, 60'000);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(cord.point(i).y, endless.point(i).y, 0.05) << i;
    const double y = cord.point(20).y;
    stepFor(cord, now, 10'000);
    EXPECT_EQ(cord.point(20).y, y);
    EXPECT_TRUE(cord.isResting());
}

// A rope at rest is not stepped, so whatever would move it must set it going again; what
// moves nothing leaves it at rest.
TEST(CableCordRest, WhatWouldMoveTheRopeSetsItGoingAgain) {
    struct Case {
        const char* what;
        void (*disturb)(CableCord&, CablePhysics&);
        bool moves;
    };
    const auto pointerOver = [](CableCord& c, CablePhysics& p) {
        p.pointerX = c.point(20).x;
        p.pointerY = c.point(20).y - 20;
    };
    const Case cases[] = {
        {"a swing", [](CableCord& c, CablePhysics&) { c.swing(0, 3); }, true},
        {"stiffness", [](CableCord&, CablePhysics& p) { p.stiffness = 3.0; }, true},
        {"gravity", [](CableCord&, CablePhysics& p) { p.gravity = 300.0; }, true},
        {"the pointer over it", pointerOver, true},
        {"the pointer far away",
         [](CableCord&, CablePhysics& p) {
             p.pointerX = 700;
             p.pointerY = 600;
         },
         false},
        {"a drag with the pointer over it",
         [](CableCord& c, CablePhysics& p) {
             c.setMoving(true);
             p.pointerX = c.point(20).x;
             p.pointerY = c.point(20).y - 20;
         },
         false},
    };
    for (const Case& c : cases) {
        CablePhysics physics;
        physics.perspectiveFactor = 0.0;
        CableCord cord(0, 100, 390, 100, &physics, nullptr);
        std::int64_t now = stepFor(cord, 0, 8000);
        ASSERT_TRUE(cord.isResting()) << c.what;
        c.disturb(cord, physics);
        const double y = cord.point(20).y;
        now = stepFor(cord, now, 1000);
        EXPECT_EQ(std::abs(cord.point(20).y - y) > 0.05, c.moves) << c.what;
    }
    // Pushed aside by the pointer and at rest there, it falls back once the pointer leaves.
    CablePhysics physics;
    physics.perspectiveFactor = 0.0;
    CableCord cord(0, 100, 390, 100, &physics, nullptr);
    std::int64_t now = stepFor(cord, 0, 8000);
    pointerOver(cord, physics);
    now = stepFor(cord, now, 8000);
    ASSERT_TRUE(cord.isResting());
    const double pushed = cord.point(20).y;
    physics.pointerX = 700;
    physics.pointerY = 600;
    stepFor(cord, now, 8000);
    EXPECT_LT(cord.point(20).y, pushed - 1.0);
}
