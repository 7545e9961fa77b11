// The motion planner: collision-free, time-optimised, jerk-limited motions of
// the robots of an environment.
//
// A request is planned in these steps:
// 1. Start and goal are resolved to joint positions (joint lists and
//    Waypoints as given, velocity and acceleration included; a
//    CartesianWaypoint by collision-free inverse kinematics close to its
//    reference, else to the start; a Region goal by the collision-free point
//    of the region nearest to the start; a CartesianRegion goal (single arm,
//    at rest) by the collision-free inverse kinematics of the region's pose
//    nearest to the start's TCP (position, yaw and roll clamped into the
//    bounds, pitch kept), else of the sampled pose in the region whose
//    solution is nearest to the start). A region as start stands for where
//    the robot is (a single arm's current position, else its default
//    position): resolved as a goal region is, nearest to it (that position
//    itself when it lies in the region and is free). A MultiRobotPoint plans
//    all robots it names in one joint space, in the order of the names.
// 2. The direct motion: the time-optimal jerk-limited trajectory from start
//    to goal, checked densely (joint-space resolution `pre_eps_collision`)
//    against the environment and the dynamic robot trajectories. If it is
//    free, it is the answer.
// 3. Otherwise a bidirectional random tree search in joint space (steering
//    step `pre_eps_steering`, edge checks at `pre_eps_collision`, at most
//    `pre_max_steps` extensions), then `pre_optimization_steps` random
//    shortcuts.
// 4. Time parameterisation through the path's waypoints, passing corners
//    without stopping where the faster segment stays free, stopping at a
//    waypoint where it would collide.
// 5. Perturbation of the intermediate waypoints within the step budgets and
//    the compute budgets, minimising duration + path_length_loss_weight x
//    joint path length + orientation_loss_weight x largest deviation of the
//    TCP's z-axis from the orientation target. Every accepted candidate is
//    collision-free and within all limits.
// A Motion's linear sections: the retraction moves the TCP from its start
// pose S to S * offset, the approach from G * offset to its goal pose G (the
// offset in the TCP's own frame), each on a straight line followed as a
// linear motion is (see plan(LinearMotion)) with the section's
// approximation, at `speed` (at most 1) times the robot's limits and within
// the TCP speed cutoff. Each section starts and ends at rest: the robot stops
// where it joins the free-space motion (`smooth_transition` is not used).
// Steps 1 to 5 then plan from the retraction's end to the approach's start;
// the three parts, checked against the scene and the moving robots at their
// times, make one trajectory. Sections need a single robot arm, a start (for
// a retraction) or goal (for an approach) at rest (NotSupported otherwise).
// The result is sampled every `delta_time` from time 0, with a last step at
// the duration; it starts exactly at the start state and ends exactly at the
// goal state.
//
// Choices of this implementation:
// - Units are seconds and radians. `last_calculation_duration` is the wall
//   time of the last plan [s]; `last_intermediate_positions` the joint
//   positions of the last plan's intermediate waypoints (the path between
//   start and goal, without them; empty for a direct motion).
// - The default `delta_time` is the robot's control cycle (1 / control
//   rate), 1 ms for robots without one.
// - The seed: a planner made without a seed draws one from the operating
//   system. Each plan takes its own generator from the planner's, so a seed
//   set before a sequence of plans reproduces the whole sequence; without a
//   time budget the same seed gives the same trajectory on every machine.
//   With `max_calculation_duration` (or `min_calculation_duration`) set, the
//   search and the optimisation stop at a time, hence at a point that
//   depends on the machine.
// - Budgets [s]: `max_calculation_duration` bounds the whole plan (a search
//   without a path by then gives PathNotFound; an optimisation in progress
//   returns its best trajectory so far); `min_calculation_duration` is time
//   the optimisation may keep using after its step limits are reached.
// - Concurrency: plans may run on several threads at once on one planner.
//   Each plan copies the planner's settings, environment state and dynamic
//   robot trajectories when it starts; changing them meanwhile affects the
//   plans that start afterwards. The seed generator and the `last_*` values
//   are guarded by the planner's lock.
//
// Planning errors (tavrin::PlanningError, returned, never thrown):
//   -1   Internal              an unexpected failure inside the library
//   -100 NotSupported          the request uses a feature the planner does
//                              not support (e.g. a Cartesian section for a
//                              robot without kinematics, a robot that is not
//                              in the environment), or a budget or tuning
//                              value is invalid
//   -101 MotionNotFound        no motion of the requested name is known
//   -102 WaypointRegionMismatch start, goal or a waypoint belong to
//                              different robots or sizes, or robot names
//                              that the environment cannot tell apart
//   -103 DegreesOfFreedom      a point has the wrong number of joint values
//                              (or a NaN)
//   -200 PathNotFound          no collision-free path within the budgets, or
//                              a goal region without a free point
//   -201 InverseKinematics     a Cartesian point has no (collision-free)
//                              inverse kinematics solution
//   -202 JointLimitsExceeded   the start or a waypoint lies outside the joint
//                              limits
//   -203 GoalOutsideLimits     the goal lies outside the joint limits
//   -204 Collision             the start or the goal is in collision
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "tavrin/bimanual_motion.hpp"
#include "tavrin/dynamic_robot_trajectory.hpp"
#include "tavrin/low_level_motion.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/path_following_motion.hpp"
#include "tavrin/export.hpp"
#include "tavrin/points.hpp"
#include "tavrin/return_code.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin {

class Environment;
class Robot;
namespace collision {
class Model;
class World;
}  // namespace collision
struct Motion;
struct LinearMotion;
struct LowLevelMotion;
class RobotArm;
class Frame;

//! The outcome of a planning request: what was planned, or why not.
template <typename T>
using Expected = std::expected<T, PlanningError>;

//! The result of a plan that runs in the background.
using FutureTrajectory = std::shared_future<Expected<Trajectory>>;

class TAVRIN_API Planner : public std::enable_shared_from_this<Planner> {
public:
    //! A planner for the robots of `environment`.
    Planner(std::shared_ptr<Environment> environment, double delta_time);
    explicit Planner(std::shared_ptr<Environment> environment);
    //! A planner for `robot` alone, in an environment of its own.
    Planner(std::shared_ptr<Robot> robot, double delta_time);
    explicit Planner(std::shared_ptr<Robot> robot);

    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;
    ~Planner();

    //! The environment planned in.
    std::shared_ptr<Environment> environment;

    //! Sampling step of planned trajectories [s].
    double delta_time() const { return delta_time_; }

    //! Wall time of the last plan [s].
    double last_calculation_duration() const;
    //! Intermediate waypoints of the last plan (without start and goal).
    std::vector<std::vector<double>> last_intermediate_positions() const;

    // Tuning.
    //! Longest step of a tree extension (Euclidean joint-space norm) [rad].
    double pre_eps_steering{2.0};
    //! Joint-space resolution of collision checks (max-norm) [rad].
    double pre_eps_collision{0.03};
    //! Most tree extensions of the search.
    double pre_max_steps{20000.0};
    //! Random shortcut attempts after the search.
    std::size_t pre_optimization_steps{60};
    //! Initial perturbation of the intermediate waypoints [rad].
    double initial_perturbation_scale{0.05};
    //! Steps without improvement after which the perturbation is scaled.
    std::size_t perturbation_change_steps{3};
    //! Factor on the perturbation after that many steps.
    double perturbation_scale_change{0.5};
    //! Most optimisation steps.
    std::size_t max_optimization_steps{4};
    //! Optimisation steps without a meaningful improvement before stopping.
    std::size_t max_break_steps{4};
    //! Relative loss improvement that counts as meaningful.
    double meaningful_loss_improvement{0.002};
    //! Compute time the planner may use regardless of its step limits [s].
    std::optional<float> min_calculation_duration;
    //! Compute time that a plan never exceeds [s].
    std::optional<float> max_calculation_duration;

    //! Trajectories of other robots checked against at the same times.
    const std::vector<DynamicRobotTrajectory>& dynamic_robot_trajectories() const;
    std::vector<DynamicRobotTrajectory>& dynamic_robot_trajectories();
    //! Replaces the list. Readers that hold `dynamic_robot_trajectories_storage()`
    //! keep the former entries alive; they are no longer the planner's.
    void set_dynamic_robot_trajectories(std::vector<DynamicRobotTrajectory> entries);
    std::shared_ptr<std::vector<DynamicRobotTrajectory>> dynamic_robot_trajectories_storage() const;

    //! Reseeds the generator; none draws a seed from the operating system.
    void set_seed(std::optional<unsigned int> seed);

    //! A time-optimised, collision-free, jerk-limited motion from start to goal.
    Expected<Trajectory> plan(const Point& start, const Point& goal);
    //! A collision-free point-to-point motion; `start` / `goal` replace the
    //! motion's own when given.
    Expected<Trajectory> plan(const Motion& motion, const std::optional<ExactPoint>& start = std::nullopt,
                              const std::optional<ExactPoint>& goal = std::nullopt);
    //! The trajectory generator on the motion's settings, without collision checks.
    Expected<Trajectory> plan(const LowLevelMotion& motion);
    //! A straight-line Cartesian motion of the TCP from start to goal, at
    //! rest at both ends. The joints follow by inverse kinematics with
    //! continuity (each solution the closest to the previous one). Choices:
    //! - Near-singular: the smallest singular value of the TCP Jacobian
    //!   (translation rows in m/rad, rotation rows in rad/rad) below 0.01.
    //! - Never: every sample lies on the line (within the inverse
    //!   kinematics' 1e-9 m); a line through a near-singular
    //!   configuration, out of reach or beyond the joint limits, or one that
    //!   needs a change of configuration, is InverseKinematics.
    //! - NearSingularity: only near-singular stretches (and the branch jumps
    //!   they cause) are bridged in joint space, by a quintic matching the
    //!   exact path's derivatives, within 10 mm of the line.
    //! - Always: any stretch the line cannot be followed on (also out of
    //!   reach) may be bridged, within a tolerance of 5 mm.
    //! - A joint-position goal must be the configuration that following the
    //!   line reaches; a Cartesian goal takes whichever it reaches.
    //! - Timing: constant limits of the path parameter derived from the
    //!   joint path's first three derivatives, 98 % of each joint limit.
    //! - Collisions are checked at every sample unless ignored (the default
    //!   of a linear motion), against the environment and the robots of
    //!   the dynamic robot trajectories at the sample's time.
    Expected<Trajectory> plan(const LinearMotion& motion);
    //! The TCP follows the motion's path at its constant velocity, speeding
    //! up from rest at the start and slowing down to rest at the end (both
    //! jerk-limited); writes the path velocity used to `feasible_velocity`.
    //! Choices:
    //! - The start: the inverse kinematics of the path's start near
    //!   `reference_config` (else the arm's current position); the joints
    //!   follow with continuity, sampled every 1 mm (and 5 mrad of tool
    //!   rotation) of the path and joined by an interpolating cubic spline.
    //! - Where segments join, the joint path may turn abruptly (a line
    //!   meeting an arc: a jump of curvature) and no jerk-limited motion
    //!   follows it exactly at speed. Such joins are rounded in joint space by
    //!   quintic bridges, only as wide as the velocity needs (at most 4 cm of
    //!   path) and only as far as the tolerance allows: the TCP stays within
    //!   0.1 mm and 1 mrad of the path. A path that cannot be followed within
    //!   that tolerance is InverseKinematics.
    //! - Timing: 98 % of each joint limit. A velocity the joints cannot follow
    //!   is JointLimitsExceeded, unless `soft_failure` allows 99 % of the
    //!   fastest constant speed they can follow (less where the speed-up
    //!   needs it). `feasible_velocity` is the path velocity used: the
    //!   constant speed where the path is long enough to reach it.
    //! - Errors: no path segments, a gap between segments, a velocity that is
    //!   not positive and finite, a robot that is not an arm of the
    //!   environment: NotSupported; a path out of reach, beyond the joint
    //!   limits or through a change of configuration: InverseKinematics; a
    //!   reference configuration of the wrong length: DegreesOfFreedom.
    //! - With `check_collision`, samples are checked against the environment
    //!   (at the collision resolution) and the dynamic robot trajectories (at
    //!   every sample).
    Expected<Trajectory> plan(PathFollowingMotion& motion);

    //! Both arms of a dual-arm robot from the start to the goal, through the
    //! waypoints, collision-free against the scene and against each other;
    //! one trajectory of the dual arm (the left arm's joints, then the
    //! right arm's). Choices:
    //! - The environment holds the dual arm itself (or another robot of the
    //!   same two arms, left then right), or both arms as robots of their
    //!   own; otherwise NotSupported. Points and sections
    //!   are keyed by the arms' names, which must differ; a point must name
    //!   both arms and nothing else (WaypointRegionMismatch).
    //! - Phases, each from rest to rest: the linear retraction (every arm with
    //!   a section moves its TCP from its start pose to start pose * offset,
    //!   the offset in the TCP's frame, the other arm keeps still), the
    //!   joint-space motion through the waypoints, the linear approach
    //!   (from goal pose * offset to the goal). Each arm follows its section
    //!   as a Motion's section, with its approximation and speed; both arms
    //!   start together, and the one that finishes first waits at its end.
    //! - Coordinated: the follower keeps the TCP offset to the leader that it
    //!   has when the joint-space phase starts (the follower's TCP in the
    //!   leader's TCP frame). The leader moves on straight joint-space legs
    //!   (through random via points where a leg collides), the follower by
    //!   inverse kinematics with continuity; its goal and waypoints must keep
    //!   the offset within 1e-5 m and 1e-4 rad (WaypointRegionMismatch).
    //!   Every waypoint is passed at rest.
    //! - Coordinated legs are timed on their path parameter within 98 % of
    //!   every joint limit, as linear motions.
    Expected<Trajectory> plan(const BimanualMotion& motion);
    //! The bimanual motion as a path command: one Cartesian-linear segment
    //! per section, and the joint-space phase in segments as for a Motion's
    //! path command (blending by the arm whose TCP moves less); `max_speed`
    //! of every segment is its largest ratio of joint speed to the limit.
    Expected<PathCommand> plan_path(const BimanualMotion& motion);

    //! A trajectory of `to` whose TCP follows the TCP of `from` along
    //! `trajectory` (times kept), offset by `offset` (in the TCP's frame),
    //! by inverse kinematics with continuity starting near `to`'s current
    //! position. Velocities and accelerations are differences over the
    //! sample times; the limits of `to` are not checked.
    Expected<Trajectory> transfer_trajectory(const Trajectory& trajectory, const std::shared_ptr<RobotArm>& from,
                                             const std::shared_ptr<RobotArm>& to, const Frame& offset) const;

    //! Any motion request, for sequences.
    using AnyMotion = std::variant<BimanualMotion, LinearMotion, LowLevelMotion, Motion, PathFollowingMotion>;
    //! A sequence of motions, each starting where the previous one ends, in
    //! the state it ends in (its position, velocity and acceleration); the
    //! first starts at its own start. All motions are of one robot (motions
    //! without a robot take the planner's; dual arms of the same two arms
    //! count as one). The first motion that fails
    //! gives the sequence's error. A linear or path-following motion after
    //! the first starts at rest, and a path-following one where the motion
    //! before leaves the TCP (WaypointRegionMismatch otherwise). A bimanual
    //! motion after another motion starts from its end state (a coordinated
    //! one, or one with a linear retraction, only from rest).
    Expected<std::vector<Trajectory>> plan(const std::vector<AnyMotion>& motions);

    //! The planned point-to-point motion as a path command: the start, and
    //! one segment per goal that the trajectory's joint path keeps so that
    //! every sample lies within 5 mrad of the straight joint-space line
    //! between its neighbouring goals (the goals are trajectory samples).
    //! A goal the motion passes while moving blends by half the TCP distance
    //! to the nearer neighbouring goal (0 for a stop and for robots without
    //! a TCP); `max_speed` is the largest ratio of joint speed to joint
    //! velocity limit on the way to the goal. A linear retraction and a
    //! linear approach are one Cartesian-linear segment each (they join the
    //! free motion at rest).
    Expected<PathCommand> plan_path(const Motion& motion, const std::optional<ExactPoint>& start = std::nullopt,
                                    const std::optional<ExactPoint>& goal = std::nullopt);

    // Planning in the background: the request (settings, seed, points, motion,
    // moving robots) is copied on the calling thread and planned on a worker
    // of the library's pool (threads started on first use, at most four;
    // requests wait their turn in order). The plan sees the environment as it
    // is when the worker starts it, in one consistent snapshot; later changes
    // never reach a running plan. The future is never deferred; an exception
    // of the planning is stored in it. The planner must be held by a shared
    // pointer (TavrinError otherwise); the request keeps it alive. At process
    // exit, running plans stop at their next budget check and the pool is
    // joined.
    FutureTrajectory plan_async(const Point& start, const Point& goal);
    FutureTrajectory plan_async(const Motion& motion, const std::optional<ExactPoint>& start = std::nullopt,
                                const std::optional<ExactPoint>& goal = std::nullopt);
    //! A linear motion in the background: unlike the other two, it checks
    //! against the environment as it is when plan_async is called (its
    //! collision snapshot and the robot's current position are taken on the
    //! calling thread).
    FutureTrajectory plan_async(const LinearMotion& motion);

    static std::shared_ptr<Planner> load_from_json_file(const std::filesystem::path& file,
                                                        const std::filesystem::path& base_path);
    static std::shared_ptr<Planner> load_from_project_file(const std::filesystem::path& file);
    //! Always throws TavrinLoadProjectError: the Orbane project service is
    //! not reachable from this library.
    static std::shared_ptr<Planner> load_from_orbane(const std::string& name);

private:
    struct Request;
    //! Copies everything a request reads, so that plans can run concurrently
    //! (`with_seed`: draws the request's seed from the planner's generator).
    Request capture(bool with_seed = true);
    Expected<Trajectory> plan_linear(Request& request, const LinearMotion& motion);
    Expected<Trajectory> plan_request(Request& request, const Point& start, const Point& goal,
                                      const Motion* motion);
    //! A path-following motion from `start` (a joint position at the path's
    //! start) or, without one, from the path's start solved near the
    //! motion's reference; sets `feasible_velocity` on success.
    Expected<Trajectory> plan_path_following(const PathFollowingMotion& motion, const std::vector<double>* start,
                                             double& feasible_velocity);
    struct BimanualPlan;
    //! A bimanual motion; `start` (both arms' joints) replaces the motion's
    //! start when given.
    Expected<BimanualPlan> plan_bimanual(const BimanualMotion& motion, const std::optional<Waypoint>& start);
    Expected<Trajectory> plan_bimanual_from(const BimanualMotion& motion, const Waypoint& start);
    std::uint64_t next_plan_seed();
    //! The collision snapshot of the environment's current state.
    std::shared_ptr<const collision::World> collision_world(const Environment& environment);
    void record(double seconds, std::vector<std::vector<double>> intermediate);

    double delta_time_;
    mutable std::mutex mutex_;
    std::mt19937_64 seeds_;
    double last_calculation_duration_{0.0};
    std::vector<std::vector<double>> last_intermediate_positions_;
    std::shared_ptr<std::vector<DynamicRobotTrajectory>> dynamic_robot_trajectories_;
    //! The collision model of the environment, updated at the start of each
    //! plan (compiled robots are kept between plans); guarded by its lock.
    std::mutex model_mutex_;
    std::unique_ptr<collision::Model> model_;
};

}  // namespace tavrin
