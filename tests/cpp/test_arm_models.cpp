// The built-in arm models: every data row is complete and consistent, the
// registry follows the model list, and the maximum reach computed from each
// kinematic chain matches the maker's stated reach.
//
// Reach, as the makers state it: the largest distance of a reference point
// from the axis-1 line over the joint ranges. The reference point is the wrist
// centre for arms with a spherical wrist and, for the others, the point the
// maker's drawing measures to (the flange, or the last wrist joint).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "tavrin/error.hpp"
#include "tavrin/robots/models.hpp"

using namespace tavrin;
using namespace tavrin::robots;

namespace {

//! printf-style text for the failure messages.
template <typename... Args>
std::string text(const char* format, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

#define CHECK_MSG(cond, ...) CHECK_MESSAGE(cond, text(__VA_ARGS__))

static const std::vector<std::string> model_list = {
#define TAVRIN_NAME(Name) #Name,
    TAVRIN_ARM_MODELS(TAVRIN_NAME)
#undef TAVRIN_NAME
};

static void check_row(const ArmModel& m) {
    const char* name = m.model.c_str();
    CHECK_MSG(!m.source.empty(), "%s: no source", name);
    CHECK_MSG((m.control_rate > 0.0 && m.control_rate <= 0.02), "%s: cycle %g s", name, m.control_rate);
    CHECK_MSG(m.reach > 0.0, "%s: no reach", name);
    std::size_t dof = 0;
    for (const ArmJoint& j : m.joints) {
        if (j.type == JointType::Fixed) continue;
        ++dof;
        const double n = std::hypot(j.axis[0], j.axis[1], j.axis[2]);
        CHECK_MSG(std::abs(n - 1.0) < 1e-12, "%s: joint axis of length %g", name, n);
        CHECK_MSG(j.min_position < j.max_position, "%s: empty joint range", name);
        CHECK_MSG((j.max_velocity > 0.0 && j.max_velocity < 20.0), "%s: velocity %g", name, j.max_velocity);
        CHECK_MSG((j.max_acceleration >= 0.0 && j.max_jerk >= 0.0), "%s: negative limit", name);
        if (j.type == JointType::Continuous) {
            CHECK_MSG((j.min_position == -2 * M_PI && j.max_position == 2 * M_PI), "%s: continuous joint without its window", name);
        } else {
            CHECK_MSG((std::isfinite(j.min_position) && std::isfinite(j.max_position)), "%s: open range", name);
            CHECK_MSG(std::max(-j.min_position, j.max_position) <= 465.0 * M_PI / 180.0, "%s: range beyond 465 deg", name);
        }
    }
    CHECK_MSG((dof >= 5 && dof <= 7), "%s: %zu degrees of freedom", name, dof);
    CHECK_MSG((m.home.empty() || m.home.size() == dof), "%s: home of %zu values", name, m.home.size());
    std::size_t k = 0;
    for (const ArmJoint& j : m.joints) {
        if (j.type == JointType::Fixed || m.home.empty()) continue;
        CHECK_MSG((m.home[k] >= j.min_position && m.home[k] <= j.max_position), "%s: home outside joint %zu", name, k + 1);
        ++k;
    }
    std::set<int> links;
    for (const LinkCapsule& c : m.capsules) {
        CHECK_MSG((c.link >= 0 && c.link <= static_cast<int>(m.joints.size())), "%s: capsule on link %d", name, c.link);
        CHECK_MSG((c.radius > 0.005 && c.radius < 0.6), "%s: capsule radius %g", name, c.radius);
        links.insert(c.link);
    }
    CHECK_MSG(links.size() + 1 >= m.joints.size(), "%s: capsules on %zu links only", name, links.size());
}

TEST_CASE("every model row is complete and the registry follows the model list") {
    const auto& rows = arm_models();
    CHECK(rows.size() == model_list.size());
    for (std::size_t i = 0; i < std::min(rows.size(), model_list.size()); ++i) {
        CHECK_MSG(rows[i].model == model_list[i], "row %zu is %s, expected %s", i, rows[i].model.c_str(),
                  model_list[i].c_str());
    }
    for (const ArmModel& m : rows) check_row(m);
    for (const char* arm : {"ABBYuMiIRB14000.left", "ABBYuMiIRB14000.right"}) check_row(arm_model(arm));
}

TEST_CASE("an unknown model is refused by name") {
    bool thrown = false;
    try {
        arm_model("UniversalUR6");
    } catch (const TavrinError& e) {
        thrown = e.message.find("UniversalUR6") != std::string::npos;
    }
    CHECK(thrown);
}

// --- reach --------------------------------------------------------------------

struct ReachCase {
    const char* model;
    int point;          //!< link frame whose origin is measured; -1: the flange
    double tolerance;   //!< relative
    const char* note;
};

constexpr int wrist = 5;   // the wrist centre of the six-axis rows
constexpr int flange = -1;

// clang-format off
static const ReachCase reach_cases[] = {
    {"ABBGoFaCRB1500010",  wrist,  0.02, "ABB: reach to the wrist centre (axis 5)"},
    {"ABBIRB1200590",      wrist,  0.02, "ABB: reach to the wrist centre"},
    {"ABBIRB1200770",      wrist,  0.02, ""},
    {"ABBIRB1300714",      wrist,  0.02, ""},
    {"ABBIRB130010115",    wrist,  0.02, ""},
    {"ABBIRB1600612",      wrist,  0.02, ""},
    {"ABBIRB260012185",    wrist,  0.02, ""},
    {"ABBIRB460060205",    wrist,  0.02, ""},
    {"ABBIRB5720125300",   wrist,  0.02, ""},
    {"ABBIRB6640185280",   wrist,  0.02, ""},
    {"ABBIRB6700150320",   wrist,  0.02, ""},
    {"ABBIRB6700155285",   wrist,  0.02, ""},
    {"ABBIRB6740240320",   wrist,  0.02, ""},
    {"DoosanP3020",        flange, 0.02, "Doosan: reach to the flange"},
    {"FanucCRX30iA",       flange, 0.02, "FANUC CRX: reach to the faceplate"},
    {"FanucLR10iA10",      wrist,  0.02, "FANUC: reach to the J5 axis"},
    {"FanucLRMate200iD7L", wrist,  0.02, ""},
    {"FanucM20iB25",       wrist,  0.02, ""},
    {"FanucM20iD25",       wrist,  0.02, ""},
    {"FanucM710iC45M",     wrist,  0.02, ""},
    {"FanucM710iC50",      wrist,  0.02, ""},
    {"FanucM710iD50M",     wrist,  0.02, ""},
    {"FlexivRizon4",       6,      0.025, "Flexiv: reach to joint 6; the chain gives 797 mm for the stated 780 mm"},
    {"FlexivRizon4S",      6,      0.025, "as Rizon 4"},
    {"FrankaPanda",        flange, 0.02, "Franka: reach to the flange"},
    {"KinovaGen37DoF",     flange, 0.02, "Kinova: reach to the interface module"},
    {"KukaIiwa7",          6,      0.02, "KUKA LBR: reach to the wrist (A6)"},
    {"KukaKR6R700sixx",    wrist,  0.02, "KUKA: reach to the wrist centre (A5)"},
    {"KukaKR70R2100",      wrist,  0.02, ""},
    {"MecademicMeca500",   flange, 0.02, "Mecademic: reach to the flange"},
    {"UniversalUR10",      6,      0.02, "UR: reach to the wrist 3 centre"},
    {"UniversalUR10e",     6,      0.02, ""},
    {"UniversalUR20",      6,      0.02, ""},
    {"YaskawaGP12",        wrist,  0.02, "Yaskawa: reach to the B axis"},
    {"YaskawaGP50",        wrist,  0.02, ""},
    {"YaskawaGP180",       wrist,  0.02, ""},
    {"YaskawaGP180120",    wrist,  0.02, ""},
    {"YaskawaHC10",        4,      0.02, "HC10: reach to the R axis end of the U arm"},
    {"YaskawaHC20",        wrist,  0.02, ""},
    {"ABBYuMiIRB14000.left",  6,   0.02, "YuMi: reach from the axis-1 line to the wrist"},
    {"ABBYuMiIRB14000.right", 6,   0.02, ""},
};
// Stated figures the chains do not reproduce (reported with the tables):
//   UniversalUR5e  850 mm: the wrist 3 centre reaches 926 mm (UR states the
//                  recommended reach for this model).
//   FlexivRizon10/10S 1200 mm: the maker's kinematics reach 1019-1081 mm.
//   UfactoryXArm7  700 mm: the wrist reaches 649 mm, the flange 772 mm (the
//                  700 mm are the controller's Cartesian range).
// clang-format on

static double axis_distance(const Frame& axis1, const Eigen::Vector3d& p) {
    const Eigen::Vector3d o = axis1.translation();
    const Eigen::Vector3d a = axis1.linear().col(2);
    const Eigen::Vector3d d = p - o;
    return (d - d.dot(a) * a).norm();
}

//! Largest distance of the reference point from the axis-1 line: random starts
//! refined by coordinate ascent within the joint ranges.
static double max_reach(const RobotArm& arm, const ArmModel& row, int point) {
    const std::size_t n = arm.degrees_of_freedom;
    std::vector<double> lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) {
        lo[i] = std::max(arm.min_position[i], -M_PI);
        hi[i] = std::min(arm.max_position[i], M_PI);
    }
    // Axis 1 in the base: the frame of joint 1 with its axis as z.
    std::vector<double> zero(n, 0.0);
    const auto zero_frames = arm.calculate_link_frames(zero);
    Frame axis1 = zero_frames[1];
    const Eigen::Vector3d a = axis1.linear() * Eigen::Vector3d(row.joints[0].axis.data());
    axis1.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), a).toRotationMatrix();
    auto value = [&](const std::vector<double>& q) {
        const auto frames = arm.calculate_link_frames(q);
        const Frame& f = point < 0 ? frames.back() : frames[static_cast<std::size_t>(point)];
        return axis_distance(axis1, f.translation());
    };
    std::mt19937 rng(7);
    double best = -1.0;
    std::vector<double> best_q(n);
    for (int s = 0; s < 600; ++s) {
        std::vector<double> q(n);
        for (std::size_t i = 0; i < n; ++i) q[i] = std::uniform_real_distribution<double>(lo[i], hi[i])(rng);
        const double v = value(q);
        if (v > best) best = v, best_q = q;
    }
    for (double step = 0.3; step > 1e-6; step *= 0.5) {
        bool improved = true;
        while (improved) {
            improved = false;
            for (std::size_t i = 0; i < n; ++i) {
                for (double s : {step, -step}) {
                    std::vector<double> q = best_q;
                    q[i] = std::clamp(q[i] + s, lo[i], hi[i]);
                    const double v = value(q);
                    if (v > best + 1e-12) best = v, best_q = q, improved = true;
                }
            }
        }
    }
    return best;
}

TEST_CASE("the reach of each chain matches the maker's stated reach") {
    for (const ReachCase& c : reach_cases) {
        INFO(c.model);
        const ArmModel& row = arm_model(c.model);
        RobotArm arm(row);
        const double r = max_reach(arm, row, c.point);
        const double err = r / row.reach - 1.0;
        if (std::getenv("TAVRIN_PRINT_REACH")) std::printf("%-24s %.4f m  stated %.4f m  %+.2f %%\n", c.model, r, row.reach, 100.0 * err);
        CHECK_MSG(std::abs(err) <= c.tolerance, "%s: reach %.4f m, stated %.4f m (%+.1f %%)", c.model, r,
                  row.reach, 100.0 * err);
    }
}
