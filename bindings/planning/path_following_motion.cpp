// Python class PathFollowingMotion, shared with the core.
//
// The path is held by value: `path` reads as a view of it (the Path object
// keeps the motion alive), and assigning a path copies its segment list into
// the motion (the segment objects stay shared). The forms without robot fill
// the request here; the forms with a robot use the core's constructor.
#include "planning/planning.hpp"

#include "tavrin/path_following_motion.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::Path;
using tavrin::PathFollowingMotion;
using RobotPtr = std::shared_ptr<tavrin::Robot>;

// The text is attached to the class itself; the constructors get theirs assembled from the
// fragments below.
constexpr const char* motion_doc =
    "//! Represents a request for a Cartesian-space motion to be followed\n"
    "by the end-effector. !\n\n"
    "The end-effector follows the path at a constant velocity, for example\n"
    "for welding, painting, dispensing or deburring.";

// The parameter texts are separate pieces because the four constructors share them in different
// combinations. Each constructor lists its pieces in the order of its own arguments, so a new or
// reordered argument needs the same change in its list.
constexpr const char* path_param = "Parameter ``path``:\n    The Cartesian path to follow.";
constexpr const char* name_param = "Parameter ``name``:\n    The unique name of the motion.";
constexpr const char* robot_param = "Parameter ``robot``:\n    The robot for the motion.";
constexpr const char* velocity_param =
    "Parameter ``velocity``:\n"
    "    The desired velocity of the end-effector [m/s]. If not provided,\n"
    "    the robot will move as fast as possible while respecting velocity\n"
    "    limits.";

constexpr const char* name_doc = "//! The unique name of the motion.";
constexpr const char* robot_doc =
    "//! The robot for the motion (e.g. defines the kinematics and the\n"
    "joint limits).";
constexpr const char* path_doc = "//! The Cartesian path to follow.";
constexpr const char* velocity_doc = "//! The desired velocity of the end-effector [m/s].";
constexpr const char* feasible_velocity_doc =
    "//! The feasible velocity of the end-effector achieved after planning\n"
    "[m/s] (only used if soft_failure is true).";
constexpr const char* soft_failure_doc =
    "//! If true, the planner will adjust path velocity until a solution\n"
    "until velocity limits are satisfied.";
constexpr const char* check_collision_doc =
    "//! If true, the planner will check for collisions during the motion.";
constexpr const char* reference_config_doc =
    "//! Optional reference configuration for the start state of the\n"
    "motion.";

//! The forms without robot: name, path and velocity; the rest at its initial values.
std::shared_ptr<PathFollowingMotion> make_motion(std::string name, const Path& path, double velocity) {
    // The null second argument stands for the robot. The request is complete in all but that
    // handle, which Python can supply later through the `robot` property.
    return std::make_shared<PathFollowingMotion>(std::move(name), nullptr, path, velocity);
}

}  // namespace

// The shared_ptr holder matches the pointers that the constructor lambdas return, so Python adopts
// the object they made without a copy.
void register_path_following_motion(py::module_& m) {
    py::class_<PathFollowingMotion, std::shared_ptr<PathFollowingMotion>> cls(
        m, "PathFollowingMotion", motion_doc);

    // pybind11 tries the four forms in this order, first without and then with implicit
    // conversion, and the leading argument types decide. `PathFollowingMotion(linear, 20.0)` with
    // a LinearPath matches nothing in the first round; in the second the segment becomes a
    // one-segment Path and this form takes it, with an empty name and velocity 20.0. Leaving out
    // the velocity gives 50.0. The string behind `c_str()` is a temporary, which is enough because
    // pybind11 copies the text during `def`.
    cls.def(py::init([](const Path& path, double velocity) { return make_motion("", path, velocity); }),
            py::arg("path"), py::arg("velocity") = 50.0,
            constructor_doc("Construct a PathFollowingMotion with a given path type and\noptional velocity.",
                            {path_param, velocity_param})
                .c_str())
        .def(py::init([](std::string name, const Path& path, double velocity) {
                 // `name` arrives by value and is moved on, so the string is copied no further on
                 // its way to the constructor.
                 return make_motion(std::move(name), path, velocity);
             }),
             py::arg("name"), py::arg("path"), py::arg("velocity") = 50.0,
             constructor_doc("Construct a PathFollowingMotion with a name, path type, and\noptional velocity.",
                             {name_param, path_param, velocity_param})
                 .c_str())
        .def(py::init([](RobotPtr robot, const Path& path, double velocity) {
                 // `name` is left empty as in the form with a path alone. The lambda owns its
                 // `robot` handle and moves it into the constructor; the robot itself stays shared
                 // with Python.
                 return std::make_shared<PathFollowingMotion>("", std::move(robot), path, velocity);
             }),
             py::arg("robot"), py::arg("path"), py::arg("velocity") = 50.0,
             constructor_doc("Construct a PathFollowingMotion with a robot, path type, and\noptional velocity.",
                             {robot_param, path_param, velocity_param})
                 .c_str())
        .def(py::init([](std::string name, RobotPtr robot, const Path& path, double velocity) {
                 // The arguments follow the order of the core constructor: name, robot, path,
                 // velocity. `make_motion` uses the same constructor with a null robot, so a
                 // change to that signature affects both places.
                 return std::make_shared<PathFollowingMotion>(std::move(name), std::move(robot), path,
                                                              velocity);
             }),
             py::arg("name"), py::arg("robot"), py::arg("path"), py::arg("velocity") = 50.0,
             constructor_doc(
                 "Construct a PathFollowingMotion with a name, robot, path type, and\noptional velocity.",
                 {name_param, robot_param, path_param, velocity_param})
                 .c_str());

    // The `path` getter must return a reference, or edits through `motion.path` would land in a
    // copy. `motion.path += other` shows both halves at work: Python reads the view, `__iadd__`
    // extends the motion's own path, and Python then assigns the view back, so the setter copies
    // the path onto itself. The setter accepts a LinearPath or CircularPath too, through the
    // implicit conversion to Path.
    cls.def_readwrite("name", &PathFollowingMotion::name, name_doc)
        .def_property(
            "robot", [](const PathFollowingMotion& motion) { return motion.robot; },
            [](PathFollowingMotion& motion, RobotPtr robot) { motion.robot = std::move(robot); },
            robot_doc)
        .def_property(
            "path", [](PathFollowingMotion& motion) -> Path& { return motion.path; },
            [](PathFollowingMotion& motion, const Path& path) { motion.path = path; },
            py::return_value_policy::reference_internal, path_doc)
        .def_readwrite("velocity", &PathFollowingMotion::velocity, velocity_doc)
        .def_readwrite("feasible_velocity", &PathFollowingMotion::feasible_velocity,
                       feasible_velocity_doc)
        .def_readwrite("soft_failure", &PathFollowingMotion::soft_failure, soft_failure_doc)
        .def_readwrite("check_collision", &PathFollowingMotion::check_collision, check_collision_doc)
        .def_readwrite("reference_config", &PathFollowingMotion::reference_config,
                       reference_config_doc)
        .def(
            "robot_arm",
            [](const PathFollowingMotion& motion) {
                // The result shares ownership with `motion.robot`. It is empty, and reads as None
                // in Python, both when no robot is set and when the robot is of a class other than
                // RobotArm.
                return std::dynamic_pointer_cast<tavrin::RobotArm>(motion.robot);
            },
            "");
}

}  // namespace tavrin::bindings
