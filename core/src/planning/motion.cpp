/*
 * Constructs motions between a start and a goal, with or without a robot; arguments arrive by
 * value and are moved into the members.
 */
#include "tavrin/motion.hpp"

#include <utility>

#include "tavrin/robot.hpp"

namespace tavrin {

// The robot is not set here; when it is null, Planner::plan_path asks the environment for one.
Motion::Motion(std::string name_, Point start_, Point goal_)
    : name(std::move(name_)), start(std::move(start_)), goal(std::move(goal_)) {}

Motion::Motion(std::string name_, std::shared_ptr<Robot> robot_, Point start_, Point goal_)
    : name(std::move(name_)), start(std::move(start_)), goal(std::move(goal_)), robot(std::move(robot_)) {}

LinearMotion::LinearMotion(std::string name_, ExactPoint start_, ExactPoint goal_)
    : name(std::move(name_)), start(std::move(start_)), goal(std::move(goal_)) {}

LinearMotion::LinearMotion(std::string name_, std::shared_ptr<Robot> robot_, ExactPoint start_,
                           ExactPoint goal_)
    : name(std::move(name_)), start(std::move(start_)), goal(std::move(goal_)), robot(std::move(robot_)) {}

}  // namespace tavrin
