#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_environment(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
