// A bounding-volume tree over the points of a point cloud, in the cloud's
// own frame. Each point stands for a sphere of the cloud's point radius
// (half its resolution), so that a surface sampled at that spacing leaves no
// gap between its samples. A query descends only the boxes within reach of
// the shape, so its cost grows with the points near the shape, not with the
// size of the cloud.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geom.hpp"

namespace tavrin::collision {

class PointTree {
public:
    PointTree(std::vector<Vec3> points, double point_radius);

    //! True when a solid (in the cloud's frame) is within `margin` of a
    //! point's sphere.
    bool touches(const Geom& solid, double margin) const;

    std::size_t size() const { return points_.size(); }
    const Aabb& bounds() const { return root_bounds_; }

private:
    struct Node {
        Aabb box;
        std::uint32_t first;  //!< first point (leaf) or the second child (inner)
        std::uint32_t count;  //!< points of a leaf, 0 for an inner node
    };
    std::uint32_t build(std::uint32_t first, std::uint32_t count);
    bool leaf_touches(const Node& node, const Geom& solid, double margin) const;

    std::vector<Vec3> points_;
    std::vector<Node> nodes_;
    double point_radius_;
    Aabb root_bounds_;
};

}  // namespace tavrin::collision
