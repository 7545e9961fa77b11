#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_path_following_motion(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
