// The environment's link to an Orbane client: syncing and the mirroring of
// changes as actions (only while the client's auto_sync is on).
#include "tavrin/environment.hpp"
#include "tavrin/orbane.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin {

namespace {

// Connects the environment to a client and repeats scene changes there as actions. sync_with
// stores the client and hands it to the robot arms; the mirror calls then ask syncing for it at
// each change, so switching auto_sync takes effect with the next change.
std::shared_ptr<Orbane> syncing(const std::shared_ptr<Orbane>& client) {
    return client && client->auto_sync() ? client : nullptr;
}

}  // namespace

void Environment::sync_with(std::shared_ptr<Orbane> client) {
    orbane = client;
    const auto robots = get_robots();
    for (const auto& robot : robots) {
        // A null argument starts the walk over the sub robots and a null result ends it. A null
        // client is handed out too, which unlinks the arms.
        for (auto arm = robot->next_sub_robot(nullptr); arm; arm = robot->next_sub_robot(arm)) {
            if (auto* a = dynamic_cast<RobotArm*>(arm.get())) a->orbane_link = client;
        }
    }
    if (!client) return;
    // shared_from_this needs an environment owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    client->attach(shared_from_this());
    // Sends the obstacles that were added before the client was connected.
    if (client->auto_sync()) mirror_obstacles_added(get_obstacles());
}

void Environment::mirror_obstacles_added(const std::vector<std::shared_ptr<Obstacle>>& obstacles) const {
    if (const auto client = syncing(orbane)) {
        for (const auto& obstacle : obstacles) client->run_action(Orbane::Events::add_obstacle(*obstacle));
    }
}

void Environment::mirror_obstacles_removed(const std::vector<std::shared_ptr<Obstacle>>& obstacles) const {
    if (const auto client = syncing(orbane)) {
        for (const auto& obstacle : obstacles) client->run_action(Orbane::Events::remove_obstacle(*obstacle));
    }
}

void Environment::mirror_joint_position(const std::shared_ptr<Robot>& robot,
                                        const std::vector<double>& joints) const {
    if (const auto client = syncing(orbane)) client->run_action(Orbane::Events::set_joint_position(joints, robot));
}

}  // namespace tavrin
