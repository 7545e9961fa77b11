#include "chain.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "tavrin/error.hpp"

namespace tavrin::kinematics {
namespace {

// Rotation by angle q about the unit axis a.
inline Eigen::Matrix3d axis_rotation(const Eigen::Vector3d& a, double q) {
    const double c = std::cos(q), s = std::sin(q), t = 1.0 - c;
    Eigen::Matrix3d r;
    r << t * a.x() * a.x() + c, t * a.x() * a.y() - s * a.z(), t * a.x() * a.z() + s * a.y(),
        t * a.x() * a.y() + s * a.z(), t * a.y() * a.y() + c, t * a.y() * a.z() - s * a.x(),
        t * a.x() * a.z() - s * a.y(), t * a.y() * a.z() + s * a.x(), t * a.z() * a.z() + c;
    return r;
}

// Applies the motion (without the origin) of joint j at value q to t.
inline void apply_motion(const Joint& j, double q, Eigen::Isometry3d& t) {
    switch (j.type) {
        case JointType::Revolute:
        case JointType::Continuous:
            t.linear() = t.linear() * axis_rotation(j.axis, q);
            break;
        case JointType::Prismatic:
            t.translation() += t.linear() * (j.axis * q);
            break;
        case JointType::Fixed:
            break;
    }
}

// Applies joint j (origin, then motion at value q) to the frame t.
inline void apply_joint(const Joint& j, double q, Eigen::Isometry3d& t) {
    t = t * j.origin;
    apply_motion(j, q, t);
}

}  // namespace

void Chain::finalize() {
    std::size_t moving = 0;
    for (const Joint& j : joints) moving += j.type != JointType::Fixed ? 1 : 0;
    dof_ = moving;
    rotational_.assign(dof_, true);
    continuous_.assign(dof_, false);
    std::vector<bool> seen(dof_, false);
    for (std::size_t i = 0; i < joints.size(); ++i) {
        Joint& j = joints[i];
        if (j.type == JointType::Fixed) {
            j.dof = -1;
            continue;
        }
        if (j.type != JointType::Revolute && j.type != JointType::Continuous &&
            j.type != JointType::Prismatic) {
            throw TavrinError("kinematics", "joint " + std::to_string(i) + " has an unknown joint type " +
                                                std::to_string(static_cast<int>(j.type)));
        }
        const double n = j.axis.norm();
        if (!std::isfinite(n) || n < 1e-12) {
            throw TavrinError("kinematics", "joint " + std::to_string(i) +
                                                " has a zero or invalid axis");
        }
        if (!j.origin.matrix().allFinite()) {
            throw TavrinError("kinematics", "joint " + std::to_string(i) + " has an origin that is not finite");
        }
        j.axis /= n;
        if (j.dof < 0 || static_cast<std::size_t>(j.dof) >= dof_ || seen[static_cast<std::size_t>(j.dof)]) {
            throw TavrinError("kinematics", "joint " + std::to_string(i) + " moves degree of freedom " +
                                                std::to_string(j.dof) + ", which is out of range or taken (" +
                                                std::to_string(dof_) + " degrees of freedom)");
        }
        const auto d = static_cast<std::size_t>(j.dof);
        seen[d] = true;
        rotational_[d] = j.type != JointType::Prismatic;
        continuous_[d] = j.type == JointType::Continuous;
    }
    if (lower.size() == 0 && upper.size() == 0) {
        lower = Vector::Constant(static_cast<Eigen::Index>(dof_), -std::numeric_limits<double>::infinity());
        upper = Vector::Constant(static_cast<Eigen::Index>(dof_), std::numeric_limits<double>::infinity());
    }
    if (static_cast<std::size_t>(lower.size()) != dof_ || static_cast<std::size_t>(upper.size()) != dof_) {
        throw TavrinError("kinematics", "position limits have " + std::to_string(lower.size()) + " / " +
                                            std::to_string(upper.size()) + " values, the chain has " +
                                            std::to_string(dof_) + " degrees of freedom");
    }
    for (std::size_t d = 0; d < dof_; ++d) {
        const auto i = static_cast<Eigen::Index>(d);
        if (std::isnan(lower[i]) || std::isnan(upper[i]) || lower[i] > upper[i]) {
            throw TavrinError("kinematics", "position limits of degree of freedom " + std::to_string(d) +
                                                " are empty or invalid");
        }
    }
    compile();
}

void Chain::compile() {
    steps_.clear();
    steps_.reserve(dof_);
    Eigen::Isometry3d pending = Eigen::Isometry3d::Identity();  // fixed joints since the last moving one
    for (const Joint& j : joints) {
        pending = pending * j.origin;
        if (j.dof < 0) continue;
        Step s;
        s.rotation = pending.linear();
        s.translation = pending.translation();
        s.axis = j.axis;
        s.dof = j.dof;
        s.prismatic = j.type == JointType::Prismatic;
        s.axis_index = -1;
        for (int k = 0; k < 3; ++k) {
            if (std::abs(std::abs(j.axis[k]) - 1.0) < 1e-15) s.axis_index = k;
        }
        steps_.push_back(s);
        pending.setIdentity();
    }
    tail_ = pending;
    compiled_ = true;
    detect_closed_form();
}

// Walks the compiled steps from the frame (r, p): on return (r, p) is the
// last link's frame after the trailing fixed joints. Fills the world axis and
// origin point of every degree of freedom when asked.
void Chain::walk_to_tcp(const double* q, Eigen::Matrix3d& r, Eigen::Vector3d& p, Eigen::Vector3d* axes,
                        Eigen::Vector3d* points) const {
    for (const Step& s : steps_) {
        p.noalias() += r * s.translation;
        const Eigen::Matrix3d ro = r * s.rotation;
        const double v = q[s.dof];
        if (axes) {
            axes[s.dof].noalias() = ro * s.axis;
            points[s.dof] = p;
        }
        if (s.prismatic) {
            r = ro;
            p.noalias() += ro * (s.axis * v);
            continue;
        }
        if (s.axis_index >= 0) {
            // Rotation about a coordinate axis (sign in the axis): two columns mix.
            const int k = s.axis_index;
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            const double c = std::cos(v), sn = std::sin(v) * s.axis[k];
            r.col(k) = ro.col(k);
            r.col(a) = c * ro.col(a) + sn * ro.col(b);
            r.col(b) = c * ro.col(b) - sn * ro.col(a);
        } else {
            r.noalias() = ro * axis_rotation(s.axis, v);
        }
    }
    p.noalias() += r * tail_.translation();
    r = r * tail_.linear();
}

Eigen::Isometry3d Chain::tcp_in_base(const double* q) const {
    if (compiled_) {
        Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
        Eigen::Vector3d p = Eigen::Vector3d::Zero();
        walk_to_tcp(q, r, p, nullptr, nullptr);
        Eigen::Isometry3d t;
        t.linear() = r;
        t.translation() = p;
        t.makeAffine();
        return t * flange * tcp;
    }
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    for (const Joint& j : joints) apply_joint(j, j.dof >= 0 ? q[j.dof] : 0.0, t);
    return t * flange * tcp;
}

std::vector<Eigen::Isometry3d> Chain::link_frames(const double* q) const {
    std::vector<Eigen::Isometry3d> out;
    out.reserve(joints.size() + 2);
    Eigen::Isometry3d t = base;
    out.push_back(t);
    for (const Joint& j : joints) {
        apply_joint(j, j.dof >= 0 ? q[j.dof] : 0.0, t);
        out.push_back(t);
    }
    out.push_back(t * flange);
    return out;
}

void Chain::jacobian(const double* q, Matrix6X& jac, Eigen::Isometry3d& tcp_world) const {
    jac.resize(6, static_cast<Eigen::Index>(dof_));
    jacobian(q, jac.data(), tcp_world);
}

void Chain::jacobian(const double* q, double* columns, Eigen::Isometry3d& tcp_world) const {
    Eigen::Map<Matrix6X> jac(columns, 6, static_cast<Eigen::Index>(dof_));
    // Joint axes and points in world coordinates.
    Eigen::Vector3d axes[64];
    Eigen::Vector3d points[64];
    std::vector<Eigen::Vector3d> axes_heap, points_heap;
    Eigen::Vector3d* ax = axes;
    Eigen::Vector3d* pt = points;
    if (dof_ > 64) {
        axes_heap.resize(dof_);
        points_heap.resize(dof_);
        ax = axes_heap.data();
        pt = points_heap.data();
    }
    if (compiled_) {
        Eigen::Matrix3d r = base.linear();
        Eigen::Vector3d p = base.translation();
        walk_to_tcp(q, r, p, ax, pt);
        Eigen::Isometry3d t;
        t.linear() = r;
        t.translation() = p;
        t.makeAffine();
        tcp_world = t * flange * tcp;
    } else {
        Eigen::Isometry3d t = base;
        for (const Joint& j : joints) {
            t = t * j.origin;
            if (j.dof < 0) continue;
            ax[j.dof] = t.linear() * j.axis;
            pt[j.dof] = t.translation();
            apply_motion(j, q[j.dof], t);
        }
        tcp_world = t * flange * tcp;
    }
    const Eigen::Vector3d p = tcp_world.translation();
    for (std::size_t d = 0; d < dof_; ++d) {
        const auto c = static_cast<Eigen::Index>(d);
        if (rotational_[d]) {
            jac.block<3, 1>(0, c) = ax[d].cross(p - pt[d]);
            jac.block<3, 1>(3, c) = ax[d];
        } else {
            jac.block<3, 1>(0, c) = ax[d];
            jac.block<3, 1>(3, c).setZero();
        }
    }
}

}  // namespace tavrin::kinematics
