// The planner on real arms in an environment, where Python cannot look
// inside: several robots in one joint space and robots that move along
// their own trajectories while the plan runs.
#include <doctest/doctest.h>

#include <memory>
#include <thread>
#include <vector>

#include "tavrin/collision/world.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot_arm.hpp"

using namespace tavrin;

namespace {

std::shared_ptr<RobotArm> panda(const std::string& name, double y) {
    auto robot = std::dynamic_pointer_cast<RobotArm>(Robot::from_model("FrankaPanda"));
    robot->name = name;
    robot->set_base(Frame::from_translation(0.0, y, 0.0), Frame::Identity());
    return robot;
}

const std::vector<double> home{0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8};

std::vector<double> turned(double angle) {
    auto q = home;
    q[0] = angle;
    return q;
}

}  // namespace

TEST_CASE("two arms planned in one joint space stay clear of each other") {
    auto left = panda("left", 0.35), right = panda("right", -0.35);
    auto env = std::make_shared<Environment>(Environment::Robots{left, right});
    Planner planner(env);
    planner.set_seed(2);
    // Both arms swing towards each other's side and back.
    MultiRobotPoint start{{"left", turned(1.2)}, {"right", turned(-1.2)}};
    MultiRobotPoint goal{{"left", turned(-0.4)}, {"right", turned(0.4)}};
    auto result = planner.plan(Point(start), Point(goal));
    INFO((result ? std::string() : result.error().description));
    REQUIRE(result);
    collision::Model model;
    model.set_robots({left, right});
    const collision::Checker check(model.snapshot(), {left, right});
    std::vector<double> expected_start = turned(1.2), expected_goal = turned(-0.4);
    const auto right_start = turned(-1.2), right_goal = turned(0.4);
    expected_start.insert(expected_start.end(), right_start.begin(), right_start.end());
    expected_goal.insert(expected_goal.end(), right_goal.begin(), right_goal.end());
    CHECK(result->positions.front() == expected_start);
    CHECK(result->positions.back() == expected_goal);
    for (const auto& q : result->positions) CHECK_FALSE(check.in_collision(q));
}

TEST_CASE("a robot that moves meanwhile is avoided at the same times") {
    // The other arm swings from its far side into the shared space; the
    // planned arm swings from its far side towards it.
    Planner other(std::make_shared<Environment>(Robot::from_model("FrankaPanda")));
    auto sweep = other.plan(Point(turned(-1.2)), Point(turned(0.5)));
    REQUIRE(sweep);
    struct Case {
        double time_offset;
        bool must_succeed;
    };
    // Long after the plan the other arm still stands at its start: the plan
    // must succeed. Sweeping at once, it may block the motion: then an error,
    // never a trajectory that meets it.
    for (const Case c : {Case{60.0, true}, Case{0.0, false}, Case{0.3, false}}) {
        CAPTURE(c.time_offset);
        auto planned = panda("planned", 0.35), moving = panda("moving", -0.35);
        moving->set_state(turned(-1.2));
        auto env = std::make_shared<Environment>(Environment::Robots{planned, moving});
        Planner planner(env);
        planner.set_seed(4);
        planner.set_dynamic_robot_trajectories({DynamicRobotTrajectory{*sweep, moving, c.time_offset}});
        MultiRobotPoint start{{"planned", turned(1.2)}}, goal{{"planned", turned(-0.5)}};
        auto result = planner.plan(Point(start), Point(goal));
        if (c.must_succeed) REQUIRE(result);
        if (!result) continue;

        collision::Model model;
        model.set_robots({planned, moving});
        const collision::Checker check(model.snapshot(), {planned, moving});
        std::vector<double> p, v, a;
        for (std::size_t i = 0; i < result->size(); ++i) {
            const double t = result->times[i] - c.time_offset;
            sweep->at_time(std::clamp(t, 0.0, sweep->duration), p, v, a);
            std::vector<double> both = result->positions[i];
            both.insert(both.end(), p.begin(), p.end());
            CHECK_FALSE(check.in_collision(both));
        }
    }
}

TEST_CASE("names that the environment cannot tell apart are an error") {
    auto a = panda("twin", 0.35), b = panda("twin", -0.35);
    auto env = std::make_shared<Environment>(Environment::Robots{a, b});
    Planner planner(env);
    MultiRobotPoint start{{"twin", home}}, goal{{"twin", turned(0.5)}};
    auto result = planner.plan(Point(start), Point(goal));
    REQUIRE_FALSE(result);
    CHECK(result.error() == PlanningError::WaypointRegionMismatch);
    // Without names, a planner of two robots needs to be told which.
    auto plain = planner.plan(Point(home), Point(turned(0.5)));
    REQUIRE_FALSE(plain);
    CHECK(plain.error() == PlanningError::NotSupported);
}

TEST_CASE("plans on one planner from several threads at once each succeed") {
    auto robot = panda("solo", 0.0);
    auto env = std::make_shared<Environment>(robot);
    const auto tcp = robot->calculate_tcp(home).translation();
    env->add_obstacle(Box{0.15f, 0.15f, 0.15f}, Frame::from_translation(tcp.x(), tcp.y(), tcp.z()));
    Planner planner(env);
    planner.set_seed(8);
    std::vector<Expected<Trajectory>> results(4, std::unexpected(PlanningError::Internal));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = planner.plan(Point(turned(-1.2)), Point(turned(1.2))); });
    }
    for (auto& t : threads) t.join();
    collision::Model model;
    model.set_robots({robot});
    std::vector<std::shared_ptr<Obstacle>> obstacles;
    for (auto& o : env->snapshot().obstacles) obstacles.push_back(std::make_shared<Obstacle>(o));
    model.set_obstacles(obstacles);
    const collision::Checker check(model.snapshot(), {robot});
    for (const auto& r : results) {
        REQUIRE(r);
        CHECK(r->positions.front() == turned(-1.2));
        CHECK(r->positions.back() == turned(1.2));
        for (const auto& q : r->positions) CHECK_FALSE(check.in_collision(q));
    }
}
