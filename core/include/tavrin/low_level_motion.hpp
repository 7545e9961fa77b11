// A request for a fast joint-space motion without collision checking (visual
// servoing and other real-time control): start, goal and intermediate joint
// positions, planned by the trajectory generator of tavrin/otg.hpp.
//
// Conventions:
// - Nothing is validated here: a planner checks sizes, limits and enumeration
//   values when it plans the request.
// - The strategy enumerations are those of the trajectory generator; their
//   members are also names of this class (LowLevelMotion::Time, ...).
// - A motion made with a robot gets the same initial values as one made
//   without; the robot's current position is not read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/otg.hpp"
#include "tavrin/waypoint.hpp"

namespace tavrin {

class Robot;

struct TAVRIN_API LowLevelMotion {
    using ControlInterface = otg::ControlInterface;
    using Synchronization = otg::Synchronization;
    using DurationDiscretization = otg::DurationDiscretization;
    static constexpr ControlInterface Position = otg::Position;
    static constexpr ControlInterface Velocity = otg::Velocity;
    static constexpr Synchronization Phase = otg::Phase;
    static constexpr Synchronization Time = otg::Time;
    static constexpr Synchronization TimeIfNecessary = otg::TimeIfNecessary;
    static constexpr Synchronization None = otg::None;
    static constexpr DurationDiscretization Continuous = otg::Continuous;
    static constexpr DurationDiscretization Discrete = otg::Discrete;

    std::string name;
    std::shared_ptr<Robot> robot;
    //! A shared reference the core may attach to a request; empty by default.
    std::shared_ptr<void> attachment;
    Waypoint start;
    Waypoint goal;
    //! Joint positions passed through exactly, in order.
    std::vector<std::vector<double>> intermediate_positions;
    std::optional<double> minimum_duration;
    ControlInterface control_interface{Position};
    Synchronization synchronization{Phase};
    DurationDiscretization duration_discretization{Continuous};

    LowLevelMotion() = default;
    explicit LowLevelMotion(std::string name, std::shared_ptr<Robot> robot = nullptr);
};

}  // namespace tavrin
