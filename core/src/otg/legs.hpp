// A velocity transfer of known shape (see transfer.hpp) written through its
// peak acceleration, so that the solvers' residuals become polynomials.
//
// A leg from (va, aa) to (vb, ab): jerk d*J, an optional plateau at d*A,
// jerk -d*J (d = +1 up, -1 down). Without plateau its peak magnitude m
// satisfies  d*(vb - va) = (2 m^2 - aa^2 - ab^2) / (2 J);  with plateau
// m = A and the plateau takes the rest of the velocity change.
#pragma once

#include <cmath>

#include "tavrin/otg/profile.hpp"
#include "transfer.hpp"

namespace tavrin::otg::detail {

struct Leg {
    double d{1.0};
    bool plateau{false};
};

//! The acceleration and jerk limits with their reciprocals (the solvers
//! evaluate the legs many times; multiplications are cheaper).
struct Limits {
    double A, J, inv_A, inv_J;
    Limits(double amax, double jmax) : A(amax), J(jmax), inv_A(1.0 / amax), inv_J(1.0 / jmax) {}
};

//! The shape transfer() chooses from (va, aa) to (vb, ab).
inline Leg leg_shape(double va, double aa, double vb, double ab, const Limits& lim) {
    const double dv = vb - va, da = ab - aa;
    const double dv_direct = (aa + ab) * 0.5 * std::abs(da) * lim.inv_J;
    Leg leg;
    leg.d = dv >= dv_direct ? 1.0 : -1.0;
    leg.plateau = (leg.d * 2.0 * lim.J * dv + aa * aa + ab * ab) * 0.5 > lim.A * lim.A;
    return leg;
}

//! The squared peak magnitude of a leg without plateau.
inline double leg_peak_squared(const Leg& leg, double va, double aa, double vb, double ab, const Limits& lim) {
    return (leg.d * 2.0 * lim.J * (vb - va) + aa * aa + ab * ab) * 0.5;
}

//! Phase durations of the leg; `m` is the peak magnitude (ignored with a
//! plateau). Durations are not clipped: they are algebraic in m.
inline Transfer<double> leg_times(const Leg& leg, double m, double va, double aa, double vb, double ab,
                                  const Limits& lim) {
    Transfer<double> out;
    out.j[0] = leg.d * lim.J;
    out.j[2] = -leg.d * lim.J;
    if (leg.plateau) {
        const double A = lim.A;
        out.t[0] = (A - leg.d * aa) * lim.inv_J;
        out.t[1] = (leg.d * (vb - va) - (2.0 * A * A - aa * aa - ab * ab) * (0.5 * lim.inv_J)) * lim.inv_A;
        out.t[2] = (A - leg.d * ab) * lim.inv_J;
    } else {
        out.t[0] = (m - leg.d * aa) * lim.inv_J;
        out.t[2] = (m - leg.d * ab) * lim.inv_J;
    }
    return out;
}

//! Displacement and duration of the leg from velocity va, acceleration aa.
inline double leg_displacement(const Transfer<double>& tr, double va, double aa, double& duration) {
    double p = 0.0, v = va, a = aa;
    duration = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double t = tr.t[i], jerk = tr.j[i];
        p += t * (v + t * (a * 0.5 + t * (jerk * (1.0 / 6.0))));
        v += t * (a + t * (jerk * 0.5));
        a += t * jerk;
        duration += t;
    }
    return p;
}

//! Clips rounding-size negative durations of a leg found by a solver.
inline Transfer<double> clipped(Transfer<double> tr) {
    for (double& t : tr.t)
        if (t < 0.0) t = 0.0;
    return tr;
}

}  // namespace tavrin::otg::detail
