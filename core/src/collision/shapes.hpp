// Scene shapes turned into the engine's geometry, with their checks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "geom.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/obstacle.hpp"

namespace tavrin::collision {

//! The solids, point clouds and depth maps of one obstacle shape at `pose`.
//! Shape data (hulls, point trees, depth fields) go to `keep`. Throws
//! TavrinError naming `who` for degenerate shapes and non-finite values.
std::vector<Geom> compile_shape(const CollisionShape& shape, const Frame& pose, const std::string& who,
                                std::vector<std::shared_ptr<const void>>& keep);

//! The point radius of a cloud of that resolution.
double point_radius(double resolution);

//! World bounds of local bounds moved by (r, p).
Aabb moved_bounds(const Aabb& local, const Mat3& r, const Vec3& p);

//! TavrinError unless every entry of the frame is finite.
void check_pose(const Frame& pose, const std::string& who);

}  // namespace tavrin::collision
