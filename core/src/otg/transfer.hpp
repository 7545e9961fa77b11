// Building blocks shared by both solver steps.
//
// - Dual: a value with its derivative, so that the one-dimensional equations
//   of the solvers give their slope for Newton steps.
// - transfer(): the time-optimal change of velocity and acceleration from
//   (v0, a0) to (v1, a1) within |a| <= amax, |j| <= jmax, ignoring position:
//   jerk +-jmax, an optional acceleration plateau, jerk -+jmax.
// - find_roots(): every root of a piecewise smooth function on an interval,
//   given the points where its formula changes.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrin::otg::detail {

struct Dual {
    double x{0.0};
    double dx{0.0};
    Dual() = default;
    Dual(double x, double dx = 0.0) : x(x), dx(dx) {}  // NOLINT: constants convert
};
inline Dual operator+(Dual a, Dual b) { return {a.x + b.x, a.dx + b.dx}; }
inline Dual operator-(Dual a, Dual b) { return {a.x - b.x, a.dx - b.dx}; }
inline Dual operator-(Dual a) { return {-a.x, -a.dx}; }
inline Dual operator*(Dual a, Dual b) { return {a.x * b.x, a.dx * b.x + a.x * b.dx}; }
inline Dual operator/(Dual a, Dual b) { return {a.x / b.x, (a.dx * b.x - a.x * b.dx) / (b.x * b.x)}; }
inline Dual sqrt(Dual a) {
    const double s = std::sqrt(std::max(a.x, 0.0));
    return {s, s > 1e-300 ? a.dx / (2.0 * s) : 0.0};
}
inline double sqrt(double a) { return std::sqrt(std::max(a, 0.0)); }
inline double value(double a) { return a; }
inline double value(Dual a) { return a.x; }

//! Up to three phases: jerk j[i] for duration t[i].
template <class T>
struct Transfer {
    double j[3]{0.0, 0.0, 0.0};
    T t[3]{};
};

template <class T>
Transfer<T> transfer(T v0, T a0, T v1, T a1, double amax, double jmax) {
    Transfer<T> out;
    const T dv = v1 - v0;
    // Going straight from a0 to a1 changes the velocity by dv_direct.
    const T da = a1 - a0;
    const bool rising = value(da) >= 0.0;
    const T dv_direct = (a0 + a1) * 0.5 * (rising ? da : -da) / jmax;
    if (value(dv) >= value(dv_direct)) {
        const T peak_sq = (2.0 * jmax * dv + a0 * a0 + a1 * a1) * 0.5;
        if (value(peak_sq) <= amax * amax) {
            const T peak = sqrt(peak_sq);
            out.t[0] = (peak - a0) / jmax;
            out.t[2] = (peak - a1) / jmax;
        } else {
            out.t[0] = (amax - a0) / jmax;
            out.t[1] = (dv - (2.0 * amax * amax - a0 * a0 - a1 * a1) / (2.0 * jmax)) / amax;
            out.t[2] = (amax - a1) / jmax;
        }
        out.j[0] = jmax;
        out.j[2] = -jmax;
    } else {
        const T trough_sq = (a0 * a0 + a1 * a1 - 2.0 * jmax * dv) * 0.5;
        if (value(trough_sq) <= amax * amax) {
            const T trough = sqrt(trough_sq);
            out.t[0] = (a0 + trough) / jmax;
            out.t[2] = (a1 + trough) / jmax;
        } else {
            out.t[0] = (a0 + amax) / jmax;
            out.t[1] = ((a0 * a0 + a1 * a1 - 2.0 * amax * amax) / (2.0 * jmax) - dv) / amax;
            out.t[2] = (a1 + amax) / jmax;
        }
        out.j[0] = -jmax;
        out.j[2] = jmax;
    }
    for (T& d : out.t)
        if (value(d) < 0.0) d = T(0.0);
    return out;
}

//! Moves (p, v, a) through the transfer's phases; returns its duration.
template <class T>
T advance(const Transfer<T>& tr, T& p, T& v, T& a) {
    T total(0.0);
    for (int i = 0; i < 3; ++i) {
        const T d = tr.t[i];
        const double jerk = tr.j[i];
        p = p + d * (v + d * (a * 0.5 + d * (jerk / 6.0)));
        v = v + d * (a + d * (jerk * 0.5));
        a = a + d * jerk;
        total = total + d;
    }
    return total;
}

//! The velocity reached when a0 is brought to zero at full jerk.
inline double velocity_at_zero_acceleration(double v0, double a0, double jmax) {
    return v0 + a0 * std::abs(a0) / (2.0 * jmax);
}

//! Every root of f on [knots.front(), knots.back()]; f is smooth between
//! consecutive knots. `scale` is the size of f's values (for the zero test).
template <class F>
void find_roots(F&& f, std::vector<double>& knots, double scale, std::vector<double>& roots) {
    constexpr int samples = 4;
    std::sort(knots.begin(), knots.end());
    const double tiny = 1e-14 * scale;
    auto refine_root = [&](double lo, double hi, double flo) {
        // Safeguarded Newton on a monotone bracket.
        double x = 0.5 * (lo + hi);
        for (int it = 0; it < 80; ++it) {
            const Dual y = f(Dual(x, 1.0));
            if (y.x == 0.0) break;
            if ((y.x < 0.0) == (flo < 0.0)) lo = x; else hi = x;
            double next = (y.dx != 0.0) ? x - y.x / y.dx : 0.5 * (lo + hi);
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (std::abs(next - x) <= 1e-16 * (1.0 + std::abs(x)) || hi - lo <= 1e-16 * (1.0 + std::abs(x))) {
                x = next;
                break;
            }
            x = next;
        }
        roots.push_back(x);
    };
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        const double x0 = knots[k], x1 = knots[k + 1];
        if (!(x1 > x0)) continue;
        // Sample, split where the slope changes sign, then bracket the roots.
        double xs[samples + 1];
        Dual ys[samples + 1];
        for (int i = 0; i <= samples; ++i) {
            xs[i] = i == samples ? x1 : x0 + (x1 - x0) * i / samples;
            // Evaluate just inside the piece so that its own formula is used.
            const double inside = i == 0 ? x0 + (x1 - x0) * 1e-12 : i == samples ? x1 - (x1 - x0) * 1e-12 : xs[i];
            ys[i] = f(Dual(inside, 1.0));
            ys[i].x = f(Dual(xs[i], 0.0)).x;
        }
        std::vector<std::pair<double, double>> points;  // (x, f) at monotone breaks
        points.emplace_back(xs[0], ys[0].x);
        for (int i = 0; i < samples; ++i) {
            if ((ys[i].dx < 0.0) != (ys[i + 1].dx < 0.0) && ys[i].dx != 0.0 && ys[i + 1].dx != 0.0) {
                double lo = xs[i], hi = xs[i + 1];
                const bool lo_negative = ys[i].dx < 0.0;
                for (int it = 0; it < 60 && hi - lo > 1e-15 * (1.0 + std::abs(lo)); ++it) {
                    const double mid = 0.5 * (lo + hi);
                    if ((f(Dual(mid, 1.0)).dx < 0.0) == lo_negative) lo = mid; else hi = mid;
                }
                const double xe = 0.5 * (lo + hi);
                points.emplace_back(xe, f(Dual(xe, 0.0)).x);
            }
            points.emplace_back(xs[i + 1], ys[i + 1].x);
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (std::abs(points[i].second) <= tiny) roots.push_back(points[i].first);
            if (i + 1 == points.size()) break;
            const double fa = points[i].second, fb = points[i + 1].second;
            if (std::abs(fa) <= tiny || std::abs(fb) <= tiny) continue;
            if ((fa < 0.0) != (fb < 0.0)) refine_root(points[i].first, points[i + 1].first, fa);
        }
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end(),
                            [](double a, double b) { return std::abs(a - b) <= 1e-13 * (1.0 + std::abs(a)); }),
                roots.end());
}

}  // namespace tavrin::otg::detail
