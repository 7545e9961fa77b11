// Step 1: the time-optimal profile of one degree of freedom and the other
// extremal profiles of its motion.
//
// Every candidate splits into two time-optimal velocity transfers (see
// transfer.hpp) joined where the acceleration is zero:
// - with a cruise: to the velocity limit (either sign), cruise, to the target;
// - without: to a peak velocity vp within the limits, then to the target,
//   where vp solves "displacement(vp) = target - start". The displacement's
//   formula changes only at the few velocities where either transfer changes
//   its shape; on each piece it is a polynomial in a peak acceleration (see
//   junction.hpp), whose roots are isolated by its Bernstein coefficients.
// Several roots mean several profiles: the shortest is the optimum, the
// others bound durations the DoF may be unable to take (a duration between
// two of them may have no profile); synchronisation tries them in order.
#include <algorithm>
#include <cmath>

#include "dof.hpp"
#include "junction.hpp"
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
    if (!(std::abs(profile.v[end] - dof.vf) <= 1e-8 * (1.0 + std::abs(dof.vf) + std::abs(dof.v0)))) return false;
    if (!(std::abs(profile.a[end] - dof.af) <= 1e-8 * (1.0 + dof.amax))) return false;
    const double vlim = dof.vmax * (1.0 + limit_tolerance) + 1e-12;
    const double alim = dof.amax * (1.0 + limit_tolerance) + 1e-12;
    const double jlim = dof.jmax * (1.0 + limit_tolerance);
    // After braking the velocity may still exceed its limit on its way back:
    // it is checked from where it is first within the limit.
    bool velocity_back = std::abs(profile.v[first_motion_phase]) <= vlim;
    const double excess_side = profile.v[first_motion_phase] > 0.0 ? 1.0 : -1.0;
    for (std::size_t i = first_motion_phase; i < end; ++i) {
        const double d = profile.t[i];
        if (!(d >= 0.0) || !std::isfinite(d)) return false;
        if (d == 0.0) continue;
        if (std::abs(profile.j[i]) > jlim) return false;
        if (std::abs(profile.a[i + 1]) > alim || std::abs(profile.a[i]) > alim) return false;
        if (position_free) continue;
        // The velocity's extremum inside the phase, where the acceleration
        // crosses zero.
        double vext = profile.v[i + 1];
        if (profile.j[i] != 0.0) {
            const double s = -profile.a[i] / profile.j[i];
            if (s > 0.0 && s < d) vext = profile.v[i] - profile.a[i] * profile.a[i] / (2.0 * profile.j[i]);
        }
        if (!velocity_back) {
            // On its way back the velocity must keep moving towards its
            // limit until it is within (w is the excess side's velocity),
            // and stay within from there on, also inside this phase.
            const double w0 = excess_side * profile.v[i], b = excess_side * profile.a[i],
                         c = excess_side * profile.j[i] * 0.5;
            double back_at = -1.0;  // when w reaches vlim inside the phase
            if (w0 <= vlim) {
                back_at = 0.0;
            } else if (c == 0.0) {
                if (b < 0.0) back_at = (vlim - w0) / b;
            } else {
                const double disc = b * b - 4.0 * c * (w0 - vlim);
                if (disc >= 0.0) {
                    const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
                    for (const double r : {q / c, q != 0.0 ? (w0 - vlim) / q : -1.0})
                        if (r >= 0.0 && (back_at < 0.0 || r < back_at)) back_at = r;
                }
            }
            const bool back_here = back_at >= 0.0 && back_at <= d;
            const double until = back_here ? back_at : d;
            const double tol = 1e-9 * alim;
            if (b > tol || b + 2.0 * c * until > tol) return false;  // moving away from the limit
            if (!back_here) continue;
            velocity_back = true;
            const double s = profile.j[i] != 0.0 ? -profile.a[i] / profile.j[i] : -1.0;
            if (std::abs(profile.v[i + 1]) > vlim || (s > back_at && s < d && std::abs(vext) > vlim)) return false;
            continue;
        }
        if (std::abs(profile.v[i + 1]) > vlim || std::abs(vext) > vlim) return false;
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
    const Limits lim(A, J);
    const double distance = dof.pf - dof.p0;
    auto add = [&](const Transfer<double>& first, double cruise, const Transfer<double>& second) {
        Profile profile = dof.brake;
        set_motion(profile, first, cruise, second);
        if (finish(profile, dof, false)) out.push_back(profile);
    };

    // At rest at the target already: the empty profile, the only one.
    const bool at_rest = dof.v0 == 0.0 && dof.a0 == 0.0 && dof.vf == 0.0 && dof.af == 0.0;
    if (at_rest && distance == 0.0) {
        add(Transfer<double>{}, 0.0, Transfer<double>{});
        return;
    }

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

    // At rest at both ends the displacement grows with the peak velocity:
    // the one root lies on the side of the distance, and none where the
    // cruise profile exists.
    if (at_rest && !out.empty()) return;
    if (at_rest) {
        // The peak velocity in closed form: each leg without plateau takes
        // 2 sqrt(vp / J) (displacement 2 vp^1.5 / sqrt(J) for both), with
        // plateau vp / A + A / J (displacement vp (vp / A + A / J)).
        const double D = std::abs(distance), sign = distance < 0.0 ? -1.0 : 1.0;
        double vp = std::cbrt(D * D * J / 4.0);
        if (vp > A * A / J) vp = 0.5 * A * (std::sqrt(A * A / (J * J) + 4.0 * D / A) - A / J);
        if (vp <= V) {
            const std::size_t before = out.size();
            add(transfer(0.0, 0.0, sign * vp, 0.0, A, J), 0.0, transfer(sign * vp, 0.0, 0.0, 0.0, A, J));
            if (out.size() > before) return;
        }
    }

    // Without a cruise: a peak velocity between the limits.
    double knots[10];
    const std::size_t knot_count = junction_knots(dof, false, knots);
    junction_roots(dof, knots, knot_count, -1.0, [&](const Junction& j) {
        add(j.first, 0.0, j.second);
        return false;
    });

    // Without a zero-acceleration junction: one phase of constant jerk at the
    // end (or start) of the motion, a leg before (or after) it. The junction
    // acceleration aj is the unknown; the leg's shape changes where one of
    // its indicators (quadratic in aj on each side of a0, or af) is zero.
    for (const double sigma : {1.0, -1.0}) {
        const double jerk = sigma * J;
        for (const bool single_last : {true, false}) {
            // Ending (starting) at zero acceleration, such a profile has a
            // zero-acceleration junction and is one of the above.
            if ((single_last ? dof.af : dof.a0) == 0.0) continue;
            // The single phase runs from aj to af (last) or from a0 to aj (first).
            const double lo = single_last ? (sigma > 0 ? -A : dof.af) : (sigma > 0 ? dof.a0 : -A);
            const double hi = single_last ? (sigma > 0 ? dof.af : A) : (sigma > 0 ? A : dof.a0);
            if (!(hi > lo)) continue;
            const double inv_jerk = 1.0 / jerk, half_inv_jerk = 0.5 * inv_jerk;
            // The leg's ends at junction acceleration aj.
            struct Ends {
                double va, aa, vb, ab;
            };
            auto ends = [&](double aj) {
                if (single_last) return Ends{dof.v0, dof.a0, dof.vf - (dof.af * dof.af - aj * aj) * half_inv_jerk, aj};
                return Ends{dof.v0 + (aj * aj - dof.a0 * dof.a0) * half_inv_jerk, aj, dof.vf, dof.af};
            };
            double cuts[16];
            std::size_t cut_count = 0;
            cuts[cut_count++] = lo;
            cuts[cut_count++] = hi;
            const double kink = single_last ? dof.a0 : dof.af;
            if (kink > lo && kink < hi) cuts[cut_count++] = kink;
            std::sort(cuts, cuts + cut_count);
            // The indicators, on each side of the kink, are  alpha + beta aj^2
            // (the junction velocity is quadratic in aj): direction, then
            // plateau up and down.
            const std::size_t sides = cut_count;
            const double c0 = single_last ? dof.vf - dof.af * dof.af * half_inv_jerk
                                          : dof.v0 - dof.a0 * dof.a0 * half_inv_jerk;
            const double c2 = half_inv_jerk, half_inv_J = 0.5 / J;
            const double dv0 = single_last ? c0 - dof.v0 : dof.vf - c0;  // the leg's velocity change at aj = 0
            const double sq = single_last ? dof.a0 * dof.a0 : dof.af * dof.af;  // the fixed end's squared acceleration
            const double lead = single_last ? c2 : -c2;                          // dv = dv0 + lead aj^2
            for (std::size_t c = 0; c + 1 < sides; ++c) {
                const double x0 = cuts[c], x1 = cuts[c + 1];
                const double mid = 0.5 * (x0 + x1);
                // dv_direct = side (aj^2 - sq) / (2J) for the last, side (sq - aj^2) / (2J) for the first.
                const double side = single_last ? (mid > kink ? 1.0 : -1.0) : (kink > mid ? 1.0 : -1.0);
                const double direct = single_last ? side : -side;
                const double alpha[3] = {dv0 + direct * sq * half_inv_J, J * dv0 + 0.5 * sq - A * A,
                                         -J * dv0 + 0.5 * sq - A * A};
                const double beta[3] = {lead - direct * half_inv_J, J * lead + 0.5, 0.5 - J * lead};
                for (int which = 0; which < 3; ++which) {
                    if (beta[which] == 0.0) continue;
                    const double r2 = -alpha[which] / beta[which];
                    if (!(r2 > 0.0)) continue;
                    const double r = std::sqrt(r2);
                    for (const double aj : {r, -r})
                        if (aj > x0 && aj < x1) cuts[cut_count++] = aj;
                }
            }
            std::sort(cuts, cuts + cut_count);
            double cut_value[16];
            std::fill(cut_value, cut_value + 16, std::nan(""));
            for (std::size_t c = 0; c + 1 < cut_count; ++c) {
                const double x0 = cuts[c], x1 = cuts[c + 1];
                if (!(x1 > x0)) continue;
                const double mid = 0.5 * (x0 + x1);
                const Ends em = ends(mid);
                const Leg leg = leg_shape(em.va, em.aa, em.vb, em.ab, lim);
                auto leg_at = [&](double aj, double branch, Ends& e) {
                    e = ends(aj);
                    const double m =
                        leg.plateau ? 0.0
                                    : branch * std::sqrt(std::max(leg_peak_squared(leg, e.va, e.aa, e.vb, e.ab, lim), 0.0));
                    return leg_times(leg, m, e.va, e.aa, e.vb, e.ab, lim);
                };
                auto residual = [&](double aj, double branch) {
                    Ends e;
                    const Transfer<double> tr = leg_at(aj, branch, e);
                    double unused = 0.0;
                    double p = leg_displacement(tr, e.va, e.aa, unused);
                    if (single_last) {
                        const double d = (dof.af - aj) * inv_jerk;
                        p += d * (e.vb + d * (aj * 0.5 + d * (jerk * (1.0 / 6.0))));
                    } else {
                        const double d = (aj - dof.a0) * inv_jerk;
                        p += d * (dof.v0 + d * (dof.a0 * 0.5 + d * (jerk * (1.0 / 6.0))));
                    }
                    return p - distance;
                };
                auto product = [&](double aj, double& plus) {
                    plus = residual(aj, 1.0);
                    return leg.plateau ? plus : plus * residual(aj, -1.0);
                };
                auto branch = [&](double aj) { return residual(aj, 1.0); };
                Roots roots;
                double ends[2] = {cut_value[c], cut_value[c + 1]};
                polynomial_roots(product, branch, x0, x1, leg.plateau ? 4 : 6, 1.0 + std::abs(distance), roots,
                                 leg.plateau ? ends : nullptr);
                if (leg.plateau) {
                    cut_value[c] = ends[0];
                    cut_value[c + 1] = ends[1];
                }
                for (const double aj : roots) {
                    Ends e;
                    const Transfer<double> tr = clipped(leg_at(aj, 1.0, e));
                    Profile profile = dof.brake;
                    Transfer<double> single;
                    single.j[0] = jerk;
                    if (single_last) {
                        single.t[0] = std::max((dof.af - aj) / jerk, 0.0);
                        set_motion(profile, tr, 0.0, Transfer<double>{});
                        profile.t[Profile::phases - 1] = single.t[0];
                        profile.j[Profile::phases - 1] = jerk;
                    } else {
                        single.t[0] = std::max((aj - dof.a0) / jerk, 0.0);
                        set_motion(profile, single, 0.0, tr);
                    }
                    if (finish(profile, dof, false)) out.push_back(profile);
                }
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
