#include "orbane/orbane.hpp"

namespace tavrin::bindings {

void register_orbane_bindings(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
