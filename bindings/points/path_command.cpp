// Python classes PathCommand and PathCommand.SegmentCommand, shared with the
// core (std::shared_ptr holders); neither has a constructor.
//
// `segments` reads as a new list of views: each item refers to the segment
// inside the path command, keeps the path command alive and holds the storage
// of the segment list it was read from. Assigning `segments` copies the given
// segments into new storage, so a view read before keeps showing (and
// editing) the former segment, detached from the path command, and never
// reaches freed memory. Every other property reads a new value.
#include "points/points.hpp"

#include <pybind11/typing.h>

#include <sstream>
#include <string>

#include "planning/stored_views.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::PathCommand;
using tavrin::SegmentCommand;

constexpr const char* path_command_doc =
    "//! Represents a robot path that can be followed by a robot controller";
constexpr const char* start_doc = "//! The start joint position of this path";
constexpr const char* segments_doc = "//! Segments of this path";
constexpr const char* length_doc = "//! Get total length of the path";
constexpr const char* cumulative_lengths_doc =
    "//! Get list of cumulative lengths (Euclidian distance) between the\n"
    "start and segment goal";
constexpr const char* from_trajectory_doc = "//! Convert a trajectory to a path command";

constexpr const char* segment_doc = "//! Represents a single segment of a robot path command";
constexpr const char* goal_doc = "//! The goal joint position of this segment [rad]";
constexpr const char* blending_doc = "//! Distance around waypoints for blending [m]";
constexpr const char* max_speed_doc = "//! Relative max. Cartesian speed";
constexpr const char* is_cartesian_linear_doc = "//! Whether this segment is linear in Cartesian space";

void write_values(std::ostringstream& out, const std::vector<double>& values) {
    out << "  [";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out << ", ";
        out << values[i];
    }
    out << "]\n";
}

std::string path_command_repr(const PathCommand& p) {
    std::ostringstream out;
    out << "<tavrin.PathCommand with " << p.segments->size() << " segments:\n";
    out.precision(4);
    write_values(out, p.start);
    for (const SegmentCommand& segment : *p.segments) write_values(out, segment.goal);
    out << ">";
    return out.str();
}

py::typing::List<SegmentCommand> segment_views(py::handle self) {
    PathCommand& p = self.cast<PathCommand&>();
    const std::shared_ptr<void> storage = p.segments.storage();
    py::typing::List<SegmentCommand> out;
    for (SegmentCommand& segment : *p.segments) out.append(stored_view(self, storage, segment));
    return out;
}

}  // namespace

void register_path_commands(py::module_& m) {
    py::class_<PathCommand, std::shared_ptr<PathCommand>> cls(m, "PathCommand", path_command_doc);

    py::class_<SegmentCommand, std::shared_ptr<SegmentCommand>> segment(cls, "SegmentCommand",
                                                                        segment_doc);
    segment.def_readwrite("goal", &SegmentCommand::goal, goal_doc)
        .def_readwrite("blending", &SegmentCommand::blending, blending_doc)
        .def_readwrite("max_speed", &SegmentCommand::max_speed, max_speed_doc)
        .def_readwrite("is_cartesian_linear", &SegmentCommand::is_cartesian_linear,
                       is_cartesian_linear_doc);

    cls.def_readwrite("start", &PathCommand::start, start_doc)
        .def_property(
            "segments", [](py::object self) { return segment_views(self); },
            [](PathCommand& p, std::vector<SegmentCommand> segments) {
                p.segments = std::move(segments);
            },
            segments_doc)
        .def_property_readonly("length", &PathCommand::get_length, length_doc)
        .def_property_readonly("cumulative_lengths", &PathCommand::get_cumulative_lengths,
                               cumulative_lengths_doc)
        .def_static("from_trajectory", &PathCommand::from_trajectory, py::arg("trajectory"),
                    py::arg("max_distance"), from_trajectory_doc)
        .def("__repr__", &path_command_repr);
}

}  // namespace tavrin::bindings
