// Trajectory generator: closed-form durations, every sample within the limits,
// the target reached exactly, bad input rejected.
#include <doctest/doctest.h>

#include <cmath>
#include <random>

#include "tavrin/otg.hpp"

using namespace tavrin;

namespace {

// Sets only positions and limits. The target velocity stays empty, which check_result reads as a
// target at rest.
otg::Input one_dof(double p0, double pf, double v, double a, double j) {
    otg::Input in;
    in.current_position = {p0};
    in.target_position = {pf};
    in.max_velocity = {v};
    in.max_acceleration = {a};
    in.max_jerk = {j};
    return in;
}

//! Dense check of a result: limits between and at samples, final state.
void check_result(const otg::Input& in, const otg::Result& result) {
    const std::size_t n = in.degrees_of_freedom();
    const Trajectory trajectory = result.sample(1e-3);
    REQUIRE(trajectory.size() >= 1);
    // Exact comparison on purpose: the last sample has to fall on the end of the motion even if
    // the duration is no multiple of the 1 ms step. The same holds for the target position and
    // velocity below.
    CHECK(trajectory.times.back() == result.duration);
    for (std::size_t i = 0; i < n; ++i) {
        CHECK(trajectory.positions.back()[i] == in.target_position[i]);
        CHECK(trajectory.velocities.back()[i] == (in.target_velocity.empty() ? 0.0 : in.target_velocity[i]));
    }
    for (std::size_t k = 0; k < trajectory.size(); ++k)
        for (std::size_t i = 0; i < n; ++i) {
            // The relative slack of 1e-9 admits rounding only.
            CHECK(std::abs(trajectory.velocities[k][i]) <= in.max_velocity[i] * (1 + 1e-9));
            CHECK(std::abs(trajectory.accelerations[k][i]) <= in.max_acceleration[i] * (1 + 1e-9));
            // Jerk is not sampled, so it is taken as the change of acceleration between
            // neighbours. The last interval may be shorter than 1 ms, hence the measured dt.
            // Dividing by such a small step magnifies rounding, so the slack is wider here. A
            // single sample, as for a motion of zero length, has no neighbour to compare.
            if (k > 0) {
                const double dt = trajectory.times[k] - trajectory.times[k - 1];
                const double jerk = (trajectory.accelerations[k][i] - trajectory.accelerations[k - 1][i]) / dt;
                CHECK(std::abs(jerk) <= in.max_jerk[i] * (1 + 1e-6));
            }
        }
}

}  // namespace

TEST_CASE("rest to rest: closed-form durations of the profile families") {
    struct Case {
        double distance, v, a, j, duration;
    };
    // With all limits reached the duration is d/v + v/a + a/j = 5 + 2 + 1 = 8. With jerk phases
    // only, four equal phases of length t cover d = 2 j t^3, so t = cbrt(2 / 2) = 1 and the
    // duration is 4. Speed and acceleration then peak at 1, well under their limits of 10. No
    // distance takes no time.
    const Case cases[] = {
        {10.0, 2.0, 1.0, 1.0, 10.0 / 2.0 + 2.0 / 1.0 + 1.0 / 1.0},  // every limit reached
        {2.0, 10.0, 10.0, 1.0, 4.0 * std::cbrt(2.0 / 2.0)},        // jerk phases only
        {0.0, 1.0, 1.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        // Starting at 1 instead of 0 makes sure that the duration follows from the distance and
        // not from the target itself.
        const otg::Input in = one_dof(1.0, 1.0 + c.distance, c.v, c.a, c.j);
        const auto result = otg::calculate(in);
        REQUIRE(result.has_value());
        CHECK(result->duration == doctest::Approx(c.duration).epsilon(1e-12));
        check_result(in, *result);
    }
}

TEST_CASE("seeded state-to-state problems keep every limit and reach the target") {
    // The fixed seed repeats the same problems on each run with the same standard library.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int sync = 0; sync < 4; ++sync) {
        for (int k = 0; k < 40; ++k) {
            otg::Input in;
            in.synchronization = static_cast<otg::Synchronization>(sync);
            for (int i = 0; i < 3; ++i) {
                // Ranges: v from 0.5 to 1.5, a from 1 to 3 and j from 5 to 15, so each limit is
                // positive.
                const double v = 1.0 + unit(rng) * 0.5, a = 2.0 + unit(rng), j = 10.0 + 5.0 * unit(rng);
                in.max_velocity.push_back(v);
                in.max_acceleration.push_back(a);
                in.max_jerk.push_back(j);
                in.current_position.push_back(unit(rng));
                in.target_position.push_back(unit(rng) * 2.0);
                // Starts at no more than half of each limit. Even in the worst case, v = 0.5, a =
                // 3, j = 5, bringing the acceleration down from 1.5 to zero adds 1.5^2 / (2 * 5) =
                // 0.225 to a speed of 0.25, which stays below 0.5. The start state therefore does
                // not force a velocity violation.
                in.current_velocity.push_back(0.5 * v * unit(rng));
                in.current_acceleration.push_back(0.5 * a * unit(rng));
                // Mode 3 is tried only with a target at rest. No random number is drawn in that
                // case, so the sequence of later values shifts too.
                in.target_velocity.push_back(sync == 3 ? 0.0 : 0.3 * v * unit(rng));
                in.target_acceleration.push_back(0.0);
            }
            const auto result = otg::calculate(in);
            if (!result) continue;  // infeasible: an error, never a trajectory
            check_result(in, *result);
        }
    }
}

TEST_CASE("bad input is a PlanningError") {
    const otg::Input good = one_dof(0.0, 1.0, 1.0, 1.0, 1.0);
    // Each call changes a fresh copy of the good input, so the cases do not affect one another.
    auto with = [&](auto change) {
        otg::Input in = good;
        change(in);
        return otg::calculate(in);
    };
    // The unchanged input must succeed; otherwise the failures below would not prove that the
    // change caused them.
    CHECK(with([](otg::Input&) {}).has_value());
    CHECK(with([](otg::Input& in) { in.max_jerk = {0.0}; }).error().code == PlanningError::JointLimitsExceeded.code);
    // NaN compares false with everything, so a plain test for limit <= 0 would let it through.
    CHECK(!with([](otg::Input& in) { in.max_velocity = {NAN}; }));
    CHECK(!with([](otg::Input& in) { in.max_acceleration = {-1.0}; }));
    CHECK(!with([](otg::Input& in) { in.max_velocity = {INFINITY}; }));
    CHECK(!with([](otg::Input& in) { in.current_velocity = {NAN}; }));
    // Two targets against one current position.
    CHECK(with([](otg::Input& in) { in.target_position = {1.0, 2.0}; }).error().code ==
          PlanningError::DegreesOfFreedom.code);
    CHECK(!with([](otg::Input& in) { in.minimum_duration = -1.0; }));
    CHECK(!with([](otg::Input& in) { in.minimum_duration = NAN; }));
    // The seeded test above runs the values 0 to 3; 9 lies outside them.
    CHECK(!with([](otg::Input& in) { in.synchronization = static_cast<otg::Synchronization>(9); }));
    // The start at 0 is inside the position limits but the target at 1 is not.
    CHECK(!with([](otg::Input& in) {
        in.min_position = {-0.5};
        in.max_position = {0.5};
    }));
    // The velocity interface does not use the velocity limit.
    CHECK(with([](otg::Input& in) {
              in.control_interface = otg::Velocity;
              in.max_velocity = {};
              in.target_velocity = {0.5};
          }).has_value());
}
