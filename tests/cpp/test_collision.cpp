// The collision engine: narrow-phase pairs with known distances, robot scenes
// whose answer is known by construction, every obstacle kind, updates and
// snapshots, the queries built on the check, and bad input.
#include <doctest/doctest.h>

#include <cmath>
#include <random>
#include <thread>

#include "collision/narrow_phase.hpp"
#include "collision/shapes.hpp"
#include "collision/world_impl.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/robots/arm_model.hpp"
#include "tavrin/robots/custom_robot.hpp"

using namespace tavrin;
using collision::Checker;
using collision::Geom;
using collision::Model;

namespace {

// Tests the engine on two levels. Shape tests compile a shape into a Geom and pass pairs to
// collide; scene tests fill a Model with robots and obstacles, take a snapshot and put the
// question to that snapshot or to a Checker made from it. A snapshot is a fixed view, so changes
// have to go through the Model's setters or update calls and be followed by a new snapshot. The
// static keep vector holds what compiling creates until the program ends, so a Geom from here can
// be used freely within a test.
Geom geom_of(const CollisionShape& shape, const Frame& pose) {
    static std::vector<std::shared_ptr<const void>> keep;
    auto geoms = collision::compile_shape(shape, pose, "test shape", keep);
    REQUIRE(geoms.size() == 1);
    return geoms[0];
}

Frame at(double x, double y, double z) { return Frame::from_translation(x, y, z); }

// Each call makes a new arm. Robots are told apart by object and not by model name, which the
// two-robot and bad-input tests rely on.
std::shared_ptr<RobotArm> panda() { return std::dynamic_pointer_cast<RobotArm>(Robot::from_model("FrankaPanda")); }

// The obstacle is returned through a shared pointer, so a test can move it later while a Model has
// already been given it.
std::shared_ptr<Obstacle> obstacle(const CollisionShape& shape, const Frame& pose, float margin = 0.0f) {
    auto o = std::make_shared<Obstacle>();
    o->collision = shape;
    o->origin = pose;
    o->safety_margin = margin;
    return o;
}

using Points = std::vector<std::array<float, 3>>;
using Triangles = std::vector<std::array<std::uint64_t, 3>>;

// The corner at the origin has three unit edges along the axes, and the faces are wound outwards;
// its face at x = 0 is the one the distance cases measure from.
Convex unit_tetrahedron() {
    return Convex(Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                  Triangles{{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

}  // namespace

TEST_CASE("narrow phase: pairs at a known distance touch exactly when the margin reaches it") {
    const Frame tilted = Frame::from_euler(0, 0, 0, 0.3, -0.4, 0.5);
    struct Case {
        std::string what;
        CollisionShape a;
        Frame pa;
        CollisionShape b;
        Frame pb;
        double distance;
    };
    // Distances follow from the sizes. For the capsule end, the length of 2 excludes the caps: the
    // axis ends at z = 2 - 1 = 1, and 1 - 0.5 - 0.25 = 0.25. For the cylinder rim, the nearest rim
    // point is (1, 0, 1), so the gap is sqrt(2) - 0.5. For the tilted box, both shapes turn
    // together, which leaves 0.4 - 0.1 = 0.3.
    const Case cases[] = {
        {"sphere-sphere", Sphere{0.5f}, at(0, 0, 0), Sphere{0.25f}, at(1, 0, 0), 0.25},
        {"sphere-capsule side", Sphere{0.5f}, at(0, 0, 0), Capsule{0.25f, 2.0f}, at(1, 0, 0), 0.25},
        {"sphere-capsule end", Sphere{0.5f}, at(0, 0, 0), Capsule{0.25f, 2.0f}, at(0, 0, 2), 0.25},
        {"capsule-capsule crossed", Capsule{0.1f, 1.0f}, at(0, 0, 0),
         Capsule{0.1f, 1.0f}, Frame::from_euler(0.5, 0, 0, M_PI / 2, 0, 0), 0.3},
        {"sphere-box face", Sphere{0.5f}, at(0, 0, 0), Box{1, 1, 1}, at(1.5, 0, 0), 0.5},
        {"sphere-box corner", Sphere{0.5f}, at(0, 0, 0), Box{1, 1, 1}, at(1.5, 1.5, 0),
         std::sqrt(2.0) - 0.5},
        {"capsule-box edge", Capsule{0.1f, 2.0f}, Frame::from_euler(0, 0, 0, 0, M_PI / 2, 0),
         Box{1, 1, 1}, at(0, 0, 1.0), 0.4},
        {"sphere-cylinder rim", Sphere{0.5f}, at(0, 0, 0), Cylinder{0.5f, 1.0f}, at(1.5, 0, 1.5),
         std::sqrt(2.0) - 0.5},
        {"capsule-cylinder side", Capsule{0.1f, 1.0f}, at(0, 0, 0), Cylinder{0.2f, 1.0f}, at(0.5, 0, 0), 0.2},
        {"capsule-cylinder crossing the rim", Capsule{0.1f, 4.0f}, Frame::from_euler(0, 0, 0, 0, M_PI / 2, 0),
         Cylinder{0.5f, 1.0f}, at(0, 0, -1.0), 0.4},
        {"box-box", Box{1, 1, 1}, at(0, 0, 0), Box{1, 1, 1}, at(1.3, 0.2, 0), 0.3},
        {"box-cylinder", Box{1, 1, 1}, at(0, 0, 0), Cylinder{0.5f, 1.0f}, at(0, 0, 1.2), 0.2},
        {"cylinder-cylinder", Cylinder{0.5f, 1.0f}, at(0, 0, 0), Cylinder{0.5f, 1.0f}, at(1.25, 0, 0), 0.25},
        {"convex-sphere", unit_tetrahedron(), at(0, 0, 0), Sphere{0.5f}, at(-1, 0, 0), 0.5},
        {"convex-box", unit_tetrahedron(), tilted, Box{0.2f, 0.2f, 0.2f}, tilted * at(-0.4, 0.1, 0.1), 0.3},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        const Geom a = geom_of(c.a, c.pa), b = geom_of(c.b, c.pb);
        // Both orders are tried because the answer must not depend on which shape comes first.
        for (bool swap : {false, true}) {
            const Geom& x = swap ? b : a;
            const Geom& y = swap ? a : b;
            // The pair of checks brackets the true distance: at 0.25, a margin of 0.249999 must
            // miss and 0.250001 must hit.
            CHECK_FALSE(collision::collide(x, y, c.distance - 1e-6));
            CHECK(collision::collide(x, y, c.distance + 1e-6));
        }
    }
}

TEST_CASE("scenes whose answer is known: an enclosing box, a far sphere, a margin closing a gap") {
    auto arm = panda();
    Model model;
    model.set_robots({arm});
    std::mt19937_64 rng(7);
    const auto lo = arm->get_min_position(), hi = arm->get_max_position();
    auto random_q = [&] {
        std::vector<double> q(lo.size());
        for (std::size_t i = 0; i < q.size(); ++i) q[i] = std::uniform_real_distribution<double>(lo[i], hi[i])(rng);
        return q;
    };
    // The box spans z from -0.05 to 0.15 around the origin, where the fixed base stands, so no
    // choice of joint values can get the arm out of it.
    model.set_obstacles({obstacle(Box{0.3f, 0.3f, 0.2f}, at(0, 0, 0.05))});
    for (int i = 0; i < 50; ++i) CHECK(collision::joint_position_in_collision(model.snapshot(), arm, random_q()));

    // Setting obstacles replaces the earlier list; the enclosing box must be gone for the next
    // check to hold.
    model.set_obstacles({obstacle(Sphere{0.5f}, at(5, 5, 5))});
    const auto home = arm->default_position;
    CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, home));
    // A sphere 0.1 m beyond the TCP along its z axis: a gap of about 2 cm to
    // the last link's capsule, closed by a margin of 5 cm, global or its own.
    const Frame tcp = arm->calculate_tcp(home);
    const Frame near = tcp * at(0, 0, 0.1);
    model.set_obstacles({obstacle(Sphere{0.05f}, near)});
    CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, home));
    model.set_safety_margin(0.05);
    const bool with_global = collision::joint_position_in_collision(model.snapshot(), arm, home);
    // The global margin goes back to zero first, so a contact found next can only come from the
    // obstacle's own margin.
    model.set_safety_margin(0.0);
    model.set_obstacles({obstacle(Sphere{0.05f}, near, 0.05f)});
    CHECK(collision::joint_position_in_collision(model.snapshot(), arm, home) == with_global);
    CHECK(with_global);
}

TEST_CASE("self-collision: a folded arm collides, the home position does not") {
    auto arm = std::dynamic_pointer_cast<RobotArm>(Robot::from_model("UniversalUR5e"));
    Model model;
    model.set_robots({arm});
    const auto w = model.snapshot();
    CHECK_FALSE(collision::joint_position_in_collision(w, arm, arm->default_position));
    // Elbow folded back onto the upper arm, wrist turned into it.
    CHECK(collision::joint_position_in_collision(w, arm, {0, -M_PI / 2, 3.0, -M_PI / 2, 0, 0}));
    // Neighbouring links overlap at every joint but are never checked.
    const auto& m = *w->models[0];
    for (const auto& p : m.pairs) CHECK(std::abs(m.geoms[p.first].link - m.geoms[p.second].link) > 1);
}

TEST_CASE("self pairs in contact in every configuration are left out") {
    // Two links with an overlapping box each, on joints 1 and 3: 1 and 3 are
    // not neighbours, but their boxes overlap around the shared axis always.
    auto robot = std::make_shared<robots::CustomRobot>(
        std::vector<JointType>{JointType::Revolute, JointType::Revolute, JointType::Revolute});
    robot->link_obstacles = {Obstacle(Box{0.2f, 0.2f, 0.2f}), Obstacle(Sphere{0.01f}, at(0.5, 0, 0)),
                             Obstacle(Sphere{0.01f}, at(0, 0, 0.4)), Obstacle(Box{0.2f, 0.2f, 0.2f})};
    // Obstacles are tied to links by the index written as text, so the two boxes sit on links 0
    // and 3 and the spheres on links 1 and 2.
    for (std::size_t i = 0; i < 4; ++i) robot->link_obstacles[i].link = std::to_string(i);
    // With no offset between the joints, all link frames share one origin and the two boxes stay
    // concentric however the joints turn.
    robot->link_translations = {Frame::Identity(), at(0, 0, 0), Frame::Identity()};
    Model model;
    model.set_robots({robot});
    const auto w = model.snapshot();
    const auto& m = *w->models[0];
    for (const auto& p : m.pairs) {
        CHECK_FALSE((m.geoms[p.first].link == 0 && m.geoms[p.second].link == 3));
    }
    // The spheres sit 0.5 and 0.4 from the shared origin, while a box corner reaches only about
    // 0.17. The boxes are thus the only overlap, and the scene is free just because their pair was
    // left out.
    CHECK_FALSE(collision::joint_position_in_collision(w, robot, {0.3, 0.2, 0.1}));
}

TEST_CASE("every obstacle kind is seen where it is and not elsewhere") {
    auto arm = panda();
    const Frame tcp = arm->calculate_tcp(arm->default_position);
    // A shape centred on the TCP, then the same shape 3 m away.
    PointCloud cloud;
    // 21 by 21 points, 1 cm apart, form a flat patch of 0.2 m by 0.2 m in the plane z = 0 of the
    // cloud.
    for (int i = -10; i <= 10; ++i) {
        for (int j = -10; j <= 10; ++j) cloud.points.push_back({0.01f * i, 0.01f * j, 0.0f});
    }
    DepthMap map{{{0.0, 0.0, 0.0}, {0.0, -0.02, 0.0}, {0.0, 0.0, 0.0}}, 0.2f, 0.2f, 0.05f};
    std::vector<Convex> parts{unit_tetrahedron()};
    const std::vector<std::pair<const char*, CollisionShape>> shapes = {
        {"box", Box{0.05f, 0.05f, 0.05f}},
        {"capsule", Capsule{0.02f, 0.1f}},
        {"cylinder", Cylinder{0.02f, 0.1f}},
        {"sphere", Sphere{0.03f}},
        {"convex", unit_tetrahedron()},
        {"convex list", parts},
        {"point cloud", cloud},
        {"depth map", map},
    };
    for (const auto& [what, shape] : shapes) {
        CAPTURE(what);
        Model model;
        model.set_robots({arm});
        // The shape is set back 1 cm along the tool axis, which pushes it towards the hand so that
        // even the thin ones overlap it.
        model.set_obstacles({obstacle(shape, tcp * at(0, 0, -0.01))});
        CHECK(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
        model.set_obstacles({obstacle(shape, at(3, 0, 0))});
        CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
    }
}

TEST_CASE("depth map: the column behind each depth is solid, depths beyond the maximum are empty") {
    // The map below is solid for z from 1 to 2 and x from -1 to 1. The near probe ends at 0.51,
    // leaving a gap of 0.49 that a margin of 0.5 closes; the off-map probe starts at x = 1.19,
    // outside the border.
    const Geom probe_near = geom_of(Sphere{0.01f}, at(0, 0, 0.5));
    const Geom probe_behind = geom_of(Sphere{0.01f}, at(0, 0, 1.5));
    const Geom probe_off_map = geom_of(Sphere{0.01f}, at(1.2, 0, 1.5));
    const DepthMap map{{{1.0, 1.0}, {1.0, 1.0}}, 2.0f, 2.0f, 2.0f};
    const Geom field = geom_of(map, Frame::Identity());
    CHECK_FALSE(collision::collide(probe_near, field, 0.0));
    CHECK(collision::collide(probe_near, field, 0.5));
    CHECK(collision::collide(probe_behind, field, 0.0));
    CHECK_FALSE(collision::collide(probe_off_map, field, 0.0));
    const DepthMap far{{{5.0, 5.0}, {5.0, 5.0}}, 2.0f, 2.0f, 2.0f};
    std::vector<std::shared_ptr<const void>> keep;
    // With all depths past the maximum there is no column left, and the shape compiles to an empty
    // list without an error.
    CHECK(collision::compile_shape(far, Frame::Identity(), "far", keep).empty());
}

TEST_CASE("updates: a snapshot keeps what it was taken with; a moved obstacle counts after the update") {
    auto arm = panda();
    Model model;
    model.set_robots({arm});
    const Frame tcp = arm->calculate_tcp(arm->default_position);
    auto ball = obstacle(Sphere{0.05f}, at(3, 0, 0));
    model.set_obstacles({ball});
    const auto before = model.snapshot();
    // This writes to the obstacle the Model was given, yet the Model goes on using the pose it
    // took in set_obstacles.
    ball->origin = tcp;
    CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
    model.set_obstacles({ball});
    CHECK(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
    CHECK_FALSE(collision::joint_position_in_collision(before, arm, arm->default_position));

    // A point cloud's points count after update_point_cloud, its pose after
    // the obstacles are set again.
    auto cloud = obstacle(PointCloud{{{3.0f, 0.0f, 0.0f}}, 0.01}, Frame::Identity());
    model.set_obstacles({cloud});
    // The points are replaced in place, inside the same obstacle object.
    std::get<PointCloud>(cloud->collision.get()).points = {{static_cast<float>(tcp.translation().x()),
                                                             static_cast<float>(tcp.translation().y()),
                                                             static_cast<float>(tcp.translation().z())}};
    // Setting the same cloud again picks up its pose but not its new points, which is why the next
    // check still finds the arm free.
    model.set_obstacles({cloud});
    CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
    model.update_point_cloud(cloud);
    CHECK(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
    // The points now in use lie at the TCP, and the new origin moves them 2 m along x, clear of
    // the arm.
    cloud->origin = at(2, 0, 0);
    model.set_obstacles({cloud});
    CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
}

TEST_CASE("two robots: the other robot stands at its joint position; planning both checks them against each other") {
    auto a = panda(), b = panda();
    b->set_base(at(0.85, 0, 0), Frame::Identity());
    Model model;
    model.set_robots({a, b});
    // Leaning towards +x, the hand comes down next to b's base (x 0.78 m, z 0.14 m).
    std::vector<double> reach = a->default_position;
    reach[1] = 1.5;
    reach[3] = -0.3;
    std::vector<double> folded = b->default_position;
    folded[0] = 2.8;  // b turned towards a, its hand over a's base
    const auto w = model.snapshot();
    // Only a is asked about; b takes part as a standing body at the joint position stored in the
    // snapshot.
    CHECK(collision::joint_position_in_collision(w, a, reach));
    CHECK_FALSE(collision::joint_position_in_collision(w, a, a->default_position));
    const Checker both(w, {a, b});
    // The checker takes one joint vector with the robots' values joined in the order they were
    // listed: seven for a, then seven for b.
    CHECK(both.dof() == 14);
    std::vector<double> q = a->default_position;
    q.insert(q.end(), b->default_position.begin(), b->default_position.end());
    CHECK_FALSE(both.in_collision(q));
    // Only the first seven values are overwritten, so b stays at its default position while a
    // leans over.
    std::copy(reach.begin(), reach.end(), q.begin());
    CHECK(both.in_collision(q));
    // b's joint position reaches new snapshots only.
    model.update_joint_position(b, folded);
    // Positions are stored by the robot's place in the snapshot, so the index has to be looked up
    // before reading.
    const auto index = model.snapshot()->index_of(b);
    CHECK(model.snapshot()->positions[index] == folded);
    CHECK(w->positions[index] == b->default_position);
}

TEST_CASE("motion check: a straight motion through an obstacle collides, ends free") {
    auto arm = panda();
    Model model;
    model.set_robots({arm});
    std::vector<double> left = arm->default_position, right = arm->default_position;
    // Only the first joint differs between the two ends, so the hand swings along an arc and meets
    // the ball partway, with both ends clear of it.
    left[0] = -1.2;
    right[0] = 1.2;
    const Frame mid = arm->calculate_tcp(arm->default_position);
    model.set_obstacles({obstacle(Sphere{0.03f}, mid)});
    // With an empty robot list the checker still covers the arm in the snapshot, as the
    // seven-value positions passed below show.
    const Checker checker(model.snapshot(), {});
    CHECK_FALSE(checker.in_collision(left));
    CHECK_FALSE(checker.in_collision(right));
    CHECK(checker.motion_in_collision(left.data(), right.data(), 0.01));
    CHECK_FALSE(checker.motion_in_collision(left.data(), left.data(), 0.01));
    // A step of zero cannot divide a motion into checks and is refused.
    CHECK_THROWS_AS(checker.motion_in_collision(left.data(), right.data(), 0.0), TavrinError);
    // The same answers from several threads at once.
    std::vector<std::thread> threads;
    // The answers are int and not bool because std::vector<bool> packs its elements into shared
    // words, and threads writing neighbouring ones would race. The start value -1 would reveal a
    // thread that never wrote.
    std::vector<int> answers(4, -1);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value since the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] { answers[t] = checker.motion_in_collision(left.data(), right.data(), 0.01); });
    }
    for (auto& t : threads) t.join();
    for (int v : answers) CHECK(v == 1);
}

TEST_CASE("inverse kinematics forms and a free position nearby") {
    for (const char* name : {"UniversalUR5e", "FrankaPanda"}) {
        CAPTURE(name);
        auto arm = std::dynamic_pointer_cast<RobotArm>(Robot::from_model(name));
        Model model;
        model.set_robots({arm});
        const Frame tcp = arm->calculate_tcp(arm->default_position);
        CHECK(collision::collision_free_ik_exists(model.snapshot(), arm, tcp, std::nullopt));
        model.set_obstacles({obstacle(Sphere{0.02f}, tcp)});
        // The ball sits on the target itself, so each solution brings the hand into it, whichever
        // way the rest of the arm bends.
        CHECK_FALSE(collision::collision_free_ik_exists(model.snapshot(), arm, tcp, std::nullopt));
        CHECK_FALSE(collision::collision_free_ik_exists(model.snapshot(), arm, tcp, arm->default_position));

        // A small ball on the TCP: a nearby position moves the arm off it.
        const auto w = model.snapshot();
        const auto nearby = collision::free_joint_position_nearby(w, arm, arm->default_position);
        // The test has to stop here when nothing was found, as the lines below dereference the
        // result.
        REQUIRE(nearby);
        CHECK_FALSE(collision::joint_position_in_collision(w, arm, *nearby));
        for (std::size_t i = 0; i < nearby->size(); ++i) {
            CHECK((*nearby)[i] >= arm->min_position[i]);
            CHECK((*nearby)[i] <= arm->max_position[i]);
        }
        // A second search from the same start must give exactly the same position, so the result
        // cannot depend on state left by the first.
        CHECK(collision::free_joint_position_nearby(w, arm, arm->default_position) == nearby);
        // Enclosed entirely: nothing free within the budget.
        model.set_obstacles({obstacle(Sphere{3.0f}, Frame::Identity())});
        CHECK_FALSE(collision::free_joint_position_nearby(model.snapshot(), arm, arm->default_position));
    }
}

TEST_CASE("carving removes the points inside an obstacle and its margin") {
    PointCloud cloud;
    for (int i = 0; i < 10; ++i) cloud.points.push_back({0.1f * i, 0.0f, 0.0f});
    // With no resolution the points have no thickness, so the box bounds alone decide which of
    // them go.
    cloud.resolution = 0.0;
    Obstacle box(Box{0.25f, 1.0f, 1.0f}, at(0.1, 0, 0));  // x in [-0.025, 0.225]: points 0, 1, 2
    collision::carve_point_cloud(cloud, Frame::Identity(), box);
    CHECK(cloud.points.size() == 7);
    CHECK(cloud.points.front()[0] == doctest::Approx(0.3));
    box.safety_margin = 0.11f;  // now reaches 0.335: point 0.3 too
    collision::carve_point_cloud(cloud, Frame::Identity(), box);
    CHECK(cloud.points.size() == 6);
    // The cloud's own origin places its points.
    collision::carve_point_cloud(cloud, at(-0.4, 0, 0), box);
    // The six points left, 0.4 to 0.9, now stand at 0.0 to 0.5. The box with its margin reaches
    // from -0.135 to 0.335 and takes four of them, leaving those at 0.4 and 0.5.
    CHECK(cloud.points.size() == 2);
    cloud.points.push_back({NAN, 0, 0});
    const auto size = cloud.points.size();
    CHECK_THROWS_AS(collision::carve_point_cloud(cloud, Frame::Identity(), box), TavrinError);
    // The refused call must leave the cloud with all the points it had, the NaN one included.
    CHECK(cloud.points.size() == size);
}

TEST_CASE("bad input is a TavrinError") {
    auto a = panda(), b = panda();
    Model model;
    model.set_robots({a, b});
    const auto w = model.snapshot();
    const std::vector<double> home = a->default_position;
    std::vector<double> nan_q = home;
    nan_q[2] = NAN;
    CHECK_THROWS_AS(collision::joint_position_in_collision(w, a, {0.0, 1.0}), TavrinError);
    CHECK_THROWS_AS(collision::joint_position_in_collision(w, a, nan_q), TavrinError);
    CHECK_THROWS_AS(collision::joint_position_in_collision(w, nullptr, home), TavrinError);
    // A new arm of the same model is not one of the snapshot's robots, so it is refused.
    CHECK_THROWS_AS(collision::joint_position_in_collision(w, panda(), home), TavrinError);
    // Listing a robot twice would give it two sets of joint values, so the checker does not accept
    // it.
    CHECK_THROWS_AS(Checker(w, {a, a}), TavrinError);
    CHECK_THROWS_AS(collision::collision_free_ik_exists(w, a, Frame::from_translation(NAN, 0, 0), std::nullopt),
                    TavrinError);
    CHECK_THROWS_AS(collision::free_joint_position_nearby(w, a, nan_q), TavrinError);
    CHECK_THROWS_AS(model.update_joint_position(a, {1.0}), TavrinError);

    const std::vector<std::pair<const char*, CollisionShape>> degenerate = {
        {"zero box", Box{0.0f, 1.0f, 1.0f}},
        {"negative sphere", Sphere{-1.0f}},
        {"NaN capsule", Capsule{NAN, 1.0f}},
        {"flat cylinder", Cylinder{0.1f, 0.0f}},
        {"convex without triangles", Convex(Points{{0, 0, 0}, {1, 0, 0}}, Triangles{})},
        {"empty convex list", std::vector<Convex>{}},
        {"point cloud with NaN", PointCloud{{{0.0f, NAN, 0.0f}}, 0.01}},
        {"depth map with NaN", DepthMap{{{NAN}}, 1.0f, 1.0f}},
        {"depth map of zero span", DepthMap{{{1.0}}, 0.0f, 1.0f}},
    };
    for (const auto& [what, shape] : degenerate) {
        CAPTURE(what);
        CHECK_THROWS_AS(model.set_obstacles({obstacle(shape, Frame::Identity())}), TavrinError);
        auto arm = panda();
        // Attaching the bad shape is allowed; the error is due only when set_robots takes the arm
        // in.
        arm->set_end_effector(*obstacle(shape, Frame::Identity()));
        CHECK_THROWS_AS(model.set_robots({arm}), TavrinError);
    }
    CHECK_THROWS_AS(model.set_obstacles({obstacle(Sphere{1.0f}, at(NAN, 0, 0))}), TavrinError);
    // A failed update leaves the last snapshot as it was.
    CHECK(model.snapshot()->robots.size() == 2);
}

TEST_CASE("built-in arms: free of self-collision at home") {
    for (const auto& row : robots::arm_models()) {
        CAPTURE(row.model);
        // The cast gives null for a robot that is not an arm, so this loop depends on each listed
        // model being one.
        auto arm = std::dynamic_pointer_cast<RobotArm>(Robot::from_model(row.model));
        Model model;
        model.set_robots({arm});
        CHECK_FALSE(collision::joint_position_in_collision(model.snapshot(), arm, arm->default_position));
    }
}

TEST_CASE("inverse kinematics: another branch is tried when the nearest solution collides") {
    auto arm = std::dynamic_pointer_cast<RobotArm>(Robot::from_model("UniversalUR5e"));
    const std::vector<double> bent = {0.3, -1.0, 1.2, -1.5, -1.57, 0.2};
    const Frame tcp = arm->calculate_tcp(bent);
    const Frame elbow = arm->calculate_link_frames(bent)[3];
    Model model;
    model.set_robots({arm});
    // The ball covers the origin of link frame 3 as it stands in the bent position, so another
    // solution for the same tool pose can be free only if it carries that link elsewhere.
    model.set_obstacles({obstacle(Sphere{0.06f}, elbow)});
    const auto w = model.snapshot();
    // Without this the last check would prove little: the nearest solution has to be blocked
    // before finding another one means anything.
    REQUIRE(collision::joint_position_in_collision(w, arm, bent));
    // The solution nearest to `bent` is `bent` itself, blocked at its elbow.
    CHECK(collision::collision_free_ik_exists(w, arm, tcp, bent));
}
