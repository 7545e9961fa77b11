// Linear Cartesian motions and trajectory transfer (see tavrin/planner.hpp).
//
// A linear motion is planned on the path parameter s in [0, 1]: the TCP pose
// at s is start.interpolate(s, goal) (linear in position, slerp in rotation).
// 1. The joint path q(s) is sampled on a uniform grid (at most 5 mm and
//    0.02 rad of TCP motion per step) by inverse kinematics, each sample
//    seeded with the previous one. A step whose joint change does not shrink
//    when it is halved (down to 1/4096 of the step) is a branch jump: the
//    line cannot be followed continuously there.
// 2. Near-singular samples (see kSingularThreshold) are bridged, where the
//    approximation allows it, by a quintic in s that matches position, first
//    and second derivative of the exact path on both sides.
// 3. The derivatives q', q'', q''' of the joint path give constant limits of
//    the path parameter: |q'| V <= v_max, |q''| V^2 + |q'| A <= a_max,
//    |q'''| V^3 + 3 |q''| V A + |q'| J <= j_max per joint; the path parameter
//    then follows the time-optimal jerk-limited profile from rest to rest.
// 4. Every sampled state is checked against the joint limits and, unless
//    collisions are ignored, the environment.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "request.hpp"
#include "scene_checker.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/otg.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin {

namespace {

using Config = std::vector<double>;
using Clock = std::chrono::steady_clock;

// Smallest singular value of the TCP Jacobian (rows: translation in m/rad,
// rotation in rad/rad) below which a configuration counts as near-singular.
constexpr double kSingularThreshold = 0.01;
// Largest TCP step between grid samples.
constexpr double kGridStepTranslation = 0.005;  // [m]
constexpr double kGridStepRotation = 0.02;      // [rad]
// A step of the joint path below which it counts as continuous [rad].
constexpr double kContinuousStep = 0.02;
// Deviation of an approximated section from the line that Always accepts.
constexpr double kApproximationTolerance = 0.005;  // [m]
// Share of each joint limit used by the time parameterisation.
constexpr double kLimitMargin = 0.98;

PlanningError failure(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

double max_abs_difference(const Config& a, const Config& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

double smallest_singular_value(const RobotArm& arm, const Config& q) {
    const std::size_t n = q.size();
    const Frame f0 = arm.calculate_tcp(q);
    Eigen::MatrixXd jacobian(6, static_cast<Eigen::Index>(n));
    constexpr double h = 1e-7;
    Config qh = q;
    for (std::size_t j = 0; j < n; ++j) {
        qh[j] = q[j] + h;
        const Frame f = arm.calculate_tcp(qh);
        qh[j] = q[j];
        const Eigen::Vector3d dp = (f.translation() - f0.translation()) / h;
        const Eigen::AngleAxisd r(f.linear() * f0.linear().transpose());
        const Eigen::Vector3d dr = r.axis() * r.angle() / h;
        jacobian.block<3, 1>(0, static_cast<Eigen::Index>(j)) = dp;
        jacobian.block<3, 1>(3, static_cast<Eigen::Index>(j)) = dr;
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(jacobian);
    const auto& values = svd.singularValues();
    // An arm with fewer than six joints is judged on the directions it can move in.
    return values.size() == 0 ? 0.0 : values(values.size() - 1);
}

struct Line {
    Frame from, to;
    Frame at(double s) const { return from.interpolate(s, to); }
};

// Quintic in s on [s0, s1] with given value, first and second derivative at both ends.
struct Quintic {
    double s0{0.0}, length{1.0};
    std::array<double, 6> c{};

    Quintic(double a, double b, double p0, double v0, double a0, double p1, double v1, double a1) : s0(a), length(b - a) {
        const double T = length;
        v0 *= T;
        v1 *= T;
        a0 *= T * T;
        a1 *= T * T;
        c[0] = p0;
        c[1] = v0;
        c[2] = a0 / 2.0;
        c[3] = 10.0 * (p1 - p0) - 6.0 * v0 - 4.0 * v1 - 1.5 * a0 + 0.5 * a1;
        c[4] = -15.0 * (p1 - p0) + 8.0 * v0 + 7.0 * v1 + 1.5 * a0 - a1;
        c[5] = 6.0 * (p1 - p0) - 3.0 * (v0 + v1) - 0.5 * a0 + 0.5 * a1;
    }
    double operator()(double s) const {
        const double u = (s - s0) / length;
        return ((((c[5] * u + c[4]) * u + c[3]) * u + c[2]) * u + c[1]) * u + c[0];
    }
};

// The joint path of a line on a uniform grid of the path parameter.
struct JointPath {
    std::size_t steps{0};
    std::vector<Config> q, d1, d2, d3;
    //! Bridged intervals [grid index a, grid index b] and their quintics per joint.
    struct Bridge {
        std::size_t a, b;
        std::vector<Quintic> joints;
    };
    std::vector<Bridge> bridges;

    double h() const { return 1.0 / static_cast<double>(steps); }

    void differentiate() {
        const std::size_t m = q.size(), n = q.front().size();
        const double step = h();
        d1.assign(m, Config(n, 0.0));
        d2.assign(m, Config(n, 0.0));
        d3.assign(m, Config(n, 0.0));
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t lo = k == 0 ? 0 : k - 1, hi = k + 1 == m ? k : k + 1;
            for (std::size_t j = 0; j < n; ++j) {
                d1[k][j] = (q[hi][j] - q[lo][j]) / (static_cast<double>(hi - lo) * step);
            }
        }
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t lo = k == 0 ? 0 : k - 1, hi = k + 1 == m ? k : k + 1;
            for (std::size_t j = 0; j < n; ++j) {
                d2[k][j] = (d1[hi][j] - d1[lo][j]) / (static_cast<double>(hi - lo) * step);
            }
        }
        for (std::size_t k = 0; k + 1 < m; ++k) {
            for (std::size_t j = 0; j < n; ++j) d3[k][j] = (d2[k + 1][j] - d2[k][j]) / step;
        }
    }

    // First and second derivative at s, interpolated linearly on the grid.
    void derivatives(double s, Config& first, Config& second) const {
        const double x = std::clamp(s, 0.0, 1.0) * static_cast<double>(steps);
        const std::size_t k = std::min(static_cast<std::size_t>(x), steps - 1);
        const double u = x - static_cast<double>(k);
        const std::size_t n = q.front().size();
        first.resize(n);
        second.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            first[j] = d1[k][j] + u * (d1[k + 1][j] - d1[k][j]);
            second[j] = d2[k][j] + u * (d2[k + 1][j] - d2[k][j]);
        }
    }

    // The grid path at s, interpolated linearly.
    void position(double s, Config& out) const {
        const double x = std::clamp(s, 0.0, 1.0) * static_cast<double>(steps);
        const std::size_t k = std::min(static_cast<std::size_t>(x), steps - 1);
        const double u = x - static_cast<double>(k);
        out.resize(q.front().size());
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = q[k][j] + u * (q[k + 1][j] - q[k][j]);
    }

    const Bridge* bridge_at(double s) const {
        const double x = s * static_cast<double>(steps);
        for (const Bridge& b : bridges) {
            if (x > static_cast<double>(b.a) && x < static_cast<double>(b.b)) return &b;
        }
        return nullptr;
    }
};

// True when the joint path from qa (at sa) to qb (at sb) has no jump.
bool continuous(const RobotArm& arm, const Line& line, double sa, const Config& qa, double sb, const Config& qb,
                int depth) {
    const double d = max_abs_difference(qa, qb);
    if (d <= kContinuousStep) return true;
    if (depth == 0) return false;
    const double sm = 0.5 * (sa + sb);
    const auto qm = arm.inverse_kinematics(line.at(sm), qa);
    if (!qm) return false;
    return continuous(arm, line, sa, qa, sm, *qm, depth - 1) && continuous(arm, line, sm, *qm, sb, qb, depth - 1);
}

struct PathLimits {
    double velocity, acceleration, jerk;
};

// The fastest constant limits of the path parameter within the joint limits.
std::optional<otg::Result> time_law(const JointPath& path, const Robot& robot, double delta_time) {
    const std::size_t n = path.q.front().size();
    Config m1(n, 0.0), m2(n, 0.0), m3(n, 0.0);
    for (std::size_t k = 0; k < path.q.size(); ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            m1[j] = std::max(m1[j], std::abs(path.d1[k][j]));
            m2[j] = std::max(m2[j], std::abs(path.d2[k][j]));
            m3[j] = std::max(m3[j], std::abs(path.d3[k][j]));
        }
    }
    auto vmax = robot.get_max_velocity(), amax = robot.get_max_acceleration(), jmax = robot.get_max_jerk();
    for (std::size_t j = 0; j < n; ++j) {
        vmax[j] *= kLimitMargin;
        amax[j] *= kLimitMargin;
        jmax[j] *= kLimitMargin;
    }
    double top = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
        if (m1[j] > 0.0) top = std::min(top, vmax[j] / m1[j]);
    }
    if (!std::isfinite(top)) top = 1.0;  // the joints do not move at all
    std::optional<otg::Result> best;
    for (double f : {1.0, 0.85, 0.7, 0.55, 0.4, 0.25, 0.12, 0.05}) {
        const double v = f * top;
        for (double g : {0.9, 0.7, 0.5, 0.3, 0.1}) {
            double a = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < n; ++j) {
                if (m1[j] > 0.0) a = std::min(a, (amax[j] - m2[j] * v * v) / m1[j]);
                else if (m2[j] * v * v > amax[j]) a = -1.0;
            }
            if (!std::isfinite(a)) a = 10.0 * v;
            a *= g;
            if (!(a > 0.0)) continue;
            double jerk = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < n; ++j) {
                const double rest = jmax[j] - m3[j] * v * v * v - 3.0 * m2[j] * v * a;
                if (m1[j] > 0.0) jerk = std::min(jerk, rest / m1[j]);
                else if (rest < 0.0) jerk = -1.0;
            }
            if (!std::isfinite(jerk)) jerk = 100.0 * v;
            if (!(jerk > 0.0)) continue;
            otg::Input in;
            in.current_position = {0.0};
            in.target_position = {1.0};
            in.max_velocity = {v};
            in.max_acceleration = {a};
            in.max_jerk = {jerk};
            in.delta_time = delta_time;
            auto result = otg::calculate(in);
            if (result && (!best || result->duration < best->duration)) best = std::move(*result);
        }
    }
    return best;
}

// The checker of a single robot's plan: its limits, the collision snapshot,
// and the robots of the dynamic robot trajectories at their state at each
// time (the planned robot's own entries are left out, as in every plan).
Expected<planning::SceneChecker> scene_checker(std::shared_ptr<const collision::World> world,
                                               const std::vector<DynamicRobotTrajectory>& entries,
                                               double resolution, const Environment& env,
                                               const std::shared_ptr<Robot>& robot, const planning::Bounds& bounds) {
    std::vector<std::shared_ptr<Robot>> all{robot};
    std::vector<planning::MovingRobot> moving;
    const auto robots = env.get_robots();
    for (const auto& entry : entries) {
        if (!entry.robot || entry.trajectory.empty() || entry.robot == robot) continue;
        if (std::find(robots.begin(), robots.end(), entry.robot) == robots.end()) {
            return std::unexpected(failure(PlanningError::NotSupported,
                                           "A robot of the dynamic robot trajectories is not in the environment."));
        }
        if (entry.trajectory.degrees_of_freedom != entry.robot->get_degrees_of_freedom()) {
            return std::unexpected(failure(PlanningError::DegreesOfFreedom,
                                           "A dynamic robot trajectory does not fit its robot."));
        }
        all.push_back(entry.robot);
        moving.push_back({entry.trajectory, entry.time_offset});
    }
    std::optional<collision::Checker> with_moving;
    if (!moving.empty()) with_moving.emplace(world, all);
    return planning::SceneChecker(bounds, resolution,
                                  std::optional<collision::Checker>(std::in_place, world,
                                                                    std::vector<std::shared_ptr<Robot>>{robot}),
                                  std::move(with_moving), std::move(moving));
}

}  // namespace

Expected<Trajectory> Planner::plan(const LinearMotion& motion) {
    Request request = capture(false);
    return plan_linear(request, motion);
}

Expected<Trajectory> Planner::plan_linear(Request& request, const LinearMotion& motion) {
    auto done = [&](Expected<Trajectory> result) {
        record(std::chrono::duration<double>(Clock::now() - request.started).count(), {});
        return result;
    };
    const double delta_time_ = request.delta_time;
    const std::shared_ptr<Environment> env = request.environment;
    if (!env) return done(std::unexpected(failure(PlanningError::NotSupported, "The planner has no environment.")));

    // The robot: the motion's, else the environment's only one.
    std::shared_ptr<Robot> robot = motion.robot;
    if (!robot) {
        try {
            robot = env->get_robot("");
        } catch (const TavrinError& e) {
            return done(std::unexpected(failure(PlanningError::NotSupported,
                                                "Name the robot of the linear motion: " + e.message)));
        }
    }
    {
        const auto robots = env->get_robots();
        if (std::find(robots.begin(), robots.end(), robot) == robots.end()) {
            return done(std::unexpected(failure(PlanningError::NotSupported,
                                                "The motion's robot is not in the planner's environment.")));
        }
    }
    const auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
    if (!arm) {
        return done(std::unexpected(failure(PlanningError::NotSupported, "A linear motion needs a robot arm with kinematics.")));
    }
    const std::size_t n = arm->get_degrees_of_freedom();
    const Config low = arm->get_min_position(), high = arm->get_max_position();
    const planning::Bounds bounds{low, high};
    const Config current = arm->current_position().size() == n ? arm->current_position() : [&] {
        Config mid(n);
        for (std::size_t j = 0; j < n; ++j) mid[j] = 0.5 * (low[j] + high[j]);
        return mid;
    }();

    // Start and goal: a joint position where one is given, and the TCP pose.
    struct End {
        std::optional<Config> q;
        Frame pose;
        std::optional<Config> reference;
    };
    auto resolve = [&](const ExactPoint& point, const char* which) -> Expected<End> {
        const SingleRobotPoint* single = nullptr;
        SingleRobotPoint holder;
        if (const auto* multi = std::get_if<MultiRobotPoint>(&point)) {
            const auto it = multi->find(arm->name);
            if (multi->size() != 1 || it == multi->end()) {
                return std::unexpected(failure(PlanningError::WaypointRegionMismatch,
                                               std::string("The ") + which + " of a linear motion names other robots than its own."));
            }
            single = &it->second;
        } else {
            holder = std::visit(
                [](const auto& p) -> SingleRobotPoint {
                    using T = std::decay_t<decltype(p)>;
                    if constexpr (std::is_same_v<T, MultiRobotPoint>) return SingleRobotPoint{};
                    else return SingleRobotPoint(p);
                },
                point);
            single = &holder;
        }
        auto joint = [&](const Config& q) -> Expected<End> {
            if (q.size() != n) {
                return std::unexpected(failure(PlanningError::DegreesOfFreedom,
                                               std::string("The ") + which + " has the wrong number of joint values."));
            }
            for (double x : q) {
                if (!std::isfinite(x)) {
                    return std::unexpected(failure(PlanningError::DegreesOfFreedom, std::string("The ") + which + " holds a NaN."));
                }
            }
            if (!bounds.contains(q)) {
                return std::unexpected(failure(std::string(which) == "start" ? PlanningError::JointLimitsExceeded
                                                                              : PlanningError::GoalOutsideLimits,
                                               std::string("The ") + which + " lies outside the joint limits."));
            }
            return End{q, arm->calculate_tcp(q), std::nullopt};
        };
        if (const auto* q = std::get_if<std::vector<double>>(single)) return joint(*q);
        if (const auto* w = std::get_if<Waypoint>(single)) {
            for (double x : w->velocity) {
                if (x != 0.0) {
                    return std::unexpected(failure(PlanningError::NotSupported, "Linear motions start and end at rest."));
                }
            }
            return joint(w->position);
        }
        const auto& c = std::get<CartesianWaypoint>(*single);
        return End{std::nullopt, static_cast<const Frame&>(c.position), c.reference_config};
    };
    auto start = resolve(*motion.start, "start");
    if (!start) return done(std::unexpected(start.error()));
    auto goal = resolve(*motion.goal, "goal");
    if (!goal) return done(std::unexpected(goal.error()));
    if (!start->q) {
        const Config reference = start->reference && start->reference->size() == n ? *start->reference : current;
        start->q = arm->inverse_kinematics(start->pose, reference);
        if (!start->q) {
            return done(std::unexpected(failure(PlanningError::InverseKinematics, "The start pose has no inverse kinematics solution.")));
        }
    }
    for (const Frame* f : {&start->pose, &goal->pose}) {
        if (!f->matrix().allFinite()) {
            return done(std::unexpected(failure(PlanningError::InverseKinematics, "A pose of the linear motion is not finite.")));
        }
    }

    const LinearApproximation mode = motion.approximation == LinearApproximation::NearSingularity ||
                                             motion.approximation == LinearApproximation::Always
                                         ? motion.approximation
                                         : LinearApproximation::Never;
    const Line line{start->pose, goal->pose};
    const double distance = start->pose.translational_distance(goal->pose);
    const double angle = start->pose.angular_distance(goal->pose);

    if (distance == 0.0 && angle == 0.0 && (!goal->q || *goal->q == *start->q)) {
        // Nothing to move: the trajectory is the start state.
        Trajectory still(n);
        still.times = {0.0};
        still.positions = {*start->q};
        still.velocities = {Config(n, 0.0)};
        still.accelerations = {Config(n, 0.0)};
        still.motion = motion.name;
        return done(std::move(still));
    }

    // 1. The joint path on the grid.
    JointPath path;
    path.steps = std::max<std::size_t>(
        8, static_cast<std::size_t>(std::ceil(std::max(distance / kGridStepTranslation, angle / kGridStepRotation))));
    path.q.resize(path.steps + 1);
    path.q[0] = *start->q;
    std::vector<bool> exact(path.steps + 1, true);
    std::vector<bool> singular(path.steps + 1, false);
    singular[0] = smallest_singular_value(*arm, path.q[0]) < kSingularThreshold;
    for (std::size_t k = 1; k <= path.steps; ++k) {
        const double s = static_cast<double>(k) * path.h();
        const Config& previous = path.q[k - 1];
        auto q = arm->inverse_kinematics(line.at(s), previous);
        if (k == path.steps && goal->q) {
            if (q && max_abs_difference(*q, *goal->q) < 1e-6) q = goal->q;
        }
        if (!q) {
            if (mode == LinearApproximation::Never) {
                return done(std::unexpected(failure(PlanningError::InverseKinematics,
                                                    "The line leaves the reachable workspace or the joint limits.")));
            }
            q = previous;  // bridged below
            exact[k] = false;
        } else if (!continuous(*arm, line, s - path.h(), previous, s, *q, 12)) {
            if (mode == LinearApproximation::Never) {
                return done(std::unexpected(failure(PlanningError::InverseKinematics,
                                                    "The line passes a singularity or needs a change of the arm's "
                                                    "configuration.")));
            }
            exact[k] = false;
        }
        path.q[k] = *q;
        singular[k] = smallest_singular_value(*arm, path.q[k]) < kSingularThreshold;
        if (singular[k] && mode == LinearApproximation::Never) {
            return done(std::unexpected(failure(PlanningError::InverseKinematics, "The line passes a singularity.")));
        }
    }
    if (goal->q && max_abs_difference(path.q.back(), *goal->q) > 1e-6) {
        return done(std::unexpected(failure(PlanningError::InverseKinematics,
                                            "The goal configuration is not reached by following the line from the "
                                            "start; give the goal as a Cartesian waypoint.")));
    }

    // 2. Bridges over near-singular or discontinuous stretches.
    {
        std::vector<bool> bad(path.steps + 1, false);
        for (std::size_t k = 0; k <= path.steps; ++k) bad[k] = singular[k] || !exact[k];
        if (bad.front() || bad.back()) {
            return done(std::unexpected(failure(PlanningError::InverseKinematics,
                                                "The start or the goal of the line is at a singularity.")));
        }
        path.differentiate();
        std::size_t k = 0;
        while (k <= path.steps) {
            if (!bad[k]) {
                ++k;
                continue;
            }
            // Two exact samples of margin on each side, so the end derivatives are exact.
            std::size_t a = k, b = k;
            while (b <= path.steps && bad[b]) ++b;
            a = a >= 3 ? a - 3 : 0;
            b = std::min(path.steps, b + 2);
            if (a == 0 || b == path.steps) {
                return done(std::unexpected(failure(PlanningError::InverseKinematics,
                                                    "The line is near a singularity at its start or goal.")));
            }
            JointPath::Bridge bridge{a, b, {}};
            const double sa = static_cast<double>(a) * path.h(), sb = static_cast<double>(b) * path.h();
            for (std::size_t j = 0; j < n; ++j) {
                bridge.joints.emplace_back(sa, sb, path.q[a][j], path.d1[a][j], path.d2[a][j], path.q[b][j],
                                           path.d1[b][j], path.d2[b][j]);
            }
            for (std::size_t i = a + 1; i < b; ++i) {
                for (std::size_t j = 0; j < n; ++j) path.q[i][j] = bridge.joints[j](static_cast<double>(i) * path.h());
            }
            // The approximated stretch stays close to the line.
            const double tolerance = mode == LinearApproximation::Always ? kApproximationTolerance : 2.0 * kApproximationTolerance;
            for (std::size_t i = a + 1; i < b; ++i) {
                if (!bounds.contains(path.q[i])) {
                    return done(std::unexpected(failure(PlanningError::JointLimitsExceeded,
                                                        "The joint-space approximation leaves the joint limits.")));
                }
                const Frame f = arm->calculate_tcp(path.q[i]);
                if (f.translational_distance(line.at(static_cast<double>(i) * path.h())) > tolerance) {
                    return done(std::unexpected(failure(PlanningError::InverseKinematics,
                                                        "The joint-space approximation leaves the line by more than "
                                                        "its tolerance.")));
                }
            }
            path.bridges.push_back(std::move(bridge));
            k = b + 1;
        }
        if (!path.bridges.empty()) path.differentiate();
    }

    // 3. The time law of the path parameter.
    const auto law = time_law(path, *arm, delta_time_);
    if (!law) {
        return done(std::unexpected(failure(PlanningError::JointLimitsExceeded,
                                            "No time parameterisation of the line keeps the joint limits.")));
    }

    // 4. Sampling, checked.
    // The checker: limits, the environment's collision snapshot and the
    // robots with a dynamic trajectory at their state at each time.
    std::optional<planning::SceneChecker> checker;
    if (!motion.ignore_collisions) {
        auto made = scene_checker(request.world ? request.world : collision_world(*env), request.moving,
                                  request.eps_collision, *env, robot, bounds);
        if (!made) return done(std::unexpected(made.error()));
        checker.emplace(std::move(*made));
    }
    Trajectory trajectory(n);
    const double duration = law->duration;
    const std::size_t count = static_cast<std::size_t>(std::floor(duration / delta_time_ + 1e-9)) + 1;
    Config q = path.q.front(), first, second;
    std::vector<double> p(1), v(1), a(1);
    auto add = [&](double t) -> std::optional<PlanningError> {
        law->at_time(t, p, v, a);
        const double s = std::clamp(p[0], 0.0, 1.0);
        if (t >= duration) {
            q = path.q.back();
        } else if (t <= 0.0) {
            q = path.q.front();
        } else if (const auto* bridge = path.bridge_at(s)) {
            for (std::size_t j = 0; j < n; ++j) q[j] = bridge->joints[j](s);
        } else {
            // Seeded with the grid path at s, so a redundant arm keeps the
            // grid's joint path (whose derivatives give the velocities).
            path.position(s, q);
            auto solution = arm->inverse_kinematics(line.at(s), q);
            if (!solution) return failure(PlanningError::InverseKinematics, "The line has no inverse kinematics solution.");
            q = *solution;
        }
        if (!bounds.contains(q)) return failure(PlanningError::JointLimitsExceeded, "The line leaves the joint limits.");
        if (checker && !checker->valid_at(q, t)) return failure(PlanningError::Collision, "The line collides with the environment.");
        path.derivatives(s, first, second);
        Config velocity(n), acceleration(n);
        for (std::size_t j = 0; j < n; ++j) {
            velocity[j] = first[j] * v[0];
            acceleration[j] = second[j] * v[0] * v[0] + first[j] * a[0];
        }
        if (t <= 0.0 || t >= duration) {
            std::fill(velocity.begin(), velocity.end(), 0.0);
            std::fill(acceleration.begin(), acceleration.end(), 0.0);
        }
        trajectory.times.push_back(t);
        trajectory.positions.push_back(q);
        trajectory.velocities.push_back(std::move(velocity));
        trajectory.accelerations.push_back(std::move(acceleration));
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
    return done(std::move(trajectory));
}

Expected<Trajectory> Planner::transfer_trajectory(const Trajectory& trajectory, const std::shared_ptr<RobotArm>& from,
                                                  const std::shared_ptr<RobotArm>& to, const Frame& offset) const {
    if (!from || !to) {
        return std::unexpected(failure(PlanningError::NotSupported, "Transferring a trajectory needs both robot arms."));
    }
    if (trajectory.degrees_of_freedom != from->get_degrees_of_freedom()) {
        return std::unexpected(failure(PlanningError::DegreesOfFreedom,
                                       "The trajectory does not fit the robot it is transferred from."));
    }
    const std::size_t n = to->get_degrees_of_freedom();
    Trajectory out(n);
    out.motion = trajectory.motion;
    out.duration = trajectory.duration;
    out.times = trajectory.times;
    Config reference = to->current_position().size() == n ? to->current_position() : Config{};
    for (std::size_t i = 0; i < trajectory.size(); ++i) {
        const Frame target = from->calculate_tcp(trajectory.positions[i]) * offset;
        auto q = reference.empty() ? to->inverse_kinematics(target) : to->inverse_kinematics(target, reference);
        if (!q) {
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The new robot cannot reach a pose of the trajectory."));
        }
        reference = *q;
        out.positions.push_back(std::move(*q));
    }
    // Velocities and accelerations by differences over the sample times.
    auto differentiate = [&](const std::vector<Config>& x) {
        std::vector<Config> d(x.size(), Config(n, 0.0));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 == x.size() ? i : i + 1;
            const double dt = out.times[hi] - out.times[lo];
            if (!(dt > 0.0)) continue;
            for (std::size_t j = 0; j < n; ++j) d[i][j] = (x[hi][j] - x[lo][j]) / dt;
        }
        return d;
    };
    out.velocities = differentiate(out.positions);
    out.accelerations = differentiate(out.velocities);
    return out;
}

}  // namespace tavrin
