// The collision engine's own geometry: shapes placed in the world, ready for
// the narrow phase.
//
// Every solid is a core shape (a point, a segment, a box, a cylinder or a
// convex hull) swept by a sphere of radius `sweep` (a sphere is a point swept,
// a capsule a segment swept; boxes, cylinders and hulls have no sweep). Two
// shapes are in contact when their distance is at most the pair's margin; the
// margin is passed to the narrow phase, never baked into a shape.
//
// Point clouds and depth maps are kinds of their own: they only ever meet a
// solid (robot links are solids), through the same table.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace tavrin::collision {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;

enum class Kind : std::uint8_t { Sphere, Capsule, Box, Cylinder, Convex, Points, DepthField };
constexpr int kind_count = 7;
constexpr int solid_kind_count = 5;

inline bool is_solid(Kind k) { return static_cast<int>(k) < solid_kind_count; }

struct Aabb {
    Vec3 lo{Vec3::Constant(std::numeric_limits<double>::infinity())};
    Vec3 hi{Vec3::Constant(-std::numeric_limits<double>::infinity())};

    void add(const Vec3& p) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    void add(const Aabb& b) {
        lo = lo.cwiseMin(b.lo);
        hi = hi.cwiseMax(b.hi);
    }
    Aabb inflated(double m) const { return {lo.array() - m, hi.array() + m}; }
    //! Branch-free: the six comparisons are combined before the one branch.
    bool overlaps(const Aabb& b, double m) const {
        return static_cast<bool>(
            (lo.x() <= b.hi.x() + m) & (b.lo.x() <= hi.x() + m) & (lo.y() <= b.hi.y() + m) &
            (b.lo.y() <= hi.y() + m) & (lo.z() <= b.hi.z() + m) & (b.lo.z() <= hi.z() + m));
    }
    bool empty() const { return !(lo.x() <= hi.x()); }
};

//! A convex hull's vertices in its own frame, with a bounding sphere.
struct Hull {
    std::vector<Vec3> vertices;
    Vec3 centre{Vec3::Zero()};
    double radius{0.0};
};

class PointTree;
class DepthField;

//! A shape in the world.
struct Geom {
    Kind kind{Kind::Sphere};
    Mat3 rotation{Mat3::Identity()};  //!< world orientation (box, cylinder, hull)
    Vec3 position{Vec3::Zero()};      //!< world position of the shape's centre
    //! Sphere: (radius, 0, 0); capsule and cylinder: (radius, half length, 0);
    //! box: half extents.
    Vec3 size{Vec3::Zero()};
    //! Sphere and capsule: the swept segment's ends in the world (equal for a
    //! sphere) and the sweep radius.
    Vec3 a{Vec3::Zero()}, b{Vec3::Zero()};
    double sweep{0.0};
    const Hull* hull{nullptr};
    const PointTree* points{nullptr};
    const DepthField* field{nullptr};
    //! Bounding sphere, for quick rejection.
    Vec3 centre{Vec3::Zero()};
    double radius{0.0};
    Aabb bounds;

    //! Sphere and capsule: a, b and sweep from the pose and size.
    void set_ends_from_pose();
    //! Fills centre, radius and bounds (from a, b and sweep for spheres and
    //! capsules, from the pose and size for the others).
    void finish();
    //! Moves the shape by the rigid motion x -> r x + p.
    void transform(const Mat3& r, const Vec3& p);
};

//! A shape fixed to a frame (a robot link): its pose in that frame.
struct LocalGeom {
    Geom shape;  //!< with its pose relative to the link frame
    //! Places the shape at link frame (r, p) into `out`.
    void place(const Mat3& r, const Vec3& p, Geom& out) const;
};

}  // namespace tavrin::collision
