#include "points/points.hpp"

namespace tavrin::bindings {

void register_future_expected_trajectory(py::module_& /*m*/) {}

}  // namespace tavrin::bindings
