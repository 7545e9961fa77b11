// Closed-form inverse kinematics of six-joint arms of two kinds: a spherical
// wrist with parallel second and third axes (most industrial arms), and
// parallel axes 2 to 4 with an offset wrist whose last two axes meet
// (collaborative arms of the UR kind).
//
// Spherical wrist:
// With the joint axes and points at the zero position (product of
// exponentials: T(q) = E1(q1) ... E6(q6) T(0)), the wrist centre moves with
// the first three joints only:
// - q1: the wrist centre's coordinate along the (parallel) axes 2 and 3,
//   measured from axis 1, is fixed by the geometry: a cos q1 + b sin q1 = k.
// - q2, q3: a planar two-link problem in the plane normal to axes 2 and 3.
// - q4, q5, q6: the remaining rotation about three axes through one point
//   (rotation of axis 6 onto its target direction by axes 4 and 5, then the
//   angle about axis 6).
// Offset wrist: the point where axes 5 and 6 meet moves with the first four
// joints only; q1 as above from that point; q5 from the component of axis 6
// along the parallel axes; the sum of q2..q4 and q6 from the remaining
// rotation; q2, q3 from the planar problem with the last link's part
// removed, q4 from the sum.
// Five joints, axes 2 to 4 parallel (a planar shoulder, elbow and wrist
// turned about axis 1, as on palletizing arms): as the offset wrist without
// its fifth joint. q1 from a point on the last axis; the last axis with joint
// 1 undone must keep its component along the parallel axes (else the pose is
// out of the arm's reach), its turn about them gives the sum of q2..q4, the
// remaining rotation the last joint; q2, q3 from the planar problem.
// Up to 2 x 2 x 2 solutions (five joints: 2 x 2); poses with the wrist point
// on axis 1 (shoulder singularity) give none, and the caller falls back to
// the numerical solver.
#include <algorithm>
#include <cmath>

#include "chain.hpp"

namespace tavrin::kinematics {
namespace {

constexpr double geometry_tolerance = 1e-9;

// Rotation of x by angle t about the unit axis w (Rodrigues).
inline Eigen::Vector3d rotate(const Eigen::Vector3d& w, double t, const Eigen::Vector3d& x) {
    const double c = std::cos(t), s = std::sin(t);
    return x * c + w.cross(x) * s + w * (w.dot(x) * (1.0 - c));
}

inline Eigen::Matrix3d rotation(const Eigen::Vector3d& w, double t) {
    return Eigen::AngleAxisd(t, w).toRotationMatrix();
}

// Angle t with R(w, t) p = q for the parts of p and q normal to w.
inline double angle_about(const Eigen::Vector3d& w, const Eigen::Vector3d& p, const Eigen::Vector3d& q) {
    const Eigen::Vector3d pp = p - w * w.dot(p), qq = q - w * w.dot(q);
    return std::atan2(w.dot(pp.cross(qq)), pp.dot(qq));
}

// Solutions of a cos t + b sin t = k; returns how many (0 or 2, a double root
// counts twice).
inline int cos_sin_equation(double a, double b, double k, double out[2]) {
    const double r = std::hypot(a, b);
    if (r < 1e-12) return 0;
    double c = k / r;
    if (c > 1.0 + 1e-9 || c < -1.0 - 1e-9) return 0;
    c = std::clamp(c, -1.0, 1.0);
    const double base = std::atan2(b, a), spread = std::acos(c);
    out[0] = base + spread;
    out[1] = base - spread;
    return 2;
}

// Distance of point x from the line through p along the unit vector w.
inline double line_distance(const Eigen::Vector3d& x, const Eigen::Vector3d& p, const Eigen::Vector3d& w) {
    const Eigen::Vector3d d = x - p;
    return (d - w * w.dot(d)).norm();
}

}  // namespace

// Point of the line (p, w) closest to the line (q, v); false when parallel.
bool closest_point(const Eigen::Vector3d& p, const Eigen::Vector3d& w, const Eigen::Vector3d& q,
                   const Eigen::Vector3d& v, Eigen::Vector3d& out) {
    const double c = w.dot(v), det = 1.0 - c * c;
    if (det < 1e-12) return false;
    const Eigen::Vector3d d = q - p;
    const double t = (d.dot(w) - c * d.dot(v)) / det;
    out = p + w * t;
    return true;
}

void Chain::detect_closed_form() {
    closed_form_ = 0;
    if ((dof_ != 6 && dof_ != 5) || steps_.size() != dof_) return;
    // Degrees of freedom in chain order (the closed form counts joints from
    // the base).
    for (std::size_t i = 0; i < dof_; ++i) {
        if (steps_[i].prismatic || steps_[i].dof != static_cast<int>(i)) return;
    }
    // Axes and points at the zero position, in chain coordinates.
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    walk_to_tcp(zero, r, p, zero_axis_, zero_point_);
    zero_link_.linear() = r;
    zero_link_.translation() = p;
    zero_link_.makeAffine();
    for (auto& a : zero_axis_) a.normalize();
    const Eigen::Vector3d* w = zero_axis_;
    const Eigen::Vector3d* pt = zero_point_;
    auto parallel = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
        return a.cross(b).norm() < geometry_tolerance;
    };
    auto apart = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b) { return a.cross(b).norm() > 1e-6; };
    // Axes 2 and 3 parallel, axis 1 not parallel to them.
    if (!parallel(w[1], w[2]) || !apart(w[0], w[1])) return;
    if (dof_ == 5) {
        // Axes 2 to 4 parallel, the last one not.
        if (parallel(w[1], w[3]) && apart(w[3], w[4])) {
            wrist_centre_ = pt[4];
            closed_form_ = 3;
        }
        return;
    }
    if (apart(w[3], w[4]) && apart(w[4], w[5]) && !parallel(w[1], w[3])) {
        // Spherical wrist: axes 4, 5 and 6 through one point.
        Eigen::Vector3d centre;
        if (closest_point(pt[3], w[3], pt[4], w[4], centre) &&
            line_distance(centre, pt[4], w[4]) < geometry_tolerance &&
            line_distance(centre, pt[5], w[5]) < geometry_tolerance) {
            wrist_centre_ = centre;
            closed_form_ = 1;
        }
        return;
    }
    if (parallel(w[1], w[3]) && apart(w[3], w[4]) && apart(w[4], w[5])) {
        // Offset wrist: axes 5 and 6 meet.
        Eigen::Vector3d meet;
        if (closest_point(pt[4], w[4], pt[5], w[5], meet) &&
            line_distance(meet, pt[5], w[5]) < geometry_tolerance) {
            wrist_centre_ = meet;
            closed_form_ = 2;
        }
    }
}

void Chain::build_approximation() {
    if (dof_ != 6 || steps_.size() != dof_) return;
    for (std::size_t i = 0; i < dof_; ++i) {
        if (steps_[i].prismatic || steps_[i].dof != static_cast<int>(i)) return;
    }
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    Eigen::Vector3d w[6], pt[6];
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    walk_to_tcp(zero, r, p, w, pt);
    for (auto& a : w) a.normalize();
    // Axes 2 and 3 parallel, axes 4 and 5 meeting, axis 6 apart from axis 5.
    if (w[1].cross(w[2]).norm() > geometry_tolerance || w[0].cross(w[1]).norm() < 1e-6) return;
    if (w[3].cross(w[4]).norm() < 1e-6 || w[4].cross(w[5]).norm() < 1e-6) return;
    Eigen::Vector3d meet;
    if (!closest_point(pt[3], w[3], pt[4], w[4], meet) || line_distance(meet, pt[4], w[4]) > geometry_tolerance) return;
    // The sixth axis through the meeting point: its origin moves by d.
    const Eigen::Vector3d d = meet + w[5] * w[5].dot(pt[5] - meet) - pt[5];
    Chain approx;
    approx.is_approximation_ = true;
    Eigen::Matrix3d before = Eigen::Matrix3d::Identity();  // frame the step's translation is in, at zero
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        const Step& s = steps_[k];
        Joint j;
        j.type = JointType::Revolute;
        j.origin.linear() = s.rotation;
        j.origin.translation() = s.translation;
        if (k == 5) j.origin.translation() += before.transpose() * d;
        j.axis = s.axis;
        j.dof = s.dof;
        approx.joints.push_back(j);
        before = before * s.rotation;
    }
    Joint tail;
    tail.type = JointType::Fixed;
    tail.origin = tail_;
    approx.joints.push_back(tail);
    approx.lower = lower;
    approx.upper = upper;
    approx.finalize();
    if (approx.has_closed_form()) approximation_ = std::make_shared<const Chain>(std::move(approx));
}

int closed_form_solutions(const Chain& chain, const Eigen::Isometry3d& target, Eigen::Matrix<double, 6, 8>& out) {
    if (chain.closed_form_ == 0) return -1;
    const Eigen::Vector3d* w = chain.zero_axis_;
    const Eigen::Vector3d* pt = chain.zero_point_;
    // Target of the last link (before flange and TCP) in chain coordinates.
    const Eigen::Isometry3d link = chain.base.inverse() * target * (chain.flange * chain.tcp).inverse();
    // Wrist centre: fixed in the last link's frame.
    const Eigen::Vector3d centre_in_link = chain.zero_link_.inverse() * chain.wrist_centre_;
    const Eigen::Vector3d c_target = link * centre_in_link;
    const Eigen::Vector3d& c0 = chain.wrist_centre_;
    const Eigen::Vector3d u = w[1];
    const double s3 = w[2].dot(u) > 0.0 ? 1.0 : -1.0;
    // Rotation of the wrist (axes 4 to 6) relative to the zero position:
    // R_target = R1 R2 R3 R456 R0.
    const Eigen::Matrix3d r_goal = link.linear() * chain.zero_link_.linear().transpose();

    // q1: (R1^T (c_target - p1)) . u = (c0 - p1) . u
    const Eigen::Vector3d v = c_target - pt[0];
    const double wv = w[0].dot(v), wu = w[0].dot(u);
    const double a = v.dot(u) - wv * wu;
    const double b = -w[0].cross(v).dot(u);
    const double k = (c0 - pt[0]).dot(u) - wv * wu;
    double q1s[2];
    if (cos_sin_equation(a, b, k, q1s) == 0) return 0;

    // Basis of the plane normal to u for the planar two-link problem.
    const Eigen::Vector3d e1 = u.unitOrthogonal();
    const Eigen::Vector3d e2 = u.cross(e1);
    auto planar = [&](const Eigen::Vector3d& x) { return Eigen::Vector2d(x.dot(e1), x.dot(e2)); };
    // Planar two links: R(phi2) (B + R(phi3) A) = C; writes (phi2, phi3)
    // pairs, returns how many.
    auto two_links = [](const Eigen::Vector2d& pa, const Eigen::Vector2d& pb, const Eigen::Vector2d& pc,
                        double phi2[2], double phi3[2]) {
        // |R(phi3) A + B| = |C|  ->  B . R(phi3) A = (|C|^2 - |A|^2 - |B|^2) / 2
        const double ca = pb.dot(pa), cb = pb.y() * pa.x() - pb.x() * pa.y();
        const double ck = 0.5 * (pc.squaredNorm() - pa.squaredNorm() - pb.squaredNorm());
        if (cos_sin_equation(ca, cb, ck, phi3) == 0) return 0;
        for (int i = 0; i < 2; ++i) {
            const double c = std::cos(phi3[i]), s = std::sin(phi3[i]);
            const Eigen::Vector2d m(pa.x() * c - pa.y() * s + pb.x(), pa.x() * s + pa.y() * c + pb.y());
            phi2[i] = std::atan2(m.x() * pc.y() - m.y() * pc.x(), m.dot(pc));
        }
        return 2;
    };
    const Eigen::Vector2d pb = planar(pt[2] - pt[1]);  // axis 3 from axis 2

    int count = 0;
    if (chain.closed_form_ == 1) {
        const Eigen::Vector2d pa = planar(c0 - pt[2]);  // wrist centre from axis 3
        for (double q1 : q1s) {
            // Wrist centre with joint 1 undone.
            const Eigen::Vector3d c1 = pt[0] + rotate(w[0], -q1, v);
            double phi2[2], phi3[2];
            if (two_links(pa, pb, planar(c1 - pt[1]), phi2, phi3) == 0) continue;
            for (int e = 0; e < 2; ++e) {
                const double q2 = phi2[e], q3 = s3 * phi3[e];
                // Wrist: R456 = (R1 R2 R3)^T R_goal.
                const Eigen::Matrix3d r123 = rotation(w[0], q1) * rotation(w[1], q2) * rotation(w[2], q3);
                const Eigen::Matrix3d r456 = r123.transpose() * r_goal;
                // Axes 4 and 5 turn axis 6 onto its goal direction: R4 R5 w6 = g.
                const Eigen::Vector3d g = r456 * w[5];
                const Eigen::Vector3d& w4 = w[3];
                const Eigen::Vector3d& w5 = w[4];
                const Eigen::Vector3d& p = w[5];
                const double c45 = w4.dot(w5);
                const double den = c45 * c45 - 1.0;
                const double alpha = (c45 * w5.dot(p) - w4.dot(g)) / den;
                const double beta = (c45 * w4.dot(g) - w5.dot(p)) / den;
                const Eigen::Vector3d n = w4.cross(w5);
                const double gamma2 =
                    (p.squaredNorm() - alpha * alpha - beta * beta - 2.0 * alpha * beta * c45) / n.squaredNorm();
                if (gamma2 < -1e-9) continue;
                const double gamma = std::sqrt(std::max(gamma2, 0.0));
                for (double sign : {1.0, -1.0}) {
                    const Eigen::Vector3d z = alpha * w4 + beta * w5 + sign * gamma * n;
                    const double q5 = angle_about(w5, p, z);
                    const double q4 = angle_about(w4, z, g);
                    // q6 from a direction normal to axis 6.
                    const Eigen::Vector3d x = w[5].unitOrthogonal();
                    const Eigen::Vector3d x_goal = (rotation(w4, q4) * rotation(w5, q5)).transpose() * r456 * x;
                    const double q6 = angle_about(w[5], x, x_goal);
                    out.col(count++) << q1, q2, q3, q4, q5, q6;
                }
            }
        }
        return count;
    }

    const double s4 = w[3].dot(u) > 0.0 ? 1.0 : -1.0;
    const Eigen::Vector2d pa = planar(pt[3] - pt[2]);  // axis 4 from axis 3
    const Eigen::Vector2d pd = planar(c0 - pt[3]);     // wrist point from axis 4
    if (chain.closed_form_ == 3) {
        // Five joints: R_goal = R1 R(u, theta) R5 with theta = q2 + s3 q3 + s4 q4.
        const Eigen::Vector3d& w5 = w[4];
        const Eigen::Vector3d x = w5.unitOrthogonal();
        for (double q1 : q1s) {
            const Eigen::Matrix3d m = rotation(w[0], q1).transpose() * r_goal;
            const Eigen::Vector3d g5 = m * w5;  // the last axis with joint 1 undone
            if (std::abs(g5.dot(u) - w5.dot(u)) > 1e-6) continue;  // a tilt the arm cannot take
            const double theta = angle_about(u, w5, g5);
            const Eigen::Vector3d x_goal = rotation(u, theta).transpose() * m * x;
            const double q5 = angle_about(w5, x, x_goal);
            const Eigen::Vector3d c1 = pt[0] + rotate(w[0], -q1, v);
            const double ct = std::cos(theta), st = std::sin(theta);
            const Eigen::Vector2d rd(pd.x() * ct - pd.y() * st, pd.x() * st + pd.y() * ct);
            double phi2[2], phi3[2];
            if (two_links(pa, pb, planar(c1 - pt[1]) - rd, phi2, phi3) == 0) continue;
            for (int e = 0; e < 2; ++e) {
                const double phi4 = theta - phi2[e] - phi3[e];
                out.col(count++) << q1, phi2[e], s3 * phi3[e], s4 * phi4, q5, 0.0;
            }
        }
        return count;
    }

    // Offset wrist: R_goal = R1 R(u, theta) R5 R6 with theta = q2 + s3 q3 + s4 q4.
    const Eigen::Vector3d& w5 = w[4];
    const Eigen::Vector3d& w6 = w[5];
    for (double q1 : q1s) {
        const Eigen::Matrix3d m = rotation(w[0], q1).transpose() * r_goal;
        const Eigen::Vector3d g6 = m * w6;  // axis 6 with joint 1 undone
        // q5: (R5 w6) . u = g6 . u
        const double w5x = w5.dot(w6), w5u = w5.dot(u);
        double q5s[2];
        if (cos_sin_equation(w6.dot(u) - w5x * w5u, w5.cross(w6).dot(u), g6.dot(u) - w5x * w5u, q5s) == 0) {
            continue;
        }
        const Eigen::Vector3d c1 = pt[0] + rotate(w[0], -q1, v);
        const Eigen::Vector2d pc = planar(c1 - pt[1]);
        for (double q5 : q5s) {
            const Eigen::Vector3d y = rotate(w5, q5, w6);
            if ((y - u * u.dot(y)).norm() < 1e-9) continue;  // axis 6 along the parallel axes
            const double theta = angle_about(u, y, g6);
            const Eigen::Vector3d x = w6.unitOrthogonal();
            const Eigen::Vector3d x_goal = (rotation(u, theta) * rotation(w5, q5)).transpose() * m * x;
            const double q6 = angle_about(w6, x, x_goal);
            // Position: R(phi2) (B + R(phi3) A) = C - R(theta) D.
            const double ct = std::cos(theta), st = std::sin(theta);
            const Eigen::Vector2d rd(pd.x() * ct - pd.y() * st, pd.x() * st + pd.y() * ct);
            double phi2[2], phi3[2];
            if (two_links(pa, pb, pc - rd, phi2, phi3) == 0) continue;
            for (int e = 0; e < 2; ++e) {
                const double phi4 = theta - phi2[e] - phi3[e];
                out.col(count++) << q1, phi2[e], s3 * phi3[e], s4 * phi4, q5, q6;
            }
        }
    }
    return count;
}

}  // namespace tavrin::kinematics
