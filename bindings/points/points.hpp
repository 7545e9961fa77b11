// Registration of waypoints, regions, points, trajectories and path commands.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

//! Waypoint and CartesianWaypoint, each followed by its implicit conversion.
void register_waypoints(py::module_& m);
void register_multi_robot_point(py::module_& m);
//! Region, CartesianRegionBound, CartesianRegion.
void register_regions(py::module_& m);
//! State, then Trajectory.
void register_trajectory(py::module_& m);
void register_future_expected_trajectory(py::module_& m);
//! PathCommand (declared first), SegmentCommand, then PathCommand's members.
void register_path_commands(py::module_& m);

}  // namespace tavrin::bindings
