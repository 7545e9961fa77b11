// Cartesian tool paths: straight lines, circular arcs and paths made of them.
//
// Conventions:
// - A path is parameterised by arc length s [m]: the distance travelled by
//   the TCP position, from 0 at the start to the length at the end. Poses are
//   in the frame the segments are given in.
// - LinearPath: the position moves on the straight line from `start` to
//   `goal`; the orientation is the slerp between them by s / length.
// - CircularPath: the start pose turned about the axis through `center`
//   along `normal` by the angle s / r, r being the distance of the start
//   position from that axis (a start outside the plane through `center` moves
//   on the circle at its own height). A positive `theta` turns
//   counter-clockwise about `normal`; length = r * |theta|. With
//   `keep_tool_to_surface_orientation` the tool's orientation turns with the
//   arc, without it the orientation stays the start's.
// - CircularPath(start, goal, center, keep): the shorter arc from start to
//   goal about `center` (theta in (0, pi)); the goal must lie on the circle
//   (to 1e-6 m) and must not be collinear with the start and the centre. The
//   goal's orientation is not stored: the orientation follows the rule above.
// - Path::from_waypoints: linear pieces between consecutive poses. With a
//   blend radius r > 0, each corner is replaced by a circular arc of radius r
//   tangent to both pieces; where the arc, or the part of a piece it
//   replaces, would be longer than half of either neighbouring piece, the
//   radius shrinks until the longer of the two is exactly that half.
//   A straight-through corner needs no blend, a reversal allows none (the
//   path turns back sharply there). Positions and orientations are
//   continuous; the path starts and ends exactly at the first and last pose.
//   The orientation at the ends of each trimmed piece is the slerp of the
//   piece's poses at that point, and arcs carry it on by the rule above.
// - Path::length is stored: it is set when the path is built, added or
//   extended, and does not follow later changes of a segment's fields.
//   Evaluation always uses the segments' current geometry.
// - Errors (TavrinError of type "path"): a linear path shorter than 1e-9 m, a
//   zero (or non-finite) normal, a radius below 1e-9 m, non-finite values, an
//   arc length outside [0, length] (1e-12 relative tolerance for rounding),
//   fewer than two poses, two consecutive poses at one position, a negative
//   blend radius, a non-positive sampling velocity or time step.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"

namespace tavrin {

//! A piece of a Cartesian path, evaluated by arc length.
struct TAVRIN_API PathSegment {
    virtual ~PathSegment();
    //! Length of the TCP's path [m].
    virtual double length() const = 0;
    //! Pose at arc length s in [0, length()].
    virtual Frame position(double s) const = 0;
    //! Unit direction of travel at arc length s in [0, length()].
    virtual Eigen::Vector3d tangent(double s) const = 0;
};

struct TAVRIN_API LinearPath : PathSegment {
    Frame start{Frame::Identity()};
    Frame goal{Frame::Identity()};

    LinearPath(const Frame& start, const Frame& goal);

    double length() const override;
    Frame position(double s) const override;
    Eigen::Vector3d tangent(double s) const override;
};

struct TAVRIN_API CircularPath : PathSegment {
    Frame start{Frame::Identity()};
    //! Angle of the arc [rad].
    double theta{0.0};
    std::array<double, 3> center{0.0, 0.0, 0.0};
    std::array<double, 3> normal{0.0, 0.0, 1.0};
    bool keep_tool_to_surface_orientation{true};

    CircularPath(const Frame& start, double theta, const std::array<double, 3>& center,
                 const std::array<double, 3>& normal, bool keep_tool_to_surface_orientation = true);
    CircularPath(const Frame& start, const Frame& goal, const std::array<double, 3>& center,
                 bool keep_tool_to_surface_orientation = true);

    //! Distance of the start position from the axis [m].
    double radius() const;
    double length() const override;
    Frame position(double s) const override;
    Eigen::Vector3d tangent(double s) const override;
};

struct TAVRIN_API Path {
    std::vector<std::shared_ptr<PathSegment>> segments;
    double length{0.0};

    //! Where an arc length falls: the segment and the arc length within it.
    struct Location {
        std::size_t segment{0};
        double s{0.0};
    };

    Path() = default;
    explicit Path(std::shared_ptr<LinearPath> segment);
    explicit Path(std::shared_ptr<CircularPath> segment);
    //! The segments in order, length their sum.
    explicit Path(std::vector<std::shared_ptr<PathSegment>> segments);

    static Path from_waypoints(const std::vector<Frame>& waypoints,
                               const std::optional<double>& blend_radius,
                               bool keep_tool_to_surface_orientation);

    //! The segments of this path followed by those of `other` (shared).
    Path operator+(const Path& other) const;
    Path& operator+=(const Path& other);

    //! Segment and local arc length of s in [0, length]; at a join the
    //! earlier segment's end.
    Location locate(double s) const;
    Frame position(double s) const;
    Eigen::Vector3d tangent(double s) const;
    //! Poses every velocity * delta_time of arc length from the start, and the
    //! end pose last; none for a path without segments.
    std::vector<Frame> sample_positions(double velocity, double delta_time) const;
};

}  // namespace tavrin
