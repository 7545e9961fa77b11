#include "tavrin/path.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <Eigen/Geometry>

#include "tavrin/error.hpp"

namespace tavrin {

namespace {

constexpr double min_length = 1e-9;    // [m] shorter segments and radii are degenerate
constexpr double on_circle = 1e-6;     // [m] how far a goal may lie off the start's circle
constexpr double s_tolerance = 1e-12;  // relative, for arc lengths rounded past an end
constexpr double straight = 1e-9;      // [rad] corners flatter than this need no blend

[[noreturn]] void fail(const std::string& message) { throw TavrinError("path", message); }

Eigen::Vector3d vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

void check_frame(const Frame& frame, const char* what) {
    if (!frame.matrix().allFinite()) fail(std::string(what) + " pose has non-finite values");
}

void check_vector(const std::array<double, 3>& a, const char* what) {
    if (!vec(a).allFinite()) fail(std::string("circular path ") + what + " has non-finite values");
}

//! s within [0, length], snapped to the ends when rounding put it just past one.
double checked_s(double s, double length, const char* what) {
    const double tolerance = s_tolerance * std::max(1.0, length);
    if (!(s >= -tolerance && s <= length + tolerance)) {
        fail(std::string(what) + ": arc length " + std::to_string(s) + " outside [0, " +
             std::to_string(length) + "]");
    }
    return std::clamp(s, 0.0, length);
}

//! The arc's geometry, checked: unit axis, centre, start radius vector.
struct Arc {
    Eigen::Vector3d axis;
    Eigen::Vector3d center;
    Eigen::Vector3d radial;  // start position minus its foot on the axis
    double radius;
    double direction;  // +1 or -1, the sign of theta
};

Arc arc_of(const CircularPath& path) {
    check_frame(path.start, "circular path start");
    check_vector(path.center, "center");
    check_vector(path.normal, "normal");
    if (!std::isfinite(path.theta)) fail("circular path theta is not finite");
    const Eigen::Vector3d normal = vec(path.normal);
    const double norm = normal.norm();
    if (norm < 1e-12) fail("circular path normal is zero");
    Arc arc;
    arc.axis = normal / norm;
    arc.center = vec(path.center);
    const Eigen::Vector3d offset = path.start.translation() - arc.center;
    arc.radial = offset - offset.dot(arc.axis) * arc.axis;
    arc.radius = arc.radial.norm();
    if (arc.radius < min_length) {
        fail("circular path radius is zero: the start position lies on the axis through the center");
    }
    arc.direction = path.theta < 0.0 ? -1.0 : 1.0;
    return arc;
}

double linear_length(const LinearPath& path) {
    check_frame(path.start, "linear path start");
    check_frame(path.goal, "linear path goal");
    return path.start.translational_distance(path.goal);
}

double checked_linear_length(const LinearPath& path) {
    const double length = linear_length(path);
    if (length < min_length) fail("linear path has zero length: start and goal positions coincide");
    return length;
}

}  // namespace

PathSegment::~PathSegment() = default;

// ---------------------------------------------------------------- LinearPath

LinearPath::LinearPath(const Frame& start_, const Frame& goal_) : start(start_), goal(goal_) {
    checked_linear_length(*this);
}

double LinearPath::length() const { return linear_length(*this); }

Frame LinearPath::position(double s) const {
    const double length = checked_linear_length(*this);
    s = checked_s(s, length, "linear path");
    if (s == length) return goal;
    return start.interpolate(s / length, goal);
}

Eigen::Vector3d LinearPath::tangent(double s) const {
    const double length = checked_linear_length(*this);
    checked_s(s, length, "linear path");
    return (goal.translation() - start.translation()) / length;
}

// -------------------------------------------------------------- CircularPath

CircularPath::CircularPath(const Frame& start_, double theta_, const std::array<double, 3>& center_,
                           const std::array<double, 3>& normal_, bool keep)
    : start(start_), theta(theta_), center(center_), normal(normal_),
      keep_tool_to_surface_orientation(keep) {
    arc_of(*this);
}

CircularPath::CircularPath(const Frame& start_, const Frame& goal, const std::array<double, 3>& center_,
                           bool keep)
    : start(start_), center(center_), keep_tool_to_surface_orientation(keep) {
    check_frame(start, "circular path start");
    check_frame(goal, "circular path goal");
    check_vector(center, "center");
    const Eigen::Vector3d a = start.translation() - vec(center);
    const Eigen::Vector3d b = goal.translation() - vec(center);
    const double ra = a.norm(), rb = b.norm();
    if (ra < min_length) fail("circular path radius is zero: the start position is the center");
    if (std::abs(ra - rb) > on_circle * std::max(1.0, ra)) {
        fail("circular path goal is not on the circle of the start about the center (radius " +
             std::to_string(ra) + " m, goal at " + std::to_string(rb) + " m)");
    }
    const Eigen::Vector3d cross = a.cross(b);
    if (cross.norm() <= 1e-12 * ra * std::max(rb, min_length)) {
        fail("circular path start, goal and center are collinear: the plane of the arc is undefined");
    }
    const Eigen::Vector3d unit = cross.normalized();
    normal = {unit.x(), unit.y(), unit.z()};
    theta = std::atan2(cross.norm(), a.dot(b));
}

double CircularPath::radius() const { return arc_of(*this).radius; }

double CircularPath::length() const { return arc_of(*this).radius * std::abs(theta); }

Frame CircularPath::position(double s) const {
    const Arc arc = arc_of(*this);
    s = checked_s(s, arc.radius * std::abs(theta), "circular path");
    const double angle = s == arc.radius * std::abs(theta) ? theta : arc.direction * s / arc.radius;
    const Eigen::AngleAxisd turn(angle, arc.axis);
    Frame pose = start;
    pose.translation() = arc.center + turn * (start.translation() - arc.center);
    if (keep_tool_to_surface_orientation) pose.linear() = turn.toRotationMatrix() * start.linear();
    return pose;
}

Eigen::Vector3d CircularPath::tangent(double s) const {
    const Arc arc = arc_of(*this);
    s = checked_s(s, arc.radius * std::abs(theta), "circular path");
    const double angle = arc.direction * s / arc.radius;
    return Eigen::AngleAxisd(angle, arc.axis) * (arc.direction * arc.axis.cross(arc.radial) / arc.radius);
}

// ---------------------------------------------------------------------- Path

Path::Path(std::shared_ptr<LinearPath> segment) {
    if (!segment) fail("a path needs a segment, got none");
    length = segment->length();
    segments.push_back(std::move(segment));
}

Path::Path(std::shared_ptr<CircularPath> segment) {
    if (!segment) fail("a path needs a segment, got none");
    length = segment->length();
    segments.push_back(std::move(segment));
}

Path::Path(std::vector<std::shared_ptr<PathSegment>> segments_) : segments(std::move(segments_)) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!segments[i]) fail("path segment " + std::to_string(i) + " is missing");
        length += segments[i]->length();
    }
}

Path Path::from_waypoints(const std::vector<Frame>& waypoints, const std::optional<double>& blend_radius,
                          bool keep) {
    const std::size_t n = waypoints.size();
    if (n < 2) fail("a path needs at least two waypoints, got " + std::to_string(n));
    const double radius = blend_radius.value_or(0.0);
    if (!std::isfinite(radius) || radius < 0.0) {
        fail("blend radius must be zero or positive, got " + std::to_string(radius));
    }
    std::vector<Eigen::Vector3d> direction(n - 1);
    std::vector<double> piece(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        check_frame(waypoints[i], ("waypoint " + std::to_string(i)).c_str());
        const Eigen::Vector3d step = waypoints[i + 1].translation() - waypoints[i].translation();
        piece[i] = step.norm();
        if (!(piece[i] >= min_length)) {
            fail("waypoints " + std::to_string(i) + " and " + std::to_string(i + 1) +
                 " are at the same position");
        }
        direction[i] = step / piece[i];
    }
    check_frame(waypoints[n - 1], ("waypoint " + std::to_string(n - 1)).c_str());

    // Corner i (1 .. n-2): how far the blend reaches into each neighbouring
    // piece, and its radius.
    std::vector<double> trim(n, 0.0), corner_radius(n, 0.0), turn(n, 0.0);
    if (radius > 0.0) {
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double cosine = std::clamp(direction[i - 1].dot(direction[i]), -1.0, 1.0);
            const double angle = std::acos(cosine);
            if (angle < straight || angle > M_PI - straight) continue;
            // Neither the arc (r * angle) nor the part of a piece it replaces
            // (r * tan(angle / 2)) may be longer than half of the shorter piece.
            const double half = std::tan(angle / 2.0);
            const double limit = 0.5 * std::min(piece[i - 1], piece[i]);
            const double r = std::min({radius, limit / half, limit / angle});
            trim[i] = r * half;
            corner_radius[i] = r;
            turn[i] = angle;
        }
    }

    Path path;
    Frame current = waypoints[0];
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Frame end;
        if (i + 2 == n) {
            end = waypoints[n - 1];
        } else {
            const double along = (piece[i] - trim[i + 1]) / piece[i];
            end = waypoints[i].interpolate(along, waypoints[i + 1]);
            end.translation() = waypoints[i + 1].translation() - trim[i + 1] * direction[i];
        }
        if (current.translational_distance(end) >= min_length) {
            path.segments.push_back(std::make_shared<LinearPath>(current, end));
            current = end;
        } else {
            // Two blends meet halfway: no straight piece in between; the
            // orientation carries on unchanged.
            current.translation() = end.translation();
        }
        if (trim[i + 1] > 0.0) {
            const std::size_t c = i + 1;
            const Eigen::Vector3d inward =
                (direction[c] - direction[c].dot(direction[i]) * direction[i]).normalized();
            const Eigen::Vector3d center = current.translation() + corner_radius[c] * inward;
            const Eigen::Vector3d normal = direction[i].cross(direction[c]).normalized();
            auto arc = std::make_shared<CircularPath>(current, turn[c],
                                                      std::array<double, 3>{center.x(), center.y(), center.z()},
                                                      std::array<double, 3>{normal.x(), normal.y(), normal.z()},
                                                      keep);
            current = arc->position(arc->length());
            path.segments.push_back(std::move(arc));
        }
    }
    for (const auto& segment : path.segments) path.length += segment->length();
    return path;
}

Path Path::operator+(const Path& other) const {
    Path sum = *this;
    sum += other;
    return sum;
}

Path& Path::operator+=(const Path& other) {
    // Copied first: `other` may be this path.
    const std::vector<std::shared_ptr<PathSegment>> added = other.segments;
    const double added_length = other.length;
    segments.insert(segments.end(), added.begin(), added.end());
    length += added_length;
    return *this;
}

Path::Location Path::locate(double s) const {
    if (segments.empty()) fail("path has no segments");
    if (!std::isfinite(s)) fail("path: arc length " + std::to_string(s) + " is not finite");
    std::vector<double> lengths(segments.size());
    double total = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) total += lengths[i] = segments[i]->length();
    s = checked_s(s, total, "path");
    double begin = 0.0;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (s <= begin + lengths[i]) return {i, std::min(s - begin, lengths[i])};
        begin += lengths[i];
    }
    const std::size_t last = segments.size() - 1;
    return {last, std::clamp(s - begin, 0.0, lengths[last])};
}

Frame Path::position(double s) const {
    const Location at = locate(s);
    return segments[at.segment]->position(at.s);
}

Eigen::Vector3d Path::tangent(double s) const {
    const Location at = locate(s);
    return segments[at.segment]->tangent(at.s);
}

std::vector<Frame> Path::sample_positions(double velocity, double delta_time) const {
    if (!(velocity > 0.0) || !std::isfinite(velocity)) {
        fail("sampling velocity must be positive, got " + std::to_string(velocity));
    }
    if (!(delta_time > 0.0) || !std::isfinite(delta_time)) {
        fail("sampling time step must be positive, got " + std::to_string(delta_time));
    }
    std::vector<Frame> samples;
    if (segments.empty()) return samples;
    std::vector<double> lengths(segments.size());
    double total = 0.0;
    for (std::size_t i = 0; i < segments.size(); ++i) total += lengths[i] = segments[i]->length();
    const double step = velocity * delta_time;
    const auto count = static_cast<std::size_t>(std::floor(total / step));
    samples.reserve(count + 2);
    // One walk along the segments: sample k lies in the segment whose span
    // [begin, begin + length] holds k * step.
    std::size_t segment = 0;
    double begin = 0.0;
    for (std::size_t k = 0; k <= count; ++k) {
        const double s = static_cast<double>(k) * step;
        if (s >= total) break;
        while (segment + 1 < segments.size() && s > begin + lengths[segment]) begin += lengths[segment++];
        samples.push_back(segments[segment]->position(std::clamp(s - begin, 0.0, lengths[segment])));
    }
    samples.push_back(segments.back()->position(lengths.back()));
    return samples;
}

}  // namespace tavrin
