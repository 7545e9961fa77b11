// RobotArm and CustomRobot in the core: limits rule, speed factor, state,
// sub-robot walk (with a child cycle) and the checks of inconsistent data.
#include <cmath>
#include <memory>

#include <doctest/doctest.h>
#include <nlohmann/json.hpp>

#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/robots/arm_model.hpp"
#include "tavrin/robots/custom_robot.hpp"

using namespace tavrin;
using robots::CustomRobot;

#define CHECK_REFUSED(expr) CHECK_THROWS_AS(expr, TavrinError)

TEST_CASE("missing limits are derived") {
    std::vector<double> v{1.0, 2.0}, a{0.0, 7.0}, j{};
    derive_missing_limits(v, a, j);
    CHECK((a.size() == 2 && a[0] == 5.0 && a[1] == 7.0));
    CHECK((j.size() == 2 && j[0] == 50.0 && j[1] == 100.0));
}

TEST_CASE("an arm from a model row") {
    robots::ArmModel row;
    row.model = "TestArm";
    row.control_rate = 0.004;
    for (int i = 0; i < 3; ++i) {
        robots::ArmJoint j;
        j.xyz = {0, 0, 0.1};
        j.min_position = -1;
        j.max_position = 1;
        j.max_velocity = 2;
        row.joints.push_back(j);
    }
    row.capsules.push_back({1, {0, 0, 0}, {0, 0, 0.1}, 0.05});
    auto arm = std::make_shared<RobotArm>(row);
    CHECK((arm->degrees_of_freedom == 3 && arm->number_joints == 3));
    CHECK((arm->control_rate && std::abs(*arm->control_rate - 250.0) < 1e-9));
    CHECK((arm->max_acceleration[0] == 10.0 && arm->max_jerk[0] == 100.0));
    CHECK(arm->link_frames.size() == 4);
    CHECK((arm->link_obstacles.size() == 1 && arm->link_obstacles[0].link == std::string("1")));
    CHECK((std::abs(arm->calculate_tcp({0, 0, 0}).translation().z() - 0.3) < 1e-12));

    arm->set_speed(0.5);
    CHECK((arm->max_velocity[0] == 1.0 && arm->max_acceleration[0] == 5.0 && arm->max_jerk[0] == 50.0));
    CHECK_REFUSED(arm->set_speed(0.0));
    CHECK_REFUSED(arm->set_speed(1.5));
    CHECK_REFUSED((arm->set_state({0.0})));
    CHECK_REFUSED((arm->set_state({0.0, NAN, 0.0})));

    // The walk over sub-robots: an owned arm yields itself once.
    CHECK(arm->next_sub_robot(nullptr).get() == arm.get());
    CHECK(arm->next_sub_robot(arm) == nullptr);

    // The state drives the TCP and the link frames in place.
    const Frame* first = &arm->link_frames[1];
    arm->set_state({0.5, 0, 0});
    CHECK(first == &arm->link_frames[1]);
    arm->set_base(Frame::from_translation(1, 0, 0), Frame::from_translation(0, 1, 0));
    CHECK((arm->base().translation() - Eigen::Vector3d(1, 1, 0)).norm() < 1e-12);
    CHECK((arm->link_frames[0].translation() - Eigen::Vector3d(1, 1, 0)).norm() < 1e-12);

    nlohmann::json j;
    arm->to_json(j);
    CHECK((j["model"] == "TestArm" && j["degrees_of_freedom"] == 3 && j["max_velocity"].size() == 3));

    // Replacing link obstacles keeps the elements handed out before while
    // their holder keeps the view token of that storage.
    const auto token = arm->element_view_token();
    const Obstacle* held = &arm->link_obstacles[0];
    arm->replace_link_obstacles({Obstacle(Sphere{0.1f}), Obstacle(Sphere{0.2f})});
    CHECK(held->link == std::string("1"));
}

TEST_CASE("the sub-robot walk of custom robots, with cycles refused") {
    auto a = std::make_shared<CustomRobot>(std::vector<JointType>{JointType::Revolute});
    auto b = std::make_shared<CustomRobot>(std::vector<JointType>{JointType::Prismatic});
    a->child = b;
    CHECK(a->next_sub_robot(nullptr).get() == a.get());
    CHECK(a->next_sub_robot(a).get() == b.get());
    CHECK(a->next_sub_robot(b) == nullptr);
    b->child = a;  // a loop
    CHECK_REFUSED(a->next_sub_robot(nullptr));
    a->child = a;  // itself
    CHECK_REFUSED(a->next_sub_robot(nullptr));
    a->child.reset();
    b->child.reset();
}

TEST_CASE("inconsistent custom robot data is refused") {
    CustomRobot r({JointType::Revolute, JointType::Fixed, JointType::Continuous});
    CHECK(r.degrees_of_freedom == 2);
    CHECK(std::abs(r.min_position[1] + 2 * M_PI) < 1e-12);
    r.map_dofs_to_joints = {0, 1};  // joint 1 is fixed
    CHECK_REFUSED((r.calculate_tcp({0, 0})));
    r.map_dofs_to_joints = {0, 2};
    r.map_joints_to_dofs = {0, -1, 5};
    CHECK_REFUSED((r.calculate_tcp({0, 0})));
    r.map_joints_to_dofs = {0, -1, 1};
    CHECK_NOTHROW((r.calculate_tcp({0, 0})));
    r.joint_types.push_back(JointType::Revolute);  // longer than the other members
    CHECK_REFUSED((r.calculate_tcp({0, 0})));
    CHECK_REFUSED((CustomRobot({static_cast<JointType>(9)})));
}
