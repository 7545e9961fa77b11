// Point-to-point and linear motion requests, and the linear sections that
// leave a start or reach a goal along a straight Cartesian line.
//
// Conventions:
// - Members that a caller may hold a reference into (the start and goal
//   points, the waypoint lists, the optional sections) are Stored: replacing
//   one gives it new storage, and a holder of the former storage keeps the
//   former value (see tavrin/stored.hpp). Read them as *motion.start.
// - A motion made with a robot gets the same initial values as one made
//   without: the start and the goal are the given points (the robot's
//   current position is not read), nothing else depends on the robot.
// - LinearSection::offset is relative to the reference pose (the start for a
//   retraction, the goal for an approach), in that pose's own frame: the
//   section's far end is reference * offset; `speed` is a factor on the
//   motion's speed (the planner takes at most 1).
// - LinearApproximation values other than the three named ones are stored
//   unchanged; a planner treats them as Never.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/points.hpp"
#include "tavrin/stored.hpp"

namespace tavrin {

class Robot;

//! Whether a linear Cartesian motion may be approximated in joint space.
enum class LinearApproximation : std::int32_t {
    Never = 0,            //!< always exactly linear in Cartesian space
    NearSingularity = 1,  //!< approximated only close to a singularity
    Always = 2,           //!< always approximated in joint space
};

//! A short linear Cartesian sub-motion relative to a reference pose.
struct LinearSection {
    Frame offset{Frame::Identity()};
    double speed{1.0};
    LinearApproximation approximation{LinearApproximation::Never};
    bool smooth_transition{true};
};

//! A request for a collision-free point-to-point motion.
struct TAVRIN_API Motion {
    std::string name;
    Stored<Point> start;
    Stored<Point> goal;
    std::shared_ptr<Robot> robot;
    bool ignore_collisions{false};
    //! Intermediate points passed exactly, in order.
    Stored<std::vector<ExactPoint>> waypoints;
    Stored<std::optional<LinearSection>> linear_retraction;
    Stored<std::optional<LinearSection>> linear_approach;
    double path_length_loss_weight{0.1};
    double orientation_loss_weight{0.0};
    //! Direction the tool's z-axis should point to, in world coordinates.
    std::array<double, 3> orientation_target{0.0, 0.0, 1.0};
    //! Highest translational TCP speed [m/s], applied after planning.
    std::optional<double> cartesian_tcp_speed_cutoff;
    //! Points the optimisation starts from (instead of its own seed).
    Stored<std::optional<std::vector<ExactPoint>>> initial_waypoints;

    Motion(std::string name, Point start, Point goal);
    Motion(std::string name, std::shared_ptr<Robot> robot, Point start, Point goal);
};

//! A request for a straight-line Cartesian motion of the tool.
struct TAVRIN_API LinearMotion {
    std::string name;
    Stored<ExactPoint> start;
    Stored<ExactPoint> goal;
    std::shared_ptr<Robot> robot;
    bool ignore_collisions{true};
    LinearApproximation approximation{LinearApproximation::Never};

    LinearMotion(std::string name, ExactPoint start, ExactPoint goal);
    LinearMotion(std::string name, std::shared_ptr<Robot> robot, ExactPoint start, ExactPoint goal);
};

}  // namespace tavrin
