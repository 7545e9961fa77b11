// What one planning request reads, copied when it starts (planner.cpp), so
// that plans can run concurrently and in the background, and the checker it
// plans against. Shared by the planning calls of the planner's translation
// units.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline.hpp"
#include "scene_checker.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/dynamic_robot_trajectory.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/planner.hpp"

namespace tavrin {

struct Planner::Request {
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<Environment> environment;
    std::vector<DynamicRobotTrajectory> moving;
    planning::SearchSettings settings;
    double eps_collision{0.03};
    double delta_time{0.001};
    std::uint64_t seed{0};
    //! The collision snapshot of the environment, taken on the caller's
    //! thread for background plans; empty: taken when the plan starts.
    std::shared_ptr<const collision::World> world;
};

namespace planning {

//! The checker of `robots` (their joint positions concatenated in this
//! order) at joint-space `resolution`: the position limits, and unless
//! `ignore_collisions` the scene `world` and the robots of the `dynamic`
//! trajectories at their state at each time. A moving robot that is not in
//! the environment is NotSupported, a trajectory that does not fit its robot
//! DegreesOfFreedom.
Expected<SceneChecker> scene_checker(const std::vector<DynamicRobotTrajectory>& dynamic, double resolution,
                                     const Environment& environment,
                                     std::shared_ptr<const collision::World> world,
                                     const std::vector<std::shared_ptr<Robot>>& robots, const Bounds& bounds,
                                     bool ignore_collisions);

}  // namespace planning

}  // namespace tavrin
