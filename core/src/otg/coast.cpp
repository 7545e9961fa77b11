// Step 2, the profiles the cruise at zero acceleration cannot give: a leg to
// an acceleration aj, a coast at that constant acceleration, and one phase of
// constant jerk from aj to the target acceleration (or that single phase
// first, then the coast and a leg). A duration longer than the DoF's minimum
// may need one of them when start or target accelerate.
//
// For a given aj the single phase is fixed, the coast takes the time the leg
// leaves, and the velocity equation is a quadratic in the leg's peak
// magnitude (linear in its plateau time): the position residual is then a
// function of aj alone. Its roots are bracketed on a fine grid of aj and
// refined; this runs only where the cruise profiles found none.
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
                constexpr int grid = 64;
                double last_x = 0.0, last_f = 0.0;
                bool last_valid = false;
                for (int k = 0; k <= grid; ++k) {
                    const double aj = -A + 2.0 * A * k / grid;
                    bool valid = false;
                    const double f = residual(aj, valid);
                    if (valid && last_valid && (f < 0.0) != (last_f < 0.0)) {
                        auto g = [&](double x) {
                            bool ok = false;
                            const double r = residual(x, ok);
                            return ok ? r : (last_f < 0.0 ? -1.0 : 1.0) * 1e300;
                        };
                        const double root = refine_root(g, last_x, aj, last_f, f);
                        const Coasting c = build(root);
                        if (c.valid) {
                            Profile profile = profile_of(c, root);
                            bool negative = false;
                            for (std::size_t i = first_motion_phase; i < Profile::phases; ++i) {
                                if (profile.t[i] < -1e-12 * (1.0 + T)) negative = true;
                                profile.t[i] = std::max(profile.t[i], 0.0);
                            }
                            if (!negative && finish(profile, dof, false)) return profile;
                        }
                    }
                    if (valid && std::abs(f) <= 1e-13 * scale) {
                        const Coasting c = build(aj);
                        Profile profile = profile_of(c, aj);
                        bool negative = false;
                        for (std::size_t i = first_motion_phase; i < Profile::phases; ++i) {
                            if (profile.t[i] < -1e-12 * (1.0 + T)) negative = true;
                            profile.t[i] = std::max(profile.t[i], 0.0);
                        }
                        if (!negative && finish(profile, dof, false)) return profile;
                    }
                    last_x = aj;
                    last_f = f;
                    last_valid = valid;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace tavrin::otg::detail
