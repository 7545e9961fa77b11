/*
 * Turns a planning request into a sampled trajectory, or a planning error when validation, search
 * or timing fails. Validation comes first, because the later steps index joints without rechecking
 * sizes. Without waypoints a direct motion is tried and returned if free; otherwise a geometric
 * path comes from the supplied vertices or from tree searches with shortcuts. That path is timed,
 * its free vertices are optimised against a loss, and the best motion is sampled. Throughout, a
 * path travels with a parallel index list saying which vertices are prescribed waypoints.
 */
#include "pipeline.hpp"

#include <algorithm>
#include <cmath>

#include "rrt_connect.hpp"
#include "shortcut.hpp"

namespace tavrin::planning {

namespace {

// The size is compared first, so a wrong-sized vector fails at once; NaN and infinity fail as
// well.
bool finite_of_size(const Config& q, std::size_t n) {
    return q.size() == n && std::all_of(q.begin(), q.end(), [](double x) { return std::isfinite(x); });
}

// Sizes and numbers of a vertex; velocity and acceleration within limits.
std::optional<PlanningError> check_vertex(const Vertex& v, const JointLimits& limits,
                                          const PlanningError& outside) {
    // The velocity limits set the number of joints that every vector is measured against.
    const std::size_t n = limits.max_velocity.size();
    if (!finite_of_size(v.position, n)) return PlanningError::DegreesOfFreedom;
    // An absent or an empty velocity both mean unspecified and pass; only a filled one must have n
    // finite entries.
    if (v.velocity && !v.velocity->empty() && !finite_of_size(*v.velocity, n)) return PlanningError::DegreesOfFreedom;
    if (v.acceleration && !v.acceleration->empty() && !finite_of_size(*v.acceleration, n)) {
        return PlanningError::DegreesOfFreedom;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Limits are inclusive: with a maximum velocity of 2.0, -2.0 passes and -2.1 returns the
        // error chosen by the caller. NaN would pass these comparisons, so the finiteness tests
        // must stay ahead of them.
        if (v.position[i] < limits.min_position[i] || v.position[i] > limits.max_position[i]) return outside;
        if (v.velocity && !v.velocity->empty() && std::abs((*v.velocity)[i]) > limits.max_velocity[i]) {
            return outside;
        }
        if (v.acceleration && !v.acceleration->empty() &&
            std::abs((*v.acceleration)[i]) > limits.max_acceleration[i]) {
            return outside;
        }
    }
    return std::nullopt;
}

// Gives an unspecified state, absent or empty, as n zeros, matching how check_vertex treats empty
// vectors.
Config state_or_rest(const std::optional<Config>& c, std::size_t n) {
    return c && !c->empty() ? *c : Config(n, 0.0);
}

// Keeps a motion together with its loss, so a candidate can be compared without timing it again.
struct Evaluation {
    double loss;
    otg::Result motion;
};

// Everything one request needs while it runs.
struct Run {
    // These are references, so a Run must not outlive the arguments it was built from. The problem
    // has to stay declared before the bounds, whose initialiser reads it.
    const Problem& problem;
    const Checker& checker;
    Random& random;
    const Termination& budget;
    Bounds bounds{problem.limits.min_position, problem.limits.max_position};

    // The vertices to time: start, path interior (waypoints fixed, at their
    // given state), goal.
    std::vector<Vertex> vertices(const std::vector<Config>& path, const std::vector<int>& fixed_index) const {
        // The index list must be as long as the path; -1 marks a free vertex, and a value of 0 or
        // more is a position in the problem's waypoints.
        std::vector<Vertex> out;
        out.reserve(path.size());
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i == 0) {
                out.push_back(problem.start);
            } else if (i + 1 == path.size()) {
                out.push_back(problem.goal);
            } else if (fixed_index[i] >= 0) {
                out.push_back(problem.waypoints[static_cast<std::size_t>(fixed_index[i])]);
            } else {
                // A free vertex carries only its position, leaving velocity and acceleration
                // unspecified.
                out.push_back(Vertex{path[i], std::nullopt, std::nullopt});
            }
        }
        return out;
    }

    // Lower is better. With duration 2.0, length 3.0 and length weight 0.5 the value is 3.5; an
    // orientation weight of 2.0 and a worst deviation of 0.1 raise it to 3.7. The path must not be
    // empty when the orientation term is active.
    double loss(const otg::Result& motion, const std::vector<Config>& path) const {
        double value = motion.duration + problem.path_length_loss_weight * path_length(path);
        if (problem.orientation_loss_weight != 0.0 && problem.orientation_deviation) {
            // Largest deviation at the vertices and the middle of each edge.
            double worst = 0.0;
            Config mid(path.front().size());
            for (std::size_t i = 0; i < path.size(); ++i) {
                worst = std::max(worst, problem.orientation_deviation(path[i]));
                if (i + 1 < path.size()) {
                    for (std::size_t j = 0; j < mid.size(); ++j) mid[j] = 0.5 * (path[i][j] + path[i + 1][j]);
                    worst = std::max(worst, problem.orientation_deviation(mid));
                }
            }
            value += problem.orientation_loss_weight * worst;
        }
        return value;
    }

    // Returns nothing when no timing is found, which callers treat as an unusable path.
    std::optional<Evaluation> evaluate(const std::vector<Config>& path, const std::vector<int>& fixed_index) const {
        auto motion = time_path(vertices(path, fixed_index), problem.limits, checker, problem.delta_time);
        if (!motion) return std::nullopt;
        const double l = loss(*motion, path);
        return Evaluation{l, std::move(*motion)};
    }

    // Covers only what lies between vertices, so the vertices need their own check. A path with
    // fewer than two vertices has no edges and passes.
    bool edges_valid(const std::vector<Config>& path) const {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            if (!checker.valid_interior(path[i], path[i + 1])) return false;
        }
        return true;
    }
};

}  // namespace

Trajectory sample(const otg::Result& motion, double delta_time, const Vertex& start, const Vertex& goal) {
    Trajectory t = motion.sample(delta_time);
    const std::size_t n = start.position.size();
    // An empty trajectory is returned as it is, since it has no first or last step to overwrite.
    // If there is only one step, the goal values are written last and win.
    if (!t.empty()) {
        t.positions.front() = start.position;
        t.velocities.front() = state_or_rest(start.velocity, n);
        t.accelerations.front() = state_or_rest(start.acceleration, n);
        t.positions.back() = goal.position;
        t.velocities.back() = state_or_rest(goal.velocity, n);
        t.accelerations.back() = state_or_rest(goal.acceleration, n);
    }
    return t;
}

Expected<Solution> solve(const Problem& problem, const Checker& checker, Random& random,
                         const Termination& budget) {
    const JointLimits& limits = problem.limits;
    // Start and waypoints share one limit error while the goal has its own, so the caller can tell
    // which end was out of range.
    if (auto e = check_vertex(problem.start, limits, PlanningError::JointLimitsExceeded)) {
        return std::unexpected(*e);
    }
    if (auto e = check_vertex(problem.goal, limits, PlanningError::GoalOutsideLimits)) {
        return std::unexpected(*e);
    }
    for (const Vertex& w : problem.waypoints) {
        if (auto e = check_vertex(w, limits, PlanningError::JointLimitsExceeded)) return std::unexpected(*e);
    }
    // Collision queries come after the size and limit checks, so the checker gets only well-formed
    // configurations here.
    if (!checker.valid(problem.start.position) || !checker.valid(problem.goal.position)) {
        return std::unexpected(PlanningError::Collision);
    }
    for (const Vertex& w : problem.waypoints) {
        if (!checker.valid(w.position)) return std::unexpected(PlanningError::Collision);
    }

    Run run{problem, checker, random, budget};

    // The direct motion, when no waypoint is prescribed.
    if (problem.waypoints.empty()) {
        // A failed or colliding direct motion is not an error; control falls through to the path
        // search. On success the list of intermediate vertices is empty.
        if (auto direct = generate(problem.start, problem.goal, {}, limits, problem.delta_time)) {
            if (motion_free(*direct, checker, limits)) {
                return Solution{sample(*direct, problem.delta_time, problem.start, problem.goal), {}};
            }
        }
    }

    // The path: start, waypoints and goal joined by straight segments where
    // they are free, by tree searches where not.
    std::vector<Config> legs{problem.start.position};
    for (const Vertex& w : problem.waypoints) legs.push_back(w.position);
    legs.push_back(problem.goal.position);

    std::vector<Config> path{legs.front()};
    // Grows in step with the path; the start is never a waypoint, hence -1.
    std::vector<int> fixed_index{-1};
    bool seeded = false;
    if (problem.initial_waypoints && problem.waypoints.empty()) {
        std::vector<Config> initial{problem.start.position};
        bool sizes = true;
        for (const Config& q : *problem.initial_waypoints) {
            sizes = sizes && finite_of_size(q, limits.max_velocity.size());
            initial.push_back(q);
        }
        initial.push_back(problem.goal.position);
        const auto valid = [&](const Config& q) { return checker.valid(q); };
        // Sizes are tested first, so no malformed configuration reaches the checker. If any test
        // fails, the supplied vertices are dropped and the search runs instead.
        if (sizes && std::all_of(initial.begin(), initial.end(), valid) && run.edges_valid(initial)) {
            path = initial;
            // No waypoints exist in this branch, so every interior vertex is free to move.
            fixed_index.assign(path.size(), -1);
            seeded = true;
        }
    }
    if (!seeded) {
        Termination search = budget.stage(problem.settings.max_steps);
        for (std::size_t leg = 0; leg + 1 < legs.size(); ++leg) {
            auto found = rrt_connect(legs[leg], legs[leg + 1], run.bounds, checker, problem.settings.steering,
                                     search, random);
            if (!found) return std::unexpected(PlanningError::PathNotFound);
            // Starts at 1 because the first vertex of a leg is the last one already in the path.
            for (std::size_t i = 1; i < found->size(); ++i) {
                path.push_back((*found)[i]);
                fixed_index.push_back(-1);
            }
            // The end of each leg but the last is a waypoint. With two waypoints there are three
            // legs: legs 0 and 1 mark waypoints 0 and 1, and leg 2 ends at the goal and stays -1.
            if (leg + 1 < legs.size() - 1) fixed_index.back() = static_cast<int>(leg);
        }
        std::vector<bool> fixed(path.size());
        for (std::size_t i = 0; i < path.size(); ++i) fixed[i] = fixed_index[i] >= 0;
        Termination shortcuts = budget.stage(static_cast<double>(problem.settings.shortcut_steps));
        // Shortcuts drop vertices: track the fixed ones by position.
        shortcut(path, fixed, checker, shortcuts, random);
        std::vector<int> kept(path.size(), -1);
        std::size_t next_fixed = 0;
        for (std::size_t i = 1; i + 1 < path.size() && next_fixed < problem.waypoints.size(); ++i) {
            // The match is exact, so a fixed position must come through the search and shortcuts
            // bit for bit. Waypoints are matched in order, which keeps repeated positions apart.
            if (path[i] == problem.waypoints[next_fixed].position) kept[i] = static_cast<int>(next_fixed++);
        }
        fixed_index = std::move(kept);
    }

    auto first = run.evaluate(path, fixed_index);
    // A path that is free but cannot be timed is reported as not found too.
    if (!first) return std::unexpected(PlanningError::PathNotFound);

    // Optimise the free intermediate vertices.
    std::vector<Config> inner(path.begin() + 1, path.end() - 1);
    std::vector<bool> movable(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) movable[i] = fixed_index[i + 1] < 0;
    // Tests only the moved vertex and its two adjoining edges, so the rest of the candidate must
    // already be free. Vertices may move but not be added or removed, because the index list is
    // reused unchanged.
    auto evaluate = [&](const std::vector<Config>& candidate, std::size_t moved) -> std::optional<Evaluation> {
        const Config& q = candidate[moved];
        const Config& before = moved == 0 ? problem.start.position : candidate[moved - 1];
        const Config& after = moved + 1 == candidate.size() ? problem.goal.position : candidate[moved + 1];
        if (!checker.valid(q) || !checker.valid_interior(before, q) || !checker.valid_interior(q, after)) {
            return std::nullopt;
        }
        // Timing needs the whole path, so both ends are put back around the candidate.
        std::vector<Config> full{problem.start.position};
        full.insert(full.end(), candidate.begin(), candidate.end());
        full.push_back(problem.goal.position);
        return run.evaluate(full, fixed_index);
    };
    Evaluation best = optimize(inner, movable, std::move(*first), evaluate, run.bounds,
                               problem.settings.optimization, budget, random);

    // The intermediate vertices are handed over as they stand after optimisation.
    return Solution{sample(best.motion, problem.delta_time, problem.start, problem.goal), std::move(inner)};
}

}  // namespace tavrin::planning
