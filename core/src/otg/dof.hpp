// One degree of freedom of the trajectory generator: the problem after
// braking, the two solver steps and the shared validity check.
//
// A profile's phases 0 and 1 are the braking phases (see brake.cpp), phases
// 2 to 8 the motion: step 1 finds the motion's time-optimal profile and the
// other extremal profiles whose durations bound the durations the DoF can
// take; step 2 fits a profile of exactly a given duration.
#pragma once

#include <optional>
#include <vector>

#include "tavrin/otg/profile.hpp"

namespace tavrin::otg::detail {

//! First phase of the motion after the braking phases.
inline constexpr std::size_t first_motion_phase = 2;

struct DofProblem {
    double p0{0}, v0{0}, a0{0};  //!< start of the motion (after braking)
    double pf{0}, vf{0}, af{0};  //!< target
    double vmax{0}, amax{0}, jmax{0};
    //! Braking phases and the start state, copied into every profile.
    Profile brake;
};

//! Integrates `profile` and checks that it ends at the target and keeps
//! every limit in its motion phases (a velocity still beyond its limit after
//! braking must keep moving back towards it, and stay within once there).
//! `position_free`: the final position is not checked and velocities may
//! exceed the velocity limit.
bool finish(Profile& profile, const DofProblem& dof, bool position_free);

//! Step 1, position interface: every valid extremal profile, sorted by
//! duration (the first is the time-optimal one). Empty when none exists.
void extremal_profiles(const DofProblem& dof, std::vector<Profile>& out);
//! Step 2, position interface: a valid profile whose motion lasts exactly
//! `duration`, if one is found.
std::optional<Profile> profile_of_duration(const DofProblem& dof, double duration);
//! Step 2's profiles with a coast at constant non-zero acceleration (see
//! coast.cpp); profile_of_duration falls back to them.
std::optional<Profile> coasting_profile_of_duration(const DofProblem& dof, double duration);

//! Velocity interface: the extremal profiles to the target velocity and
//! acceleration (sorted, the first is the time-optimal one), and one of
//! exactly `duration`.
void velocity_profiles(const DofProblem& dof, std::vector<Profile>& out);
std::optional<Profile> velocity_profile_of_duration(const DofProblem& dof, double duration);

//! Braking phases that bring a start beyond the velocity or acceleration
//! limits back within them as fast as possible; fills dof.brake and moves
//! the motion's start to the end of braking. `position_free` ignores the
//! velocity limit (velocity interface).
void brake(DofProblem& dof, double p0, double v0, double a0, bool position_free);

}  // namespace tavrin::otg::detail
