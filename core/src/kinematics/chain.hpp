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
//   to 4 and an offset wrist whose last two axes meet; five revolute joints
//   with parallel axes 2 to 4): every solution in closed form, fitted into the limits by whole turns and polished by the
//   numerical descent; the one closest to the reference is returned. Other
//   arms, or when no closed-form solution lies within the limits: damped
//   least squares (Levenberg-Marquardt with step acceptance; damping
//   lambda * (1 + diag(J J^T)) + 0.1 |e|^2, which keeps steps from singular
//   seeds short; chains of fewer than six joints solve the equivalent normal
//   equations) from the reference, then from the 16 seeds of the chain's seed
//   table nearest the target, then from seeds drawn uniformly within the
//   limits (deterministic). Descents alternate between bounded ones (each
//   step projected into the limits; joints at a limit that the step pushes
//   outwards are left out of it) and unbounded ones whose result is brought
//   into the limits by whole turns or refused. A descent that does not halve
//   the error in four steps (unless within about 1 mm of the target) gives
//   way to the next seed. Redundant chains then move
//   along their self-motion towards the reference.
// - Unreachable targets: a TCP farther from the shoulder (a point on the
//   first axis) than the chain can stretch gets no answer. Checked first
//   against a bound computed when the chain is compiled (the sum of the
//   distances between consecutive axes, the tool offset and the prismatic
//   ranges), then, before the restarts, against the largest distance of the
//   flange from the shoulder within the limits (found once per chain with
//   the seed table, by gradient ascent from its farthest seeds; 0.01 % and
//   the tool offset added). The restarts stop early when descents from
//   random seeds keep ending at the same non-zero error (the lowest so far,
//   within 5 %, four times): the closest the arm comes to the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

//! Joint positions spread over the limits with the pose of the last link
//! (chain coordinates) at each: starting points of the numerical solver
//! near a target. Built on first use and shared by the copies of a chain;
//! its stretch holds for limits within those it was built with.
struct SeedTable {
    std::once_flag built;
    Eigen::Index dof{0};
    std::vector<double> positions;        //!< dof values per seed
    std::vector<Eigen::Vector3d> points;  //!< last link origin per seed
    std::vector<Eigen::Quaterniond> rotations;
    double stretch{0.0};  //!< largest distance of the flange from the shoulder
    Vector lower, upper;  //!< the limits the table was built within
    std::size_t size() const { return points.size(); }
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
    //! Checks `lower` and `upper` as finalize() does, keeping the compiled
    //! tables: enough after changing only the limits, base, flange or tcp.
    void finalize_limits();

    std::size_t dof() const { return dof_; }
    bool is_rotational(std::size_t dof) const { return rotational_[dof]; }
    bool is_continuous(std::size_t dof) const { return continuous_[dof]; }
    //! True when inverse kinematics has a closed form (see closed_form_solutions).
    bool has_closed_form() const { return closed_form_ != 0; }
    //! The shoulder: the point of the first joint's axis closest to the
    //! second one (chain coordinates).
    const Eigen::Vector3d& shoulder() const { return shoulder_; }
    //! Upper bound on the distance of the TCP point from the shoulder over all
    //! joint positions within the limits (infinite for an open prismatic range).
    double reach_bound() const;
    //! The seed table, built within the limits the first time it is asked for.
    const SeedTable& seeds() const;
    //! Six revolute joints without a closed form but close to one: the chain
    //! with the sixth axis moved through the point where axes 4 and 5 meet
    //! (a spherical wrist); null otherwise. Its solutions seed the solver.
    const Chain* approximation() const { return approximation_.get(); }
    //! Chain frame of the last link (before flange and tcp).
    Eigen::Isometry3d last_link(const double* q) const;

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
    void compile_reach();
    double farthest_flange(const SeedTable& table) const;
    void walk_to_tcp(const double* q, Eigen::Matrix3d& r, Eigen::Vector3d& p, Eigen::Vector3d* axes,
                     Eigen::Vector3d* points) const;

    std::size_t dof_{0};
    std::vector<bool> rotational_, continuous_;
    std::vector<Step> steps_;
    bool compiled_{false};
    Eigen::Isometry3d tail_{Eigen::Isometry3d::Identity()};  //!< trailing fixed joints

    // Reach: the shoulder, the summed distances between consecutive axes up
    // to a point on the last axis, and that point in the last link's frame.
    Eigen::Vector3d shoulder_{Eigen::Vector3d::Zero()};
    double reach_links_{0.0};
    Eigen::Vector3d reach_last_{Eigen::Vector3d::Zero()};
    std::shared_ptr<SeedTable> seeds_;  //!< made by compile(), filled by seeds()

    // Closed-form geometry (see closed_form_solutions): its kind (0: none,
    // 1: spherical wrist, 2: parallel axes 2 to 4, 3: five joints with
    // parallel axes 2 to 4), the joint axes and a point on each at the zero
    // position, the wrist centre (kind 2: the point where axes 5 and 6 meet;
    // kind 3: a point on the last axis) and the frame of the last link (before flange
    // and TCP) at zero, in chain coordinates.
    int closed_form_{0};
    Eigen::Vector3d zero_axis_[6], zero_point_[6], wrist_centre_;
    Eigen::Isometry3d zero_link_{Eigen::Isometry3d::Identity()};
    void detect_closed_form();
    void build_approximation();
    std::shared_ptr<const Chain> approximation_;
    bool is_approximation_{false};
    friend int closed_form_solutions(const Chain&, const Eigen::Isometry3d&, Eigen::Matrix<double, 6, 8>&);
};

//! Arms of six revolute joints (degrees of freedom in chain order) whose last
//! three axes meet in one point (a spherical wrist) and whose second and third
//! axes are parallel, and those whose axes 2 to 4 are parallel and axes 5 and
//! 6 meet (offset wrist), have up to eight solutions in closed form; arms of
//! five revolute joints whose axes 2 to 4 are parallel (a planar shoulder,
//! elbow and wrist about the first axis, the last axis not parallel to them)
//! up to four, for the poses they can reach. Writes them (joint values as
//! computed, not yet fitted into the limits; rows past the degrees of freedom
//! zero) as columns and returns their number; -1 when the chain is not of
//! such a kind.
int closed_form_solutions(const Chain& chain, const Eigen::Isometry3d& target, Eigen::Matrix<double, 6, 8>& out);

struct IkSettings {
    int max_iterations{60};
    int max_restarts{200};
    double tolerance{1e-10};  //!< on position (m) and orientation (rad) error
    bool closed_form{true};   //!< solve in closed form where the chain has one
};

//! What one inverse kinematics call did.
struct IkReport {
    int descents{0};  //!< numerical descents started from a seed
    int steps{0};     //!< Jacobian evaluations of the numerical solver
};

//! Joint position for a world TCP target within [lower, upper], closest found
//! to `reference` (empty optional when none found).
std::optional<Vector> inverse_kinematics(const Chain& chain, const Eigen::Isometry3d& target,
                                         const Vector& reference, const IkSettings& settings = {},
                                         IkReport* report = nullptr);

//! Position (m) and orientation (rad) error of a joint position for a target.
std::pair<double, double> pose_error(const Chain& chain, const double* q,
                                     const Eigen::Isometry3d& target);

}  // namespace tavrin::kinematics
