// The module's registration body and the module-core families.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

//! Adds every attribute, submodule, class and function, in their fixed order.
void register_module(py::module_& m);

//! The `exceptions` submodule with TavrinError and TavrinLoadProjectError.
void register_exceptions(py::module_& m);

//! The `drivers` submodule: RobotDriverType, re-exports, load_robot_driver.
void register_drivers_submodule(py::module_& m);

}  // namespace tavrin::bindings
