#include "points/points.hpp"

namespace tavrin::bindings {

void register_path_commands(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
