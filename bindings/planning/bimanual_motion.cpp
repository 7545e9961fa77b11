#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_bimanual_motion(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
