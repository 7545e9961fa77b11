// The kinematics engine: one serial chain type for every arm (built-in models,
// custom robots, URDF), with forward kinematics, the geometric Jacobian and
// inverse kinematics (closed form where the geometry has one, else numerical).
//
// Conventions:
// - T_link(i) = T_link(i-1) * joints[i].origin * motion(joints[i].axis, q);
//   the chain's frames are relative to its base (world = base * chain).
// - TCP = base * T_link(last) * flange * tcp.
// - Revolute and continuous joints rotate about the unit axis (rad), prismatic
//   joints translate along it (m), fixed joints do not move.
// - Jacobian rows: linear velocity (x, y, z) of the TCP point, then angular
//   velocity, both in world coordinates; one column per degree of freedom.
// - Inverse kinematics of arms with a closed form (six revolute joints; a
//   spherical wrist and parallel second and third axes, or parallel axes 2
//   to 4 and an offset wrist whose last two axes meet): every solution in
//   closed form, fitted into the limits by whole turns and polished by the
//   numerical descent; the one closest to the reference is returned. Other
//   arms, or when no closed-form solution lies within the limits: damped
//   least squares (Levenberg-Marquardt with step acceptance; damping
//   lambda * (1 + diag(J J^T)) + 0.1 |e|^2, which keeps steps from singular
//   seeds short; chains of fewer than six joints solve the equivalent normal
//   equations) from the reference, then from seeds drawn uniformly within the
//   limits (deterministic). Descents alternate between bounded ones (each
//   step projected into the limits; joints at a limit that the step pushes
//   outwards are left out of it) and unbounded ones whose result is brought
//   into the limits by whole turns or refused. A descent that does not shrink
//   the error four-fold in eight steps (chains of fewer than six joints:
//   two-fold in four) gives way to the next seed. Redundant chains then move
//   along their self-motion towards the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "tavrin/joint_type.hpp"

namespace tavrin::kinematics {

using Vector = Eigen::VectorXd;
using Matrix6X = Eigen::Matrix<double, 6, Eigen::Dynamic>;

struct Joint {
    JointType type{JointType::Revolute};
    Eigen::Isometry3d origin{Eigen::Isometry3d::Identity()};
    Eigen::Vector3d axis{0.0, 0.0, 1.0};
    int dof{-1};  //!< index of the joint's degree of freedom, -1 for fixed
};

class Chain {
public:
    std::vector<Joint> joints;
    Eigen::Isometry3d base{Eigen::Isometry3d::Identity()};
    Eigen::Isometry3d flange{Eigen::Isometry3d::Identity()};
    Eigen::Isometry3d tcp{Eigen::Isometry3d::Identity()};
    //! Position limits per degree of freedom (continuous joints: their window).
    Vector lower, upper;

    //! Checks the joints (unit axes, consecutive dof indices) and sets up the
    //! internal tables; call after changing `joints`. Throws TavrinError.
    void finalize();

    std::size_t dof() const { return dof_; }
    bool is_rotational(std::size_t dof) const { return rotational_[dof]; }
    bool is_continuous(std::size_t dof) const { return continuous_[dof]; }
    //! True when inverse kinematics has a closed form (see closed_form_solutions).
    bool has_closed_form() const { return closed_form_ != 0; }

    //! Chain frame of the TCP (without base).
    Eigen::Isometry3d tcp_in_base(const double* q) const;
    //! World frame of the TCP.
    Eigen::Isometry3d forward(const double* q) const { return base * tcp_in_base(q); }
    //! World frames of base, every joint's link and the flange.
    std::vector<Eigen::Isometry3d> link_frames(const double* q) const;
    //! Geometric Jacobian at the TCP (world coordinates), and the TCP frame.
    void jacobian(const double* q, Matrix6X& jac, Eigen::Isometry3d& tcp_world) const;
    //! The same into 6 x dof() values, column-major.
    void jacobian(const double* q, double* columns, Eigen::Isometry3d& tcp_world) const;

private:
    // The moving joints with the fixed ones folded into the origin of the
    // next moving joint (or into `tail_`), set up by finalize(). Axes along a
    // coordinate axis take a shorter rotation.
    struct Step {
        Eigen::Matrix3d rotation;     //!< of the origin
        Eigen::Vector3d translation;  //!< of the origin
        Eigen::Vector3d axis;
        int dof;
        int axis_index;  //!< 0..2: axis is +-unit axis; -1: general
        bool prismatic;
    };
    void compile();
    void walk_to_tcp(const double* q, Eigen::Matrix3d& r, Eigen::Vector3d& p, Eigen::Vector3d* axes,
                     Eigen::Vector3d* points) const;

    std::size_t dof_{0};
    std::vector<bool> rotational_, continuous_;
    std::vector<Step> steps_;
    bool compiled_{false};
    Eigen::Isometry3d tail_{Eigen::Isometry3d::Identity()};  //!< trailing fixed joints

    // Closed-form geometry (see closed_form_solutions): its kind (0: none,
    // 1: spherical wrist, 2: parallel axes 2 to 4), the joint axes and a
    // point on each at the zero position, the wrist centre (kind 2: the point
    // where axes 5 and 6 meet) and the frame of the last link (before flange
    // and TCP) at zero, in chain coordinates.
    int closed_form_{0};
    Eigen::Vector3d zero_axis_[6], zero_point_[6], wrist_centre_;
    Eigen::Isometry3d zero_link_{Eigen::Isometry3d::Identity()};
    void detect_closed_form();
    friend int closed_form_solutions(const Chain&, const Eigen::Isometry3d&, Eigen::Matrix<double, 6, 8>&);
};

//! Arms of six revolute joints (degrees of freedom in chain order) whose last
//! three axes meet in one point (a spherical wrist) and whose second and third
//! axes are parallel, and those whose axes 2 to 4 are parallel and axes 5 and
//! 6 meet (offset wrist), have up to eight solutions in closed form. Writes
//! them (joint values as computed, not yet fitted into the limits) as columns
//! and returns their number; -1 when the chain is not of that kind.
int closed_form_solutions(const Chain& chain, const Eigen::Isometry3d& target, Eigen::Matrix<double, 6, 8>& out);

struct IkSettings {
    int max_iterations{60};
    int max_restarts{200};
    double tolerance{1e-10};  //!< on position (m) and orientation (rad) error
    bool closed_form{true};   //!< solve in closed form where the chain has one
};

//! Joint position for a world TCP target within [lower, upper], closest found
//! to `reference` (empty optional when none found).
std::optional<Vector> inverse_kinematics(const Chain& chain, const Eigen::Isometry3d& target,
                                         const Vector& reference, const IkSettings& settings = {});

//! Position (m) and orientation (rad) error of a joint position for a target.
std::pair<double, double> pose_error(const Chain& chain, const double* q,
                                     const Eigen::Isometry3d& target);

}  // namespace tavrin::kinematics
