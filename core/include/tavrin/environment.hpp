// The scene that planning works in: the robots that move, the obstacles around
// them, the cameras and named waypoints of a project, one global safety margin.
//
// Conventions and choices:
// - Robots, obstacles and cameras are held by shared pointer: lookups return
//   the environment's own objects, and add_obstacle(obstacle) keeps the very
//   pointer it is given. The shape forms of add_obstacle make a new obstacle
//   (with the given name, or an empty one). Adding an obstacle that is already
//   held keeps a single entry.
// - Waypoints are values stored under a name, with tags: lookups return copies.
//   Adding a waypoint under a name that is held replaces it.
// - Robot names need not be unique (a model's default name is empty). get_robot
//   returns the one robot of that name; several robots of that name, or none,
//   throw TavrinError (saying which). An empty name with a single robot in the
//   environment returns that robot, whatever its name. An empty robot pointer
//   given to update_robot or update_joint_position means that default robot.
// - get_obstacle(name) returns the first obstacle of that name in the order of
//   adding; remove_obstacle(name) removes all of them. get_camera("") returns
//   the camera without a name, or the first camera if none is unnamed. Every
//   lookup of a name that is not held throws TavrinError naming it; the tag
//   lookups of one object return the first match or an empty pointer.
// - Empty pointers where they have no meaning (constructing with no robot,
//   adding or removing an empty obstacle, updating an empty depth map) throw
//   TavrinError; an empty pointer is never dereferenced.
// - The update calls tell the collision model what changed. They first check
//   their arguments: an obstacle the environment does not hold, a depth map
//   update of another shape kind or with ragged depths, a point cloud update of
//   another shape kind, a robot that is not held, a joint position of the wrong
//   length or with a value that is not finite all throw TavrinError.
// - Thread safety: every member takes the environment's reader-writer lock
//   (std::shared_mutex): queries share it, changes hold it exclusively, so a
//   change made while another thread plans can never tear the state a planner
//   reads. A planner takes a consistent copy of what it needs with snapshot()
//   (or, inside the class, under one shared lock). Objects handed out (robots, obstacles, cameras) are
//   shared: changing their fields from another thread during a plan is not
//   coordinated; the update calls are how such changes reach collision checking.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "tavrin/camera.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/points.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/shapes.hpp"

namespace tavrin {

class Orbane;

//! A waypoint of a project: a point stored under a name, with tags.
struct NamedWaypoint {
    std::string name;
    std::vector<std::string> tags;
    Point point;
};

//! What changed in the scene, as handed to the collision model.
enum class SceneChange {
    obstacle_added,
    obstacle_removed,
    fixed_obstacles,
    depth_map,
    point_cloud,
    robot,
    joint_position,
    safety_margin,
};

struct SceneUpdate {
    SceneChange change;
    //! The obstacle added, removed or updated (empty otherwise).
    std::shared_ptr<Obstacle> obstacle;
    //! The robot updated (empty otherwise).
    std::shared_ptr<Robot> robot;
    //! The new joint position of `robot` for SceneChange::joint_position.
    std::vector<double> joint_position;
};

class TAVRIN_API Environment : public std::enable_shared_from_this<Environment> {
public:
    //! The link to an Orbane client; empty when the environment has none.
    std::shared_ptr<Orbane> orbane;

    using Robots = std::set<std::shared_ptr<Robot>>;

    explicit Environment(std::shared_ptr<Robot> robot, float safety_margin = 0.0f);
    explicit Environment(const Robots& robots, float safety_margin = 0.0f);
    //! The robots in the given order (one robot given twice is held once).
    explicit Environment(const std::vector<std::shared_ptr<Robot>>& robots, float safety_margin = 0.0f);
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment();

    float safety_margin() const;
    void set_safety_margin(float safety_margin);

    // Lookups.
    std::shared_ptr<Robot> get_robot(const std::string& name = "") const;
    std::shared_ptr<Robot> get_robot_by_tag(const std::string& tag) const;
    std::vector<std::shared_ptr<Robot>> get_robots() const;
    Point get_waypoint(const std::string& name) const;
    std::optional<Point> get_waypoint_by_tag(const std::string& tag) const;
    std::vector<Point> get_waypoints_by_tag(const std::string& tag) const;
    std::vector<Point> get_waypoints() const;
    std::shared_ptr<Obstacle> get_obstacle(const std::string& name) const;
    std::vector<std::shared_ptr<Obstacle>> get_obstacles_by_tag(const std::string& tag) const;
    std::vector<std::shared_ptr<Obstacle>> get_obstacles() const;
    std::shared_ptr<Camera> get_camera(const std::string& name = "") const;
    std::shared_ptr<Camera> get_camera_by_tag(const std::string& tag) const;
    std::vector<std::shared_ptr<Camera>> get_cameras_by_tag(const std::string& tag) const;
    std::vector<std::shared_ptr<Camera>> get_cameras() const;
    std::vector<NamedWaypoint> get_named_waypoints() const;

    // Adding.
    std::shared_ptr<Obstacle> add_obstacle(std::shared_ptr<Obstacle> obstacle);
    std::shared_ptr<Obstacle> add_obstacle(const Box& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const Capsule& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const Cylinder& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const DepthMap& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const MeshFile& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const PointCloud& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const Sphere& object, const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const Box& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const Capsule& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const Cylinder& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const DepthMap& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const MeshFile& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const PointCloud& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    std::shared_ptr<Obstacle> add_obstacle(const std::string& name, const Sphere& object,
                                           const Frame& origin = Frame::Identity(),
                                           const std::string& color = "000000", float safety_margin = 0.0f);
    //! Adds a camera (an empty pointer throws); one already held is kept once.
    void add_camera(std::shared_ptr<Camera> camera);
    //! Stores `point` under `name`, replacing a waypoint of that name.
    void add_waypoint(const std::string& name, const Point& point,
                      const std::vector<std::string>& tags = {});

    // Removing and updating.
    void remove_obstacle(const std::shared_ptr<Obstacle>& obstacle);
    void remove_obstacle(const std::string& name);
    void remove_obstacles_by_tag(const std::string& tag);
    void update_robot(const std::shared_ptr<Robot>& robot = nullptr);
    void update_fixed_obstacles();
    void update_depth_map(const std::shared_ptr<Obstacle>& obstacle);
    void update_point_cloud(const std::shared_ptr<Obstacle>& obstacle);
    //! Removes the points of `point_cloud` that lie inside `obstacle`, in place.
    static void carve_point_cloud(std::shared_ptr<Obstacle>& point_cloud,
                                  const std::shared_ptr<Obstacle>& obstacle);
    void update_joint_position(const std::shared_ptr<Robot>& robot,
                               const std::vector<double>& joint_position);

    // Collision queries (see tavrin/collision/world.hpp for the rules). An
    // empty robot pointer means the environment's only robot; with several
    // robots it is a TavrinError.
    //! True when the joint position is in collision.
    bool check_collision(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) const;
    bool check_collision(const std::vector<double>& joint_position) const;
    //! True when a collision-free inverse kinematics exists for the pose.
    bool check_collision(const std::shared_ptr<Robot>& robot, const CartesianWaypoint& waypoint) const;
    bool check_collision(const std::shared_ptr<Robot>& robot, const Frame& tcp,
                         const std::optional<std::vector<double>>& reference_config = std::nullopt) const;
    bool check_collision(const CartesianWaypoint& waypoint) const;
    bool check_collision(const Frame& tcp,
                         const std::optional<std::vector<double>>& reference_config = std::nullopt) const;
    //! A collision-free joint position near the given one, within the limits.
    std::optional<std::vector<double>> get_collision_free_joint_position_nearby(
        const std::vector<double>& joint_position, const std::shared_ptr<Robot>& robot = nullptr) const;

    //! The collision model as it is now: an immutable snapshot that planners
    //! check against (collision::Checker), from any thread.
    std::shared_ptr<const collision::World> collision_snapshot() const;

    //! Ties the environment to an Orbane client (`orbane`), which shows its
    //! obstacles again whenever the application connects anew; with the
    //! client's auto_sync, added and removed obstacles, joint positions and the
    //! arms' end effectors and items are mirrored as actions. An empty client
    //! unties it.
    void sync_with(std::shared_ptr<Orbane> client);

    //! A consistent copy of the scene, taken under the shared lock.
    struct Snapshot {
        float safety_margin{0.0f};
        std::vector<std::shared_ptr<Robot>> robots;
        //! Copies of the obstacles as they are at the time of the call.
        std::vector<Obstacle> obstacles;
    };
    Snapshot snapshot() const;

private:
    //! Tells the collision model what changed; called with the lock held
    //! exclusively, after the arguments were checked.
    void collision_model_changed(const SceneUpdate& update);

    std::shared_ptr<Obstacle> add_new_obstacle(Obstacle obstacle);
    // The mirroring of changes to a synced Orbane client (environment_orbane.cpp);
    // called without the lock held.
    void mirror_obstacles_added(const std::vector<std::shared_ptr<Obstacle>>& obstacles) const;
    void mirror_obstacles_removed(const std::vector<std::shared_ptr<Obstacle>>& obstacles) const;
    void mirror_joint_position(const std::shared_ptr<Robot>& robot, const std::vector<double>& joints) const;
    std::shared_ptr<Robot> find_robot(const std::string& name) const;
    std::shared_ptr<Robot> held_robot(const std::shared_ptr<Robot>& robot, const char* operation) const;
    void require_held(const std::shared_ptr<Obstacle>& obstacle, const char* operation) const;

    mutable std::shared_mutex mutex_;
    float safety_margin_{0.0f};
    std::vector<std::shared_ptr<Robot>> robots_;
    std::vector<std::shared_ptr<Obstacle>> obstacles_;
    std::vector<std::shared_ptr<Camera>> cameras_;
    std::vector<NamedWaypoint> waypoints_;
    //! Fed by collision_model_changed; publishes its own snapshots.
    std::unique_ptr<collision::Model> collision_model_{std::make_unique<collision::Model>()};
};

}  // namespace tavrin
