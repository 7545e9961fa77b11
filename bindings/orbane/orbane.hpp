// Registration of the Orbane link and the relay daemon.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

//! CameraStream, Orbane, Orbane.Action, Orbane.Events.
void register_orbane_bindings(py::module_& m);
//! The module function start_orbane_daemon.
void register_start_orbane_daemon(py::module_& m);

}  // namespace tavrin::bindings
