// Path commands: joint-space lengths and the conversion from a trajectory.
#include <cmath>
#include <string>

#include "tavrin/error.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw TavrinError("path_command", message); }

double distance(const std::vector<double>& a, const std::vector<double>& b, std::size_t segment) {
    if (a.size() != b.size()) {
        fail("segment " + std::to_string(segment) + ": its goal has " + std::to_string(b.size()) +
             " joint values, the position before it " + std::to_string(a.size()));
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) sum += (b[j] - a[j]) * (b[j] - a[j]);
    return std::sqrt(sum);
}

}  // namespace

std::vector<double> PathCommand::get_cumulative_lengths() const {
    std::vector<double> out;
    out.reserve(segments->size());
    double length = 0.0;
    const std::vector<double>* previous = &start;
    for (std::size_t i = 0; i < segments->size(); ++i) {
        const SegmentCommand& segment = (*segments)[i];
        length += distance(*previous, segment.goal, i);
        out.push_back(length);
        previous = &segment.goal;
    }
    return out;
}

double PathCommand::get_length() const {
    const std::vector<double> lengths = get_cumulative_lengths();
    return lengths.empty() ? 0.0 : lengths.back();
}

PathCommand PathCommand::from_trajectory(const Trajectory& trajectory,
                                         const std::vector<double>& max_distance) {
    if (trajectory.empty()) fail("from_trajectory: the trajectory has no time steps");
    std::vector<std::vector<double>> path;
    try {
        path = trajectory.filter_path(max_distance);
    } catch (const TavrinError& e) {
        fail("from_trajectory: " + e.message);
    }
    PathCommand command;
    command.start = std::move(path.front());
    std::vector<SegmentCommand> segments;
    segments.reserve(path.size() - 1);
    for (std::size_t i = 1; i < path.size(); ++i) {
        SegmentCommand segment;
        segment.goal = std::move(path[i]);
        segments.push_back(std::move(segment));
    }
    command.segments = std::move(segments);
    return command;
}

}  // namespace tavrin
