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

//! Shape of a transfer: jerk up first (+, -) or down first (-, +); Best is
//! the time-optimal one.
enum class Shape { Best, Up, Down };

template <class T>
Transfer<T> transfer(T v0, T a0, T v1, T a1, double amax, double jmax, Shape shape = Shape::Best) {
    Transfer<T> out;
    const T dv = v1 - v0;
    // Going straight from a0 to a1 changes the velocity by dv_direct.
    const T da = a1 - a0;
    const bool rising = value(da) >= 0.0;
    const T dv_direct = (a0 + a1) * 0.5 * (rising ? da : -da) / jmax;
    const bool up = shape == Shape::Best ? value(dv) >= value(dv_direct) : shape == Shape::Up;
    if (up) {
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
    if (shape == Shape::Best)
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
//! consecutive knots and has at most one extremum between consecutive
//! samples (each piece is sampled at its ends and its middle). `scale` is the
//! size of f's values (for the zero test). With `skip_clear_extrema`, an
//! extremum between samples of one sign is only searched where the cubic
//! through their values and slopes comes near zero.
template <class F>
void find_roots(F&& f, std::vector<double>& knots, double scale, std::vector<double>& roots,
                bool skip_clear_extrema = false) {
    std::sort(knots.begin(), knots.end());
    knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
    const double tiny = 1e-14 * scale;
    // Safeguarded Newton on a bracket with a sign change.
    auto refine_root = [&](double lo, double hi, double flo) {
        double x = 0.5 * (lo + hi);
        for (int it = 0; it < 60; ++it) {
            const Dual y = f(Dual(x, 1.0));
            if (std::abs(y.x) <= 1e-3 * tiny) break;
            if ((y.x < 0.0) == (flo < 0.0)) lo = x; else hi = x;
            double next = (y.dx != 0.0) ? x - y.x / y.dx : 0.5 * (lo + hi);
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            const bool done = std::abs(next - x) <= 1e-15 * (1.0 + std::abs(x)) || hi - lo <= 1e-15 * (1.0 + std::abs(x));
            x = next;
            if (done) break;
        }
        roots.push_back(x);
    };
    // An extremum between two samples whose slopes differ in sign: Illinois
    // steps on the slope, to a millionth of the bracket, further only where
    // the extremum comes close to zero (a nearly double root).
    auto extremum = [&](double lo, double hi, double dlo, double dhi) {
        const double width = hi - lo;
        double x = lo;
        int side = 0;
        for (int it = 0; it < 100; ++it) {
            x = lo - dlo * (hi - lo) / (dhi - dlo);
            if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
            const Dual y = f(Dual(x, 1.0));
            if ((y.dx < 0.0) == (dlo < 0.0)) {
                lo = x;
                dlo = y.dx;
                if (side == -1) dhi *= 0.5;
                side = -1;
            } else {
                hi = x;
                dhi = y.dx;
                if (side == 1) dlo *= 0.5;
                side = 1;
            }
            const double needed = std::abs(y.x) < 1e-4 * scale ? 1e-13 * (1.0 + std::abs(x)) : 1e-6 * width;
            if (hi - lo <= needed || y.dx == 0.0) break;
        }
        return x;
    };
    struct Point {
        double x;
        Dual y;
    };
    // Between two samples of one sign, an extremum that the cubic through
    // their values and slopes keeps well away from zero is not searched.
    auto clear_of_zero = [&](const Point& a, const Point& b) {
        if ((a.y.x < 0.0) != (b.y.x < 0.0) || std::abs(a.y.x) <= tiny || std::abs(b.y.x) <= tiny) return false;
        const double h = b.x - a.x;
        const double d0 = a.y.dx * h, d1 = b.y.dx * h, p0 = a.y.x, p1 = b.y.x;
        // Hermite cubic on u in [0, 1]: its extremum where the derivative is zero.
        const double c3 = 2.0 * p0 - 2.0 * p1 + d0 + d1, c2 = -3.0 * p0 + 3.0 * p1 - 2.0 * d0 - d1, c1 = d0;
        double lowest = std::min(std::abs(p0), std::abs(p1));
        const double qa = 3.0 * c3, qb = 2.0 * c2, qc = c1;
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0 && std::abs(qa) > 1e-300) {
            for (const double sgn : {1.0, -1.0}) {
                const double u = (-qb + sgn * std::sqrt(disc)) / (2.0 * qa);
                if (u > 0.0 && u < 1.0) {
                    const double value = ((c3 * u + c2) * u + c1) * u + p0;
                    if ((value < 0.0) != (p0 < 0.0)) return false;
                    lowest = std::min(lowest, std::abs(value));
                }
            }
        }
        return lowest > 0.5 * std::min(std::abs(p0), std::abs(p1));
    };
    std::vector<Point> points;
    points.reserve(8);
    // Each knot once, with its slope; a slope taken exactly at a knot may be
    // that of either neighbouring piece.
    Point left{knots.front(), f(Dual(knots.front(), 1.0))};
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        const double x0 = knots[k], x1 = knots[k + 1];
        const double xm = 0.5 * (x0 + x1);
        const Point right{x1, f(Dual(x1, 1.0))};
        const Point samples[3] = {left, {xm, f(Dual(xm, 1.0))}, right};
        left = right;
        points.clear();
        points.push_back(samples[0]);
        for (int i = 0; i < 2; ++i) {
            const Point& a = samples[i];
            const Point& b = samples[i + 1];
            if ((a.y.dx < 0.0) != (b.y.dx < 0.0) && a.y.dx != 0.0 && b.y.dx != 0.0 &&
                !(skip_clear_extrema && clear_of_zero(a, b))) {
                const double xe = extremum(a.x, b.x, a.y.dx, b.y.dx);
                points.push_back({xe, f(Dual(xe, 0.0))});
            }
            points.push_back(samples[i + 1]);
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (std::abs(points[i].y.x) <= tiny) roots.push_back(points[i].x);
            if (i + 1 == points.size()) break;
            const double fa = points[i].y.x, fb = points[i + 1].y.x;
            if (std::abs(fa) <= tiny || std::abs(fb) <= tiny) continue;
            if ((fa < 0.0) != (fb < 0.0)) refine_root(points[i].x, points[i + 1].x, fa);
        }
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end(),
                            [](double a, double b) { return std::abs(a - b) <= 1e-13 * (1.0 + std::abs(a)); }),
                roots.end());
}

}  // namespace tavrin::otg::detail
