// The segments of a path command that reproduce a planned trajectory (see
// Planner::plan_path).
#pragma once

#include <functional>
#include <vector>

#include "tavrin/path_command.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::planning {

//! The TCP distance [m] between two joint positions of the planned robot.
using TcpDistance = std::function<double(const std::vector<double>&, const std::vector<double>&)>;

//! One segment per goal that the trajectory's joint path keeps so that every
//! sample lies within 5 mrad of the straight joint-space line between its
//! neighbouring goals (the goals are trajectory samples, the last one its
//! end). A goal the motion passes while moving blends by half the TCP
//! distance to the nearer neighbouring goal (0 without `tcp_distance`);
//! `max_speed` is the largest ratio of joint speed to `max_velocity` on the
//! way to the goal (1 without limits).
std::vector<SegmentCommand> segments_of(const Trajectory& trajectory, const std::vector<double>& max_velocity,
                                        const TcpDistance& tcp_distance);

}  // namespace tavrin::planning
