// The scene model: robots, obstacles, cameras, named waypoints, the global
// safety margin, and the checks of the update calls (the collision model they
// feed lives in environment_model.cpp).
#include <algorithm>
#include <cmath>
#include <mutex>
#include <variant>

#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"

namespace tavrin {

namespace {

// Keeps the lists of the scene behind one mutex: lookups take it shared, changes take it
// exclusively. A change to robots, obstacles or the margin checks its input, edits the stored
// state and then passes a SceneUpdate to collision_model_changed while the lock is still held;
// waypoints and cameras send no such update. Added and removed obstacles and new joint positions
// are also mirrored to a client, after the lock is released. The helpers find_robot, held_robot
// and require_held take no lock themselves and rely on their callers for it.
[[noreturn]] void fail(const std::string& message) { throw TavrinError("environment", message); }

std::string quote_name(const std::string& name) { return "'" + name + "'"; }

// Compares pointers, not contents: two obstacles with equal names and shapes count as different
// items.
template <typename T>
bool holds(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Gives the earliest match in list order, or null when no item carries the tag, whereas the
// lookups by name throw.
template <typename T>
std::shared_ptr<T> first_with_tag(const std::vector<std::shared_ptr<T>>& list, const std::string& tag) {
    for (const auto& item : list) {
        if (item->has_tag(tag)) return item;
    }
    return nullptr;
}

template <typename T>
std::vector<std::shared_ptr<T>> all_with_tag(const std::vector<std::shared_ptr<T>>& list,
                                             const std::string& tag) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& item : list) {
        if (item->has_tag(tag)) out.push_back(item);
    }
    return out;
}

// Waypoint entries keep a bare list of tags, so a temporary Element carries them and its has_tag
// decides. This keeps the matching rule in one place.
bool has_tag(const std::vector<std::string>& tags, const std::string& tag) {
    Element probe;
    probe.tags = tags;
    return probe.has_tag(tag);
}

}  // namespace

Environment::Environment(std::shared_ptr<Robot> robot, float safety_margin)
    : safety_margin_(safety_margin) {
    if (!robot) fail("Environment: no robot given (None)");
    robots_.push_back(std::move(robot));
    // A robot change without a robot means all of them: the model then takes the margin and the
    // whole list, so both must be in place before this line.
    collision_model_changed({SceneChange::robot, nullptr, nullptr, {}});
}

Environment::Environment(const Robots& robots, float safety_margin) : safety_margin_(safety_margin) {
    for (const auto& robot : robots) {
        if (!robot) fail("Environment: the set of robots holds no robot (None)");
        robots_.push_back(robot);
    }
    collision_model_changed({SceneChange::robot, nullptr, nullptr, {}});
}

Environment::Environment(const std::vector<std::shared_ptr<Robot>>& robots, float safety_margin)
    : safety_margin_(safety_margin) {
    for (const auto& robot : robots) {
        if (!robot) fail("Environment: the list of robots holds no robot (None)");
        // A robot listed twice is kept once, so {a, b, a} becomes {a, b}. Otherwise find_robot
        // would count it twice and call its name ambiguous.
        if (!holds(robots_, robot)) robots_.push_back(robot);
    }
    collision_model_changed({SceneChange::robot, nullptr, nullptr, {}});
}

Environment::~Environment() = default;

float Environment::safety_margin() const {
    std::shared_lock lock(mutex_);
    return safety_margin_;
}

void Environment::set_safety_margin(float safety_margin) {
    std::unique_lock lock(mutex_);
    // Stored first, because collision_model_changed reads the margin from safety_margin_ and not
    // from the update.
    safety_margin_ = safety_margin;
    collision_model_changed({SceneChange::safety_margin, nullptr, nullptr, {}});
}

// ---------------------------------------------------------------------------
// Robots

std::shared_ptr<Robot> Environment::find_robot(const std::string& name) const {
    // Runs under the lock of the caller. The loop does not stop at the first match, since a name
    // carried by two robots must fail instead of quietly picking one.
    std::shared_ptr<Robot> found;
    std::size_t count = 0;
    for (const auto& robot : robots_) {
        if (robot->name == name) {
            found = robot;
            ++count;
        }
    }
    if (count == 1) return found;
    if (count > 1) {
        fail("get_robot: the name " + quote_name(name) + " is ambiguous: " + std::to_string(count) +
             " robots of the environment carry it");
    }
    // An empty name first means a robot whose name is empty, which the loop has already tried.
    // Only then does it stand for the sole robot: with one robot "a" the result is a, with "a" and
    // "b" the call fails below.
    if (name.empty() && robots_.size() == 1) return robots_.front();
    if (name.empty()) {
        fail("get_robot: no robot given and the environment holds " + std::to_string(robots_.size()) +
             " robots, none of them without a name; name the robot");
    }
    fail("get_robot: the environment holds no robot named " + quote_name(name));
}

std::shared_ptr<Robot> Environment::held_robot(const std::shared_ptr<Robot>& robot,
                                               const char* operation) const {
    // A null robot stands for the default that find_robot gives for an empty name. The error is
    // thrown again with the operation in front, so the user sees which call failed. The caller
    // must hold mutex_.
    if (!robot) {
        try {
            return find_robot("");
        } catch (const TavrinError& e) {
            fail(std::string(operation) + ": no robot given, and there is no default robot: " + e.message);
        }
    }
    // A robot that is given must be one of the held pointers; a copy with the same name and model
    // is refused.
    if (!holds(robots_, robot)) {
        fail(std::string(operation) + ": the robot " + quote_name(robot->name) +
             " (model " + robot->model + ") is not in this environment");
    }
    return robot;
}

std::shared_ptr<Robot> Environment::get_robot(const std::string& name) const {
    std::shared_lock lock(mutex_);
    return find_robot(name);
}

std::shared_ptr<Robot> Environment::get_robot_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    return first_with_tag(robots_, tag);
}

std::vector<std::shared_ptr<Robot>> Environment::get_robots() const {
    std::shared_lock lock(mutex_);
    // The list is a copy and can be used after the lock is gone, but its pointers lead to the live
    // robots.
    return robots_;
}

// ---------------------------------------------------------------------------
// Waypoints

Point Environment::get_waypoint(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& entry : waypoints_) {
        if (entry.name == name) return entry.point;
    }
    fail("get_waypoint: the environment holds no waypoint named " + quote_name(name));
}

std::optional<Point> Environment::get_waypoint_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    for (const auto& entry : waypoints_) {
        if (has_tag(entry.tags, tag)) return entry.point;
    }
    // No match is an ordinary result here, whereas get_waypoint throws for an unknown name.
    return std::nullopt;
}

std::vector<Point> Environment::get_waypoints_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    std::vector<Point> out;
    for (const auto& entry : waypoints_) {
        if (has_tag(entry.tags, tag)) out.push_back(entry.point);
    }
    return out;
}

std::vector<Point> Environment::get_waypoints() const {
    std::shared_lock lock(mutex_);
    std::vector<Point> out;
    out.reserve(waypoints_.size());
    for (const auto& entry : waypoints_) out.push_back(entry.point);
    return out;
}

std::vector<NamedWaypoint> Environment::get_named_waypoints() const {
    std::shared_lock lock(mutex_);
    return waypoints_;
}

void Environment::add_waypoint(const std::string& name, const Point& point,
                               const std::vector<std::string>& tags) {
    std::unique_lock lock(mutex_);
    for (auto& entry : waypoints_) {
        // Names stay unique: a second call with the same name replaces tags and point in place,
        // and the entry keeps its position in the list.
        if (entry.name == name) {
            entry.tags = tags;
            entry.point = point;
            return;
        }
    }
    waypoints_.push_back({name, tags, point});
}

// ---------------------------------------------------------------------------
// Obstacles

std::shared_ptr<Obstacle> Environment::get_obstacle(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& obstacle : obstacles_) {
        if (obstacle->name == name) return obstacle;
    }
    fail("get_obstacle: the environment holds no obstacle named " + quote_name(name));
}

std::vector<std::shared_ptr<Obstacle>> Environment::get_obstacles_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    return all_with_tag(obstacles_, tag);
}

std::vector<std::shared_ptr<Obstacle>> Environment::get_obstacles() const {
    std::shared_lock lock(mutex_);
    return obstacles_;
}

std::shared_ptr<Obstacle> Environment::add_obstacle(std::shared_ptr<Obstacle> obstacle) {
    if (!obstacle) fail("add_obstacle: no obstacle given (None)");
    // Runs before the list changes, so a shape that is refused here leaves the scene as it was.
    check_collision_shape(obstacle->collision.get());
    std::unique_lock lock(mutex_);
    // Adding the same pointer again changes nothing and sends nothing, and the caller still gets
    // the obstacle back.
    if (!holds(obstacles_, obstacle)) {
        obstacles_.push_back(obstacle);
        // Must follow the push: if the model throws, collision_model_changed takes the obstacle
        // out of the list again. The exception also skips the mirroring, so the client never hears
        // of an obstacle that was not kept.
        collision_model_changed({SceneChange::obstacle_added, obstacle, nullptr, {}});
        // The client action runs without the scene lock, so other threads can use the scene
        // meanwhile.
        lock.unlock();
        mirror_obstacles_added({obstacle});
    }
    return obstacle;
}

std::shared_ptr<Obstacle> Environment::add_new_obstacle(Obstacle obstacle) {
    // Each call makes a new pointer, so the same shape added twice becomes two obstacles.
    return add_obstacle(std::make_shared<Obstacle>(std::move(obstacle)));
}

// Defines two overloads per shape, without and with a name. Both build an Obstacle and end in the
// shared pointer form, so checks, model update and mirroring exist once. A further shape type
// needs a line in the list below and matching declarations in the class.
#define TAVRIN_SHAPE_FORMS(Shape)                                                                  \
    std::shared_ptr<Obstacle> Environment::add_obstacle(const Shape& object, const Frame& origin,  \
                                                        const std::string& color, float margin) {  \
        return add_new_obstacle(Obstacle(object, origin, color, margin));                          \
    }                                                                                              \
    std::shared_ptr<Obstacle> Environment::add_obstacle(const std::string& name, const Shape& object, \
                                                        const Frame& origin,                       \
                                                        const std::string& color, float margin) {  \
        return add_new_obstacle(Obstacle(name, object, origin, color, margin));                    \
    }
TAVRIN_SHAPE_FORMS(Box)
TAVRIN_SHAPE_FORMS(Capsule)
TAVRIN_SHAPE_FORMS(Cylinder)
TAVRIN_SHAPE_FORMS(DepthMap)
TAVRIN_SHAPE_FORMS(MeshFile)
TAVRIN_SHAPE_FORMS(PointCloud)
TAVRIN_SHAPE_FORMS(Sphere)
#undef TAVRIN_SHAPE_FORMS

void Environment::require_held(const std::shared_ptr<Obstacle>& obstacle, const char* operation) const {
    // Tested first, because the message below reads the name through the pointer. The list is read
    // without locking, so the caller must hold mutex_.
    if (!obstacle) fail(std::string(operation) + ": no obstacle given (None)");
    if (!holds(obstacles_, obstacle)) {
        fail(std::string(operation) + ": the obstacle " + quote_name(obstacle->name) +
             " is not in this environment (add it first; an obstacle made from a bare shape is a "
             "new obstacle)");
    }
}

void Environment::remove_obstacle(const std::shared_ptr<Obstacle>& obstacle) {
    std::unique_lock lock(mutex_);
    require_held(obstacle, "remove_obstacle");
    std::erase(obstacles_, obstacle);
    collision_model_changed({SceneChange::obstacle_removed, obstacle, nullptr, {}});
    // The caller's pointer keeps the obstacle alive after the list has dropped it, so the
    // mirroring can still read it.
    lock.unlock();
    mirror_obstacles_removed({obstacle});
}

void Environment::remove_obstacle(const std::string& name) {
    std::unique_lock lock(mutex_);
    // All obstacles with this name go, not just the first. They are collected beforehand, because
    // erasing from obstacles_ inside a loop over it would invalidate the iterators of that loop.
    std::vector<std::shared_ptr<Obstacle>> removed;
    for (const auto& obstacle : obstacles_) {
        if (obstacle->name == name) removed.push_back(obstacle);
    }
    if (removed.empty()) fail("remove_obstacle: the environment holds no obstacle named " + quote_name(name));
    for (const auto& obstacle : removed) {
        std::erase(obstacles_, obstacle);
        collision_model_changed({SceneChange::obstacle_removed, obstacle, nullptr, {}});
    }
    lock.unlock();
    mirror_obstacles_removed(removed);
}

void Environment::remove_obstacles_by_tag(const std::string& tag) {
    std::unique_lock lock(mutex_);
    // These pointers keep the obstacles alive until they are mirrored. A tag that nothing carries
    // gives an empty list and no error, unlike removal by an unknown name.
    const auto removed = all_with_tag(obstacles_, tag);
    for (const auto& obstacle : removed) {
        std::erase(obstacles_, obstacle);
        collision_model_changed({SceneChange::obstacle_removed, obstacle, nullptr, {}});
    }
    lock.unlock();
    mirror_obstacles_removed(removed);
}

// ---------------------------------------------------------------------------
// Cameras

std::shared_ptr<Camera> Environment::get_camera(const std::string& name) const {
    std::shared_lock lock(mutex_);
    for (const auto& camera : cameras_) {
        if (camera->name == name) return camera;
    }
    // The loop above prefers a camera whose own name is empty. Otherwise an empty name means the
    // camera added first, even when there are several, whereas find_robot refuses to choose among
    // several robots.
    if (name.empty() && !cameras_.empty()) return cameras_.front();
    if (name.empty()) fail("get_camera: the environment holds no camera");
    fail("get_camera: the environment holds no camera named " + quote_name(name));
}

std::shared_ptr<Camera> Environment::get_camera_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    return first_with_tag(cameras_, tag);
}

std::vector<std::shared_ptr<Camera>> Environment::get_cameras_by_tag(const std::string& tag) const {
    std::shared_lock lock(mutex_);
    return all_with_tag(cameras_, tag);
}

std::vector<std::shared_ptr<Camera>> Environment::get_cameras() const {
    std::shared_lock lock(mutex_);
    return cameras_;
}

void Environment::add_camera(std::shared_ptr<Camera> camera) {
    if (!camera) fail("add_camera: no camera given (None)");
    std::unique_lock lock(mutex_);
    // Only the same pointer is held back. Two cameras may share a name, and get_camera then
    // returns the one added first.
    if (!holds(cameras_, camera)) cameras_.push_back(std::move(camera));
}

// ---------------------------------------------------------------------------
// Updates

void Environment::update_robot(const std::shared_ptr<Robot>& robot) {
    std::unique_lock lock(mutex_);
    // Turns a null argument into the default robot. The update must carry this pointer, because a
    // null robot would tell the model to reload all robots.
    std::shared_ptr<Robot> held = held_robot(robot, "update_robot");
    collision_model_changed({SceneChange::robot, nullptr, held, {}});
}

void Environment::update_fixed_obstacles() {
    std::unique_lock lock(mutex_);
    // All shapes are checked before the model is told, so one that fails its check stops the call
    // with the model unchanged.
    for (const auto& obstacle : obstacles_) {
        check_collision_shape(obstacle->collision.get());
    }
    collision_model_changed({SceneChange::fixed_obstacles, nullptr, nullptr, {}});
}

void Environment::update_depth_map(const std::shared_ptr<Obstacle>& obstacle) {
    std::unique_lock lock(mutex_);
    require_held(obstacle, "update_depth_map");
    // get_if gives null when the shape is of another kind, which becomes a clear error below. The
    // grid is checked as well before the model reads the map.
    const auto* map = std::get_if<DepthMap>(&obstacle->collision.get());
    if (!map) fail("update_depth_map: the obstacle " + quote_name(obstacle->name) + " is not a depth map");
    map->check_grid();
    collision_model_changed({SceneChange::depth_map, obstacle, nullptr, {}});
}

void Environment::update_point_cloud(const std::shared_ptr<Obstacle>& obstacle) {
    std::unique_lock lock(mutex_);
    require_held(obstacle, "update_point_cloud");
    if (!std::holds_alternative<PointCloud>(obstacle->collision.get())) {
        fail("update_point_cloud: the obstacle " + quote_name(obstacle->name) + " is not a point cloud");
    }
    collision_model_changed({SceneChange::point_cloud, obstacle, nullptr, {}});
}

void Environment::update_joint_position(const std::shared_ptr<Robot>& robot,
                                        const std::vector<double>& joint_position) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Robot> held = held_robot(robot, "update_joint_position");
    const std::size_t dof = held->get_degrees_of_freedom();
    // The size is checked first, so the loop below can index up to dof. For a robot with 6 degrees
    // of freedom, 5 or 7 values are refused.
    if (joint_position.size() != dof) {
        fail("update_joint_position: the robot " + quote_name(held->name) + " has " + std::to_string(dof) +
             " degrees of freedom, the joint position holds " + std::to_string(joint_position.size()) +
             " values");
    }
    // All joints are tested before the model sees any of them, so {0.1, NaN} changes nothing and
    // the message names joint 1.
    for (std::size_t i = 0; i < dof; ++i) {
        if (!std::isfinite(joint_position[i])) {
            fail("update_joint_position: joint " + std::to_string(i) + " is not finite");
        }
    }
    collision_model_changed({SceneChange::joint_position, nullptr, held, joint_position});
    lock.unlock();
    // Sends held and not robot, which is null when the caller meant the default robot.
    mirror_joint_position(held, joint_position);
}

Environment::Snapshot Environment::snapshot() const {
    std::shared_lock lock(mutex_);
    Snapshot out;
    out.safety_margin = safety_margin_;
    out.robots = robots_;
    out.obstacles.reserve(obstacles_.size());
    // Obstacles are copied as objects, so a later change to a field of the original does not reach
    // the snapshot. The robots above stay pointers to the live ones.
    for (const auto& obstacle : obstacles_) out.obstacles.push_back(*obstacle);
    return out;
}

}  // namespace tavrin
