// Linear motions in an environment with obstacles: checked only when the
// motion asks for it, and then never through an obstacle.
#include <doctest/doctest.h>

#include <memory>
#include <vector>

#include "tavrin/environment.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/shapes.hpp"

using namespace tavrin;

TEST_CASE("a linear motion through an obstacle is refused only when collisions count") {
    auto robot = std::dynamic_pointer_cast<RobotArm>(Robot::from_model("UniversalUR5e"));
    REQUIRE(robot);
    const std::vector<double> start{0.0, -1.2, 1.5, -1.9, -1.57, 0.0};
    const Frame a = robot->calculate_tcp(start);
    const Frame b = Frame(Eigen::Translation3d(0.3, 0.0, 0.0) * a);
    auto env = std::make_shared<Environment>(robot);
    Planner planner(env);
    LinearMotion motion("", robot, ExactPoint(start), ExactPoint(CartesianWaypoint(b)));

    // Free space: the same line with and without checks.
    motion.ignore_collisions = false;
    auto free = planner.plan(motion);
    INFO((free ? std::string() : free.error().description));
    REQUIRE(free);

    const Frame middle = a.interpolate(0.5, b);
    env->add_obstacle(Sphere{0.03f}, Frame::from_translation(middle.translation().x(), middle.translation().y(), middle.translation().z()));
    auto blocked = planner.plan(motion);
    REQUIRE_FALSE(blocked);
    CHECK(blocked.error() == PlanningError::Collision);

    motion.ignore_collisions = true;
    CHECK(planner.plan(motion));
}
