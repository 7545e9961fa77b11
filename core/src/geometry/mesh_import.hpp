// Collision meshes of robot descriptions as convex hulls.
//
// - OBJ files are read by the library's OBJ reader (tavrin/shapes.hpp); each
//   object or group becomes one hull.
// - STL (binary and ASCII) and COLLADA files are read through assimp; the
//   whole file becomes one hull of all its vertices, placed by the node
//   transformations of the file. A COLLADA file's <unit> and <up_axis> are
//   applied: the result is in metres with z up.
// - `scale` multiplies every coordinate after that.
// - A hull is what the collision checker uses of a Convex anyway (it never
//   misses a contact of the mesh); a mesh whose vertices span no volume
//   (flat, a line) keeps its vertices as they are.
// - Files are checked before assimp sees them: an STL whose triangle count
//   does not match its size, a COLLADA document nested too deep, whose nodes
//   instance each other in a cycle or expand to too many nodes, or that
//   declares more elements than its size can hold, is refused. Every error
//   is a TavrinError("mesh", ...) naming the file.
#pragma once

#include <filesystem>
#include <vector>

#include <Eigen/Core>

#include "tavrin/shapes.hpp"

namespace tavrin::detail {

//! The convex hulls of a mesh file's collision geometry (see above).
std::vector<Convex> load_mesh_hulls(const std::filesystem::path& path, const Eigen::Vector3d& scale);

//! The convex hull of points (triangles facing outwards); fewer than four
//! points or points without volume come back unchanged, without triangles.
Convex convex_hull(const std::vector<Convex::Vertex>& points);

}  // namespace tavrin::detail
