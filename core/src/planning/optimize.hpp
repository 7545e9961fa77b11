// Local optimisation of a path's intermediate waypoints by random
// perturbation.
//
// Each step moves one movable waypoint by a normally distributed offset of
// `scale` radians per joint (clamped into the bounds) and evaluates the
// candidate; a candidate that is feasible and has a lower loss replaces the
// current one. After `perturbation_change_steps` steps without improvement
// the scale is multiplied by `perturbation_scale_change`. The loop stops
// after `max_break_steps` steps without an improvement of at least
// `meaningful_loss_improvement` (relative to the current loss), after
// `max_optimization_steps` steps, or when the termination says so; before
// the minimum time budget has passed it ignores both step limits.
//
// `evaluate(waypoints, moved)` returns the evaluation of a candidate in
// which waypoint `moved` changed (any type with
// a `double loss` member) or nothing when the candidate is infeasible (it
// collides or breaks a limit); only feasible candidates are ever accepted.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "checker.hpp"
#include "random.hpp"
#include "termination.hpp"

namespace tavrin::planning {

struct OptimizationSettings {
    double initial_perturbation_scale{0.1};
    std::size_t perturbation_change_steps{8};
    double perturbation_scale_change{0.5};
    std::size_t max_optimization_steps{64};
    std::size_t max_break_steps{24};
    double meaningful_loss_improvement{0.001};
};

template <typename Evaluation, typename Evaluate>
Evaluation optimize(std::vector<Config>& waypoints, const std::vector<bool>& movable,
                    Evaluation current, Evaluate&& evaluate, const Bounds& bounds,
                    const OptimizationSettings& settings, const Termination& budget,
                    Random& random) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        if (i < movable.size() && movable[i]) candidates.push_back(i);
    }
    if (candidates.empty()) return current;

    Termination stop = budget.stage(static_cast<double>(settings.max_optimization_steps), true);
    double scale = settings.initial_perturbation_scale;
    std::size_t since_improvement = 0, since_meaningful = 0;
    std::vector<Config> candidate;
    while (stop.next()) {
        if (since_meaningful >= settings.max_break_steps && !stop.within_minimum()) break;
        candidate = waypoints;
        const std::size_t moved = candidates[random.index(candidates.size())];
        Config& q = candidate[moved];
        for (double& value : q) value += scale * random.normal();
        bounds.clamp(q);

        std::optional<Evaluation> e = evaluate(std::as_const(candidate), moved);
        if (e && e->loss < current.loss) {
            const double gain = (current.loss - e->loss) / std::max(std::abs(current.loss), 1e-12);
            since_meaningful = gain >= settings.meaningful_loss_improvement ? 0 : since_meaningful + 1;
            since_improvement = 0;
            waypoints = std::move(candidate);
            current = std::move(*e);
        } else {
            ++since_improvement;
            ++since_meaningful;
        }
        if (since_improvement >= settings.perturbation_change_steps) {
            scale *= settings.perturbation_scale_change;
            since_improvement = 0;
        }
    }
    return current;
}

}  // namespace tavrin::planning
