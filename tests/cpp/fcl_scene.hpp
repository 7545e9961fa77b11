// Shared by the FCL cross-check and the collision benchmark: random shapes of
// every kind, and the same shape built for FCL (the reference peer, used in
// tests and benchmarks only).
#pragma once

#include <memory>
#include <random>
#include <vector>

#include <fcl/fcl.h>

#include "tavrin/frame.hpp"
#include "tavrin/obstacle.hpp"

namespace tavrin_peer {

using Points = std::vector<std::array<float, 3>>;
using Triangles = std::vector<std::array<std::uint64_t, 3>>;

// Builds one random scene twice, as tavrin shapes and as FCL objects, so that the two libraries
// can be asked the same question. A caller draws solids and poses from its own generator, passes
// each shape and pose through fcl_object, and hands two results to fcl_distance. The generator is
// taken by reference and is the only state that lives between calls, so the order of the draws
// decides which scenes come out.
inline tavrin::Frame random_pose(std::mt19937_64& rng, double spread) {
    std::uniform_real_distribution<double> u(-spread, spread);
    std::normal_distribution<double> n(0.0, 1.0);
    // Four independent normal draws, normalised, give a rotation with no preferred direction;
    // uniform draws would favour some orientations.
    const Eigen::Quaterniond q = Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized();
    tavrin::Frame f;
    f.linear() = q.toRotationMatrix();
    f.translation() = Eigen::Vector3d(u(rng), u(rng), u(rng));
    return f;
}

//! A random tetrahedron around the origin, faces wound outwards.
inline tavrin::Convex random_tetrahedron(std::mt19937_64& rng, double size) {
    std::uniform_real_distribution<double> u(-size, size);
    Eigen::Vector3d p[4];
    for (;;) {
        for (auto& v : p) v = Eigen::Vector3d(u(rng), u(rng), u(rng));
        // The triple product is six times the volume, so flat candidates are drawn again. With
        // size 0.3 the bound is 0.05 * 0.027 = 0.00135, a volume of at least 0.000225.
        if (std::abs((p[1] - p[0]).cross(p[2] - p[0]).dot(p[3] - p[0])) > 0.05 * size * size * size) break;
    }
    // Swapping two corners flips the sign of the triple product. After this p[3] lies behind the
    // face 0-1-2, which is what makes the fixed index table below wind outwards.
    if ((p[1] - p[0]).cross(p[2] - p[0]).dot(p[3] - p[0]) > 0) std::swap(p[1], p[2]);
    Points points;
    for (const auto& v : p) points.push_back({float(v.x()), float(v.y()), float(v.z())});
    return tavrin::Convex(points, Triangles{{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}});
}

//! A random solid: sphere, capsule, box, cylinder or convex (kind 0..4).
inline tavrin::CollisionShape random_solid(std::mt19937_64& rng, int kind) {
    std::uniform_real_distribution<float> s(0.03f, 0.3f);
    switch (kind) {
    case 0: return tavrin::Sphere{s(rng)};
    case 1: return tavrin::Capsule{s(rng), 2.0f * s(rng)};
    case 2: return tavrin::Box{2.0f * s(rng), 2.0f * s(rng), 2.0f * s(rng)};
    case 3: return tavrin::Cylinder{s(rng), 2.0f * s(rng)};
    // The drawn size runs from 0.045 to 0.45, the half width of the cube the corners come from.
    // Any kind outside 0..3 lands here too.
    default: return random_tetrahedron(rng, s(rng) * 1.5);
    }
}

//! The FCL geometry of a solid, placed at `pose`.
inline std::shared_ptr<fcl::CollisionObjectd> fcl_object(const tavrin::CollisionShape& shape,
                                                         const tavrin::Frame& pose) {
    std::shared_ptr<fcl::CollisionGeometryd> g;
    if (const auto* s = std::get_if<tavrin::Sphere>(&shape)) {
        g = std::make_shared<fcl::Sphered>(s->radius);
    } else if (const auto* c = std::get_if<tavrin::Capsule>(&shape)) {
        g = std::make_shared<fcl::Capsuled>(c->radius, c->length);
    } else if (const auto* b = std::get_if<tavrin::Box>(&shape)) {
        g = std::make_shared<fcl::Boxd>(b->x, b->y, b->z);
    } else if (const auto* y = std::get_if<tavrin::Cylinder>(&shape)) {
        g = std::make_shared<fcl::Cylinderd>(y->radius, y->length);
    } else if (const auto* x = std::get_if<tavrin::Convex>(&shape)) {
        auto vertices = std::make_shared<std::vector<fcl::Vector3d>>();
        for (const auto& v : x->vertices()) vertices->push_back(v);
        auto faces = std::make_shared<std::vector<int>>();
        for (const auto& t : x->triangles()) {
            // FCL reads faces as one flat list, each face led by its vertex count, so a
            // tetrahedron becomes 4 * 4 = 16 integers.
            faces->push_back(3);
            for (auto i : t.vertices) faces->push_back(static_cast<int>(i));
        }
        g = std::make_shared<fcl::Convexd>(vertices, static_cast<int>(x->triangles().size()), faces);
    } else {
        // Clouds, depth maps and convex lists have no single FCL solid here; a caller that
        // dereferences the result must pass one of the five solids.
        return nullptr;
    }
    fcl::Transform3d t = fcl::Transform3d::Identity();
    t.linear() = pose.linear();
    t.translation() = pose.translation();
    return std::make_shared<fcl::CollisionObjectd>(g, t);
}

//! FCL's distance between two objects; 0 when they intersect.
inline double fcl_distance(const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b) {
    fcl::CollisionRequestd creq;
    fcl::CollisionResultd cres;
    // Overlap is settled first, so the distance query below only runs on pairs that FCL finds
    // apart.
    if (fcl::collide(&a, &b, creq, cres) > 0) return 0.0;
    fcl::DistanceRequestd dreq;
    dreq.gjk_solver_type = fcl::GST_INDEP;
    dreq.distance_tolerance = 1e-9;
    fcl::DistanceResultd dres;
    fcl::distance(&a, &b, dreq, dres);
    // A negative minimum counts as touching, so callers can rely on a value of zero or more.
    return std::max(0.0, dres.min_distance);
}

}  // namespace tavrin_peer
