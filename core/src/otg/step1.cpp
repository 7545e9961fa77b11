// Step 1: the time-optimal profile of one degree of freedom and the other
// extremal profiles of its motion.
//
// Every candidate splits into two time-optimal velocity transfers (see
// transfer.hpp) joined where the acceleration is zero:
// - with a cruise: to the velocity limit (either sign), cruise, to the target;
// - without: to a peak velocity vp within the limits, then to the target,
//   where vp solves "displacement(vp) = target - start". The displacement is
//   smooth between the few velocities at which either transfer changes its
//   shape (direction, acceleration plateau), so all roots are found piece by
//   piece.
// Several roots mean several profiles: the shortest is the optimum, the
// others bound durations the DoF may be unable to take (a duration between
// two of them may have no profile); synchronisation tries them in order.
#include <algorithm>
#include <cmath>

#include "dof.hpp"
#include "transfer.hpp"

namespace tavrin::otg::detail {

namespace {

constexpr double limit_tolerance = 1e-10;

//! Writes two transfers and a cruise into the motion phases of `profile`.
void set_motion(Profile& profile, const Transfer<double>& first, double cruise,
                const Transfer<double>& second) {
    for (int i = 0; i < 3; ++i) {
        profile.t[first_motion_phase + i] = first.t[i];
        profile.j[first_motion_phase + i] = first.j[i];
        profile.t[first_motion_phase + 4 + i] = second.t[i];
        profile.j[first_motion_phase + 4 + i] = second.j[i];
    }
    profile.t[first_motion_phase + 3] = cruise;
    profile.j[first_motion_phase + 3] = 0.0;
}

}  // namespace

bool finish(Profile& profile, const DofProblem& dof, bool position_free) {
    profile.integrate();
    const std::size_t end = Profile::phases;
    const double scale_p = 1.0 + std::abs(dof.pf) + std::abs(dof.pf - dof.p0);
    if (!position_free && !(std::abs(profile.p[end] - dof.pf) <= 1e-8 * scale_p)) return false;
    if (!(std::abs(profile.v[end] - dof.vf) <= 1e-8 * (1.0 + dof.vmax))) return false;
    if (!(std::abs(profile.a[end] - dof.af) <= 1e-8 * (1.0 + dof.amax))) return false;
    const double vlim = dof.vmax * (1.0 + limit_tolerance) + 1e-12;
    const double alim = dof.amax * (1.0 + limit_tolerance) + 1e-12;
    const double jlim = dof.jmax * (1.0 + limit_tolerance);
    for (std::size_t i = first_motion_phase; i < end; ++i) {
        const double d = profile.t[i];
        if (!(d >= 0.0) || !std::isfinite(d)) return false;
        if (d == 0.0) continue;
        if (std::abs(profile.j[i]) > jlim) return false;
        if (std::abs(profile.a[i + 1]) > alim || std::abs(profile.a[i]) > alim) return false;
        if (position_free) continue;
        if (std::abs(profile.v[i + 1]) > vlim) return false;
        if (profile.j[i] != 0.0) {
            const double s = -profile.a[i] / profile.j[i];
            if (s > 0.0 && s < d) {
                const double vext = profile.v[i] - profile.a[i] * profile.a[i] / (2.0 * profile.j[i]);
                if (std::abs(vext) > vlim) return false;
            }
        }
    }
    // Snap the final state onto the target: the solvers reach it to rounding.
    if (!position_free) profile.p[end] = dof.pf;
    profile.v[end] = dof.vf;
    profile.a[end] = dof.af;
    return true;
}

void extremal_profiles(const DofProblem& dof, std::vector<Profile>& out) {
    out.clear();
    const double V = dof.vmax, A = dof.amax, J = dof.jmax;
    const double distance = dof.pf - dof.p0;
    auto add = [&](const Transfer<double>& first, double cruise, const Transfer<double>& second) {
        Profile profile = dof.brake;
        set_motion(profile, first, cruise, second);
        if (finish(profile, dof, false)) out.push_back(profile);
    };

    // With a cruise at the velocity limit.
    for (const double vc : {V, -V}) {
        const auto first = transfer(dof.v0, dof.a0, vc, 0.0, A, J);
        const auto second = transfer(vc, 0.0, dof.vf, dof.af, A, J);
        double p = 0.0, v = dof.v0, a = dof.a0;
        advance(first, p, v, a);
        v = vc;
        a = 0.0;
        advance(second, p, v, a);
        const double cruise = (distance - p) / vc;
        if (cruise >= 0.0) add(first, cruise, second);
    }

    // Without a cruise: a peak velocity between the limits.
    auto displacement = [&](Dual vp) {
        Dual p(0.0), v(dof.v0), a(dof.a0);
        advance(transfer(Dual(dof.v0), Dual(dof.a0), vp, Dual(0.0), A, J), p, v, a);
        v = vp;
        a = Dual(0.0);
        advance(transfer(vp, Dual(0.0), Dual(dof.vf), Dual(dof.af), A, J), p, v, a);
        return p - Dual(distance);
    };
    std::vector<double> knots{-V, V};
    auto knot = [&](double x) {
        if (x > -V && x < V) knots.push_back(x);
    };
    const double plateau0 = (2.0 * A * A - dof.a0 * dof.a0) / (2.0 * J);
    const double plateau1 = (2.0 * A * A - dof.af * dof.af) / (2.0 * J);
    knot(velocity_at_zero_acceleration(dof.v0, dof.a0, J));
    knot(dof.v0 + plateau0);
    knot(dof.v0 - plateau0);
    knot(dof.vf - dof.af * std::abs(dof.af) / (2.0 * J));
    knot(dof.vf - plateau1);
    knot(dof.vf + plateau1);
    std::vector<double> roots;
    find_roots(displacement, knots, 1.0 + std::abs(distance), roots);
    for (const double vp : roots) {
        add(transfer(dof.v0, dof.a0, vp, 0.0, A, J), 0.0, transfer(vp, 0.0, dof.vf, dof.af, A, J));
    }

    // Without a zero-acceleration junction: one phase of constant jerk at the
    // end (or start) of the motion, a transfer before (or after) it. The
    // junction acceleration aj is the unknown.
    for (const double sigma : {1.0, -1.0}) {
        const double jerk = sigma * J;
        for (const bool single_last : {true, false}) {
            // The single phase runs from aj to af (last) or from a0 to aj (first).
            const double lo = single_last ? (sigma > 0 ? -A : dof.af) : (sigma > 0 ? dof.a0 : -A);
            const double hi = single_last ? (sigma > 0 ? dof.af : A) : (sigma > 0 ? A : dof.a0);
            if (!(hi > lo)) continue;
            auto residual = [&](Dual aj) {
                Dual p(0.0), v(dof.v0), a(dof.a0);
                if (single_last) {
                    const Dual vj = Dual(dof.vf) - (Dual(dof.af * dof.af) - aj * aj) / Dual(2.0 * jerk);
                    advance(transfer(Dual(dof.v0), Dual(dof.a0), vj, aj, A, J), p, v, a);
                    const Dual d = (Dual(dof.af) - aj) / Dual(jerk);
                    p = p + d * (vj + d * (aj * 0.5 + d * (jerk / 6.0)));
                } else {
                    const Dual d = (aj - Dual(dof.a0)) / Dual(jerk);
                    p = d * (Dual(dof.v0) + d * (Dual(dof.a0 * 0.5) + d * (jerk / 6.0)));
                    const Dual vj = Dual(dof.v0) + (aj * aj - Dual(dof.a0 * dof.a0)) / Dual(2.0 * jerk);
                    v = vj;
                    a = aj;
                    advance(transfer(vj, aj, Dual(dof.vf), Dual(dof.af), A, J), p, v, a);
                }
                return p - Dual(distance);
            };
            std::vector<double> grid;
            for (int k = 0; k <= 8; ++k) grid.push_back(lo + (hi - lo) * k / 8.0);
            std::vector<double> junctions;
            find_roots(residual, grid, 1.0 + std::abs(distance), junctions);
            for (const double aj : junctions) {
                Transfer<double> single;
                Profile profile = dof.brake;
                if (single_last) {
                    const double vj = dof.vf - (dof.af * dof.af - aj * aj) / (2.0 * jerk);
                    single.t[0] = std::max((dof.af - aj) / jerk, 0.0);
                    single.j[0] = jerk;
                    set_motion(profile, transfer(dof.v0, dof.a0, vj, aj, A, J), 0.0, Transfer<double>{});
                    profile.t[Profile::phases - 1] = single.t[0];
                    profile.j[Profile::phases - 1] = jerk;
                } else {
                    const double vj = dof.v0 + (aj * aj - dof.a0 * dof.a0) / (2.0 * jerk);
                    single.t[0] = std::max((aj - dof.a0) / jerk, 0.0);
                    single.j[0] = jerk;
                    set_motion(profile, single, 0.0, transfer(vj, aj, dof.vf, dof.af, A, J));
                }
                if (finish(profile, dof, false)) out.push_back(profile);
            }
        }
    }

    std::sort(out.begin(), out.end(),
              [](const Profile& x, const Profile& y) { return x.duration() < y.duration(); });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Profile& x, const Profile& y) {
                              return std::abs(x.duration() - y.duration()) <= 1e-12 * (1.0 + x.duration());
                          }),
              out.end());
}

}  // namespace tavrin::otg::detail
