// Cartesian region membership of a TCP pose, which Python cannot reach: bounds
// inclusive, relative to the region's origin, unconstrained defaults.
#include <cmath>
#include <limits>

#include <doctest/doctest.h>

#include "tavrin/frame.hpp"
#include "tavrin/region.hpp"

using tavrin::CartesianRegion;
using tavrin::CartesianRegionBound;
using tavrin::Frame;

TEST_CASE("a pose within a region") {
    constexpr double pi = 3.14159265358979323846;
    const CartesianRegion box(CartesianRegionBound(-0.5, -0.5, 0.0, -pi / 4, -0.1),
                              CartesianRegionBound(0.5, 0.5, 1.0, pi / 4, 0.1));
    // Bounds are relative to the origin of the region.
    CartesianRegion moved = box;
    moved.origin = Frame::from_euler(2.0, 0.0, 0.0, 0.0, 0.0, pi / 2);
    const struct {
        const CartesianRegion& region;
        Frame pose;
        bool within;
        const char* note;
    } cases[] = {
        {box, Frame::from_translation(0.1, -0.2, 0.5), true, "pose inside"},
        {box, Frame::from_translation(0.5, -0.5, 1.0), true, "pose on the upper corner"},
        {box, Frame::from_translation(-0.5, 0.5, 0.0), true, "pose on the lower corner"},
        {box, Frame::from_translation(0.5000001, 0.0, 0.5), false, "x just outside"},
        {box, Frame::from_translation(0.0, 0.0, -0.001), false, "z below"},
        {box, Frame::from_euler(0, 0, 0.5, 0.1 - 1e-9, 0.0, pi / 4 - 1e-9), true, "roll and yaw just inside"},
        {box, Frame::from_euler(0, 0, 0.5, 0.0, 0.0, pi / 3), false, "yaw outside"},
        {box, Frame::from_euler(0, 0, 0.5, 0.2, 0.0, 0.0), false, "roll outside"},
        {box, Frame::from_euler(0, 0, 0.5, 0.0, 1.0, 0.0), true, "pitch is not bounded"},
        {moved, Frame::from_euler(2.0, 0.4, 0.5, 0.0, 0.0, pi / 2), true, "inside the moved region"},
        {moved, Frame::from_euler(2.0, 0.6, 0.5, 0.0, 0.0, pi / 2), false,
         "local x beyond the bound in the moved region"},
        {moved, Frame::from_euler(0.1, 0.0, 0.5, 0.0, 0.0, pi / 2), false, "the old place is outside"},
        // A pose turned with the region reads as yaw zero relative to it.
        {moved, Frame::from_euler(2.0, 0.0, 0.5, 0.0, 0.0, pi / 2), true, "orientation relative to the origin"},
        {moved, Frame::from_euler(2.0, 0.0, 0.5, 0.0, 0.0, 0.0), false,
         "world yaw zero is a quarter turn in the moved region"},
    };
    for (const auto& c : cases) CHECK_MESSAGE(c.region.is_within(c.pose) == c.within, c.note);
}

TEST_CASE("unconstrained defaults and NaN") {
    const CartesianRegion open;
    CHECK_MESSAGE(open.is_within(Frame::from_euler(1e6, -1e6, 3.0, 1.0, 0.5, -2.0)),
                  "a default region admits every pose");
    const CartesianRegion position_only(CartesianRegionBound(0, 0, 0), CartesianRegionBound(1, 1, 1));
    CHECK_MESSAGE((std::isinf(position_only.max_velocity.x) && position_only.min_acceleration.alpha < 0 &&
                   std::isinf(position_only.min_acceleration.alpha)),
                  "bounds not given are unconstrained");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CHECK_MESSAGE(!open.is_within(Frame::from_translation(nan, 0.0, 0.0)), "NaN is never inside");
}
