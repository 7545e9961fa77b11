#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_cameras(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
