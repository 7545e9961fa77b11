// Braking in front of the motion when the start exceeds a limit.
//
// A start is within the limits when |a| <= amax and bringing the acceleration
// to zero at full jerk keeps the velocity within the velocity limit. Else the
// braking phases pull it back as fast as possible: full jerk against the
// excess (phase 0), then, where the acceleration limit is reached first, an
// acceleration plateau (phase 1). Braking ends when the velocity is back at
// its limit, or earlier when bringing the acceleration to zero would just
// reach the opposite velocity limit (for an excess of acceleration alone:
// when the acceleration is back at its limit). The motion (step 1 or 2)
// starts where braking ends.
#include <algorithm>
#include <cmath>

#include "dof.hpp"
#include "transfer.hpp"

namespace tavrin::otg::detail {

void brake(DofProblem& dof, double p0, double v0, double a0, bool position_free) {
    Profile& b = dof.brake;
    b = Profile{};
    b.p[0] = p0;
    b.v[0] = v0;
    b.a[0] = a0;
    const double V = dof.vmax, A = dof.amax, J = dof.jmax;
    const double v_stop = velocity_at_zero_acceleration(v0, a0, J);
    // The side of the velocity excess, else of the acceleration excess.
    double side = 0.0;
    if (!position_free && (v0 > V || v_stop > V)) side = 1.0;
    else if (!position_free && (v0 < -V || v_stop < -V)) side = -1.0;
    const bool velocity_excess = side != 0.0;
    if (!velocity_excess && std::abs(a0) > A) side = a0 > 0.0 ? 1.0 : -1.0;
    double jerk = 0.0;
    if (side != 0.0) {
        // Work on the positive side: the excess is in +v (or +a).
        const double v = side * v0, a = side * a0;
        double t0 = 0.0, t1 = 0.0;
        jerk = -J;
        if (!velocity_excess) {
            t0 = (a - A) / J;
        } else {
            // Braking ends as soon as the velocity is back at its limit, or
            // when bringing the acceleration to zero would reach the opposite
            // limit (braking further would break that one).
            auto hold_time = [&](double va) {
                return std::min((va - V) / A, (va - A * A / (2.0 * J) + V) / A);
            };
            if (a < -A) {
                jerk = J;
                t0 = (-A - a) / J;
                t1 = hold_time(v + a * t0 + J * t0 * t0 / 2.0);
            } else {
                const double vz = v + a * a / (2.0 * J);  // where the acceleration is (or was) zero
                const double back = (a + std::sqrt(std::max(a * a + 2.0 * J * (v - V), 0.0))) / J;
                const double opposite = std::sqrt(std::max((vz + V) / J, 0.0)) + a / J;
                const double tau = std::min(back, opposite);
                if (a - J * tau >= -A) {
                    t0 = tau;
                } else {
                    t0 = (a + A) / J;
                    t1 = hold_time(v + a * t0 - J * t0 * t0 / 2.0);
                }
            }
        }
        b.t[0] = std::max(t0, 0.0);
        b.j[0] = side * jerk;
        b.t[1] = std::max(t1, 0.0);
        b.j[1] = 0.0;
    }
    b.integrate();
    dof.p0 = b.p[Profile::phases];
    dof.v0 = b.v[Profile::phases];
    dof.a0 = b.a[Profile::phases];
    // Rounding may leave the end of braking a hair beyond the acceleration
    // limit; the velocity may still exceed its limit on the way back.
    if (side != 0.0) {
        dof.a0 = std::clamp(dof.a0, -A, A);
    }
}

}  // namespace tavrin::otg::detail
