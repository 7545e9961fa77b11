/*
 * Evaluates a motion made of consecutive phases, each with constant jerk. The durations t, the
 * jerks j and the state at index 0 are the input, from which integrate() fills the state at each
 * later phase boundary. state_at() and position_extrema() start from those stored states, so
 * integrate() has to run again after a change of t, j or the start state.
 */
#include "tavrin/otg/profile.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::otg {

Profile Profile::at_rest(double position) {
    Profile profile;
    profile.p.fill(position);
    return profile;
}

double Profile::duration() const {
    double sum = 0.0;
    for (double d : t) sum += d;
    return sum;
}

void Profile::integrate() {
    for (std::size_t i = 0; i < phases; ++i) {
        const double d = t[i];
        p[i + 1] = p[i] + d * (v[i] + d * (a[i] / 2.0 + d * j[i] / 6.0));
        v[i + 1] = v[i] + d * (a[i] + d * j[i] / 2.0);
        a[i + 1] = a[i] + d * j[i];
    }
}

void Profile::state_at(double time, double& position, double& velocity, double& acceleration) const {
    double start = 0.0;
    for (std::size_t i = 0; i < phases; ++i) {
        if (t[i] <= 0.0) continue;
        // A time exactly on a boundary belongs to the phase that ends there.
        if (time <= start + t[i]) {
            const double d = std::max(0.0, time - start);
            position = p[i] + d * (v[i] + d * (a[i] / 2.0 + d * j[i] / 6.0));
            velocity = v[i] + d * (a[i] + d * j[i] / 2.0);
            acceleration = a[i] + d * j[i];
            return;
        }
        start += t[i];
    }
    // Past the last phase the motion goes on at the final acceleration without jerk.
    const double d = std::max(0.0, time - start);
    position = p[phases] + d * (v[phases] + d * a[phases] / 2.0);
    velocity = v[phases] + d * a[phases];
    acceleration = a[phases];
}

void Profile::position_extrema(double& lowest, double& highest) const {
    lowest = std::min(p[0], p[phases]);
    highest = std::max(p[0], p[phases]);
    for (std::size_t i = 0; i < phases; ++i) {
        if (t[i] <= 0.0) continue;
        lowest = std::min(lowest, p[i]);
        highest = std::max(highest, p[i]);
        // Roots of the velocity v + a*s + j*s^2/2 inside the phase.
        const double qa = j[i] / 2.0, qb = a[i], qc = v[i];
        double roots[2];
        int count = 0;
        if (std::abs(qa) < 1e-300) {
            if (std::abs(qb) > 1e-300) roots[count++] = -qc / qb;
        } else {
            const double disc = qb * qb - 4.0 * qa * qc;
            if (disc >= 0.0) {
                const double sq = std::sqrt(disc);
                // Giving the root the sign of qb avoids cancellation when qb dominates. With j =
                // 1, a = -3, v = 4, q is 2 and the roots are 2 / 0.5 = 4 and 4 / 2 = 2.
                const double q = -0.5 * (qb + std::copysign(sq, qb));
                roots[count++] = q / qa;
                if (q != 0.0) roots[count++] = qc / q;
            }
        }
        for (int k = 0; k < count; ++k) {
            const double s = roots[k];
            // Roots at the phase's ends add nothing, as the boundary positions are already
            // compared.
            if (s > 0.0 && s < t[i]) {
                const double x = p[i] + s * (v[i] + s * (a[i] / 2.0 + s * j[i] / 6.0));
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
            }
        }
    }
}

}  // namespace tavrin::otg
