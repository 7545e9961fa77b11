// Cross-check of the narrow phase, the point-cloud index and the depth-map
// columns against FCL on seeded random shapes and poses of every kind: the
// answers (in contact or not, with a margin) agree except within 1e-6 m of
// touching. The benchmark runs the full count.
#include <doctest/doctest.h>

#include <cstdio>

#include "collision/narrow_phase.hpp"
#include "collision/shapes.hpp"
#include "fcl_scene.hpp"

using namespace tavrin;
using tavrin_peer::fcl_distance;
using tavrin_peer::fcl_object;

namespace {

// Checks that collide says yes exactly when the FCL distance is no larger than the margin. Solids
// are compared pair by pair; a cloud or a depth map is rebuilt as many FCL spheres or boxes, and
// the least of their distances is the reference. Scenes where that distance almost equals the
// margin are skipped, since rounding could tip either side. The keep vector shares ownership of
// what compiling a shape creates, so it has to live until collide has returned.
collision::Geom geom_of(const CollisionShape& shape, const Frame& pose,
                        std::vector<std::shared_ptr<const void>>& keep) {
    auto geoms = collision::compile_shape(shape, pose, "peer shape", keep);
    // A depth map without a sample in range compiles to no geometry at all, which would end the
    // test here and not at the index below.
    REQUIRE(geoms.size() == 1);
    return geoms[0];
}

}  // namespace

TEST_CASE("solid pairs of every kind agree with FCL within 1e-6 m of touching") {
    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<double> margin_of(0.0, 0.05);
    constexpr int per_pair = 150;
    int checked = 0, near_touching = 0;
    for (int ka = 0; ka < 5; ++ka) {
        // Starting at ka visits each unordered pair once, same kinds included: 15 pairs, or 2250
        // scenes.
        for (int kb = ka; kb < 5; ++kb) {
            int disagree = 0, contacts = 0;
            for (int n = 0; n < per_pair; ++n) {
                std::vector<std::shared_ptr<const void>> keep;
                const CollisionShape sa = tavrin_peer::random_solid(rng, ka), sb = tavrin_peer::random_solid(rng, kb);
                const Frame pa = tavrin_peer::random_pose(rng, 0.3), pb = tavrin_peer::random_pose(rng, 0.3);
                // Even rounds test plain contact; odd rounds test a margin of up to 5 cm.
                const double margin = n % 2 ? margin_of(rng) : 0.0;
                const double d = fcl_distance(*fcl_object(sa, pa), *fcl_object(sb, pb));
                // The test for d > 0 matters at margin 0: overlapping solids give d = 0, which
                // would otherwise look like a near touch and drop every contact of the even
                // rounds.
                if (d > 0.0 && std::abs(d - margin) < 1e-6) {
                    ++near_touching;
                    continue;
                }
                const bool expected = d <= margin;
                const bool got = collision::collide(geom_of(sa, pa, keep), geom_of(sb, pb, keep), margin);
                contacts += expected;
                if (got != expected) {
                    // Counting instead of checking at once lets all disagreements of a pair be
                    // printed before the test fails.
                    ++disagree;
                    std::fprintf(stderr, "kinds %d-%d: FCL distance %.9f, margin %.9f, ours %d\n", ka, kb, d, margin,
                                 int(got));
                }
                ++checked;
            }
            CAPTURE(ka);
            CAPTURE(kb);
            CHECK(disagree == 0);
            // The sample holds both answers.
            CHECK(contacts > 0);
            CHECK(contacts < per_pair);
        }
    }
    // More than 2100 of the 2250 scenes must really be compared, so at most 149 may fall into the
    // skipped band.
    CHECK(checked > 14 * per_pair);
    (void)near_touching;
}

TEST_CASE("point clouds and depth maps agree with FCL spheres and boxes") {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (int n = 0; n < 60; ++n) {
        std::vector<std::shared_ptr<const void>> keep;
        // A cloud of 200 points, each point a sphere of half the resolution.
        PointCloud cloud;
        cloud.resolution = 0.02;
        for (int i = 0; i < 200; ++i) cloud.points.push_back({u(rng), u(rng), u(rng)});
        const Frame cloud_pose = tavrin_peer::random_pose(rng, 0.2);
        const CollisionShape solid = tavrin_peer::random_solid(rng, n % 5);
        const Frame solid_pose = tavrin_peer::random_pose(rng, 0.4);
        // The margin cycles through 0, 0.01 and 0.02 while the kind cycles through five, so the 60
        // rounds meet each of the 15 combinations four times.
        const double margin = (n % 3) * 0.01;
        const auto fcl_solid = fcl_object(solid, solid_pose);
        double least = 1e9;
        for (const auto& p : cloud.points) {
            // The ball radius is half of the 0.02 resolution, and the pose product carries the
            // point from the cloud's frame into the world.
            const auto ball = fcl_object(Sphere{0.01f}, cloud_pose * Frame::from_translation(p[0], p[1], p[2]));
            least = std::min(least, fcl_distance(*fcl_solid, *ball));
        }
        // This leaves the whole round, so the depth map part below is not run for it either.
        if (least > 0.0 && std::abs(least - margin) < 1e-6) continue;
        CAPTURE(n);
        CHECK(collision::collide(geom_of(solid, solid_pose, keep), geom_of(cloud, cloud_pose, keep), margin) ==
              (least <= margin));

        // A 6 x 5 depth map: every sample's column as an FCL box.
        DepthMap map{{}, 0.5f, 0.4f, 0.3f};
        std::uniform_real_distribution<double> depth(-0.1, 0.4);
        for (int i = 0; i < 5; ++i) {
            map.depths.emplace_back();
            for (int j = 0; j < 6; ++j) map.depths.back().push_back(depth(rng));
        }
        const Frame map_pose = tavrin_peer::random_pose(rng, 0.2);
        least = 1e9;
        // Samples sit on the edges of the map, so 6 columns leave 5 gaps and 5 rows leave 4; both
        // spacings come to 0.1.
        const double sx = 0.5 / 5, sy = 0.4 / 4;
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 6; ++j) {
                const double d = map.depths[i][j];
                if (d > map.max_depth) continue;
                // A column reaches half a gap to each side but not past the border: j = 0 covers
                // -0.25 to -0.20, j = 1 covers -0.20 to -0.10.
                const double x0 = std::max(-0.25, -0.25 + j * sx - sx / 2), x1 = std::min(0.25, -0.25 + j * sx + sx / 2);
                const double y0 = std::max(-0.2, -0.2 + i * sy - sy / 2), y1 = std::min(0.2, -0.2 + i * sy + sy / 2);
                const Box column{float(x1 - x0), float(y1 - y0), float(map.max_depth - d)};
                // A depth at the maximum leaves a box without height, which is no solid.
                if (column.z <= 0.0f) continue;
                // The column fills z from d to the maximum, so a depth of 0.1 gives a box 0.2 high
                // centred at z = 0.2.
                const Frame at = map_pose * Frame::from_translation((x0 + x1) / 2, (y0 + y1) / 2, (d + map.max_depth) / 2);
                least = std::min(least, fcl_distance(*fcl_solid, *fcl_object(column, at)));
            }
        }
        if (least > 0.0 && std::abs(least - margin) < 1e-5) continue;  // columns are single-precision boxes in FCL
        CHECK(collision::collide(geom_of(solid, solid_pose, keep), geom_of(map, map_pose, keep), margin) ==
              (least <= margin));
    }
}
