// Bidirectional rapidly-exploring random trees (RRT-Connect) in joint space.
//
// One tree grows from the start, one from the goal. Each round samples a
// configuration uniformly within the bounds, extends one tree a single
// steering step towards it, then connects the other tree towards the new
// node with as many steps as stay valid; the trees swap roles after every
// round. Steps are at most `steering` long (Euclidean joint-space norm);
// every new edge passes the checker's edge check. Each extension of either
// tree counts one step of the termination's budget.
//
// Returns the path start, ..., goal (tree vertices), or nothing when the
// budget ran out first. Start and goal must be valid; the caller checks.
#pragma once

#include <optional>
#include <vector>

#include "checker.hpp"
#include "random.hpp"
#include "termination.hpp"

namespace tavrin::planning {

std::optional<std::vector<Config>> rrt_connect(const Config& start, const Config& goal,
                                               const Bounds& bounds, const Checker& checker,
                                               double steering, Termination& stop,
                                               Random& random);

}  // namespace tavrin::planning
