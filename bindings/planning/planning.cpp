#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_planning(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
