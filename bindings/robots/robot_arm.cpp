// Python class RobotArm: a serial arm, derived from Robot.
//
// Shared holder with the multiple-inheritance marker (the Element part of a
// robot does not start at the robot's address, so conversions to Robot and
// Element go through the registered upcasts). pybind11 joins an arm's existing
// owner through enable_shared_from_this when it wraps an arm. `link_obstacles`
// and `link_frames` read as lists of views into the arm's elements; the arm
// keeps replaced element storage alive, so an earlier view never reads freed
// memory.
#include "robots/robots.hpp"
#include "robots/element_views.hpp"

#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/twist.hpp"
#include "tavrin/waypoint.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* end_effector_doc =
    "//! Get the (optional) end effector attached to the robot\u2019s flange. !\n\n"
    "Returns:\n    An (optional) end effector attached to the robot\u2019s flange.";
constexpr const char* item_doc = "//! \\internal An (optional) obstacle attached to the robot\u2019s TCP.";
constexpr const char* flange_to_tcp_doc =
    "//! \\internal The transformation from the robot\u2019s flange to the\n"
    "robot\u2019s TCP, e.g., for using inverse kinematics or an item obstacle.";
// Shared by `tcp` and `tcp_position`, so the wording has to suit both.
constexpr const char* tcp_doc =
    "//! Retrieves the frame of the robot\u2019s TCP. !\n\n"
    "Returns:\n    A `Frame` representing the frame of the robot\u2019s TCP.";
constexpr const char* tcp_velocity_doc =
    "//! Retrieves the Cartesian velocity of the robot\u2019s TCP. !\n\n"
    "Returns:\n    A `Twist` representing the Cartesian velocity of the robot\u2019s TCP.";
constexpr const char* tcp_acceleration_doc =
    "//! Retrieves the Cartesian acceleration of the robot\u2019s TCP. !\n\n"
    "Returns:\n    A `Twist` representing the Cartesian acceleration of the robot\u2019s\n    TCP.";
constexpr const char* set_speed_doc =
    "//! Sets the velocity, acceleration, and jerk limits to a factor [0,\n"
    "1] of their respective default (maximum) values. !\n\n"
    "Parameter ``speed``:\n    A double representing the speed to be set for the robot.";
constexpr const char* calculate_tcp_doc =
    "//! Calculates the forward_kinematics and returns the frame of the\n"
    "robot\u2019s TCP. !\n\n"
    "Parameter ``joint_position``:\n    The joint position of the robot.\n\n"
    "Returns:\n    The frame of the robot\u2019s TCP.";
constexpr const char* calculate_tcp_speed_doc =
    "//! Calculates the forward_kinematics and returns the norm of the\n"
    "Cartesian velocity of the robot\u2019s TCP. !\n\n"
    "Parameter ``joint_position``:\n    The joint position of the robot.\n\n"
    "Parameter ``joint_velocity``:\n    The joint velocity of the robot.\n\n"
    "Returns:\n    The Cartesian speed of the TCP.";
constexpr const char* orientation_deviation_doc =
    "//! Calculates the orientation deviation between the robot\u2019s TCP and a\n"
    "target vector. !\n\n"
    "Parameter ``joint_position``:\n    The joint position of the robot.\n\n"
    "Parameter ``target``:\n    The target vector to compare against.\n\n"
    "Returns:\n    The orientation deviation in radians.";
constexpr const char* ik_waypoint_doc =
    "//! Computes the inverse kinematics for a Cartesian waypoint. !\n\n"
    "Parameter ``waypoint``:\n    The Cartesian waypoint to compute the inverse kinematics for.\n\n"
    "Returns:\n    An optional `Config` object representing the joint positions of\n    the robot.";
constexpr const char* ik_frame_doc =
    "//! Computes the inverse kinematics for a Cartesian position and a\n"
    "reference configuration. !\n\n"
    "Finds a joint position so that the robot\u2019s TCP is at the given frame,\n"
    "which is defined in the world coordinate system. In general, the\n"
    "solution will try to stay close to the reference_config parameter. We\n"
    "use a numerical optimization for robots with more than 6 degrees of\n"
    "freedom. Then, the reference configuration is used as a starting point\n"
    "for the optimization. This method does not take the environment\u2019s\n"
    "collision model into account.\n\n"
    "Parameter ``tcp``:\n    The Cartesian position to compute the inverse kinematics for.\n\n"
    "Parameter ``reference_config``:\n    The reference configuration to use for the inverse kinematics.\n\n"
    "Returns:\n    An optional `Config` object representing the joint positions of\n    the robot.";


using Limit = std::vector<double> RobotArm::*;

// Adds one writable per-joint limit, given as a pointer to the vector member. The property lands
// on RobotArm itself and so hides the read-only one of the same name that register_robot puts on
// Robot; a DualArm, which derives from Robot directly, still shows the read-only one.
void def_limit(py::class_<RobotArm, Robot, std::shared_ptr<RobotArm>>& cls, const char* name, Limit member,
               const char* doc) {
    // `member` is captured by value because both lambdas outlive this call. The getter returns a
    // copy, so `arm.max_velocity[0] = 1.0` changes only a temporary; to change one joint, read the
    // list, edit it and assign the whole list back.
    cls.def_property(
        name, [member](const RobotArm& a) { return a.*member; },
        [member](RobotArm& a, const std::vector<double>& value) { a.*member = value; }, doc);
}

}  // namespace

// Must run after register_robot, since pybind11 refuses a class whose base is not registered yet,
// and before register_robots_submodule, whose arm models name RobotArm as their base.
void register_robot_arm(py::module_& m) {
    // Without the marker pybind11 would take an arm's pointer unchanged as a pointer to its base,
    // which is wrong when the base part sits at another address. The holder has to stay
    // std::shared_ptr, as on Robot, because pybind11 rejects a mix of default and custom holders
    // along an inheritance chain.
    py::class_<RobotArm, Robot, std::shared_ptr<RobotArm>> cls(m, "RobotArm", py::multiple_inheritance(), "");

    // These read the arm's data members directly, where the Robot properties of the same name call
    // getters. Each lambda returns by value, so what Python receives is detached from the arm.
    cls.def_property_readonly(
           "control_rate", [](const RobotArm& a) { return a.control_rate; },
           "//! The (optional) default control rate. [Hz]")
        .def_property_readonly(
            "degrees_of_freedom", [](const RobotArm& a) { return a.degrees_of_freedom; },
            "//! The degrees of freedom (or number of axis) of the robot.")
        .def_property_readonly(
            "number_joints", [](const RobotArm& a) { return a.number_joints; },
            "//! The number of joints with links in between.")
        .def_property_readonly("joint_types", [](const RobotArm& a) { return a.joint_types; }, "")
        .def_property_readonly(
            "default_position", [](const RobotArm& a) { return a.default_position; },
            "//! The default robot position - used for initializing the current\nrobot position.");
    def_limit(cls, "min_position", &RobotArm::min_position, "//! Minimum position for each joint. [rad]");
    def_limit(cls, "max_position", &RobotArm::max_position, "//! Maximum position for each joint. [rad]");
    // One number per joint bounds both directions: 2.0 admits velocities from -2.0 to 2.0 rad/s.
    // The acceleration and jerk limits work the same way.
    def_limit(cls, "max_velocity", &RobotArm::max_velocity,
              "//! Maximum absolute velocity for each joint. [rad/s]");
    def_limit(cls, "max_acceleration", &RobotArm::max_acceleration,
              "//! Maximum absolute acceleration for each joint. [rad/s^2]");
    def_limit(cls, "max_jerk", &RobotArm::max_jerk, "//! Maximum absolute jerk for each joint. [rad/s^3]");

    // The getters take a non-const arm because element_views hands out references to the stored
    // elements. The list itself is new on each read: appending to it leaves the arm alone, while
    // changing an item reaches the arm. Assignment copies the given obstacles into a fresh vector
    // and must go through replace_link_obstacles; assigning to the member directly could free or
    // overwrite elements that earlier views still point to.
    cls.def_property(
           "link_obstacles",
           [](RobotArm& a) { return element_views(a, a.link_obstacles); },
           [](RobotArm& a, std::vector<Obstacle> obstacles) { a.replace_link_obstacles(std::move(obstacles)); },
           "//! The obstacles for each robot link.")
        .def_property_readonly(
            "link_frames", [](RobotArm& a) { return element_views(a, a.link_frames); },
            "");

    // Two names for one property, both backed by the same getter and setter. Unlike
    // `link_obstacles`, reading gives a copy, so an edited end effector takes effect only once
    // assigned back. Assigning None passes an empty optional to set_end_effector.
    for (const char* name : {"tool", "end_effector"}) {
        cls.def_property(
            name, [](const RobotArm& a) { return a.get_end_effector(); },
            [](RobotArm& a, const std::optional<Obstacle>& o) { a.set_end_effector(o); }, end_effector_doc);
    }
    // The same pattern for the held item: either name reads a copy, and None arrives in set_item
    // as an empty optional.
    for (const char* name : {"item", "item_obstacle"}) {
        cls.def_property(
            name, [](const RobotArm& a) { return a.get_item(); },
            [](RobotArm& a, const std::optional<Obstacle>& o) { a.set_item(o); }, item_doc);
    }
    // `flange_to_tcp` also reads as a copy, so changing the returned frame in place does not move
    // the TCP; assign a frame to reach set_flange_to_tcp. The `tcp` properties take no joint
    // position, whereas calculate_tcp below evaluates the one it is given.
    cls.def_property(
           "flange_to_tcp", [](const RobotArm& a) { return a.flange_to_tcp(); },
           [](RobotArm& a, const Frame& f) { a.set_flange_to_tcp(f); }, flange_to_tcp_doc)
        .def_property_readonly("tcp", [](const RobotArm& a) { return a.tcp(); }, tcp_doc)
        .def_property_readonly("tcp_position", [](const RobotArm& a) { return a.tcp_position(); }, tcp_doc)
        .def_property_readonly("tcp_velocity", [](const RobotArm& a) { return a.tcp_velocity(); }, tcp_velocity_doc)
        .def_property_readonly(
            "tcp_acceleration", [](const RobotArm& a) { return a.tcp_acceleration(); }, tcp_acceleration_doc);

    // The calculate methods are bound by plain member pointer, which compiles only while each name
    // has a single overload; adding another would require a lambda or a cast. The default `target`
    // is converted to a Python object once, at registration, and the string beside it is only the
    // text shown in the signature.
    cls.def("set_speed", [](RobotArm& a, double speed) { a.set_speed(speed); }, py::arg("speed"), set_speed_doc)
        .def("calculate_tcp", &RobotArm::calculate_tcp, py::arg("joint_position"), calculate_tcp_doc)
        .def("calculate_tcp_speed", &RobotArm::calculate_tcp_speed, py::arg("joint_position"),
             py::arg("joint_velocity"), calculate_tcp_speed_doc)
        .def("calculate_orientation_deviation", &RobotArm::calculate_orientation_deviation,
             py::arg("joint_position"),
             py::arg_v("target", std::array<double, 3>{0.0, 0.0, 1.0}, "[0.0, 0.0, 1.0]"),
             orientation_deviation_doc);
    // pybind11 tries overloads in registration order, first without implicit conversions and then
    // with them. A lone CartesianWaypoint matches here; a lone Frame fails here and goes on to the
    // next overload, whose second argument has a default.
    cls.def(
        "inverse_kinematics",
        [](const RobotArm& a, const CartesianWaypoint& waypoint) { return a.inverse_kinematics(waypoint); },
        py::arg("waypoint"), ik_waypoint_doc);
    // Leaving out `reference_config` or passing None gives an empty optional, which is forwarded
    // as it is, so the choice of a starting configuration stays with the arm.
    cls.def(
        "inverse_kinematics",
        [](const RobotArm& a, const Frame& tcp, const std::optional<std::vector<double>>& reference_config) {
            return a.inverse_kinematics(tcp, reference_config);
        },
        py::arg("tcp"), py::arg("reference_config") = py::none(), ik_frame_doc);
}

}  // namespace tavrin::bindings
