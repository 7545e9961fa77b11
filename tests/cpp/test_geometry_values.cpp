// Core value types that Python cannot look into: the component order of a
// Twist, the PlanningError constants, and Frame matrix round trips.
#include <cmath>
#include <set>

#include <doctest/doctest.h>

#include "tavrin/error.hpp"
#include "tavrin/frame.hpp"
#include "tavrin/return_code.hpp"
#include "tavrin/twist.hpp"

TEST_CASE("twist components in order x y z rx ry rz") {
    const tavrin::Twist t(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
    for (int i = 0; i < 6; ++i) CHECK(t[i] == i + 1.0);
    CHECK_MESSAGE(tavrin::Twist().isZero(), "default twist is zero");
}

TEST_CASE("planning outcomes") {
    using tavrin::PlanningError;
    const PlanningError* all[] = {&PlanningError::Success,
                                  &PlanningError::Internal,
                                  &PlanningError::NotSupported,
                                  &PlanningError::MotionNotFound,
                                  &PlanningError::WaypointRegionMismatch,
                                  &PlanningError::DegreesOfFreedom,
                                  &PlanningError::PathNotFound,
                                  &PlanningError::InverseKinematics,
                                  &PlanningError::JointLimitsExceeded,
                                  &PlanningError::GoalOutsideLimits,
                                  &PlanningError::Collision};
    std::set<int> codes;
    for (const auto* e : all) {
        CAPTURE(e->code);
        codes.insert(e->code);
        CHECK_MESSAGE(!e->description.empty(), "every outcome has a description");
        CHECK_MESSAGE(static_cast<bool>(*e) == (e == &PlanningError::Success), "only Success is true");
    }
    CHECK_MESSAGE(codes.size() == 11, "distinct codes");
    CHECK_MESSAGE((PlanningError::Success == PlanningError{1, "other text"}), "codes alone compare");
}

TEST_CASE("frame round trips and refused matrices") {
    const auto f = tavrin::Frame::from_euler(0.1, -0.2, 0.3, 0.4, -0.5, 0.6);
    const auto m = f.to_matrix();
    CHECK_MESSAGE(tavrin::Frame::from_matrix(m).to_matrix() == m, "matrix round trip is exact");
    CHECK_MESSAGE((m[3] == 0.1 && m[7] == -0.2 && m[11] == 0.3), "to_matrix is row by row");
    CHECK_MESSAGE((f.data()[12] == 0.1 && f.data()[13] == -0.2), "storage is column-major");
    const auto e = f.to_euler();
    const auto back = tavrin::Frame::from_euler(e[0], e[1], e[2], e[3], e[4], e[5]);
    CHECK_MESSAGE(back.isApprox(f, 1e-14), "Euler round trip");

    auto scaled = m;
    scaled[0] = 2.0;
    CHECK_THROWS_AS_MESSAGE(tavrin::Frame::from_matrix(scaled), tavrin::TavrinError, "scaled matrix");
    CHECK_THROWS_AS_MESSAGE(tavrin::Frame::from_quaternion(0, 0, 0, 0, 0, 0, 0), tavrin::TavrinError,
                            "zero quaternion");
}
