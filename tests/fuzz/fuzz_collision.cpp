// Randomised robustness run of the collision engine's entry points, meant for
// an AddressSanitizer build: shapes of every kind with random, degenerate and
// non-finite sizes and poses, point clouds and depth maps, robots with such
// end effectors, joint positions of random length and value. Every call
// either answers or raises TavrinError; anything else aborts.
//
// Build and run (not part of the normal build):
//   tests/fuzz/build_fuzz_collision.sh
//   build/asan/fuzz_collision 20000 [seed]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "collision/narrow_phase.hpp"
#include "collision/shapes.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"

using namespace tavrin;

namespace {

// Throws random shapes, poses and joint positions at the collision engine and counts its answers.
// The generators all draw from this one engine, so the seed fixes the sequence they consume. Each
// round of main collides compiled shapes in pairs, then fills a model with arms and obstacles,
// queries a snapshot of it, and last carves and removes the obstacles. guarded swallows
// TavrinError; an exception of another type leaves main and ends the program.
std::mt19937_64 rng;

// Seven of the sixteen cases are special values, so 7/16 of the draws are; the others lie between
// 0 and 0.5.
double value() {
    switch (rng() % 16) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return 0.0;
    case 4: return -1.0;
    case 5: return 1e30;
    case 6: return 1e-30;
    default: return std::uniform_real_distribution<double>(0.0, 0.5)(rng);
    }
}

// One size in eight comes from value(), so about 7/128, or 5 percent, are special. A shape with
// three sizes thus stays ordinary most of the time.
float size() { return rng() % 8 == 0 ? static_cast<float>(value()) : std::uniform_real_distribution<float>(0.01f, 0.4f)(rng); }

Frame pose() {
    std::normal_distribution<double> n(0.0, 1.0);
    // Four normal draws scaled to unit length give rotations spread evenly over all orientations.
    const Eigen::Quaterniond q = Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized();
    Frame f;
    f.linear() = q.toRotationMatrix();
    std::uniform_real_distribution<double> u(-0.8, 0.8);
    f.translation() = Eigen::Vector3d(u(rng), u(rng), u(rng) + 0.3);
    // One pose in 32 gets its x from value(), which may be NaN or infinite, while the rotation
    // stays valid.
    if (rng() % 32 == 0) f.translation().x() = value();
    return f;
}

CollisionShape shape() {
    switch (rng() % 9) {
    case 0: return Box{size(), size(), size()};
    case 1: return Capsule{size(), size()};
    case 2: return Cylinder{size(), size()};
    case 3: return Sphere{size()};
    case 4:
    case 5: {
        std::vector<std::array<float, 3>> v;
        const int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) v.push_back({size(), size(), size()});
        std::vector<std::array<std::uint64_t, 3>> t;
        // The limit is drawn again at each pass, so the loop stops at random and yields at most
        // five triangles. Testing n > 0 first keeps the modulo below from dividing by zero.
        // Corners may repeat, which gives degenerate triangles.
        for (int i = 0; n > 0 && i < static_cast<int>(rng() % 6); ++i) {
            t.push_back({rng() % n, rng() % n, rng() % n});
        }
        Convex c(v, t);
        if (rng() % 2) return c;
        return std::vector<Convex>{c, c};
    }
    case 6: {
        PointCloud cloud;
        cloud.resolution = rng() % 8 ? 0.01 : value();
        const int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) cloud.points.push_back({size() - 0.2f, size() - 0.2f, size() - 0.2f});
        return cloud;
    }
    default: {
        DepthMap map;
        // Either number can be 0, giving a map without rows or one whose rows are empty.
        const int rows = static_cast<int>(rng() % 6), cols = static_cast<int>(rng() % 6);
        for (int i = 0; i < rows; ++i) {
            map.depths.emplace_back();
            // Nine in ten depths are shifted down by 0.2, so ordinary ones run from -0.2 to 0.3
            // and include negative depths.
            for (int j = 0; j < cols; ++j) map.depths.back().push_back(rng() % 10 ? value() - 0.2 : value());
        }
        map.x = size();
        map.y = size();
        map.max_depth = rng() % 4 ? 0.4f : static_cast<float>(value());
        return map;
    }
    }
}

// A throw skips the rest of f, so calls that should run regardless of each other need guards of
// their own.
template <typename F>
void guarded(F&& f) {
    try {
        f();
    } catch (const TavrinError&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    rng.seed(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    // Both models must be a RobotArm: the cast gives null for another type, and the pointers are
    // dereferenced later.
    auto arm = std::dynamic_pointer_cast<RobotArm>(Robot::from_model("FrankaPanda"));
    auto other = std::dynamic_pointer_cast<RobotArm>(Robot::from_model("UniversalUR5e"));
    other->set_base(Frame::from_translation(0.7, 0, 0), Frame::Identity());
    std::size_t answers = 0, errors = 0;
    for (int round = 0; round < rounds; ++round) {
        // Pairs of shapes straight through the narrow phase.
        std::vector<std::shared_ptr<const void>> keep;
        // Declared after keep and so destroyed before it: whatever keep owns outlives the
        // geometries.
        std::vector<collision::Geom> geoms;
        for (int k = 0; k < 4; ++k) {
            try {
                for (const auto& g : collision::compile_shape(shape(), pose(), "fuzz", keep)) geoms.push_back(g);
            } catch (const TavrinError&) {
                ++errors;
            }
        }
        // Both loops run over the full list, so each pair is tried in both orders and each shape
        // also against itself.
        for (std::size_t i = 0; i < geoms.size(); ++i) {
            for (std::size_t j = 0; j < geoms.size(); ++j) {
                if (!collision::is_solid(geoms[i].kind) && !collision::is_solid(geoms[j].kind)) continue;
                // Only infinity and 1e30 exceed 1.0, so 0.0 is passed in 2 of 16 cases and 0.01
                // otherwise; a NaN compares false.
                answers += collision::collide(geoms[i], geoms[j], value() > 1.0 ? 0.0 : 0.01);
            }
        }
        // A scene through the model and the queries.
        collision::Model model;
        guarded([&] {
            if (rng() % 4 == 0) {
                auto o = std::make_shared<Obstacle>();
                o->collision = shape();
                o->origin = pose();
                arm->set_end_effector(*o);
            } else {
                // The arm lives through all rounds, so an end effector from an earlier round has
                // to be cleared. If setting one throws, set_robots is skipped and the model gets
                // no robots this round.
                arm->set_end_effector(std::nullopt);
            }
            model.set_robots({arm, other});
        });
        std::vector<std::shared_ptr<Obstacle>> obstacles;
        for (int k = 0; k < 5; ++k) {
            auto o = std::make_shared<Obstacle>();
            o->collision = shape();
            o->origin = pose();
            o->safety_margin = rng() % 8 ? 0.0f : static_cast<float>(value());
            // Stored before it is added, so an obstacle the model refuses is still carved and
            // removed at the end of the round.
            obstacles.push_back(o);
            guarded([&] { model.add_obstacle(o); });
        }
        guarded([&] { model.set_safety_margin(rng() % 4 ? 0.01 : value()); });
        const auto world = model.snapshot();
        for (int k = 0; k < 20; ++k) {
            // Nine in ten positions have 7 values; the rest have 0 to 8, which tests wrong
            // lengths.
            std::vector<double> q(rng() % 10 ? 7 : rng() % 9);
            for (double& v : q) v = rng() % 20 ? std::uniform_real_distribution<double>(-2.5, 2.5)(rng) : value();
            guarded([&] { answers += collision::joint_position_in_collision(world, rng() % 8 ? arm : nullptr, q); });
            guarded([&] {
                const collision::Checker checker(world, {arm});
                std::vector<double> to = q;
                // motion_in_collision receives bare pointers without a length, so only positions
                // with exactly dof() values may reach it.
                if (to.size() == checker.dof()) {
                    to[0] += 0.5;
                    answers += checker.motion_in_collision(q.data(), to.data(), rng() % 8 ? 0.05 : value());
                }
            });
        }
        if (round % 20 == 0) {
            guarded([&] { answers += collision::collision_free_ik_exists(world, arm, pose(), std::nullopt); });
            // The cast to bool counts a found position as 1 and none as 0.
            guarded([&] { answers += bool(collision::free_joint_position_nearby(world, arm, arm->default_position)); });
        }
        for (auto& o : obstacles) {
            PointCloud cloud;
            for (int i = 0; i < 50; ++i) cloud.points.push_back({size() - 0.2f, size(), size()});
            guarded([&] { collision::carve_point_cloud(cloud, pose(), *o); });
            guarded([&] { model.remove_obstacle(o); });
        }
    }
    // This line is reached only if no foreign exception ended the run. The refused count covers
    // compile_shape alone; errors swallowed by guarded are not in it.
    std::printf("%d rounds: %zu contacts answered, %zu shapes refused, no fault\n", rounds, answers, errors);
}
