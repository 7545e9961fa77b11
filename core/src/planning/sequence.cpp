// A sequence of motions: each starts where the previous one ends, in the
// state it ends in (see tavrin/planner.hpp).
#include <string>
#include <variant>
#include <vector>

#include "tavrin/bimanual_motion.hpp"
#include "tavrin/low_level_motion.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/path_following_motion.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robots/dual_arm.hpp"

namespace tavrin {

namespace {

// Keeps the error code of the given kind and replaces its text, so callers can still compare codes
// while the message names the motion.
PlanningError failure(const PlanningError& kind, const std::string& description) {
    return PlanningError(kind.code, description);
}

// Robots made of the same arms in the same order (two dual arms of one pair
// of arms, as bimanual motions made from the arms give) plan as one robot.
bool one_robot(const std::shared_ptr<Robot>& a, const std::shared_ptr<Robot>& b) {
    if (a == b) return true;
    auto pa = a->next_sub_robot(nullptr), pb = b->next_sub_robot(nullptr);
    // Robots without sub-robots, or whose first sub-robot is the robot itself, count as one only
    // when they are the same object, which was tested above.
    if (!pa || !pb || pa == a || pb == b) return false;
    while (pa && pb) {
        if (pa != pb) return false;
        pa = a->next_sub_robot(pa);
        pb = b->next_sub_robot(pb);
    }
    // Both lists must end together; otherwise a robot whose arms are merely the first arms of the
    // other would match.
    return !pa && !pb;
}

// Compares exactly, without a tolerance: 1e-12 already counts as moving. An empty vector is at
// rest.
bool at_rest(const std::vector<double>& x) {
    for (double v : x) {
        if (v != 0.0) return false;
    }
    return true;
}

}  // namespace

// Plans the motions in order and stops at the first failure, returning that error without the
// trajectories already planned. An empty sequence gives an empty result.
Expected<std::vector<Trajectory>> Planner::plan(const std::vector<AnyMotion>& motions) {
    std::vector<Trajectory> out;
    out.reserve(motions.size());
    std::shared_ptr<Robot> robot;
    for (std::size_t i = 0; i < motions.size(); ++i) {
        // Points into the result vector, so it is used only until this motion's trajectory is
        // appended, and is taken anew for each motion.
        const Trajectory* previous = out.empty() ? nullptr : &out.back();
        Waypoint end;
        if (previous) {
            // The end state carries velocity and acceleration as well as position, so motions that
            // can start moving continue without a stop. Every planned trajectory must therefore
            // hold at least one sample.
            end = Waypoint(previous->positions.back(), previous->velocities.back());
            end.acceleration = previous->accelerations.back();
        }
        const std::string which = "Motion " + std::to_string(i) + " of the sequence";
        auto same_robot = [&](const std::shared_ptr<Robot>& r) -> std::optional<PlanningError> {
            // A motion without a robot passes and leaves the remembered robot unchanged, so the
            // next motion that has one is compared with the last robot seen.
            if (!r) return std::nullopt;
            if (robot && !one_robot(r, robot)) {
                return failure(PlanningError::WaypointRegionMismatch, which + " is for another robot than the motions before.");
            }
            robot = r;
            return std::nullopt;
        };
        // Used ahead of planning where a start state of the wrong length would otherwise be handed
        // on; the first motion has nothing to match.
        auto fits = [&](std::size_t dof) -> std::optional<PlanningError> {
            if (previous && previous->degrees_of_freedom != dof) {
                return failure(PlanningError::DegreesOfFreedom,
                               which + " has another number of degrees of freedom than the motion before.");
            }
            return std::nullopt;
        };
        Expected<Trajectory> result = std::visit(
            [&](const auto& motion) -> Expected<Trajectory> {
                using T = std::decay_t<decltype(motion)>;
                if constexpr (std::is_same_v<T, Motion> || std::is_same_v<T, LinearMotion> ||
                              std::is_same_v<T, LowLevelMotion> || std::is_same_v<T, PathFollowingMotion>) {
                    if (auto e = same_robot(motion.robot)) return std::unexpected(*e);
                }
                if constexpr (std::is_same_v<T, Motion>) {
                    if (!previous) return plan(motion);
                    // The end state is passed as the start beside the motion, which itself stays
                    // unmodified.
                    return plan(motion, ExactPoint(end), std::nullopt);
                } else if constexpr (std::is_same_v<T, LinearMotion>) {
                    if (!previous) return plan(motion);
                    if (motion.robot) {
                        if (auto e = fits(motion.robot->get_degrees_of_freedom())) return std::unexpected(*e);
                    }
                    // Only the position is handed on below, so a remaining velocity or
                    // acceleration would be lost and cause a jump at the joint between the
                    // motions.
                    if (!at_rest(end.velocity) || !at_rest(end.acceleration)) {
                        return std::unexpected(failure(PlanningError::NotSupported,
                                                       which + " is linear and starts at rest; the motion before ends moving."));
                    }
                    LinearMotion next = motion;
                    next.start = ExactPoint(end.position);
                    return plan(next);
                } else if constexpr (std::is_same_v<T, LowLevelMotion>) {
                    if (!previous) return plan(motion);
                    LowLevelMotion next = motion;
                    // Replaces the start in a copy with the full state, including velocity and
                    // acceleration, so no rest is required here.
                    next.start = end;
                    return plan(next);
                } else if constexpr (std::is_same_v<T, BimanualMotion>) {
                    if (auto e = same_robot(motion.robot)) return std::unexpected(*e);
                    if (!previous) return plan(motion);
                    if (motion.robot) {
                        if (auto e = fits(motion.robot->get_degrees_of_freedom())) return std::unexpected(*e);
                    }
                    return plan_bimanual_from(motion, end);
                } else if constexpr (std::is_same_v<T, PathFollowingMotion>) {
                    // A local variable, so the caller's motion keeps its own figure whatever the
                    // call does with this one.
                    double feasible = motion.feasible_velocity;
                    // The first motion has no earlier position to start from, hence the null
                    // pointer.
                    if (!previous) return plan_path_following(motion, nullptr, feasible);
                    if (motion.robot) {
                        if (auto e = fits(motion.robot->get_degrees_of_freedom())) return std::unexpected(*e);
                    }
                    if (!at_rest(end.velocity) || !at_rest(end.acceleration)) {
                        return std::unexpected(failure(PlanningError::NotSupported,
                                                       which + " follows a path from rest; the motion before ends moving."));
                    }
                    auto result = plan_path_following(motion, &end.position, feasible);
                    // Only this code is reworded, to say which motion failed and how it relates to
                    // the one before; other errors pass through unchanged.
                    if (!result && result.error().code == PlanningError::WaypointRegionMismatch.code) {
                        return std::unexpected(failure(PlanningError::WaypointRegionMismatch,
                                                       which + " follows a path that does not start where the motion "
                                                               "before leaves the TCP."));
                    }
                    return result;
                } else {
                    (void)motion;
                    // Reached by motion kinds without a branch above, even when they come first in
                    // the sequence.
                    return std::unexpected(failure(PlanningError::NotSupported,
                                                   which + " is of a kind that sequences do not support yet."));
                }
            },
            motions[i]);
        if (!result) return std::unexpected(result.error());
        // Catches what was not compared before planning, such as motions without a robot: a
        // 7-joint trajectory after a 6-joint one fails here. It must precede the append, which may
        // invalidate the pointer to the previous trajectory.
        if (previous && result->degrees_of_freedom != previous->degrees_of_freedom) {
            return std::unexpected(failure(PlanningError::DegreesOfFreedom,
                                           which + " has another number of degrees of freedom than the motion before."));
        }
        out.push_back(std::move(*result));
    }
    return out;
}

}  // namespace tavrin
