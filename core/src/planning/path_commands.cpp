// Planned motions as path commands for a controller (see tavrin/planner.hpp).
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "path_commands.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin {

namespace {

// Largest distance of a trajectory sample from the straight joint-space line
// between the goals around it, per joint [rad].
constexpr double kCommandTolerance = 0.005;
// Smallest relative speed of a segment.
constexpr double kSlowest = 1e-3;

bool moving(const std::vector<double>& velocity) {
    return std::any_of(velocity.begin(), velocity.end(), [](double v) { return v != 0.0; });
}

}  // namespace

std::vector<SegmentCommand> planning::segments_of(const Trajectory& trajectory, const std::vector<double>& vmax,
                                                  const TcpDistance& tcp_distance) {
    const std::size_t n = trajectory.degrees_of_freedom;
    const auto path = trajectory.filter_path(std::vector<double>(n, kCommandTolerance));
    // The sample index of each kept position (they are samples, in order).
    std::vector<std::size_t> index(path.size(), 0);
    for (std::size_t i = 1, k = 0; i < path.size(); ++i) {
        while (k + 1 < trajectory.size() && trajectory.positions[k] != path[i]) ++k;
        index[i] = k;
    }
    index.back() = trajectory.size() - 1;

    std::vector<SegmentCommand> segments;
    segments.reserve(path.size() - 1);
    for (std::size_t i = 1; i < path.size(); ++i) {
        SegmentCommand segment;
        segment.goal = path[i];
        if (tcp_distance && i + 1 < path.size() && moving(trajectory.velocities[index[i]])) {
            segment.blending =
                0.5 * std::min(tcp_distance(path[i], path[i - 1]), tcp_distance(path[i], path[i + 1]));
        }
        double speed = vmax.empty() ? 1.0 : 0.0;
        if (!vmax.empty()) {
            for (std::size_t k = index[i - 1]; k <= index[i]; ++k) {
                for (std::size_t j = 0; j < n; ++j) {
                    if (vmax[j] > 0.0) speed = std::max(speed, std::abs(trajectory.velocities[k][j]) / vmax[j]);
                }
            }
        }
        segment.max_speed = std::clamp(speed, kSlowest, 1.0);
        segments.push_back(std::move(segment));
    }
    return segments;
}

Expected<PathCommand> Planner::plan_path(const Motion& motion, const std::optional<ExactPoint>& start,
                                         const std::optional<ExactPoint>& goal) {
    auto planned = plan(motion, start, goal);
    if (!planned) return std::unexpected(planned.error());
    const Trajectory& trajectory = *planned;
    const std::size_t n = trajectory.degrees_of_freedom;

    // The arm whose TCP measures the blending, when the motion is of one arm.
    std::shared_ptr<RobotArm> arm = std::dynamic_pointer_cast<RobotArm>(motion.robot);
    if (!arm && !motion.robot && environment) {
        try {
            arm = std::dynamic_pointer_cast<RobotArm>(environment->get_robot(""));
        } catch (const TavrinError&) {
        }
    }
    if (arm && arm->get_degrees_of_freedom() != n) arm.reset();
    std::vector<double> vmax;
    if (arm) {
        vmax = arm->get_max_velocity();
    } else if (motion.robot && motion.robot->get_degrees_of_freedom() == n) {
        vmax = motion.robot->get_max_velocity();
    }
    planning::TcpDistance distance;
    if (arm) {
        distance = [&arm](const std::vector<double>& a, const std::vector<double>& b) {
            return arm->calculate_tcp(a).translational_distance(arm->calculate_tcp(b));
        };
    }
    PathCommand command;
    command.start = trajectory.positions.front();

    // Linear sections: the retraction runs from the start to the first
    // sample at rest after it, the approach from the last sample at rest
    // before the goal (the sections join the free motion at rest). Each is
    // one Cartesian-linear segment.
    const std::size_t end = trajectory.size() - 1;
    auto at_rest = [&](std::size_t i) { return !moving(trajectory.velocities[i]); };
    auto linear_segment = [&](std::size_t from, std::size_t to) {
        SegmentCommand segment;
        segment.goal = trajectory.positions[to];
        segment.is_cartesian_linear = true;
        double speed = vmax.empty() ? 1.0 : 0.0;
        for (std::size_t k = from; k <= to && !vmax.empty(); ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                if (vmax[j] > 0.0) speed = std::max(speed, std::abs(trajectory.velocities[k][j]) / vmax[j]);
            }
        }
        segment.max_speed = std::clamp(speed, kSlowest, 1.0);
        return segment;
    };
    std::size_t first = 0, last = end;
    if (motion.linear_retraction->has_value() && end > 0) {
        first = 1;
        while (first < end && !at_rest(first)) ++first;
    }
    if (motion.linear_approach->has_value() && end > first) {
        last = end - 1;
        while (last > first && !at_rest(last)) --last;
    }
    std::vector<SegmentCommand> segments;
    if (first > 0) segments.push_back(linear_segment(0, first));
    if (last > first) {
        std::optional<Trajectory> part;
        if (first > 0 || last < end) part = trajectory.slice(first, last - first + 1);
        for (auto& segment : planning::segments_of(part ? *part : trajectory, vmax, distance)) {
            segments.push_back(std::move(segment));
        }
    }
    if (last < end) segments.push_back(linear_segment(last, end));
    command.segments = std::move(segments);
    return command;
}

}  // namespace tavrin
