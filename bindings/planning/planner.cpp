#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_planner(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
