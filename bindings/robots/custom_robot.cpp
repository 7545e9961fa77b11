// Python class robots.CustomRobot: an arm built from joint types and filled
// in through its members, or loaded from a URDF file.
//
// The seven data members are read as copies (lists of new values), except
// `link_translations`, whose items are views into the stored frames; `child`
// goes through the robot-arm conversions. Setters convert the whole value
// before assigning it.
#include "robots/robots.hpp"
#include "robots/element_views.hpp"

#include "tavrin/robots/custom_robot.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* custom_robot_doc =
    "//! A custom robot arm that can be loaded from a URDF file. !\n\n"
    "The `CustomRobot` class extends the `RobotArm` class and provides the\n"
    "functionality to load a robot's configuration from a URDF (Unified\n"
    "Robot Description Format) file. It also includes methods for handling\n"
    "inverse kinematics and filtering relevant configurations.";

constexpr const char* load_doc =
    "//! Load the robot from a URDF file !\n\n"
    "Loads a custom robot from a *.urdf file, and sets the robot arm to the\n"
    "kinematic chain between the given base_link and the end_link.\n\n"
    "Parameter ``file``:\n    The path to the URDF file.\n\n"
    "Parameter ``base_link``:\n    The name of the base link in the URDF.\n\n"
    "Parameter ``end_link``:\n    The name of the end link in the URDF.\n\n"
    "Returns:\n    A shared pointer to the loaded robot.";

}  // namespace

void register_custom_robot(py::module_& robots_module) {
    using robots::CustomRobot;
    py::class_<CustomRobot, RobotArm, std::shared_ptr<CustomRobot>> cls(robots_module, "CustomRobot",
                                                                        custom_robot_doc);
    cls.def(py::init<const std::vector<JointType>&>(), py::arg("joint_types"));

    cls.def_property(
           "child", [](const CustomRobot& r) { return r.child; },
           [](CustomRobot& r, std::shared_ptr<RobotArm> child) { r.child = std::move(child); },
           "//! Possible child robot.")
        .def_property(
            "link_translations",
            [](CustomRobot& r) { return element_views(r, r.link_translations); },
            [](CustomRobot& r, std::vector<Frame> frames) { r.replace_link_translations(std::move(frames)); })
        .def_property(
            "joint_axes", [](const CustomRobot& r) { return r.joint_axes; },
            [](CustomRobot& r, const std::vector<std::array<double, 3>>& v) { r.joint_axes = v; },
            "//! Axes of the joints in the robot.")
        .def_property(
            "joint_names", [](const CustomRobot& r) { return r.joint_names; },
            [](CustomRobot& r, const std::vector<std::string>& v) { r.joint_names = v; },
            "//! Names of the joints in the robot.")
        .def_property(
            "config_joint_names", [](const CustomRobot& r) { return r.config_joint_names; },
            [](CustomRobot& r, const std::vector<std::string>& v) { r.config_joint_names = v; },
            "//! Names of the joints corresponding to a specific joint\nconfiguration.")
        .def_property(
            "map_dofs_to_joints", [](const CustomRobot& r) { return r.map_dofs_to_joints; },
            [](CustomRobot& r, const std::vector<int>& v) { r.map_dofs_to_joints = v; })
        .def_property(
            "map_joints_to_dofs", [](const CustomRobot& r) { return r.map_joints_to_dofs; },
            [](CustomRobot& r, const std::vector<int>& v) { r.map_joints_to_dofs = v; })
        .def_static("load_from_urdf_file", &CustomRobot::load_from_urdf_file, py::arg("file"),
                    py::arg("base_link") = "base_link", py::arg("end_link") = "flange", load_doc);

    keep_robot_loads_direct();
}

void keep_robot_loads_direct() {
    // Every robot class reaches Robot (and RobotArm) through primary bases
    // only, so a robot object's value pointer is also its Robot* and, for
    // arms, its RobotArm*. The multiple-inheritance marker of RobotArm (needed
    // for the Element part, which sits at an offset) made pybind11 load Robot
    // and RobotArm arguments by trying every registered subclass in turn,
    // which costs tens of microseconds per call with the 47 robot classes.
    // Loads of Element keep going through the registered upcasts.
    static_assert(std::is_polymorphic_v<Robot> && !std::is_polymorphic_v<Element>);
    for (const std::type_info* type : {&typeid(Robot), &typeid(RobotArm)}) {
        if (auto* info = py::detail::get_type_info(*type)) info->simple_type = true;
    }
}

}  // namespace tavrin::bindings
