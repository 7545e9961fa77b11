// A request for the tool to follow a Cartesian path at a constant speed.
//
// Conventions:
// - `velocity` and `feasible_velocity` are TCP speeds along the path [m/s];
//   a new motion has feasible_velocity = velocity, the planner lowers it when
//   `soft_failure` allows a slower path.
// - A motion made with a robot gets the same initial values as one made
//   without (soft_failure and check_collision true, no reference
//   configuration). Nothing is validated before planning.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/path.hpp"

namespace tavrin {

class Robot;

struct TAVRIN_API PathFollowingMotion {
    std::string name;
    std::shared_ptr<Robot> robot;
    Path path;
    double velocity{50.0};
    bool soft_failure{true};
    bool check_collision{true};
    //! Joint configuration the start state is solved near; none when empty.
    std::optional<std::vector<double>> reference_config;
    double feasible_velocity{50.0};

    PathFollowingMotion(std::string name, std::shared_ptr<Robot> robot, const Path& path,
                        double velocity = 50.0);
};

}  // namespace tavrin
