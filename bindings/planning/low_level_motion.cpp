// Python class LowLevelMotion with its three nested enumerations. The
// enumerations are unscoped (their members compare equal to numbers) and
// exported into the class. `start` and `goal` read as views into the motion
// that keep it alive; assigning them copies the waypoint in.
#include "planning/planning.hpp"

#include "tavrin/low_level_motion.hpp"
#include "tavrin/robot.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::LowLevelMotion;
namespace otg = tavrin::otg;

constexpr const char* class_doc = "Represents a request for a low-level motion.";
constexpr const char* control_interface_doc =
    "//! The control interface for the motion, specifying either position\nor velocity control.";
constexpr const char* synchronization_doc =
    "//! The synchronization strategy for the motion, specifying either\nphase, time, time if necessary, or no "
    "synchronization.";
constexpr const char* duration_discretization_doc =
    "//! The duration discretization strategy for the motion, specifying\neither continuous or discrete durations.";
// The leading "<" belongs to the text, and pybind11 prints it in the member list of the
// enumeration's docstring.
constexpr const char* position_doc =
    "< Position-control: Full control over the entire kinematic state\n(Default)";
constexpr const char* velocity_doc =
    "< Velocity-control: Ignores the current position, target position, and\nvelocity limits";
constexpr const char* phase_doc =
    "< Phase synchronize the DoFs when possible, else fallback to \"Time\"\nstrategy (Default)";
constexpr const char* time_doc = "< Always synchronize the DoFs to reach the target at the same time";
constexpr const char* time_if_necessary_doc =
    "< Synchronize only when necessary (e.g. for non-zero target velocity\nor acceleration)";
constexpr const char* none_doc = "< Calculate every DoF independently";
constexpr const char* continuous_doc = "< Every trajectory synchronization duration is allowed (Default)";
constexpr const char* discrete_doc =
    "< The trajectory synchronization duration must be a multiple of the\ncontrol cycle";

constexpr const char* init_robot_doc = "Construct a low-level motion with a given robot.";
constexpr const char* init_name_doc = "Construct a low-level motion with a given name.";
constexpr const char* init_name_robot_doc =
    "Construct a low-level motion with a given name, robot, start, and\ngoal.";
constexpr const char* init_default_doc = "Default constructor.";

constexpr const char* name_doc = "The unique name of the motion.";
constexpr const char* robot_doc =
    "The robot for the motion (e.g. defines the kinematics and the\njoint limits).";
constexpr const char* start_doc = "Start waypoint of the motion.";
constexpr const char* goal_doc = "Goal waypoint of the motion.";
constexpr const char* intermediate_positions_doc =
    "//! List of intermediate positions. !\n\nFor a small number of waypoints (less than 16), the trajectory goes\n"
    "exactly through the intermediate waypoints. For a larger number of\nwaypoints, first a filtering algorithm is "
    "used to keep the resulting\ntrajectory close to the original waypoints.";
constexpr const char* minimum_duration_doc = "A minimum duration of the motion.";
constexpr const char* control_interface_property_doc = "The control interface for the motion.";
constexpr const char* synchronization_property_doc = "The synchronization strategy for the motion.";
constexpr const char* duration_discretization_property_doc =
    "The duration discretization strategy for the motion.";

//! Module-side construction: every field at its initial value.
std::shared_ptr<LowLevelMotion> module_side(std::string name) {
    // Default construction followed by setting the name means that the two forms without a robot
    // differ in nothing but the name. The forms with a robot use the constructor that takes name
    // and robot instead.
    auto motion = std::make_shared<LowLevelMotion>();
    motion->name = std::move(name);
    return motion;
}

//! A waypoint member as a view that shares the motion's ownership.
template <Waypoint LowLevelMotion::*member>
std::shared_ptr<Waypoint> waypoint_view(const std::shared_ptr<LowLevelMotion>& motion) {
    // The aliasing constructor of shared_ptr points at the member but counts references on the
    // whole motion. After s = motion.start and del motion, s still refers to valid memory, because
    // the motion lives as long as the view does. An ordinary shared_ptr to the member would try to
    // delete a part of the motion.
    return std::shared_ptr<Waypoint>(motion, &((*motion).*member));
}

// Assigns into the existing member, whose address stays the same. With s = motion.start followed
// by motion.start = w, the earlier view s shows the values of w, while later changes to w itself
// do not reach the motion. The member is a template argument, so each instantiation is a plain
// function that def_property can take.
template <Waypoint LowLevelMotion::*member>
void set_waypoint(LowLevelMotion& motion, const Waypoint& waypoint) {
    motion.*member = waypoint;
}

}  // namespace

void register_low_level_motion(py::module_& m) {
    // The shared_ptr holder is required by waypoint_view, which takes the motion as a shared_ptr
    // in order to share its ownership. The class has to exist before the enumerations, since they
    // use it as their scope.
    py::class_<LowLevelMotion, std::shared_ptr<LowLevelMotion>> cls(m, "LowLevelMotion", class_doc);

    // export_values also places the members on the class, so LowLevelMotion.Position and
    // LowLevelMotion.ControlInterface.Position give the same value.
    py::enum_<otg::ControlInterface>(cls, "ControlInterface", control_interface_doc)
        .value("Position", otg::Position, position_doc)
        .value("Velocity", otg::Velocity, velocity_doc)
        .export_values();
    // None is a keyword in Python and cannot follow a dot, so that member is reached with
    // getattr(LowLevelMotion.Synchronization, "None").
    py::enum_<otg::Synchronization>(cls, "Synchronization", synchronization_doc)
        .value("Phase", otg::Phase, phase_doc)
        .value("Time", otg::Time, time_doc)
        .value("TimeIfNecessary", otg::TimeIfNecessary, time_if_necessary_doc)
        .value("None", otg::None, none_doc)
        .export_values();
    // All three enumerations export into the one class scope. Their eight member names are
    // distinct, and a new one has to differ from these and from the property names below, because
    // a later attribute replaces an earlier one of the same name.
    py::enum_<otg::DurationDiscretization>(cls, "DurationDiscretization", duration_discretization_doc)
        .value("Continuous", otg::Continuous, continuous_doc)
        .value("Discrete", otg::Discrete, discrete_doc)
        .export_values();

    // With one argument, a string does not load as a robot and moves on to the name form, while
    // None reaches the robot form as an empty pointer in the converting pass. No form takes
    // waypoints; start and goal are set afterwards through the properties.
    cls.def(py::init([](std::shared_ptr<Robot> robot) {
                return std::make_shared<LowLevelMotion>(std::string(), std::move(robot));
            }),
            py::arg("robot"), init_robot_doc)
        .def(py::init(&module_side), py::arg("name"), init_name_doc)
        .def(py::init([](std::string name, std::shared_ptr<Robot> robot) {
                 return std::make_shared<LowLevelMotion>(std::move(name), std::move(robot));
             }),
             py::arg("name"), py::arg("robot"), init_name_robot_doc)
        .def(py::init([] { return module_side(std::string()); }), init_default_doc);

    // The robot has no setter, so it is fixed by the constructor and assigning it raises an
    // AttributeError. The other setters just store the converted value and look at no other field,
    // so the properties can be assigned in any order.
    cls.def_readwrite("name", &LowLevelMotion::name, name_doc)
        .def_property_readonly(
            "robot", [](const LowLevelMotion& motion) { return motion.robot; }, robot_doc)
        .def_property("start", &waypoint_view<&LowLevelMotion::start>, &set_waypoint<&LowLevelMotion::start>,
                      start_doc)
        .def_property("goal", &waypoint_view<&LowLevelMotion::goal>, &set_waypoint<&LowLevelMotion::goal>,
                      goal_doc)
        .def_readwrite("intermediate_positions", &LowLevelMotion::intermediate_positions,
                       intermediate_positions_doc)
        .def_readwrite("minimum_duration", &LowLevelMotion::minimum_duration, minimum_duration_doc)
        .def_readwrite("control_interface", &LowLevelMotion::control_interface, control_interface_property_doc)
        .def_readwrite("synchronization", &LowLevelMotion::synchronization, synchronization_property_doc)
        .def_readwrite("duration_discretization", &LowLevelMotion::duration_discretization,
                       duration_discretization_property_doc);
}

}  // namespace tavrin::bindings
