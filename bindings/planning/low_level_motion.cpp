#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_low_level_motion(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
