#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_motions(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
