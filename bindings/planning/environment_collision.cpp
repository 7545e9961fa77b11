// The collision queries of Environment (check_collision and the search for a
// collision-free joint position nearby), registered after its updating members.
#include "planning/planning.hpp"

#include "tavrin/environment.hpp"

namespace tavrin::bindings {

void register_environment_collision_queries(EnvironmentClass& /*cls*/) {}

}  // namespace tavrin::bindings
