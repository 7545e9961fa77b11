// Registration of cameras, the environment, motion requests and the planner.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

//! Intrinsics to Planner, in module order.
void register_planning(py::module_& m);

}  // namespace tavrin::bindings
