// A robot compiled for collision checking: its arms' chains in a form that
// walks without allocating, the shapes of every link, and the self pairs to
// check.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "geom.hpp"

namespace tavrin {
class Robot;
class RobotArm;
struct Obstacle;
}  // namespace tavrin

namespace tavrin::collision {

struct CompiledJoint {
    Mat3 rotation;     //!< of the joint's fixed origin
    Vec3 translation;  //!< of the joint's fixed origin
    Vec3 axis;
    int axis_index{-1};  //!< 0..2 when the axis is +-x, y or z
    double axis_sign{1.0};
    int dof{-1};  //!< -1 for a fixed joint
    bool prismatic{false};
};

struct CompiledArm {
    Mat3 base_rotation;
    Vec3 base_position;
    std::vector<CompiledJoint> joints;
    std::size_t dof_offset{0};
    std::size_t dof{0};
};

struct RobotGeom {
    LocalGeom local;   //!< pose in its link's frame
    int arm{0};
    int link{0};       //!< 0 = the arm's base, i = moves with joint i
    double margin{0.0};
};

struct SelfPair {
    std::uint32_t first, second;  //!< geom indices, first < second
    double margin;
};

struct RobotModel {
    std::vector<CompiledArm> arms;
    //! Ordered by arm, then link.
    std::vector<RobotGeom> geoms;
    //! Sorted by `second`; pairs_of[k] .. pairs_of[k + 1] are those whose
    //! second geom is k.
    std::vector<SelfPair> pairs;
    std::vector<std::uint32_t> pairs_of;
    std::vector<double> lower, upper;
    std::size_t dof{0};
    //! Shape data (hulls) the geoms point to.
    std::vector<std::shared_ptr<const void>> keep;

    //! Places the geoms at joint position q (dof values) into out, link by
    //! link from each arm's base; after each geom k is placed, calls
    //! on_geom(k) and stops with true as soon as that returns true.
    template <typename F>
    bool walk(const double* q, Geom* out, F&& on_geom) const;

    //! Places every geom at joint position q (dof values) into out.
    void place_all(const double* q, Geom* out) const {
        walk(q, out, [](std::size_t) { return false; });
    }
};

//! R := R * rotation(axis of j, angle).
inline void rotate(Mat3& r, const CompiledJoint& j, double angle) {
    if (j.axis_index >= 0) {
        double s, c;
        ::sincos(angle, &s, &c);
        s *= j.axis_sign;
        const int u = (j.axis_index + 1) % 3, v = (j.axis_index + 2) % 3;
        const Vec3 cu = r.col(u), cv = r.col(v);
        r.col(u) = c * cu + s * cv;
        r.col(v) = c * cv - s * cu;
        return;
    }
    r = r * Eigen::AngleAxisd(angle, j.axis).toRotationMatrix();
}

template <typename F>
bool RobotModel::walk(const double* q, Geom* out, F&& on_geom) const {
    std::size_t k = 0;
    const std::size_t n = geoms.size();
    for (std::size_t a = 0; a < arms.size() && k < n; ++a) {
        const CompiledArm& arm = arms[a];
        Mat3 r = arm.base_rotation;
        Vec3 p = arm.base_position;
        int link = 0;
        const int ai = static_cast<int>(a);
        while (k < n && geoms[k].arm == ai && geoms[k].link == 0) {
            geoms[k].local.place(r, p, out[k]);
            if (on_geom(k++)) return true;
        }
        for (const CompiledJoint& j : arm.joints) {
            if (k >= n || geoms[k].arm != ai) break;  // no shapes further out
            p += r * j.translation;
            r = r * j.rotation;
            if (j.dof >= 0) {
                const double v = q[arm.dof_offset + static_cast<std::size_t>(j.dof)];
                if (j.prismatic) {
                    p += r * (j.axis * v);
                } else {
                    rotate(r, j, v);
                }
            }
            ++link;
            while (k < n && geoms[k].arm == ai && geoms[k].link == link) {
                geoms[k].local.place(r, p, out[k]);
                if (on_geom(k++)) return true;
            }
        }
    }
    return false;
}

//! Compiles a robot (a single arm or the arms of a robot made of several).
//! Throws TavrinError for data the checker cannot use.
std::shared_ptr<const RobotModel> compile_robot(const Robot& robot);

//! The arms of a robot, in joint order.
std::vector<std::shared_ptr<RobotArm>> arms_of(const Robot& robot);

}  // namespace tavrin::collision
