#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_paths(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
