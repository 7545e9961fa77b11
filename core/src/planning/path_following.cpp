// Path-following motions (see tavrin/planner.hpp).
//
// The motion is planned on the arc length s in [0, L] of the path:
// 1. The joint path is solved on a uniform grid of s (at most 1 mm of TCP
//    travel and 5 mrad of tool rotation per step) by Newton steps from the
//    previous sample (the line follower's kinematics), else by inverse
//    kinematics seeded with it. A step whose joint change does not shrink
//    when it is halved is a branch jump: the path cannot be followed
//    continuously there.
// 2. The followed joint path is the interpolating cubic spline of the grid
//    (per joint, end slopes from one-sided differences): it passes through
//    every grid sample and is twice continuously differentiable. Where
//    segments join, the joint path may turn abruptly (a jump of curvature or
//    of tool rotation) and the spline alone would round it over one grid
//    step, at great joint jerk; such joins are replaced by quintic bridges,
//    as wide as the velocity needs and the tolerance allows. The TCP of the
//    followed path is checked against the path at every replaced sample and
//    halfway between all samples.
// 3. Each span of the spline bounds |q'|, |q''| and |q'''| per joint. The
//    fastest constant speed V that keeps |q'| V, |q''| V^2 and |q'''| V^3
//    within the joint limits caps the path velocity; `soft_failure` lowers a
//    faster request below that cap. The speed-up and the slow-down take the
//    path acceleration A and jerk J that keep
//    |q''| V^2 + |q'| A <= a_max and |q'''| V^3 + 3 |q''| V A + |q'| J <= j_max
//    on the spans they pass (found by shrinking the ramp windows); the arc
//    length then follows the time-optimal jerk-limited profile from rest to
//    rest with the limits V, A, J: constant speed V between the ramps.
// 4. Every sample is checked against the joint limits and, with
//    `check_collision`, the environment (and the dynamic robot trajectories
//    at their times).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "linear.hpp"
#include "scene_checker.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/otg.hpp"
#include "tavrin/path.hpp"
#include "tavrin/path_following_motion.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin {

namespace {

using Config = std::vector<double>;
using Clock = std::chrono::steady_clock;

// Largest steps of the grid along the path.
constexpr double kGridStep = 0.001;      // [m] of TCP travel
constexpr double kGridRotation = 0.005;  // [rad] of tool rotation
constexpr std::size_t kMinGridSteps = 16;
constexpr std::size_t kMaxGridSteps = 2'000'000;
// A joint step of the grid below which it counts as continuous [rad].
constexpr double kContinuousStep = 0.02;
// How far the followed path may leave the given one.
constexpr double kPathTolerance = 1e-4;         // [m]
constexpr double kOrientationTolerance = 1e-3;  // [rad]
// Widest rounding of a join of segments [m], and the share of the tolerance
// it may use (the rest is left to the spline between samples).
constexpr double kBridgeWidth = 0.04;
constexpr double kBridgeShare = 0.8;
// Joins of segments farther apart than this are gaps in the path.
constexpr double kJoinTolerance = 1e-6;  // [m] and [rad]
// Most samples of a planned trajectory.
constexpr double kMaxSamples = 10'000'000;
// Share of each joint limit used by the time parameterisation.
constexpr double kLimitMargin = 0.98;
// A lowered velocity: this share of the fastest constant speed; where the
// speed-up or slow-down needs more room, it is lowered further by
// kSoftStep at a time.
constexpr double kSoftShare = 0.99;
constexpr double kSoftStep = 0.95;

PlanningError failure(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

std::string metres(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f m", s);
    return text;
}

double max_abs_difference(const Config& a, const Config& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The path with its segments' current lengths, evaluated by arc length.
struct Walk {
    const Path& path;
    std::vector<double> begin;    // arc length at the start of each segment
    std::vector<double> lengths;  // of each segment
    double length{0.0};

    explicit Walk(const Path& p) : path(p) {
        for (const auto& segment : p.segments) {
            begin.push_back(length);
            lengths.push_back(segment->length());
            length += lengths.back();
        }
    }
    Frame at(double s) const {
        const auto it = std::upper_bound(begin.begin(), begin.end(), s);
        const std::size_t i = it == begin.begin() ? 0 : static_cast<std::size_t>(it - begin.begin()) - 1;
        const double local = std::clamp(s - begin[i], 0.0, lengths[i]);
        return path.segments[i]->position(local);
    }
    // Tool rotation per metre of travel along segment i (an estimate for the grid).
    double rotation_rate(std::size_t i) const {
        const auto& segment = *path.segments[i];
        const double l = segment.length();
        if (!(l > 0.0)) return 0.0;
        double angle = segment.position(0.0).angular_distance(segment.position(l));
        if (const auto* arc = dynamic_cast<const CircularPath*>(&segment); arc && arc->keep_tool_to_surface_orientation) {
            angle = std::max(angle, std::abs(arc->theta));
        }
        return angle / l;
    }
};

// Interpolating cubic spline of the joint path on the uniform grid s_k = k h.
struct JointSpline {
    std::size_t n{0}, steps{0};
    double h{0.0};
    std::vector<double> y, m;  // values and second derivatives, knot-major (k * n + j)

    void fit() {
        const std::size_t count = steps + 1;
        m.assign(count * n, 0.0);
        std::vector<double> c(count), d(count);
        for (std::size_t j = 0; j < n; ++j) {
            auto Y = [&](std::size_t k) { return y[k * n + j]; };
            const double slope0 = (-3.0 * Y(0) + 4.0 * Y(1) - Y(2)) / (2.0 * h);
            const double slope1 = (3.0 * Y(steps) - 4.0 * Y(steps - 1) + Y(steps - 2)) / (2.0 * h);
            // Clamped spline: tridiagonal system in the second derivatives,
            // solved by forward elimination and back substitution.
            auto rhs = [&](std::size_t k) {
                if (k == 0) return 6.0 / h * ((Y(1) - Y(0)) / h - slope0);
                if (k == steps) return 6.0 / h * (slope1 - (Y(steps) - Y(steps - 1)) / h);
                return 6.0 * (Y(k + 1) - 2.0 * Y(k) + Y(k - 1)) / (h * h);
            };
            auto diagonal = [&](std::size_t k) { return k == 0 || k == steps ? 2.0 : 4.0; };
            c[0] = 1.0 / diagonal(0);
            d[0] = rhs(0) / diagonal(0);
            for (std::size_t k = 1; k < count; ++k) {
                const double denominator = diagonal(k) - c[k - 1];
                c[k] = 1.0 / denominator;
                d[k] = (rhs(k) - d[k - 1]) / denominator;
            }
            m[steps * n + j] = d[steps];
            for (std::size_t k = steps; k-- > 0;) m[k * n + j] = d[k] - c[k] * m[(k + 1) * n + j];
        }
    }

    // Value, first and second derivative at s.
    void at(double s, Config& q, Config& d1, Config& d2) const {
        const double x = std::clamp(s / h, 0.0, static_cast<double>(steps));
        const std::size_t k = std::min(static_cast<std::size_t>(x), steps - 1);
        const double u = (x - static_cast<double>(k)) * h, w = h - u;
        q.resize(n);
        d1.resize(n);
        d2.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            const double y0 = y[k * n + j], y1 = y[(k + 1) * n + j];
            const double m0 = m[k * n + j], m1 = m[(k + 1) * n + j];
            q[j] = m0 * w * w * w / (6.0 * h) + m1 * u * u * u / (6.0 * h) + (y0 / h - m0 * h / 6.0) * w +
                   (y1 / h - m1 * h / 6.0) * u;
            d1[j] = -m0 * w * w / (2.0 * h) + m1 * u * u / (2.0 * h) + (y1 - y0) / h - (m1 - m0) * h / 6.0;
            d2[j] = (m0 * w + m1 * u) / h;
        }
    }

    // Bounds of |q'|, |q''|, |q'''| of joint j over span k.
    void span_bounds(std::size_t k, std::size_t j, double& b1, double& b2, double& b3) const {
        const double y0 = y[k * n + j], y1 = y[(k + 1) * n + j];
        const double m0 = m[k * n + j], m1 = m[(k + 1) * n + j];
        auto first = [&](double u) {
            const double w = h - u;
            return -m0 * w * w / (2.0 * h) + m1 * u * u / (2.0 * h) + (y1 - y0) / h - (m1 - m0) * h / 6.0;
        };
        b1 = std::max(std::abs(first(0.0)), std::abs(first(h)));
        if ((m0 < 0.0) != (m1 < 0.0) && m0 != m1) {
            const double u = m0 * h / (m0 - m1);  // where q'' = 0
            if (u > 0.0 && u < h) b1 = std::max(b1, std::abs(first(u)));
        }
        b2 = std::max(std::abs(m0), std::abs(m1));
        b3 = std::abs(m1 - m0) / h;
    }
};

// Replaces the grid around each interior join of segments by a quintic in s
// that matches the exact joint path's value, slope and curvature on both
// sides (taken from one-sided differences that do not reach across the
// join): the joint path becomes smooth there, so the joints can pass the
// join at speed. Each bridge is as wide as `width`, the neighbouring
// joins and the tolerance allow (its TCP checked at every grid sample it
// replaces); a join whose bridge cannot be made is left to the spline.
void round_joins(JointSpline& spline, const Walk& walk, const RobotArm& arm, double width) {
    const std::size_t n = spline.n, N = spline.steps;
    const double h = spline.h;
    const std::vector<double> exact = spline.y;
    auto Y = [&](std::size_t k, std::size_t j) { return exact[k * n + j]; };
    std::vector<double> joins(walk.begin.begin() + 1, walk.begin.end());
    Config q(n);
    for (std::size_t i = 0; i < joins.size(); ++i) {
        const double before = i == 0 ? 0.0 : joins[i - 1], after = i + 1 == joins.size() ? walk.length : joins[i + 1];
        const double room = 0.5 * std::min(joins[i] - before, after - joins[i]);
        const auto centre = static_cast<std::size_t>(std::llround(joins[i] / h));
        // Half-width in grid steps, leaving three samples for the differences.
        std::size_t m = static_cast<std::size_t>(std::floor(std::max(0.0, std::min(width / 2.0, room - 4.0 * h)) / h));
        for (; m >= 2; m /= 2) {
            if (centre < m + 3 || centre + m + 3 > N) continue;
            const std::size_t a = centre - m, b = centre + m;
            const double sa = static_cast<double>(a) * h, sb = static_cast<double>(b) * h;
            std::vector<planning::Quintic> joints;
            for (std::size_t j = 0; j < n; ++j) {
                const double v0 = (3.0 * Y(a, j) - 4.0 * Y(a - 1, j) + Y(a - 2, j)) / (2.0 * h);
                const double a0 = (2.0 * Y(a, j) - 5.0 * Y(a - 1, j) + 4.0 * Y(a - 2, j) - Y(a - 3, j)) / (h * h);
                const double v1 = (-3.0 * Y(b, j) + 4.0 * Y(b + 1, j) - Y(b + 2, j)) / (2.0 * h);
                const double a1 = (2.0 * Y(b, j) - 5.0 * Y(b + 1, j) + 4.0 * Y(b + 2, j) - Y(b + 3, j)) / (h * h);
                joints.emplace_back(sa, sb, Y(a, j), v0, a0, Y(b, j), v1, a1);
            }
            bool close = true;
            for (std::size_t k = a + 1; k < b && close; ++k) {
                for (std::size_t j = 0; j < n; ++j) q[j] = joints[j](static_cast<double>(k) * h);
                const Frame followed = arm.calculate_tcp(q), wanted = walk.at(static_cast<double>(k) * h);
                close = followed.translational_distance(wanted) <= kBridgeShare * kPathTolerance &&
                        followed.angular_distance(wanted) <= kBridgeShare * kOrientationTolerance;
            }
            if (!close) continue;
            for (std::size_t k = a + 1; k < b; ++k) {
                for (std::size_t j = 0; j < n; ++j) spline.y[k * n + j] = joints[j](static_cast<double>(k) * h);
            }
            break;
        }
    }
}

struct SpanBounds {
    std::vector<double> d1, d2, d3;  // span-major (k * n + j)
};

// Limits of the path parameter over the spans [first, last).
struct RampLimits {
    double acceleration{std::numeric_limits<double>::infinity()};
    double jerk{std::numeric_limits<double>::infinity()};
};

double ramp_acceleration(const SpanBounds& b, std::size_t n, std::size_t first, std::size_t last, double v,
                         const Config& amax) {
    double a = std::numeric_limits<double>::infinity();
    for (std::size_t k = first; k < last; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            const double rest = amax[j] - b.d2[k * n + j] * v * v;
            if (b.d1[k * n + j] > 0.0) a = std::min(a, rest / b.d1[k * n + j]);
            else if (rest < 0.0) a = -1.0;
        }
    }
    return a;
}

double ramp_jerk(const SpanBounds& b, std::size_t n, std::size_t first, std::size_t last, double v, double a,
                 const Config& jmax) {
    double jerk = std::numeric_limits<double>::infinity();
    for (std::size_t k = first; k < last; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            const double rest = jmax[j] - b.d3[k * n + j] * v * v * v - 3.0 * b.d2[k * n + j] * v * a;
            if (b.d1[k * n + j] > 0.0) jerk = std::min(jerk, rest / b.d1[k * n + j]);
            else if (rest < 0.0) jerk = -1.0;
        }
    }
    return jerk;
}

// The time-optimal rest-to-rest profile of the arc length within the limits,
// or nothing when the ramps cannot be driven at this speed.
//
// The ramp limits need to hold only on the spans that the speed-up and the
// slow-down pass. Windows of 5 mm, 1 cm, 2 cm, ... of path at both ends (and
// the whole path) are tried: the limits over a window, and the fastest
// profile among those whose ramps stay inside the window their limits were
// computed on.
std::optional<otg::Result> time_law(const SpanBounds& bounds, std::size_t n, std::size_t spans, double h,
                                    double length, double v, const Config& amax, const Config& jmax,
                                    double delta_time) {
    std::optional<otg::Result> best;
    for (double window = 0.005;; window *= 2.0) {
        const bool whole = window >= length;
        // Spans [0, up) and [down, spans).
        const std::size_t up = whole ? spans : std::min(spans, static_cast<std::size_t>(std::ceil(window / h)) + 1);
        const std::size_t down =
            whole ? 0 : static_cast<std::size_t>(std::max(0.0, std::floor((length - window) / h) - 1.0));
        double top = std::min(ramp_acceleration(bounds, n, 0, up, v, amax),
                              ramp_acceleration(bounds, n, down, spans, v, amax));
        if (!std::isfinite(top)) top = 10.0 * v;  // the joints do not move
        for (double share : {0.9, 0.7, 0.5, 0.3, 0.1}) {
            const double a = share * top;
            if (!(a > 0.0)) continue;
            double jerk = std::min(ramp_jerk(bounds, n, 0, up, v, a, jmax), ramp_jerk(bounds, n, down, spans, v, a, jmax));
            if (!std::isfinite(jerk)) jerk = 100.0 * v;
            if (!(jerk > 0.0)) continue;
            otg::Input in;
            in.current_position = {0.0};
            in.target_position = {length};
            in.max_velocity = {v};
            in.max_acceleration = {a};
            in.max_jerk = {jerk};
            in.delta_time = delta_time;
            auto result = otg::calculate(in);
            if (!result) continue;
            // Phase 5 of the seven motion phases (after two braking phases)
            // is the constant-speed one: the ramps end and begin there.
            const otg::Profile& p = result->sections.front().profiles.front();
            if (!whole && (p.p[5] > window || p.p[6] < length - window)) continue;
            if (!best || result->duration < best->duration) best = std::move(*result);
        }
        if (whole) break;
    }
    return best;
}

}  // namespace

Expected<Trajectory> Planner::plan(PathFollowingMotion& motion) {
    double feasible = motion.feasible_velocity;
    auto result = plan_path_following(motion, nullptr, feasible);
    if (result) motion.feasible_velocity = feasible;
    return result;
}

Expected<Trajectory> Planner::plan_path_following(const PathFollowingMotion& motion, const std::vector<double>* start,
                                                  double& feasible_velocity) {
    const auto started = Clock::now();
    auto done = [&](Expected<Trajectory> result) {
        record(std::chrono::duration<double>(Clock::now() - started).count(), {});
        return result;
    };
    auto fail = [&](const PlanningError& kind, const std::string& text) {
        return done(std::unexpected(failure(kind, text)));
    };
    const std::shared_ptr<Environment> env = environment;
    if (!env) return fail(PlanningError::NotSupported, "The planner has no environment.");

    // The robot: the motion's, else the environment's only one.
    std::shared_ptr<Robot> robot = motion.robot;
    if (!robot) {
        try {
            robot = env->get_robot("");
        } catch (const TavrinError& e) {
            return fail(PlanningError::NotSupported, "Name the robot of the path-following motion: " + e.message);
        }
    }
    {
        const auto robots = env->get_robots();
        if (std::find(robots.begin(), robots.end(), robot) == robots.end()) {
            return fail(PlanningError::NotSupported, "The motion's robot is not in the planner's environment.");
        }
    }
    const auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
    if (!arm) return fail(PlanningError::NotSupported, "A path-following motion needs a robot arm with kinematics.");
    const std::size_t n = arm->get_degrees_of_freedom();
    const Config low = arm->get_min_position(), high = arm->get_max_position();
    const planning::Bounds bounds{low, high};

    if (!(std::isfinite(motion.velocity) && motion.velocity > 0.0)) {
        return fail(PlanningError::NotSupported, "The velocity of a path-following motion must be positive and finite.");
    }
    if (motion.path.segments.empty()) return fail(PlanningError::NotSupported, "The path has no segments.");
    // Each segment evaluates at both ends (then everywhere): a segment made
    // degenerate after it was built is refused here, not thrown later.
    for (std::size_t i = 0; i < motion.path.segments.size(); ++i) {
        const auto& segment = motion.path.segments[i];
        if (!segment) return fail(PlanningError::NotSupported, "Segment " + std::to_string(i) + " of the path is missing.");
        try {
            const double l = segment->length();
            if (!std::isfinite(l)) throw TavrinError("path", "its length is not finite");
            segment->position(0.0);
            segment->position(l);
        } catch (const TavrinError& e) {
            return fail(PlanningError::NotSupported, "Segment " + std::to_string(i) + " of the path is degenerate: " + e.message);
        }
    }
    const Walk walk(motion.path);
    if (!(walk.length > 0.0)) return fail(PlanningError::NotSupported, "The path has no length.");
    for (std::size_t i = 1; i < motion.path.segments.size(); ++i) {
        const Frame end = motion.path.segments[i - 1]->position(motion.path.segments[i - 1]->length());
        const Frame begin = motion.path.segments[i]->position(0.0);
        if (end.translational_distance(begin) > kJoinTolerance || end.angular_distance(begin) > kJoinTolerance) {
            return fail(PlanningError::NotSupported,
                        "Segment " + std::to_string(i) + " of the path does not start where segment " +
                            std::to_string(i - 1) + " ends.");
        }
    }
    const double length = walk.length;

    // The start: the given joint position, else the inverse kinematics of the
    // path's start near the reference configuration (else the current position).
    Config q0;
    const Frame first_pose = walk.at(0.0);
    if (start) {
        if (start->size() != n) return fail(PlanningError::DegreesOfFreedom, "The start has the wrong number of joint values.");
        const Frame at = arm->calculate_tcp(*start);
        if (at.translational_distance(first_pose) > kJoinTolerance || at.angular_distance(first_pose) > 10.0 * kJoinTolerance) {
            return fail(PlanningError::WaypointRegionMismatch, "The path does not start at the TCP of the start position.");
        }
        q0 = *start;
    } else {
        Config reference;
        if (motion.reference_config) {
            reference = *motion.reference_config;
            if (reference.size() != n) {
                return fail(PlanningError::DegreesOfFreedom, "The reference configuration has the wrong number of joint values.");
            }
            for (double x : reference) {
                if (!std::isfinite(x)) return fail(PlanningError::DegreesOfFreedom, "The reference configuration holds a NaN.");
            }
        } else if (arm->current_position().size() == n) {
            reference = arm->current_position();
        } else {
            reference.resize(n);
            for (std::size_t j = 0; j < n; ++j) reference[j] = 0.5 * (low[j] + high[j]);
        }
        auto solution = arm->inverse_kinematics(first_pose, reference);
        if (!solution) return fail(PlanningError::InverseKinematics, "The start of the path has no inverse kinematics solution.");
        q0 = std::move(*solution);
    }
    if (!bounds.contains(q0)) return fail(PlanningError::JointLimitsExceeded, "The start lies outside the joint limits.");

    // 1. The joint path on the grid.
    double density = 1.0 / kGridStep;  // grid steps per metre
    for (std::size_t i = 0; i < motion.path.segments.size(); ++i) {
        density = std::max(density, walk.rotation_rate(i) / kGridRotation);
    }
    const double wanted = std::ceil(length * density);
    if (!(wanted <= static_cast<double>(kMaxGridSteps))) {
        return fail(PlanningError::NotSupported, "The path is too long or turns the tool too much to be sampled.");
    }
    JointSpline spline;
    spline.n = n;
    spline.steps = std::max(kMinGridSteps, static_cast<std::size_t>(wanted));
    spline.h = length / static_cast<double>(spline.steps);
    spline.y.resize((spline.steps + 1) * n);
    std::copy(q0.begin(), q0.end(), spline.y.begin());
    {
        Config previous = q0;
        // True when the joints move from qa (at sa) to qb (at sb) without a jump.
        auto continuous = [&](auto&& self, double sa, const Config& qa, double sb, const Config& qb, int depth) -> bool {
            if (max_abs_difference(qa, qb) <= kContinuousStep) return true;
            if (depth == 0) return false;
            const double sm = 0.5 * (sa + sb);
            const auto qm = arm->inverse_kinematics(walk.at(sm), qa);
            if (!qm) return false;
            return self(self, sa, qa, sm, *qm, depth - 1) && self(self, sm, *qm, sb, qb, depth - 1);
        };
        planning::ArmKinematics kinematics(*arm);
        Config next(n);
        for (std::size_t k = 1; k <= spline.steps; ++k) {
            const double s = k == spline.steps ? length : static_cast<double>(k) * spline.h;
            const Frame target = walk.at(s);
            // Newton steps from the previous sample: the solution next to it.
            next = previous;
            if (kinematics.correct(next, target, 6) && bounds.contains(next) &&
                max_abs_difference(next, previous) <= kContinuousStep) {
                std::copy(next.begin(), next.end(), spline.y.begin() + static_cast<std::ptrdiff_t>(k * n));
                std::swap(previous, next);
                continue;
            }
            auto q = arm->inverse_kinematics(target, previous);
            if (!q) {
                return fail(PlanningError::InverseKinematics,
                            "The arm cannot reach the path at " + metres(s) + " (out of reach or beyond the joint limits).");
            }
            if (!continuous(continuous, s - spline.h, previous, s, *q, 10)) {
                return fail(PlanningError::InverseKinematics,
                            "The path passes a singularity or needs a change of the arm's configuration at " + metres(s) + ".");
            }
            std::copy(q->begin(), q->end(), spline.y.begin() + static_cast<std::ptrdiff_t>(k * n));
            previous = std::move(*q);
        }
    }

    // 2. The followed joint path: the spline of the grid, its joins of
    // segments rounded by bridges no wider than needed for the velocity
    // (none, then wider ones up to kBridgeWidth), and the fastest constant
    // speed along it.
    Config vmax = arm->get_max_velocity(), amax = arm->get_max_acceleration(), jmax = arm->get_max_jerk();
    for (std::size_t j = 0; j < n; ++j) {
        vmax[j] *= kLimitMargin;
        amax[j] *= kLimitMargin;
        jmax[j] *= kLimitMargin;
    }
    const std::vector<double> exact = spline.y;
    SpanBounds span;
    double cap = 0.0;
    Config q(n), d1(n), d2(n);
    // The spline with bridges of at most `width`, and its speed cap.
    auto follow = [&](double width) {
        spline.y = exact;
        if (width > 0.0) round_joins(spline, walk, *arm, width);
        spline.fit();
        span.d1.resize(spline.steps * n);
        span.d2.resize(spline.steps * n);
        span.d3.resize(spline.steps * n);
        // The speed cap from the smallest ratios of limit to bound.
        double c1 = std::numeric_limits<double>::infinity(), c2 = c1, c3 = c1;
        for (std::size_t k = 0; k < spline.steps; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                double b1, b2, b3;
                spline.span_bounds(k, j, b1, b2, b3);
                span.d1[k * n + j] = b1;
                span.d2[k * n + j] = b2;
                span.d3[k * n + j] = b3;
                if (b1 > 0.0) c1 = std::min(c1, vmax[j] / b1);
                if (b2 > 0.0) c2 = std::min(c2, amax[j] / b2);
                if (b3 > 0.0) c3 = std::min(c3, jmax[j] / b3);
            }
        }
        cap = std::min({c1, std::sqrt(c2), std::cbrt(c3)});
    };
    // True when the followed path stays within the tolerance halfway between samples.
    auto close = [&] {
        for (std::size_t k = 0; k < spline.steps; ++k) {
            const double s = (static_cast<double>(k) + 0.5) * spline.h;
            spline.at(s, q, d1, d2);
            const Frame followed = arm->calculate_tcp(q), wanted_pose = walk.at(s);
            if (followed.translational_distance(wanted_pose) > kPathTolerance ||
                followed.angular_distance(wanted_pose) > kOrientationTolerance) {
                return false;
            }
        }
        return true;
    };
    {
        // The narrowest bridges fast enough for the velocity, else the
        // fastest; checked against the path only once chosen.
        std::vector<double> widths{0.0};
        if (motion.path.segments.size() > 1) {
            widths.insert(widths.end(), {kBridgeWidth / 8.0, kBridgeWidth / 4.0, kBridgeWidth / 2.0, kBridgeWidth});
        }
        std::vector<double> caps;
        for (double width : widths) {
            follow(width);
            caps.push_back(cap);
            if (cap >= motion.velocity) break;
        }
        std::vector<bool> refused(caps.size(), false);
        bool found = false;
        for (std::size_t attempt = 0; attempt < caps.size() && !found; ++attempt) {
            std::optional<std::size_t> pick;
            for (std::size_t i = 0; i < caps.size(); ++i) {
                if (refused[i]) continue;
                if (caps[i] >= motion.velocity) {
                    pick = i;
                    break;
                }
                if (!pick || caps[i] > caps[*pick]) pick = i;
            }
            if (*pick + 1 != caps.size() || attempt > 0) follow(widths[*pick]);  // else still the current one
            found = close();
            refused[*pick] = !found;
        }
        if (!found) {
            return fail(PlanningError::InverseKinematics,
                        "The joints cannot follow the path within 0.1 mm and 1 mrad (a turn the arm cannot make "
                        "smoothly enough).");
        }
    }

    // 3. The path velocity and the time law.
    double v = motion.velocity;
    if (v > cap) {
        if (!motion.soft_failure) {
            return fail(PlanningError::JointLimitsExceeded,
                        "The joints cannot follow the path at the velocity; at most " + metres(cap) +
                            "/s (soft_failure lowers it).");
        }
        v = kSoftShare * cap;
    }
    std::optional<otg::Result> law;
    for (int attempt = 0; attempt < 60 && !law; ++attempt) {
        law = time_law(span, n, spline.steps, spline.h, length, v, amax, jmax, delta_time_);
        if (!law) {
            if (!motion.soft_failure) {
                return fail(PlanningError::JointLimitsExceeded,
                            "The joints cannot speed up to the velocity within their limits (soft_failure lowers it).");
            }
            v *= kSoftStep;
        }
    }
    if (!law) return fail(PlanningError::JointLimitsExceeded, "No time parameterisation of the path keeps the joint limits.");

    // 4. Sampling, checked.
    std::optional<planning::SceneChecker> checker;
    if (motion.check_collision) {
        const auto world = collision_world(*env);
        std::optional<collision::Checker> with_moving;
        std::vector<planning::MovingRobot> moving;
        std::vector<std::shared_ptr<Robot>> all{robot};
        const auto robots = env->get_robots();
        for (const auto& entry : *dynamic_robot_trajectories_storage()) {
            if (!entry.robot || entry.trajectory.empty() || entry.robot == robot) continue;
            if (std::find(robots.begin(), robots.end(), entry.robot) == robots.end()) {
                return fail(PlanningError::NotSupported, "A robot of the dynamic robot trajectories is not in the environment.");
            }
            if (entry.trajectory.degrees_of_freedom != entry.robot->get_degrees_of_freedom()) {
                return fail(PlanningError::DegreesOfFreedom, "A dynamic robot trajectory does not fit its robot.");
            }
            all.push_back(entry.robot);
            moving.push_back({entry.trajectory, entry.time_offset});
        }
        if (!moving.empty()) with_moving.emplace(world, all);
        checker.emplace(bounds, pre_eps_collision,
                        std::optional<collision::Checker>(std::in_place, world, std::vector<std::shared_ptr<Robot>>{robot}),
                        std::move(with_moving), std::move(moving));
    }
    const double duration = law->duration;
    if (!(duration / delta_time_ <= static_cast<double>(kMaxSamples))) {
        return fail(PlanningError::NotSupported, "The motion is too slow to be sampled (more than 10 million steps).");
    }
    const std::size_t count = static_cast<std::size_t>(std::floor(duration / delta_time_ + 1e-9)) + 1;
    Trajectory trajectory = planning::reserved_trajectory(n, count + 1);
    std::vector<double> p(1), sd(1), sdd(1);
    Config last_checked;
    auto add = [&](double t) -> std::optional<PlanningError> {
        law->at_time(t, p, sd, sdd);
        const double s = std::clamp(p[0], 0.0, length);
        spline.at(s, q, d1, d2);
        if (t <= 0.0) q = q0;
        if (t >= duration) std::copy(spline.y.end() - static_cast<std::ptrdiff_t>(n), spline.y.end(), q.begin());
        if (!bounds.contains(q)) return failure(PlanningError::JointLimitsExceeded, "The path leaves the joint limits at " + metres(s) + ".");
        if (checker) {
            // Static scenes at the checker's joint resolution, moving robots at every sample.
            bool free = true;
            if (checker->time_dependent()) {
                free = checker->valid_at(q, t);
            } else if (last_checked.empty() || t >= duration || max_abs_difference(q, last_checked) >= 0.5 * checker->resolution) {
                free = checker->valid(q);
                last_checked = q;
            }
            if (!free) return failure(PlanningError::Collision, "The path collides with the environment at " + metres(s) + ".");
        }
        planning::append_path_sample(trajectory, t, duration, q, d1, d2, sd[0], sdd[0]);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (auto e = add(static_cast<double>(i) * delta_time_)) return done(std::unexpected(*e));
    }
    if (trajectory.times.back() < duration - 1e-12) {
        if (auto e = add(duration)) return done(std::unexpected(*e));
    }
    trajectory.duration = duration;
    trajectory.motion = motion.name;
    feasible_velocity = v;
    return done(std::move(trajectory));
}

}  // namespace tavrin
