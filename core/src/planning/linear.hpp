// Following a straight TCP line in joint space (linear.cpp): the joint path
// of the line, the time law of its path parameter within the joint limits,
// and its samples. Linear motions and the linear sections of point-to-point
// motions are planned with it.
//
// The line is parameterised by s in [0, 1]: the TCP pose at s is
// from.interpolate(s, to) (linear in position, slerp in rotation), so the
// TCP twist per unit of s is constant in world coordinates.
//
// 1. The joint path q(s) is traced by differential inverse kinematics: from
//    each node the next one is predicted along q' = J+ V (J+ the
//    pseudo-inverse of the TCP Jacobian: the minimum-norm joint velocity for
//    a redundant arm; V the line's twist) and corrected onto the line by
//    Newton steps (exact to 1e-10 m / rad). The step in s adapts to the
//    curvature of the joint path: a step is taken again, halved, when the
//    corrector moves the prediction by more than kPredictorTolerance or a
//    joint by more than kMaxJointStep; it grows while the prediction is good.
//    Continuity is inherent: each node is the solution next to the previous
//    one, never a jump to another branch.
// 2. Near-singular nodes (smallest singular value of the Jacobian, rows in
//    m/rad and rad/rad, below kSingularThreshold), or where the corrector
//    finds no solution, end the exact path. With an approximation allowed
//    the line is followed across the stretch by full inverse kinematics on a
//    fine grid until the exact path can resume, and the stretch is bridged by
//    a quintic in s that matches position, first and second derivative of
//    the exact path on both sides.
// 3. The derivatives q', q'', q''' of the joint path give constant limits of
//    the path parameter: |q'| V <= v_max, |q''| V^2 + |q'| A <= a_max,
//    |q'''| V^3 + 3 |q''| V A + |q'| J <= j_max per joint; the path parameter
//    then follows the time-optimal jerk-limited profile from rest to rest.
// 4. Every sample is corrected onto the line by the same Newton steps from
//    the joint path's cubic interpolation; its velocity is J+ V ds/dt.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "checker.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/otg.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin {
class Robot;
class RobotArm;
namespace kinematics {
class Chain;
}
}  // namespace tavrin

namespace tavrin::planning {

using Twist6 = Eigen::Matrix<double, 6, 1>;

//! Smallest singular value of the TCP Jacobian below which a configuration
//! counts as near-singular.
constexpr double kSingularThreshold = 0.01;
//! Deviation from the line of a bridged stretch that Always accepts [m];
//! NearSingularity accepts twice as much.
constexpr double kApproximationTolerance = 0.005;

//! The TCP line from one pose to another.
class TcpLine {
public:
    TcpLine(const Eigen::Isometry3d& from, const Eigen::Isometry3d& to);
    //! The TCP pose at s.
    Eigen::Isometry3d at(double s) const;
    //! The TCP twist per unit of s: linear velocity, then angular velocity,
    //! in world coordinates.
    const Twist6& twist() const { return twist_; }
    double length() const { return length_; }
    double angle() const { return angle_; }

private:
    Eigen::Vector3d p0_, p1_;
    Eigen::Quaterniond r0_, r1_;
    Twist6 twist_;
    double length_{0.0}, angle_{0.0};
};

//! The TCP kinematics of one arm, as the line follower needs it: the
//! Jacobian, its pseudo-inverse and Newton corrections onto a pose.
class ArmKinematics {
public:
    explicit ArmKinematics(const RobotArm& arm);
    std::size_t dof() const { return dof_; }
    //! The Jacobian and TCP pose at q, and the factorisation for `solve`.
    void evaluate(const double* q);
    const Eigen::Isometry3d& tcp() const { return tcp_; }
    //! The minimum-norm (least-squares for fewer than six joints) joint
    //! motion for a TCP twist, at the last evaluated position.
    void solve(const Twist6& twist, Eigen::VectorXd& out) const;
    Eigen::VectorXd solve(const Twist6& twist) const {
        Eigen::VectorXd out(static_cast<Eigen::Index>(dof_));
        solve(twist, out);
        return out;
    }
    //! Smallest singular value of the Jacobian at the last evaluated position.
    double smallest_singular_value() const;
    //! Newton steps from q onto `target` (within 1e-10 m / rad); false when
    //! they do not converge. The last evaluation is close to the result.
    bool correct(Config& q, const Eigen::Isometry3d& target, int iterations = 8);

private:
    Twist6 error(const Eigen::Isometry3d& target) const;
    std::shared_ptr<const kinematics::Chain> chain_;
    std::size_t dof_;
    Eigen::Matrix<double, 6, Eigen::Dynamic> jacobian_;
    Eigen::Isometry3d tcp_{Eigen::Isometry3d::Identity()};
    Eigen::Matrix<double, 6, 6> square_;
    Eigen::PartialPivLU<Eigen::Matrix<double, 6, 6>> lu_;   // J, six joints
    Eigen::LLT<Eigen::Matrix<double, 6, 6>> gram_;          // J J^T, more joints
    Eigen::LDLT<Eigen::MatrixXd> normal_;                   // J^T J, fewer joints
    Eigen::VectorXd step_;
};

//! Quintic in s on [s0, s1] with given value, first and second derivative
//! at both ends.
struct Quintic {
    double s0{0.0}, length{1.0};
    double c[6]{};
    Quintic(double a, double b, double p0, double v0, double a0, double p1, double v1, double a1);
    double operator()(double s) const;
    double first(double s) const;
    double second(double s) const;
};

//! The joint path of a line at its nodes (s ascending from 0 to 1).
struct LinePath {
    std::vector<double> s;
    std::vector<Config> q, d1, d2, d3;
    //! Bridged stretches between nodes a and b, one quintic per joint.
    struct Bridge {
        std::size_t a, b;
        std::vector<Quintic> joints;
    };
    std::vector<Bridge> bridges;
    //! The node interval holding s (a cursor speeds up ascending lookups).
    std::size_t interval(double s, std::size_t& cursor) const;
    const Bridge* bridge_at(double s) const;
};

//! The joint path along `line` from `start` (whose TCP is at the line's
//! start), within the arm's limits. A joint `goal` must be where the path
//! ends (within 1e-6 rad; it is then the path's last node exactly).
//! Errors: InverseKinematics (the line leaves the reachable workspace or the
//! limits, passes a singularity where `mode` does not allow an
//! approximation, or an approximation leaves its tolerance), JointLimitsExceeded
//! (a bridge leaves the joint limits).
Expected<LinePath> follow_line(const RobotArm& arm, const TcpLine& line, const Config& start,
                               LinearApproximation mode, const std::optional<Config>& goal = std::nullopt);

//! The fastest rest-to-rest law of the path parameter from 0 to 1 within
//! `speed` times the robot's limits (98 % of them; velocity x speed,
//! acceleration x speed^2, jerk x speed^3). Empty when none is found.
std::optional<otg::Result> line_time_law(const LinePath& path, const Robot& robot, double delta_time,
                                         double speed = 1.0);

//! Checks one sample (position, time from the start of the line): an error
//! ends the sampling.
using SampleCheck = std::function<std::optional<PlanningError>(const Config&, double)>;

//! The trajectory of the timed line, sampled every `delta_time` from 0 with a
//! last sample at the duration; at rest at both ends, starting exactly at the
//! path's first node and ending exactly at its last.
Expected<Trajectory> sample_line(ArmKinematics& kinematics, const TcpLine& line, const LinePath& path,
                                 const otg::Result& law, double delta_time, const SampleCheck& check);

//! An empty trajectory of `n` joints with room for `count` samples.
Trajectory reserved_trajectory(std::size_t n, std::size_t count);

//! Appends the sample at `t` of a joint path q(s) timed by s(t): velocity
//! q'(s) * s', acceleration q''(s) * s'^2 + q'(s) * s''; at rest at t <= 0
//! and t >= `duration`.
void append_path_sample(Trajectory& trajectory, double t, double duration, const Config& q, const Config& first,
                        const Config& second, double speed, double acceleration);

//! The same path run backwards (s -> 1 - s): the joint path of the reversed line.
LinePath reversed(const LinePath& path);

//! A linear section of a point-to-point motion (see tavrin/motion.hpp): the
//! TCP line from its pose at `q` to that pose * `section.offset` (the offset
//! in the TCP's own frame), followed with the section's approximation and
//! timed at `section.speed` (at most 1) times the robot's limits, slower
//! where the TCP would exceed `tcp_speed_cutoff`. A retraction starts at
//! `q`; an approach (`toward`) runs the line backwards and ends at `q`.
//! Rest to rest; `check` sees each sample (time from the section's start).
Expected<Trajectory> plan_section(const RobotArm& arm, const Config& q, const LinearSection& section, bool toward,
                                  double delta_time, std::optional<double> tcp_speed_cutoff, const SampleCheck& check);

}  // namespace tavrin::planning
