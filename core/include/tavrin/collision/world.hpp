// Collision checking of robots against the obstacles of a scene, against
// each other and against themselves.
//
// Three types:
// - `collision::Model`: the mutable collision model an environment keeps. Its
//   update calls compile what changed and publish a new snapshot; nothing
//   else reads the robots and obstacles it was given.
// - `collision::World`: one immutable snapshot of the model. A check never
//   sees a half-updated model: it reads one snapshot from start to end.
// - `collision::Checker`: the fast entry for planners. Take it once per plan:
//     collision::Checker checker(environment.collision_snapshot(), {robot_a, robot_b});
//     checker.in_collision(q);                     // q: the planned robots' joint positions, concatenated
//     checker.motion_in_collision(q0, q1, 0.01);   // straight joint-space motion, steps of at most 0.01
//   Its members are const and allocate nothing after the first call on a
//   thread, so any number of threads may share one checker. Robots that are
//   not planned stay at their joint positions of the snapshot.
//
// Conventions (choices of this engine):
// - Robot geometry: the link obstacles of each arm (every solid shape kind,
//   each with its own safety margin), the end effector at the flange and the
//   held item at the TCP, both moving with the last link.
// - Contact: the distance between two shapes is at most the pair's margin.
//   Robot - obstacle: global margin + obstacle margin + link margin.
//   Robot - other robot: global margin + both link margins. Links of one
//   robot (the arms of a dual arm included): both link margins only.
// - Self pairs left out, computed once per robot geometry: links of the same
//   or of neighbouring joints (parent and child in the chain), and pairs in
//   contact in every one of 1000 seeded configurations within the limits.
// - Point clouds: each point is a sphere of half the cloud's resolution.
//   Depth maps: the column behind each sample's depth, up to the maximum
//   depth (see depth_field.hpp in the engine's sources).
// - Bad input is a TavrinError naming it: a joint position of the wrong
//   length or with a non-finite value, a robot that is not in the snapshot,
//   no robot given where the snapshot holds several, degenerate shapes
//   (sizes that are not positive and finite, a convex without triangles,
//   non-finite points or poses).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"

namespace tavrin {
class Robot;
struct Obstacle;
struct PointCloud;
}  // namespace tavrin

namespace tavrin::collision {

class World;
struct RobotModel;
struct ObstacleEntry;
struct CheckerData;

class TAVRIN_API Checker {
public:
    //! The planned robots, in the order their joint positions are concatenated.
    //! An empty list (or one empty handle) means the snapshot's only robot.
    Checker(std::shared_ptr<const World> world, const std::vector<std::shared_ptr<Robot>>& robots);
    ~Checker();
    Checker(const Checker&);
    Checker& operator=(const Checker&);

    //! Total degrees of freedom of the planned robots.
    std::size_t dof() const;

    //! True when the configuration is in collision. `q` holds dof() values;
    //! nothing is checked (the planner's hot path).
    bool in_collision(const double* q) const;
    //! The same after checking the length and that every value is finite.
    bool in_collision(const std::vector<double>& q) const;

    //! True when some configuration of the straight joint-space motion from
    //! `from` to `to` is in collision, checking both ends and intermediate
    //! configurations at most `resolution` apart in every joint (rad or m),
    //! coarse steps first, so that colliding motions end early.
    bool motion_in_collision(const double* from, const double* to, double resolution) const;

    const std::shared_ptr<const World>& world() const { return world_; }

private:
    std::shared_ptr<const World> world_;
    std::shared_ptr<const CheckerData> data_;
};

//! Joint-position query of one robot of a snapshot (an empty handle: its only
//! robot); checks the input. True when in collision.
TAVRIN_API bool joint_position_in_collision(const std::shared_ptr<const World>& world,
                                            const std::shared_ptr<Robot>& robot,
                                            const std::vector<double>& joint_position);

//! True when some inverse kinematics solution of the arm for `tcp` is free of
//! collision: the solver's solution closest to the reference, then (arms
//! with a closed form) the solution of every branch, else solutions from
//! deterministic seeds spread over the limits.
TAVRIN_API bool collision_free_ik_exists(const std::shared_ptr<const World>& world,
                                         const std::shared_ptr<Robot>& robot, const Frame& tcp,
                                         const std::optional<std::vector<double>>& reference_config);

//! A collision-free joint position near `joint_position` within the limits:
//! the position itself if free, else the first free one of a deterministic
//! search on growing shells around it (at most 4000 checks); empty if none.
TAVRIN_API std::optional<std::vector<double>> free_joint_position_nearby(
    const std::shared_ptr<const World>& world, const std::shared_ptr<Robot>& robot,
    const std::vector<double>& joint_position);

//! Removes from a point cloud (held by an obstacle at `cloud_origin`) every
//! point whose sphere (half the resolution) touches `obstacle` grown by the
//! obstacle's margin. The cloud is left unchanged when it holds a point that
//! is not finite (TavrinError).
TAVRIN_API void carve_point_cloud(PointCloud& cloud, const Frame& cloud_origin, const Obstacle& obstacle);

class TAVRIN_API Model {
public:
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    //! Global safety margin [m].
    void set_safety_margin(double margin);
    //! The robots of the scene: robots already known keep their compiled
    //! geometry and joint position; new ones are compiled at their current
    //! joint position.
    void set_robots(const std::vector<std::shared_ptr<Robot>>& robots);
    //! Recompiles one robot's geometry and takes its current joint position.
    void update_robot(const std::shared_ptr<Robot>& robot);
    void update_joint_position(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position);
    //! The obstacles of the scene: solids are recompiled at their current pose
    //! and size; point clouds and depth maps already known keep their points
    //! and depths (taking their current pose and margin), new ones are read.
    void set_obstacles(const std::vector<std::shared_ptr<Obstacle>>& obstacles);
    //! Compiles one new obstacle (the others stay as they were compiled).
    void add_obstacle(const std::shared_ptr<Obstacle>& obstacle);
    //! Drops one obstacle from collision checking.
    void remove_obstacle(const std::shared_ptr<Obstacle>& obstacle);
    //! Rereads the points of a point cloud / the depths of a depth map.
    void update_point_cloud(const std::shared_ptr<Obstacle>& obstacle);
    void update_depth_map(const std::shared_ptr<Obstacle>& obstacle);

    //! The current snapshot (thread-safe).
    std::shared_ptr<const World> snapshot() const;

private:
    void publish();
    //! Compiles a stored obstacle again from its current shape.
    void recompile(const Obstacle& obstacle);

    double margin_{0.0};
    std::vector<std::shared_ptr<Robot>> robots_;
    std::vector<std::shared_ptr<const RobotModel>> robot_models_;
    std::vector<std::vector<double>> positions_;
    std::vector<std::shared_ptr<Obstacle>> obstacles_;
    std::vector<std::shared_ptr<const ObstacleEntry>> entries_;
    mutable std::mutex mutex_;
    std::shared_ptr<const World> snapshot_;
};

}  // namespace tavrin::collision
