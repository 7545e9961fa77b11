// The environment's collision model: what the update calls feed and what the
// collision queries read. The model compiles what changed and publishes an
// immutable snapshot; every query reads one snapshot from start to end.
#include <algorithm>

#include "tavrin/collision/world.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/waypoint.hpp"

namespace tavrin {

// Passes changes of the scene on to the collision model and answers collision queries from the
// snapshot the model publishes. An update call edits the scene first; then the kind of change
// selects the model call here. This function takes no lock but reads safety_margin_, robots_ and
// obstacles_, so its caller must keep them still, as the update calls do by holding mutex_
// exclusively. The queries work on the snapshot and do not go through the scene lists.
void Environment::collision_model_changed(const SceneUpdate& update) {
    collision::Model& model = *collision_model_;
    switch (update.change) {
    case SceneChange::obstacle_added:
        try {
            model.add_obstacle(update.obstacle);
        } catch (...) {
            // An obstacle the checker cannot read is not kept.
            std::erase(obstacles_, update.obstacle);
            // Thrown on, so that add_obstacle stops before it mirrors the obstacle to a client.
            throw;
        }
        break;
    case SceneChange::obstacle_removed:
        model.remove_obstacle(update.obstacle);
        break;
    case SceneChange::fixed_obstacles:
        // Hands over the whole list, where the neighbouring cases name a single obstacle.
        model.set_obstacles(obstacles_);
        break;
    case SceneChange::depth_map:
        model.update_depth_map(update.obstacle);
        break;
    case SceneChange::point_cloud:
        model.update_point_cloud(update.obstacle);
        break;
    case SceneChange::robot:
        // With a robot, only that one is updated. Without one, as from the constructors, the model
        // gets the full list, and the margin too, since the constructors send no separate margin
        // change.
        if (update.robot) {
            model.update_robot(update.robot);
        } else {
            model.set_safety_margin(safety_margin_);
            model.set_robots(robots_);
        }
        break;
    case SceneChange::joint_position:
        model.update_joint_position(update.robot, update.joint_position);
        break;
    case SceneChange::safety_margin:
        model.set_safety_margin(safety_margin_);
        break;
    }
}

std::shared_ptr<const collision::World> Environment::collision_snapshot() const {
    return collision_model_->snapshot();
}

bool Environment::check_collision(const std::shared_ptr<Robot>& robot,
                                  const std::vector<double>& joint_position) const {
    // The shared pointer keeps this world alive for the whole call, even if an update publishes a
    // newer one meanwhile.
    return collision::joint_position_in_collision(collision_snapshot(), robot, joint_position);
}

bool Environment::check_collision(const std::vector<double>& joint_position) const {
    return collision::joint_position_in_collision(collision_snapshot(), nullptr, joint_position);
}

bool Environment::check_collision(const std::shared_ptr<Robot>& robot, const CartesianWaypoint& waypoint) const {
    return collision::collision_free_ik_exists(collision_snapshot(), robot, waypoint.position,
                                               waypoint.reference_config);
}

bool Environment::check_collision(const std::shared_ptr<Robot>& robot, const Frame& tcp,
                                  const std::optional<std::vector<double>>& reference_config) const {
    return collision::collision_free_ik_exists(collision_snapshot(), robot, tcp, reference_config);
}

bool Environment::check_collision(const CartesianWaypoint& waypoint) const {
    // The null robot is passed on as it is; held_robot, which picks the default for the update
    // calls, is not used here.
    return check_collision(nullptr, waypoint);
}

bool Environment::check_collision(const Frame& tcp, const std::optional<std::vector<double>>& reference_config) const {
    return check_collision(nullptr, tcp, reference_config);
}

std::optional<std::vector<double>> Environment::get_collision_free_joint_position_nearby(
    const std::vector<double>& joint_position, const std::shared_ptr<Robot>& robot) const {
    return collision::free_joint_position_nearby(collision_snapshot(), robot, joint_position);
}

void Environment::carve_point_cloud(std::shared_ptr<Obstacle>& point_cloud,
                                    const std::shared_ptr<Obstacle>& obstacle) {
    if (!point_cloud || !obstacle) {
        throw TavrinError("environment", "carve_point_cloud: no obstacle given (None)");
    }
    // Points into the obstacle's own shape, so the carving changes that cloud and not a copy.
    auto* cloud = std::get_if<PointCloud>(&point_cloud->collision.get());
    if (!cloud) {
        throw TavrinError("environment", "carve_point_cloud: the first obstacle '" + point_cloud->name +
                                             "' is not a point cloud");
    }
    // Compares the objects by address, so a separate obstacle with equal content is still
    // accepted.
    if (point_cloud.get() == obstacle.get()) {
        throw TavrinError("environment", "carve_point_cloud: a point cloud cannot carve itself");
    }
    // No update is sent to the model from here; update_point_cloud is the call that passes a
    // changed cloud on.
    collision::carve_point_cloud(*cloud, point_cloud->origin, *obstacle);
}

}  // namespace tavrin
