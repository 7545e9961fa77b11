// Shortening a valid joint-space path by random shortcuts.
//
// Each step picks two points along the path at random (by arc length,
// Euclidean joint-space norm) on different segments; when the straight
// segment between them passes the edge check, it replaces the stretch in
// between. Points of `fixed` indices (waypoints the motion must pass
// exactly) are never cut away: a shortcut only joins points between two
// consecutive fixed vertices. A final pass drops every vertex whose
// neighbours see each other directly. The path stays valid throughout and
// keeps its first and last vertex.
#pragma once

#include <vector>

#include "checker.hpp"
#include "random.hpp"
#include "termination.hpp"

namespace tavrin::planning {

//! Euclidean joint-space length of a polyline.
double path_length(const std::vector<Config>& path);

//! `fixed[i]` marks vertex i as one to keep; empty means only the ends.
void shortcut(std::vector<Config>& path, std::vector<bool> fixed, const Checker& checker,
              Termination& stop, Random& random);

}  // namespace tavrin::planning
