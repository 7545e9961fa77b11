#include "orbane/orbane.hpp"

namespace tavrin::bindings {

void register_orbane_client(OrbaneClass& /*orbane*/) {}

}  // namespace tavrin::bindings
