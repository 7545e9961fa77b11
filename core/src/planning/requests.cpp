// Constructors of the path-following and bimanual requests.
#include <utility>

#include "tavrin/bimanual_motion.hpp"
#include "tavrin/path_following_motion.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robots/dual_arm.hpp"

namespace tavrin {

// The feasible velocity starts out equal to the requested one: 0.2 passed in gives 0.2 in both
// fields.
PathFollowingMotion::PathFollowingMotion(std::string name_, std::shared_ptr<Robot> robot_, const Path& path_,
                                         double velocity_)
    : name(std::move(name_)), robot(std::move(robot_)), path(path_), velocity(velocity_),
      feasible_velocity(velocity_) {}

// Nothing is checked here, so a null robot is accepted and the points are not compared with the
// robot's joints.
BimanualMotion::BimanualMotion(std::string name_, std::shared_ptr<robots::DualArm> robot_,
                               const MultiRobotPoint& start_, const MultiRobotPoint& goal_)
    : name(std::move(name_)), start(start_), goal(goal_), robot(std::move(robot_)) {}

}  // namespace tavrin
