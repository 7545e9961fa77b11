// The profile of one degree of freedom: up to nine phases of constant jerk
// (two braking phases, then the seven phases of the motion), starting from a
// given position, velocity and acceleration. Shared by the per-DoF solvers,
// the synchronisation and the sampler.
//
// Conventions: `t[i]` is the duration of phase i (zero for an unused phase),
// `j[i]` its jerk. After `integrate()`, p/v/a[i] hold the state at the start
// of phase i and p/v/a[9] the final state. Beyond the end of the profile the
// DoF continues with zero jerk from its final state.
#pragma once

#include <array>
#include <cstddef>

#include "tavrin/export.hpp"

namespace tavrin::otg {

struct TAVRIN_API Profile {
    static constexpr std::size_t phases = 9;

    std::array<double, phases> t{};
    std::array<double, phases> j{};
    std::array<double, phases + 1> p{};
    std::array<double, phases + 1> v{};
    std::array<double, phases + 1> a{};

    //! The profile at rest at `position` (no phases).
    static Profile at_rest(double position);

    //! Sum of the phase durations.
    double duration() const;
    //! Fills the boundary states from the start state p[0], v[0], a[0].
    void integrate();
    //! The state at `time` from the start of the profile (time >= 0).
    void state_at(double time, double& position, double& velocity, double& acceleration) const;
    //! Smallest and largest position reached within the profile.
    void position_extrema(double& lowest, double& highest) const;
};

}  // namespace tavrin::otg
