// Hooks of the planner tests: the collision engine's own answer for a joint
// position of a robot in an environment, from a fresh model of the
// environment's current scene (independent of the planner's cached model).
#include <memory>
#include <vector>

#include "hooks.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/environment.hpp"

namespace {

std::vector<bool> in_collision(const tavrin::Environment& env, const std::shared_ptr<tavrin::Robot>& robot,
                               const std::vector<std::vector<double>>& positions) {
    auto scene = env.snapshot();
    std::vector<std::shared_ptr<tavrin::Obstacle>> obstacles;
    for (auto& o : scene.obstacles) obstacles.push_back(std::make_shared<tavrin::Obstacle>(std::move(o)));
    tavrin::collision::Model model;
    model.set_safety_margin(scene.safety_margin);
    model.set_robots(scene.robots);
    model.set_obstacles(obstacles);
    const auto world = model.snapshot();
    std::vector<bool> out;
    out.reserve(positions.size());
    for (const auto& q : positions) out.push_back(tavrin::collision::joint_position_in_collision(world, robot, q));
    return out;
}

const tavrin_testhooks::TestHooks hooks([](py::module_& m) {
    m.def("planner_scene_in_collision", [](const tavrin::Environment& env, std::shared_ptr<tavrin::Robot> robot,
                                           const std::vector<std::vector<double>>& positions) {
        return in_collision(env, robot, positions);
    });
});

}  // namespace
