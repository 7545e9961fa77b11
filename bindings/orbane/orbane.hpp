// Registration of the Orbane link and the relay daemon.
#pragma once

#include "module/conventions.hpp"

#include "tavrin/orbane.hpp"

namespace tavrin::bindings {

using OrbaneClass = py::class_<tavrin::Orbane, std::shared_ptr<tavrin::Orbane>>;

//! CameraStream, Orbane, Orbane.Action, Orbane.Events, then Orbane's members.
void register_orbane_bindings(py::module_& m);
//! CameraStream with its values, exported into the module.
void register_camera_stream(py::module_& m);
//! Orbane.Action, then Orbane.Events with its builders and __setitem__.
void register_orbane_actions(OrbaneClass& orbane);
//! The client members of Orbane.
void register_orbane_client(OrbaneClass& orbane);
//! The module function start_orbane_daemon.
void register_start_orbane_daemon(py::module_& m);

}  // namespace tavrin::bindings
