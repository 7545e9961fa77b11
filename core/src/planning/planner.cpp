/*
 * Turns planning requests into trajectories by copying the planner's settings into a Request,
 * resolving its points to joint-space vertices and connecting them with a search over a collision
 * checker. Point-to-point and Motion plans, blocking or in the background, meet in plan_request,
 * which resolves start, waypoints and goal, plans linear sections, solves and joins the pieces; a
 * LowLevelMotion skips the search and goes straight to otg::calculate. Background calls copy their
 * input and take the collision snapshot before they return, whereas blocking ones take it inside
 * plan_request. mutex_ guards the seed generator, the last results and the swap of the dynamic
 * trajectory list, while model_mutex_ guards the collision model that plans share.
 */
#include "tavrin/planner.hpp"

#include "async.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "linear.hpp"
#include "pipeline.hpp"
#include "request.hpp"
#include "scene_checker.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/low_level_motion.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/otg.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin {

namespace {

using planning::Config;
using planning::Vertex;
using Clock = std::chrono::steady_clock;

// Uses one control period as the time step, so a rate of 500 gives 0.002 s. A missing robot or a
// missing, zero, negative or non-finite rate falls back to 0.001 s, so the division can't yield a
// useless step.
double default_delta_time(const std::shared_ptr<Robot>& robot) {
    if (robot) {
        if (const auto rate = robot->get_control_rate(); rate && std::isfinite(*rate) && *rate > 0.0) {
            return 1.0 / *rate;
        }
    }
    return 0.001;
}

// Returns its argument so that it can stand in the constructor's initialiser list, where a zero,
// negative, infinite or NaN step ends the construction with an exception.
double checked_delta_time(double delta_time) {
    if (!(std::isfinite(delta_time) && delta_time > 0.0)) {
        std::ostringstream text;
        text << "delta_time must be a positive, finite time in seconds, not " << delta_time;
        throw TavrinError("planner", text.str());
    }
    return delta_time;
}

// The null test has to come before the environment is built, because the constructors that take a
// robot hand their argument straight to this function.
std::shared_ptr<Environment> environment_of(std::shared_ptr<Robot> robot) {
    if (!robot) throw TavrinError("planner", "a planner needs a robot, not an empty handle");
    return std::make_shared<Environment>(std::move(robot));
}

// Gives null for an environment without robots, which default_delta_time accepts. A null
// environment throws here, before the delegated constructor gets to make its own test.
std::shared_ptr<Robot> first_robot(const std::shared_ptr<Environment>& environment) {
    if (!environment) throw TavrinError("planner", "a planner needs an environment, not an empty handle");
    const auto robots = environment->get_robots();
    return robots.empty() ? nullptr : robots.front();
}

// Keeps just the code of `kind` and puts a description of the case at hand in place of its text,
// so callers can still tell errors apart by code.
PlanningError error(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

// The tuning of one request, checked.
std::optional<PlanningError> check_settings(const planning::SearchSettings& s, double collision) {
    auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
    if (!positive(s.steering)) return error(PlanningError::NotSupported, "pre_eps_steering must be positive and finite.");
    if (!positive(collision)) return error(PlanningError::NotSupported, "pre_eps_collision must be positive and finite.");
    // Negating the comparison makes NaN fail too, since NaN >= 0 is false; infinity passes.
    if (!(s.max_steps >= 0.0)) return error(PlanningError::NotSupported, "pre_max_steps must not be negative or NaN.");
    const auto& o = s.optimization;
    if (!(std::isfinite(o.initial_perturbation_scale) && o.initial_perturbation_scale >= 0.0) ||
        !(std::isfinite(o.perturbation_scale_change) && o.perturbation_scale_change >= 0.0) ||
        !(o.meaningful_loss_improvement >= 0.0)) {
        return error(PlanningError::NotSupported, "The perturbation settings must be finite and not negative.");
    }
    // An unset duration is skipped, and zero is a permitted budget.
    for (const auto& budget : {s.min_seconds, s.max_seconds}) {
        if (budget && !(std::isfinite(*budget) && *budget >= 0.0)) {
            return error(PlanningError::NotSupported,
                         "A calculation duration must be a finite, non-negative number of seconds.");
        }
    }
    return std::nullopt;
}

// The joint space of the planned robots, in order.
struct Space {
    std::vector<std::shared_ptr<Robot>> robots;
    std::vector<std::size_t> offsets;  // first joint of each robot
    planning::JointLimits limits;
    // Counted from the velocity limits, so the value grows while make_space is still appending
    // robots.
    std::size_t dof() const { return limits.max_velocity.size(); }
};

// Lays the joints of all robots end to end. Robots with 7 and 6 joints get the offsets 0 and 7,
// and dof() ends at 13.
Space make_space(std::vector<std::shared_ptr<Robot>> robots) {
    Space s;
    for (const auto& r : robots) {
        // Must be read before this robot's limits are appended: at this point dof() is the sum of
        // the earlier robots' joints, which is the index of this robot's first joint.
        s.offsets.push_back(s.dof());
        auto append = [](Config& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); };
        append(s.limits.min_position, r->get_min_position());
        append(s.limits.max_position, r->get_max_position());
        append(s.limits.max_velocity, r->get_max_velocity());
        append(s.limits.max_acceleration, r->get_max_acceleration());
        append(s.limits.max_jerk, r->get_max_jerk());
    }
    s.robots = std::move(robots);
    return s;
}


template <typename T>
using Result = std::expected<T, PlanningError>;

// Compares handles and not names, so another robot object with the same name doesn't count as
// present.
bool holds_robot(const Environment& env, const std::shared_ptr<Robot>& robot) {
    const auto robots = env.get_robots();
    return std::find(robots.begin(), robots.end(), robot) != robots.end();
}

// The robots a point names (a MultiRobotPoint), in the order of the names.
Result<std::vector<std::shared_ptr<Robot>>> named_robots(const Environment& env, const MultiRobotPoint& point) {
    std::vector<std::shared_ptr<Robot>> out;
    for (const auto& [name, unused] : point) {
        // The environment reports a name it can't resolve by throwing. The exception is turned
        // into an error value here because planning failures travel through the Expected result.
        try {
            out.push_back(env.get_robot(name));
        } catch (const TavrinError& e) {
            return std::unexpected(error(PlanningError::WaypointRegionMismatch,
                                         "The robot \"" + name + "\" of a MultiRobotPoint cannot be told apart "
                                         "in the environment: " + e.message));
        }
    }
    // Different names may lead to the same robot, and its joints would then stand twice in the
    // joint space. Each pair of handles is compared once.
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (out[i] == out[j]) {
                return std::unexpected(error(PlanningError::WaypointRegionMismatch,
                                             "Two names of a MultiRobotPoint give the same robot."));
            }
        }
    }
    return out;
}

// The planned robots of a request.
Result<std::vector<std::shared_ptr<Robot>>> planned_robots(const Environment& env, const MultiRobotPoint* start,
                                                           const MultiRobotPoint* goal,
                                                           const std::shared_ptr<Robot>& motion_robot) {
    // Points that name robots take precedence over the motion's robot. If only one of the two
    // points is a MultiRobotPoint, it alone decides which robots are planned.
    if (start || goal) {
        auto a = named_robots(env, start ? *start : *goal);
        if (!a) return a;
        if (start && goal) {
            auto b = named_robots(env, *goal);
            if (!b) return b;
            // Compares the handles one by one in name order, so start and goal must name the same
            // set of robots.
            if (*a != *b) {
                return std::unexpected(error(PlanningError::WaypointRegionMismatch,
                                             "Start and goal name different robots."));
            }
        }
        return a;
    }
    // Reached when neither end names robots. The robot must belong to the environment, because the
    // collision world is built from that environment's scene.
    if (motion_robot) {
        if (!holds_robot(env, motion_robot)) {
            return std::unexpected(error(PlanningError::NotSupported,
                                         "The motion's robot is not in the planner's environment."));
        }
        return std::vector<std::shared_ptr<Robot>>{motion_robot};
    }
    // With no robot named anywhere the choice is left to the environment, and its refusal becomes
    // a request to name one.
    try {
        return std::vector<std::shared_ptr<Robot>>{env.get_robot("")};
    } catch (const TavrinError& e) {
        return std::unexpected(error(PlanningError::NotSupported,
                                     "Name the robot to plan for (a motion's robot or a MultiRobotPoint): " + e.message));
    }
}

// Prescribes a standstill as a velocity or acceleration. This differs from nullopt, which leaves
// the state at a vertex open.
Config rest(std::size_t n) { return Config(n, 0.0); }

// Resolves points into vertices of the planned joint space.
struct Resolver {
    // The resolver only borrows these three objects, so they must outlive it. In plan_request all
    // of them are locals declared before it.
    const Space& space;
    const planning::Checker& checker;
    // The same generator later feeds the search, so each draw made while resolving a point shifts
    // the random sequence the search sees for a given seed.
    planning::Random& random;

    // A single-robot point for robot `index` of the space (the whole space when
    // it holds one robot). `pass_through`: a joint list gets no prescribed state.
    Result<Vertex> single(const SingleRobotPoint& point, std::size_t index, const Config& near, bool pass_through) {
        // This is the joint count of the one robot, which is smaller than space.dof() when several
        // robots are planned together.
        const std::size_t n = space.robots[index]->get_degrees_of_freedom();
        if (const auto* q = std::get_if<std::vector<double>>(&point)) {
            if (pass_through) return Vertex{*q, std::nullopt, std::nullopt};
            // The rest vectors take the list's own length and not n. A wrong count is therefore
            // carried along unchanged, and plan_request finds it for start and goal by comparing
            // sizes.
            return Vertex{*q, rest(q->size()), rest(q->size())};
        }
        if (const auto* w = std::get_if<Waypoint>(&point)) {
            // A Waypoint prescribes a state even when it is passed through: an empty velocity or
            // acceleration means rest, not "open".
            return Vertex{w->position, w->velocity.empty() ? rest(w->position.size()) : w->velocity,
                          w->acceleration.empty() ? rest(w->position.size()) : w->acceleration};
        }
        const auto& c = std::get<CartesianWaypoint>(point);
        const auto arm = std::dynamic_pointer_cast<RobotArm>(space.robots[index]);
        if (!arm) {
            return std::unexpected(error(PlanningError::NotSupported,
                                         "A Cartesian waypoint needs a robot arm with kinematics."));
        }
        // Velocity and acceleration are given as frames here, and the identity frame stands for no
        // motion. A moving Cartesian state is refused instead of being silently planned at rest.
        if (!c.velocity.isApprox(Frame::Identity()) || !c.acceleration.isApprox(Frame::Identity())) {
            return std::unexpected(error(PlanningError::NotSupported,
                                         "Cartesian waypoints are planned at rest; give a joint-space Waypoint "
                                         "for a moving state."));
        }
        auto solution = inverse_kinematics(*arm, c, index, near, n);
        if (!solution) return std::unexpected(PlanningError::InverseKinematics);
        // A Cartesian point is at rest whatever `pass_through` says, so one used as an
        // intermediate waypoint makes the robot stop there.
        return Vertex{*solution, rest(n), rest(n)};
    }

    // Collision-free inverse kinematics close to the reference (the
    // waypoint's, else `near`), trying further references spread over the
    // limits when the closest solution collides.
    std::optional<Config> inverse_kinematics(const RobotArm& arm, const CartesianWaypoint& c, std::size_t index,
                                             const Config& near, std::size_t n) {
        Config reference = c.reference_config.value_or(near);
        // A reference with the wrong number of joints is dropped in favour of `near`, because the
        // distance loop below reads n entries of it.
        if (reference.size() != n) reference = near;
        // The checker takes the joints of the whole space, so the solution of one arm can be
        // tested here only if that arm is the sole planned robot.
        auto free = [&](const Config& q) {
            if (space.robots.size() != 1) return true;  // checked with the whole point
            return checker.valid(q);
        };
        // The solution found from the reference itself wins outright if it is free; no random
        // numbers are drawn in that case.
        if (auto q = arm.inverse_kinematics(static_cast<const Frame&>(c.position), reference); q && free(*q)) return q;
        std::optional<Config> best;
        double best_distance = std::numeric_limits<double>::infinity();
        const auto low = arm.get_min_position(), high = arm.get_max_position();
        // Other seeds can lead the solver to other arm postures for the same pose. The loop
        // doesn't stop at the first hit, because a later attempt may lie closer to the reference.
        for (int attempt = 0; attempt < 24; ++attempt) {
            Config seed(n);
            for (std::size_t j = 0; j < n; ++j) seed[j] = random.uniform(low[j], high[j]);
            auto q = arm.inverse_kinematics(static_cast<const Frame&>(c.position), seed);
            if (!q || !free(*q)) continue;
            double d = 0.0;
            // The squared distance is enough for ranking, so no root is taken: joint differences
            // of 0.3 and 0.4 give 0.25, which orders the same way as 0.5.
            for (std::size_t j = 0; j < n; ++j) d += ((*q)[j] - reference[j]) * ((*q)[j] - reference[j]);
            if (d < best_distance) {
                best_distance = d;
                best = q;
            }
        }
        (void)index;
        // Empty if no attempt gave a free solution; single() then reports an inverse kinematics
        // error.
        return best;
    }

    // Brings a point of any exact form to one vertex over the whole space. A MultiRobotPoint is
    // joined from its robots' parts, a point for a lone robot goes through single(), and for
    // several robots a flat list or Waypoint must already cover all their joints.
    template <typename Variant>
    Result<Vertex> exact(const Variant& point, const Config& near, bool pass_through) {
        if (const auto* multi = std::get_if<MultiRobotPoint>(&point)) {
            // Velocity and acceleration start as present but empty lists, so that the parts can be
            // appended below without first testing for a value.
            Vertex out{{}, Config{}, Config{}};
            bool prescribed = false;
            std::vector<Vertex> parts;
            for (std::size_t i = 0; i < space.robots.size(); ++i) {
                // The planned robots were fixed by start, goal or motion, so a waypoint that names
                // fewer of them is refused here.
                const auto it = multi->find(space.robots[i]->name);
                if (it == multi->end()) {
                    return std::unexpected(error(PlanningError::WaypointRegionMismatch,
                                                 "A MultiRobotPoint does not name every planned robot."));
                }
                const std::size_t n = space.robots[i]->get_degrees_of_freedom();
                // Cuts this robot's joints out of the whole-space reference. With offset 7 and 6
                // joints it takes the elements 7 to 12; the upper end is capped at the size of
                // `near`.
                Config part_near(near.begin() + static_cast<std::ptrdiff_t>(space.offsets[i]),
                                 near.begin() + static_cast<std::ptrdiff_t>(std::min(near.size(), space.offsets[i] + n)));
                auto v = single(it->second, i, part_near, pass_through);
                if (!v) return v;
                // One part with a prescribed state makes the whole vertex prescribed, since a
                // vertex holds either a full velocity list or none.
                prescribed = prescribed || v->velocity.has_value();
                parts.push_back(std::move(*v));
            }
            for (auto& v : parts) {
                const std::size_t n = v.position.size();
                out.position.insert(out.position.end(), v.position.begin(), v.position.end());
                // Parts without a state of their own count as resting when they are joined. If no
                // part has one, these zeros are thrown away again below.
                const Config vel = v.velocity.value_or(rest(n)), acc = v.acceleration.value_or(rest(n));
                out.velocity->insert(out.velocity->end(), vel.begin(), vel.end());
                out.acceleration->insert(out.acceleration->end(), acc.begin(), acc.end());
            }
            // Happens for a pass-through point made up of joint lists alone; clearing both values
            // lets the search choose the speed at which it goes through.
            if (!prescribed) out.velocity = out.acceleration = std::nullopt;
            if (!pass_through && !out.velocity) out.velocity = out.acceleration = rest(out.position.size());
            return out;
        }
        if (space.robots.size() == 1) {
            return std::visit(
                [&](const auto& alternative) -> Result<Vertex> {
                    using T = std::decay_t<decltype(alternative)>;
                    // Keeps these alternatives out of the conversion to SingleRobotPoint in the
                    // other branch. A MultiRobotPoint has already been dealt with above.
                    if constexpr (std::is_same_v<T, MultiRobotPoint> || std::is_same_v<T, Region> ||
                                  std::is_same_v<T, CartesianRegion>) {
                        return std::unexpected(PlanningError::Internal);
                    } else {
                        return single(SingleRobotPoint(alternative), 0, near, pass_through);
                    }
                },
                point);
        }
        // A joint list or Waypoint of the whole space of several robots.
        if (const auto* q = std::get_if<std::vector<double>>(&point)) {
            if (pass_through) return Vertex{*q, std::nullopt, std::nullopt};
            return Vertex{*q, rest(q->size()), rest(q->size())};
        }
        if (const auto* w = std::get_if<Waypoint>(&point)) {
            return Vertex{w->position, w->velocity.empty() ? rest(w->position.size()) : w->velocity,
                          w->acceleration.empty() ? rest(w->position.size()) : w->acceleration};
        }
        // One TCP pose can't say which of the robots should reach it, so the caller has to assign
        // it by name.
        return std::unexpected(error(PlanningError::WaypointRegionMismatch,
                                     "A Cartesian waypoint cannot stand for several robots; use a MultiRobotPoint."));
    }

    // The collision-free point of a joint-space region nearest to `from`.
    Result<Vertex> region(const Region& r, const Config& from, const std::string& which = "goal") {
        const std::size_t n = space.dof();
        // An empty list means the region doesn't bound that quantity, and the caller's fallback
        // stands in for each joint.
        auto bound = [&](const std::vector<double>& b, std::size_t i, double fallback) {
            return b.empty() ? fallback : b[i];
        };
        // Position bounds must be empty or have one entry per joint, because `bound` indexes them
        // without a range test of its own.
        if ((!r.min_position.empty() && r.min_position.size() != n) ||
            (!r.max_position.empty() && r.max_position.size() != n)) {
            return std::unexpected(PlanningError::WaypointRegionMismatch);
        }
        Config low(n), high(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The region is cut down to the joint limits: a region of -4 to 1 with limits of -3 to
            // 3 leaves -3 to 1.
            low[i] = std::max(bound(r.min_position, i, -INFINITY), space.limits.min_position[i]);
            high[i] = std::min(bound(r.max_position, i, INFINITY), space.limits.max_position[i]);
            // Written as a negation so that a NaN bound also counts as an empty range. Later code
            // relies on low <= high, which std::clamp requires.
            if (!(low[i] <= high[i])) {
                // The same empty range gets a different code at each end: the goal has an error
                // kind of its own, a start counts as a joint limit violation.
                return std::unexpected(error(which == "goal" ? PlanningError::GoalOutsideLimits
                                                             : PlanningError::JointLimitsExceeded,
                                             "The " + which + " region has no point within the joint limits."));
            }
        }
        Config v(n, 0.0), a(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            // Picks the permitted velocity closest to zero: bounds of -1 to 1 give 0, 0.2 to 0.5
            // give 0.2, and -0.5 to -0.2 give -0.2. The inner max keeps the upper bound from
            // falling below the lower one, as when only a minimum of 0.2 is given and the maximum
            // defaults to 0.
            v[i] = std::clamp(0.0, bound(r.min_velocity, i, 0.0), std::max(bound(r.min_velocity, i, 0.0), bound(r.max_velocity, i, 0.0)));
            a[i] = std::clamp(0.0, bound(r.min_acceleration, i, 0.0), std::max(bound(r.min_acceleration, i, 0.0), bound(r.max_acceleration, i, 0.0)));
        }
        Config nearest(n);
        // Clamping each joint on its own gives the point of a box nearest to `from`, so no search
        // is needed unless this point collides.
        for (std::size_t i = 0; i < n; ++i) nearest[i] = std::clamp(from[i], low[i], high[i]);
        if (checker.valid(nearest)) return Vertex{nearest, v, a};
        std::optional<Config> best;
        double best_distance = INFINITY;
        Config q(n);
        // Samples the box evenly and keeps the closest free point. All rounds are run, so the
        // result is near `from` but not necessarily the nearest free point there is.
        for (int k = 0; k < 2000; ++k) {
            for (std::size_t i = 0; i < n; ++i) q[i] = random.uniform(low[i], high[i]);
            double d = 0.0;
            for (std::size_t i = 0; i < n; ++i) d += (q[i] - from[i]) * (q[i] - from[i]);
            // The cheap distance test comes first, so a sample that can't improve the result never
            // reaches the collision check.
            if (d < best_distance && checker.valid(q)) {
                best_distance = d;
                best = q;
            }
        }
        if (!best) {
            return std::unexpected(error(PlanningError::PathNotFound, "The " + which + " region has no collision-free point."));
        }
        return Vertex{*best, v, a};
    }

    // A Cartesian region of a single arm: the collision-free inverse
    // kinematics of the region's pose nearest to the TCP at `from` (position,
    // yaw and roll clamped into the bounds, pitch kept), else of the sampled
    // pose in the region whose solution lies nearest to `from`. At rest.
    Result<Vertex> cartesian_region(const CartesianRegion& r, const Config& from, const std::string& which) {
        // With several robots the arm stays null as well, so both unsupported cases end in the
        // same error.
        const auto arm = space.robots.size() == 1 ? std::dynamic_pointer_cast<RobotArm>(space.robots.front()) : nullptr;
        if (!arm) {
            return std::unexpected(error(PlanningError::NotSupported,
                                         "A Cartesian region stands for a single robot arm with kinematics."));
        }
        const std::size_t n = space.dof();
        // Fixes the coordinate order x, y, z, gamma, alpha that the arrays below share. Pitch has
        // no bound, which is why there are five entries and not six.
        auto bounds_of = [](const CartesianRegionBound& b) { return std::array<double, 5>{b.x, b.y, b.z, b.gamma, b.alpha}; };
        auto admits = [](const std::array<double, 5>& lo, const std::array<double, 5>& hi, double x) {
            for (std::size_t i = 0; i < 5; ++i) {
                if (!(lo[i] <= x && x <= hi[i])) return false;
            }
            return true;
        };
        // The region is reached at rest, so zero must lie within the velocity and acceleration
        // bounds of each coordinate.
        if (!admits(bounds_of(r.min_velocity), bounds_of(r.max_velocity), 0.0) ||
            !admits(bounds_of(r.min_acceleration), bounds_of(r.max_acceleration), 0.0)) {
            return std::unexpected(error(PlanningError::NotSupported,
                                         "Cartesian regions are planned at rest; the " + which +
                                             " region's velocity or acceleration bounds exclude rest."));
        }
        const auto lo = bounds_of(r.min_position), hi = bounds_of(r.max_position);
        for (std::size_t i = 0; i < 5; ++i) {
            // Catches reversed and NaN bounds before std::clamp and the sampling below use them.
            if (!(lo[i] <= hi[i])) {
                return std::unexpected(error(PlanningError::InverseKinematics, "The " + which + " Cartesian region is empty."));
            }
        }
        // The pose of the region nearest to the TCP at `from`, as x, y, z,
        // gamma (yaw), alpha (roll) relative to the region's origin.
        const auto e = (r.origin.inverse() * arm->calculate_tcp(from)).to_euler();  // x y z roll pitch yaw
        // The region sets no bound on pitch, so the value at `from` is kept for the nearest pose
        // and for each sampled one.
        const double pitch = e[4];
        // Reorders the Euler values into the bounds' order: index 5 is yaw and goes to gamma,
        // index 3 is roll and goes to alpha.
        std::array<double, 5> nearest{e[0], e[1], e[2], e[5], e[3]};
        for (std::size_t i = 0; i < 5; ++i) nearest[i] = std::clamp(nearest[i], lo[i], hi[i]);
        auto pose = [&](const std::array<double, 5>& v) {
            // Undoes the reordering above: roll is v[4] and yaw is v[3]. The region's origin is
            // multiplied on the left, because the bounds are relative to it.
            return Frame(r.origin * Frame::from_euler(v[0], v[1], v[2], v[4], pitch, v[3]));
        };
        // A reference with the wrong joint count is ignored. It only steers the solver; the
        // distances below are measured from `from`.
        const Config reference = r.reference_config && r.reference_config->size() == n ? *r.reference_config : from;
        auto free = [&](const std::optional<Config>& q) { return q && checker.valid(*q); };
        // The nearest pose is tried first and returned without any random draw if its solution is
        // free.
        if (auto q = arm->inverse_kinematics(pose(nearest), reference); free(q)) return Vertex{*q, rest(n), rest(n)};
        // Sampled poses: bounded coordinates drawn within their bounds, the
        // others kept at the nearest pose's.
        std::optional<Config> best;
        double best_distance = INFINITY;
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::array<double, 5> v = nearest;
            for (std::size_t i = 0; i < 5; ++i) {
                // Only a coordinate that is bounded on both sides can be drawn evenly. One with an
                // infinite side stays at the nearest pose's value, which the clamp has already put
                // within its bounds.
                if (std::isfinite(lo[i]) && std::isfinite(hi[i])) v[i] = random.uniform(lo[i], hi[i]);
            }
            auto q = arm->inverse_kinematics(pose(v), reference);
            if (!free(q)) continue;
            // Compares solutions by joint distance and not by TCP distance, so the winner is the
            // posture that is closest to `from` in joint space.
            double d = 0.0;
            for (std::size_t j = 0; j < n; ++j) d += ((*q)[j] - from[j]) * ((*q)[j] - from[j]);
            if (d < best_distance) {
                best_distance = d;
                best = q;
            }
        }
        if (!best) {
            return std::unexpected(error(PlanningError::InverseKinematics,
                                         "The " + which + " Cartesian region has no collision-free inverse kinematics solution."));
        }
        return Vertex{*best, rest(n), rest(n)};
    }
};
}  // namespace

// Prepares up to two collision checkers, one for the planned robots alone and one that also holds
// the robots following a dynamic trajectory. If collisions are ignored neither is built, and
// `world` may then be null because nothing here reads it.
Expected<planning::SceneChecker> planning::scene_checker(const std::vector<DynamicRobotTrajectory>& dynamic,
                                                         double resolution, const Environment& env,
                                                         std::shared_ptr<const collision::World> world,
                                                         const std::vector<std::shared_ptr<Robot>>& robots,
                                                         const Bounds& bounds, bool ignore_collisions) {
    std::optional<collision::Checker> planned, with_moving;
    std::vector<MovingRobot> moving;
    if (!ignore_collisions) {
        planned.emplace(world, robots);
        // The planned robots come first and the moving ones follow. `all` and `moving` grow
        // together, so entry k of `moving` belongs to the robot at robots.size() + k.
        std::vector<std::shared_ptr<Robot>> all = robots;
        for (const auto& entry : dynamic) {
            // An entry without a robot or with an empty trajectory is treated as absent, not as an
            // error.
            if (!entry.robot || entry.trajectory.empty()) continue;
            // A robot that is being planned can't also follow a given trajectory in the same
            // scene, so its entry is left out.
            if (std::find(robots.begin(), robots.end(), entry.robot) != robots.end()) continue;
            if (!holds_robot(env, entry.robot)) {
                return std::unexpected(error(PlanningError::NotSupported,
                                             "A robot of the dynamic robot trajectories is not in the environment."));
            }
            // The trajectory's samples supply this robot's joints in the joint checker, so both
            // must have the same number of joints.
            if (entry.trajectory.degrees_of_freedom != entry.robot->get_degrees_of_freedom()) {
                return std::unexpected(error(PlanningError::DegreesOfFreedom,
                                             "A dynamic robot trajectory does not fit its robot."));
            }
            all.push_back(entry.robot);
            moving.push_back({entry.trajectory, entry.time_offset});
        }
        // Built only if something moves; otherwise the checker for the planned robots covers the
        // whole scene.
        if (!moving.empty()) with_moving.emplace(world, all);
    }
    return SceneChecker(bounds, resolution, std::move(planned), std::move(with_moving), std::move(moving));
}

Planner::Planner(std::shared_ptr<Environment> environment, double delta_time)
    : environment(std::move(environment)),
      delta_time_(checked_delta_time(delta_time)),
      seeds_(std::random_device{}()),
      dynamic_robot_trajectories_(std::make_shared<std::vector<DynamicRobotTrajectory>>()) {
    // The parameter has the same name as the member and was moved from in the initialiser list, so
    // the test has to go through this->.
    if (!this->environment) throw TavrinError("planner", "a planner needs an environment, not an empty handle");
}

// Passes the environment by copy, because the order in which the two arguments are evaluated is
// open and a move could empty the handle before first_robot reads it.
Planner::Planner(std::shared_ptr<Environment> environment)
    : Planner(environment, default_delta_time(first_robot(environment))) {}

Planner::Planner(std::shared_ptr<Robot> robot, double delta_time)
    : Planner(environment_of(robot), delta_time) {}

// The robot is needed twice, once for its new environment and once for its control rate, so it is
// copied here and not moved.
Planner::Planner(std::shared_ptr<Robot> robot)
    : Planner(environment_of(robot), default_delta_time(robot)) {}

Planner::~Planner() = default;

// Plans in the background write this value through record(), hence the lock even for a single
// number.
double Planner::last_calculation_duration() const {
    std::lock_guard lock(mutex_);
    return last_calculation_duration_;
}

// Returns a copy made under the lock, so the caller's list stays the same when a later plan
// records its own.
std::vector<std::vector<double>> Planner::last_intermediate_positions() const {
    std::lock_guard lock(mutex_);
    return last_intermediate_positions_;
}

const std::vector<DynamicRobotTrajectory>& Planner::dynamic_robot_trajectories() const {
    return *dynamic_robot_trajectories_;
}

// The reference leads into the list that is current now. set_dynamic_robot_trajectories swaps in
// another list, so fetch the reference again afterwards or hold the shared storage to keep the old
// one alive.
std::vector<DynamicRobotTrajectory>& Planner::dynamic_robot_trajectories() { return *dynamic_robot_trajectories_; }

void Planner::set_dynamic_robot_trajectories(std::vector<DynamicRobotTrajectory> entries) {
    // A new list replaces the old one instead of overwriting its contents, so anyone who still
    // holds the old storage keeps an unchanged list.
    auto storage = std::make_shared<std::vector<DynamicRobotTrajectory>>(std::move(entries));
    std::lock_guard lock(mutex_);
    dynamic_robot_trajectories_ = std::move(storage);
}

std::shared_ptr<std::vector<DynamicRobotTrajectory>> Planner::dynamic_robot_trajectories_storage() const {
    std::lock_guard lock(mutex_);
    return dynamic_robot_trajectories_;
}

void Planner::set_seed(std::optional<unsigned int> seed) {
    std::lock_guard lock(mutex_);
    // Without a seed the generator is started from the random device. With one, the sequence of
    // per-plan seeds repeats, provided the plans are requested in the same order.
    seeds_.seed(seed ? *seed : std::random_device{}());
}

// Each call advances the generator, so two plans after the same set_seed differ from each other,
// yet the pair repeats on the next run.
std::uint64_t Planner::next_plan_seed() {
    std::lock_guard lock(mutex_);
    return seeds_();
}

// Duration and intermediate positions change under one lock. With plans running in parallel, the
// one that finishes last determines what is reported.
void Planner::record(double seconds, std::vector<std::vector<double>> intermediate) {
    std::lock_guard lock(mutex_);
    last_calculation_duration_ = seconds;
    last_intermediate_positions_ = std::move(intermediate);
}

// Brings the shared collision model in line with the environment and returns a snapshot of it,
// which a plan can hold while the model is updated for the next one.
std::shared_ptr<const collision::World> Planner::collision_world(const Environment& env) {
    Environment::Snapshot scene = env.snapshot();
    std::vector<std::shared_ptr<Obstacle>> obstacles;
    obstacles.reserve(scene.obstacles.size());
    for (auto& o : scene.obstacles) {
        // Moving the obstacle is fine because the scene is this function's own copy. Obstacles
        // that aren't meant for collision never enter the model.
        if (o.for_collision) obstacles.push_back(std::make_shared<Obstacle>(std::move(o)));
    }
    // The lock lasts until the snapshot has been taken; otherwise another plan could change the
    // margin, robots or obstacles between these steps.
    std::lock_guard lock(model_mutex_);
    if (!model_) model_ = std::make_unique<collision::Model>();
    model_->set_safety_margin(scene.safety_margin);
    model_->set_robots(scene.robots);
    for (const auto& robot : scene.robots) {
        const auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
        // The position is handed on only when it has one value per joint; an arm whose position
        // isn't set in full is skipped.
        if (arm && arm->current_position().size() == arm->get_degrees_of_freedom()) {
            model_->update_joint_position(robot, arm->current_position());
        }
    }
    model_->set_obstacles(obstacles);
    return model_->snapshot();
}

// Throws for each name without looking it up, so callers must be ready for the exception and not
// for a null planner.
std::shared_ptr<Planner> Planner::load_from_orbane(const std::string& name) {
    throw TavrinLoadProjectError(
        "project", "cannot load the Orbane project \"" + name +
                       "\": the Orbane project service cannot be reached from this library; "
                       "load a project file with load_from_project_file instead");
}

}  // namespace tavrin

// ---------------------------------------------------------------------------
namespace tavrin {

// Copies each setting into the request, so changing the planner's fields afterwards doesn't affect
// a plan that already runs in the background.
Planner::Request Planner::capture(bool with_seed) {
    Request r;
    // Taken first, so that the measured duration and the time budget also include the capture, the
    // snapshot and any wait for a worker.
    r.started = Clock::now();
    r.environment = environment;
    // Copies the list itself and not just its handle, which gives the request trajectories of its
    // own.
    r.moving = *dynamic_robot_trajectories_storage();
    r.settings.steering = pre_eps_steering;
    r.settings.max_steps = pre_max_steps;
    r.settings.shortcut_steps = pre_optimization_steps;
    r.settings.optimization.initial_perturbation_scale = initial_perturbation_scale;
    r.settings.optimization.perturbation_change_steps = perturbation_change_steps;
    r.settings.optimization.perturbation_scale_change = perturbation_scale_change;
    r.settings.optimization.max_optimization_steps = max_optimization_steps;
    r.settings.optimization.max_break_steps = max_break_steps;
    r.settings.optimization.meaningful_loss_improvement = meaningful_loss_improvement;
    // Assigned only if the planner has a value; otherwise the request keeps the default of its own
    // settings.
    if (min_calculation_duration) r.settings.min_seconds = *min_calculation_duration;
    if (max_calculation_duration) r.settings.max_seconds = *max_calculation_duration;
    r.eps_collision = pre_eps_collision;
    r.delta_time = delta_time_;
    // Drawing a seed advances the shared generator. A caller that needs no randomness passes false
    // and so leaves the seeds of later plans as they were.
    if (with_seed) r.seed = next_plan_seed();
    return r;
}

Expected<Trajectory> Planner::plan(const Point& start, const Point& goal) {
    // The request carries no collision world here, so plan_request takes the snapshot itself.
    Request request = capture();
    return plan_request(request, start, goal, nullptr);
}

Expected<Trajectory> Planner::plan(const Motion& motion, const std::optional<ExactPoint>& start,
                                   const std::optional<ExactPoint>& goal) {
    Request request = capture();
    // An exact point is also a valid Point, but the two are different variant types, so the value
    // has to be unpacked and wrapped again.
    auto widen = [](const ExactPoint& p) {
        return std::visit([](const auto& alternative) { return Point(alternative); }, p);
    };
    // A start or goal passed to the call overrides the one stored in the motion.
    const Point s = start ? widen(*start) : *motion.start;
    const Point g = goal ? widen(*goal) : *motion.goal;
    return plan_request(request, s, g, &motion);
}

// Runs a captured request from the settings check to the finished trajectory. The order matters:
// the robots fix the joint space, the checker is needed to resolve points, the goal is resolved
// near the last waypoint, and the linear sections then move the two ends between which the search
// plans.
Expected<Trajectory> Planner::plan_request(Request& request, const Point& start, const Point& goal,
                                           const Motion* motion) {
    // Each return of this function goes through here, so a failed plan records its duration too,
    // with an empty list of intermediate positions. An exception bypasses it.
    auto done = [&](Expected<Trajectory> result, std::vector<std::vector<double>> intermediate) {
        record(std::chrono::duration<double>(Clock::now() - request.started).count(), std::move(intermediate));
        return result;
    };
    if (auto e = check_settings(request.settings, request.eps_collision)) return done(std::unexpected(*e), {});
    if (!request.environment) {
        return done(std::unexpected(error(PlanningError::NotSupported, "The planner has no environment.")), {});
    }
    const Environment& env = *request.environment;

    const MultiRobotPoint* start_multi = std::get_if<MultiRobotPoint>(&start);
    const MultiRobotPoint* goal_multi = std::get_if<MultiRobotPoint>(&goal);
    auto robots = planned_robots(env, start_multi, goal_multi, motion ? motion->robot : nullptr);
    if (!robots) return done(std::unexpected(robots.error()), {});
    Space space = make_space(*robots);
    const std::size_t n = space.dof();

    // The checker: limits and the environment's collision snapshot; robots
    // with a dynamic trajectory at their state at each time.
    const bool ignore = motion && motion->ignore_collisions;
    planning::Bounds bounds{space.limits.min_position, space.limits.max_position};
    // Uses the world captured by a background call if there is one, else takes a snapshot now.
    // Ignoring collisions passes null, which scene_checker accepts in that case.
    auto made = planning::scene_checker(request.moving, request.eps_collision, env, ignore ? nullptr : (request.world ? request.world : collision_world(env)), space.robots, bounds,
                                        ignore);
    if (!made) return done(std::unexpected(made.error()), {});
    planning::SceneChecker& checker = *made;
    // Seeded from the request and not from the planner, so plans that run at the same time don't
    // disturb each other's random sequence.
    planning::Random random(request.seed);

    // Start, waypoints, goal.
    Resolver resolve{space, checker, random};
    const Config current = [&] {
        Config q;
        for (const auto& r : space.robots) {
            if (const auto arm = std::dynamic_pointer_cast<RobotArm>(r); arm && arm->current_position().size() == r->get_degrees_of_freedom()) {
                q.insert(q.end(), arm->current_position().begin(), arm->current_position().end());
            } else {
                // Without a full current position the middle of the limits serves as the
                // reference: limits of -3 and 1 give -1.
                const auto low = r->get_min_position(), high = r->get_max_position();
                for (std::size_t j = 0; j < low.size(); ++j) q.push_back(0.5 * (low[j] + high[j]));
            }
        }
        return q;
    }();
    // Where the robot stands, for a region as start: a single arm's current
    // position, else its default position.
    const Config here = [&] {
        // The result can differ from `current` only for a single arm that lacks a full current
        // position but has a default one.
        if (const auto arm = std::dynamic_pointer_cast<RobotArm>(space.robots.front()); arm && space.robots.size() == 1) {
            if (arm->current_position().size() == n) return arm->current_position();
            if (arm->default_position.size() == n) return arm->default_position;
        }
        return current;
    }();
    planning::Problem problem;
    problem.limits = space.limits;
    problem.delta_time = request.delta_time;
    problem.settings = request.settings;
    // A region is resolved near `region_near`, any other point near `near`.
    auto vertex_of = [&](const Point& point, const Config& region_near, const Config& near,
                         const std::string& which) {
        return std::visit(
            [&](const auto& p) -> Expected<Vertex> {
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Region>) {
                    return resolve.region(p, region_near, which);
                } else if constexpr (std::is_same_v<T, CartesianRegion>) {
                    return resolve.cartesian_region(p, region_near, which);
                } else {
                    // Passing false means that a plain joint list as start or goal prescribes rest
                    // there.
                    return resolve.exact(ExactPoint(p), near, false);
                }
            },
            point);
    };
    auto start_vertex = vertex_of(start, here, current, "start");
    if (!start_vertex) return done(std::unexpected(start_vertex.error()), {});
    // Must come before the start is used as a reference for waypoints and goal, since the resolver
    // slices and indexes it by the joints of the space.
    if (start_vertex->position.size() != n) return done(std::unexpected(PlanningError::DegreesOfFreedom), {});
    problem.start = *start_vertex;

    if (motion) {
        for (const ExactPoint& w : *motion->waypoints) {
            // Each waypoint is resolved near the start and not near the waypoint before it.
            // Passing true lets plain joint lists be crossed without stopping.
            auto v = resolve.exact(w, problem.start.position, true);
            if (!v) return done(std::unexpected(v.error()), {});
            problem.waypoints.push_back(std::move(*v));
        }
    }
    // The robot arrives from the last waypoint, so the goal is resolved near that one, or near the
    // start if there are none. This is a reference into `problem`, so it must be used before a
    // retraction replaces the start.
    const Config& toward = problem.waypoints.empty() ? problem.start.position : problem.waypoints.back().position;
    Expected<Vertex> goal_vertex = vertex_of(goal, toward, toward, "goal");
    if (!goal_vertex) return done(std::unexpected(goal_vertex.error()), {});
    if (goal_vertex->position.size() != n) return done(std::unexpected(PlanningError::DegreesOfFreedom), {});
    problem.goal = *goal_vertex;

    // Linear sections: the retraction leaves the start and the approach
    // reaches the goal on TCP lines (see linear.hpp), each from rest to rest;
    // the search plans between the retraction's end and the approach's start.
    std::optional<Trajectory> retraction, approach;
    const bool sections = motion && (motion->linear_retraction->has_value() || motion->linear_approach->has_value());
    // Builds a check for a section that begins `offset` seconds into the whole trajectory: with an
    // offset of 2.5, a sample at 0.4 is tested against the moving robots at 2.9. The offset is
    // captured by value because the returned check outlives this call.
    auto section_check = [&](double offset) -> planning::SampleCheck {
        return [&checker, &bounds, offset](const Config& q, double t) -> std::optional<PlanningError> {
            // The limits are tested first, so a configuration that violates both is reported as a
            // limit violation.
            if (!bounds.contains(q)) return error(PlanningError::JointLimitsExceeded, "A linear section leaves the joint limits.");
            if (!checker.valid_at(q, t + offset)) return error(PlanningError::Collision, "A linear section collides.");
            return std::nullopt;
        };
    };
    if (sections) {
        const auto arm = space.robots.size() == 1 ? std::dynamic_pointer_cast<RobotArm>(space.robots.front()) : nullptr;
        if (!arm) {
            return done(std::unexpected(error(PlanningError::NotSupported,
                                              "Linear sections need a single robot arm with kinematics.")), {});
        }
        // A missing velocity or acceleration counts as rest, whereas a given one has to be exactly
        // zero in each joint.
        auto at_rest = [](const Vertex& v) {
            auto zero = [](const std::optional<Config>& x) {
                return !x || std::all_of(x->begin(), x->end(), [](double y) { return y == 0.0; });
            };
            return zero(v.velocity) && zero(v.acceleration);
        };
        if (motion->linear_retraction->has_value()) {
            if (!at_rest(problem.start)) {
                return done(std::unexpected(error(PlanningError::NotSupported, "A linear retraction starts at rest.")), {});
            }
            // The false marks a section that leaves the given position, where the approach below
            // passes true. The offset is zero because the retraction opens the trajectory.
            auto r = planning::plan_section(*arm, problem.start.position, **motion->linear_retraction, false,
                                            request.delta_time, motion->cartesian_tcp_speed_cutoff, section_check(0.0));
            if (!r) return done(std::unexpected(r.error()), {});
            retraction = std::move(*r);
            // From here on the search starts where the retraction ends, again at rest, so the two
            // pieces join without a jump in velocity.
            problem.start = Vertex{retraction->positions.back(), rest(n), rest(n)};
        }
        if (motion->linear_approach->has_value()) {
            if (!at_rest(problem.goal)) {
                return done(std::unexpected(error(PlanningError::NotSupported, "A linear approach ends at rest.")), {});
            }
            // Checked against the scene now; against the moving robots once
            // its start time is known.
            auto r = planning::plan_section(*arm, problem.goal.position, **motion->linear_approach, true,
                                            request.delta_time, motion->cartesian_tcp_speed_cutoff,
                                            [&](const Config& q, double) -> std::optional<PlanningError> {
                                                if (!bounds.contains(q)) {
                                                    return error(PlanningError::JointLimitsExceeded,
                                                                 "A linear section leaves the joint limits.");
                                                }
                                                // Tests without a time, since the length of the
                                                // motion before the approach isn't known yet. The
                                                // samples are tested again with their times after
                                                // the search.
                                                if (!checker.valid(q)) {
                                                    return error(PlanningError::Collision, "A linear section collides.");
                                                }
                                                return std::nullopt;
                                            });
            if (!r) return done(std::unexpected(r.error()), {});
            approach = std::move(*r);
            // The search now aims at the first position of the approach; the goal that was asked
            // for is the approach's last one.
            problem.goal = Vertex{approach->positions.front(), rest(n), rest(n)};
        }
    }

    if (motion) {
        problem.path_length_loss_weight = motion->path_length_loss_weight;
        problem.orientation_loss_weight = motion->orientation_loss_weight;
        // The deviation function is set only if its weight counts and a single arm can evaluate
        // it; otherwise the problem keeps its default.
        if (problem.orientation_loss_weight != 0.0 && space.robots.size() == 1) {
            if (const auto arm = std::dynamic_pointer_cast<RobotArm>(space.robots.front())) {
                const auto target = motion->orientation_target;
                // Arm and target are captured by value, so the function stays usable independently
                // of the motion it came from.
                problem.orientation_deviation = [arm, target](const Config& q) {
                    return arm->calculate_orientation_deviation(q, target);
                };
            }
        }
        if (motion->initial_waypoints->has_value()) {
            std::vector<Config> initial;
            for (const ExactPoint& w : **motion->initial_waypoints) {
                auto v = resolve.exact(w, problem.start.position, true);
                if (!v) return done(std::unexpected(v.error()), {});
                // Only the position of an initial waypoint is used; a velocity or acceleration
                // given with it is dropped.
                initial.push_back(v->position);
            }
            problem.initial_waypoints = std::move(initial);
        }
    }

    // Counts from the start of the request and not from this line, so time spent on resolving
    // points and planning sections uses up the same budget.
    const planning::Termination budget(request.started, request.settings.min_seconds, request.settings.max_seconds);
    // The search counts time from zero, but after a retraction its first moment lies that much
    // later. The delayed checker shifts the moving robots to match.
    auto solution = retraction ? planning::solve(problem, checker.delayed(retraction->duration), random, budget)
                               : planning::solve(problem, checker, random, budget);
    if (!solution) return done(std::unexpected(solution.error()), {});
    Trajectory& trajectory = solution->trajectory;

    // A TCP speed cutoff slows the whole motion down uniformly (the same path,
    // so every limit still holds).
    if (motion && motion->cartesian_tcp_speed_cutoff && space.robots.size() == 1) {
        // plan_section was already given the cutoff, so only the searched part is scaled here,
        // before the sections are joined to it.
        const double cutoff = *motion->cartesian_tcp_speed_cutoff;
        const auto arm = std::dynamic_pointer_cast<RobotArm>(space.robots.front());
        // A cutoff that is zero, negative or not finite is ignored, which also keeps the scale
        // factor below positive.
        if (arm && std::isfinite(cutoff) && cutoff > 0.0) {
            double fastest = 0.0;
            for (std::size_t i = 0; i < trajectory.size(); ++i) {
                fastest = std::max(fastest, arm->calculate_tcp_speed(trajectory.positions[i], trajectory.velocities[i]));
            }
            // With a cutoff of 0.25 and a fastest sample of 0.5 the factor is 0.5. A trajectory
            // that already stays below the cutoff isn't stretched to reach it.
            if (fastest > cutoff) trajectory = trajectory.scale(cutoff / fastest, true);
        }
    }
    if (retraction) {
        // The retraction comes first in time, so the searched part is appended to it and the
        // result put back in place.
        Trajectory whole = std::move(*retraction);
        whole.append(trajectory);
        trajectory = std::move(whole);
    }
    if (approach) {
        // Only now is the start time of the approach fixed, as the duration of everything before
        // it. This test must therefore stay after the scaling and after the retraction is joined.
        if (checker.time_dependent()) {
            const auto check = section_check(trajectory.duration);
            for (std::size_t i = 0; i < approach->size(); ++i) {
                if (auto e = check(approach->positions[i], approach->times[i])) return done(std::unexpected(*e), {});
            }
        }
        trajectory.append(*approach);
    }
    if (motion) trajectory.motion = motion->name;
    return done(std::move(trajectory), std::move(solution->intermediate));
}

// Calculates the trajectory directly from the motion's states and the robot's limits. The
// environment serves only to find a robot if the motion has none: no search is run and no
// collision is checked.
Expected<Trajectory> Planner::plan(const LowLevelMotion& motion) {
    const auto started = Clock::now();
    std::shared_ptr<Robot> robot = motion.robot;
    if (!robot) {
        try {
            if (environment) robot = environment->get_robot("");
        } catch (const TavrinError&) {
        }
    }
    // This return comes before any calculation and records nothing, so the previous plan's
    // duration and positions remain.
    if (!robot) {
        return std::unexpected(error(PlanningError::NotSupported, "A low-level motion needs its robot."));
    }
    otg::Input in;
    in.current_position = motion.start.position;
    in.current_velocity = motion.start.velocity;
    in.current_acceleration = motion.start.acceleration;
    in.target_position = motion.goal.position;
    in.target_velocity = motion.goal.velocity;
    in.target_acceleration = motion.goal.acceleration;
    in.max_velocity = robot->get_max_velocity();
    in.max_acceleration = robot->get_max_acceleration();
    in.max_jerk = robot->get_max_jerk();
    in.min_position = robot->get_min_position();
    in.max_position = robot->get_max_position();
    in.intermediate_positions = motion.intermediate_positions;
    in.minimum_duration = motion.minimum_duration;
    in.delta_time = delta_time_;
    in.control_interface = motion.control_interface;
    in.synchronization = motion.synchronization;
    in.duration_discretization = motion.duration_discretization;
    // The limits and states are handed over as they are; a set that doesn't fit comes back as the
    // error that is passed on below.
    auto result = otg::calculate(in);
    if (!result) {
        record(std::chrono::duration<double>(Clock::now() - started).count(), {});
        return std::unexpected(result.error());
    }
    // Sampled with the same step that the calculation was given, so that duration rounding and
    // samples rest on one time grid.
    Trajectory trajectory = result->sample(delta_time_);
    trajectory.motion = motion.name;
    // The positions recorded are the ones the motion prescribed, since no search has produced any
    // of its own.
    record(std::chrono::duration<double>(Clock::now() - started).count(), motion.intermediate_positions);
    return trajectory;
}

}  // namespace tavrin

// ---------------------------------------------------------------------------
// Planning in the background (the pool: async.cpp).
namespace tavrin {

namespace {

//! Runs `plan` on a worker and hands its result (or exception) to the future.
template <typename Plan>
FutureTrajectory in_background(Plan plan) {
    // A std::promise can't be copied, so the task holds it through a shared pointer and can itself
    // be copied if its captures allow it. It also keeps the promise alive after this function has
    // returned.
    auto promise = std::make_shared<std::promise<Expected<Trajectory>>>();
    // Taken before the task is handed over, so the caller's future exists whenever the worker
    // finishes. A shared future can be copied and read more than once.
    FutureTrajectory future = promise->get_future().share();
    run_in_background([promise, plan = std::move(plan)]() mutable {
        try {
            promise->set_value(plan());
        } catch (...) {
            // Passes the exception on to whoever calls get() on the future, instead of letting it
            // escape on the worker thread.
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

}  // namespace

FutureTrajectory Planner::plan_async(const Point& start, const Point& goal) {
    // Gives null if no shared pointer owns the planner. Otherwise `self` goes into the task and
    // keeps the planner alive until the plan is done, even if the caller lets go of it.
    auto self = weak_from_this().lock();
    if (!self) throw TavrinError("planner", "plan_async needs a planner held by a shared pointer");
    auto request = std::make_shared<Request>(capture());
    // The scene as it is now: later changes never reach the running plan.
    if (request->environment) request->world = collision_world(*request->environment);
    // Start and goal are captured by value, because the caller's objects may be gone by the time
    // the worker reads them.
    return in_background([self, request, start, goal] { return self->plan_request(*request, start, goal, nullptr); });
}

FutureTrajectory Planner::plan_async(const Motion& motion, const std::optional<ExactPoint>& start,
                                     const std::optional<ExactPoint>& goal) {
    auto self = weak_from_this().lock();
    if (!self) throw TavrinError("planner", "plan_async needs a planner held by a shared pointer");
    auto widen = [](const ExactPoint& p) {
        return std::visit([](const auto& alternative) { return Point(alternative); }, p);
    };
    // Both ends are settled on the calling thread, so the task carries finished points and doesn't
    // need the optional arguments any more.
    const Point s = start ? widen(*start) : *motion.start;
    const Point g = goal ? widen(*goal) : *motion.goal;
    auto request = std::make_shared<Request>(capture());
    // A motion that ignores collisions needs no world, so the snapshot is skipped.
    if (request->environment && !motion.ignore_collisions) request->world = collision_world(*request->environment);
    auto copy = std::make_shared<Motion>(motion);
    // The raw pointer stays valid because the task itself owns `copy`.
    return in_background([self, request, copy, s, g] { return self->plan_request(*request, s, g, copy.get()); });
}

}  // namespace tavrin

namespace tavrin {

FutureTrajectory Planner::plan_async(const LinearMotion& motion) {
    auto self = weak_from_this().lock();
    if (!self) throw TavrinError("planner", "plan_async needs a planner held by a shared pointer");
    // Leaves out the seed, so a linear plan doesn't shift the random sequence of the plans after
    // it.
    auto request = std::make_shared<Request>(capture(false));
    auto copy = std::make_shared<LinearMotion>(motion);
    // The state the plan reads from the scene, taken now: the collision
    // snapshot and, for a Cartesian start without a reference, the robot's
    // current position as its reference.
    if (request->environment) {
        if (!copy->ignore_collisions) request->world = collision_world(*request->environment);
        // Falls back to the environment's choice if the motion names no robot. If that fails too,
        // the handle stays null, the cast below gives null and the start is left as it is.
        std::shared_ptr<Robot> robot = copy->robot;
        if (!robot) {
            try {
                robot = request->environment->get_robot("");
            } catch (const TavrinError&) {
            }
        }
        const auto arm = std::dynamic_pointer_cast<RobotArm>(robot);
        // A position without one value per joint would be no usable reference, so none is filled
        // in.
        if (arm && arm->current_position().size() == arm->get_degrees_of_freedom()) {
            // Handles the entry of one robot inside a MultiRobotPoint. A reference the caller has
            // given is kept.
            auto fill = [&](SingleRobotPoint& point) {
                if (auto* c = std::get_if<CartesianWaypoint>(&point); c && !c->reference_config) {
                    c->reference_config = arm->current_position();
                }
            };
            std::visit(
                [&](auto& p) {
                    using T = std::decay_t<decltype(p)>;
                    if constexpr (std::is_same_v<T, CartesianWaypoint>) {
                        if (!p.reference_config) p.reference_config = arm->current_position();
                    } else if constexpr (std::is_same_v<T, MultiRobotPoint>) {
                        // Only the entry under this arm's name is filled, since the current
                        // position of one arm says nothing about another.
                        if (const auto it = p.find(arm->name); it != p.end()) fill(it->second);
                    }
                },
                *copy->start);
        }
    }
    // The fills above changed `copy` and not the caller's motion, and the task owns both the copy
    // and the request while plan_linear runs.
    return in_background([self, request, copy] { return self->plan_linear(*request, *copy); });
}

}  // namespace tavrin
