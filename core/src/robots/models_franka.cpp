// Franka Emika Panda.
//
// Kinematics: the maker's modified (Craig) Denavit-Hartenberg parameters
// ("Robot and interface specs", Franka Control Interface
// documentation), one joint frame per DH frame: origin (a, -d sin(alpha),
// d cos(alpha)), rotation Rx(alpha), motion about z. The flange sits 0.107 m
// along the last z axis. Position, velocity, acceleration and jerk limits from
// the same page (joint space limits); the control interface runs at 1 kHz.
#include "model_tables.hpp"

namespace tavrin::robots {

using namespace rows;

std::vector<ArmModel> franka_models() {
    ArmModel m;
    m.model = "FrankaPanda";
    m.source = "Franka Emika Panda, Robot and interface specs (FCI docs): DH parameters, joint space limits";
    m.control_rate = 0.001;
    // clang-format off
    m.joints = {
        //        origin xyz [m]          rpy [rad]           axis       min [rad] max [rad]  vel [rad/s] acc [rad/s2] jerk [rad/s3]
        revolute({0, 0, 0.333},        {0, 0, 0},          {0, 0, 1}, rad(-2.8973, 2.8973, 2.1750, 15.0, 7500)),
        revolute({0, 0, 0},            {-half_pi, 0, 0},   {0, 0, 1}, rad(-1.7628, 1.7628, 2.1750, 7.5, 3750)),
        revolute({0, -0.316, 0},       {half_pi, 0, 0},    {0, 0, 1}, rad(-2.8973, 2.8973, 2.1750, 10.0, 5000)),
        revolute({0.0825, 0, 0},       {half_pi, 0, 0},    {0, 0, 1}, rad(-3.0718, -0.0698, 2.1750, 12.5, 6250)),
        revolute({-0.0825, 0.384, 0},  {-half_pi, 0, 0},   {0, 0, 1}, rad(-2.8973, 2.8973, 2.6100, 15.0, 7500)),
        revolute({0, 0, 0},            {half_pi, 0, 0},    {0, 0, 1}, rad(-0.0175, 3.7525, 2.6100, 20.0, 10000)),
        revolute({0.088, 0, 0},        {half_pi, 0, 0},    {0, 0, 1}, rad(-2.8973, 2.8973, 2.6100, 20.0, 10000)),
    };
    // clang-format on
    m.flange_xyz = {0, 0, 0.107};
    m.flange_rpy = {0, 0, 0};
    // The "ready" pose of the examples of the control interface.
    m.home = {0.0, -pi / 4, 0.0, -3 * pi / 4, 0.0, half_pi, pi / 4};
    m.reach = 0.855;
    // Link housings: about 0.12 m across at the joints, 0.1 m along the tubes.
    m.capsules = {
        capsule(0, {-0.05, 0, 0.01}, {0, 0, 0.17}, 0.07),
        capsule(1, {0, 0, -0.19}, {0, 0, 0.0}, 0.065),
        capsule(2, {0, 0, -0.06}, {0, -0.14, 0}, 0.065),
        capsule(3, {0, 0, -0.16}, {0.0825, 0, 0}, 0.06),
        capsule(4, {0, 0, 0}, {-0.0825, 0.10, 0}, 0.06),
        capsule(5, {0, 0.08, -0.22}, {0, 0, -0.05}, 0.055),
        capsule(6, {0, 0, -0.03}, {0.088, 0, 0}, 0.055),
        capsule(7, {0, 0, 0.0}, {0, 0, 0.09}, 0.05),
    };
    return {m};
}

}  // namespace tavrin::robots
