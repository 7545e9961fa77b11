// A trajectory that another robot executes while a motion is planned.
//
// The planner checks every configuration of a planned motion against the
// robots of its `dynamic_robot_trajectories` at the same time: at planning
// time t (seconds from the start of the planned motion) such a robot stands
// at its trajectory's state at t - time_offset, before its start at the
// first state and after its end at the last one. An entry without a robot
// takes no part in the check.
#pragma once

#include <memory>

#include "tavrin/trajectory.hpp"

namespace tavrin {

class Robot;

struct DynamicRobotTrajectory {
    //! The trajectory that the robot executes.
    Trajectory trajectory;
    //! The robot that executes it.
    std::shared_ptr<Robot> robot;
    //! When the robot starts executing the trajectory, relative to the
    //! planning time [s].
    double time_offset{0.0};
};

}  // namespace tavrin
