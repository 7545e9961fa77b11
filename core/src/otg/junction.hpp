// Profiles made of two legs joined at zero acceleration, (v0, a0) -> (vp, 0)
// -> (vf, af), with an optional cruise at vp that fills a given duration:
// the roots vp of the position residual, piece by piece.
//
// The residual's formula changes only where a leg changes its shape (the
// knots). On each piece the variable is the peak magnitude of the first leg
// without plateau (else of the second, else vp itself): the residual is then
// a polynomial of degree 2 (both legs with plateau), 4 (one), or, with the
// second leg's peak as a square root, 6 after multiplying both branches.
#pragma once

#include <algorithm>
#include <cmath>

#include "dof.hpp"
#include "legs.hpp"
#include "polynomial.hpp"

namespace tavrin::otg::detail {

struct Junction {
    double vp{0.0};
    Transfer<double> first, second;
};

//! Every root vp in [knots.front(), knots.back()] of "displacement = pf - p0"
//! (`duration` < 0: no cruise) or of "displacement + vp * cruise = pf - p0"
//! with the cruise taking what the legs leave of `duration`, piece by piece;
//! `on_root(junction)` returns true to stop the search.
template <class OnRoot>
void junction_roots(const DofProblem& dof, const double* knots, std::size_t knot_count, double duration,
                    OnRoot&& on_root) {
    const Limits lim(dof.amax, dof.jmax);
    const double half_inv_J = 0.5 * lim.inv_J;
    const double v0 = dof.v0, a0 = dof.a0, vf = dof.vf, af = dof.af;
    const double distance = dof.pf - dof.p0;
    const bool timed = duration >= 0.0;
    const double scale = 1.0 + std::abs(distance) + (timed ? dof.vmax * duration : 0.0);
    // With a duration, the pieces in order of their distance from the mean
    // velocity, near which the cruise velocity usually lies: the search
    // stops at the first valid profile.
    std::size_t order[16];
    const std::size_t pieces = knot_count > 0 ? knot_count - 1 : 0;
    for (std::size_t k = 0; k < pieces; ++k) order[k] = k;
    if (timed && duration > 0.0 && pieces > 1) {
        const double mean = distance / duration;
        auto gap = [&](std::size_t k) {
            return mean < knots[k] ? knots[k] - mean : mean > knots[k + 1] ? mean - knots[k + 1] : 0.0;
        };
        std::sort(order, order + pieces, [&](std::size_t x, std::size_t y) { return gap(x) < gap(y); });
    }
    double knot_value[16];
    std::fill(knot_value, knot_value + 16, std::nan(""));
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const std::size_t k = order[piece];
        const double vlo = knots[k], vhi = knots[k + 1];
        if (!(vhi > vlo)) continue;
        const double mid = 0.5 * (vlo + vhi);
        const Leg l1 = leg_shape(v0, a0, mid, 0.0, lim);
        const Leg l2 = leg_shape(mid, 0.0, vf, af, lim);
        // 0: s is the first leg's peak, 1: the second's, 2: vp.
        const int kind = !l1.plateau ? 0 : !l2.plateau ? 1 : 2;
        auto vp_of = [&](double s) {
            if (kind == 0) return v0 + l1.d * (2.0 * s * s - a0 * a0) * half_inv_J;
            if (kind == 1) return vf - l2.d * (2.0 * s * s - af * af) * half_inv_J;
            return s;
        };
        auto s_of = [&](double v) {
            if (kind == 0) return std::sqrt(std::max(leg_peak_squared(l1, v0, a0, v, 0.0, lim), 0.0));
            if (kind == 1) return std::sqrt(std::max(leg_peak_squared(l2, v, 0.0, vf, af, lim), 0.0));
            return v;
        };
        // The legs at s; `branch` is the sign of the second leg's peak when
        // it is a square root.
        auto legs = [&](double s, double branch, Junction& j) {
            j.vp = vp_of(s);
            const double m1 = kind == 0 ? s : 0.0;
            const double m2 = kind == 1 ? s
                              : l2.plateau
                                  ? 0.0
                                  : branch * std::sqrt(std::max(leg_peak_squared(l2, j.vp, 0.0, vf, af, lim), 0.0));
            j.first = leg_times(l1, m1, v0, a0, j.vp, 0.0, lim);
            j.second = leg_times(l2, m2, j.vp, 0.0, vf, af, lim);
        };
        auto residual = [&](double s, double branch) {
            Junction j;
            legs(s, branch, j);
            double t1 = 0.0, t2 = 0.0;
            double r = leg_displacement(j.first, v0, a0, t1) + leg_displacement(j.second, j.vp, 0.0, t2) - distance;
            if (timed) r += j.vp * (duration - t1 - t2);
            return r;
        };
        if (timed) {
            // Each leg's duration is monotone between knots: the cruise
            // cannot be negative on a piece whose legs take longer at both
            // ends.
            auto leg_duration = [&](const Leg& leg, double va, double aa, double vb, double ab) {
                const double m = std::sqrt(std::max(leg_peak_squared(leg, va, aa, vb, ab, lim), 0.0));
                const Transfer<double> tr = leg_times(leg, m, va, aa, vb, ab, lim);
                return tr.t[0] + tr.t[1] + tr.t[2];
            };
            const double shortest =
                std::min(leg_duration(l1, v0, a0, vlo, 0.0), leg_duration(l1, v0, a0, vhi, 0.0)) +
                std::min(leg_duration(l2, vlo, 0.0, vf, af), leg_duration(l2, vhi, 0.0, vf, af));
            if (shortest > duration * (1.0 + 1e-9) + 1e-9) continue;
        }
        const bool two_branches = kind == 0 && !l2.plateau;
        const int degree = kind == 2 ? 2 : two_branches ? 6 : 4;
        // Both branches share the first leg and the square root.
        auto product = [&](double s, double& plus) {
            if (!two_branches) return plus = residual(s, 1.0);
            const double vp = vp_of(s);
            const Transfer<double> first = leg_times(l1, s, v0, a0, vp, 0.0, lim);
            double t1 = 0.0;
            const double d1 = leg_displacement(first, v0, a0, t1) - distance;
            const double m2 = std::sqrt(std::max(leg_peak_squared(l2, vp, 0.0, vf, af, lim), 0.0));
            double both[2];
            for (int b = 0; b < 2; ++b) {
                const Transfer<double> second = leg_times(l2, b == 0 ? m2 : -m2, vp, 0.0, vf, af, lim);
                double t2 = 0.0;
                both[b] = d1 + leg_displacement(second, vp, 0.0, t2);
                if (timed) both[b] += vp * (duration - t1 - t2);
            }
            plus = both[0];
            return both[0] * both[1];
        };
        auto branch = [&](double s) { return residual(s, 1.0); };
        Roots roots;
        double ends[2] = {knot_value[k], knot_value[k + 1]};
        polynomial_roots(product, branch, s_of(vlo), s_of(vhi), degree, scale, roots,
                         two_branches ? nullptr : ends);
        if (!two_branches) {
            knot_value[k] = ends[0];
            knot_value[k + 1] = ends[1];
        }
        for (const double s : roots) {
            Junction j;
            legs(s, 1.0, j);
            j.first = clipped(j.first);
            j.second = clipped(j.second);
            if (on_root(j)) return;
        }
    }
}

//! The knots of the junction velocity in [-V, V] (sorted, unique), and the
//! shortcut at rest at both ends: the junction velocity has the sign of the
//! distance. Returns the number of knots.
inline std::size_t junction_knots(const DofProblem& dof, bool with_zero, double (&knots)[10]) {
    const double V = dof.vmax, A = dof.amax, J = dof.jmax;
    const double distance = dof.pf - dof.p0;
    std::size_t n = 0;
    if (dof.v0 == 0.0 && dof.a0 == 0.0 && dof.vf == 0.0 && dof.af == 0.0) {
        knots[n++] = 0.0;
        knots[n++] = distance < 0.0 ? -V : V;
        knots[n++] = std::copysign(std::min(A * A / J, V), distance);
    } else {
        knots[n++] = -V;
        knots[n++] = V;
        auto knot = [&](double x) {
            if (x > -V && x < V) knots[n++] = x;
        };
        const double plateau0 = (2.0 * A * A - dof.a0 * dof.a0) / (2.0 * J);
        const double plateau1 = (2.0 * A * A - dof.af * dof.af) / (2.0 * J);
        knot(velocity_at_zero_acceleration(dof.v0, dof.a0, J));
        knot(dof.v0 + plateau0);
        knot(dof.v0 - plateau0);
        knot(dof.vf - dof.af * std::abs(dof.af) / (2.0 * J));
        knot(dof.vf - plateau1);
        knot(dof.vf + plateau1);
        if (with_zero) knot(0.0);
    }
    std::sort(knots, knots + n);
    return static_cast<std::size_t>(std::unique(knots, knots + n) - knots);
}

}  // namespace tavrin::otg::detail
