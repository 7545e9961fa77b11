#include "tavrin/robots/custom_robot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "../kinematics/chain.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"

namespace tavrin::robots {
namespace {

void check_size(const char* member, std::size_t size, std::size_t expected, const char* per) {
    if (size != expected) {
        throw TavrinError("robot", std::string("CustomRobot.") + member + " has " + std::to_string(size) +
                                       " entries, expected " + std::to_string(expected) + " (one per " + per + ")");
    }
}

}  // namespace

CustomRobot::CustomRobot(const std::vector<JointType>& types) : RobotArm(types) {
    const std::size_t n = types.size();
    link_translations.assign(n, Frame::Identity());
    joint_axes.assign(n, {0.0, 0.0, 1.0});
    int dof = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const JointType t = types[i];
        if (t != JointType::Revolute && t != JointType::Continuous && t != JointType::Prismatic &&
            t != JointType::Fixed) {
            throw TavrinError("robot", "CustomRobot: joint " + std::to_string(i) + " has the unknown joint type " +
                                           std::to_string(static_cast<int>(t)));
        }
        joint_names.push_back("joint_" + std::to_string(i + 1));
        if (t == JointType::Fixed) {
            map_joints_to_dofs.push_back(-1);
            continue;
        }
        map_joints_to_dofs.push_back(dof++);
        map_dofs_to_joints.push_back(static_cast<int>(i));
        config_joint_names.push_back(joint_names.back());
        const double range = t == JointType::Prismatic ? 1.0 : t == JointType::Continuous ? 2.0 * M_PI : M_PI;
        min_position.push_back(-range);
        max_position.push_back(range);
        max_velocity.push_back(1.0);
    }
    derive_missing_limits(max_velocity, max_acceleration, max_jerk);
    default_position.assign(degrees_of_freedom, 0.0);
    reset_default_limits();
    set_state(default_position);
}

CustomRobot::~CustomRobot() = default;

bool CustomRobot::chain_source_unchanged() const {
    const ChainSource& c = chain_source_;
    if (c.joint_types != joint_types || c.joint_axes != joint_axes || c.map_joints_to_dofs != map_joints_to_dofs ||
        c.map_dofs_to_joints != map_dofs_to_joints || c.link_translations.size() != link_translations.size()) {
        return false;
    }
    for (std::size_t i = 0; i < link_translations.size(); ++i) {
        if (c.link_translations[i].matrix() != link_translations[i].matrix()) return false;
    }
    return true;
}

std::shared_ptr<const kinematics::Chain> CustomRobot::chain() const {
    std::lock_guard<std::mutex> lock(chain_mutex_);
    if (cached_chain_ && chain_source_unchanged()) return cached_chain_;
    auto chain = build_chain();
    chain_source_ = {joint_types, link_translations, joint_axes, map_joints_to_dofs, map_dofs_to_joints};
    cached_chain_ = chain;
    return chain;
}

std::shared_ptr<const kinematics::Chain> CustomRobot::build_chain() const {
    const std::size_t n = joint_types.size();
    check_size("link_translations", link_translations.size(), n, "joint");
    check_size("joint_axes", joint_axes.size(), n, "joint");
    check_size("map_joints_to_dofs", map_joints_to_dofs.size(), n, "joint");
    std::size_t dof = 0;
    for (JointType t : joint_types) dof += t != JointType::Fixed ? 1 : 0;
    check_size("map_dofs_to_joints", map_dofs_to_joints.size(), dof, "degree of freedom");
    auto chain = std::make_shared<kinematics::Chain>();
    chain->joints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        kinematics::Joint& j = chain->joints[i];
        j.type = joint_types[i];
        j.origin = link_translations[i];
        j.axis = {joint_axes[i][0], joint_axes[i][1], joint_axes[i][2]};
        const int d = map_joints_to_dofs[i];
        if (j.type == JointType::Fixed) {
            if (d != -1) {
                throw TavrinError("robot", "CustomRobot.map_joints_to_dofs[" + std::to_string(i) +
                                               "] is " + std::to_string(d) + ", but joint " + std::to_string(i) +
                                               " is fixed (expected -1)");
            }
        } else if (d < 0 || static_cast<std::size_t>(d) >= dof ||
                   map_dofs_to_joints[static_cast<std::size_t>(d)] != static_cast<int>(i)) {
            throw TavrinError("robot", "CustomRobot.map_joints_to_dofs[" + std::to_string(i) + "] is " +
                                           std::to_string(d) +
                                           ", which is no degree of freedom that map_dofs_to_joints gives to joint " +
                                           std::to_string(i));
        }
        j.dof = d;
    }
    try {
        chain->finalize();
    } catch (const TavrinError& e) {
        throw TavrinError("robot", "CustomRobot: " + e.message);
    }
    return chain;
}

void CustomRobot::replace_link_translations(std::vector<Frame> frames) {
    if (frames.size() == link_translations.size()) {
        for (std::size_t i = 0; i < frames.size(); ++i) link_translations[i] = frames[i];
        return;
    }
    retire_storage(std::make_shared<std::vector<Frame>>(std::move(link_translations)));
    link_translations = std::move(frames);
}

std::shared_ptr<Robot> CustomRobot::next_sub_robot(const std::shared_ptr<Robot>& previous) {
    // This arm, then the arms mounted on it, child by child.
    std::vector<std::shared_ptr<RobotArm>> arms;
    auto self = weak_from_this().lock();
    if (!self) return nullptr;
    arms.push_back(self);
    for (auto arm = child; arm;) {
        for (const auto& seen : arms) {
            if (seen.get() == arm.get()) {
                throw TavrinError("robot", "the child robots of " + (model.empty() ? std::string("CustomRobot") : model) +
                                               " lead back to a robot of the chain");
            }
        }
        arms.push_back(arm);
        auto custom = std::dynamic_pointer_cast<CustomRobot>(arm);
        arm = custom ? custom->child : nullptr;
    }
    if (!previous) return arms.front();
    for (std::size_t i = 0; i + 1 < arms.size(); ++i) {
        if (static_cast<Robot*>(arms[i].get()) == previous.get()) return arms[i + 1];
    }
    return nullptr;
}

}  // namespace tavrin::robots
