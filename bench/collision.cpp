// Collision checks per second of the core engine and of FCL, side by side, on
// the same scenes and configurations: a Panda and a UR5e among about 20
// primitive obstacles (table, shelf, boxes), the same arms over a
// 100,000-point cloud, and among the convex parts of a mesh file. Half of the
// configurations are in collision. FCL runs its dynamic AABB tree (broad
// phase) against each link plus the same self pairs, one call per
// configuration. Also: the full FCL cross-check count of the narrow phase.
//
// Usage: bench_collision [configurations]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "collision/narrow_phase.hpp"
#include "collision/shapes.hpp"
#include "collision/world_impl.hpp"
#include "fcl_scene.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/robot_arm.hpp"

using namespace tavrin;
using Clock = std::chrono::steady_clock;

namespace {

// Builds three scenes and, for each robot, finds colliding and free configurations by rejection
// sampling, then times two engines on the same list and counts matching verdicts. The scene
// builders feed main, which passes each scene to run; run compiles it into a checker, mirrors the
// shapes as FCL objects and queries both sides. One generator is passed by reference through
// builders and runs, so the order of calls decides every scene and configuration. A last pass with
// its own seed compares single shape pairs instead of whole robots.
std::shared_ptr<Obstacle> obstacle(const CollisionShape& shape, const Frame& pose) {
    auto o = std::make_shared<Obstacle>();
    o->collision = shape;
    o->origin = pose;
    return o;
}

Frame at(double x, double y, double z) { return Frame::from_translation(x, y, z); }

// Obstacle 0 has to stay the table, because main reuses it in the mesh scene.
std::vector<std::shared_ptr<Obstacle>> primitive_scene(std::mt19937_64& rng) {
    std::vector<std::shared_ptr<Obstacle>> s;
    s.push_back(obstacle(Box{1.6f, 1.2f, 0.04f}, at(0.2, 0, -0.1)));  // table
    // A shelf in front: two sides, three boards.
    s.push_back(obstacle(Box{0.3f, 0.02f, 0.9f}, at(0.65, -0.4, 0.35)));
    s.push_back(obstacle(Box{0.3f, 0.02f, 0.9f}, at(0.65, 0.4, 0.35)));
    for (double z : {0.1, 0.4, 0.7}) s.push_back(obstacle(Box{0.3f, 0.8f, 0.02f}, at(0.65, 0, z)));
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), radius(0.35, 0.9), height(0.0, 0.9);
    std::uniform_real_distribution<float> size(0.04f, 0.12f);
    // Six fixed pieces come first, so 14 random ones follow. The size modulo 3 picks the kind: 6
    // gives a box, 7 a sphere, 8 a cylinder, and so on, ending with 5 boxes, 5 spheres and 4
    // cylinders.
    while (s.size() < 20) {
        const double a = angle(rng), r = radius(rng);
        const Frame pose = Frame::from_euler(r * std::cos(a), r * std::sin(a), height(rng), angle(rng), angle(rng), 0);
        switch (s.size() % 3) {
        case 0: s.push_back(obstacle(Box{size(rng), size(rng), size(rng)}, pose)); break;
        case 1: s.push_back(obstacle(Sphere{size(rng) * 0.5f}, pose)); break;
        default: s.push_back(obstacle(Cylinder{size(rng) * 0.5f, size(rng) * 2.0f}, pose)); break;
        }
    }
    return s;
}

// Odd indices land on a flat sheet at z = -0.09, even ones in a 2 cm thick slab from x = 0.55 to
// 0.57, so 100,000 points split into 50,000 each. The points are already in world coordinates,
// hence the identity pose.
std::vector<std::shared_ptr<Obstacle>> cloud_scene(std::mt19937_64& rng, std::size_t count) {
    // A table surface and a wall, sampled at random.
    PointCloud cloud;
    cloud.resolution = 0.01;
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 2) {
            cloud.points.push_back({-0.6f + 1.6f * u(rng), -0.6f + 1.2f * u(rng), -0.09f});
        } else {
            cloud.points.push_back({0.55f + 0.02f * u(rng), -0.6f + 1.2f * u(rng), -0.09f + 0.9f * u(rng)});
        }
    }
    return {obstacle(cloud, Frame::Identity())};
}

// An OBJ of convex parts (octahedra) around the arm.
std::filesystem::path mesh_file(std::mt19937_64& rng) {
    const auto path = std::filesystem::temp_directory_path() / "tavrin_bench_collision.obj";
    // The stream closes when this function returns, so the text is fully written before main hands
    // the path to MeshFile.
    std::ofstream out(path);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI), radius(0.4, 0.9), height(0.0, 0.8), size(0.05, 0.12);
    // OBJ vertex numbers start at 1 and run on through the whole file, so each part shifts its
    // faces by the vertices before it: part 1 uses 7 to 12, and its first face reads "f 7 9 11".
    int base = 1;
    for (int part = 0; part < 12; ++part) {
        const double a = angle(rng), r = radius(rng), h = height(rng), s = size(rng);
        const double cx = r * std::cos(a), cy = r * std::sin(a);
        out << "o part" << part << "\n";
        const double v[6][3] = {{s, 0, 0}, {-s, 0, 0}, {0, s, 0}, {0, -s, 0}, {0, 0, s}, {0, 0, -s}};
        for (const auto& p : v) out << "v " << cx + p[0] << " " << cy + p[1] << " " << h + p[2] << "\n";
        // Each triangle runs counter-clockwise seen from outside, so the normals point outward;
        // swapping two indices would flip one.
        const int f[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        for (const auto& t : f) out << "f " << base + t[0] << " " << base + t[1] << " " << base + t[2] << "\n";
        base += 6;
    }
    return path;
}

struct FclScene {
    std::unique_ptr<fcl::BroadPhaseCollisionManagerd> manager;
    // Owns the objects: the manager receives only raw pointers, so these must live as long as it
    // is queried.
    std::vector<std::shared_ptr<fcl::CollisionObjectd>> obstacles;
    // Entry k belongs to geom k of the robot model; the self pairs index this list directly.
    std::vector<std::shared_ptr<fcl::CollisionObjectd>> links;
    std::vector<Frame> link_offsets;  // geom pose in its link frame
};

// Callback for the broad phase, run on each candidate pair whose boxes overlap. The flag behind
// data is only ever raised here, so the caller must clear it before each configuration.
bool any_contact(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
    auto* hit = static_cast<bool*>(data);
    fcl::CollisionRequestd req;
    fcl::CollisionResultd res;
    if (fcl::collide(a, b, req, res) > 0) *hit = true;
    return *hit;  // stop at the first contact
}

struct Result {
    double ours_per_second, fcl_per_second;
    // colliding counts the core engine's verdicts, and total can fall short of the requested count
    // when sampling runs out of tries.
    int agree, total, colliding;
};

Result run(const std::shared_ptr<RobotArm>& arm, const std::vector<std::shared_ptr<Obstacle>>& scene, int count,
           std::mt19937_64& rng) {
    collision::Model model;
    model.set_robots({arm});
    model.set_obstacles(scene);
    // Keep this pointer for the whole function, since m below refers into what it points to.
    const auto world = model.snapshot();
    const collision::Checker checker(world, {arm});
    const collision::RobotModel& m = *world->models[0];

    // Configurations: half in collision, half free.
    const auto lo = arm->get_min_position(), hi = arm->get_max_position();
    std::vector<std::vector<double>> hits, frees;
    std::vector<double> q(lo.size());
    // Draws uniformly within the joint limits until both buckets hold count / 2 entries or 200 *
    // count tries are spent. For 20,000 that is 10,000 per bucket and at most 4,000,000 tries, so
    // a scene where one outcome is rare still ends, with a short bucket.
    for (int guard = 0; guard < 200 * count && (int(hits.size()) < count / 2 || int(frees.size()) < count / 2);
         ++guard) {
        for (std::size_t d = 0; d < q.size(); ++d) q[d] = std::uniform_real_distribution<double>(lo[d], hi[d])(rng);
        auto& bucket = checker.in_collision(q.data()) ? hits : frees;
        if (int(bucket.size()) < count / 2) bucket.push_back(q);
    }
    std::vector<std::vector<double>> configs;
    // Alternates hits and frees; if one bucket is shorter, the surplus of the other fills the
    // tail.
    for (std::size_t i = 0; i < std::max(hits.size(), frees.size()); ++i) {
        if (i < hits.size()) configs.push_back(hits[i]);
        if (i < frees.size()) configs.push_back(frees[i]);
    }

    // FCL: the same obstacles in its broad phase, the same link shapes.
    FclScene f;
    f.manager = std::make_unique<fcl::DynamicAABBTreeCollisionManagerd>();
    for (const auto& entry : world->obstacles) {
        const Obstacle& o = *entry->source;
        const auto& shape = o.collision.get();
        if (const auto* mesh = std::get_if<MeshFile>(&shape)) {
            // A mesh becomes one FCL object per convex part, not one for the whole file.
            for (const Convex& c : mesh->convexes()) f.obstacles.push_back(tavrin_peer::fcl_object(c, o.origin));
        } else if (const auto* cloud = std::get_if<PointCloud>(&shape)) {
            // Each point a sphere of half the resolution, as in the core.
            auto ball = std::make_shared<fcl::Sphered>(cloud->resolution / 2);
            // All points share one sphere geometry and differ only in their transform, which
            // carries the point through the obstacle's pose.
            for (const auto& p : cloud->points) {
                fcl::Transform3d t = fcl::Transform3d::Identity();
                t.translation() = static_cast<const Eigen::Isometry3d&>(o.origin) * Eigen::Vector3d(p[0], p[1], p[2]);
                f.obstacles.push_back(std::make_shared<fcl::CollisionObjectd>(ball, t));
            }
        } else {
            f.obstacles.push_back(tavrin_peer::fcl_object(shape, o.origin));
        }
    }
    for (auto& o : f.obstacles) {
        // The tree sorts objects by their world boxes, so these are computed before registration,
        // and setup runs once after the last object.
        o->computeAABB();
        f.manager->registerObject(o.get());
    }
    f.manager->setup();
    for (const auto& g : m.geoms) {
        const collision::Geom& s = g.local.shape;
        Frame offset;
        offset.linear() = s.rotation;
        offset.translation() = s.position;
        // The core stores a capsule as end points a and b with its radius in size.x, while FCL
        // centres one on its own z axis. The length is therefore |b - a|; any other kind is taken
        // as a sphere of radius size.x.
        if (s.kind == collision::Kind::Capsule) {
            const Eigen::Vector3d d = s.b - s.a;
            offset.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), d).toRotationMatrix();
            offset.translation() = 0.5 * (s.a + s.b);
            f.links.push_back(tavrin_peer::fcl_object(Capsule{float(s.size.x()), float(d.norm())}, Frame()));
        } else {
            f.links.push_back(tavrin_peer::fcl_object(Sphere{float(s.size.x())}, Frame()));
        }
        f.link_offsets.push_back(offset);
    }
    // The same chain walk places FCL's link shapes, so both sides pay the
    // same forward kinematics.
    std::vector<collision::Geom> placed(m.geoms.size());
    auto fcl_check = [&](const std::vector<double>& qq) {
        // Fills placed in geom order, which is what lets index k address both placed and f.links.
        m.place_all(qq.data(), placed.data());
        for (std::size_t k = 0; k < f.links.size(); ++k) {
            const collision::Geom& g = placed[k];
            if (g.kind == collision::Kind::Capsule) {
                const Eigen::Vector3d d = g.b - g.a;
                // Turns z onto the segment and moves to its midpoint: a = (0, 0, 0), b = (0.2, 0,
                // 0) gives z turned onto x and centre (0.1, 0, 0).
                f.links[k]->setTransform(
                    Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), d).toRotationMatrix(),
                    0.5 * (g.a + g.b));
            } else {
                f.links[k]->setTransform(Eigen::Matrix3d::Identity(), g.position);
            }
            // setTransform leaves the box as it was; without this call the broad phase would
            // search with the previous configuration's boxes.
            f.links[k]->computeAABB();
        }
        bool hit = false;
        for (auto& link : f.links) {
            f.manager->collide(link.get(), &hit, any_contact);
            if (hit) return true;
        }
        // The links are not registered in the manager, so collisions of the arm with itself need
        // this separate pass.
        for (const auto& p : m.pairs) {
            fcl::CollisionRequestd req;
            fcl::CollisionResultd res;
            if (fcl::collide(f.links[p.first].get(), f.links[p.second].get(), req, res) > 0) return true;
        }
        return false;
    };

    Result r{};
    r.total = int(configs.size());
    for (const auto& c : configs) {
        const bool ours = checker.in_collision(c.data());
        r.colliding += ours;
        r.agree += ours == fcl_check(c);
    }
    // Timing: best of five passes over all configurations.
    auto rate = [&](auto&& fn) {
        double best = 0.0;
        for (int pass = 0; pass < 5; ++pass) {
            const auto t0 = Clock::now();
            int sink = 0;
            for (const auto& c : configs) sink += fn(c);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            best = std::max(best, configs.size() / s);
            if (sink < 0) std::printf(" ");
        }
        return best;
    };
    r.ours_per_second = rate([&](const std::vector<double>& c) { return int(checker.in_collision(c.data())); });
    r.fcl_per_second = rate([&](const std::vector<double>& c) { return int(fcl_check(c)); });
    return r;
}

// Walks the unordered pairs of five kinds, 5 + 4 + 3 + 2 + 1 = 15. With per_pair at 2000 that
// makes 30,000 draws, each ending up either checked or near.
void full_cross_check(int per_pair) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> margin_of(0.0, 0.05);
    int checked = 0, disagree = 0, near = 0;
    for (int ka = 0; ka < 5; ++ka) {
        for (int kb = ka; kb < 5; ++kb) {
            for (int n = 0; n < per_pair; ++n) {
                std::vector<std::shared_ptr<const void>> keep;
                const auto sa = tavrin_peer::random_solid(rng, ka), sb = tavrin_peer::random_solid(rng, kb);
                const Frame pa = tavrin_peer::random_pose(rng, 0.3), pb = tavrin_peer::random_pose(rng, 0.3);
                const double margin = n % 2 ? margin_of(rng) : 0.0;
                const double d = tavrin_peer::fcl_distance(*tavrin_peer::fcl_object(sa, pa), *tavrin_peer::fcl_object(sb, pb));
                // Within 1e-6 of the margin, rounding alone could decide the verdict. The test d >
                // 0.0 keeps overlaps in the count: a distance of 0 with margin 0 would otherwise
                // be skipped.
                if (d > 0.0 && std::abs(d - margin) < 1e-6) {
                    ++near;
                    continue;
                }
                const auto ga = collision::compile_shape(sa, pa, "a", keep)[0];
                const auto gb = collision::compile_shape(sb, pb, "b", keep)[0];
                // At distance 0.03 a margin of 0.05 must report a collision and a margin of 0 must
                // not.
                disagree += collision::collide(ga, gb, margin) != (d <= margin);
                ++checked;
            }
        }
    }
    std::printf("FCL cross-check of the narrow phase: %d random pairs of 15 kind pairs, %d disagree, %d skipped "
                "within 1e-6 m of touching\n",
                checked, disagree, near);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::mt19937_64 rng(2026);
    const auto primitives = primitive_scene(rng);
    const auto cloud = cloud_scene(rng, 100000);
    const auto mesh_path = mesh_file(rng);
    const std::vector<std::shared_ptr<Obstacle>> mesh = {obstacle(MeshFile(mesh_path), Frame::Identity()),
                                                         primitives[0]};
    std::printf("%-14s %-22s %12s %12s %8s %9s %s\n", "robot", "scene", "ours [1/s]", "FCL [1/s]", "ratio",
                "us/check", "agree");
    for (const char* name : {"FrankaPanda", "UniversalUR5e"}) {
        // The cast yields null for a robot that is not an arm, and run dereferences the result, so
        // only arm models belong in this list.
        const auto arm = std::dynamic_pointer_cast<RobotArm>(Robot::from_model(name));
        const std::pair<const char*, const std::vector<std::shared_ptr<Obstacle>>*> scenes[] = {
            {"20 primitives", &primitives}, {"100,000-point cloud", &cloud}, {"mesh file (12 parts)", &mesh}};
        for (const auto& [scene_name, scene] : scenes) {
            // The cloud scene is capped at 2,000 configurations, whatever count was asked for.
            const int n = scene == &cloud ? std::min(count, 2000) : count;
            const Result r = run(arm, *scene, n, rng);
            std::printf("%-14s %-22s %12.0f %12.0f %8.1f %9.3f %d/%d (%d colliding)\n", name, scene_name,
                        r.ours_per_second, r.fcl_per_second, r.ours_per_second / r.fcl_per_second,
                        1e6 / r.ours_per_second, r.agree, r.total, r.colliding);
        }
    }
    full_cross_check(2000);
    // Runs last because the mesh scene refers to this file in the runs above.
    std::filesystem::remove(mesh_path);
}
