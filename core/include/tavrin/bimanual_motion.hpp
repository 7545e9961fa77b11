// A point-to-point request for both arms of a dual-arm robot.
//
// Conventions:
// - Points and sections are keyed by the arm's robot name (byte-wise order).
// - A coordinated motion keeps the follower arm at a constant offset to the
//   leader; an empty `leader_arm` means the left arm leads.
// - The constructor sets: not coordinated, no leader arm, no waypoints, no
//   sections, path_length_loss_weight 0.1. Nothing is validated before
//   planning.
// - The waypoint list and the sections are Stored (see tavrin/stored.hpp):
//   read them as *motion.waypoints.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/points.hpp"
#include "tavrin/stored.hpp"

namespace tavrin {

class RobotArm;
namespace robots {
class DualArm;
}

//! Linear sections of several robots, keyed by the robot's name.
struct MultiRobotLinearSection : std::map<std::string, LinearSection> {
    using std::map<std::string, LinearSection>::map;
};

struct TAVRIN_API BimanualMotion {
    std::string name;
    MultiRobotPoint start;
    MultiRobotPoint goal;
    std::shared_ptr<robots::DualArm> robot;
    bool is_coordinated{false};
    std::shared_ptr<RobotArm> leader_arm;
    Stored<std::vector<MultiRobotPoint>> waypoints;
    Stored<std::optional<MultiRobotLinearSection>> linear_retraction;
    Stored<std::optional<MultiRobotLinearSection>> linear_approach;
    double path_length_loss_weight{0.1};

    BimanualMotion(std::string name, std::shared_ptr<robots::DualArm> robot, const MultiRobotPoint& start,
                   const MultiRobotPoint& goal);
};

}  // namespace tavrin
