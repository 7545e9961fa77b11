// Step 2: a profile of one degree of freedom whose motion lasts exactly a
// given duration (the synchronised one), and the velocity interface.
//
// Position interface: two time-optimal velocity transfers joined by a cruise
// at a velocity vc within the limits (to vc, cruise, to the target). The
// cruise takes the time left, so the only unknown is vc, the root of
// "displacement(vc) = target - start" with a cruise that is not negative.
//
// Velocity interface: jerk to an acceleration plateau at level ap, hold,
// jerk to the target acceleration; for each of the four jerk sign pairs the
// duration and the velocity change give a quadratic in ap.
#include <cmath>

#include "dof.hpp"
#include "transfer.hpp"

namespace tavrin::otg::detail {

namespace {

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

std::optional<Profile> profile_of_duration(const DofProblem& dof, double duration) {
    const double V = dof.vmax, A = dof.amax, J = dof.jmax;
    const double distance = dof.pf - dof.p0;
    auto residual = [&](Dual vc) {
        Dual p(0.0), v(dof.v0), a(dof.a0);
        Dual time = advance(transfer(Dual(dof.v0), Dual(dof.a0), vc, Dual(0.0), A, J), p, v, a);
        v = vc;
        a = Dual(0.0);
        time = time + advance(transfer(vc, Dual(0.0), Dual(dof.vf), Dual(dof.af), A, J), p, v, a);
        return p + vc * (Dual(duration) - time) - Dual(distance);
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
    knot(0.0);
    std::vector<double> roots;
    find_roots(residual, knots, 1.0 + std::abs(distance) + V * duration, roots);
    for (const double vc : roots) {
        const auto first = transfer(dof.v0, dof.a0, vc, 0.0, A, J);
        const auto second = transfer(vc, 0.0, dof.vf, dof.af, A, J);
        double used = 0.0;
        for (int i = 0; i < 3; ++i) used += first.t[i] + second.t[i];
        const double cruise = duration - used;
        if (cruise < -1e-12 * (1.0 + duration)) continue;
        Profile profile = dof.brake;
        set_motion(profile, first, std::max(cruise, 0.0), second);
        if (finish(profile, dof, false)) return profile;
    }
    return std::nullopt;
}

std::optional<Profile> velocity_profile(const DofProblem& dof) {
    Profile profile = dof.brake;
    const auto first = transfer(dof.v0, dof.a0, dof.vf, dof.af, dof.amax, dof.jmax);
    set_motion(profile, first, 0.0, Transfer<double>{});
    if (finish(profile, dof, true)) return profile;
    return std::nullopt;
}

std::optional<Profile> velocity_profile_of_duration(const DofProblem& dof, double duration) {
    const double J = dof.jmax, a0 = dof.a0, af = dof.af, dv = dof.vf - dof.v0, T = duration;
    for (const double s1 : {1.0, -1.0}) {
        for (const double s3 : {-1.0, 1.0}) {
            // t1 = (ap - a0) / (s1 J), t3 = (af - ap) / (s3 J), t2 = T - t1 - t3,
            // dv = (ap^2 - a0^2) / (2 s1 J) + ap t2 + (af^2 - ap^2) / (2 s3 J).
            const double k1 = 1.0 / (s1 * J), k3 = 1.0 / (s3 * J);
            // t2 = T + a0 k1 - af k3 + ap (k3 - k1)
            const double c0 = T + a0 * k1 - af * k3, c1 = k3 - k1;
            const double qa = 0.5 * k1 - 0.5 * k3 + c1;
            const double qb = c0;
            const double qc = -a0 * a0 * 0.5 * k1 + af * af * 0.5 * k3 - dv;
            double roots[2];
            int count = 0;
            if (std::abs(qa) < 1e-300) {
                if (qb != 0.0) roots[count++] = -qc / qb;
            } else {
                const double disc = qb * qb - 4.0 * qa * qc;
                if (disc < 0.0) continue;
                const double sq = std::sqrt(disc);
                const double q = -0.5 * (qb + std::copysign(sq, qb));
                roots[count++] = q / qa;
                if (q != 0.0) roots[count++] = qc / q;
            }
            for (int k = 0; k < count; ++k) {
                const double ap = roots[k];
                const double t1 = (ap - a0) * k1, t3 = (af - ap) * k3, t2 = c0 + c1 * ap;
                const double eps = -1e-12 * (1.0 + T);
                if (t1 < eps || t2 < eps || t3 < eps) continue;
                Transfer<double> first;
                first.t[0] = std::max(t1, 0.0);
                first.t[1] = std::max(t2, 0.0);
                first.t[2] = std::max(t3, 0.0);
                first.j[0] = s1 * J;
                first.j[2] = s3 * J;
                Profile profile = dof.brake;
                set_motion(profile, first, 0.0, Transfer<double>{});
                if (finish(profile, dof, true)) return profile;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tavrin::otg::detail
