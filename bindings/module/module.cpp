/*
 * Builds the Python extension: the import hook passes a new module to one function, which sets the
 * module texts and then calls a registration function for each family. The order of those calls
 * matters, because pybind11 converts default arguments while a member is being defined, so the
 * type of a default must be registered before the member that uses it. An exception thrown on the
 * way makes the import fail with ImportError.
 */
#include "module/module.hpp"

#include "geometry/geometry.hpp"
#include "orbane/orbane.hpp"
#include "planning/planning.hpp"
#include "points/points.hpp"
#include "robots/robots.hpp"
#include "tavrin/version.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* module_doc =
    "Next-Generation Motion Planning for Robots. Calculates highly time-optimized, "
    "collision-free, and jerk-constrained motions in less than 1ms.";

// The numbers 1, 12 and 3 give "1.12.3".
std::string version_text() {
    const auto& v = tavrin::version_number;
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

}  // namespace

void register_module(py::module_& m) {
    m.attr("__doc__") = py::str(module_doc);
    m.attr("__version__") = py::str(version_text());

    register_exceptions(m);

    register_frame(m);
    register_twist(m);
    register_return_codes(m);
    register_element(m);
    register_shapes(m);
    register_obstacle(m);

    register_waypoints(m);
    register_multi_robot_point(m);
    register_regions(m);
    register_trajectory(m);
    register_future_expected_trajectory(m);
    register_path_commands(m);

    register_joint_type(m);
    register_robot(m);
    register_robot_arm(m);

    register_planning(m);

    register_robots_submodule(m);
    register_drivers_submodule(m);
    register_orbane_bindings(m);
    register_start_orbane_daemon(m);
}

}  // namespace tavrin::bindings

PYBIND11_MODULE(tavrin, m) {
    tavrin::bindings::register_module(m);
}
