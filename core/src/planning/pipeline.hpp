// One planning request in joint space, after its points are resolved: the
// direct motion, the tree search with shortcuts, the time parameterisation
// and the optimisation of the intermediate waypoints (see tavrin/planner.hpp
// for the whole sequence). Independent of how the scene is checked: the
// checker answers for configurations, edges and timed configurations.
//
// The request holds copies of everything it needs, so requests can run on
// several threads at once.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "checker.hpp"
#include "optimize.hpp"
#include "random.hpp"
#include "termination.hpp"
#include "timing.hpp"
#include "tavrin/planner.hpp"

namespace tavrin::planning {

struct SearchSettings {
    double steering{2.0};
    double max_steps{20000.0};
    std::size_t shortcut_steps{60};
    OptimizationSettings optimization;
    std::optional<double> min_seconds, max_seconds;
};

struct Problem {
    JointLimits limits;
    Vertex start, goal;
    //! Points the motion passes exactly, in order.
    std::vector<Vertex> waypoints;
    //! Intermediate waypoints to start the optimisation from (instead of a
    //! search), used when the path through them is free.
    std::optional<std::vector<Config>> initial_waypoints;
    double delta_time{0.001};
    double path_length_loss_weight{0.0};
    double orientation_loss_weight{0.0};
    //! Deviation [rad] of the tool from the orientation target at a
    //! configuration; needed only with an orientation loss weight.
    std::function<double(const Config&)> orientation_deviation;
    SearchSettings settings;
};

struct Solution {
    Trajectory trajectory;
    //! The path's vertices between start and goal.
    std::vector<Config> intermediate;
};

//! Checks sizes, limits and collisions of start, goal and waypoints, then plans.
Expected<Solution> solve(const Problem& problem, const Checker& checker, Random& random,
                         const Termination& budget);

//! The trajectory of a generated motion sampled every `delta_time`, its
//! first and last step set exactly to the given end states.
Trajectory sample(const otg::Result& motion, double delta_time, const Vertex& start,
                  const Vertex& goal);

}  // namespace tavrin::planning
