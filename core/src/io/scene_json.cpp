// JSON forms of frames, shapes, obstacles and points (docs/scene-json.md).
#include "tavrin/scene_json.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "tavrin/error.hpp"

#include "../scene/intrinsics_json.hpp"

namespace tavrin {

namespace {

using Json = nlohmann::json;

// Marked noreturn, so functions below may end in a call to fail() without a return statement, as
// shape_from_json does for an unknown type.
[[noreturn]] void fail(const std::string& message) { throw TavrinError("json", message); }

// ---------------------------------------------------------------------------
// Writing

double finite(double value, const char* what) {
    // nlohmann::json would serialize NaN and infinity as null without an error, and a null in a
    // region bound reads back as "unbounded". Writers therefore pass their numbers through this
    // check, which throws instead.
    if (!std::isfinite(value)) fail(std::string(what) + " is not a finite number");
    return value;
}

// An empty vector gives an empty array, not null. The error names the list through `what` but not
// the index of the bad value.
Json finite_array(const std::vector<double>& values, const char* what) {
    Json out = Json::array();
    for (double v : values) out.push_back(finite(v, what));
    return out;
}

//! A bound list of a region: unbounded sides (-inf below, +inf above) as null.
Json bound_array(const std::vector<double>& values, bool minimum, const char* what) {
    Json out = Json::array();
    for (double v : values) {
        // Only the infinity that matches the side means "no limit". With minimum set, -inf becomes
        // null, while +inf goes on to finite() and throws; NaN compares unequal to both and throws
        // too.
        const double unbounded = minimum ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
        if (v == unbounded) {
            out.push_back(nullptr);
        } else {
            out.push_back(finite(v, what));
        }
    }
    return out;
}

Json bound_object(const CartesianRegionBound& b, bool minimum, const char* what) {
    Json out = Json::object();
    const std::pair<const char*, double> fields[] = {
        {"x", b.x}, {"y", b.y}, {"z", b.z}, {"gamma", b.gamma}, {"alpha", b.alpha}};
    // Wraps the one value in a list and takes element 0 back out, so single fields follow the same
    // null rule as bound_array. All five keys are written, an unbounded one as null.
    for (const auto& [name, value] : fields) out[name] = bound_array({value}, minimum, what)[0];
    return out;
}

Json convex_json(const Convex& convex) {
    Json vertices = Json::array();
    for (const auto& v : convex.vertices()) {
        // Three numbers in braces become a JSON array [x, y, z], the form that fixed_numbers<3>
        // expects when convex_from reads it.
        vertices.push_back({finite(v.x(), "convex vertex"), finite(v.y(), "convex vertex"),
                            finite(v.z(), "convex vertex")});
    }
    Json triangles = Json::array();
    // Indices into the vertex array above, counted from 0. The vertices must keep their order when
    // written, or the triangles would join other points.
    for (const auto& t : convex.triangles()) triangles.push_back(t.vertices);
    return {{"vertices", std::move(vertices)}, {"triangles", std::move(triangles)}};
}

// The scale key is left out when no scale is set, so a reader can tell "no scale" from a scale of
// 1.
Json file_reference_json(const FileReference& reference) {
    Json out = {{"path", reference.path.string()}};
    if (reference.scale) out["scale"] = finite(*reference.scale, "mesh scale");
    return out;
}

Json single_point_json(const SingleRobotPoint& point);

Json waypoint_json(const Waypoint& w) {
    Json out = {{"type", "waypoint"}};
    // Adds name, origin and tags to the object that already holds the type. The assignment with
    // the type has to come first because it replaces the whole value.
    json_io::element_to_json(out, w);
    out["position"] = finite_array(w.position, "waypoint position");
    out["velocity"] = finite_array(w.velocity, "waypoint velocity");
    out["acceleration"] = finite_array(w.acceleration, "waypoint acceleration");
    return out;
}

Json cartesian_waypoint_json(const CartesianWaypoint& w) {
    Json out = {{"type", "cartesian_waypoint"}};
    json_io::element_to_json(out, w);
    // out["position"] creates the entry as null and hands over a reference, which the Frame
    // overload of to_json then fills. Velocity and acceleration are frames here as well, not lists
    // of numbers as in a plain waypoint.
    to_json(out["position"], w.position);
    to_json(out["velocity"], w.velocity);
    to_json(out["acceleration"], w.acceleration);
    // An unset configuration is written as null and not left out; reference_config() reads null
    // and a missing key alike as nullopt.
    out["reference_config"] =
        w.reference_config ? finite_array(*w.reference_config, "reference configuration") : Json(nullptr);
    return out;
}

// A joint position is a bare array, while the other two are objects with a "type". point_from_json
// relies on this difference to tell them apart. The case numbers follow the order of the variant's
// alternatives, so reordering those means changing this switch.
Json single_point_json(const SingleRobotPoint& point) {
    switch (point.index()) {
    case 0: return finite_array(std::get<0>(point), "joint position");
    case 1: return waypoint_json(std::get<1>(point));
    default: return cartesian_waypoint_json(std::get<2>(point));
    }
}

// ---------------------------------------------------------------------------
// Reading

std::string at(const std::string& path, const std::string& key) { return path + "/" + key; }
// Paths grow one step per level: at("/shape", "depths") gives "/shape/depths", and index 2 on that
// gives "/shape/depths/2".
std::string at(const std::string& path, std::size_t index) { return path + "/" + std::to_string(index); }

// Returns a reference into `in`, so it must not outlive the document. A key holding null counts as
// present here, unlike in optional_member; the type check that follows in the caller then rejects
// the null.
const Json& member(const Json& in, const std::string& path, const char* key) {
    if (!in.is_object()) fail(path + ": expected an object");
    const auto it = in.find(key);
    if (it == in.end()) fail(at(path, key) + ": missing");
    return *it;
}

// Returns nullptr for a missing key and for null, so writing null is the same as leaving the key
// out. A value that isn't an object still fails, even though the key is optional. The pointer
// refers into `in`.
const Json* optional_member(const Json& in, const std::string& path, const char* key) {
    if (!in.is_object()) fail(path + ": expected an object");
    const auto it = in.find(key);
    return it == in.end() || it->is_null() ? nullptr : &*it;
}

// Integers are accepted as well as decimals and converted to double. Strings such as "1.5" are not
// converted.
double number(const Json& in, const std::string& path) {
    if (!in.is_number()) fail(path + ": expected a number");
    const double value = in.get<double>();
    if (!std::isfinite(value)) fail(path + ": expected a finite number");
    return value;
}

float number_f(const Json& in, const std::string& path) {
    const double value = number(in, path);
    // Checked on the double, before the cast, because converting a value beyond float's range is
    // undefined. 3e38 passes and 1e39 fails. Tiny values aren't an error; they round towards zero.
    if (std::fabs(value) > std::numeric_limits<float>::max()) fail(path + ": out of range");
    return static_cast<float>(value);
}

std::string text(const Json& in, const std::string& path) {
    if (!in.is_string()) fail(path + ": expected a string");
    return in.get<std::string>();
}

// Strict: 0, 1 and "true" are rejected, not converted.
bool flag(const Json& in, const std::string& path) {
    if (!in.is_boolean()) fail(path + ": expected true or false");
    return in.get<bool>();
}

std::vector<double> numbers(const Json& in, const std::string& path) {
    if (!in.is_array()) fail(path + ": expected an array of numbers");
    std::vector<double> out;
    out.reserve(in.size());
    // The index goes into the path, so an error points at the element itself, for example
    // "/position/3: expected a number".
    for (std::size_t i = 0; i < in.size(); ++i) out.push_back(number(in[i], at(path, i)));
    return out;
}

// For lists whose length is part of the format, such as 3 for a position or 4 for a quaternion.
// numbers() runs first, so a bad element is reported before a wrong count. The count must be
// checked before the copy, which would otherwise run past the fixed array.
template <std::size_t N>
std::array<double, N> fixed_numbers(const Json& in, const std::string& path) {
    const auto values = numbers(in, path);
    if (values.size() != N) fail(path + ": expected " + std::to_string(N) + " numbers");
    std::array<double, N> out{};
    std::copy(values.begin(), values.end(), out.begin());
    return out;
}

// The reverse of bound_array: null turns into -inf for a minimum and +inf for a maximum. The
// caller must pass the right side, since the JSON itself doesn't say which one a list is. Given
// [null, 2] and minimum set, the result is {-inf, 2}.
std::vector<double> bounds(const Json& in, const std::string& path, bool minimum) {
    if (!in.is_array()) fail(path + ": expected an array of numbers or null");
    std::vector<double> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i].is_null()) {
            out.push_back(minimum ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity());
        } else {
            out.push_back(number(in[i], at(path, i)));
        }
    }
    return out;
}

CartesianRegionBound bound_from(const Json& in, const std::string& path, bool minimum) {
    // Starts from the widest limits of that side and overwrites only the fields that are given.
    // {"z": 0.1} as a minimum thus limits z alone and leaves the other four as lowest() set them.
    CartesianRegionBound b = minimum ? CartesianRegionBound::lowest() : CartesianRegionBound::highest();
    const std::pair<const char*, double*> fields[] = {
        {"x", &b.x}, {"y", &b.y}, {"z", &b.z}, {"gamma", &b.gamma}, {"alpha", &b.alpha}};
    for (const auto& [name, value] : fields) {
        if (const Json* v = optional_member(in, path, name)) *value = number(*v, at(path, name));
    }
    return b;
}

// A missing or null key gives nullopt, but an empty array gives a present, empty vector, so the
// two stay distinct.
std::optional<std::vector<double>> reference_config(const Json& in, const std::string& path) {
    if (const Json* v = optional_member(in, path, "reference_config")) {
        return numbers(*v, at(path, "reference_config"));
    }
    return std::nullopt;
}

// Here a missing key, null and an empty array all give an empty vector. The waypoint reader treats
// that as "not given" and skips its length check.
std::vector<double> optional_numbers(const Json& in, const std::string& path, const char* key) {
    if (const Json* v = optional_member(in, path, key)) return numbers(*v, at(path, key));
    return {};
}

// A missing or null frame means identity: no translation and no rotation.
Frame optional_frame(const Json& in, const std::string& path, const char* key) {
    if (const Json* v = optional_member(in, path, key)) return json_io::frame_from_json(*v, at(path, key));
    return Frame::Identity();
}

Convex convex_from(const Json& in, const std::string& path) {
    // Both keys are fetched and checked to be arrays before any element is read, so a missing
    // "triangles" is reported ahead of a bad vertex.
    const Json& vertices = member(in, path, "vertices");
    const Json& triangles = member(in, path, "triangles");
    if (!vertices.is_array()) fail(at(path, "vertices") + ": expected an array");
    if (!triangles.is_array()) fail(at(path, "triangles") + ": expected an array");
    std::vector<Convex::Vertex> v;
    // Vertices are read in full before the triangles, because each index below is checked against
    // the final size of v.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const auto p = fixed_numbers<3>(vertices[i], at(at(path, "vertices"), i));
        v.emplace_back(p[0], p[1], p[2]);
    }
    std::vector<Convex::Triangle> t;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const std::string where = at(at(path, "triangles"), i);
        const Json& tri = triangles[i];
        if (!tri.is_array() || tri.size() != 3) fail(where + ": expected three vertex indices");
        Convex::Triangle triangle{};
        for (std::size_t k = 0; k < 3; ++k) {
            // The JSON parser stores non-negative whole numbers as unsigned, so this one test
            // turns away -1, 1.0 and strings.
            if (!tri[k].is_number_unsigned()) fail(at(where, k) + ": expected a vertex index");
            const auto index = tri[k].get<std::uint64_t>();
            // Compared as a 64-bit value before the cast to size_t, so a huge index can't be cut
            // down to one that looks valid. With 4 vertices, 3 is the last index accepted and 4
            // fails.
            if (index >= v.size()) fail(at(where, k) + ": names a missing vertex");
            triangle.vertices[k] = static_cast<std::size_t>(index);
        }
        t.push_back(triangle);
    }
    return Convex(std::move(v), std::move(t));
}

// An empty resolver leaves the name as it stands in the document. A given resolver also receives
// the JSON path, so its own errors can name the place.
std::filesystem::path mesh_path(const Json& in, const std::string& path, const json_io::PathResolver& resolve) {
    const std::string name = text(member(in, path, "path"), at(path, "path"));
    return resolve ? resolve(name, at(path, "path")) : std::filesystem::path(name);
}

SingleRobotPoint single_point_from(const Json& in, const std::string& path) {
    // Reads any kind of point first and then narrows it to the three that a single robot can have.
    // A region, or a multi_robot_point inside another one, is therefore parsed in full before it
    // is refused, and an error within it is reported first.
    const Point point = json_io::point_from_json(in, path);
    switch (point.index()) {
    case 0: return std::get<0>(point);
    case 1: return std::get<1>(point);
    case 2: return std::get<2>(point);
    default: fail(path + ": a robot's point must be a joint position, waypoint or cartesian_waypoint");
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void to_json(Json& out, const Frame& frame) {
    const Eigen::Vector3d p = frame.translation();
    // Written as w, x, y, z, so no rotation is [1, 0, 0, 0]. frame_from_json reads the same order;
    // change both together.
    const Eigen::Quaterniond q(frame.rotation());
    out = {{"position", {finite(p.x(), "frame position"), finite(p.y(), "frame position"),
                         finite(p.z(), "frame position")}},
           {"quaternion", {finite(q.w(), "frame orientation"), finite(q.x(), "frame orientation"),
                           finite(q.y(), "frame orientation"), finite(q.z(), "frame orientation")}}};
}

void to_json(Json& out, const CollisionShape& shape) {
    out = Json::object();
    std::visit(
        [&out](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // One branch per alternative of CollisionShape, each with a "type" string that
            // shape_from_json must know. There is no final else: a new alternative without a
            // branch would still compile and be written as an empty object.
            if constexpr (std::is_same_v<S, Box>) {
                out = {{"type", "box"}, {"x", finite(s.x, "box size")}, {"y", finite(s.y, "box size")},
                       {"z", finite(s.z, "box size")}};
            } else if constexpr (std::is_same_v<S, Capsule> || std::is_same_v<S, Cylinder>) {
                // Capsule and cylinder have the same fields, so they share a branch and differ
                // only in the type string.
                out = {{"type", std::is_same_v<S, Capsule> ? "capsule" : "cylinder"},
                       {"radius", finite(s.radius, "radius")},
                       {"length", finite(s.length, "length")}};
            } else if constexpr (std::is_same_v<S, Sphere>) {
                out = {{"type", "sphere"}, {"radius", finite(s.radius, "sphere radius")}};
            } else if constexpr (std::is_same_v<S, Convex>) {
                out = convex_json(s);
                // Added afterwards because convex_json also writes the parts of "convexes", which
                // carry no type of their own. The assignment above replaces the whole object, so a
                // type set before it would be lost.
                out["type"] = "convex";
            } else if constexpr (std::is_same_v<S, std::vector<Convex>>) {
                Json parts = Json::array();
                for (const auto& c : s) parts.push_back(convex_json(c));
                out = {{"type", "convexes"}, {"convexes", std::move(parts)}};
            } else if constexpr (std::is_same_v<S, DepthMap>) {
                s.check_grid();
                Json rows = Json::array();
                // One inner array per row. When read back, all rows must have as many values as
                // the first.
                for (const auto& row : s.depths) rows.push_back(finite_array(row, "depth"));
                out = {{"type", "depth_map"}, {"depths", std::move(rows)}, {"x", finite(s.x, "depth map size")},
                       {"y", finite(s.y, "depth map size")}, {"max_depth", finite(s.max_depth, "max depth")}};
            } else if constexpr (std::is_same_v<S, PointCloud>) {
                Json points = Json::array();
                for (const auto& p : s.points) {
                    points.push_back({finite(p[0], "point"), finite(p[1], "point"), finite(p[2], "point")});
                }
                out = {{"type", "point_cloud"}, {"points", std::move(points)},
                       {"resolution", finite(s.resolution, "point cloud resolution")}};
            } else if constexpr (std::is_same_v<S, MeshFile>) {
                out = {{"type", "mesh_file"}, {"visual", file_reference_json(s.visual_reference)},
                       {"collision", file_reference_json(s.collision_reference)}};
            }
        },
        shape);
}

// Flags and margin are written even when they hold their defaults, so the output doesn't depend on
// what those defaults are. Only "link" is left out when unset.
void to_json(Json& out, const Obstacle& obstacle) {
    out = Json::object();
    json_io::element_to_json(out, obstacle);
    out["color"] = obstacle.color;
    out["safety_margin"] = finite(obstacle.safety_margin, "obstacle safety margin");
    out["for_visual"] = obstacle.for_visual;
    out["for_collision"] = obstacle.for_collision;
    if (obstacle.link) out["link"] = *obstacle.link;
    to_json(out["shape"], obstacle.collision.get());
}

// The case numbers are the positions of the alternatives in Point, and std::get uses the same
// numbers. Adding or moving an alternative means updating this switch along with
// single_point_from; the default branch takes index 5.
void to_json(Json& out, const Point& point) {
    switch (point.index()) {
    case 0: out = finite_array(std::get<0>(point), "joint position"); return;
    case 1: out = waypoint_json(std::get<1>(point)); return;
    case 2: out = cartesian_waypoint_json(std::get<2>(point)); return;
    case 3: {
        Json points = Json::object();
        // Robot names become the object's keys, and each value has the same form as a point on its
        // own, including the bare array for a joint position.
        for (const auto& [name, p] : std::get<3>(point)) points[name] = single_point_json(p);
        out = {{"type", "multi_robot_point"}, {"points", std::move(points)}};
        return;
    }
    case 4: {
        const Region& r = std::get<4>(point);
        // This assignment replaces all of `out`, so it must come before element_to_json and the
        // bounds, which only add keys.
        out = {{"type", "region"}};
        json_io::element_to_json(out, r);
        // The flag has to match the key, true for min_ and false for max_. With the wrong one, an
        // unbounded side would throw instead of being written as null.
        out["min_position"] = bound_array(r.min_position, true, "region bound");
        out["max_position"] = bound_array(r.max_position, false, "region bound");
        out["min_velocity"] = bound_array(r.min_velocity, true, "region bound");
        out["max_velocity"] = bound_array(r.max_velocity, false, "region bound");
        out["min_acceleration"] = bound_array(r.min_acceleration, true, "region bound");
        out["max_acceleration"] = bound_array(r.max_acceleration, false, "region bound");
        return;
    }
    default: {
        const CartesianRegion& r = std::get<5>(point);
        out = {{"type", "cartesian_region"}};
        json_io::element_to_json(out, r);
        // Cartesian bounds are objects with a key per axis, not lists, but they follow the same
        // rule for null and for the flag.
        out["min_position"] = bound_object(r.min_position, true, "region bound");
        out["max_position"] = bound_object(r.max_position, false, "region bound");
        out["min_velocity"] = bound_object(r.min_velocity, true, "region bound");
        out["max_velocity"] = bound_object(r.max_velocity, false, "region bound");
        out["min_acceleration"] = bound_object(r.min_acceleration, true, "region bound");
        out["max_acceleration"] = bound_object(r.max_acceleration, false, "region bound");
        out["reference_config"] =
            r.reference_config ? finite_array(*r.reference_config, "reference configuration") : Json(nullptr);
        return;
    }
    }
}

void to_json(Json& out, const Camera& camera) {
    // Starts from an empty object, so nothing the caller had in `out` survives into the result.
    out = Json::object();
    json_io::element_to_json(out, camera);
    out["model"] = camera.model;
    out["intrinsics"] = scene::intrinsics_to_json(camera.intrinsics);
}

namespace json_io {

// Adds to `out` without clearing it, so callers can set other keys beforehand. `out` must be an
// object or null, since operator[] with a key throws on other types.
void element_to_json(Json& out, const Element& element) {
    out["name"] = element.name;
    to_json(out["origin"], element.origin);
    out["tags"] = element.tags;
}

// A missing name leaves the element's current name alone, while origin and tags are reset to
// identity and empty. Keys that aren't known are ignored here, which lets the readers of points
// and obstacles pass their whole object.
void element_from_json(const Json& in, const std::string& path, Element& element) {
    if (const Json* v = optional_member(in, path, "name")) element.name = text(*v, at(path, "name"));
    element.origin = optional_frame(in, path, "origin");
    element.tags.clear();
    if (const Json* v = optional_member(in, path, "tags")) {
        if (!v->is_array()) fail(at(path, "tags") + ": expected an array of strings");
        for (std::size_t i = 0; i < v->size(); ++i) element.tags.push_back(text((*v)[i], at(at(path, "tags"), i)));
    }
}

// Both parts are optional and independent: {} is the identity, and a frame with only "position"
// has no rotation.
Frame frame_from_json(const Json& in, const std::string& path) {
    Frame frame = Frame::Identity();
    if (!in.is_object()) fail(path + ": expected a frame object");
    if (const Json* v = optional_member(in, path, "position")) {
        const auto p = fixed_numbers<3>(*v, at(path, "position"));
        frame.translation() = Eigen::Vector3d(p[0], p[1], p[2]);
    }
    if (const Json* v = optional_member(in, path, "quaternion")) {
        const auto q = fixed_numbers<4>(*v, at(path, "quaternion"));
        // Eigen's constructor takes w first, which matches the order in the JSON, although Eigen
        // stores the coefficients as x, y, z, w.
        Eigen::Quaterniond quaternion(q[0], q[1], q[2], q[3]);
        // Must precede normalized(), as a quaternion of about zero length has no direction to
        // keep. Other lengths are accepted and scaled: [2, 0, 0, 0] reads as no rotation.
        if (quaternion.norm() < 1e-12) fail(at(path, "quaternion") + ": zero quaternion");
        frame.linear() = quaternion.normalized().toRotationMatrix();
    }
    return frame;
}

CollisionShape shape_from_json(const Json& in, const std::string& path, const PathResolver& resolve) {
    const std::string type = text(member(in, path, "type"), at(path, "type"));
    // Reads a required key as a float. Braced initializers are evaluated left to right, so a box
    // lacking both x and y reports x.
    auto f = [&](const char* key) { return number_f(member(in, path, key), at(path, key)); };
    if (type == "box") return Box{f("x"), f("y"), f("z")};
    if (type == "capsule") return Capsule{f("radius"), f("length")};
    if (type == "cylinder") return Cylinder{f("radius"), f("length")};
    if (type == "sphere") return Sphere{f("radius")};
    if (type == "convex") return convex_from(in, path);
    if (type == "convexes") {
        const Json& parts = member(in, path, "convexes");
        if (!parts.is_array()) fail(at(path, "convexes") + ": expected an array");
        std::vector<Convex> out;
        for (std::size_t i = 0; i < parts.size(); ++i) out.push_back(convex_from(parts[i], at(at(path, "convexes"), i)));
        return out;
    }
    if (type == "depth_map") {
        const Json& rows = member(in, path, "depths");
        if (!rows.is_array()) fail(at(path, "depths") + ": expected an array of rows");
        // Depths start empty and are filled row by row below; x and y are required and are read
        // before the rows.
        DepthMap map{{}, f("x"), f("y")};
        for (std::size_t i = 0; i < rows.size(); ++i) map.depths.push_back(numbers(rows[i], at(at(path, "depths"), i)));
        // Without the key the map keeps the default max_depth of its type.
        if (const Json* v = optional_member(in, path, "max_depth")) map.max_depth = number_f(*v, at(path, "max_depth"));
        // Starts at 1 because row 0 sets the width; no rows or a single row pass without a
        // comparison. Rows of 4, 4 and 3 values fail at "/depths/2".
        for (std::size_t i = 1; i < map.depths.size(); ++i) {
            if (map.depths[i].size() != map.depths[0].size()) fail(at(at(path, "depths"), i) + ": ragged row");
        }
        return map;
    }
    if (type == "point_cloud") {
        const Json& points = member(in, path, "points");
        if (!points.is_array()) fail(at(path, "points") + ": expected an array of points");
        PointCloud cloud;
        cloud.points.reserve(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto p = fixed_numbers<3>(points[i], at(at(path, "points"), i));
            cloud.points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        }
        if (const Json* v = optional_member(in, path, "resolution")) cloud.resolution = number(*v, at(path, "resolution"));
        return cloud;
    }
    if (type == "mesh_file") {
        // "collision" is required and "visual" is not. The scale handed to MeshFile is the one
        // under "collision".
        const Json& collision = member(in, path, "collision");
        std::optional<float> scale;
        if (const Json* v = optional_member(collision, at(path, "collision"), "scale")) {
            scale = number_f(*v, at(at(path, "collision"), "scale"));
        }
        const auto collision_path = mesh_path(collision, at(path, "collision"), resolve);
        // With no separate visual file, the constructor taking one path is used.
        if (const Json* visual = optional_member(in, path, "visual")) {
            return MeshFile(mesh_path(*visual, at(path, "visual"), resolve), collision_path, scale);
        }
        return MeshFile(collision_path, scale);
    }
    fail(at(path, "type") + ": unknown shape type \"" + type + "\"");
}

Obstacle obstacle_from_json(const Json& in, const std::string& path, const PathResolver& resolve) {
    // Starts from a default obstacle, and optional keys overwrite only what they name. The margin
    // and the flags therefore keep the defaults of Obstacle when absent, while the color is set
    // explicitly.
    Obstacle obstacle;
    element_from_json(in, path, obstacle);
    if (const Json* v = optional_member(in, path, "color")) obstacle.color = text(*v, at(path, "color"));
    else obstacle.color = "000000";
    if (const Json* v = optional_member(in, path, "safety_margin")) {
        obstacle.safety_margin = number_f(*v, at(path, "safety_margin"));
    }
    if (const Json* v = optional_member(in, path, "for_visual")) obstacle.for_visual = flag(*v, at(path, "for_visual"));
    if (const Json* v = optional_member(in, path, "for_collision")) {
        obstacle.for_collision = flag(*v, at(path, "for_collision"));
    }
    if (const Json* v = optional_member(in, path, "link")) obstacle.link = text(*v, at(path, "link"));
    // The shape is the only required key of an obstacle. It is read last, so errors in the other
    // fields are reported before errors in the shape.
    obstacle.set_collision(shape_from_json(member(in, path, "shape"), at(path, "shape"), resolve));
    return obstacle;
}

Point point_from_json(const Json& in, const std::string& path) {
    // An array is a joint position and has no "type", so it must be handled before member(), which
    // accepts only objects. An empty array gives an empty joint position.
    if (in.is_array()) return numbers(in, path);
    const std::string type = text(member(in, path, "type"), at(path, "type"));
    if (type == "waypoint") {
        Waypoint w;
        element_from_json(in, path, w);
        w.position = numbers(member(in, path, "position"), at(path, "position"));
        w.velocity = optional_numbers(in, path, "velocity");
        w.acceleration = optional_numbers(in, path, "acceleration");
        // Each list must be empty or as long as position. With 6 joints, 6 velocities or none are
        // accepted and 3 fail. The check waits until all lists are read, and its error names the
        // point, not the list.
        for (const auto* list : {&w.velocity, &w.acceleration}) {
            if (!list->empty() && list->size() != w.position.size()) {
                fail(path + ": velocity and acceleration need one value per joint position (or none)");
            }
        }
        return w;
    }
    if (type == "cartesian_waypoint") {
        CartesianWaypoint w;
        element_from_json(in, path, w);
        w.position = frame_from_json(member(in, path, "position"), at(path, "position"));
        // Absent velocity and acceleration become identity frames, so a reader of the result can't
        // tell "not given" from an identity given on purpose.
        w.velocity = optional_frame(in, path, "velocity");
        w.acceleration = optional_frame(in, path, "acceleration");
        w.reference_config = reference_config(in, path);
        return w;
    }
    if (type == "multi_robot_point") {
        const Json& points = member(in, path, "points");
        if (!points.is_object()) fail(at(path, "points") + ": expected an object by robot name");
        MultiRobotPoint out;
        // The robot's name becomes a step of the path, so an error reads like
        // "/points/left/position: missing". An empty object gives a point without robots.
        for (const auto& [name, p] : points.items()) out.emplace(name, single_point_from(p, at(at(path, "points"), name)));
        return out;
    }
    if (type == "region") {
        Region r;
        element_from_json(in, path, r);
        const std::pair<const char*, std::vector<double>*> lists[] = {
            {"min_position", &r.min_position}, {"max_position", &r.max_position},
            {"min_velocity", &r.min_velocity}, {"max_velocity", &r.max_velocity},
            {"min_acceleration", &r.min_acceleration}, {"max_acceleration", &r.max_acceleration}};
        // Flips after every entry, so it depends on the table alternating min and max. A new pair
        // must keep that order, or null would turn into the wrong infinity. It flips for absent
        // keys as well.
        bool minimum = true;
        for (const auto& [key, list] : lists) {
            if (const Json* v = optional_member(in, path, key)) *list = bounds(*v, at(path, key), minimum);
            minimum = !minimum;
        }
        return r;
    }
    if (type == "cartesian_region") {
        CartesianRegion r;
        element_from_json(in, path, r);
        const std::pair<const char*, CartesianRegionBound*> fields[] = {
            {"min_position", &r.min_position}, {"max_position", &r.max_position},
            {"min_velocity", &r.min_velocity}, {"max_velocity", &r.max_velocity},
            {"min_acceleration", &r.min_acceleration}, {"max_acceleration", &r.max_acceleration}};
        bool minimum = true;
        // There are two levels of defaults: an absent bound keeps what CartesianRegion starts
        // with, while a given one is rebuilt from lowest() or highest() with its own fields on
        // top.
        for (const auto& [key, bound] : fields) {
            if (const Json* v = optional_member(in, path, key)) *bound = bound_from(*v, at(path, key), minimum);
            minimum = !minimum;
        }
        r.reference_config = reference_config(in, path);
        return r;
    }
    fail(at(path, "type") + ": unknown point type \"" + type + "\"");
}

// Decodes each sequence and checks the resulting code point, not just the byte pattern. Errors
// give the offset of the sequence's first byte, even when a later byte is the wrong one. Empty
// text passes.
void check_utf8(const std::string& text, const std::string& what) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // No step in the loop header, since a character takes one to four bytes and the body advances
    // i itself.
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // The range starts at C2 because C0 and C1 could only encode values below 0x80, which
            // fit in one byte. That is why the overlong test further down needs no case for two
            // bytes.
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            fail(what + " is not valid UTF-8 (byte " + std::to_string(i) + ")");
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            // The bounds test comes first so that a sequence cut off by the end of the text is an
            // error and not a read past it.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) fail(what + " is not valid UTF-8 (byte " + std::to_string(i) + ")");
            // Each following byte adds six bits. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is
            // 0xE9.
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // A value that would fit a shorter form is refused: E0 80 80 decodes to 0, below 0x800.
        // The next test catches surrogates (ED A0 80 is 0xD800) and values past the Unicode range
        // (F4 90 80 80 is 0x110000).
        const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            fail(what + " is not valid UTF-8 (byte " + std::to_string(i) + ")");
        }
        i += extra + 1;
    }
}

}  // namespace json_io

}  // namespace tavrin
