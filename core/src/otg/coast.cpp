// Step 2, the profiles the cruise at zero acceleration cannot give: a leg to
// an acceleration aj, a coast at that constant acceleration, and one phase of
// constant jerk from aj to the target acceleration (or that single phase
// first, then the coast and a leg). A duration longer than the DoF's minimum
// may need one of them when start or target accelerate.
//
// For a given aj the single phase is fixed, the coast takes the time the leg
// leaves, and the velocity equation is a quadratic in the leg's peak
// magnitude (linear in its plateau time): the position residual is then a
// function of aj alone. Its roots are bracketed on a grid of aj (and between
// grid points where an extremum comes close to zero) and refined; this runs
// only where the cruise profiles found none.
#include <algorithm>
#include <cmath>

#include "dof.hpp"
#include "legs.hpp"
#include "polynomial.hpp"

namespace tavrin::otg::detail {

namespace {

struct Coasting {
    Transfer<double> leg;
    double coast{0.0};
    double single{0.0};  // duration of the single phase
    bool valid{false};
};

}  // namespace

std::optional<Profile> coasting_profile_of_duration(const DofProblem& dof, double duration) {
    const double A = dof.amax, J = dof.jmax, T = duration;
    const Limits lim(A, J);
    const double v0 = dof.v0, a0 = dof.a0, vf = dof.vf, af = dof.af;
    const double distance = dof.pf - dof.p0;
    const double scale = 1.0 + std::abs(distance) + dof.vmax * T;
    for (const bool single_last : {true, false}) {
        for (const double d : {1.0, -1.0}) {
            for (int variant = 0; variant < 3; ++variant) {  // peak branch +, -, plateau
                const bool plateau = variant == 2;
                const double branch = variant == 0 ? 1.0 : -1.0;
                const Leg leg{d, plateau};
                // The profile at junction acceleration aj (valid = its
                // equations have a real solution).
                auto build = [&](double aj) {
                    Coasting c;
                    const double edge = single_last ? af : a0;
                    if (aj == edge) return c;
                    const double jerk = single_last ? (af > aj ? J : -J) : (aj > a0 ? J : -J);
                    c.single = single_last ? (af - aj) / jerk : (aj - a0) / jerk;
                    const double rest = T - c.single;
                    // Leg ends: (va, aa) -> (vb, ab); the coast joins them at aj.
                    if (single_last) {
                        const double vb_end = vf - (af * af - aj * aj) / (2.0 * jerk);  // velocity after the coast
                        // Leg from (v0, a0) to (vA, aj), vA + aj * coast = vb_end.
                        if (!plateau) {
                            // vA = v0 + d (2 m^2 - a0^2 - aj^2) / (2J), leg time (2m - d a0 - d aj) / J
                            const double c0 = v0 - d * (a0 * a0 + aj * aj) / (2.0 * J) + aj * rest +
                                              aj * d * (a0 + aj) / J - vb_end;
                            const double disc = aj * aj - d * J * c0;
                            if (disc < 0.0) return c;
                            const double m = d * (aj + d * branch * std::sqrt(disc));
                            c.leg = leg_times(leg, m, v0, a0, 0.0, aj, lim);
                        } else {
                            const double t0 = (A - d * a0) / J, t2 = (A - d * aj) / J;
                            const double denom = d * A - aj;
                            if (denom == 0.0) return c;
                            const double t1 = (vb_end - v0 - d * (2.0 * A * A - a0 * a0 - aj * aj) / (2.0 * J) -
                                               aj * (rest - t0 - t2)) /
                                              denom;
                            c.leg.t[0] = t0;
                            c.leg.t[1] = t1;
                            c.leg.t[2] = t2;
                            c.leg.j[0] = d * J;
                            c.leg.j[2] = -d * J;
                        }
                    } else {
                        const double va_start = v0 + (aj * aj - a0 * a0) / (2.0 * jerk);  // before the coast
                        // Leg from (vB, aj) to (vf, af), vB = va_start + aj * coast.
                        if (!plateau) {
                            // vf - vB = d (2 m^2 - aj^2 - af^2) / (2J), leg time (2m - d aj - d af) / J
                            const double c0 = vf - va_start - aj * rest - aj * d * (aj + af) / J +
                                              d * (aj * aj + af * af) / (2.0 * J);
                            // (d/J) m^2 - (2 aj / J) m - c0 = 0 with the signs folded: d m^2 - 2 aj m - J c0 = 0
                            const double disc = aj * aj + d * J * c0;
                            if (disc < 0.0) return c;
                            const double m = d * (aj + d * branch * std::sqrt(disc));
                            c.leg = leg_times(leg, m, 0.0, aj, vf, af, lim);
                        } else {
                            const double t0 = (A - d * aj) / J, t2 = (A - d * af) / J;
                            const double denom = d * A - aj;
                            if (denom == 0.0) return c;
                            const double t1 = (vf - va_start - aj * (rest - t0 - t2) -
                                               d * (2.0 * A * A - aj * aj - af * af) / (2.0 * J)) /
                                              denom;
                            c.leg.t[0] = t0;
                            c.leg.t[1] = t1;
                            c.leg.t[2] = t2;
                            c.leg.j[0] = d * J;
                            c.leg.j[2] = -d * J;
                        }
                    }
                    c.coast = rest - (c.leg.t[0] + c.leg.t[1] + c.leg.t[2]);
                    c.valid = std::isfinite(c.coast);
                    return c;
                };
                auto profile_of = [&](const Coasting& c, double aj) {
                    Profile profile = dof.brake;
                    const std::size_t f = first_motion_phase;
                    const double jerk_single = single_last ? (af > aj ? J : -J) : (aj > a0 ? J : -J);
                    if (single_last) {
                        for (int i = 0; i < 3; ++i) {
                            profile.t[f + i] = c.leg.t[i];
                            profile.j[f + i] = c.leg.j[i];
                        }
                        profile.t[f + 6] = c.single;
                        profile.j[f + 6] = jerk_single;
                    } else {
                        profile.t[f] = c.single;
                        profile.j[f] = jerk_single;
                        for (int i = 0; i < 3; ++i) {
                            profile.t[f + 4 + i] = c.leg.t[i];
                            profile.j[f + 4 + i] = c.leg.j[i];
                        }
                    }
                    profile.t[f + 3] = c.coast;
                    profile.j[f + 3] = 0.0;
                    return profile;
                };
                auto residual = [&](double aj, bool& valid) {
                    const Coasting c = build(aj);
                    valid = c.valid;
                    if (!valid) return 0.0;
                    Profile profile = profile_of(c, aj);
                    profile.p[first_motion_phase] = 0.0;
                    double p = 0.0, v = v0, a = a0;
                    for (std::size_t i = first_motion_phase; i < Profile::phases; ++i) {
                        const double t = profile.t[i], jerk = profile.j[i];
                        p += t * (v + t * (a * 0.5 + t * (jerk / 6.0)));
                        v += t * (a + t * (jerk * 0.5));
                        a += t * jerk;
                    }
                    return p - distance;
                };
                auto try_at = [&](double aj) -> std::optional<Profile> {
                    const Coasting c = build(aj);
                    if (!c.valid) return std::nullopt;
                    Profile profile = profile_of(c, aj);
                    for (std::size_t i = first_motion_phase; i < Profile::phases; ++i) {
                        if (profile.t[i] < -1e-12 * (1.0 + T)) return std::nullopt;
                        profile.t[i] = std::max(profile.t[i], 0.0);
                    }
                    if (finish(profile, dof, false)) return profile;
                    return std::nullopt;
                };
                // The residual where invalid counts as far from zero on the
                // side of `side`.
                auto value = [&](double x, double side) {
                    bool ok = false;
                    const double r = residual(x, ok);
                    return ok ? r : side * 1e300;
                };
                auto root_between = [&](double x0, double f0, double x1, double f1) -> std::optional<Profile> {
                    auto g = [&](double x) { return value(x, f0 < 0.0 ? -1.0 : 1.0); };
                    return try_at(refine_root(g, x0, x1, f0, f1));
                };
                constexpr int grid = 64;
                double xs[grid + 1], fs[grid + 1];
                bool ok[grid + 1];
                for (int k = 0; k <= grid; ++k) {
                    xs[k] = -A + 2.0 * A * k / grid;
                    fs[k] = residual(xs[k], ok[k]);
                    if (ok[k] && std::abs(fs[k]) <= 1e-13 * scale)
                        if (auto profile = try_at(xs[k])) return profile;
                    if (k > 0 && ok[k] && ok[k - 1] && (fs[k] < 0.0) != (fs[k - 1] < 0.0))
                        if (auto profile = root_between(xs[k - 1], fs[k - 1], xs[k], fs[k])) return profile;
                }
                // Where the equations stop having a solution between grid
                // points, the residual at that edge may differ in sign.
                for (int k = 1; k <= grid; ++k) {
                    if (ok[k] == ok[k - 1]) continue;
                    double in = ok[k] ? xs[k] : xs[k - 1], out = ok[k] ? xs[k - 1] : xs[k];
                    const double f_in = ok[k] ? fs[k] : fs[k - 1];
                    for (int it = 0; it < 60; ++it) {
                        const double mid = 0.5 * (in + out);
                        bool valid = false;
                        residual(mid, valid);
                        (valid ? in : out) = mid;
                    }
                    bool valid = false;
                    const double f_edge = residual(in, valid);
                    if (!valid || (f_edge < 0.0) == (f_in < 0.0)) continue;
                    const double x_in = ok[k] ? xs[k] : xs[k - 1];
                    if (auto profile = in < x_in ? root_between(in, f_edge, x_in, f_in)
                                                 : root_between(x_in, f_in, in, f_edge))
                        return profile;
                }
                // Two roots between grid points: an extremum that comes
                // closer to zero than its neighbours may cross it.
                for (int k = 1; k < grid; ++k) {
                    if (!(ok[k - 1] && ok[k] && ok[k + 1])) continue;
                    const double f = fs[k], side = f < 0.0 ? -1.0 : 1.0;
                    if ((fs[k - 1] < 0.0) != (f < 0.0) || (fs[k + 1] < 0.0) != (f < 0.0)) continue;
                    if (!(std::abs(f) < std::abs(fs[k - 1]) && std::abs(f) < std::abs(fs[k + 1]))) continue;
                    // Golden section towards zero: minimise side * residual.
                    double lo = xs[k - 1], hi = xs[k + 1];
                    constexpr double golden = 0.6180339887498949;
                    double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
                    double g1 = side * value(x1, side), g2 = side * value(x2, side);
                    for (int it = 0; it < 60 && hi - lo > 1e-15 * (1.0 + std::abs(lo)); ++it) {
                        if (g1 < g2) {
                            hi = x2;
                            x2 = x1;
                            g2 = g1;
                            x1 = hi - golden * (hi - lo);
                            g1 = side * value(x1, side);
                        } else {
                            lo = x1;
                            x1 = x2;
                            g1 = g2;
                            x2 = lo + golden * (hi - lo);
                            g2 = side * value(x2, side);
                        }
                        if (std::min(g1, g2) < 0.0) break;
                    }
                    const double xe = g1 < g2 ? x1 : x2, fe = side * std::min(g1, g2);
                    if (std::abs(fe) <= 1e-13 * scale)
                        if (auto profile = try_at(xe)) return profile;
                    if ((fe < 0.0) == (f < 0.0)) continue;
                    if (auto profile = root_between(xs[k - 1], fs[k - 1], xe, fe)) return profile;
                    if (auto profile = root_between(xe, fe, xs[k + 1], fs[k + 1])) return profile;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace tavrin::otg::detail
