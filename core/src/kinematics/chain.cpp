/*
 * Turns a joint list into steps that move one joint at a time, and evaluates poses, Jacobians and
 * reach from them. finalize() validates the joints, settles the limits and compiles the steps, so
 * it has to run again after the joints change. walk_to_tcp() is then the shared path beneath the
 * pose, Jacobian and reach code, while link_frames() walks the raw joints. Pose and Jacobian calls
 * also fall back to the raw joints on an uncompiled chain. The seed table is held by shared
 * pointer and filled on first request, so copies of a chain use the same one.
 */
#include "chain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tavrin/error.hpp"

namespace tavrin::kinematics {
namespace {

// Rotation by angle q about the unit axis a.
inline Eigen::Matrix3d axis_rotation(const Eigen::Vector3d& a, double q) {
    double s, c;
    ::sincos(q, &s, &c);
    // Rodrigues' formula, which yields a rotation only for a unit axis; finalize() normalizes the
    // axes for this reason. For a = (0, 0, 1) and q = pi/2, s = 1 and c = 0, so the first column
    // is (0, 1, 0): x turns into y.
    const double t = 1.0 - c;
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
            // Multiplying on the right keeps the axis in the joint's own frame. The translation
            // stays as it is because the axis passes through the frame's origin.
            t.linear() = t.linear() * axis_rotation(j.axis, q);
            break;
        case JointType::Prismatic:
            // The axis is given in the joint frame, so the current rotation carries it into the
            // frame t is expressed in.
            t.translation() += t.linear() * (j.axis * q);
            break;
        case JointType::Fixed:
            break;
    }
}

// Applies joint j (origin, then motion at value q) to the frame t.
inline void apply_joint(const Joint& j, double q, Eigen::Isometry3d& t) {
    // The origin has to come first: the joint's axis and motion are defined in the frame that it
    // leads to.
    t = t * j.origin;
    apply_motion(j, q, t);
}

}  // namespace

// Counts the moving joints first, since that count sizes the tables and bounds the index check.
// Distinct indices below the count leave no gaps: with three moving joints 0, 2, 1 passes, while
// 0, 1, 3 throws. The indices need not follow chain order, so per-joint data is stored by dof and
// not by position in the chain.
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
            // Overwrites whatever index the caller left, because later code recognizes a fixed
            // joint by a negative dof.
            j.dof = -1;
            continue;
        }
        if (j.type != JointType::Revolute && j.type != JointType::Continuous &&
            j.type != JointType::Prismatic) {
            throw TavrinError("kinematics", "joint " + std::to_string(i) + " has an unknown joint type " +
                                                std::to_string(static_cast<int>(j.type)));
        }
        const double n = j.axis.norm();
        // Tested before the division below; a NaN or infinite component also makes the norm
        // non-finite and ends here.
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
    finalize_limits();
    compile();
}

void Chain::finalize_limits() {
    // With both vectors empty the chain is unlimited. If just one is empty, the size check below
    // throws, unless the chain has no degrees of freedom.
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
        // NaN needs its own test because lower > upper is false when either side is NaN. Equal
        // limits pass and pin the joint to one value; infinite ends are allowed.
        if (std::isnan(lower[i]) || std::isnan(upper[i]) || lower[i] > upper[i]) {
            throw TavrinError("kinematics", "position limits of degree of freedom " + std::to_string(d) +
                                                " are empty or invalid");
        }
    }
}

// Rebuilds all derived data from the joints, relying on finalize() having normalized the axes and
// set dof to -1 on fixed joints. The steps and the tail must be complete before compile_reach(),
// which walks them.
void Chain::compile() {
    steps_.clear();
    steps_.reserve(dof_);
    Eigen::Isometry3d pending = Eigen::Isometry3d::Identity();  // fixed joints since the last moving one
    for (const Joint& j : joints) {
        pending = pending * j.origin;
        // A fixed joint adds no step; its origin stays in pending and is folded into the next
        // moving joint. What remains after the last moving joint becomes the tail.
        if (j.dof < 0) continue;
        Step s;
        s.rotation = pending.linear();
        s.translation = pending.translation();
        s.axis = j.axis;
        s.dof = j.dof;
        s.prismatic = j.type == JointType::Prismatic;
        s.axis_index = -1;
        for (int k = 0; k < 3; ++k) {
            // The axis has unit length, so at most one component can match. The sign is not kept
            // here; walk_to_tcp() reads it from the axis.
            if (std::abs(std::abs(j.axis[k]) - 1.0) < 1e-15) s.axis_index = k;
        }
        steps_.push_back(s);
        pending.setIdentity();
    }
    tail_ = pending;
    compiled_ = true;
    // A fresh table rather than a cleared one: copies made earlier keep the seeds that belong to
    // their own joints, and the new once_flag lets seeds() fill this one.
    seeds_ = std::make_shared<SeedTable>();
    compile_reach();
    detect_closed_form();
    approximation_.reset();
    // The is_approximation_ test keeps an approximating chain from building an approximation of
    // its own.
    if (!closed_form_ && !is_approximation_) build_approximation();
}

// Points c_k, one on each axis (rotational joints: the point nearest the
// previous one; prismatic joints: the joint's origin at zero), keep their
// distances whatever the joints do, but for the travel of prismatic joints:
// the TCP stays within the sum of those distances from the shoulder.
void Chain::compile_reach() {
    shoulder_.setZero();
    reach_links_ = 0.0;
    reach_last_.setZero();
    if (dof_ == 0) return;
    std::vector<Eigen::Vector3d> axes(dof_), points(dof_);
    std::vector<double> zero(dof_, 0.0);
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    // Starting from the identity at zero positions gives axes and points in chain coordinates,
    // without the base.
    walk_to_tcp(zero.data(), r, p, axes.data(), points.data());
    auto on_axis = [&](std::size_t k, const Eigen::Vector3d& near) {
        const auto d = static_cast<std::size_t>(steps_[k].dof);
        if (steps_[k].prismatic) return points[d];
        const Eigen::Vector3d w = axes[d].normalized();
        // Projects near onto the axis line: the foot of the perpendicular, so the distance added
        // to the sum is the shortest to that axis.
        return Eigen::Vector3d(points[d] + w * w.dot(near - points[d]));
    };
    // The shoulder: on the first axis, nearest the second axis.
    const auto d0 = static_cast<std::size_t>(steps_[0].dof);
    shoulder_ = points[d0];
    if (steps_.size() > 1 && !steps_[0].prismatic) {
        const auto d1 = static_cast<std::size_t>(steps_[1].dof);
        const Eigen::Vector3d w = axes[d0].normalized(), v = axes[d1].normalized();
        const double c = w.dot(v), det = 1.0 - c * c;
        // Closest point of two lines, solved for the first. With axis z through the origin and
        // axis y through (0, 0, 0.4), c = 0 and det = 1, so the shoulder is (0, 0, 0.4). For
        // parallel axes det goes to zero and no single point is nearest, so the first joint's
        // origin is kept.
        if (det > 1e-12) {
            const Eigen::Vector3d d = points[d1] - points[d0];
            shoulder_ = points[d0] + w * ((d.dot(w) - c * d.dot(v)) / det);
        }
    }
    Eigen::Vector3d previous = shoulder_;
    for (std::size_t k = 1; k < steps_.size(); ++k) {
        const Eigen::Vector3d c = on_axis(k, previous);
        reach_links_ += (c - previous).norm();
        previous = c;
    }
    // Expressed in the last link's frame, so reach_bound() can measure from it to the TCP without
    // walking the chain.
    reach_last_ = r.transpose() * (previous - p);
}

double Chain::reach_bound() const {
    if (!compiled_ || dof_ == 0) return std::numeric_limits<double>::infinity();
    // Flange, tcp and limits are read at each call, so changing them needs no recompilation.
    double bound = reach_links_ + ((flange * tcp).translation() - reach_last_).norm();
    for (const Step& s : steps_) {
        if (!s.prismatic) continue;
        const auto i = static_cast<Eigen::Index>(s.dof);
        // The link distances were taken with prismatic joints at zero, so the largest travel away
        // from zero counts, not the width of the range: limits of -0.1 and 0.3 add 0.3. An
        // infinite limit makes the bound infinite.
        bound += std::max(std::abs(lower[i]), std::abs(upper[i]));
    }
    return bound;
}

// Walks the compiled steps from the frame (r, p): on return (r, p) is the
// last link's frame after the trailing fixed joints. Fills the world axis and
// origin point of every degree of freedom when asked.
void Chain::walk_to_tcp(const double* q, Eigen::Matrix3d& r, Eigen::Vector3d& p, Eigen::Vector3d* axes,
                        Eigen::Vector3d* points) const {
    for (const Step& s : steps_) {
        // The offset is expressed in the previous frame, so it is added before r takes on this
        // step's rotation.
        p.noalias() += r * s.translation;
        const Eigen::Matrix3d ro = r * s.rotation;
        const double v = q[s.dof];
        if (axes) {
            // Recorded before the motion is applied. A rotation leaves its own axis and the points
            // on it in place, so the values also hold afterwards.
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
            double sn, c;
            ::sincos(v, &sn, &c);
            // An axis of -1 reverses the turn by flipping the sine. For k = 2, axis (0, 0, -1) and
            // v = pi/2, sn = -1 and column 0 becomes minus the old column 1. Reading from ro lets
            // both columns be mixed without overwriting an input.
            sn *= s.axis[k];
            r.col(k) = ro.col(k);
            r.col(a) = c * ro.col(a) + sn * ro.col(b);
            r.col(b) = c * ro.col(b) - sn * ro.col(a);
        } else {
            r.noalias() = ro * axis_rotation(s.axis, v);
        }
    }
    // Uses the last moving link's rotation, so it must precede the update of r.
    p.noalias() += r * tail_.translation();
    r = r * tail_.linear();
}

Eigen::Isometry3d Chain::last_link(const double* q) const {
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    if (compiled_) {
        Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
        Eigen::Vector3d p = Eigen::Vector3d::Zero();
        walk_to_tcp(q, r, p, nullptr, nullptr);
        t.linear() = r;
        t.translation() = p;
        return t;
    }
    for (const Joint& j : joints) apply_joint(j, j.dof >= 0 ? q[j.dof] : 0.0, t);
    return t;
}

const SeedTable& Chain::seeds() const {
    static const SeedTable none;
    if (!seeds_) return none;
    // Concurrent first callers wait here until one of them has filled the table; later calls go
    // straight to the result.
    std::call_once(seeds_->built, [this] {
        SeedTable& table = *seeds_;
        const auto n = static_cast<Eigen::Index>(dof_);
        // Enough seeds that one lies near most targets, few enough to scan
        // in a few microseconds; a fixed generator: the same table each time.
        const std::size_t count = dof_ <= 6 ? 512 : 1024;
        std::mt19937_64 rng(0x5eed7ab1eu);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        table.dof = n;
        table.lower = lower;
        table.upper = upper;
        table.positions.resize(count * dof_);
        table.points.resize(count);
        table.rotations.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            double* q = table.positions.data() + k * dof_;
            for (Eigen::Index i = 0; i < n; ++i) {
                // The uniform draw needs a finite interval, so an infinite end is replaced by -pi
                // or pi: limits of -infinity and 1 are sampled from -pi to 1.
                const double lo = std::isfinite(lower[i]) ? lower[i] : -M_PI;
                const double hi = std::isfinite(upper[i]) ? upper[i] : M_PI;
                q[i] = lo + (hi - lo) * unit(rng);
            }
            const Eigen::Isometry3d t = last_link(q);
            table.points[k] = t.translation();
            table.rotations[k] = Eigen::Quaterniond(t.linear());
        }
        // Needs the finished seeds and limits. The table is passed as an argument because calling
        // seeds() from inside this call_once would enter the same flag again.
        table.stretch = farthest_flange(table);
    });
    return *seeds_;
}

// Largest distance of the flange from the shoulder: gradient ascent within
// the limits from the seeds whose flange lies farthest.
double Chain::farthest_flange(const SeedTable& table) const {
    const auto n = static_cast<Eigen::Index>(dof_);
    // With base and tcp set to identity in the copy, its TCP is the flange in chain coordinates,
    // the same coordinates as the shoulder.
    Chain flange_only = *this;
    flange_only.base.setIdentity();
    flange_only.tcp.setIdentity();
    auto distance = [&](const Vector& q) {
        return (flange_only.tcp_in_base(q.data()).translation() - shoulder_).norm();
    };
    std::vector<std::pair<double, std::size_t>> order(table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        const Eigen::Vector3d p = table.points[k] + table.rotations[k] * flange.translation();
        // Negated so that the ascending sort below puts the farthest seeds first.
        order[k] = {-(p - shoulder_).norm(), k};
    }
    const std::size_t starts = std::min<std::size_t>(4, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(starts), order.end());
    double best = 0.0;
    Matrix6X jac(6, n);
    Eigen::Isometry3d t;
    for (std::size_t s = 0; s < starts; ++s) {
        Vector q = Eigen::Map<const Vector>(table.positions.data() + order[s].second * dof_, n);
        double value = distance(q), step = 0.1;
        for (int it = 0; it < 80 && step > 1e-9; ++it) {
            flange_only.jacobian(q.data(), jac, t);
            const Eigen::Vector3d out = (t.translation() - shoulder_).normalized();
            // The linear rows projected on the outward direction give the change of distance per
            // joint. Dividing by the norm later makes step a length in joint space, whatever the
            // gradient's size.
            Vector gradient = jac.topRows<3>().transpose() * out;
            const double norm = gradient.norm();
            if (norm < 1e-14) break;
            const Vector candidate = (q + (step / norm) * gradient).cwiseMax(lower).cwiseMin(upper);
            const double v = distance(candidate);
            // Only a gain is accepted, so the distance never drops below that of the starting
            // seed. Gains lengthen the step (0.1, 0.15, 0.225) and failures cut it (0.1, 0.03);
            // about 16 failures in a row from 0.1 end the search.
            if (v > value) {
                q = candidate;
                value = v;
                step *= 1.5;
            } else {
                step *= 0.3;
            }
        }
        best = std::max(best, value);
    }
    return best;
}

Eigen::Isometry3d Chain::tcp_in_base(const double* q) const {
    if (compiled_) {
        Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
        Eigen::Vector3d p = Eigen::Vector3d::Zero();
        walk_to_tcp(q, r, p, nullptr, nullptr);
        Eigen::Isometry3d t;
        t.linear() = r;
        t.translation() = p;
        // t was declared without a value, so its bottom row must be set to (0, 0, 0, 1) before the
        // products.
        t.makeAffine();
        return t * flange * tcp;
    }
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    for (const Joint& j : joints) apply_joint(j, j.dof >= 0 ? q[j.dof] : 0.0, t);
    return t * flange * tcp;
}

// Entry 0 is the base, entry i + 1 the link after joint i, fixed joints included, and the last
// entry the flange without the tcp. Six joints give eight frames.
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
    // Writes straight into the caller's memory, which must hold 6 * dof() doubles.
    Eigen::Map<Matrix6X> jac(columns, 6, static_cast<Eigen::Index>(dof_));
    // Joint axes and points in world coordinates.
    Eigen::Vector3d axes[64];
    Eigen::Vector3d points[64];
    std::vector<Eigen::Vector3d> axes_heap, points_heap;
    Eigen::Vector3d* ax = axes;
    Eigen::Vector3d* pt = points;
    // Up to 64 degrees of freedom fit the stack arrays, which spares a heap allocation on each
    // call.
    if (dof_ > 64) {
        axes_heap.resize(dof_);
        points_heap.resize(dof_);
        ax = axes_heap.data();
        pt = points_heap.data();
    }
    if (compiled_) {
        // Starting from the base instead of the identity puts the axes and points in world
        // coordinates.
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
            // Lever arm from the axis to the TCP, tool offset included: an axis z through the
            // origin and a TCP at (0.5, 0, 0) give a linear velocity of (0, 0.5, 0) per rad/s.
            jac.block<3, 1>(0, c) = ax[d].cross(p - pt[d]);
            jac.block<3, 1>(3, c) = ax[d];
        } else {
            jac.block<3, 1>(0, c) = ax[d];
            // A prismatic joint does not turn the TCP, and the buffer may hold old values, so the
            // angular rows are cleared explicitly.
            jac.block<3, 1>(3, c).setZero();
        }
    }
}

}  // namespace tavrin::kinematics
