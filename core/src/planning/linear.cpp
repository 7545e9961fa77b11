// Linear Cartesian motions and trajectory transfer (see tavrin/planner.hpp;
// the line follower: linear.hpp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "linear.hpp"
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

// Keeps only the code of `kind` and swaps in a text for this case, so callers can still tell
// errors apart by code while the message names what went wrong.
PlanningError failure(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

}  // namespace

Expected<Trajectory> Planner::plan(const LinearMotion& motion) {
    Request request = capture(false);
    return plan_linear(request, motion);
}

// Resolves both ends to a TCP pose, with joint values where known, then traces the joint path,
// times it and samples it under the checks. Each stage uses the result of the one before, and the
// first error ends the planning.
Expected<Trajectory> Planner::plan_linear(Request& request, const LinearMotion& motion) {
    // Each return below goes through here, so the time since `request.started` is recorded for
    // failures as well as successes.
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
        // The lookup reports failure by throwing, while this method reports through `Expected`;
        // the exception's text is carried over into the error.
        try {
            robot = env->get_robot("");
        } catch (const TavrinError& e) {
            return done(std::unexpected(failure(PlanningError::NotSupported,
                                                "Name the robot of the linear motion: " + e.message)));
        }
    }
    {
        const auto robots = env->get_robots();
        // Compares pointers, not names: a robot with the same name from another environment is
        // refused.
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
    // Seed for the inverse kinematics of a Cartesian start without a usable reference. An arm
    // whose position does not have `n` values gets the middle of its limits instead: -2 and 3 give
    // 0.5.
    const Config current = arm->current_position().size() == n ? arm->current_position() : [&] {
        Config mid(n);
        for (std::size_t j = 0; j < n; ++j) mid[j] = 0.5 * (low[j] + high[j]);
        return mid;
    }();

    // Start and goal: a joint position where one is given, and the TCP pose.
    struct End {
        // Empty for a Cartesian end. The start's is filled in by inverse kinematics before the
        // line is followed; a Cartesian goal stays empty, which leaves the final joint position to
        // the path.
        std::optional<Config> q;
        Frame pose;
        std::optional<Config> reference;
    };
    auto resolve = [&](const ExactPoint& point, const char* which) -> Expected<End> {
        const SingleRobotPoint* single = nullptr;
        // Declared outside the branches because `single` may point to it until `resolve` returns.
        SingleRobotPoint holder;
        if (const auto* multi = std::get_if<MultiRobotPoint>(&point)) {
            const auto it = multi->find(arm->name);
            // The map form is accepted only with exactly one entry, under this arm's name.
            if (multi->size() != 1 || it == multi->end()) {
                return std::unexpected(failure(PlanningError::WaypointRegionMismatch,
                                               std::string("The ") + which + " of a linear motion names other robots than its own."));
            }
            single = &it->second;
        } else {
            holder = std::visit(
                [](const auto& p) -> SingleRobotPoint {
                    using T = std::decay_t<decltype(p)>;
                    // Not reached at run time, since the map form was handled above, but the
                    // visitor must compile for each alternative and return the same type.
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
            // Infinities are refused here as well as NaN, before the values are compared with the
            // limits or given to the forward kinematics.
            for (double x : q) {
                if (!std::isfinite(x)) {
                    return std::unexpected(failure(PlanningError::DegreesOfFreedom, std::string("The ") + which + " holds a NaN."));
                }
            }
            if (!bounds.contains(q)) {
                // `which` selects the error code as well as the wording, so the literal "start"
                // passed by the caller must stay in step with this comparison.
                return std::unexpected(failure(std::string(which) == "start" ? PlanningError::JointLimitsExceeded
                                                                              : PlanningError::GoalOutsideLimits,
                                               std::string("The ") + which + " lies outside the joint limits."));
            }
            // The pose is computed from the joints, so the line begins or ends where this joint
            // position puts the TCP.
            return End{q, arm->calculate_tcp(q), std::nullopt};
        };
        if (const auto* q = std::get_if<std::vector<double>>(single)) return joint(*q);
        if (const auto* w = std::get_if<Waypoint>(single)) {
            // A waypoint may carry a velocity as long as each component is zero; an empty one
            // passes too.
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
    // The path is traced from a joint position, so a Cartesian start needs one now. Its own
    // reference is preferred as the seed if it has `n` values, and the choice made here decides
    // which arm configuration the whole line continues from.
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

    // Any value other than the two approximating modes counts as Never.
    const LinearApproximation mode = motion.approximation == LinearApproximation::NearSingularity ||
                                             motion.approximation == LinearApproximation::Always
                                         ? motion.approximation
                                         : LinearApproximation::Never;
    const planning::TcpLine line(start->pose, goal->pose);
    // A joint goal that differs from the start at the same pose is not standing still: it goes on
    // to `follow_line`, which requires the path to end at that goal.
    if (line.length() == 0.0 && line.angle() == 0.0 && (!goal->q || *goal->q == *start->q)) {
        // Nothing to move: the trajectory is the start state.
        Trajectory still(n);
        still.times = {0.0};
        still.positions = {*start->q};
        still.velocities = {Config(n, 0.0)};
        still.accelerations = {Config(n, 0.0)};
        still.motion = motion.name;
        return done(std::move(still));
    }

    auto path = planning::follow_line(*arm, line, *start->q, mode, goal->q);
    if (!path) return done(std::unexpected(path.error()));
    const auto law = planning::line_time_law(*path, *arm, delta_time_);
    if (!law) {
        return done(std::unexpected(failure(PlanningError::JointLimitsExceeded,
                                            "No time parameterisation of the line keeps the joint limits.")));
    }

    // The checker: limits, the environment's collision snapshot and the
    // robots with a dynamic trajectory at their state at each time.
    std::optional<planning::SceneChecker> checker;
    // With collisions ignored `checker` stays empty, and the sample check below tests the joint
    // limits alone. The world held by the request is used if there is one; otherwise it is built
    // from the environment.
    if (!motion.ignore_collisions) {
        auto made = planning::scene_checker(request.moving, request.eps_collision, *env,
                                            request.world ? request.world : collision_world(*env), {robot}, bounds,
                                            false);
        if (!made) return done(std::unexpected(made.error()));
        checker.emplace(std::move(*made));
    }
    planning::ArmKinematics kinematics(*arm);
    auto trajectory = planning::sample_line(
        kinematics, line, *path, *law, delta_time_, [&](const Config& q, double t) -> std::optional<PlanningError> {
            // Tested for each sample because samples fall between the path's nodes and are
            // corrected onto the line. Limits come first, so a sample that breaks both rules is
            // reported as a limit error.
            if (!bounds.contains(q)) return failure(PlanningError::JointLimitsExceeded, "The line leaves the joint limits.");
            if (checker && !checker->valid_at(q, t)) {
                return failure(PlanningError::Collision, "The line collides with the environment.");
            }
            return std::nullopt;
        });
    if (!trajectory) return done(std::unexpected(trajectory.error()));
    trajectory->motion = motion.name;
    return done(std::move(*trajectory));
}

// Solves the new arm's inverse kinematics for each sample's TCP pose and then derives the
// velocities and accelerations from the resulting positions. A single unreachable pose fails the
// whole transfer.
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
    // Empty means no seed: the first sample is then solved without one, and later samples use the
    // solution before them.
    Config reference = to->current_position().size() == n ? to->current_position() : Config{};
    for (std::size_t i = 0; i < trajectory.size(); ++i) {
        // Multiplying on the right applies the offset in the TCP's own frame: 0.1 m along z shifts
        // the target along the tool's z axis, however the tool is turned.
        const Frame target = from->calculate_tcp(trajectory.positions[i]) * offset;
        auto q = reference.empty() ? to->inverse_kinematics(target) : to->inverse_kinematics(target, reference);
        if (!q) {
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The new robot cannot reach a pose of the trajectory."));
        }
        // Seeding with the previous solution favours a nearby one for the next sample. The copy
        // must come before the move below, which empties `q`.
        reference = *q;
        out.positions.push_back(std::move(*q));
    }
    // Velocities and accelerations by differences over the sample times.
    auto differentiate = [&](const std::vector<Config>& x) {
        std::vector<Config> d(x.size(), Config(n, 0.0));
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Central difference inside, one-sided at the ends. Times 0, 0.1, 0.2 with positions
            // 0, 1, 4 give 1/0.1 = 10, 4/0.2 = 20 and 3/0.1 = 30.
            const std::size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 == x.size() ? i : i + 1;
            const double dt = out.times[hi] - out.times[lo];
            // Leaves zeros where no time passes, as with a single sample, where `lo` equals `hi`.
            // The negated test also skips a NaN.
            if (!(dt > 0.0)) continue;
            for (std::size_t j = 0; j < n; ++j) d[i][j] = (x[hi][j] - x[lo][j]) / dt;
        }
        return d;
    };
    out.velocities = differentiate(out.positions);
    // Needs the velocities from the line above. Differencing twice makes an inner acceleration
    // depend on positions up to two samples away; the velocities 10, 20, 30 over 0.1 s steps give
    // 100 throughout.
    out.accelerations = differentiate(out.velocities);
    return out;
}

}  // namespace tavrin
