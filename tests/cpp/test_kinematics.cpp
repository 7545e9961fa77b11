// Kinematics engine: forward kinematics against hand-built chains, the
// Jacobian against finite differences, and inverse kinematics round trips.
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <doctest/doctest.h>

#include "kinematics/chain.hpp"
#include "tavrin/error.hpp"

using namespace tavrin;
using namespace tavrin::kinematics;


static Eigen::Isometry3d tz(double d) { return Eigen::Isometry3d(Eigen::Translation3d(0, 0, d)); }
static Eigen::Isometry3d tx(double a) { return Eigen::Isometry3d(Eigen::Translation3d(a, 0, 0)); }
static Eigen::Isometry3d rx(double al) {
    return Eigen::Isometry3d(Eigen::AngleAxisd(al, Eigen::Vector3d::UnitX()));
}
static Eigen::Isometry3d rz(double th) {
    return Eigen::Isometry3d(Eigen::AngleAxisd(th, Eigen::Vector3d::UnitZ()));
}

// Standard DH arm (UR5e-like): T_i = Rz(q) Tz(d) Tx(a) Rx(alpha).
static const double ur_d[6] = {0.1625, 0, 0, 0.1333, 0.0997, 0.0996};
static const double ur_a[6] = {0, -0.425, -0.3922, 0, 0, 0};
static const double ur_al[6] = {M_PI / 2, 0, 0, M_PI / 2, -M_PI / 2, 0};

static Chain ur_chain() {
    Chain c;
    Eigen::Isometry3d prev = Eigen::Isometry3d::Identity();
    for (int i = 0; i < 6; ++i) {
        Joint j;
        j.origin = prev;
        j.dof = i;
        c.joints.push_back(j);
        prev = tz(ur_d[i]) * tx(ur_a[i]) * rx(ur_al[i]);
    }
    c.flange = prev;
    c.lower = Vector::Constant(6, -2 * M_PI);
    c.upper = Vector::Constant(6, 2 * M_PI);
    c.finalize();
    return c;
}

static Eigen::Isometry3d ur_dh(const double* q) {
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    for (int i = 0; i < 6; ++i) t = t * rz(q[i]) * tz(ur_d[i]) * tx(ur_a[i]) * rx(ur_al[i]);
    return t;
}

// Modified DH arm with tight limits (Panda-like, 7 DoF).
static Chain panda_chain() {
    const double a[7] = {0, 0, 0, 0.0825, -0.0825, 0, 0.088};
    const double d[7] = {0.333, 0, 0.316, 0, 0.384, 0, 0};
    const double al[7] = {0, -M_PI / 2, M_PI / 2, M_PI / 2, -M_PI / 2, M_PI / 2, M_PI / 2};
    Chain c;
    for (int i = 0; i < 7; ++i) {
        Joint j;
        j.origin = rx(al[i]) * tx(a[i]) * tz(d[i]);
        j.dof = i;
        c.joints.push_back(j);
    }
    c.flange = tz(0.107);
    c.lower.resize(7);
    c.upper.resize(7);
    c.lower << -2.8973, -1.7628, -2.8973, -3.0718, -2.8973, -0.0175, -2.8973;
    c.upper << 2.8973, 1.7628, 2.8973, -0.0698, 2.8973, 3.7525, 2.8973;
    c.finalize();
    return c;
}

static Vector random_in_limits(const Chain& c, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    Vector q(static_cast<Eigen::Index>(c.dof()));
    for (Eigen::Index i = 0; i < q.size(); ++i) q[i] = c.lower[i] + (c.upper[i] - c.lower[i]) * u(rng);
    return q;
}

TEST_CASE("forward kinematics matches the DH product") {
    const Chain c = ur_chain();
    std::mt19937_64 rng(1);
    for (int k = 0; k < 50; ++k) {
        const Vector q = random_in_limits(c, rng);
        CHECK((c.forward(q.data()).matrix() - ur_dh(q.data()).matrix()).norm() < 1e-12);
    }
    // Zero position of the UR arm: flange at x = a2 + a3, y = -(d4 + d6), z = d1 - d5.
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    const Eigen::Vector3d p = c.forward(zero).translation();
    CHECK(std::abs(p.x() - (-0.425 - 0.3922)) < 1e-12);
    CHECK(std::abs(p.y() - (-(0.1333 + 0.0996))) < 1e-12);
    CHECK(std::abs(p.z() - (0.1625 - 0.0997)) < 1e-12);
}

TEST_CASE("prismatic and fixed joints") {
    Chain c;
    Joint slide;
    slide.type = JointType::Prismatic;
    slide.axis = {0, 0, 2};  // normalised by finalize
    slide.dof = 0;
    Joint fixed;
    fixed.type = JointType::Fixed;
    fixed.origin = tx(0.5);
    Joint turn;
    turn.dof = 1;
    turn.origin = tz(0.1);
    c.joints = {slide, fixed, turn};
    c.flange = tx(0.2);
    c.lower = Vector::Constant(2, -1);
    c.upper = Vector::Constant(2, 1);
    c.finalize();
    CHECK(c.dof() == 2);
    const double q[2] = {0.3, M_PI / 2};
    const Eigen::Vector3d p = c.forward(q).translation();
    CHECK((p - Eigen::Vector3d(0.5, 0.2, 0.4)).norm() < 1e-12);
    CHECK(c.link_frames(q).size() == 5);
}

TEST_CASE("inconsistent chains are refused") {
    Chain c;
    Joint j;
    j.axis = {0, 0, 0};
    j.dof = 0;
    c.joints = {j};
    CHECK_THROWS_AS_MESSAGE(c.finalize(), TavrinError, "zero axis");
    Chain d = ur_chain();
    d.lower = Vector::Zero(3);
    CHECK_THROWS_AS_MESSAGE(d.finalize(), TavrinError, "limits of the wrong length");
}

static void test_jacobian(const Chain& c) {
    std::mt19937_64 rng(2);
    const auto n = static_cast<Eigen::Index>(c.dof());
    for (int k = 0; k < 20; ++k) {
        Vector q = random_in_limits(c, rng);
        Matrix6X jac;
        Eigen::Isometry3d t;
        c.jacobian(q.data(), jac, t);
        const double h = 1e-7;
        for (Eigen::Index i = 0; i < n; ++i) {
            Vector qp = q, qm = q;
            qp[i] += h;
            qm[i] -= h;
            const Eigen::Isometry3d tp = c.forward(qp.data()), tm = c.forward(qm.data());
            const Eigen::Vector3d v = (tp.translation() - tm.translation()) / (2 * h);
            const Eigen::AngleAxisd w(tp.linear() * tm.linear().transpose());
            CHECK((v - jac.block<3, 1>(0, i)).norm() < 1e-6);
            CHECK((w.axis() * w.angle() / (2 * h) - jac.block<3, 1>(3, i)).norm() < 1e-6);
        }
    }
}

static void test_ik_round_trip(const Chain& c, int samples, double min_rate) {
    std::mt19937_64 rng(3);
    int ok = 0;
    for (int k = 0; k < samples; ++k) {
        const Vector q = random_in_limits(c, rng);
        const Eigen::Isometry3d target = c.forward(q.data());
        const auto sol = inverse_kinematics(c, target, Vector::Zero(q.size()).cwiseMax(c.lower).cwiseMin(c.upper));
        if (!sol) continue;
        const auto [ep, er] = pose_error(c, sol->data(), target);
        CHECK((ep < 1e-9 && er < 1e-9));
        CHECK(((sol->array() >= c.lower.array() - 1e-12) && (sol->array() <= c.upper.array() + 1e-12)).all());
        ++ok;
    }
    CHECK(ok >= min_rate * samples);
    // Seeded with the answer itself, the solver returns it.
    const Vector q = random_in_limits(c, rng);
    const auto same = inverse_kinematics(c, c.forward(q.data()), q);
    CHECK((same && (*same - q).norm() < 1e-9));
}

TEST_CASE("unreachable, NaN and wrongly sized requests give no answer") {
    const Chain c = ur_chain();
    Eigen::Isometry3d far = Eigen::Isometry3d(Eigen::Translation3d(3.0, 0, 0));
    CHECK(!inverse_kinematics(c, far, Vector::Zero(6)));
    Eigen::Isometry3d nan = far;
    nan.translation().x() = NAN;
    CHECK(!inverse_kinematics(c, nan, Vector::Zero(6)));
    CHECK(!inverse_kinematics(c, far, Vector::Zero(3)));  // wrong reference length
}

// A chain of the given axes (one joint each, prismatic where the flag is set),
// with a fixed joint after every second one and a trailing fixed joint.
static Chain mixed_chain(const std::vector<std::pair<bool, Eigen::Vector3d>>& axes) {
    Chain c;
    int dof = 0;
    for (std::size_t i = 0; i < axes.size(); ++i) {
        Joint j;
        j.type = axes[i].first ? JointType::Prismatic : JointType::Revolute;
        j.axis = axes[i].second;
        j.origin = tz(0.1 + 0.05 * i) * rx(0.3 * i) * tx(0.02 * i);
        j.dof = dof++;
        c.joints.push_back(j);
        if (i % 2 == 1) {
            Joint f;
            f.type = JointType::Fixed;
            f.origin = tx(0.07) * rz(0.4);
            c.joints.push_back(f);
        }
    }
    Joint tail;
    tail.type = JointType::Fixed;
    tail.origin = tz(0.03) * rx(-0.2);
    c.joints.push_back(tail);
    c.flange = tx(0.05);
    c.tcp = tz(0.1);
    c.base = tx(0.4) * rz(0.7);
    c.lower = Vector::Constant(dof, -2.5);
    c.upper = Vector::Constant(dof, 2.5);
    c.finalize();
    return c;
}

// Forward kinematics and Jacobian (both with fixed joints folded into the
// moving ones) agree with the frames of the joints one by one.
TEST_CASE("the folded chain walk agrees with the joints one by one") {
    using A = std::vector<std::pair<bool, Eigen::Vector3d>>;
    const A cases[] = {
        {{false, {1, 0, 0}}, {false, {0, 1, 0}}, {false, {0, 0, 1}}},
        {{false, {-1, 0, 0}}, {false, {0, -1, 0}}, {false, {0, 0, -1}}, {false, {0, 0, 1}}},
        {{false, {1, 2, 3}}, {true, {0, 0, 1}}, {false, {0, 1, 0}}, {true, {1, -1, 0}}},
        {{false, {0, 0, 1}}, {false, {0, 1, 0}}, {false, {0, 1, 0}}, {false, {1, 0, 0}}, {false, {0, 1, 0}},
         {false, {1, 0, 0}}, {false, {0.3, 0, -1}}},
    };
    std::mt19937_64 rng(5);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CAPTURE(i);
        const Chain c = mixed_chain(cases[i]);
        for (int k = 0; k < 20; ++k) {
            const Vector q = random_in_limits(c, rng);
            const Eigen::Isometry3d by_joints = c.link_frames(q.data()).back() * c.tcp;
            CHECK((c.forward(q.data()).matrix() - by_joints.matrix()).norm() < 1e-12);
            Matrix6X jac;
            Eigen::Isometry3d t;
            c.jacobian(q.data(), jac, t);
            CHECK((t.matrix() - by_joints.matrix()).norm() < 1e-12);
        }
        test_jacobian(c);
    }
}

TEST_CASE("five joints (fewer than pose coordinates): round trips of reachable poses") {
    test_ik_round_trip(mixed_chain({{false, {0, 0, 1}}, {false, {0, 1, 0}}, {false, {0, 1, 0}},
                                    {false, {0, 1, 0}}, {false, {0, 0, 1}}}),
                       100, 0.98);
}

namespace {

using AxisList = std::vector<std::pair<bool, Eigen::Vector3d>>;

const AxisList five_joints = {{false, {0, 0, 1}}, {false, {0, 1, 0}}, {false, {0, 1, 0}},
                              {false, {0, 1, 0}}, {false, {0, 0, 1}}};

}  // namespace

TEST_CASE("no joint position takes the TCP beyond the reach bound") {
    std::vector<Chain> chains = {ur_chain(), panda_chain(), mixed_chain(five_joints),
                                 mixed_chain({{false, {1, 2, 3}}, {true, {0, 0, 1}}, {false, {0, 1, 0}},
                                              {true, {1, -1, 0}}})};
    std::mt19937_64 rng(9);
    for (std::size_t i = 0; i < chains.size(); ++i) {
        CAPTURE(i);
        const Chain& c = chains[i];
        const double bound = c.reach_bound();
        CHECK(std::isfinite(bound));
        double farthest = 0.0;
        for (int k = 0; k < 2000; ++k) {
            const Vector q = random_in_limits(c, rng);
            const Eigen::Vector3d p = c.base.inverse() * c.forward(q.data()).translation();
            farthest = std::max(farthest, (p - c.shoulder()).norm());
        }
        CHECK(farthest <= bound);
        CHECK(farthest >= 0.5 * bound);  // a bound, not a guess
    }
}

TEST_CASE("unreachable poses are answered without the full restart search") {
    const IkSettings settings;
    struct Case {
        const char* what;
        Chain chain;
        Eigen::Isometry3d target;
        int most_descents;
    };
    const Chain ur = ur_chain();
    const Chain five = mixed_chain(five_joints);
    // Five joints: a reachable pose turned about an axis the chain cannot
    // follow is out of reach, close as its position is.
    const double q5[5] = {0.3, -0.4, 0.8, 0.2, -0.5};
    const Eigen::Isometry3d tilted = five.forward(q5) * rx(0.4);
    // Six joints: beyond the arm's stretch but within the reach bound.
    double stretch = 0.0;
    std::mt19937_64 rng(4);
    for (int k = 0; k < 4000; ++k) {
        const Vector q = random_in_limits(ur, rng);
        stretch = std::max(stretch, (ur.forward(q.data()).translation() - ur.shoulder()).norm());
    }
    const double just_out = std::min(1.1 * stretch, 0.5 * (stretch + ur.reach_bound()));
    REQUIRE(just_out < ur.reach_bound());
    // A pose turned about the first axis beyond that joint's narrowed range
    // (seven joints: the third one too, so the elbow cannot swing round):
    // the unbounded descents reach it, the bounded ones end at the limits.
    Chain panda = panda_chain();
    panda.lower[0] = panda.lower[2] = -0.1;
    panda.upper[0] = panda.upper[2] = 0.1;
    panda.finalize_limits();
    const double turned7[7] = {1.0, 0.3, 0.8, -1.5, 0.5, 1.2, 0.3};
    Chain narrow = ur_chain();
    narrow.lower[0] = 0.0;
    narrow.upper[0] = 0.2;
    narrow.finalize_limits();
    const double turned6[6] = {1.2, -1.2, -1.0, 0.4, 0.5, 0.6};
    const Case cases[] = {
        {"beyond the reach bound", ur, Eigen::Isometry3d(Eigen::Translation3d(3.0, 0, 0)), 0},
        {"just beyond the stretch", ur,
         Eigen::Isometry3d(Eigen::Translation3d(ur.shoulder() + Eigen::Vector3d(just_out, 0, 0))), 40},
        {"an orientation five joints cannot take", five, tilted, 40},
        {"seven joints, reached only past a limit", panda, panda.forward(turned7), 60},
        {"six joints, reached only past a limit", narrow, narrow.forward(turned6), 60},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.what));
        IkReport report;
        const auto q = inverse_kinematics(c.chain, c.target, Vector::Zero(static_cast<Eigen::Index>(c.chain.dof())),
                                          settings, &report);
        CHECK(!q);
        CHECK_MESSAGE(report.descents <= c.most_descents, report.descents, " descents");
        CHECK(report.descents < settings.max_restarts);
    }
}

TEST_CASE("the Jacobian against finite differences") {
    test_jacobian(ur_chain());
    test_jacobian(panda_chain());
}

TEST_CASE("inverse kinematics round trips") {
    SUBCASE("six joints") { test_ik_round_trip(ur_chain(), 300, 0.995); }
    SUBCASE("seven joints with tight limits") { test_ik_round_trip(panda_chain(), 300, 0.99); }
}
