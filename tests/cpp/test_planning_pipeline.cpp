// A whole request in a toy joint space (two joints, box obstacles in the
// plane): the direct motion, the search with time parameterisation and
// optimisation, the fallback to stops where a rounded corner would collide,
// the request's errors, and reproducibility by seed.
#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

#include "planning/pipeline.hpp"

using namespace tavrin::planning;
using tavrin::PlanningError;
using tavrin::Trajectory;

namespace {

struct Box {
    double x0, y0, x1, y1;
};

class BoxChecker : public Checker {
public:
    explicit BoxChecker(std::vector<Box> boxes, double resolution = 0.02)
        : Checker(resolution), boxes(std::move(boxes)) {}
    bool valid(std::span<const double> q) const override {
        if (!(q[0] >= 0 && q[0] <= 10 && q[1] >= 0 && q[1] <= 10)) return false;
        for (const Box& b : boxes) {
            if (q[0] >= b.x0 && q[0] <= b.x1 && q[1] >= b.y0 && q[1] <= b.y1) return false;
        }
        return true;
    }
    // Inside a box shrunk by the resolution: a collision any check at the
    // resolution must have found.
    bool deeply_inside(const std::vector<double>& q) const {
        const double e = resolution;
        for (const Box& b : boxes) {
            if (q[0] > b.x0 + e && q[0] < b.x1 - e && q[1] > b.y0 + e && q[1] < b.y1 - e) return true;
        }
        return false;
    }
    std::vector<Box> boxes;
};

JointLimits limits() { return {{0, 0}, {10, 10}, {1.0, 1.5}, {2.0, 2.0}, {20.0, 15.0}}; }

Problem problem(std::vector<double> start, std::vector<double> goal) {
    Problem p;
    p.limits = limits();
    p.start = Vertex{std::move(start), std::vector<double>{0, 0}, std::vector<double>{0, 0}};
    p.goal = Vertex{std::move(goal), std::vector<double>{0, 0}, std::vector<double>{0, 0}};
    p.delta_time = 0.01;
    p.path_length_loss_weight = 0.1;
    p.settings.steering = 1.0;
    p.settings.max_steps = 20000;
    return p;
}

Termination unlimited() { return Termination(Termination::Clock::now(), std::nullopt, std::nullopt); }

// Exact ends, samples within every limit (jerk estimated from the samples),
// every sample clear of the obstacles.
void check_trajectory(const Trajectory& t, const Problem& p, const BoxChecker& checker) {
    REQUIRE(t.size() >= 2);
    CHECK(t.positions.front() == p.start.position);
    CHECK(t.positions.back() == p.goal.position);
    CHECK(t.velocities.back() == std::vector<double>{0, 0});
    CHECK(t.duration == t.times.back());
    const JointLimits l = p.limits;
    for (std::size_t i = 0; i < t.size(); ++i) {
        CHECK_FALSE(checker.deeply_inside(t.positions[i]));
        for (std::size_t j = 0; j < 2; ++j) {
            CHECK(t.positions[i][j] >= l.min_position[j] - 1e-9);
            CHECK(t.positions[i][j] <= l.max_position[j] + 1e-9);
            CHECK(std::abs(t.velocities[i][j]) <= l.max_velocity[j] + 1e-9);
            CHECK(std::abs(t.accelerations[i][j]) <= l.max_acceleration[j] + 1e-9);
            if (i > 0) {
                const double dt = t.times[i] - t.times[i - 1];
                CHECK(dt > 0.0);
                CHECK(std::abs(t.accelerations[i][j] - t.accelerations[i - 1][j]) <= l.max_jerk[j] * dt + 1e-9);
            }
        }
    }
}

}  // namespace

TEST_CASE("in free space the answer is the direct motion") {
    BoxChecker checker({});
    const Problem p = problem({1, 1}, {8, 6});
    Random random(1);
    auto s = solve(p, checker, random, unlimited());
    REQUIRE(s);
    CHECK(s->intermediate.empty());
    check_trajectory(s->trajectory, p, checker);
}

TEST_CASE("around obstacles: collision-free, within limits, exact ends") {
    struct Scene {
        const char* name;
        std::vector<Box> boxes;
        std::vector<double> start, goal;
    };
    const std::vector<Scene> scenes = {
        {"wall", {{4.5, 0.0, 5.5, 8.5}}, {1, 1}, {9, 1}},
        {"slalom", {{3, 0, 3.5, 8}, {6, 2, 6.5, 10}}, {1, 1}, {9, 9}},
        {"slot", {{4.5, 0, 5.5, 4.8}, {4.5, 5.2, 5.5, 10}}, {1, 2}, {9, 8}},
    };
    for (const Scene& scene : scenes) {
        CAPTURE(std::string(scene.name));
        BoxChecker checker(scene.boxes);
        const Problem p = problem(scene.start, scene.goal);
        Random random(7);
        auto s = solve(p, checker, random, unlimited());
        REQUIRE(s);
        CHECK_FALSE(s->intermediate.empty());
        check_trajectory(s->trajectory, p, checker);
    }
}

TEST_CASE("a corner that the rounded motion would cut is passed at rest") {
    // The path hugs the corner of a box: blending the corner would enter it.
    BoxChecker checker({{2.0, 2.0, 6.0, 6.0}});
    const std::vector<Vertex> path = {
        {{1.0, 1.9}, std::vector<double>{0, 0}, std::vector<double>{0, 0}},
        {{6.1, 1.9}, std::nullopt, std::nullopt},
        {{6.1, 7.0}, std::vector<double>{0, 0}, std::vector<double>{0, 0}},
    };
    auto timed = time_path(path, limits(), checker, 0.01);
    REQUIRE(timed);
    CHECK(motion_free(*timed, checker, limits()));
    // The motion stops exactly at the corner vertex.
    std::vector<double> p, v, a;
    timed->at_time(timed->sections.front().duration, p, v, a);
    CHECK(p[0] == doctest::Approx(6.1));
    CHECK(p[1] == doctest::Approx(1.9));
    CHECK(std::hypot(v[0], v[1]) == doctest::Approx(0.0));
}

TEST_CASE("requests that cannot be planned give their error") {
    const std::vector<Box> ring = {{6, 6, 9.5, 6.5}, {6, 9, 9.5, 9.5}, {6, 6, 6.5, 9.5}, {9, 6, 9.5, 9.5}};
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> start, goal;
        PlanningError expected;
    };
    const std::vector<Case> cases = {
        {"start outside the limits", {-1, 1}, {8, 2}, PlanningError::JointLimitsExceeded},
        {"goal outside the limits", {1, 1}, {8, 12}, PlanningError::GoalOutsideLimits},
        {"goal in collision", {1, 1}, {6.2, 7}, PlanningError::Collision},
        {"start in collision", {9.2, 8}, {1, 1}, PlanningError::Collision},
        {"goal of the wrong length", {1, 1}, {8}, PlanningError::DegreesOfFreedom},
        {"NaN in the start", {nan, 1}, {8, 2}, PlanningError::DegreesOfFreedom},
        {"enclosed goal", {1, 1}, {8, 8}, PlanningError::PathNotFound},
    };
    BoxChecker checker(ring);
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        Problem p = problem(c.start, c.goal);
        p.settings.max_steps = 2000;
        Random random(3);
        auto s = solve(p, checker, random, unlimited());
        REQUIRE_FALSE(s);
        CHECK(s.error().code == c.expected.code);
    }
    SUBCASE("a start velocity beyond the limit") {
        Problem p = problem({1, 1}, {3, 1});
        p.start.velocity = std::vector<double>{5.0, 0.0};
        Random random(3);
        CHECK(solve(p, checker, random, unlimited()).error().code == PlanningError::JointLimitsExceeded.code);
    }
}

TEST_CASE("the same seed gives the same trajectory") {
    BoxChecker checker({{3, 0, 3.5, 8}, {6, 2, 6.5, 10}});
    const Problem p = problem({1, 1}, {9, 9});
    auto run = [&](std::uint64_t seed) {
        Random random(seed);
        return solve(p, checker, random, unlimited())->trajectory.positions;
    };
    CHECK(run(21) == run(21));
    CHECK(run(21) != run(22));
}

TEST_CASE("exact waypoints are passed, in order") {
    BoxChecker checker({{4.5, 0.0, 5.5, 8.5}});
    Problem p = problem({1, 1}, {9, 1});
    p.waypoints = {Vertex{{2, 5}, std::nullopt, std::nullopt},
                   Vertex{{8, 5}, std::vector<double>{0, 0}, std::vector<double>{0, 0}}};
    Random random(4);
    auto s = solve(p, checker, random, unlimited());
    REQUIRE(s);
    check_trajectory(s->trajectory, p, checker);
    auto passes = [&](const std::vector<double>& w) {
        double closest = INFINITY;
        std::size_t at = 0;
        for (std::size_t i = 0; i < s->trajectory.size(); ++i) {
            const double d = std::hypot(s->trajectory.positions[i][0] - w[0], s->trajectory.positions[i][1] - w[1]);
            if (d < closest) {
                closest = d;
                at = i;
            }
        }
        CHECK(closest < 0.02);  // within one sample step
        return at;
    };
    CHECK(passes({2, 5}) < passes({8, 5}));
}
