// Path geometry as a path follower uses it: poses, unit tangents and the
// location of an arc length, checked by properties every correct path has;
// and the storage rule of request members.
#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <random>

#include "tavrin/error.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/path.hpp"

using tavrin::CircularPath;
using tavrin::Frame;
using tavrin::LinearPath;
using tavrin::Path;

namespace {

// Angles default to zero, so a call with three numbers gives a pure translation.
Frame pose(double x, double y, double z, double a = 0.0, double b = 0.0, double c = 0.0) {
    return Frame::from_euler(x, y, z, a, b, c);
}

//! Central difference of the position along s.
Eigen::Vector3d numeric_tangent(const Path& path, double s, double h = 1e-6) {
    // Both ends are clamped to the path, because evaluating outside it throws. The divisor is the
    // clamped width, so at s = 0 this becomes a one-sided difference over h rather than half the
    // true slope.
    const double lo = std::max(0.0, s - h), hi = std::min(path.length, s + h);
    return (path.position(hi).translation() - path.position(lo).translation()) / (hi - lo);
}

}  // namespace

TEST_CASE("tangents are unit vectors that match the derivative of the position") {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<Frame> poses;
        for (int i = 0; i < 5; ++i) {
            poses.push_back(pose(coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng),
                                 coordinate(rng), coordinate(rng)));
        }
        const Path path = Path::from_waypoints(poses, 0.2, trial % 2 == 0);
        // Runs from 1 to 49, which leaves out both ends of the path.
        for (int k = 1; k < 50; ++k) {
            const double s = path.length * k / 50.0;
            const Eigen::Vector3d t = path.tangent(s);
            CHECK(t.norm() == doctest::Approx(1.0).epsilon(1e-12));
            const auto at = path.locate(s);
            const double local = at.s, piece = path.segments[at.segment]->length();
            // Near a join the central difference would mix two segments, whose directions or
            // curvature may differ. The margin of 1e-5 is ten times the step of numeric_tangent,
            // so both of its points stay on one segment. The unit length is checked at the joins
            // as well.
            if (local > 1e-5 && local < piece - 1e-5) {
                CHECK((numeric_tangent(path, s) - t).norm() < 1e-6);
            }
        }
    }
}

TEST_CASE("a blended path is tangent-continuous at every join") {
    const std::vector<Frame> poses{pose(0, 0, 0), pose(1, 0, 0, 0, 0, 1), pose(1, 1, 0.2, 0.3, 0, 1),
                                   pose(0, 1, 0.5)};
    // The legs between the poses are about 1 long, so a radius of 10 cannot be met in full. The
    // path must still have five segments: three legs and two inner corners.
    for (const double radius : {0.05, 0.3, 10.0}) {
        const Path path = Path::from_waypoints(poses, radius, true);
        CHECK(path.segments.size() == 5);
        double s = 0.0;
        for (std::size_t i = 0; i + 1 < path.segments.size(); ++i) {
            const auto& a = path.segments[i];
            const auto& b = path.segments[i + 1];
            s += a->length();
            CHECK((a->tangent(a->length()) - b->tangent(0.0)).norm() < 1e-12);
            CHECK(a->position(a->length()).isApprox(b->position(0.0), 1e-12));
            // s is now the arc length of the join itself, which belongs to the segment that ends
            // there and not to the next one.
            CHECK(path.locate(s).segment == i);
        }
        CHECK(path.position(0.0).isApprox(poses.front(), 1e-15));
        CHECK(path.position(path.length).isApprox(poses.back(), 1e-15));
        double sum = 0.0;
        for (const auto& segment : path.segments) sum += segment->length();
        CHECK(path.length == doctest::Approx(sum).epsilon(1e-15));
    }
}

TEST_CASE("circular arcs: length r |theta|, tangent perpendicular to the radius") {
    // The start (2, 0, 1) lies 2 away from the z axis, so the length is 2 * 1.5 = 3. The axis
    // vector has length 3 and the given point lies at z = 0, but neither may change the radius: it
    // is measured perpendicular to the axis, and the arc stays in the plane z = 1.
    const CircularPath arc(pose(2, 0, 1, 0.4, 0, 0), -1.5, {0, 0, 0}, {0, 0, 3});
    CHECK(arc.radius() == doctest::Approx(2.0));
    CHECK(arc.length() == doctest::Approx(3.0));
    for (double s = 0.0; s <= arc.length(); s += 0.25) {
        const Eigen::Vector3d p = arc.position(s).translation();
        CHECK(p.z() == doctest::Approx(1.0));
        CHECK(std::hypot(p.x(), p.y()) == doctest::Approx(2.0));
        // The axis is the z axis, so (x, y, 0) is the radius vector at this point.
        CHECK(std::abs(arc.tangent(s).dot(Eigen::Vector3d(p.x(), p.y(), 0.0))) < 1e-12);
    }
    // At (2, 0) a counterclockwise turn would head towards +y.
    CHECK(arc.tangent(0.0).isApprox(Eigen::Vector3d(0, -1, 0)));  // clockwise for theta < 0
}

TEST_CASE("evaluation outside the path and degenerate segments are errors") {
    const Path path(std::make_shared<LinearPath>(pose(0, 0, 0), pose(1, 0, 0)));
    // The path is 1 long, so 1.1 is clearly outside, unlike the rounding error of 1e-14 accepted
    // below.
    CHECK_THROWS_AS(path.position(1.1), tavrin::TavrinError);
    CHECK_THROWS_AS(path.tangent(-0.1), tavrin::TavrinError);
    CHECK(path.position(1.0 + 1e-14).isApprox(pose(1, 0, 0)));  // rounding past the end
    CHECK_THROWS_AS(Path(std::shared_ptr<LinearPath>()), tavrin::TavrinError);
    // A default path has no segments, so not even arc length 0 has a location.
    CHECK_THROWS_AS(Path().locate(0.0), tavrin::TavrinError);
    // The poses differ in rotation only. The segment would have length zero and no direction for a
    // tangent.
    CHECK_THROWS_AS(LinearPath(pose(1, 2, 3), pose(1, 2, 3, 0.5, 0, 0)), tavrin::TavrinError);
}

TEST_CASE("a replaced request member keeps its former value for whoever holds it") {
    tavrin::Motion motion("m", tavrin::Point(tavrin::Waypoint({1.0, 2.0})), tavrin::Point(std::vector<double>{}));
    // Shares the storage of the start. The assignment below switches from Waypoint to Region and
    // must give the member new storage instead of overwriting what is held here.
    const std::shared_ptr<tavrin::Point> held = motion.start.storage();
    motion.start = tavrin::Point(tavrin::Region());
    CHECK(std::holds_alternative<tavrin::Waypoint>(*held));
    CHECK(std::get<tavrin::Waypoint>(*held).position == std::vector<double>{1.0, 2.0});
    CHECK(std::holds_alternative<tavrin::Region>(*motion.start));

    tavrin::Motion copy = motion;
    CHECK(copy.start.storage() != motion.start.storage());  // a copy has storage of its own
    // Members that were not given to the constructor can be read without setting them first: there
    // is no approach and the waypoint list is empty.
    CHECK(motion.linear_approach->has_value() == false);
    CHECK(motion.waypoints->empty());
}
