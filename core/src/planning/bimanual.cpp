// Bimanual motions (see tavrin/planner.hpp for the choices).
//
// A motion is planned in phases, each from rest to rest:
// 1. The points are resolved into joint positions of both arms (a Cartesian
//    point by inverse kinematics, the combination of both arms free of
//    collisions).
// 2. Linear retraction and approach: each arm with a section follows its TCP
//    line with the line follower of linear motions (its approximation and
//    speed); both arms start together and the one that finishes first waits.
//    The approach runs backwards from the goal, so it ends exactly there.
// 3. The joint-space phase: the planner's search and optimisation on the
//    joint space of both arms; a coordinated motion instead moves the leader
//    on straight legs in its joint space and the follower by inverse
//    kinematics on the leader's TCP times the offset, its seed drawn toward
//    the follower's own joint target at the leg's end.
// 4. A dense path is timed on its path parameter by the time law of linear
//    motions (see linear.hpp): constant limits of the parameter from the
//    joint path's first three derivatives, then the time-optimal
//    jerk-limited profile from rest to rest. Every sample is computed exactly
//    (not interpolated) and checked against the limits and, at its time, the
//    scene.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "linear.hpp"
#include "path_commands.hpp"
#include "pipeline.hpp"
#include "request.hpp"
#include "scene_checker.hpp"
#include "tavrin/bimanual_motion.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/otg.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/robots/dual_arm.hpp"

namespace tavrin {

//! A planned bimanual motion and its phases (for path commands).
struct Planner::BimanualPlan {
    // One rest-to-rest piece of the motion, as add_phase received it. `linear` marks a retraction
    // or an approach, which plan_path turns into one Cartesian segment; the joint-space solution
    // and the coordinated legs leave it false.
    struct Phase {
        Trajectory trajectory;
        bool linear{false};
    };
    // The phases joined end to end. add_phase extends this and `phases` together, so both describe
    // the same motion in the same order.
    Trajectory trajectory;
    std::vector<Phase> phases;
    // Joint positions kept for record(): what the solver reports, or for a coordinated motion the
    // via points and the waypoints reached. The goal of a coordinated motion is not added.
    std::vector<std::vector<double>> intermediate;
};

namespace {

using planning::Config;
using planning::Vertex;
using Clock = std::chrono::steady_clock;

// Grid of a coordinated leg: largest joint step of the leader [rad].
constexpr double kLegStep = 0.01;
// A joint step below which a followed path counts as continuous [rad].
constexpr double kContinuousStep = 0.02;
// How far the follower's goal and waypoints may be off the offset.
constexpr double kOffsetTolerance = 1e-5;       // [m]
// The offset is measured once, at the start of the coordinated phase, so a stop that misses it by
// more than this could not be reached by following the leader. A deviation equal to the tolerance
// still passes.
constexpr double kOffsetAngleTolerance = 1e-4;  // [rad]
// Random via points tried where a coordinated leg collides, drawn around
// the leg's middle with a spread growing to kViaSpread.
constexpr int kViaAttempts = 40;
// Reached on the last attempt; earlier ones use a proportional share of it, so small detours are
// tried before large ones.
constexpr double kViaSpread = 1.5;  // [rad]

// Keeps the code of `kind` and replaces its text, so a caller can still tell errors apart by code
// while the message names the point, arm or phase concerned.
PlanningError failure(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

template <typename T>
using Result = std::expected<T, PlanningError>;

// The zero vector that stands for "no velocity" or "no acceleration". `n` must be the joint count
// of whatever it is joined into, one arm or both.
Config rest(std::size_t n) { return Config(n, 0.0); }

// The largest difference of a single joint, not a Euclidean distance: for (0, 0) and (0.3, 0.4) it
// is 0.4. `b` needs at least as many values as `a`; two empty lists give 0.
double max_abs_difference(const Config& a, const Config& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// Parameter `s` is not clamped, so values outside 0 to 1 extrapolate. At s = 1 the sum a + (b - a)
// can miss b by a rounding error.
Config lerp(const Config& a, const Config& b, double s) {
    Config out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + s * (b[i] - a[i]);
    return out;
}

// The two arms and their places in the joint space (left first).
struct Arms {
    // Index 0 is the left arm and 1 the right in all arrays of this struct and in the loops over
    // arms. `first` holds where an arm's joints begin in a joined configuration: with sizes 7 and
    // 6 it is {0, 7}, and a configuration has 13 values.
    std::array<std::shared_ptr<RobotArm>, 2> arm;
    std::array<std::size_t, 2> size{}, first{};
    std::array<const char*, 2> side{"left", "right"};

    // Copies one arm's slice out of a joined configuration. With sizes 7 and 6, part(q, 1) is q[7]
    // to q[12].
    Config part(const Config& q, int i) const {
        return Config(q.begin() + static_cast<std::ptrdiff_t>(first[i]),
                      q.begin() + static_cast<std::ptrdiff_t>(first[i] + size[i]));
    }
    // Overwrites one arm's slice in place. `q` must already have the full length of both arms and
    // `p` the length of this arm, since nothing is resized here.
    void set(Config& q, int i, const Config& p) const {
        std::copy(p.begin(), p.end(), q.begin() + static_cast<std::ptrdiff_t>(first[i]));
    }
    // Left must come first, because part() and set() find the arms through `first`.
    Config join(const Config& left, const Config& right) const {
        Config q = left;
        q.insert(q.end(), right.begin(), right.end());
        return q;
    }
    std::size_t dof() const { return size[0] + size[1]; }
};

// A checker whose times are those of a phase that starts `shift` seconds
// into the motion.
class ShiftedChecker final : public planning::Checker {
public:
    // Takes over the inner checker's resolution, so edges are judged as finely as without the
    // shift. The inner checker is held by reference and has to outlive this object.
    ShiftedChecker(const planning::Checker& inner, double shift)
        : Checker(inner.resolution), inner_(inner), shift_(shift) {}
    // Queries without a time pass through unchanged; the shift matters to valid_at alone.
    bool valid(std::span<const double> q) const override { return inner_.valid(q); }
    bool valid_edge(std::span<const double> a, std::span<const double> b) const override {
        return inner_.valid_edge(a, b);
    }
    bool valid_interior(std::span<const double> a, std::span<const double> b) const override {
        return inner_.valid_interior(a, b);
    }
    // A phase is timed from its own zero while the scene runs on the time of the whole motion. For
    // a phase that starts at 2.5 s, its sample at 0.4 s is checked against the scene at 2.9 s.
    bool valid_at(std::span<const double> q, double time) const override { return inner_.valid_at(q, time + shift_); }
    bool time_dependent() const override { return inner_.time_dependent(); }

private:
    const planning::Checker& inner_;
    double shift_;
};

// A joint path on a uniform grid of its parameter s in [0, 1], with the
// exact configuration at any s (seeded with the grid's).
struct DensePath {
    // The derivatives are with respect to s, not to time, and stay empty until differentiate() has
    // run.
    std::vector<Config> q, d1, d2, d3;
    // Empty where no solution exists at s. The seed decides which inverse kinematics solution is
    // found, so it should come from the grid near s to stay on the path's own branch.
    std::function<std::optional<Config>(double s, const Config& seed)> exact;

    // Counts intervals, not points: 9 grid points make 8 steps. The path needs at least two
    // points, since h() divides by this number and at() reads two neighbours.
    std::size_t steps() const { return q.size() - 1; }
    double h() const { return 1.0 / static_cast<double>(steps()); }

    // Fills d1, d2 and d3 by finite differences on the uniform grid. The order matters, because
    // each derivative is built from the one before it.
    void differentiate() {
        const std::size_t m = q.size(), n = q.front().size();
        const double step = h();
        auto central = [&](const std::vector<Config>& x, std::vector<Config>& d) {
            d.assign(m, Config(n, 0.0));
            for (std::size_t k = 0; k < m; ++k) {
                // Inside the grid this is a central difference over two steps; at both ends one
                // neighbour is missing and the difference becomes one-sided over one step. With h
                // = 0.1, point 3 gives (x[4] - x[2]) / 0.2 and point 0 gives (x[1] - x[0]) / 0.1.
                const std::size_t lo = k == 0 ? 0 : k - 1, hi = k + 1 == m ? k : k + 1;
                for (std::size_t j = 0; j < n; ++j) {
                    d[k][j] = (x[hi][j] - x[lo][j]) / (static_cast<double>(hi - lo) * step);
                }
            }
        };
        central(q, d1);
        central(d1, d2);
        // The third derivative belongs to the interval from k to k + 1, so it is a forward
        // difference. The last point starts no interval and keeps its zero.
        d3.assign(m, Config(n, 0.0));
        for (std::size_t k = 0; k + 1 < m; ++k) {
            for (std::size_t j = 0; j < n; ++j) d3[k][j] = (d2[k + 1][j] - d2[k][j]) / step;
        }
    }

    // Linear interpolation of a grid quantity at s.
    void at(const std::vector<Config>& x, double s, Config& out) const {
        // With 10 steps, s = 0.37 gives u = 3.7, so k = 3 and f = 0.7, and the result lies 70 % of
        // the way from entry 3 to entry 4.
        const double u = std::clamp(s, 0.0, 1.0) * static_cast<double>(steps());
        // At s = 1, u equals the number of steps and k + 1 would be past the end. Holding k at the
        // last interval gives f = 1 there, which yields the last entry.
        const std::size_t k = std::min(static_cast<std::size_t>(u), steps() - 1);
        const double f = u - static_cast<double>(k);
        out.resize(x.front().size());
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = x[k][j] + f * (x[k + 1][j] - x[k][j]);
    }

};

// The trajectory of a dense path: every sample exact, within the limits and
// valid at its time.
Result<Trajectory> time_dense_path(DensePath& path, const Robot& robot, const planning::JointLimits& limits,
                                   double speed, double delta_time, const planning::Checker& checker,
                                   const char* what) {
    const std::size_t n = path.q.front().size();
    const planning::Bounds bounds{limits.min_position, limits.max_position};
    // A path that never moves has nothing to time, so it becomes one sample at rest. Comparing the
    // ends alone is not enough: a path may return to where it started, so all grid points have to
    // be equal.
    if (max_abs_difference(path.q.front(), path.q.back()) == 0.0 &&
        std::all_of(path.q.begin(), path.q.end(), [&](const Config& x) { return x == path.q.front(); })) {
        Trajectory still(n);
        still.times = {0.0};
        still.positions = {path.q.front()};
        still.velocities = {rest(n)};
        still.accelerations = {rest(n)};
        return still;
    }
    // Has to come before the grid is copied below. The samples also read d1 and d2 from `path`
    // later to turn path speed into joint speed.
    path.differentiate();
    // The time law of a line's joint path, on this path's uniform grid.
    planning::LinePath grid;
    // The time law expects the parameter value of each grid point; here they are evenly spaced, k
    // * h, from 0 to 1.
    grid.s.resize(path.q.size());
    for (std::size_t k = 0; k < path.q.size(); ++k) grid.s[k] = static_cast<double>(k) * path.h();
    grid.q = path.q;
    grid.d1 = path.d1;
    grid.d2 = path.d2;
    grid.d3 = path.d3;
    // The result is a law s(t), not a joint trajectory. The joint samples are made from it below,
    // which is why limits and collisions are checked there again.
    const auto law = planning::line_time_law(grid, robot, delta_time, speed);
    if (!law) {
        return std::unexpected(failure(PlanningError::JointLimitsExceeded,
                                       std::string("No timing of the ") + what + " keeps the joint limits."));
    }
    const double duration = law->duration;
    Trajectory trajectory(n);
    // One element each, since the law moves a single value, the path parameter s, with its speed
    // and acceleration.
    std::vector<double> p(1), v(1), a(1);
    Config seed, first, second;
    // Appends the sample at time t or returns why it cannot stand. Nothing is appended on failure,
    // and the first failure ends the whole timing.
    auto add = [&](double t) -> std::optional<PlanningError> {
        law->at_time(t, p, v, a);
        // Rounding in the profile may put s slightly outside the path, so it is held to the grid's
        // range.
        const double s = std::clamp(p[0], 0.0, 1.0);
        Config q;
        // The two ends are copied from the grid instead of being solved again, so consecutive
        // phases meet in exactly the same joint values.
        if (t <= 0.0) {
            q = path.q.front();
        } else if (t >= duration) {
            q = path.q.back();
        } else {
            // The interpolated grid configuration is close to the wanted one and serves as the
            // seed, which keeps inverse kinematics on the branch that was checked when the path
            // was built.
            path.at(path.q, s, seed);
            auto exact = path.exact(s, seed);
            if (!exact) {
                return failure(PlanningError::InverseKinematics,
                               std::string("The ") + what + " has no inverse kinematics solution on its way.");
            }
            q = std::move(*exact);
        }
        // Limits are tested before collisions, so a sample that breaks both is reported as a limit
        // error.
        if (!bounds.contains(q)) {
            return failure(PlanningError::JointLimitsExceeded, std::string("The ") + what + " leaves the joint limits.");
        }
        if (!checker.valid_at(q, t)) {
            return failure(PlanningError::Collision, std::string("The ") + what + " collides.");
        }
        // At both ends these stay exactly zero, whatever small remainder the profile has there,
        // because a phase must start and end at rest.
        Config velocity = rest(n), acceleration = rest(n);
        if (t > 0.0 && t < duration) {
            path.at(path.d1, s, first);
            path.at(path.d2, s, second);
            for (std::size_t j = 0; j < n; ++j) {
                // The chain rule: dq/dt = q'(s) * v and d²q/dt² = q''(s) * v² + q'(s) * a. With q'
                // = 2, q'' = 1, v = 0.5 and a = 0.1, the joint moves at 1.0 rad/s and accelerates
                // at 0.25 + 0.2 = 0.45 rad/s².
                velocity[j] = first[j] * v[0];
                acceleration[j] = second[j] * v[0] * v[0] + first[j] * a[0];
            }
        }
        trajectory.times.push_back(t);
        trajectory.positions.push_back(std::move(q));
        trajectory.velocities.push_back(std::move(velocity));
        trajectory.accelerations.push_back(std::move(acceleration));
        return std::nullopt;
    };
    // Samples on the grid of delta_time, including t = 0. For 0.1034 s at 0.01 s this is 10 + 1 =
    // 11 samples, up to 0.10 s. The small addend keeps a quotient such as 9.9999999999 from losing
    // its last sample.
    const auto count = static_cast<std::size_t>(std::floor(duration / delta_time + 1e-9)) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto e = add(static_cast<double>(i) * delta_time)) return std::unexpected(*e);
    }
    // A duration that is no multiple of delta_time needs one more sample at the end, 0.1034 s in
    // that example. The tolerance avoids a second sample at practically the same time.
    if (trajectory.times.back() < duration - 1e-12) {
        if (auto e = add(duration)) return std::unexpected(*e);
    }
    // The duration is that of the last stored sample, so the next phase is appended exactly where
    // this one ends.
    trajectory.duration = trajectory.times.back();
    return trajectory;
}

// True when the arm's joint path from qa (at sa) to qb (at sb) on the poses
// pose(s) has no jump.
bool continuous(const RobotArm& arm, const std::function<Frame(double)>& pose, double sa, const Config& qa, double sb,
                const Config& qb, int depth) {
    // Two configurations this close count as connected. If they are further apart, the pose
    // halfway is solved and both halves must pass in turn. A fast but smooth motion shrinks with
    // each halving; a jump to another solution does not, and some half keeps the gap until the
    // depth runs out.
    if (max_abs_difference(qa, qb) <= kContinuousStep) return true;
    // With a starting depth of 10, an interval is split into at most 1024 parts before a remaining
    // gap counts as a jump.
    if (depth == 0) return false;
    const double sm = 0.5 * (sa + sb);
    // Seeded from the left end, so the midpoint stays on that side's branch if it can. A pose
    // without a solution breaks the path as much as a jump does.
    const auto qm = arm.inverse_kinematics(pose(sm), qa);
    if (!qm) return false;
    return continuous(arm, pose, sa, qa, sm, *qm, depth - 1) && continuous(arm, pose, sm, *qm, sb, qb, depth - 1);
}

// Everything one bimanual request works with.
struct Bimanual {
    // The motion, the checker and the random generator are references to objects of plan_bimanual,
    // which must outlive this one; arms and limits are copies.
    const BimanualMotion& motion;
    Arms arms;
    planning::JointLimits limits;
    planning::Bounds bounds;
    const planning::Checker& checker;
    // The methods are const but still advance this shared sequence. The order of calls therefore
    // influences the result obtained for a given seed.
    planning::Random& random;
    double delta_time;

    // The two single-robot points of a multi-robot point, left first.
    Result<std::array<const SingleRobotPoint*, 2>> split(const MultiRobotPoint& point, const std::string& which) const {
        // The pointers lead into `point`, so they are valid only as long as the caller keeps it.
        std::array<const SingleRobotPoint*, 2> out{};
        for (int i = 0; i < 2; ++i) {
            const auto it = point.find(arms.arm[i]->name);
            if (it == point.end()) {
                return std::unexpected(failure(PlanningError::WaypointRegionMismatch,
                                               "The " + which + " does not name the " + arms.side[i] + " arm \"" +
                                                   arms.arm[i]->name + "\"."));
            }
            out[i] = &it->second;
        }
        // By now both arms have been found under different names, so a size other than 2 means
        // there is a further name.
        if (point.size() != 2) {
            return std::unexpected(failure(PlanningError::WaypointRegionMismatch,
                                           "The " + which + " names a robot that is not an arm of the dual arm."));
        }
        return out;
    }

    // Inverse kinematics candidates of one arm for a pose: the solution
    // closest to the reference first, then (with `spread`) solutions from
    // random seeds, by their distance to the reference.
    std::vector<Config> candidates(int i, const Frame& pose, const Config& reference, bool spread) const {
        const RobotArm& arm = *arms.arm[i];
        std::vector<Config> out;
        // This one stays in front even if a random seed later finds a solution closer to the
        // reference.
        if (auto q = arm.inverse_kinematics(pose, reference)) out.push_back(std::move(*q));
        // Without `spread` there is at most one candidate and no random number is drawn, which
        // makes this the cheap first try.
        if (!spread) return out;
        const auto low = arm.get_min_position(), high = arm.get_max_position();
        std::vector<std::pair<double, Config>> more;
        // Different seeds can lead to different solutions of the same pose, such as another elbow
        // position. Failed seeds are skipped and repeated solutions are kept, so the list may hold
        // up to 24 more entries, some alike.
        for (int attempt = 0; attempt < 24; ++attempt) {
            Config seed(arms.size[i]);
            for (std::size_t j = 0; j < seed.size(); ++j) seed[j] = random.uniform(low[j], high[j]);
            auto q = arm.inverse_kinematics(pose, seed);
            if (!q) continue;
            double d = 0.0;
            // The squared distance is enough, as it serves only to order the candidates.
            for (std::size_t j = 0; j < q->size(); ++j) d += ((*q)[j] - reference[j]) * ((*q)[j] - reference[j]);
            more.emplace_back(d, std::move(*q));
        }
        std::sort(more.begin(), more.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [d, q] : more) out.push_back(std::move(q));
        return out;
    }

    // A point of both arms as a vertex. `near`: the configuration to stay
    // close to; `pass_through`: joint lists get no prescribed state.
    // `chosen` (when given) tells for each arm whether its joints were
    // chosen here (a Cartesian part without its own reference). The
    // Cartesian part of arm `defer` without a reference is not solved: its
    // joints stay at `near` and its pose goes to `deferred`.
    Result<Vertex> resolve(const MultiRobotPoint& point, const std::string& which, const Config& near,
                           bool pass_through, std::array<bool, 2>* chosen = nullptr, int defer = -1,
                           std::optional<Frame>* deferred = nullptr) const {
        // Works in two passes: joint-space parts are taken over at once, while Cartesian parts are
        // collected in `pose` and solved together, because whether one arm's solution is free of
        // collisions depends on the other arm.
        auto parts = split(point, which);
        if (!parts) return std::unexpected(parts.error());
        std::array<std::optional<Config>, 2> q, velocity, acceleration;
        std::array<std::optional<CartesianWaypoint>, 2> pose;
        for (int i = 0; i < 2; ++i) {
            const SingleRobotPoint& p = *(*parts)[i];
            const std::size_t n = arms.size[i];
            // Checked before the values are used, since a list of the wrong length would shift the
            // joints of the right arm when both are joined.
            auto sized = [&](const Config& x, const char* what) -> std::optional<PlanningError> {
                if (x.size() != n) {
                    return failure(PlanningError::DegreesOfFreedom,
                                   "The " + which + " gives the " + arms.side[i] + " arm " + std::to_string(x.size()) +
                                       " " + what + " values; it has " + std::to_string(n) + " joints.");
                }
                return std::nullopt;
            };
            if (const auto* joints = std::get_if<std::vector<double>>(&p)) {
                if (auto e = sized(*joints, "joint")) return std::unexpected(*e);
                q[i] = *joints;
                // Left empty for a point to pass through. If the other arm does prescribe a state,
                // the join at the end fills this arm's part with zeros.
                if (!pass_through) velocity[i] = acceleration[i] = rest(n);
            } else if (const auto* w = std::get_if<Waypoint>(&p)) {
                if (auto e = sized(w->position, "joint")) return std::unexpected(*e);
                if (!w->velocity.empty()) {
                    if (auto e = sized(w->velocity, "velocity")) return std::unexpected(*e);
                }
                if (!w->acceleration.empty()) {
                    if (auto e = sized(w->acceleration, "acceleration")) return std::unexpected(*e);
                }
                q[i] = w->position;
                // Unlike a plain joint list, a Waypoint prescribes a state even where the point
                // may be passed through: a missing velocity or acceleration means zero.
                velocity[i] = w->velocity.empty() ? rest(n) : w->velocity;
                acceleration[i] = w->acceleration.empty() ? rest(n) : w->acceleration;
            } else {
                const auto& c = std::get<CartesianWaypoint>(p);
                // The motion of a Cartesian waypoint is given as a Frame, so the identity stands
                // for rest.
                if (!c.velocity.isApprox(Frame::Identity()) || !c.acceleration.isApprox(Frame::Identity())) {
                    return std::unexpected(failure(PlanningError::NotSupported,
                                                   "Cartesian waypoints are planned at rest; give a joint-space "
                                                   "Waypoint for a moving state."));
                }
                if (!c.position.matrix().allFinite()) {
                    return std::unexpected(failure(PlanningError::InverseKinematics,
                                                   "The " + which + " pose of the " + arms.side[i] +
                                                       " arm is not finite."));
                }
                // A reference of the wrong length is treated as if none had been given; it is no
                // error.
                const bool referenced = c.reference_config && c.reference_config->size() == n;
                if (i == defer && !referenced && chosen && deferred) {
                    const Frame& target = static_cast<const Frame&>(c.position);
                    // Solves the pose merely to report an unreachable one now; the solution itself
                    // is dropped. The random seeds are tried only when the nearby configuration
                    // leads to none.
                    if (candidates(i, target, arms.part(near, i), false).empty() &&
                        candidates(i, target, arms.part(near, i), true).empty()) {
                        return std::unexpected(failure(PlanningError::InverseKinematics,
                                                       "The " + which + " pose of the " + arms.side[i] +
                                                           " arm has no inverse kinematics solution."));
                    }
                    // A placeholder that does not reach the pose. Whoever receives `deferred` must
                    // use the pose instead and skip a collision check of these joints.
                    q[i] = arms.part(near, i);
                    velocity[i] = acceleration[i] = rest(n);
                    (*chosen)[i] = true;
                    *deferred = static_cast<const Frame&>(c.position);
                } else {
                    pose[i] = c;
                }
            }
        }
        // Cartesian parts: the combination of both arms that is free.
        if (pose[0] || pose[1]) {
            std::array<std::vector<Config>, 2> options;
            auto reference = [&](int i) {
                const auto& r = pose[i]->reference_config;
                return r && r->size() == arms.size[i] ? *r : arms.part(near, i);
            };
            auto choose = [&](bool spread) -> std::optional<Config> {
                for (int i = 0; i < 2; ++i) {
                    // An arm with given joints becomes a list of one entry, so the search below
                    // treats both arms alike.
                    options[i] = pose[i] ? candidates(i, static_cast<const Frame&>(pose[i]->position), reference(i), spread)
                                         : std::vector<Config>{*q[i]};
                }
                // Given joints outside their limits cannot be helped by another solution of the
                // other arm. The collision test is then skipped, and the first combination passes,
                // so that the caller's limit check can name the real cause.
                const bool given_inside = (pose[0] || bounds_contain(0, *q[0])) && (pose[1] || bounds_contain(1, *q[1]));
                // The left arm changes slowest: its first candidate is combined with all of the
                // right arm's before its second is tried. With 2 and 3 candidates the order is
                // 0-0, 0-1, 0-2, 1-0 and so on.
                for (const Config& l : options[0]) {
                    for (const Config& r : options[1]) {
                        Config full = arms.join(l, r);
                        if (!given_inside || checker.valid(full)) return full;
                    }
                }
                return std::nullopt;
            };
            // First the solutions nearest to the references, then the wider search, which costs 24
            // more solves for each Cartesian arm.
            auto full = choose(false);
            if (!full) full = choose(true);
            // `options` still holds the lists of the wider search. An empty list means the arm
            // cannot reach its pose; otherwise solutions exist, but none of the combinations tried
            // is free.
            if (!full) {
                for (int i = 0; i < 2; ++i) {
                    if (pose[i] && options[i].empty()) {
                        return std::unexpected(failure(PlanningError::InverseKinematics,
                                                       "The " + which + " pose of the " + arms.side[i] +
                                                           " arm has no inverse kinematics solution."));
                    }
                }
                return std::unexpected(failure(PlanningError::InverseKinematics,
                                               "The " + which + " has no collision-free inverse kinematics solution."));
            }
            for (int i = 0; i < 2; ++i) {
                if (pose[i]) {
                    // A usable reference counts as the caller's own choice of configuration, so a
                    // coordinated follower has to arrive in it.
                    if (chosen) {
                        const auto& r = pose[i]->reference_config;
                        (*chosen)[i] = !(r && r->size() == arms.size[i]);
                    }
                    q[i] = arms.part(*full, i);
                    velocity[i] = acceleration[i] = rest(arms.size[i]);
                }
            }
        }
        Vertex out{arms.join(*q[0], *q[1]), std::nullopt, std::nullopt};
        // Velocity and acceleration are set together for each arm, so testing the velocities
        // covers both. If neither arm prescribes a state, the vertex has none either.
        if (velocity[0] || velocity[1]) {
            out.velocity = arms.join(velocity[0].value_or(rest(arms.size[0])), velocity[1].value_or(rest(arms.size[1])));
            out.acceleration =
                arms.join(acceleration[0].value_or(rest(arms.size[0])), acceleration[1].value_or(rest(arms.size[1])));
        }
        return out;
    }

    // Limits are inclusive. The comparison is written as a negation so that a NaN, which compares
    // false with everything, counts as outside.
    bool bounds_contain(int i, const Config& q) const {
        const auto low = arms.arm[i]->get_min_position(), high = arms.arm[i]->get_max_position();
        for (std::size_t j = 0; j < q.size(); ++j) {
            if (!(q[j] >= low[j] && q[j] <= high[j])) return false;
        }
        return true;
    }

    // The sections of one phase, checked: one per arm or none.
    Result<std::array<std::optional<LinearSection>, 2>> sections(const MultiRobotLinearSection& given,
                                                                 const char* which) const {
        std::array<std::optional<LinearSection>, 2> out;
        // Counts the names that belong to an arm; a difference from the number given reveals an
        // unknown name. An arm without a section is allowed.
        std::size_t found = 0;
        for (int i = 0; i < 2; ++i) {
            const auto it = given.find(arms.arm[i]->name);
            if (it == given.end()) continue;
            ++found;
            const LinearSection& s = it->second;
            // The finite test also rejects a NaN or infinite speed before the line follower sees
            // it.
            if (!(std::isfinite(s.speed) && s.speed > 0.0)) {
                return std::unexpected(failure(PlanningError::NotSupported,
                                               std::string("The speed of a linear ") + which +
                                                   " must be positive and finite."));
            }
            if (!s.offset.matrix().allFinite()) {
                return std::unexpected(failure(PlanningError::NotSupported,
                                               std::string("The offset of a linear ") + which + " is not finite."));
            }
            out[i] = s;
        }
        if (found != given.size()) {
            return std::unexpected(failure(PlanningError::WaypointRegionMismatch,
                                           std::string("A linear ") + which +
                                               " names a robot that is not an arm of the dual arm."));
        }
        return out;
    }

    // The linear sections of one phase from `at`: each arm with a section
    // on its own TCP line (the line follower of linear motions, with the
    // section's approximation and speed); both arms start together, the one
    // that finishes first waits at its end. With `toward` (an approach) the
    // lines end at `at`. Rest to rest; collisions are checked by the caller.
    Result<Trajectory> section_phase(const Config& at, const std::array<std::optional<LinearSection>, 2>& s,
                                     bool toward, const char* which) const {
        // At least one of the two sections must be present, as the longer part is dereferenced
        // below. The callers make sure of this with any().
        std::array<std::optional<Trajectory>, 2> parts;
        for (int i = 0; i < 2; ++i) {
            if (!s[i]) continue;
            auto t = planning::plan_section(*arms.arm[i], arms.part(at, i), *s[i], toward, delta_time, std::nullopt,
                                            nullptr);
            if (!t) {
                return std::unexpected(failure(t.error(), std::string("The linear ") + which + " of the " +
                                                              arms.side[i] + " arm: " + t.error().description));
            }
            parts[i] = std::move(*t);
        }
        // The longer part sets the sample times; on equal durations it is the left arm's. If one
        // arm has no section, the other's part is used.
        const Trajectory& longer = !parts[1] || (parts[0] && parts[0]->duration >= parts[1]->duration) ? *parts[0]
                                                                                                      : *parts[1];
        const std::size_t n = arms.dof();
        Trajectory out(n);
        for (std::size_t k = 0; k < longer.size(); ++k) {
            // Velocity and acceleration start at zero, which is already right for an arm without a
            // section: it stands at `at` throughout.
            Config q(n), v(n, 0.0), a(n, 0.0);
            for (int i = 0; i < 2; ++i) {
                if (!parts[i]) {
                    arms.set(q, i, arms.part(at, i));
                    continue;
                }
                // The samples of both lie on one grid of the sampling step,
                // but for the shorter one's last, at its end.
                const Trajectory& t = *parts[i];
                // With a step of 0.01 s, let one arm need 0.103 s and the other 0.052 s. Up to
                // 0.05 s the times agree; at the next sample 0.06 differs from 0.052, so the
                // shorter one takes its last sample and keeps it to the end.
                const std::size_t j = k < t.size() && t.times[k] == longer.times[k] ? k : t.size() - 1;
                arms.set(q, i, t.positions[j]);
                arms.set(v, i, t.velocities[j]);
                arms.set(a, i, t.accelerations[j]);
            }
            out.times.push_back(longer.times[k]);
            out.positions.push_back(std::move(q));
            out.velocities.push_back(std::move(v));
            out.accelerations.push_back(std::move(a));
        }
        out.duration = out.times.back();
        return out;
    }

    // The samples of a phase that starts `shift` seconds into the motion:
    // each valid at its time, and the joint-space segments between them.
    std::optional<PlanningError> check_phase(const Trajectory& t, double shift, const std::string& which) const {
        // `shift` must be the time at which this phase starts, so this has to run before the phase
        // is added. The scene's time enters at the samples alone; the segments between them are
        // checked without it.
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (!checker.valid_at(t.positions[k], shift + t.times[k]) ||
                (k > 0 && !checker.valid_interior(t.positions[k - 1], t.positions[k]))) {
                return failure(PlanningError::Collision, "The " + which + " collides.");
            }
        }
        return std::nullopt;
    }

    // One coordinated leg: the leader straight in its joint space from
    // `from` to `to_leader`, the follower on the leader's TCP * offset; with
    // `to_follower`, the follower must arrive there. Empty when the leg
    // cannot be followed or collides.
    std::optional<DensePath> leg(const Config& from, const Config& to_leader, const std::optional<Config>& to_follower,
                                 int leader, const Frame& offset) const {
        const int follower = 1 - leader;
        const RobotArm& lead = *arms.arm[leader];
        const RobotArm& follow = *arms.arm[follower];
        const Config la = arms.part(from, leader), fa = arms.part(from, follower);
        // The largest leader joint travel sets the grid: 1.234 rad gives 124 steps. The minimum of
        // 8 keeps a grid for the differences and avoids zero steps when the leader hardly moves or
        // stands still.
        const auto steps = std::max<std::size_t>(8, static_cast<std::size_t>(std::ceil(max_abs_difference(la, to_leader) / kLegStep)));
        // Captures by reference, so it must not outlive this call. `exact` below therefore has its
        // own copies instead of using it.
        const std::function<Frame(double)> pose = [&](double x) { return lead.calculate_tcp(lerp(la, to_leader, x)) * offset; };
        DensePath path;
        path.q.reserve(steps + 1);
        path.q.push_back(from);
        Config previous = fa;
        for (std::size_t k = 1; k <= steps; ++k) {
            const double x = static_cast<double>(k) / static_cast<double>(steps);
            const double x0 = static_cast<double>(k - 1) / static_cast<double>(steps);
            Config seed = previous;
            if (to_follower) {
                // Toward the straight line to the follower's target, the
                // deviation from it shrinking to nothing at the leg's end.
                const Config line = lerp(fa, *to_follower, x), line0 = lerp(fa, *to_follower, x0);
                // The share of the last deviation that is still allowed. On 8 steps, going from
                // 0.5 to 0.625 it is 0.375 / 0.5 = 0.75, and on the final step it is 0, so the
                // seed is the target itself. The divisor cannot be zero, as x0 stays below 1.
                const double keep = (1.0 - x) / (1.0 - x0);
                for (std::size_t j = 0; j < seed.size(); ++j) seed[j] = line[j] + keep * (previous[j] - line0[j]);
            }
            auto q = follow.inverse_kinematics(pose(x), seed);
            // A solution alone is not enough: the follower could have switched to another arm
            // configuration between two grid points, which the poses would not show.
            if (!q || !continuous(follow, pose, x0, previous, x, *q, 10)) return std::nullopt;
            Config full(arms.dof());
            arms.set(full, leader, lerp(la, to_leader, x));
            arms.set(full, follower, *q);
            // Checks the joint-space step from the last accepted point, so both arms must be set
            // in `full` first.
            if (!checker.valid_edge(path.q.back(), full)) return std::nullopt;
            path.q.push_back(std::move(full));
            previous = std::move(*q);
        }
        if (to_follower) {
            // The pose can be right while the joints belong to another solution, so arrival is
            // judged in joint space. The remaining difference of up to 1e-6 rad is then replaced
            // by the exact target, and the following phase starts there without a gap.
            if (max_abs_difference(previous, *to_follower) > 1e-6) return std::nullopt;
            arms.set(path.q.back(), follower, *to_follower);
        }
        // `exact` is called after this function has returned, when the path is timed. It therefore
        // captures copies and shared pointers and refers to nothing local.
        const Arms a = arms;
        const std::shared_ptr<RobotArm> lead_arm = arms.arm[leader], follow_arm = arms.arm[follower];
        path.exact = [a, lead_arm, follow_arm, leader, follower, la, to_leader, offset](
                         double x, const Config& seed) -> std::optional<Config> {
            const Config l = lerp(la, to_leader, x);
            // Of the seed only the follower's slice is used; the leader's joints follow from x
            // directly.
            auto f = follow_arm->inverse_kinematics(lead_arm->calculate_tcp(l) * offset, a.part(seed, follower));
            if (!f) return std::nullopt;
            Config q(a.dof());
            a.set(q, leader, l);
            a.set(q, follower, *f);
            return q;
        };
        return path;
    }
};

}  // namespace

// A given `start` replaces the motion's own start point. Every return goes through `done`,
// directly or by way of `fail`, so a failed request is recorded too.
Expected<Planner::BimanualPlan> Planner::plan_bimanual(const BimanualMotion& motion, const std::optional<Waypoint>& start) {
    Request request = capture();
    // The intermediate points are copied before the plan is handed on; for a failure the record
    // holds the elapsed time and an empty list.
    auto done = [&](Expected<BimanualPlan> result) {
        std::vector<std::vector<double>> intermediate;
        if (result) intermediate = result->intermediate;
        record(std::chrono::duration<double>(Clock::now() - request.started).count(), std::move(intermediate));
        return result;
    };
    auto fail = [&](const PlanningError& kind, const std::string& text) {
        return done(std::unexpected(failure(kind, text)));
    };
    if (!request.environment) return fail(PlanningError::NotSupported, "The planner has no environment.");
    const Environment& env = *request.environment;
    const std::shared_ptr<robots::DualArm> dual = motion.robot;
    if (!dual || !dual->left || !dual->right) {
        return fail(PlanningError::NotSupported, "A bimanual motion needs its dual-arm robot.");
    }

    // The planned robots: the dual arm itself or another robot made of the
    // same two arms (a motion made from the arms of a dual arm), else the two
    // arms as robots of their own.
    std::vector<std::shared_ptr<Robot>> planned;
    {
        const auto robots = env.get_robots();
        // Compares the arms by identity and in order: left, then right, then no further sub-robot.
        // An arrangement with the arms swapped does not match, since its joints would be in the
        // other order.
        auto same_arms = [&](const std::shared_ptr<Robot>& r) {
            if (r == dual) return true;
            const auto first = r->next_sub_robot(nullptr);
            return first == dual->left && r->next_sub_robot(first) == dual->right &&
                   !r->next_sub_robot(dual->right);
        };
        auto holds = [&](const std::shared_ptr<Robot>& r) { return std::find(robots.begin(), robots.end(), r) != robots.end(); };
        // A combined robot is preferred; the separate arms are used when none is in the
        // environment.
        if (const auto it = std::find_if(robots.begin(), robots.end(), same_arms); it != robots.end()) {
            planned = {*it};
        } else if (holds(dual->left) && holds(dual->right)) {
            planned = {dual->left, dual->right};
        } else {
            return fail(PlanningError::NotSupported, "The arms of the dual arm are not in the planner's environment.");
        }
    }
    Arms arms;
    arms.arm = {dual->left, dual->right};
    arms.size = {dual->left->get_degrees_of_freedom(), dual->right->get_degrees_of_freedom()};
    arms.first = {0, arms.size[0]};
    // Points and sections find their arm by name, so with equal names both arms would be given the
    // same entry.
    if (arms.arm[0]->name == arms.arm[1]->name) {
        return fail(PlanningError::WaypointRegionMismatch,
                    "Both arms of the dual arm are named \"" + arms.arm[0]->name +
                        "\"; points name the arms, so give them different names.");
    }
    // The left arm leads unless the motion names one. The leader must be one of these very arm
    // objects, as it is compared by identity.
    int leader = 0;
    if (motion.leader_arm) {
        if (motion.leader_arm == dual->right) {
            leader = 1;
        } else if (motion.leader_arm != dual->left) {
            return fail(PlanningError::NotSupported, "The leader arm is neither arm of the dual arm.");
        }
    }
    if (auto e = [&]() -> std::optional<PlanningError> {
            planning::SearchSettings s = request.settings;
            auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
            // Written with isfinite because a NaN or infinity would otherwise get into the search.
            // Zero is rejected as well for the steering step and the collision tolerance.
            if (!positive(s.steering) || !positive(request.eps_collision) || !(s.max_steps >= 0.0)) {
                return failure(PlanningError::NotSupported, "The planner's search settings must be positive and finite.");
            }
            // An absent duration is skipped, and zero is accepted.
            for (const auto& budget : {s.min_seconds, s.max_seconds}) {
                if (budget && !(std::isfinite(*budget) && *budget >= 0.0)) {
                    return failure(PlanningError::NotSupported,
                                   "A calculation duration must be a finite, non-negative number of seconds.");
                }
            }
            return std::nullopt;
        }()) {
        return done(std::unexpected(*e));
    }

    // Taken from the dual arm even when another robot with the same arms is in the environment.
    // The values must be in the order of Arms, left first, because they are compared joint by
    // joint with joined configurations.
    planning::JointLimits limits;
    limits.min_position = dual->get_min_position();
    limits.max_position = dual->get_max_position();
    limits.max_velocity = dual->get_max_velocity();
    limits.max_acceleration = dual->get_max_acceleration();
    limits.max_jerk = dual->get_max_jerk();
    const std::size_t n = arms.dof();
    const planning::Bounds bounds{limits.min_position, limits.max_position};
    auto made = planning::scene_checker(request.moving, request.eps_collision, env, collision_world(env), planned, bounds, false);
    if (!made) return done(std::unexpected(made.error()));
    const planning::SceneChecker& checker = *made;
    // One generator serves the resolving of points, the search and the via points, so all draws of
    // a request continue a single sequence.
    planning::Random random(request.seed);
    Bimanual b{motion, arms, limits, bounds, checker, random, request.delta_time};

    // Serves as the nearby configuration for the start's inverse kinematics. An arm without a
    // stored position of the right length uses the middle of its joint ranges, for example 1.0 for
    // a joint from -1 to 3.
    const Config current = [&] {
        Config q;
        for (int i = 0; i < 2; ++i) {
            const RobotArm& arm = *arms.arm[i];
            if (arm.current_position().size() == arms.size[i]) {
                q.insert(q.end(), arm.current_position().begin(), arm.current_position().end());
            } else {
                const auto low = arm.get_min_position(), high = arm.get_max_position();
                for (std::size_t j = 0; j < low.size(); ++j) q.push_back(0.5 * (low[j] + high[j]));
            }
        }
        return q;
    }();

    // 1. The points.
    Vertex first;
    if (start) {
        // Only sizes are checked here, and an empty velocity or acceleration is allowed and means
        // rest. Limits, finiteness and collisions follow with the other points.
        if (start->position.size() != n || (!start->velocity.empty() && start->velocity.size() != n) ||
            (!start->acceleration.empty() && start->acceleration.size() != n)) {
            return fail(PlanningError::DegreesOfFreedom, "The start state does not fit the dual arm's joints.");
        }
        first = Vertex{start->position, start->velocity.empty() ? rest(n) : start->velocity,
                       start->acceleration.empty() ? rest(n) : start->acceleration};
    } else {
        auto v = b.resolve(motion.start, "start", current, false);
        if (!v) return done(std::unexpected(v.error()));
        first = std::move(*v);
    }
    // Where the joints of an arm were chosen by inverse kinematics, a
    // coordinated follower may arrive in another configuration of that pose.
    // Its pose is then kept for the offset check, and its joints are found
    // by following the leader.
    const int follower_arm = motion.is_coordinated ? 1 - leader : -1;
    std::vector<std::array<bool, 2>> chosen;
    std::vector<std::optional<Frame>> deferred;
    std::vector<Vertex> waypoints;
    for (std::size_t i = 0; i < motion.waypoints->size(); ++i) {
        // Each point is solved close to the one before it, to keep the arms from changing
        // configuration on the way. The reference may point into `waypoints`, so it must not be
        // used after the push_back below.
        const Config& near = waypoints.empty() ? first.position : waypoints.back().position;
        // Both lists get one entry for each waypoint and one more for the goal. Entry i - 1
        // therefore belongs to stop i of the coordinated phase, whose stop 0 is the start.
        chosen.push_back({false, false});
        deferred.emplace_back();
        auto v = b.resolve((*motion.waypoints)[i], "waypoint " + std::to_string(i), near, !motion.is_coordinated,
                           &chosen.back(), follower_arm, &deferred.back());
        if (!v) return done(std::unexpected(v.error()));
        waypoints.push_back(std::move(*v));
    }
    chosen.push_back({false, false});
    deferred.emplace_back();
    // The approach starts from the goal's joints: those are solved first.
    const bool approached = motion.linear_approach->has_value();
    // With an approach the goal is not deferred, because the approach is planned backwards from
    // real joint values and a placeholder would start it in the wrong place.
    auto last = b.resolve(motion.goal, "goal", waypoints.empty() ? first.position : waypoints.back().position, false,
                          &chosen.back(), approached ? -1 : follower_arm, &deferred.back());
    if (!last) return done(std::unexpected(last.error()));

    // Sizes, numbers, limits and collisions of the points.
    auto check = [&](const Vertex& v, const PlanningError& outside, const std::string& which,
                     bool collisions = true) -> std::optional<PlanningError> {
        // Comes before the limits because comparisons with NaN are false, and such a value would
        // pass the tests below.
        for (const auto* x : {&v.position, v.velocity ? &*v.velocity : nullptr, v.acceleration ? &*v.acceleration : nullptr}) {
            if (x && !std::all_of(x->begin(), x->end(), [](double y) { return std::isfinite(y); })) {
                return failure(PlanningError::DegreesOfFreedom, "The " + which + " holds a value that is not finite.");
            }
        }
        for (std::size_t j = 0; j < n; ++j) {
            // Values exactly on a limit are accepted. `outside` lets the goal report an error code
            // of its own.
            if (v.position[j] < limits.min_position[j] || v.position[j] > limits.max_position[j] ||
                (v.velocity && std::abs((*v.velocity)[j]) > limits.max_velocity[j]) ||
                (v.acceleration && std::abs((*v.acceleration)[j]) > limits.max_acceleration[j])) {
                return failure(outside, "The " + which + " lies outside the joint limits.");
            }
        }
        if (collisions && !checker.valid(v.position)) {
            return failure(PlanningError::Collision, "The " + which + " is in collision.");
        }
        return std::nullopt;
    };
    if (auto e = check(first, PlanningError::JointLimitsExceeded, "start")) return done(std::unexpected(*e));
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        // For a deferred waypoint the follower's joints are a placeholder, so a collision there
        // would mean nothing. The configuration actually reached is checked while the leg is
        // followed.
        if (auto e = check(waypoints[i], PlanningError::JointLimitsExceeded, "waypoint " + std::to_string(i),
                           !deferred[i])) {
            return done(std::unexpected(*e));
        }
    }
    if (auto e = check(*last, PlanningError::GoalOutsideLimits, "goal", !deferred.back())) {
        return done(std::unexpected(*e));
    }

    // Compares with exact zero, and a missing state counts as not moving. A nonzero acceleration
    // at zero velocity is moving too, since the time law starts and ends with both at zero.
    auto moving = [](const Vertex& v) {
        auto nonzero = [](const std::optional<Config>& x) {
            return x && std::any_of(x->begin(), x->end(), [](double y) { return y != 0.0; });
        };
        return nonzero(v.velocity) || nonzero(v.acceleration);
    };

    // 2. The sections.
    std::array<std::optional<LinearSection>, 2> retraction, approach;
    if (motion.linear_retraction->has_value()) {
        auto s = b.sections(**motion.linear_retraction, "retraction");
        if (!s) return done(std::unexpected(s.error()));
        retraction = *s;
    }
    if (motion.linear_approach->has_value()) {
        auto s = b.sections(**motion.linear_approach, "approach");
        if (!s) return done(std::unexpected(s.error()));
        approach = *s;
    }
    // Also needed because a given but empty set of sections yields two empty entries, which
    // section_phase cannot handle.
    auto any = [](const std::array<std::optional<LinearSection>, 2>& s) { return s[0] || s[1]; };
    if ((any(retraction) || motion.is_coordinated) && moving(first)) {
        return fail(PlanningError::NotSupported,
                    "A coordinated motion or a linear retraction starts at rest; the start is moving.");
    }
    if ((any(approach) || motion.is_coordinated) && moving(*last)) {
        return fail(PlanningError::NotSupported,
                    "A coordinated motion or a linear approach ends at rest; the goal is moving.");
    }
    std::optional<Trajectory> retract_phase, approach_phase;
    // Both sections are planned before the phase between them, since their free ends become its
    // start and goal. The retraction leads away from the start and the approach towards the goal.
    if (any(retraction)) {
        auto t = b.section_phase(first.position, retraction, false, "retraction");
        if (!t) return done(std::unexpected(t.error()));
        retract_phase = std::move(*t);
    }
    if (any(approach)) {
        auto t = b.section_phase(last->position, approach, true, "approach");
        if (!t) return done(std::unexpected(t.error()));
        approach_phase = std::move(*t);
    }
    Vertex from = first, to = *last;
    // The phase in between starts where the retraction ends, at rest. Without a retraction the
    // start keeps its own velocity and acceleration.
    if (retract_phase) from = Vertex{retract_phase->positions.back(), rest(n), rest(n)};
    if (approach_phase) to = Vertex{approach_phase->positions.front(), rest(n), rest(n)};

    BimanualPlan plan;
    plan.trajectory = Trajectory(n);
    // The time at which the next phase starts; it shifts the checks of that phase and grows with
    // each add_phase.
    double elapsed = 0.0;
    // The trajectory is moved into `phases` last, after its duration and samples have been used.
    auto add_phase = [&](Trajectory t, bool linear) {
        elapsed += t.duration;
        plan.trajectory.append(t);
        plan.phases.push_back({std::move(t), linear});
    };
    if (retract_phase) {
        if (auto e = b.check_phase(*retract_phase, elapsed, "linear retraction")) return done(std::unexpected(*e));
        add_phase(std::move(*retract_phase), true);
    }

    // 3. The joint-space phase.
    const planning::Termination budget(request.started, request.settings.min_seconds, request.settings.max_seconds);
    if (!motion.is_coordinated) {
        planning::Problem problem;
        problem.limits = limits;
        problem.start = from;
        problem.goal = to;
        problem.waypoints = waypoints;
        problem.delta_time = request.delta_time;
        problem.path_length_loss_weight = motion.path_length_loss_weight;
        problem.settings = request.settings;
        // Built after the retraction was added, so `elapsed` is already the start of this phase.
        const ShiftedChecker at(checker, elapsed);
        auto solution = planning::solve(problem, at, random, budget);
        if (!solution) return done(std::unexpected(solution.error()));
        plan.intermediate = std::move(solution->intermediate);
        add_phase(std::move(solution->trajectory), false);
    } else {
        const int follower = 1 - leader;
        const RobotArm& lead = *arms.arm[leader];
        const RobotArm& follow = *arms.arm[follower];
        // The follower's pose seen from the leader's TCP, so that leader TCP * offset gives the
        // follower's TCP. With equal orientations and the follower 0.3 m further along x, the
        // offset is a shift of 0.3 m. It is taken after the retraction, which may have changed the
        // distance.
        const Frame offset = lead.calculate_tcp(arms.part(from.position, leader)).inverse() *
                             follow.calculate_tcp(arms.part(from.position, follower));
        std::vector<Config> stops{from.position};
        for (const Vertex& w : waypoints) stops.push_back(w.position);
        stops.push_back(to.position);
        // All stops are compared before any leg is planned, so a point that does not fit the
        // offset fails at once and not after a long search.
        for (std::size_t i = 1; i < stops.size(); ++i) {
            const Frame want = lead.calculate_tcp(arms.part(stops[i], leader)) * offset;
            // A deferred stop has placeholder joints, so the given pose itself is compared.
            const Frame have = deferred[i - 1] ? *deferred[i - 1] : follow.calculate_tcp(arms.part(stops[i], follower));
            if (have.translational_distance(want) > kOffsetTolerance || have.angular_distance(want) > kOffsetAngleTolerance) {
                const std::string which = i + 1 == stops.size() ? (approach_phase ? "start of the linear approach" : "goal")
                                                                 : "waypoint " + std::to_string(i - 1);
                return fail(PlanningError::WaypointRegionMismatch,
                            "The follower arm's " + which + " does not keep its offset to the leader arm.");
            }
        }
        for (std::size_t i = 1; i < stops.size(); ++i) {
            const Config target_leader = arms.part(stops[i], leader);
            std::optional<Config> target_follower = arms.part(stops[i], follower);
            // The follower may end in another configuration when its joints were chosen here and
            // not by the caller. The start of an approach is excluded, as the approach begins from
            // exactly those joints.
            const bool free_end = chosen[i - 1][follower] && !(i + 1 == stops.size() && approach_phase);
            if (free_end) target_follower.reset();
            std::vector<DensePath> legs;
            if (auto direct = b.leg(stops[i - 1], target_leader, target_follower, leader, offset)) {
                legs.push_back(std::move(*direct));
            } else {
                // Via points around the leg's middle, spread wider with each attempt.
                const auto low = lead.get_min_position(), high = lead.get_max_position();
                const Config middle = lerp(arms.part(stops[i - 1], leader), target_leader, 0.5);
                // Ends with the first pair of legs that works, after the last attempt, or when the
                // time budget is used up, whichever comes first. The direct leg is tried
                // regardless of the budget.
                for (int attempt = 0; attempt < kViaAttempts && legs.empty() && !budget.out_of_time(); ++attempt) {
                    // Grows linearly: 0.0375 rad on the first of 40 attempts, 0.75 on the 20th and
                    // 1.5 on the last.
                    const double spread = kViaSpread * static_cast<double>(attempt + 1) / kViaAttempts;
                    Config via(low.size());
                    for (std::size_t j = 0; j < via.size(); ++j) {
                        // The normal distribution is unbounded, so the draw is held to the
                        // leader's joint range.
                        via[j] = std::clamp(middle[j] + spread * random.normal(), low[j], high[j]);
                    }
                    // The follower has no target at a via point; it ends wherever following takes
                    // it. The second leg has to start from that configuration and bring it to the
                    // stop's target.
                    auto one = b.leg(stops[i - 1], via, std::nullopt, leader, offset);
                    if (!one) continue;
                    auto two = b.leg(one->q.back(), target_leader, target_follower, leader, offset);
                    if (!two) continue;
                    // Copied before `one` is moved away in the next line.
                    plan.intermediate.push_back(one->q.back());
                    legs.push_back(std::move(*one));
                    legs.push_back(std::move(*two));
                }
            }
            if (legs.empty()) {
                return fail(PlanningError::PathNotFound,
                            "No collision-free coordinated path keeps the follower arm at its offset.");
            }
            // The follower may have arrived in other joints than planned, or the stop may hold a
            // placeholder. The next leg must start from the configuration really reached, or the
            // trajectory would jump.
            stops[i] = legs.back().q.back();
            for (DensePath& path : legs) {
                // Made anew for each leg, because add_phase has moved `elapsed` on. Each leg is
                // timed from rest to rest, so the arms halt at via points and waypoints.
                const ShiftedChecker at(checker, elapsed);
                auto t = time_dense_path(path, *dual, limits, 1.0, request.delta_time, at, "coordinated motion");
                if (!t) return done(std::unexpected(t.error()));
                add_phase(std::move(*t), false);
            }
            if (i + 1 < stops.size()) plan.intermediate.push_back(stops[i]);
        }
    }

    // 4. The approach.
    if (approach_phase) {
        // Checked only now because its start time depends on the phases before it. At this point
        // `elapsed` is exactly that time.
        if (auto e = b.check_phase(*approach_phase, elapsed, "linear approach")) return done(std::unexpected(*e));
        add_phase(std::move(*approach_phase), true);
    }
    plan.trajectory.motion = motion.name;
    return done(std::move(plan));
}

Expected<Trajectory> Planner::plan(const BimanualMotion& motion) {
    auto plan = plan_bimanual(motion, std::nullopt);
    if (!plan) return std::unexpected(plan.error());
    // The phases serve path commands and are dropped here.
    return std::move(plan->trajectory);
}

// Plans from the given joint state instead of the motion's start point, which is then not resolved
// at all.
Expected<Trajectory> Planner::plan_bimanual_from(const BimanualMotion& motion, const Waypoint& start) {
    auto plan = plan_bimanual(motion, start);
    if (!plan) return std::unexpected(plan.error());
    return std::move(plan->trajectory);
}

// Plans the motion as plan() does and then describes each phase by segments, so the phases are
// needed here and not just the joined trajectory.
Expected<PathCommand> Planner::plan_path(const BimanualMotion& motion) {
    auto plan = plan_bimanual(motion, std::nullopt);
    if (!plan) return std::unexpected(plan.error());
    const std::shared_ptr<robots::DualArm> dual = motion.robot;
    // The left arm's joint count is also the index of the right arm's first joint, since
    // configurations hold the left arm first.
    const std::size_t split = dual->left->get_degrees_of_freedom();
    // Blending by the arm whose TCP moves less, so that neither leaves its path by more.
    const planning::TcpDistance distance = [&dual, split](const std::vector<double>& a, const std::vector<double>& b) {
        auto part = [split](const std::vector<double>& q, bool left) {
            return left ? std::vector<double>(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(split))
                        : std::vector<double>(q.begin() + static_cast<std::ptrdiff_t>(split), q.end());
        };
        return std::min(dual->left->calculate_tcp(part(a, true)).translational_distance(dual->left->calculate_tcp(part(b, true))),
                        dual->right->calculate_tcp(part(a, false)).translational_distance(dual->right->calculate_tcp(part(b, false))));
    };
    const std::vector<double> vmax = dual->get_max_velocity();
    PathCommand command;
    command.start = plan->trajectory.positions.front();
    std::vector<SegmentCommand> segments;
    for (const auto& phase : plan->phases) {
        // A phase with a single sample is a standstill, such as a coordinated leg that does not
        // move, and has no segment to command.
        if (phase.trajectory.size() < 2) continue;
        auto part = planning::segments_of(phase.trajectory, vmax, distance);
        if (phase.linear) {
            // A section is one Cartesian-linear segment, as fast as its fastest part.
            SegmentCommand segment;
            // The goal is still given in joints, which fixes the arm configuration at the end of
            // the line.
            segment.goal = phase.trajectory.positions.back();
            segment.is_cartesian_linear = true;
            segment.max_speed = 0.0;
            // Starts from 0 and takes the maximum over the parts. If the two fastest parts ran at
            // 0.2 and 0.5, the single segment gets 0.5.
            for (const auto& p : part) segment.max_speed = std::max(segment.max_speed, p.max_speed);
            part = {std::move(segment)};
        }
        // Appended phase by phase, so the segments keep the order of the motion and each starts at
        // the goal of the one before.
        segments.insert(segments.end(), part.begin(), part.end());
    }
    command.segments = std::move(segments);
    return command;
}

}  // namespace tavrin
