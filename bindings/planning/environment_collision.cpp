// The collision queries of Environment (check_collision and the search for a
// collision-free joint position nearby), registered after its updating members.
// Forms taking a joint position answer "in collision"; forms taking a pose
// answer "a collision-free inverse kinematics exists". The queries keep the
// interpreter lock.
#include "planning/planning.hpp"

#include <optional>
#include <vector>

#include "points/point_caster.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/waypoint.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::Environment;
using RobotPtr = std::shared_ptr<tavrin::Robot>;
using Reference = std::optional<std::vector<double>>;

// Shared by the two joint position forms, with and without a robot. The texts below describe the
// opposite sense of True, so a form must not be given a text from the other group.
constexpr const char* check_joint_position_doc =
    "//! Check if a joint position is in collision !\n\n"
    "Returns:\n"
    "    True if the joint position is in collision, false otherwise.";
constexpr const char* check_waypoint_doc =
    "//! Check if there exists a collision-free inverse kinematics for the\n"
    "Cartesian position !\n\n"
    "Returns:\n"
    "    True if there exists a collision-free inverse kinematics for the\n"
    "    Cartesian position, false otherwise.";
constexpr const char* check_robot_tcp_doc =
    "//! Check if there exists a collision-free inverse kinematics for the\n"
    "given robot and end-effector pose !\n\n"
    "Returns:\n"
    "    True if there exists a collision-free inverse kinematics for the\n"
    "    given end-effector pose, false otherwise.";
constexpr const char* check_tcp_doc =
    "//! Check if there exists a collision-free inverse kinematics for the\n"
    "given end-effector pose !\n\n"
    "Returns:\n"
    "    True if there exists a collision-free inverse kinematics for the\n"
    "    given end-effector pose, false otherwise.";
// Here the joint position comes first and the robot second with None as default, the reverse of
// check_collision, where the robot leads and is left out by choosing another form. A call reads
// nearby(q) or nearby(q, robot).
constexpr const char* nearby_doc =
    "//! Calculate a collision free joint position close to the reference\n"
    "position.";

}  // namespace

// Adds six check_collision forms to the class it is given, then the search. Among forms with the
// same leading arguments, the joint position form is registered before the Cartesian ones, so
// within one pass of pybind11 an argument that could load as either is read as a joint position.
void register_environment_collision_queries(EnvironmentClass& cls) {
    // check_collision is overloaded in the core, so each form names its parameter list, and
    // py::const_ picks the const member. The search has a single signature and is bound by its
    // plain address. For reference_config, leaving it out or passing None gives an empty optional,
    // while a list gives a filled one.
    cls.def("check_collision",
            py::overload_cast<const RobotPtr&, const std::vector<double>&>(&Environment::check_collision,
                                                                            py::const_),
            py::arg("robot"), py::arg("joint_position"), check_joint_position_doc)
        .def("check_collision",
             py::overload_cast<const std::vector<double>&>(&Environment::check_collision, py::const_),
             py::arg("joint_position"), check_joint_position_doc)
        .def("check_collision",
             py::overload_cast<const RobotPtr&, const tavrin::CartesianWaypoint&>(&Environment::check_collision,
                                                                                 py::const_),
             py::arg("robot"), py::arg("waypoint"), check_waypoint_doc)
        .def("check_collision",
             py::overload_cast<const RobotPtr&, const tavrin::Frame&, const Reference&>(
                 &Environment::check_collision, py::const_),
             py::arg("robot"), py::arg("tcp"), py::arg("reference_config") = py::none(), check_robot_tcp_doc)
        .def("check_collision",
             py::overload_cast<const tavrin::CartesianWaypoint&>(&Environment::check_collision, py::const_),
             py::arg("waypoint"), check_waypoint_doc)
        .def("check_collision",
             py::overload_cast<const tavrin::Frame&, const Reference&>(&Environment::check_collision, py::const_),
             py::arg("tcp"), py::arg("reference_config") = py::none(), check_tcp_doc)
        .def("get_collision_free_joint_position_nearby", &Environment::get_collision_free_joint_position_nearby,
             py::arg("joint_position"), py::arg("robot") = py::none(), nearby_doc);
}

}  // namespace tavrin::bindings
