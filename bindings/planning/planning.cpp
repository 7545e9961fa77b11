/*
 * Runs the planning registrars one after another on the same module, from the camera classes to
 * the planner.
 */
#include "planning/planning.hpp"

namespace tavrin::bindings {

void register_planning(py::module_& m) {
    register_cameras(m);
    register_environment(m);
    register_motions(m);
    register_paths(m);
    register_path_following_motion(m);
    register_bimanual_motion(m);
    register_low_level_motion(m);
    register_planner(m);
}

}  // namespace tavrin::bindings
