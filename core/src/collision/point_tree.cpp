/*
 * Builds a tree of boxes over a set of points by median splits and answers whether a solid comes
 * near one of them. Building reorders the points so that each node covers a contiguous range, and
 * stores nodes depth first, so a first child directly follows its parent. Queries walk the tree
 * with an explicit stack and leave the decision at the leaves to tests on single points.
 */
#include "point_tree.hpp"

#include <algorithm>

#include "narrow_phase.hpp"

namespace tavrin::collision {

namespace {
constexpr std::uint32_t leaf_size = 8;
}

PointTree::PointTree(std::vector<Vec3> points, double point_radius)
    : points_(std::move(points)), point_radius_(point_radius) {
    // An empty cloud gets no nodes, and touches then answers false.
    if (points_.empty()) return;
    nodes_.reserve(2 * points_.size() / leaf_size + 2);
    build(0, static_cast<std::uint32_t>(points_.size()));
    root_bounds_ = nodes_.front().box;
}

std::uint32_t PointTree::build(std::uint32_t first, std::uint32_t count) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    // Reserves this node's slot before the children are appended. It is filled by index
    // afterwards, since growth of the vector would invalidate a reference.
    nodes_.push_back({});
    Aabb box;
    for (std::uint32_t i = first; i < first + count; ++i) box.add(points_[i]);
    box = box.inflated(point_radius_);
    if (count <= leaf_size) {
        nodes_[index] = {box, first, count};
        return index;
    }
    int axis = 0;
    (box.hi - box.lo).maxCoeff(&axis);
    const std::uint32_t half = count / 2;
    // Splitting by count rather than by coordinate makes the recursion end even when points
    // coincide. Twenty points become 10 and 10, then four leaves of 5.
    std::nth_element(points_.begin() + first, points_.begin() + first + half, points_.begin() + first + count,
                     [axis](const Vec3& a, const Vec3& b) { return a[axis] < b[axis]; });
    build(first, half);
    const std::uint32_t second = build(first + half, count - half);
    nodes_[index] = {box, second, 0};
    return index;
}

bool PointTree::leaf_touches(const Node& node, const Geom& solid, double margin) const {
    const bool round = solid.kind == Kind::Sphere || solid.kind == Kind::Capsule;
    const double reach = solid.sweep + point_radius_ + margin;
    Geom ball;
    ball.kind = Kind::Sphere;
    ball.size.x() = ball.sweep = point_radius_;
    for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
        const Vec3& p = points_[i];
        if (round) {
            if (point_segment_distance2(p, solid.a, solid.b) <= reach * reach) return true;
            continue;
        }
        // Spares the full pair test for points whose sphere lies beyond the solid's bounds.
        if (!solid.bounds.overlaps(Aabb{p, p}, point_radius_ + margin)) continue;
        ball.position = ball.a = ball.b = p;
        ball.finish();
        if (collide(solid, ball, margin)) return true;
    }
    return false;
}

bool PointTree::touches(const Geom& solid, double margin) const {
    if (nodes_.empty()) return false;
    // Each level leaves at most one waiting sibling, and halving a 32-bit count takes fewer than
    // 32 levels, so 64 entries suffice.
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    const bool round = solid.kind == Kind::Sphere || solid.kind == Kind::Capsule;
    const double reach = solid.sweep + margin;
    while (top > 0) {
        const std::uint32_t i = stack[--top];
        const Node& node = nodes_[i];
        if (!solid.bounds.overlaps(node.box, margin)) continue;
        if (round) {
            // The box's bounding sphere first: wholly out of reach, or wholly
            // within it (a box holds at least one point, grown by the point
            // radius within the box), decides without the exact distance.
            const Vec3 c = 0.5 * (node.box.lo + node.box.hi);
            const double h = 0.5 * (node.box.hi - node.box.lo).norm();
            const double d = std::sqrt(point_segment_distance2(c, solid.a, solid.b));
            if (d - h > reach) continue;
            if (d + h <= reach) return true;
            if (segment_aabb_distance2(solid.a, solid.b, node.box) > reach * reach) continue;
        } else if (!touches_aabb(solid, node.box, margin)) {
            continue;
        }
        if (node.count > 0) {
            if (leaf_touches(node, solid, margin)) return true;
            continue;
        }
        stack[top++] = node.first;  // second child
        stack[top++] = i + 1;       // first child, visited first
    }
    return false;
}

}  // namespace tavrin::collision
