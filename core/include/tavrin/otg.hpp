// Jerk-limited, time-optimal trajectory generation for N degrees of freedom.
//
// `otg::calculate(input)` plans a trajectory from the current kinematic state
// (position, velocity, acceleration per degree of freedom) to the target state
// within per-DoF velocity, acceleration and jerk limits (symmetric: the minimum
// is the negated maximum) and, when given, position limits. Every DoF follows
// a profile of at most seven phases of constant jerk (plus up to two braking
// phases in front when the start exceeds a limit), see tavrin/otg/profile.hpp.
//
// Conventions (units: seconds, radians or metres and their derivatives):
// - Empty velocity or acceleration vectors (current or target) mean zeros.
//   Empty min/max position vectors mean no position limits.
// - Synchronization::Time: every DoF reaches its target at the same, earliest
//   duration that every DoF can take (a DoF may be unable to take some
//   durations longer than its own minimum; those are skipped).
//   Phase: additionally, where the start and target states of all DoFs are
//   collinear with the displacement, all DoFs follow one scaled profile
//   (a straight line in joint space); otherwise as Time. TimeIfNecessary: only
//   DoFs with a non-zero target velocity or acceleration are synchronised, the
//   others move on their own time-optimal profile. None: every DoF on its own
//   time-optimal profile and at rest at its target once there; a DoF with a
//   non-zero target velocity or acceleration cannot rest, so it arrives at
//   the end as with TimeIfNecessary (the trajectory ends in the target state
//   and keeps every limit throughout).
// - ControlInterface::Velocity: only the target velocity and acceleration are
//   reached; positions, position limits and velocity limits are ignored.
// - DurationDiscretization::Discrete: the duration is rounded up to a multiple
//   of `delta_time` and every synchronised DoF is fitted to it exactly.
// - minimum_duration: the synchronised duration is never shorter than it.
// - Intermediate positions: the trajectory passes exactly through each of them
//   (one section per position). The velocity there is a heuristic, not an
//   optimum: per DoF the smaller of the mean velocities of the two
//   neighbouring sections as planned with stops, where both move the same
//   way (else zero), with zero acceleration; kept where the whole trajectory
//   is then faster and keeps every limit, otherwise it stops at every one. With 16 or more positions,
//   positions within 1e-3 (joint units, every joint) of the straight
//   joint-space line between their kept neighbours are dropped first.
//   Intermediate positions are ignored by the velocity interface.
// - Errors: a PlanningError, never a trajectory that breaks a limit.
//   Malformed input (sizes that disagree, limits that are not finite and
//   positive, NaN states, a negative or NaN minimum duration or delta time,
//   enumeration values that name no member, current or target positions
//   outside the position limits) -> PlanningError::JointLimitsExceeded or
//   ::DegreesOfFreedom or ::NotSupported as fits; a problem without a solution
//   within the limits -> PlanningError::JointLimitsExceeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/otg/profile.hpp"
#include "tavrin/return_code.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::otg {

//! The control interface: what of the target state is reached.
enum ControlInterface : std::uint32_t {
    Position = 0,  //!< the full kinematic state (position, velocity, acceleration)
    Velocity = 1,  //!< velocity and acceleration only; positions are free
};

//! How the degrees of freedom are synchronised.
enum Synchronization : std::uint32_t {
    Phase = 0,            //!< one scaled profile where possible, else Time
    Time = 1,             //!< all arrive at the same time
    TimeIfNecessary = 2,  //!< only DoFs with a moving target arrive together
    None = 3,             //!< every DoF on its own
};

//! Which durations the synchronised trajectory may take.
enum DurationDiscretization : std::uint32_t {
    Continuous = 0,  //!< any duration
    Discrete = 1,    //!< a multiple of delta_time
};

struct TAVRIN_API Input {
    std::vector<double> current_position;
    std::vector<double> current_velocity;
    std::vector<double> current_acceleration;
    std::vector<double> target_position;
    std::vector<double> target_velocity;
    std::vector<double> target_acceleration;
    std::vector<double> max_velocity;
    std::vector<double> max_acceleration;
    std::vector<double> max_jerk;
    std::vector<double> min_position;
    std::vector<double> max_position;
    //! Positions to pass through exactly, in order, between current and target.
    std::vector<std::vector<double>> intermediate_positions;
    std::optional<double> minimum_duration;
    //! Control cycle: the step of Discrete durations and of sampling.
    double delta_time{0.001};
    ControlInterface control_interface{Position};
    Synchronization synchronization{Phase};
    DurationDiscretization duration_discretization{Continuous};

    std::size_t degrees_of_freedom() const { return max_jerk.size(); }
};

//! One section of the trajectory: the profiles of all DoFs from one state
//! to the next (current -> first intermediate -> ... -> target).
struct TAVRIN_API Section {
    double duration{0.0};
    std::vector<Profile> profiles;
};

struct TAVRIN_API Result {
    //! Total duration (the sum of the section durations).
    double duration{0.0};
    std::vector<Section> sections;
    //! Each DoF's own minimal duration of the (first) section.
    std::vector<double> independent_min_durations;

    std::size_t degrees_of_freedom() const {
        return sections.empty() ? 0 : sections.front().profiles.size();
    }
    //! The exact state at `time` (clamped to [0, duration]).
    void at_time(double time, std::vector<double>& position, std::vector<double>& velocity,
                 std::vector<double>& acceleration) const;
    State at_time(double time) const;
    //! Samples at multiples of `delta_time` plus the final state exactly at
    //! `duration` (when the duration is not a multiple). Positions, velocities
    //! and accelerations come from the profiles. delta_time must be positive.
    Trajectory sample(double delta_time) const;
};

//! Plans the trajectory (see the header comment).
TAVRIN_API std::expected<Result, PlanningError> calculate(const Input& input);

}  // namespace tavrin::otg
