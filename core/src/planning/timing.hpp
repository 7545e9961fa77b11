// Time parameterisation of a joint-space path with the trajectory generator.
//
// The path's vertices are passed in one trajectory generation wherever
// possible: the generator picks the velocities at inner vertices so that the
// motion does not stop at every corner. Such a motion leaves the straight
// segments between vertices, so each rounded section is checked densely (no joint
// moves more than the checker's resolution between two checked
// configurations, at the times the motion reaches them). Where a section
// collides, the motion stops at both ends of that section instead, and a
// segment between two stops is the straight line that the path search
// checked. Vertices with a prescribed state (start, goal, exact waypoints
// given with a velocity) are always boundaries of a generation.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "checker.hpp"
#include "tavrin/otg.hpp"

namespace tavrin::planning {

struct JointLimits {
    Config min_position, max_position, max_velocity, max_acceleration, max_jerk;
};

//! A vertex of the path to time: a position, and the velocity and
//! acceleration it must have when prescribed (empty: free to choose for an
//! inner vertex, at rest for the first and last one).
struct Vertex {
    Config position;
    std::optional<Config> velocity, acceleration;
};

//! True when every configuration of `motion` (which starts at plan time
//! `start_time`) is valid at its time.
bool motion_free(const otg::Result& motion, const Checker& checker, const JointLimits& limits,
                 double start_time = 0.0, std::size_t first_section = 0,
                 std::size_t last_section = static_cast<std::size_t>(-1));

//! One generation from `from` to `to` through `through`, checked; nothing
//! when the generator fails or a section collides.
std::optional<otg::Result> generate(const Vertex& from, const Vertex& to,
                                    const std::vector<Config>& through, const JointLimits& limits,
                                    double delta_time);

//! The timed motion along `path` (at least two vertices), collision-free at
//! the checker's resolution, or nothing.
std::optional<otg::Result> time_path(const std::vector<Vertex>& path, const JointLimits& limits,
                                     const Checker& checker, double delta_time);

}  // namespace tavrin::planning
