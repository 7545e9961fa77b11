// Registration of the robot classes and the `robots` submodule.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

//! JointType with its values, then their export into the module.
void register_joint_type(py::module_& m);
void register_robot(py::module_& m);
void register_robot_arm(py::module_& m);
//! The `robots` submodule: DualArm, the arm models, ABBYuMiIRB14000, CustomRobot.
void register_robots_submodule(py::module_& m);
//! CustomRobot in the given `robots` submodule (called last by the submodule),
//! then keep_robot_loads_direct().
void register_custom_robot(py::module_& robots);
//! After the last robot class: Robot and RobotArm arguments load from a robot
//! object's own pointer (all robot classes derive from them through primary
//! bases), instead of trying every subclass.
void keep_robot_loads_direct();

}  // namespace tavrin::bindings
