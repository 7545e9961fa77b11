// The narrow phase: one function per pair of shape kinds, dispatched through a
// table indexed by the two kinds.
//
// collide(a, b, margin) is true when the distance between a and b is at most
// `margin` (touching counts as contact). Exact closed forms serve the pairs of
// spheres, capsules and boxes and a sphere with a cylinder; a capsule with a
// cylinder minimises the exact point-cylinder distance along the capsule's
// segment (a convex function of the segment parameter) to 1e-10 m; every other
// pair of solids runs GJK (libccd) on the shapes swept by the margin. Point
// clouds and depth maps meet solids through their spatial indices.
#pragma once

#include <array>

#include "geom.hpp"

namespace tavrin::collision {

using CollideFn = bool (*)(const Geom&, const Geom&, double margin);

//! collide_table[kind of a][kind of b].
extern const std::array<std::array<CollideFn, kind_count>, kind_count> collide_table;

inline bool collide(const Geom& a, const Geom& b, double margin) {
    return collide_table[static_cast<int>(a.kind)][static_cast<int>(b.kind)](a, b, margin);
}

//! Exact distance helpers, also used by the spatial indices.
double point_segment_distance2(const Vec3& p, const Vec3& a, const Vec3& b);
double segment_segment_distance2(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1);
//! Squared distance from segment p0-p1 to the box [-half, half] (box frame).
double segment_box_distance2(const Vec3& p0, const Vec3& p1, const Vec3& half);
//! Squared distance from segment p0-p1 to the axis-aligned box [lo, hi].
inline double segment_aabb_distance2(const Vec3& p0, const Vec3& p1, const Aabb& box) {
    const Vec3 c = 0.5 * (box.lo + box.hi), h = 0.5 * (box.hi - box.lo);
    return segment_box_distance2(p0 - c, p1 - c, h);
}
//! Distance from p to the cylinder of radius r and half length h along z (its frame).
double point_cylinder_distance(const Vec3& p, double r, double h);

//! True when a solid geom and an axis-aligned box are within `margin`:
//! exact for spheres and capsules, the bounds overlap for other kinds.
bool touches_aabb(const Geom& g, const Aabb& box, double margin);

}  // namespace tavrin::collision
