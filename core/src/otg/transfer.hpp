// Building blocks shared by both solver steps.
//
// - transfer(): the time-optimal change of velocity and acceleration from
//   (v0, a0) to (v1, a1) within |a| <= amax, |j| <= jmax, ignoring position:
//   jerk +-jmax, an optional acceleration plateau, jerk -+jmax.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrin::otg::detail {

inline double sqrt(double a) { return std::sqrt(std::max(a, 0.0)); }
inline double value(double a) { return a; }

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

}  // namespace tavrin::otg::detail
