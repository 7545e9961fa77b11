// Closed-form inverse kinematics (six revolute joints with a spherical or an
// offset wrist, five with a planar shoulder, elbow and wrist) against forward
// kinematics and against the numerical solver, over every built-in arm model
// that has a closed form.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "kinematics/chain.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/robots/arm_model.hpp"

using namespace tavrin;
using namespace tavrin::kinematics;

namespace {

// The chain of a built-in model.
struct ModelArm : RobotArm {
    using RobotArm::RobotArm;
    // Tests inverse kinematics by round trip: joint values drawn within the limits go through
    // forward kinematics, so each such target is known to be reachable, and the solvers must lead
    // back to it. check_model does this for one chain and compares the closed form with the same
    // solver call under settings that turn the closed form off. The other tests cover which chains
    // qualify, a chain with its joint order changed, and a pose outside the arm's abilities. Each
    // test works on its own copy of a chain, so it may change the base, tool or limits freely.
    std::shared_ptr<const Chain> kinematic_chain() const { return chain(); }
};

// The arm is a temporary, and the chain is copied out before it goes away, so the caller owns what
// it gets.
Chain model_chain(const robots::ArmModel& row) { return *ModelArm(row).kinematic_chain(); }

Vector random_in_limits(const Chain& c, std::mt19937_64& rng) {
    Vector q(static_cast<Eigen::Index>(c.dof()));
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        // Ranges wider than one turn are cut to -pi..pi, so a joint that allows two turns each way
        // is sampled over a single one.
        const double lo = std::max(c.lower[i], -M_PI), hi = std::min(c.upper[i], M_PI);
        q[i] = std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    return q;
}

bool within_limits(const Chain& c, const Vector& q) {
    // The slack of 1e-12 lets through an answer that sits on a limit and is off by rounding only.
    return ((q.array() >= c.lower.array() - 1e-12) && (q.array() <= c.upper.array() + 1e-12)).all();
}

bool reaches(const Chain& c, const Vector& q, const Eigen::Isometry3d& target, double tolerance) {
    // Position and rotation errors are judged separately against the same tolerance, so a small
    // one cannot hide a large one.
    const auto [ep, er] = pose_error(c, q.data(), target);
    return ep < tolerance && er < tolerance;
}

void check_model(const std::string& name, Chain c) {
    CAPTURE(name);
    // A base and a tool offset as arms carry them.
    c.base = Eigen::Translation3d(0.3, -0.2, 0.1) * Eigen::AngleAxisd(0.4, Eigen::Vector3d(0.2, 0.3, 1).normalized());
    // With neither offset trivial, a transform left out or applied in the wrong order shows up as
    // a pose error.
    c.tcp = Eigen::Translation3d(0.01, 0.0, 0.12) * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY());
    IkSettings numerical;
    numerical.closed_form = false;
    std::mt19937_64 rng(17);
    int same = 0;
    for (int k = 0; k < 60; ++k) {
        const Vector q = random_in_limits(c, rng);
        const Eigen::Isometry3d target = c.forward(q.data());
        // Every closed-form branch is a solution.
        Eigen::Matrix<double, 6, 8> all;
        const int count = closed_form_solutions(c, target, all);
        // The target comes from q, so at least one branch must exist.
        CHECK(count >= 1);
        for (int i = 0; i < count; ++i) {
            // Each column is one branch with room for six joints; a five-joint chain uses only the
            // first five rows.
            const Vector s = all.col(i).head(q.size());
            CHECK(reaches(c, s, target, 1e-9));
        }
        // Near the reference: no farther from it than q, and (but for poses
        // where two branches nearly meet) the numerical solver's answer.
        const Vector near = q.array() + 0.01;
        const auto closed = inverse_kinematics(c, target, near);
        const auto numeric = inverse_kinematics(c, target, near, numerical);
        CHECK((closed && within_limits(c, *closed) && reaches(c, *closed, target, 1e-9)));
        // q is itself a solution within the limits, so the nearest one cannot be farther away. For
        // six joints that bound is 0.01 * sqrt(6), about 0.0245.
        CHECK((closed && (*closed - near).norm() <= (q - near).norm() + 1e-9));
        CHECK(numeric);
        if (closed && numeric) same += (*closed - *numeric).norm() < 1e-6 ? 1 : 0;
        // From a random reference: a solution within the limits, no farther
        // from the reference than the numerical one.
        const Vector reference = random_in_limits(c, rng);
        const auto from_far = inverse_kinematics(c, target, reference);
        const auto numeric_far = inverse_kinematics(c, target, reference, numerical);
        CHECK((from_far && within_limits(c, *from_far) && reaches(c, *from_far, target, 1e-9)));
        if (from_far && numeric_far) {
            // The slack is wider than above because the numerical answer only approaches the
            // target and may stop slightly short of it.
            CHECK((*from_far - reference).norm() <= (*numeric_far - reference).norm() + 1e-6);
        }
    }
    // Up to 6 of the 60 poses may differ, which leaves room for those where two branches nearly
    // meet.
    CHECK(same >= 54);
}

}  // namespace

TEST_CASE("which geometries have a closed form") {
    const struct {
        const char* model;
        bool closed_form;
    } kinds[] = {
        {"ABBIRB1200590", true},  {"FanucM20iD25", true},   {"KukaKR6R700sixx", true},
        {"MecademicMeca500", true}, {"YaskawaGP12", true},  {"UniversalUR5e", true},
        {"DoosanP3020", true},    {"FanucCRX30iA", false},  {"FrankaPanda", false},
    };
    for (const auto& kind : kinds) {
        INFO(kind.model);
        CHECK(model_chain(robots::arm_model(kind.model)).has_closed_form() == kind.closed_form);
    }
    // A chain without one reports so.
    Eigen::Matrix<double, 6, 8> none;
    // -1 means the chain has no closed form; 0 is kept for a chain that has one but no branch for
    // the target, as in the tilt test.
    CHECK(closed_form_solutions(model_chain(robots::arm_model("FrankaPanda")), Eigen::Isometry3d::Identity(),
                                none) == -1);
}

TEST_CASE("degrees of freedom out of chain order: no closed form, the numerical solver still answers") {
    Chain c = model_chain(robots::arm_model("UniversalUR5e"));
    std::vector<Joint*> moving;
    for (Joint& j : c.joints) {
        // Fixed joints carry a negative index and are passed over. The pointers stay valid because
        // c.joints does not change size afterwards.
        if (j.dof >= 0) moving.push_back(&j);
    }
    // Index and limits are swapped together, so each joint keeps its own range and only its place
    // in the joint vector changes.
    std::swap(moving[0]->dof, moving[1]->dof);
    std::swap(c.lower[0], c.lower[1]);
    std::swap(c.upper[0], c.upper[1]);
    // The chain has to be finalized again after the edit and before it is queried.
    c.finalize();
    CHECK(!c.has_closed_form());
    std::mt19937_64 rng(3);
    const Vector q = random_in_limits(c, rng);
    const auto s = inverse_kinematics(c, c.forward(q.data()), q.array() + 0.01);
    CHECK((s && (*s - q).norm() < 1e-6));
}

TEST_CASE("closed-form answers against forward kinematics and the numerical solver, every model with one") {
    int with_closed_form = 0;
    for (const robots::ArmModel& row : robots::arm_models()) {
        Chain c = model_chain(row);
        if (!c.has_closed_form()) continue;
        ++with_closed_form;
        check_model(row.model, c);
    }
    // Chains without a closed form are skipped silently, so this floor keeps the loop from passing
    // with hardly anything tested.
    CHECK(with_closed_form >= 20);
}

TEST_CASE("a tilt the five-joint arm cannot take: no closed-form branch, no answer, no full search") {
    const Chain c = model_chain(robots::arm_model("DoosanP3020"));
    std::mt19937_64 rng(5);
    for (int k = 0; k < 5; ++k) {
        const Vector q = random_in_limits(c, rng);
        const Eigen::Isometry3d reachable = c.forward(q.data());
        // Multiplying on the right turns the tool about its own x axis by 0.3 rad and leaves its
        // position alone, so only the orientation becomes impossible.
        const Eigen::Isometry3d tilted = reachable * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX());
        Eigen::Matrix<double, 6, 8> all;
        CHECK(closed_form_solutions(c, reachable, all) >= 1);
        CHECK(closed_form_solutions(c, tilted, all) == 0);
        IkReport report;
        CHECK(!inverse_kinematics(c, tilted, q, {}, &report));
        // Giving up must come early: fewer than a quarter of the allowed restarts may be spent on
        // a target with no solution.
        CHECK(report.descents < IkSettings{}.max_restarts / 4);
    }
}
