// Step 2: a profile of one degree of freedom whose motion lasts exactly a
// given duration (the synchronised one), and the velocity interface.
//
// Position interface: two time-optimal velocity transfers joined by a cruise
// at a velocity vc within the limits (to vc, cruise, to the target). The
// cruise takes the time left, so the only unknown is vc, the root of
// "displacement(vc) = target - start" with a cruise that is not negative
// (piece by piece as in step 1; the first valid profile is taken).
//
// Velocity interface: jerk to an acceleration plateau at level ap, hold,
// jerk to the target acceleration; for each of the four jerk sign pairs the
// duration and the velocity change give a quadratic in ap.
#include <algorithm>
#include <cmath>

#include "dof.hpp"
#include "junction.hpp"
#include "polynomial.hpp"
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
    if (dof.v0 == 0.0 && dof.a0 == 0.0 && dof.vf == 0.0 && dof.af == 0.0 && dof.pf == dof.p0) {
        // At rest at the target: it stays there.
        Profile profile = dof.brake;
        set_motion(profile, Transfer<double>{}, duration, Transfer<double>{});
        if (finish(profile, dof, false)) return profile;
    }
    if (dof.v0 == 0.0 && dof.a0 == 0.0 && dof.vf == 0.0 && dof.af == 0.0) {
        // At rest at both ends: the cruise velocity c in closed form (the
        // slower root). Legs without plateau (c <= A^2 / J): with u = sqrt(c),
        // T u^2 - 2 u^3 / sqrt(J) = D, increasing in u up to the legs' end;
        // with plateau: c^2 / A - c (T - A / J) + D = 0.
        const double A = dof.amax, J = dof.jmax, T = duration;
        const double distance = dof.pf - dof.p0, D = std::abs(distance), sign = distance < 0.0 ? -1.0 : 1.0;
        const double corner = A * A / J, rj = std::sqrt(J);
        double c = std::nan("");
        const double u_end = std::min(std::sqrt(corner), T * rj / 4.0);
        auto g = [&](double u) { return T * u * u - 2.0 * u * u * u / rj - D; };
        if (g(u_end) >= 0.0) {
            const double u = refine_root(g, 0.0, u_end, -D, g(u_end));
            c = u * u;
        } else {
            const double b = T - A / J, disc = b * b - 4.0 * D / A;
            if (disc >= 0.0) c = 0.5 * A * (b - std::sqrt(disc));
        }
        if (c >= 0.0 && c <= dof.vmax) {
            const auto first = transfer(0.0, 0.0, sign * c, 0.0, A, J);
            const auto second = transfer(sign * c, 0.0, 0.0, 0.0, A, J);
            double used = 0.0;
            for (int i = 0; i < 3; ++i) used += first.t[i] + second.t[i];
            if (used <= duration * (1.0 + 1e-12)) {
                Profile profile = dof.brake;
                set_motion(profile, first, std::max(duration - used, 0.0), second);
                if (finish(profile, dof, false)) return profile;
            }
        }
    }
    double knots[10];
    const std::size_t knot_count = junction_knots(dof, true, knots);
    std::optional<Profile> found;
    junction_roots(dof, knots, knot_count, duration, [&](const Junction& j) {
        double used = 0.0;
        for (int i = 0; i < 3; ++i) used += j.first.t[i] + j.second.t[i];
        const double cruise = duration - used;
        if (cruise < -1e-12 * (1.0 + duration)) return false;
        Profile profile = dof.brake;
        set_motion(profile, j.first, std::max(cruise, 0.0), j.second);
        if (!finish(profile, dof, false)) return false;
        found = profile;
        return true;
    });
    if (!found) found = coasting_profile_of_duration(dof, duration);
    return found;
}

void velocity_profiles(const DofProblem& dof, std::vector<Profile>& out) {
    // Both shapes: the time-optimal one, and the other where it exists (it
    // ends an interval of durations that no profile can take).
    out.clear();
    for (const Shape shape : {Shape::Best, Shape::Up, Shape::Down}) {
        const auto first = transfer(dof.v0, dof.a0, dof.vf, dof.af, dof.amax, dof.jmax, shape);
        if (first.t[0] < 0.0 || first.t[1] < 0.0 || first.t[2] < 0.0 || !std::isfinite(first.t[1]) ||
            !std::isfinite(first.t[0]) || !std::isfinite(first.t[2]))
            continue;
        Profile profile = dof.brake;
        set_motion(profile, first, 0.0, Transfer<double>{});
        if (finish(profile, dof, true)) out.push_back(profile);
    }
    std::sort(out.begin(), out.end(),
              [](const Profile& x, const Profile& y) { return x.duration() < y.duration(); });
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
                double disc = qb * qb - 4.0 * qa * qc;
                // A double root (the profile without plateau) may come out a
                // hair negative.
                if (disc < 0.0 && disc > -1e-12 * (qb * qb + std::abs(4.0 * qa * qc))) disc = 0.0;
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
