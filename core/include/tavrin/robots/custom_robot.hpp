// A robot arm whose kinematics the program supplies: built from joint types
// and then filled in through its members, or loaded from a URDF file.
//
// Conventions (one entry per joint, fixed joints included, unless said):
// - `link_translations[i]`: the fixed transformation from the previous joint's
//   frame (the base for i = 0) to joint i's frame; the joint then moves about
//   or along `joint_axes[i]`, given in its own frame. The flange is the frame
//   after the last joint.
// - `joint_names[i]`: the name of joint i; `config_joint_names[d]`: the name of
//   degree of freedom d.
// - `map_joints_to_dofs[i]`: the degree of freedom that joint i moves, -1 for a
//   fixed joint; `map_dofs_to_joints[d]`: the joint of degree of freedom d.
// - Built from joint types: limits +-pi (revolute), +-2 pi (continuous), +-1 m
//   (prismatic), velocity 1, acceleration / jerk by `derive_missing_limits`;
//   identity translations, z axes, joint names "joint_<i>" (from 1).
// - Continuous joints have +-2 pi as their position range, as in every arm
//   (see tavrin/robot_arm.hpp); inverse kinematics keeps them within it.
// - The members are checked when the kinematics is used: inconsistent lengths
//   or indices raise TavrinError there.
// - The compiled chain (and with it the inverse kinematics' seed table) is
//   kept between calls and rebuilt when the members it comes from
//   (`joint_types`, `link_translations`, `joint_axes`, the two maps) differ
//   from those it was built from, however they were changed (a setter or a
//   view into `link_translations`).
// - `child`: an arm mounted on this one; it follows this arm in
//   `next_sub_robot`. A child chain that leads back to a robot already in it is
//   refused with TavrinError.
// - URDF: the chain between `base_link` and `end_link` (revolute, continuous,
//   prismatic and fixed joints; mimic joints are refused). Acceleration and
//   jerk limits follow `derive_missing_limits`; a moving joint without a
//   velocity limit gets 1 (rad/s or m/s), as when built from joint types, and
//   one warning names such joints. Collision geometry (box, cylinder, sphere,
//   OBJ, STL and COLLADA meshes, each mesh as its convex hull) becomes the link
//   obstacles. Mesh paths: relative ones stay inside the URDF's folder,
//   `package://NAME/...` ones inside the package NAME, found through
//   ROS_PACKAGE_PATH or, when it is unset, the folders above the URDF file.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/joint_type.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin::robots {

class TAVRIN_API CustomRobot : public RobotArm {
public:
    //! Possible child robot.
    std::shared_ptr<RobotArm> child;
    std::vector<Frame> link_translations;
    //! Axes of the joints in the robot.
    std::vector<std::array<double, 3>> joint_axes;
    //! Names of the joints in the robot.
    std::vector<std::string> joint_names;
    //! Names of the joints corresponding to a specific joint configuration.
    std::vector<std::string> config_joint_names;
    std::vector<int> map_joints_to_dofs;
    std::vector<int> map_dofs_to_joints;

    explicit CustomRobot(const std::vector<JointType>& joint_types);
    ~CustomRobot() override;

    //! Replaces `link_translations` without ending the storage of the former
    //! elements (as RobotArm::replace_link_obstacles).
    void replace_link_translations(std::vector<Frame> frames);

    std::shared_ptr<Robot> next_sub_robot(const std::shared_ptr<Robot>& previous) override;

    //! Loads the kinematic chain between base_link and end_link of a URDF file.
    static std::shared_ptr<CustomRobot> load_from_urdf_file(const std::filesystem::path& file,
                                                            const std::string& base_link,
                                                            const std::string& end_link);

protected:
    std::shared_ptr<const kinematics::Chain> chain() const override;

private:
    // The members the cached chain was built from.
    struct ChainSource {
        std::vector<JointType> joint_types;
        std::vector<Frame> link_translations;
        std::vector<std::array<double, 3>> joint_axes;
        std::vector<int> map_joints_to_dofs, map_dofs_to_joints;
    };
    bool chain_source_unchanged() const;
    std::shared_ptr<const kinematics::Chain> build_chain() const;
    mutable std::mutex chain_mutex_;
    mutable std::shared_ptr<const kinematics::Chain> cached_chain_;
    mutable ChainSource chain_source_;
};

}  // namespace tavrin::robots
