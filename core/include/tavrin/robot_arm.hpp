// A serial robot arm: a kinematic chain from the base to the flange, a
// flange-to-TCP transformation, joint limits, link geometry and the current
// joint state.
//
// Conventions:
// - Joint positions, limits and the vectors given to the kinematics functions
//   have one value per degree of freedom (moving joint); a wrong length is a
//   TavrinError. Fixed joints count in `number_joints` but carry no value.
// - Frames returned by `calculate_tcp`, `tcp_position` and `link_frames` are in
//   world coordinates: base * chain * flange (* flange_to_tcp for the TCP).
// - `link_frames` holds the pose of every link at the current joint position:
//   link 0 is the base, link i moves with joint i (i = 1..number_joints).
// - `link_obstacles`: the collision geometry of the links. An obstacle belongs
//   to the link whose index its `link` field holds as text ("0" = base), or
//   else to the link of its index in the list; its origin is its pose in that
//   link's frame.
// - Continuous joints have the window of two turns each way, [-2 pi, 2 pi],
//   as their position limits (built-in models, URDF robots and CustomRobot
//   alike): finite, so that sampling between the limits and clamping work;
//   inverse kinematics moves them by whole turns within it.
// - Twists are (vx, vy, vz, wx, wy, wz) of the TCP in world coordinates.
// - `calculate_orientation_deviation(q, target)`: the angle between the TCP's
//   z-axis and the target direction, in [0, pi].
// - `inverse_kinematics` returns a joint position within the limits whose TCP
//   is at the target (within 1e-9 m / rad), as close as it finds to the
//   reference (the given one, else the waypoint's, else the current joint
//   position); revolute joints are shifted by whole turns towards the
//   reference where the limits allow. Empty when no solution is found.
// - `set_speed(f)`: velocity, acceleration and jerk limits become f times
//   their full-speed values: those of the model, or the values last assigned
//   to the members when they were changed since the previous call.
// - Missing acceleration / jerk limits (0) are derived from the velocity
//   limit: a_max = 5 * v_max [1/s], j_max = 50 * v_max [1/s^2]
//   (see `derive_missing_limits`).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/joint_type.hpp"
#include "tavrin/robot.hpp"

namespace tavrin {

class Orbane;

struct Obstacle;
struct CartesianWaypoint;
struct Twist;

namespace robots {
struct ArmModel;
}
namespace kinematics {
class Chain;
}
namespace collision {
struct ChainAccess;
}

//! Fills acceleration / jerk limits that are 0 (or missing) from the velocity
//! limits: a = 5 * v, j = 50 * v. Vectors are resized to the length of
//! `max_velocity`.
TAVRIN_API void derive_missing_limits(const std::vector<double>& max_velocity,
                                      std::vector<double>& max_acceleration,
                                      std::vector<double>& max_jerk);

class TAVRIN_API RobotArm : public Robot, public std::enable_shared_from_this<RobotArm> {
    Frame flange_to_tcp_{Frame::Identity()};

public:
    //! The (optional) default control rate. [Hz]
    std::optional<double> control_rate;
    //! The degrees of freedom (or number of axis) of the robot.
    std::size_t degrees_of_freedom{0};
    //! The number of joints with links in between.
    std::size_t number_joints{0};
    std::vector<JointType> joint_types;
    std::vector<double> default_position;
    std::vector<Obstacle> link_obstacles;
    std::vector<double> min_position;
    std::vector<double> max_position;
    std::vector<double> max_velocity;
    std::vector<double> max_acceleration;
    std::vector<double> max_jerk;
    std::vector<Frame> link_frames;

    //! An arm of a built-in model, from its data row.
    explicit RobotArm(const robots::ArmModel& row);
    ~RobotArm() override;

    // Robot
    std::shared_ptr<Robot> next_sub_robot(const std::shared_ptr<Robot>& previous) override;
    std::optional<double> get_control_rate() const override;
    std::size_t get_degrees_of_freedom() const override;
    std::vector<JointType> get_joint_types() const override;
    std::vector<double> get_min_position() const override;
    std::vector<double> get_max_position() const override;
    std::vector<double> get_max_velocity() const override;
    std::vector<double> get_max_acceleration() const override;
    std::vector<double> get_max_jerk() const override;
    void set_base(const Frame& base, const Frame& offset) override;
    void set_speed(double speed) override;
    void to_json(nlohmann::json& out) const override;

    // Virtual operations of arms, in this order.
    virtual std::optional<Obstacle> get_end_effector() const;
    //! The Orbane client of an environment synced with one (Environment::sync_with):
    //! with its auto_sync, end effector and item changes are shown there.
    std::weak_ptr<Orbane> orbane_link;

    virtual void set_end_effector(const std::optional<Obstacle>& end_effector);
    virtual std::optional<Obstacle> get_item() const;
    virtual void set_item(const std::optional<Obstacle>& item);
    virtual Frame tcp_position() const;
    virtual Twist tcp_velocity() const;
    virtual Twist tcp_acceleration() const;

    Frame flange_to_tcp() const { return flange_to_tcp_; }
    Frame tcp() const { return tcp_position(); }
    void set_flange_to_tcp(const Frame& flange_to_tcp);

    Frame calculate_tcp(const std::vector<double>& joint_position) const;
    //! Norm of the TCP's linear velocity. [m/s]
    double calculate_tcp_speed(const std::vector<double>& joint_position,
                               const std::vector<double>& joint_velocity) const;
    double calculate_orientation_deviation(const std::vector<double>& joint_position,
                                           const std::array<double, 3>& target) const;
    //! World frames of the links (base, then one per joint) and of the flange
    //! for a joint position.
    std::vector<Frame> calculate_link_frames(const std::vector<double>& joint_position) const;

    std::optional<std::vector<double>> inverse_kinematics(
        const Frame& tcp,
        const std::optional<std::vector<double>>& reference_config = std::nullopt) const;

    //! Inverse kinematics of a Cartesian waypoint: its position, with its
    //! reference configuration as the reference.
    template <typename Waypoint>
        requires std::is_same_v<Waypoint, CartesianWaypoint>
    std::optional<std::vector<double>> inverse_kinematics(const Waypoint& waypoint) const {
        return inverse_kinematics(static_cast<const Frame&>(waypoint.position),
                                  waypoint.reference_config);
    }

    //! The current joint state (position; velocity and acceleration may be
    //! empty for zero). Updates `link_frames`.
    void set_state(const std::vector<double>& position, const std::vector<double>& velocity = {},
                   const std::vector<double>& acceleration = {});
    const std::vector<double>& current_position() const { return current_position_; }

    //! Replaces `link_obstacles` without ending the storage of former
    //! elements that are still referred to: a list of the same length is
    //! assigned element by element; for any other, the former elements are
    //! kept while a holder of the element-view token of their generation
    //! lives, and freed after.
    void replace_link_obstacles(std::vector<Obstacle> obstacles);

    //! Token of the current generation of element storage (`link_obstacles`,
    //! `link_frames` and the lists of derived robots). Whoever keeps a
    //! reference to an element holds the token, so that a replacement keeps
    //! that storage alive for exactly as long as needed.
    std::shared_ptr<void> element_view_token();

protected:
    friend struct collision::ChainAccess;  // the collision engine compiles the chain

    //! An empty arm of the given joint types, for robots that fill in their
    //! kinematics themselves.
    explicit RobotArm(const std::vector<JointType>& types);

    //! The kinematic chain (geometry, limits) the computations use; raises
    //! TavrinError when the arm's data is inconsistent.
    virtual std::shared_ptr<const kinematics::Chain> chain() const;

    //! Replaces the built-in chain and resets the default limits to the
    //! current ones.
    void set_chain(std::shared_ptr<const kinematics::Chain> chain);
    void reset_default_limits();
    void refresh_link_frames();

    std::shared_ptr<const kinematics::Chain> chain_;
    std::vector<double> default_max_velocity_, default_max_acceleration_, default_max_jerk_;
    std::vector<double> written_max_velocity_, written_max_acceleration_, written_max_jerk_;
    std::vector<double> current_position_, current_velocity_, current_acceleration_;
    std::shared_ptr<Obstacle> end_effector_, item_;
    //! Keeps `storage` (a replaced element list) while holders of the current
    //! element-view token live; frees retired storage nobody refers to.
    void retire_storage(std::shared_ptr<void> storage);

private:
    struct RetiredStorage {
        std::shared_ptr<void> storage;
        std::weak_ptr<void> token;
    };
    std::shared_ptr<void> view_token_;
    std::vector<RetiredStorage> retired_storage_;
};

}  // namespace tavrin
