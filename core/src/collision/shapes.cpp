/*
 * Checks scene shapes and turns them into Geom values with a pose and, where needed, a pointer to
 * shape data. compile_shape branches on the shape's type: simple solids go through solid, convex
 * parts through add_convex, point clouds and depth maps through placed. A Geom holds only raw
 * pointers to hulls, trees and fields, so the keep list must live as long as the geoms. Bad sizes
 * and non-finite values end in a TavrinError instead of a partial result.
 */
#include "shapes.hpp"

#include <cmath>
#include <string>
#include <type_traits>

#include "depth_field.hpp"
#include "point_tree.hpp"
#include "tavrin/error.hpp"

namespace tavrin::collision {

namespace {

[[noreturn]] void fail(const std::string& who, const std::string& what) {
    throw TavrinError("collision", who + ": " + what);
}

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

std::string text(double v) {
    std::string s = std::to_string(v);
    return s;
}

// The meaning of size depends on kind: half sides for a box, the radius in x for a sphere, radius
// and half length for a capsule or cylinder. finish is left to compile_shape, which calls it for
// all solids at the end.
Geom solid(Kind kind, const Frame& pose, const Vec3& size) {
    Geom g;
    g.kind = kind;
    g.rotation = pose.linear();
    g.position = pose.translation();
    g.size = size;
    g.set_ends_from_pose();
    return g;
}

void add_convex(const Convex& convex, const Frame& pose, const std::string& who, std::vector<Geom>& out,
                std::vector<std::shared_ptr<const void>>& keep) {
    if (convex.triangles().empty() || convex.vertices().empty()) fail(who, "a convex shape without triangles");
    auto hull = std::make_shared<Hull>();
    // The vertices the triangles use (the hull's corners).
    std::vector<bool> used(convex.vertices().size(), false);
    for (const auto& t : convex.triangles()) {
        // Vertices that no triangle uses are left out, so stray points neither enlarge the hull
        // nor have to be finite.
        for (std::size_t v : t.vertices) used[v] = true;
    }
    Aabb box;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) continue;
        const Vec3 v = convex.vertices()[i];
        if (!v.allFinite()) fail(who, "a convex shape with a vertex that is not finite");
        hull->vertices.push_back(v);
        box.add(v);
    }
    // Middle of the corners' bounding box in the hull's own frame; the radius then reaches the
    // farthest corner. A cube from 0 to 2 gives centre (1, 1, 1) and radius 1.73.
    hull->centre = 0.5 * (box.lo + box.hi);
    for (const Vec3& v : hull->vertices) hull->radius = std::max(hull->radius, (v - hull->centre).norm());
    Geom g;
    g.kind = Kind::Convex;
    g.rotation = pose.linear();
    g.position = pose.translation();
    g.hull = hull.get();
    g.finish();
    // The move hands over ownership without changing the address, so g.hull stays valid while keep
    // holds the hull.
    keep.push_back(std::move(hull));
    out.push_back(g);
}

}  // namespace

double point_radius(double resolution) { return 0.5 * resolution; }

Aabb moved_bounds(const Aabb& local, const Mat3& r, const Vec3& p) {
    // An empty box has no centre to move, so it is passed through and stays empty.
    if (local.empty()) return local;
    const Vec3 c = 0.5 * (local.lo + local.hi), h = 0.5 * (local.hi - local.lo);
    // Half sides of the smallest world box around the turned box: each world axis sums the
    // absolute shares of the local ones. Half sides (2, 1, 1) turned 90 degrees about z give (1,
    // 2, 1).
    const Vec3 wc = r * c + p, e = r.cwiseAbs() * h;
    return {wc - e, wc + e};
}

namespace {

//! A geometry of `kind` at `pose` bounded by its local box `local`.
Geom placed(Kind kind, const Frame& pose, const Aabb& local) {
    Geom g;
    g.kind = kind;
    g.rotation = pose.linear();
    g.position = pose.translation();
    g.bounds = moved_bounds(local, g.rotation, g.position);
    g.centre = 0.5 * (g.bounds.lo + g.bounds.hi);
    // Half the diagonal encloses the whole world box, so the sphere is usually looser than one
    // fitted to the data.
    g.radius = 0.5 * (g.bounds.hi - g.bounds.lo).norm();
    return g;
}

}  // namespace

void check_pose(const Frame& pose, const std::string& who) {
    if (!pose.matrix().allFinite()) fail(who, "a pose with a value that is not finite");
}

std::vector<Geom> compile_shape(const CollisionShape& shape, const Frame& pose, const std::string& who,
                                std::vector<std::shared_ptr<const void>>& keep) {
    check_pose(pose, who);
    std::vector<Geom> out;
    // There is no fallback branch: a shape type added to the variant without its own branch
    // compiles and yields no geometry.
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Box>) {
                if (!positive(s.x) || !positive(s.y) || !positive(s.z)) {
                    fail(who, "a box of size " + text(s.x) + " x " + text(s.y) + " x " + text(s.z) +
                                  "; every side must be positive and finite");
                }
                out.push_back(solid(Kind::Box, pose, Vec3(s.x, s.y, s.z) * 0.5));
            } else if constexpr (std::is_same_v<S, Sphere>) {
                if (!positive(s.radius)) fail(who, "a sphere of radius " + text(s.radius) + "; it must be positive and finite");
                out.push_back(solid(Kind::Sphere, pose, Vec3(s.radius, 0.0, 0.0)));
            } else if constexpr (std::is_same_v<S, Capsule>) {
                if (!positive(s.radius) || !(std::isfinite(s.length) && s.length >= 0.0)) {
                    fail(who, "a capsule of radius " + text(s.radius) + " and length " + text(s.length) +
                                  "; the radius must be positive, the length not negative, both finite");
                }
                // Zero length is allowed here, unlike for a cylinder, and leaves a ball of the
                // given radius.
                out.push_back(solid(Kind::Capsule, pose, Vec3(s.radius, 0.5 * s.length, 0.0)));
            } else if constexpr (std::is_same_v<S, Cylinder>) {
                if (!positive(s.radius) || !positive(s.length)) {
                    fail(who, "a cylinder of radius " + text(s.radius) + " and length " + text(s.length) +
                                  "; both must be positive and finite");
                }
                out.push_back(solid(Kind::Cylinder, pose, Vec3(s.radius, 0.5 * s.length, 0.0)));
            } else if constexpr (std::is_same_v<S, Convex>) {
                add_convex(s, pose, who, out, keep);
            } else if constexpr (std::is_same_v<S, std::vector<Convex>>) {
                if (s.empty()) fail(who, "an empty list of convex shapes");
                for (const Convex& c : s) add_convex(c, pose, who, out, keep);
            } else if constexpr (std::is_same_v<S, MeshFile>) {
                if (s.convexes().empty()) fail(who, "a mesh file without convex parts");
                for (const Convex& c : s.convexes()) add_convex(c, pose, who, out, keep);
            } else if constexpr (std::is_same_v<S, PointCloud>) {
                if (!(std::isfinite(s.resolution) && s.resolution >= 0.0)) {
                    fail(who, "a point cloud of resolution " + text(s.resolution) +
                                  "; it must be finite and not negative");
                }
                if (s.points.size() >= 0xffffffffu) fail(who, "a point cloud of more than 4294967294 points");
                std::vector<Vec3> points;
                points.reserve(s.points.size());
                for (std::size_t i = 0; i < s.points.size(); ++i) {
                    const auto& p = s.points[i];
                    const Vec3 v(p[0], p[1], p[2]);
                    if (!v.allFinite()) fail(who, "point " + std::to_string(i) + " of the point cloud is not finite");
                    points.push_back(v);
                }
                auto tree = std::make_shared<PointTree>(std::move(points), point_radius(s.resolution));
                // A tree without points is not an error and adds nothing. The return leaves only
                // the lambda, so out comes back empty.
                if (tree->size() == 0) return;
                Geom g = placed(Kind::Points, pose, tree->bounds());
                g.points = tree.get();
                keep.push_back(std::move(tree));
                out.push_back(g);
            } else if constexpr (std::is_same_v<S, DepthMap>) {
                auto field = std::make_shared<DepthField>(s.depths, s.x, s.y, s.max_depth);
                if (field->bounds().empty()) return;
                Geom g = placed(Kind::DepthField, pose, field->bounds());
                g.field = field.get();
                keep.push_back(std::move(field));
                out.push_back(g);
            }
        },
        shape);
    for (Geom& g : out) {
        // Points and depth fields already got bounds, centre and radius in placed, so only solids
        // need finish.
        if (is_solid(g.kind)) g.finish();
    }
    return out;
}

}  // namespace tavrin::collision
