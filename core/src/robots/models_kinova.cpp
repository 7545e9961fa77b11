// Kinova Gen3 (7 DoF).
//
// Kinematics from the maker's published description of the Gen3 7-DoF arm
// (user guide, "Kinematics" and the joint frames of its robot description):
// joints 1, 3, 5 and 7 turn without limit (continuous joints, with the
// window of two turns each way that every arm gives them), joints 2, 4 and 6 have the ranges
// of the user guide. Speeds: 1.3963 rad/s for the large actuators (joints
// 1-4), 1.2218 rad/s for the small ones (joints 5-7). 1 kHz low-level cycle.
#include "model_tables.hpp"

namespace tavrin::robots {

using namespace rows;

std::vector<ArmModel> kinova_models() {
    auto continuous = [&](Vec3 xyz, Vec3 rpy, double vel) {
        ArmJoint j = revolute(xyz, rpy, {0, 0, 1}, rad(-2 * pi, 2 * pi, vel));
        j.type = JointType::Continuous;
        return j;
    };
    ArmModel m;
    m.model = "KinovaGen37DoF";
    m.source = "Kinova Gen3 user guide (7-DoF arm): joint frames, ranges and actuator speeds";
    m.control_rate = 0.001;
    // clang-format off
    m.joints = {
        //          origin xyz [m]                  rpy [rad]          axis       limits [rad, rad/s]
        continuous({0, 0, 0.15643},             {pi, 0, 0},          1.3963),
        revolute(  {0, 0.005375, -0.12838},     {half_pi, 0, 0},   {0, 0, 1}, rad(-2.41, 2.41, 1.3963)),
        continuous({0, -0.21038, -0.006375},    {-half_pi, 0, 0},    1.3963),
        revolute(  {0, 0.006375, -0.21038},     {half_pi, 0, 0},   {0, 0, 1}, rad(-2.66, 2.66, 1.3963)),
        continuous({0, -0.20843, -0.006375},    {-half_pi, 0, 0},    1.2218),
        revolute(  {0, 0.00017505, -0.10593},   {half_pi, 0, 0},   {0, 0, 1}, rad(-2.23, 2.23, 1.2218)),
        continuous({0, -0.10593, -0.00017505},  {-half_pi, 0, 0},    1.2218),
    };
    // clang-format on
    m.flange_xyz = {0, 0, -0.061525};
    m.flange_rpy = {pi, 0, 0};
    // The "Home" position of the Kinova web application.
    m.home = degrees({0, 15, 180, -130, 0, 55, 90});
    m.reach = 0.902;
    m.capsules = {
        capsule(0, {0, 0, 0}, {0, 0, 0.12}, 0.06),
        capsule(1, {0, 0, 0}, {0, 0, -0.12}, 0.055),
        capsule(2, {0, 0, 0}, {0, -0.19, 0}, 0.055),
        capsule(3, {0, 0, 0}, {0, 0, -0.19}, 0.055),
        capsule(4, {0, 0, 0}, {0, -0.19, 0}, 0.05),
        capsule(5, {0, 0, 0}, {0, 0, -0.09}, 0.045),
        capsule(6, {0, 0, 0}, {0, -0.09, 0}, 0.045),
        capsule(7, {0, 0, 0}, {0, 0, -0.05}, 0.045),
    };
    return {m};
}

}  // namespace tavrin::robots
