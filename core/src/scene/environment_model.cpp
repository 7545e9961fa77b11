// The environment's collision model: what the update calls feed and what the
// collision queries read.
#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"

namespace tavrin {

void Environment::collision_model_changed(const SceneUpdate& /*update*/) {
    // The collision model is built from the scene by the collision engine.
}

void Environment::carve_point_cloud(std::shared_ptr<Obstacle>& point_cloud,
                                    const std::shared_ptr<Obstacle>& obstacle) {
    if (!point_cloud || !obstacle) {
        throw TavrinError("environment", "carve_point_cloud: no obstacle given (None)");
    }
    if (!std::holds_alternative<PointCloud>(point_cloud->collision.get())) {
        throw TavrinError("environment", "carve_point_cloud: the first obstacle '" + point_cloud->name +
                                             "' is not a point cloud");
    }
    // TODO(collision): remove the points inside `obstacle` (margins included)
    // once the collision engine computes point-in-shape tests.
}

}  // namespace tavrin
