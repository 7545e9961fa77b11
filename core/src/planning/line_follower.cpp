// Following a straight TCP line in joint space (see linear.hpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <Eigen/Dense>

#include "../kinematics/chain.hpp"
#include "linear.hpp"
#include "tavrin/error.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin {

namespace collision {
// The chain comes back shared and const, so a user that needs another base or TCP has to copy it
// first, as the ArmKinematics constructor does.
std::shared_ptr<const kinematics::Chain> arm_chain(const RobotArm& arm);
}

namespace planning {

namespace {

// Largest correction of a predicted node before the step is taken again,
// halved [rad]: the joint path's curvature sets the node spacing.
constexpr double kPredictorTolerance = 2e-4;
// Largest joint motion between nodes [rad].
constexpr double kMaxJointStep = 0.05;
// Largest TCP motion between nodes.
constexpr double kMaxTcpStep = 0.02;       // [m]
constexpr double kMaxTcpRotation = 0.08;   // [rad]
// Smallest step in s before the exact path counts as ended.
constexpr double kMinStep = 1e-7;
// A Newton step below which the remaining error is negligible (quadratic
// convergence: below 1e-12 m for any Jacobian that is not near-singular).
constexpr double kConvergedStep = 1e-7;
// Fine grid of the full inverse kinematics across a stretch that is bridged.
constexpr double kGridStepTranslation = 0.005;  // [m]
constexpr double kGridStepRotation = 0.02;      // [rad]
// A step of the fine grid below which the path counts as continuous [rad].
constexpr double kContinuousStep = 0.02;
// Share of each joint limit used by the time law.
constexpr double kLimitMargin = 0.98;

// Keeps the code of a predefined error kind and swaps its text, so callers can still branch on the
// code while the message names the cause.
PlanningError failure(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

// Eigen does not allow maxCoeff on an empty vector, so a vector without entries yields 0 here.
double max_abs(const Eigen::VectorXd& v) { return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff(); }

// Loops over the size of `a`, so `b` must have at least as many joints.
double max_abs_difference(const Config& a, const Config& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

Config to_config(const Eigen::VectorXd& v) { return Config(v.data(), v.data() + v.size()); }

// Derivative of `values` over the nodes `s` (central differences on the
// uneven grid, one-sided at the ends).
std::vector<Config> differentiate(const std::vector<double>& s, const std::vector<Config>& values) {
    // Needs at least one node and strictly increasing `s`, because the differences of `s` are
    // divisors below. A single node gets a zero derivative.
    const std::size_t m = values.size(), n = values.front().size();
    std::vector<Config> out(m, Config(n, 0.0));
    if (m < 2) return out;
    for (std::size_t k = 0; k < m; ++k) {
        if (k == 0 || k + 1 == m) {
            const std::size_t a = k == 0 ? 0 : k - 1, b = a + 1;
            for (std::size_t j = 0; j < n; ++j) out[k][j] = (values[b][j] - values[a][j]) / (s[b] - s[a]);
            continue;
        }
        const double h0 = s[k] - s[k - 1], h1 = s[k + 1] - s[k];
        for (std::size_t j = 0; j < n; ++j) {
            const double back = (values[k][j] - values[k - 1][j]) / h0;
            const double ahead = (values[k + 1][j] - values[k][j]) / h1;
            // Each slope is weighted with the other interval's length, so the nearer neighbour
            // counts more and a parabola is differentiated exactly. For s = 0, 1, 3 with values 0,
            // 1, 9 the slopes are 1 and 4, giving (1 * 2 + 4 * 1) / 3 = 2, the derivative of s^2
            // at 1.
            out[k][j] = (back * h1 + ahead * h0) / (h0 + h1);
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
TcpLine::TcpLine(const Eigen::Isometry3d& from, const Eigen::Isometry3d& to)
    : p0_(from.translation()), p1_(to.translation()), r0_(from.linear()), r1_(to.linear()) {
    length_ = (p1_ - p0_).norm();
    // The slerp's rotation: the shorter way from r0 to r1.
    Eigen::Quaterniond d = r0_.conjugate() * r1_;
    // A quaternion and its negative are the same rotation. With w >= 0 the angle below lies in [0,
    // pi], so a turn of 270 degrees becomes one of 90 degrees the other way. Eigen's slerp also
    // takes the shorter arc, which keeps the twist consistent with at().
    if (d.w() < 0.0) d.coeffs() = -d.coeffs();
    const double sine = d.vec().norm();
    angle_ = 2.0 * std::atan2(sine, d.w());
    // Rotation vector in the frame of the start pose. A pure translation has no axis, and the
    // guard avoids dividing by zero.
    const Eigen::Vector3d body = sine > 0.0 ? Eigen::Vector3d(d.vec() / sine * angle_) : Eigen::Vector3d::Zero();
    twist_.head<3>() = p1_ - p0_;
    // Turned into world axes, the frame in which error() also expresses rotations. The slerp turns
    // about a fixed axis at a constant rate, so this one twist per unit of s holds along the whole
    // line and can be solved for a joint tangent at any s.
    twist_.tail<3>() = from.linear() * body;
}

Eigen::Isometry3d TcpLine::at(double s) const {
    Eigen::Isometry3d f = Eigen::Isometry3d::Identity();
    f.linear() = r0_.slerp(s, r1_).normalized().toRotationMatrix();
    f.translation() = (1.0 - s) * p0_ + s * p1_;
    return f;
}

// ---------------------------------------------------------------------------
ArmKinematics::ArmKinematics(const RobotArm& arm) {
    // A private copy: the base and TCP are changed below, and the shared chain must not see that.
    auto working = std::make_shared<kinematics::Chain>(*collision::arm_chain(arm));
    // The world TCP as RobotArm::calculate_tcp gives it.
    working->base = arm.origin;
    working->tcp = working->tcp * arm.flange_to_tcp();
    chain_ = std::move(working);
    dof_ = chain_->dof();
    jacobian_.resize(6, static_cast<Eigen::Index>(dof_));
    step_.resize(static_cast<Eigen::Index>(dof_));
}

// Refreshes the Jacobian, the TCP pose and the factorisation for `q`. solve(), error() and
// smallest_singular_value() read this state, so they refer to whichever configuration was
// evaluated last, and an evaluate() has to come before them.
void ArmKinematics::evaluate(const double* q) {
    chain_->jacobian(q, jacobian_.data(), tcp_);
    if (dof_ == 6) {
        square_ = jacobian_;
        lu_.compute(square_);
    } else if (dof_ > 6) {
        square_.noalias() = jacobian_ * jacobian_.transpose();
        gram_.compute(square_);
    } else {
        normal_.compute(jacobian_.transpose() * jacobian_);
    }
}

// Joint motion that produces `twist` at the last evaluated configuration. Six joints give the
// direct solution, more give the one of smallest norm, and fewer give a least-squares fit that may
// miss part of the twist. Singularity is not tested here; callers look at the smallest singular
// value or at whether the result is finite.
void ArmKinematics::solve(const Twist6& twist, Eigen::VectorXd& out) const {
    if (dof_ == 6) {
        out = lu_.solve(twist);
    } else if (dof_ > 6) {
        const Twist6 w = gram_.solve(twist);
        out.noalias() = jacobian_.transpose() * w;
    } else {
        out = normal_.solve(jacobian_.transpose() * twist);
    }
}

double ArmKinematics::smallest_singular_value() const {
    if (dof_ == 0) return 0.0;
    // The eigenvalues of this product are the squared singular values. The smaller of the two
    // possible products is used: with five joints the 6 x 6 one would have a zero eigenvalue in
    // every configuration and each pose would look singular.
    const Eigen::MatrixXd gram =
        dof_ >= 6 ? Eigen::MatrixXd(jacobian_ * jacobian_.transpose()) : Eigen::MatrixXd(jacobian_.transpose() * jacobian_);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(gram, Eigen::EigenvaluesOnly);
    // Eigen sorts these eigenvalues in increasing order, so index 0 is the smallest. Rounding can
    // push it slightly below zero, which the square root must not see.
    return std::sqrt(std::max(0.0, eigen.eigenvalues()(0)));
}

Twist6 ArmKinematics::error(const Eigen::Isometry3d& target) const {
    Twist6 e;
    e.head<3>() = target.translation() - tcp_.translation();
    const Eigen::AngleAxisd r(target.linear() * tcp_.linear().transpose());
    e.tail<3>() = r.axis() * r.angle();
    return e;
}

// Newton iteration that pulls `q` onto the target pose, in place: `q` is modified even when the
// result is false. It fails on a step that is not finite or when the iterations run out. On
// success the factorisation belongs to the last evaluated iterate, which sample_line() reuses for
// the tangent.
bool ArmKinematics::correct(Config& q, const Eigen::Isometry3d& target, int iterations) {
    Eigen::Map<Eigen::VectorXd> x(q.data(), static_cast<Eigen::Index>(q.size()));
    for (int i = 0; i < iterations; ++i) {
        evaluate(q.data());
        const Twist6 e = error(target);
        if (e.head<3>().norm() < 1e-12 && e.tail<3>().norm() < 1e-12) return true;
        solve(e, step_);
        if (!step_.allFinite()) return false;
        x += step_;
        if (max_abs(step_) < kConvergedStep) {
            if (dof_ >= 6) return true;
            // Fewer joints than the pose has: the least-squares fix point
            // must lie on the line.
            evaluate(q.data());
            const Twist6 rest = error(target);
            return rest.head<3>().norm() < 1e-10 && rest.tail<3>().norm() < 1e-10;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
Quintic::Quintic(double a, double b, double p0, double v0, double a0, double p1, double v1, double a1)
    : s0(a), length(b - a) {
    // The polynomial runs in u = (s - a) / (b - a), from 0 to 1, so derivatives by s are scaled by
    // the length and its square. With a length of 0.1, a slope of 2 per unit s becomes 0.2 per
    // unit u. `b` must differ from `a`.
    const double T = length;
    v0 *= T;
    v1 *= T;
    a0 *= T * T;
    a1 *= T * T;
    // The first three coefficients fix value, slope and curvature at u = 0, and the last three
    // then meet the same conditions at u = 1. From 0 to 1 with zero end derivatives, c[3] to c[5]
    // are 10, -15 and 6, which sum to 1.
    c[0] = p0;
    c[1] = v0;
    c[2] = a0 / 2.0;
    c[3] = 10.0 * (p1 - p0) - 6.0 * v0 - 4.0 * v1 - 1.5 * a0 + 0.5 * a1;
    c[4] = -15.0 * (p1 - p0) + 8.0 * v0 + 7.0 * v1 + 1.5 * a0 - a1;
    c[5] = 6.0 * (p1 - p0) - 3.0 * (v0 + v1) - 0.5 * a0 + 0.5 * a1;
}

double Quintic::operator()(double s) const {
    const double u = (s - s0) / length;
    return ((((c[5] * u + c[4]) * u + c[3]) * u + c[2]) * u + c[1]) * u + c[0];
}

double Quintic::first(double s) const {
    const double u = (s - s0) / length;
    // One division by the length turns the derivative by u back into one by s; the second
    // derivative needs two.
    return ((((5.0 * c[5] * u + 4.0 * c[4]) * u + 3.0 * c[3]) * u + 2.0 * c[2]) * u + c[1]) / length;
}

double Quintic::second(double s) const {
    const double u = (s - s0) / length;
    return (((20.0 * c[5] * u + 12.0 * c[4]) * u + 6.0 * c[3]) * u + 2.0 * c[2]) / (length * length);
}

// Index i with s[i] <= x < s[i + 1]; an x at or past the last node gives the last interval. The
// caller's cursor makes a run of increasing x cheap, and a smaller x restarts the search from 0.
// At least two nodes are required, otherwise size() - 2 wraps around.
std::size_t LinePath::interval(double x, std::size_t& cursor) const {
    const std::size_t last = s.size() - 2;
    if (cursor > last || s[cursor] > x) cursor = 0;
    while (cursor < last && s[cursor + 1] <= x) ++cursor;
    return cursor;
}

// The ends are excluded because nodes `a` and `b` are still exact nodes of the line. The pointer
// refers into `bridges` and is only good while that vector is unchanged.
const LinePath::Bridge* LinePath::bridge_at(double x) const {
    for (const Bridge& b : bridges) {
        if (x > s[b.a] && x < s[b.b]) return &b;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
Expected<LinePath> follow_line(const RobotArm& arm, const TcpLine& line, const Config& start, LinearApproximation mode,
                               const std::optional<Config>& goal) {
    ArmKinematics kin(arm);
    const std::size_t n = kin.dof();
    const Bounds bounds{arm.get_min_position(), arm.get_max_position()};
    const Twist6& twist = line.twist();
    const bool approximate = mode == LinearApproximation::NearSingularity || mode == LinearApproximation::Always;

    LinePath path;
    // Both run parallel to the nodes of `path`, which is why nodes are appended only through
    // `add`. They later decide which stretches are bridged.
    std::vector<bool> singular, exact;
    auto add = [&](double s, Config q, Config d1, bool near_singular, bool on_path) {
        path.s.push_back(s);
        path.q.push_back(std::move(q));
        path.d1.push_back(std::move(d1));
        singular.push_back(near_singular);
        exact.push_back(on_path);
    };

    kin.evaluate(start.data());
    if (kin.smallest_singular_value() < kSingularThreshold) {
        return std::unexpected(failure(PlanningError::InverseKinematics, "The start of the line is at a singularity."));
    }
    // The tangent uses the factorisation left by the evaluate() of `start` above.
    add(0.0, start, to_config(kin.solve(twist)), false, true);

    // The step in s that the TCP caps allow.
    double cap = 1.0 / 8.0;
    // For a line of 0.4 m that turns by 0.8 rad, the length allows 0.02 / 0.4 = 0.05 and the
    // rotation 0.08 / 0.8 = 0.1, so the cap is 0.05.
    if (line.length() > 0.0) cap = std::min(cap, kMaxTcpStep / line.length());
    if (line.angle() > 0.0) cap = std::min(cap, kMaxTcpRotation / line.angle());
    double fine = 1.0 / 8.0;
    if (line.length() > 0.0) fine = std::min(fine, kGridStepTranslation / line.length());
    if (line.angle() > 0.0) fine = std::min(fine, kGridStepRotation / line.angle());

    // No curvature is known at the first node, so the walk starts with a quarter of the cap and
    // lets the step control grow it.
    double h = cap / 4.0;
    Config predicted(n);
    while (path.s.back() < 1.0) {
        const std::size_t k = path.s.size() - 1;
        const double s = path.s.back();
        const Config& q = path.q[k];
        const Config& d1 = path.d1[k];
        h = std::min(h, cap);
        // The last step reaches the goal exactly (stretched by up to a quarter).
        if (s + 1.25 * h >= 1.0) h = 1.0 - s;
        // Second-order prediction: the last two tangents give the curvature.
        for (std::size_t j = 0; j < n; ++j) {
            // A node that is not exact may carry a zero tangent as a placeholder, so a curvature
            // is only formed when the previous node was exact. Otherwise the prediction is linear.
            const double d2 = k > 0 && exact[k - 1] ? (d1[j] - path.d1[k - 1][j]) / (s - path.s[k - 1]) : 0.0;
            predicted[j] = q[j] + h * d1[j] + 0.5 * h * h * d2;
        }
        const double next = s + h >= 1.0 ? 1.0 : s + h;
        Config corrected = predicted;
        const bool converged = kin.correct(corrected, line.at(next));
        // How far the correction pulled the prediction measures the error of the step. Infinity
        // for a failed correction sends it down the same halving branch.
        const double moved = converged ? max_abs_difference(corrected, predicted) : INFINITY;
        bool trouble = false;
        if (!converged || moved > kPredictorTolerance || max_abs_difference(corrected, q) > kMaxJointStep) {
            // Halved, the retry is never stretched to the goal again.
            h *= 0.5;
            if (h >= kMinStep) continue;
            trouble = true;
        }
        double sigma = 0.0;
        if (!trouble) {
            // correct() leaves the factorisation of an earlier iterate, so it is renewed here for
            // both the singularity test and the tangent stored with the node.
            kin.evaluate(corrected.data());
            sigma = kin.smallest_singular_value();
            trouble = sigma < kSingularThreshold || !bounds.contains(corrected);
        }
        if (!trouble) {
            add(next, std::move(corrected), to_config(kin.solve(twist)), false, true);
            // The error of a second-order prediction grows with the cube of the step, hence the
            // cube root. A correction of 2.5e-5 is an eighth of the tolerance and gives 0.9 * 2 =
            // 1.8 times the step; one right at the tolerance gives 0.9. The floor of 1e-12 avoids
            // dividing by zero.
            h *= std::clamp(0.9 * std::cbrt(kPredictorTolerance / std::max(moved, 1e-12)), 0.5, 2.0);
            continue;
        }

        // The exact path ends here.
        if (!approximate) {
            if (!bounds.contains(corrected) && converged) {
                return std::unexpected(failure(PlanningError::InverseKinematics, "The line leaves the joint limits."));
            }
            if (converged && sigma < kSingularThreshold) {
                return std::unexpected(failure(PlanningError::InverseKinematics, "The line passes a singularity."));
            }
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The line leaves the reachable workspace, passes a singularity or needs "
                                           "a change of the arm's configuration."));
        }
        // Across the stretch by full inverse kinematics on the fine grid,
        // until two consecutive nodes are exact again.
        bool any_singular = false;
        int good = 0;
        double t = s;
        // A copy, since `q` refers into path.q, which `add` may reallocate.
        Config previous = q;
        std::optional<Config> resumed;
        while (t < 1.0 && good < 2) {
            t = std::min(1.0, t + fine);
            auto solution = arm.inverse_kinematics(Frame(line.at(t)), previous);
            bool ok = solution.has_value();
            bool near_singular = false;
            Config tangent(n, 0.0);
            if (ok) {
                kin.evaluate(solution->data());
                near_singular = kin.smallest_singular_value() < kSingularThreshold;
                tangent = to_config(kin.solve(twist));
                // A node is exact only when it also continues from the one before. After a jump to
                // another arm configuration the count restarts, but the next node is compared with
                // the new configuration, so the walk can resume there and the bridge spans the
                // jump.
                ok = !near_singular && max_abs_difference(*solution, previous) <= kContinuousStep;
            }
            any_singular = any_singular || near_singular;
            good = ok ? good + 1 : 0;
            // Without a solution the previous configuration is held as a placeholder. The bridge
            // later overwrites the position and tangent of this node.
            Config here = solution ? *solution : previous;
            previous = here;
            add(t, std::move(here), std::move(tangent), near_singular, ok);
        }
        if (good < 2) {
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The line is near a singularity or out of reach at its goal."));
        }
        // This mode accepts a gap only if a singular node was met in it; a gap from reach or joint
        // limits alone is refused.
        if (mode == LinearApproximation::NearSingularity && !any_singular) {
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The line leaves the reachable workspace or the joint limits away from "
                                           "a singularity."));
        }
        // The last fine node was not exact by the rule above only when it
        // failed; both last nodes are exact here. Resume the exact path.
        h = fine;
    }

    if (goal) {
        // The walk ends in whichever arm configuration follows continuously from the start, so a
        // goal with the same TCP pose but another configuration is refused.
        if (max_abs_difference(path.q.back(), *goal) > 1e-6) {
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The goal configuration is not reached by following the line from the "
                                           "start; give the goal as a Cartesian waypoint."));
        }
        // Removes the remaining difference, so the path ends on the caller's exact values.
        path.q.back() = *goal;
    }
    if (path.s.size() < 2) {
        return std::unexpected(failure(PlanningError::Internal, "The line has no length."));
    }

    // Bridges over the stretches that are not exact: three exact nodes of
    // margin before, two after, so the end derivatives are the exact path's.
    path.d2 = differentiate(path.s, path.d1);
    const std::size_t last = path.s.size() - 1;
    std::size_t k = 0;
    while (k <= last) {
        if (exact[k] && !singular[k]) {
            ++k;
            continue;
        }
        // If nodes 10 to 12 are not exact, `a` becomes 7 and `b` becomes 14. Node 13 is exact, but
        // its second derivative is differenced with the tangent of node 12 and so cannot serve as
        // an end condition.
        std::size_t a = k, b = k;
        while (b <= last && !(exact[b] && !singular[b])) ++b;
        a = a >= 3 ? a - 3 : 0;
        b = std::min(last, b + 1);
        // A bridge touching the first or last node would lack the exact margin there, so it is
        // refused.
        if (a == 0 || b == last) {
            return std::unexpected(failure(PlanningError::InverseKinematics,
                                           "The line is near a singularity at its start or goal."));
        }
        LinePath::Bridge bridge{a, b, {}};
        for (std::size_t j = 0; j < n; ++j) {
            bridge.joints.emplace_back(path.s[a], path.s[b], path.q[a][j], path.d1[a][j], path.d2[a][j], path.q[b][j],
                                       path.d1[b][j], path.d2[b][j]);
        }
        const double tolerance =
            mode == LinearApproximation::Always ? kApproximationTolerance : 2.0 * kApproximationTolerance;
        // The inner nodes take the bridge's values, so that the derivatives computed afterwards
        // and the time law describe the motion that is really sampled.
        for (std::size_t i = a + 1; i < b; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                path.q[i][j] = bridge.joints[j](path.s[i]);
                path.d1[i][j] = bridge.joints[j].first(path.s[i]);
            }
        }
        // The bridge stays close to the line, checked at its nodes and
        // between them.
        for (std::size_t i = a; i < b; ++i) {
            // Tests the middle and the far end of each interval; node `a` itself is an exact node.
            for (const double u : {0.5, 1.0}) {
                const double x = path.s[i] + u * (path.s[i + 1] - path.s[i]);
                Config qx(n);
                for (std::size_t j = 0; j < n; ++j) qx[j] = bridge.joints[j](x);
                if (!bounds.contains(qx)) {
                    return std::unexpected(failure(PlanningError::JointLimitsExceeded,
                                                   "The joint-space approximation leaves the joint limits."));
                }
                kin.evaluate(qx.data());
                if ((kin.tcp().translation() - line.at(x).translation()).norm() > tolerance) {
                    return std::unexpected(failure(PlanningError::InverseKinematics,
                                                   "The joint-space approximation leaves the line by more than "
                                                   "its tolerance."));
                }
            }
        }
        path.bridges.push_back(std::move(bridge));
        k = b + 1;
    }
    // Order matters: differencing first, then the bridges' own second derivatives on top, and only
    // then the third derivative, which is taken from the final d2.
    path.d2 = differentiate(path.s, path.d1);
    for (const auto& bridge : path.bridges) {
        // Its ends included: the quintic matches the exact path's curvature there.
        for (std::size_t i = bridge.a; i <= bridge.b; ++i) {
            for (std::size_t j = 0; j < n; ++j) path.d2[i][j] = bridge.joints[j].second(path.s[i]);
        }
    }
    path.d3 = differentiate(path.s, path.d2);
    return path;
}

// ---------------------------------------------------------------------------
namespace {

// Duration of the time-optimal rest-to-rest motion over `distance` with
// constant velocity, acceleration and jerk limits (symmetric profile).
double rest_to_rest_duration(double distance, double v, double a, double j) {
    // Reaching the velocity limit needs this distance (there and back).
    const bool reaches_a = v * j >= a * a;
    // Time from rest to the velocity limit. With v = 1, a = 2, j = 10 the acceleration limit is
    // reached (10 >= 4) and the ramp takes 0.5 + 0.2 = 0.7. Speeding up and braking then cover
    // 0.7, so a distance of 1 takes 1 + 0.7 = 1.7.
    const double ramp = reaches_a ? v / a + a / j : 2.0 * std::sqrt(v / j);
    if (distance >= v * ramp) return distance / v + ramp;
    const double tj = a / j;
    // The velocity limit is not reached, but the acceleration limit is. The constant-acceleration
    // time tc solves a * (tj + tc) * (2 tj + tc) = distance.
    if (distance >= 2.0 * a * tj * tj) {
        const double tc = 0.5 * (-3.0 * tj + std::sqrt(tj * tj + 4.0 * distance / a));
        return 2.0 * (2.0 * tj + tc);
    }
    // Neither limit is reached: four jerk phases of equal length, each cbrt(distance / (2 j)).
    return 4.0 * std::cbrt(distance / (2.0 * j));
}

}  // namespace

std::optional<otg::Result> line_time_law(const LinePath& path, const Robot& robot, double delta_time, double speed) {
    const std::size_t n = path.q.front().size();
    Config m1(n, 0.0), m2(n, 0.0), m3(n, 0.0);
    for (std::size_t k = 0; k < path.q.size(); ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            // The largest values over the whole path are combined as if they occurred at the same
            // s. That can make the law slower than necessary, but one set of limits then holds
            // everywhere.
            m1[j] = std::max(m1[j], std::abs(path.d1[k][j]));
            m2[j] = std::max(m2[j], std::abs(path.d2[k][j]));
            m3[j] = std::max(m3[j], std::abs(path.d3[k][j]));
            // The samples interpolate q'' linearly between nodes: its slope
            // there is the third derivative they follow.
            if (k + 1 < path.q.size()) {
                const double slope = (path.d2[k + 1][j] - path.d2[k][j]) / (path.s[k + 1] - path.s[k]);
                m3[j] = std::max(m3[j], std::abs(slope));
            }
        }
    }
    // Written so that a NaN speed is refused as well.
    if (!(std::isfinite(speed) && speed > 0.0)) return std::nullopt;
    auto vmax = robot.get_max_velocity(), amax = robot.get_max_acceleration(), jmax = robot.get_max_jerk();
    for (std::size_t j = 0; j < n; ++j) {
        // The powers 1, 2 and 3 stretch time without changing the shape of the motion. A speed of
        // 0.5 leaves 0.49, 0.245 and 0.1225 of the velocity, acceleration and jerk limits.
        vmax[j] *= kLimitMargin * speed;
        amax[j] *= kLimitMargin * speed * speed;
        jmax[j] *= kLimitMargin * speed * speed * speed;
    }
    double top = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
        if (m1[j] > 0.0) top = std::min(top, vmax[j] / m1[j]);
    }
    if (!std::isfinite(top)) top = 1.0;  // the joints do not move at all
    // The limits of s trade against each other (a high speed leaves less of
    // each joint's acceleration for the path's); the best of a grid of
    // trade-offs by its duration, then the profile of the best.
    double best = std::numeric_limits<double>::infinity();
    double best_v = 0.0, best_a = 0.0, best_j = 0.0;
    for (double f : {1.0, 0.85, 0.7, 0.55, 0.4, 0.25, 0.12, 0.05}) {
        const double v = f * top;
        for (double g : {0.9, 0.7, 0.5, 0.3, 0.1}) {
            double a = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < n; ++j) {
                // Joint acceleration is q' * a + q'' * v^2, so the curvature's share is taken off
                // first. With amax = 5, m2 = 2, v = 1 and m1 = 3, `a` may be at most (5 - 2) / 3 =
                // 1. A joint without slope cannot limit `a`, but it rejects the candidate if its
                // curvature alone exceeds the limit.
                if (m1[j] > 0.0) a = std::min(a, (amax[j] - m2[j] * v * v) / m1[j]);
                else if (m2[j] * v * v > amax[j]) a = -1.0;
            }
            if (!std::isfinite(a)) a = 10.0 * v;
            // Using only a share of the possible acceleration leaves jerk for the product term 3 *
            // q'' * v * a below.
            a *= g;
            if (!(a > 0.0)) continue;
            double jerk = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < n; ++j) {
                // Joint jerk is q' * jerk + 3 * q'' * v * a + q''' * v^3; this is what remains for
                // the first term. A negative remainder drops the candidate.
                const double rest = jmax[j] - m3[j] * v * v * v - 3.0 * m2[j] * v * a;
                if (m1[j] > 0.0) jerk = std::min(jerk, rest / m1[j]);
                else if (rest < 0.0) jerk = -1.0;
            }
            if (!std::isfinite(jerk)) jerk = 100.0 * v;
            if (!(jerk > 0.0)) continue;
            const double duration = rest_to_rest_duration(1.0, v, a, jerk);
            if (duration < best) {
                best = duration;
                best_v = v;
                best_a = a;
                best_j = jerk;
            }
        }
    }
    if (!std::isfinite(best)) return std::nullopt;
    otg::Input in;
    // The law is a one-dimensional motion of s from 0 to 1, the full range of the path's nodes.
    in.current_position = {0.0};
    in.target_position = {1.0};
    in.max_velocity = {best_v};
    in.max_acceleration = {best_a};
    in.max_jerk = {best_j};
    in.delta_time = delta_time;
    auto result = otg::calculate(in);
    if (!result) return std::nullopt;
    return std::move(*result);
}

// ---------------------------------------------------------------------------
Trajectory reserved_trajectory(std::size_t n, std::size_t count) {
    Trajectory trajectory(n);
    trajectory.times.reserve(count);
    trajectory.positions.reserve(count);
    trajectory.velocities.reserve(count);
    trajectory.accelerations.reserve(count);
    return trajectory;
}

void append_path_sample(Trajectory& trajectory, double t, double duration, const Config& q, const Config& first,
                        const Config& second, double speed, double acceleration) {
    const std::size_t n = q.size();
    Config velocity(n, 0.0), accel(n, 0.0);
    // The first and last samples keep zero velocity and acceleration, whatever small remainder the
    // time law reports there.
    if (t > 0.0 && t < duration) {
        for (std::size_t j = 0; j < n; ++j) {
            velocity[j] = first[j] * speed;
            // Chain rule: `speed` and `acceleration` are those of s, while `first` and `second`
            // are derivatives by s.
            accel[j] = second[j] * speed * speed + first[j] * acceleration;
        }
    }
    trajectory.times.push_back(t);
    trajectory.positions.push_back(q);
    trajectory.velocities.push_back(std::move(velocity));
    trajectory.accelerations.push_back(std::move(accel));
}

Expected<Trajectory> sample_line(ArmKinematics& kin, const TcpLine& line, const LinePath& path, const otg::Result& law,
                                 double delta_time, const SampleCheck& check) {
    const std::size_t n = kin.dof();
    const double duration = law.duration;
    // The 1e-9 absorbs rounding: 0.3 / 0.1 evaluates to slightly less than 3 and would lose a
    // sample. A duration of 1.0 at 0.3 gives four samples, 0 to 0.9, and the end is appended
    // separately, hence the one extra reserved place.
    const std::size_t count = static_cast<std::size_t>(std::floor(duration / delta_time + 1e-9)) + 1;
    Trajectory trajectory = reserved_trajectory(n, count + 1);
    Config q(n), first(n), second(n);
    Eigen::VectorXd tangent(static_cast<Eigen::Index>(n));
    std::vector<double> p(1), v(1), a(1);
    std::size_t cursor = 0;
    auto add = [&](double t) -> std::optional<PlanningError> {
        law.at_time(t, p, v, a);
        // Rounding in the time law may put s slightly outside the range of the nodes.
        const double s = std::clamp(p[0], 0.0, 1.0);
        const std::size_t k = path.interval(s, cursor);
        const double h = path.s[k + 1] - path.s[k];
        const double u = (s - path.s[k]) / h;
        // Linear between the nodes, matching the slope that line_time_law() bounds as a third
        // derivative. Inside a bridge it is replaced by the quintic's own value.
        for (std::size_t j = 0; j < n; ++j) second[j] = path.d2[k][j] + u * (path.d2[k + 1][j] - path.d2[k][j]);
        if (t <= 0.0 || t >= duration) {
            // The ends are copied from the nodes, so the trajectory starts and stops on the given
            // configurations without correction error.
            q = t <= 0.0 ? path.q.front() : path.q.back();
            std::fill(first.begin(), first.end(), 0.0);
        } else if (const auto* bridge = path.bridge_at(s)) {
            for (std::size_t j = 0; j < n; ++j) {
                q[j] = bridge->joints[j](s);
                first[j] = bridge->joints[j].first(s);
                second[j] = bridge->joints[j].second(s);
            }
        } else {
            // Cubic Hermite interpolation of the nodes, then onto the line.
            const double u2 = u * u, u3 = u2 * u;
            const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            for (std::size_t j = 0; j < n; ++j) {
                q[j] = h00 * path.q[k][j] + h10 * h * path.d1[k][j] + h01 * path.q[k + 1][j] + h11 * h * path.d1[k + 1][j];
            }
            // The interpolation only supplies a starting value close to the solution; the Newton
            // correction puts the sample on the line.
            if (!kin.correct(q, line.at(s))) {
                return failure(PlanningError::InverseKinematics, "The line has no inverse kinematics solution.");
            }
            // Relies on the factorisation that correct() has just left for this sample.
            kin.solve(line.twist(), tangent);
            for (std::size_t j = 0; j < n; ++j) first[j] = tangent[static_cast<Eigen::Index>(j)];
        }
        if (check) {
            // The check sees the final configuration, and its first error ends the sampling.
            if (auto e = check(q, t)) return e;
        }
        append_path_sample(trajectory, t, duration, q, first, second, v[0], a[0]);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (auto e = add(static_cast<double>(i) * delta_time)) return std::unexpected(*e);
    }
    if (trajectory.times.back() < duration - 1e-12) {
        if (auto e = add(duration)) return std::unexpected(*e);
    }
    trajectory.duration = duration;
    return trajectory;
}


// ---------------------------------------------------------------------------
LinePath reversed(const LinePath& path) {
    // Substituting 1 - s for s flips the sign of the odd derivatives and leaves the second
    // unchanged.
    LinePath out;
    const std::size_t m = path.s.size();
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t k = m - 1 - i;
        // The ends are written as exactly 0 and 1 rather than computed.
        out.s.push_back(i == 0 ? 0.0 : i + 1 == m ? 1.0 : 1.0 - path.s[k]);
        out.q.push_back(path.q[k]);
        Config d1 = path.d1[k], d3 = path.d3[k];
        for (double& x : d1) x = -x;
        for (double& x : d3) x = -x;
        out.d1.push_back(std::move(d1));
        out.d2.push_back(path.d2[k]);
        out.d3.push_back(std::move(d3));
    }
    for (const LinePath::Bridge& b : path.bridges) {
        // Node i becomes node m - 1 - i, so the two ends swap roles: with 10 nodes, a bridge from
        // 3 to 7 becomes one from 2 to 6.
        LinePath::Bridge r{m - 1 - b.b, m - 1 - b.a, {}};
        for (std::size_t j = 0; j < out.q.front().size(); ++j) {
            r.joints.emplace_back(out.s[r.a], out.s[r.b], out.q[r.a][j], out.d1[r.a][j], out.d2[r.a][j], out.q[r.b][j],
                                  out.d1[r.b][j], out.d2[r.b][j]);
        }
        out.bridges.push_back(std::move(r));
    }
    // Keeps the bridges in order of increasing s.
    std::reverse(out.bridges.begin(), out.bridges.end());
    return out;
}

// Plans a straight motion between the TCP pose at `q` and that pose moved by the section's offset.
// The path is followed outwards from `q`, the one known configuration; for a motion toward `q` it
// is reversed before timing, so the trajectory ends exactly at `q`.
Expected<Trajectory> plan_section(const RobotArm& arm, const Config& q, const LinearSection& section, bool toward,
                                  double delta_time, std::optional<double> tcp_speed_cutoff, const SampleCheck& check) {
    const std::size_t n = q.size();
    if (!section.offset.matrix().allFinite()) {
        return std::unexpected(failure(PlanningError::NotSupported, "The offset of a linear section is not finite."));
    }
    if (!(std::isfinite(section.speed) && section.speed > 0.0)) {
        return std::unexpected(failure(PlanningError::NotSupported,
                                       "The speed of a linear section must be positive and finite."));
    }
    const Eigen::Isometry3d pose = arm.calculate_tcp(q);
    // Multiplying from the right applies the offset in the TCP's own frame.
    const Eigen::Isometry3d other = pose * Eigen::Isometry3d(section.offset.matrix());
    const TcpLine away(pose, other);
    // Without any motion there is no path to time, so the result is a single resting sample, which
    // still has to pass the check.
    if (away.length() == 0.0 && away.angle() == 0.0) {
        Trajectory still(n);
        still.times = {0.0};
        still.positions = {q};
        still.velocities = {Config(n, 0.0)};
        still.accelerations = {Config(n, 0.0)};
        if (check) {
            if (auto e = check(q, 0.0)) return std::unexpected(*e);
        }
        return still;
    }
    // Any other value counts as no approximation.
    const LinearApproximation mode = section.approximation == LinearApproximation::NearSingularity ||
                                             section.approximation == LinearApproximation::Always
                                         ? section.approximation
                                         : LinearApproximation::Never;
    auto path = follow_line(arm, away, q, mode);
    if (!path) return std::unexpected(path.error());
    const TcpLine line = toward ? TcpLine(other, pose) : away;
    if (toward) *path = reversed(*path);
    // A section never runs faster than the robot's limits.
    double speed = std::min(section.speed, 1.0);
    auto law = line_time_law(*path, arm, delta_time, speed);
    // A cutoff that is not finite or not positive is ignored, and a pure rotation has no TCP path
    // speed to limit.
    if (law && tcp_speed_cutoff && std::isfinite(*tcp_speed_cutoff) && *tcp_speed_cutoff > 0.0 && line.length() > 0.0) {
        // The TCP moves at |p1 - p0| ds/dt on the line: the fastest ds/dt of
        // the law sets the factor (the law scales exactly with the speed).
        double fastest = 0.0;
        std::vector<double> p(1), v(1), a(1);
        for (int i = 0; i <= 256; ++i) {
            law->at_time(law->duration * i / 256.0, p, v, a);
            fastest = std::max(fastest, std::abs(v[0]));
        }
        const double tcp = fastest * line.length();
        if (tcp > *tcp_speed_cutoff) {
            // With a peak ds/dt of 2 on a 0.3 m line the TCP reaches 0.6 m/s; a cutoff of 0.3 m/s
            // halves the speed. The law is then computed again, so its limits and duration match
            // the new speed.
            speed *= *tcp_speed_cutoff / tcp;
            law = line_time_law(*path, arm, delta_time, speed);
        }
    }
    if (!law) {
        return std::unexpected(failure(PlanningError::JointLimitsExceeded,
                                       "No time parameterisation of the linear section keeps the joint limits."));
    }
    ArmKinematics kinematics(arm);
    return sample_line(kinematics, line, *path, *law, delta_time, check);
}

}  // namespace planning

}  // namespace tavrin
