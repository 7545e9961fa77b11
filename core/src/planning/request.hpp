// What one planning request reads, copied when it starts (planner.cpp), so
// that plans can run concurrently and in the background.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline.hpp"
#include "tavrin/dynamic_robot_trajectory.hpp"
#include "tavrin/planner.hpp"

namespace tavrin {

namespace collision {
class World;
}

struct Planner::Request {
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<Environment> environment;
    std::vector<DynamicRobotTrajectory> moving;
    planning::SearchSettings settings;
    double eps_collision{0.03};
    double delta_time{0.001};
    std::uint64_t seed{0};
    //! The collision snapshot of the environment when it was taken on the
    //! caller's thread (background linear plans); empty: taken when the plan
    //! starts.
    std::shared_ptr<const collision::World> world;
};

}  // namespace tavrin
