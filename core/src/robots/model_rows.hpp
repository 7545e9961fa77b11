// Helpers that keep the makers' tables (models_<maker>.cpp) readable.
//
// A table lists one row per joint: origin translation [m] and rotation
// (roll, pitch, yaw) [rad] from the previous joint frame, the joint axis in the
// joint's own frame, and the limits as the datasheet prints them (degrees and
// degrees per second with `deg`, radians with `rad`). A limit the datasheet does
// not state is 0; the arm derives it (see arm_model.hpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tavrin/robots/arm_model.hpp"

namespace tavrin::robots::rows {

using Vec3 = std::array<double, 3>;

constexpr double pi = std::numbers::pi;
constexpr double half_pi = std::numbers::pi / 2.0;
constexpr double to_rad = std::numbers::pi / 180.0;

//! Limits of one joint in the units of its datasheet.
struct Limits {
    double min_position;
    double max_position;
    double max_velocity;
    double max_acceleration{0.0};
    double max_jerk{0.0};
};

//! Limits printed in degrees (position [deg], velocity [deg/s], ...).
constexpr Limits deg(double min, double max, double vel, double acc = 0.0, double jerk = 0.0) {
    return {min * to_rad, max * to_rad, vel * to_rad, acc * to_rad, jerk * to_rad};
}

//! Limits printed in radians (position [rad], velocity [rad/s], ...).
constexpr Limits rad(double min, double max, double vel, double acc = 0.0, double jerk = 0.0) {
    return {min, max, vel, acc, jerk};
}

//! Limits of a linear axis printed in millimetres (position [mm], velocity [mm/s], ...).
constexpr Limits mm(double min, double max, double vel, double acc = 0.0, double jerk = 0.0) {
    return {min * 1e-3, max * 1e-3, vel * 1e-3, acc * 1e-3, jerk * 1e-3};
}

inline ArmJoint revolute(Vec3 xyz, Vec3 rpy, Vec3 axis, Limits limits) {
    ArmJoint j;
    j.type = JointType::Revolute;
    j.xyz = xyz;
    j.rpy = rpy;
    j.axis = axis;
    j.min_position = limits.min_position;
    j.max_position = limits.max_position;
    j.max_velocity = limits.max_velocity;
    j.max_acceleration = limits.max_acceleration;
    j.max_jerk = limits.max_jerk;
    return j;
}

inline ArmJoint prismatic(Vec3 xyz, Vec3 rpy, Vec3 axis, Limits limits) {
    ArmJoint j = revolute(xyz, rpy, axis, limits);
    j.type = JointType::Prismatic;
    return j;
}

//! A capsule of link `link` (0 = base) between two points of its frame [m].
inline LinkCapsule capsule(int link, Vec3 p0, Vec3 p1, double radius) {
    return {link, p0, p1, radius};
}

//! Degrees to radians, for home positions written in degrees.
inline std::vector<double> degrees(std::vector<double> values) {
    for (double& v : values) v *= to_rad;
    return values;
}

}  // namespace tavrin::robots::rows

namespace tavrin::robots::rows {

//! The common build of six-axis industrial arms: axis 1 vertical, a shoulder
//! offset, a parallel upper arm and forearm, and a spherical wrist. At zero the
//! upper arm stands vertical and the forearm points along +x.
struct Industrial6 {
    const char* model;
    const char* source;
    double cycle;     //!< controller cycle time [s]
    double c1;        //!< base plate to axis 2 height [m]
    double a1;        //!< axis 1 to axis 2 offset [m]
    double c2;        //!< upper arm: axis 2 to axis 3 [m]
    double a2;        //!< axis 3 to forearm axis offset (up at zero) [m]
    double c3;        //!< forearm: axis 3 to wrist centre, along the forearm [m]
    double c4;        //!< wrist centre to flange [m]
    std::array<Vec3, 6> axes;                   //!< joint axes (the maker's signs)
    std::array<std::array<double, 2>, 6> range; //!< position limits [deg]
    std::array<double, 6> speed;                //!< velocity limits [deg/s]
    Vec3 flange_rpy;  //!< flange frame (z out of the flange) from the axis 6 frame
    double reach;     //!< stated reach [m]
    std::array<double, 3> radius;               //!< capsule radii: base, upper arm, forearm [m]
    std::array<double, 6> home_deg{};           //!< default position [deg]
};

inline ArmModel industrial6(const Industrial6& r) {
    ArmModel m;
    m.model = r.model;
    m.source = r.source;
    m.control_rate = r.cycle;
    const std::array<Vec3, 6> xyz = {Vec3{0, 0, r.c1}, Vec3{r.a1, 0, 0}, Vec3{0, 0, r.c2},
                                     Vec3{0, 0, r.a2}, Vec3{r.c3, 0, 0}, Vec3{r.c4, 0, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
        m.joints.push_back(revolute(xyz[i], {0, 0, 0}, r.axes[i],
                                    deg(r.range[i][0], r.range[i][1], r.speed[i])));
    }
    m.flange_xyz = {0, 0, 0};
    m.flange_rpy = r.flange_rpy;
    m.home = degrees({r.home_deg.begin(), r.home_deg.end()});
    m.reach = r.reach;
    const double rb = r.radius[0], ra = r.radius[1], rf = r.radius[2];
    // The capsules of links that are not neighbours stay clear of each other
    // at zero: the base ends below the upper arm, the forearm tube starts
    // clear of the upper arm and ends clear of the flange.
    const double base_top = std::max(0.02, std::min(0.55 * r.c1, r.c1 - rb - ra - 0.01));
    const double clear = ra + rf + 0.01;
    const double fore_start =
        std::max(0.3 * r.c3, std::sqrt(std::max(0.0, clear * clear - r.a2 * r.a2)));
    // The wrist: the flange is a disc of half the forearm's radius at the
    // flange face. The maker's axis-5 range is where the flange clears the
    // forearm, so the forearm tube ends where it clears the flange disc at the
    // limit of axis 5 (by 5 mm), and no further back than its start.
    const double flange_radius = 0.5 * rf, flange_back = 0.15 * r.c4;
    const double bend = std::min(std::max(std::abs(r.range[4][0]), std::abs(r.range[4][1])), 180.0) * to_rad;
    auto clearance = [&](double back) {  // forearm end `back` behind the wrist centre
        double least = 1e9;
        for (int k = 0; k <= 20; ++k) {
            const double t = r.c4 - flange_back * k / 20.0;
            least = std::min(least, std::sqrt(t * t + 2.0 * t * back * std::cos(bend) + back * back));
        }
        return least - rf - flange_radius;
    };
    double fore_back = rf;
    while (fore_back < r.c3 - fore_start && clearance(fore_back) < 0.005) fore_back += 0.001;
    m.capsules = {
        capsule(0, {0, 0, 0}, {0, 0, base_top}, rb),
        capsule(1, {0, 0, -0.3 * r.c1}, {r.a1, 0, 0}, 0.9 * rb),
        capsule(2, {0, 0, 0}, {0, 0, r.c2}, ra),
        capsule(3, {-0.12 * r.c3, 0, 0}, {fore_start, 0, r.a2}, 1.05 * rf),
        capsule(4, {fore_start, 0, 0}, {r.c3 - fore_back, 0, 0}, rf),
        capsule(5, {0, 0, 0}, {0.3 * r.c4, 0, 0}, 0.8 * rf),
        capsule(6, {-flange_back, 0, 0}, {0, 0, 0}, flange_radius),
    };
    return m;
}

}  // namespace tavrin::robots::rows
