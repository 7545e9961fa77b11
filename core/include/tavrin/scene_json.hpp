// JSON forms of scene objects: frames, obstacles with their shapes, and every
// point alternative (docs/scene-json.md).
//
// Conventions:
// - A frame is {"position": [x, y, z], "quaternion": [w, x, y, z]} (metres,
//   scalar-first unit quaternion).
// - Element fields: "name", "origin" (a frame), "tags" (list of strings).
// - Shapes are objects with a "type" word ("box", "capsule", "convex",
//   "convexes", "cylinder", "depth_map", "mesh_file", "point_cloud", "sphere")
//   and their fields by name.
// - A joint-position list is a plain array; every other point is an object
//   with a "type" word ("waypoint", "cartesian_waypoint", "multi_robot_point",
//   "region", "cartesian_region").
// - JSON cannot carry NaN or infinity. Writing refuses a non-finite number
//   with TavrinError("json", ...) naming the field, except for region bounds,
//   where an unbounded side (-inf for a minimum, +inf for a maximum) is
//   written as null.
// - Reading throws TavrinError("json", ...) naming the JSON path of the field
//   at fault (for example "/obstacles/2/shape/x").
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tavrin/camera.hpp"
#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/points.hpp"

namespace tavrin {

TAVRIN_API void to_json(nlohmann::json& out, const Frame& frame);
TAVRIN_API void to_json(nlohmann::json& out, const CollisionShape& shape);
TAVRIN_API void to_json(nlohmann::json& out, const Obstacle& obstacle);
TAVRIN_API void to_json(nlohmann::json& out, const Point& point);
//! Element fields, "model" and "intrinsics" (docs/intrinsics-json.md).
TAVRIN_API void to_json(nlohmann::json& out, const Camera& camera);

namespace json_io {

//! Turns a mesh file name of a document into the path to open; throws for a
//! name it refuses. Without one, names are used as they are.
using PathResolver = std::function<std::filesystem::path(const std::string& name, const std::string& path)>;

//! Readers; `path` is the JSON path of `in`, used in error messages.
TAVRIN_API Frame frame_from_json(const nlohmann::json& in, const std::string& path);
TAVRIN_API CollisionShape shape_from_json(const nlohmann::json& in, const std::string& path,
                                          const PathResolver& resolve = {});
TAVRIN_API Obstacle obstacle_from_json(const nlohmann::json& in, const std::string& path,
                                       const PathResolver& resolve = {});
TAVRIN_API Point point_from_json(const nlohmann::json& in, const std::string& path);

//! Element fields ("name", "origin", "tags") of any scene object.
TAVRIN_API void element_to_json(nlohmann::json& out, const Element& element);
TAVRIN_API void element_from_json(const nlohmann::json& in, const std::string& path, Element& element);

//! Throws TavrinError("json", ...) when `text` is not valid UTF-8 (JSON text
//! must be); `what` names the field.
TAVRIN_API void check_utf8(const std::string& text, const std::string& what);

}  // namespace json_io

}  // namespace tavrin
