// Interpolation maths and number round trips of tavrin::Trajectory.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "tavrin/error.hpp"
#include "tavrin/trajectory.hpp"

namespace {

// Checks interpolation against closed-form motions, and JSON, append and reverse against exact
// expectations. one_joint builds a single-joint trajectory from parallel sample lists that the
// tests then query through at_time. near allows an absolute tolerance where rounding is expected
// and is false if either value is NaN. The same_bits overloads build on one another up to same,
// which compares whole trajectories where no rounding is allowed. The random engines have fixed
// seeds, so each run starts from the same raw numbers.
bool near(double a, double b, double tol) { return std::abs(a - b) <= tol; }

// Comparing bytes instead of using == tells 0.0 from -0.0, which the round-trip test relies on.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The sizes must agree before the loop, which indexes b over the range of a.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_bits(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Each row goes through the vector overload, so rows of unequal length also count as a
        // difference.
        if (!same_bits(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

bool same(const tavrin::Trajectory& a, const tavrin::Trajectory& b) {
    return a.id == b.id && a.motion == b.motion && a.degrees_of_freedom == b.degrees_of_freedom &&
           same_bits(a.duration, b.duration) && same_bits(a.times, b.times) &&
           same_bits(a.positions, b.positions) && same_bits(a.velocities, b.velocities) &&
           same_bits(a.accelerations, b.accelerations);
}

// t must not be empty, because t.back() is read, and p, v and a need at least as many entries as
// t. The duration is the last time itself, which fits samples that start at 0.
tavrin::Trajectory one_joint(const std::vector<double>& t, const std::vector<double>& p,
                             const std::vector<double>& v, const std::vector<double>& a) {
    tavrin::Trajectory traj(1);
    traj.times = t;
    for (std::size_t i = 0; i < t.size(); ++i) {
        traj.positions.push_back({p[i]});
        traj.velocities.push_back({v[i]});
        traj.accelerations.push_back({a[i]});
    }
    traj.duration = t.back();
    return traj;
}

}  // namespace

// Any quintic motion is given back exactly between two samples (the segment
// polynomial is the unique quintic with those end values), so the
// interpolation meets position, velocity and acceleration at both ends.
TEST_CASE("any quintic motion is reproduced between two samples") {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (double h : {1e-5, 1e-3, 0.004, 0.1, 2.5}) {
        CAPTURE(h);
        for (int k = 0; k < 50; ++k) {
            double c[6];
            for (double& x : c) {
                x = u(rng);
            }
            // The sample at 0.0 before t0 makes the tested segment the second one, so at_time has
            // to pick the right segment and measure time from its start.
            const double t0 = 0.3;
            // Horner form of the quintic in the time since t0. The parameter is a copy, so
            // shifting it leaves the caller's time alone.
            auto p = [&](double t) {
                t -= t0;
                return c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5]))));
            };
            // v and a are the first and second derivatives of p by hand: the c[5] term t^5 becomes
            // 5 t^4 here and 20 t^3 in a.
            auto v = [&](double t) {
                t -= t0;
                return c[1] + t * (2 * c[2] + t * (3 * c[3] + t * (4 * c[4] + t * 5 * c[5])));
            };
            auto a = [&](double t) {
                t -= t0;
                return 2 * c[2] + t * (6 * c[3] + t * (12 * c[4] + t * 20 * c[5]));
            };
            const double t1 = t0 + h;
            const auto traj = one_joint({0.0, t0, t1}, {p(0.0), p(t0), p(t1)}, {v(0.0), v(t0), v(t1)},
                                        {a(0.0), a(t0), a(t1)});
            // Rounding of the end values is amplified by 1/h and 1/h^2.
            const double P = 1 + std::abs(p(t0)) + std::abs(p(t1));
            const double V = 1 + std::abs(v(t0)) + std::abs(v(t1));
            const double A = 1 + std::abs(a(t0)) + std::abs(a(t1));
            // With P = V = A = 1 and h = 1e-5, vt is about 1e-9 and at about 1e-3; with h = 2.5
            // the 1/h terms no longer dominate and the bounds are close to 1e-13 and 1e-11.
            const double pt = 1e-14 * P, vt = 1e-13 * V + 1e-14 * P / h,
                         at = 1e-11 * A + 1e-13 * P / (h * h);
            // The outer two fractions probe just inside each end of the segment, where a wrong
            // segment choice or lost digits would show.
            for (double f : {1e-9, 0.1, 0.5, 0.9, 1.0 - 1e-9}) {
                const double t = t0 + f * h;
                const auto s = traj.at_time(t);
                CHECK(near(s.position[0], p(t), pt));
                CHECK(near(s.velocity[0], v(t), vt));
                CHECK(near(s.acceleration[0], a(t), at));
            }
            // Exact equality is meant here: at a sample time the stored value must come back
            // unrounded, both at the inner sample and at the end. The extra parentheses are needed
            // because doctest cannot split an && expression.
            CHECK((traj.at_time(t1).position[0] == p(t1) && traj.at_time(t0).acceleration[0] == a(t0)));
        }
    }
}

// Sampled from a piecewise constant-jerk motion, the interpolation gives that
// motion back between the samples.
TEST_CASE("a piecewise constant-jerk motion is reproduced between its samples") {
    const double jerk[] = {3.0, -5.0, 0.5, 8.0};
    std::vector<double> t{0.0}, p{0.2}, v{-0.1}, a{0.4};
    const double step = 0.004;
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 25; ++i) {
            const double j = jerk[s];
            // Position, velocity and acceleration must be pushed in this order, since each line
            // reads the back() of the later lists as the values at the start of the step.
            p.push_back(p.back() + v.back() * step + a.back() * step * step / 2 + j * step * step * step / 6);
            v.push_back(v.back() + a.back() * step + j * step * step / 2);
            a.push_back(a.back() + j * step);
            t.push_back(t.back() + step);
        }
    }
    const auto traj = one_joint(t, p, v, a);
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        // Integer division maps segments to jerks: 0 to 24 use 3.0, 25 to 49 use -5.0, and so on
        // up to segment 99.
        const double j = jerk[i / 25];
        for (double f : {0.1, 0.5, 0.77}) {
            const double dt = f * step;
            const auto s = traj.at_time(t[i] + dt);
            // The bounds loosen by 1000 per derivative, which leaves room for rounding that grows
            // by about 1/step = 250 each time.
            CHECK(near(s.position[0], p[i] + v[i] * dt + a[i] * dt * dt / 2 + j * dt * dt * dt / 6, 1e-14));
            CHECK(near(s.velocity[0], v[i] + a[i] * dt + j * dt * dt / 2, 1e-11));
            CHECK(near(s.acceleration[0], a[i] + j * dt, 1e-8));
        }
    }
}

// Any finite double, however awkward, survives to_json / from_json bit for
// bit, on the direct reader and on the full parser alike.
TEST_CASE("every finite double survives the JSON round trip bit for bit") {
    std::mt19937_64 rng(11);
    tavrin::Trajectory traj(5);
    traj.id = "id \"quoted\" \\ \xc3\xbc";
    for (int i = 0; i < 2000; ++i) {
        traj.times.push_back(i * 0.001);
        for (auto* rows : {&traj.positions, &traj.velocities, &traj.accelerations}) {
            std::vector<double> row;
            while (row.size() < 5) {
                // Random bit patterns reach all exponents, which a uniform distribution would not.
                // Infinities and NaNs, about 1 pattern in 2048, are drawn again because JSON has
                // no number for them.
                const std::uint64_t raw = rng();
                double x;
                std::memcpy(&x, &raw, sizeof x);
                if (std::isfinite(x)) {
                    row.push_back(x);
                }
            }
            rows->push_back(row);
        }
    }
    // Both zeros, the smallest subnormal, the negative smallest normal and the largest finite
    // double, which random bits would hardly ever hit.
    traj.positions[3] = {0.0, -0.0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308};
    traj.duration = traj.times.back();
    const std::string text = traj.to_json();
    CHECK(same(tavrin::Trajectory::from_json(text), traj));
    // An unknown field sends the text through the full parser.
    const std::string other = "{\"note\":[1,{\"a\":null}]," + text.substr(1);
    CHECK(same(tavrin::Trajectory::from_json(other), traj));
}

TEST_CASE("append and reverse") {
    auto a = one_joint({0.0, 0.1, 0.2}, {0.0, 1.0, 2.0}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0});
    const auto b = one_joint({0.0, 0.1}, {2.0, 3.0}, {1.0, 1.0}, {0.0, 0.0});
    a += b;
    // Three samples and two give four, as the joint sample at position 2.0 is kept once. The sum
    // is written 0.2 + 0.1 because in doubles it differs from 0.3.
    CHECK((a.size() == 4 && a.times.back() == 0.2 + 0.1 && a.positions.back()[0] == 3.0));
    CHECK(a.duration == a.times.back());
    const auto r = a.reverse();
    // Running backwards starts at the old end and flips the sign of the velocity.
    CHECK((r.positions.front()[0] == 3.0 && r.velocities.front()[0] == -1.0));
    CHECK((r.times.front() == 0.0 && r.times.back() == a.times.back()));
    bool threw = false;
    try {
        a.append(one_joint({0.0}, {0.0}, {0.0}, {0.0}).reverse().scale(2.0));
        tavrin::Trajectory two(2);
        a.append(two);
    } catch (const tavrin::TavrinError& e) {
        // An error of another type leaves threw false, so the kind of error is checked too.
        threw = e.type == "trajectory";
    }
    CHECK(threw);
}
