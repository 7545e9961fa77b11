// What the search asks of the scene: is a joint configuration valid, is a
// straight joint-space segment valid.
//
// A configuration is valid when it lies within the position limits and is
// free of collisions. An edge a -> b is checked at the checker's joint-space
// resolution: configurations along the segment no further apart than
// `resolution` in any joint (max-norm), both ends included. The default edge
// check visits them coarse to fine (near the midpoint first), which finds a collision
// in the middle of a long edge after few checks.
//
// Implementations must be safe to call from several threads at once when the
// planner runs several requests concurrently (they read the scene only).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace tavrin::planning {

using Config = std::vector<double>;

//! Position limits of a joint space.
struct Bounds {
    Config lower, upper;

    std::size_t size() const { return lower.size(); }
    bool contains(std::span<const double> q) const {
        for (std::size_t i = 0; i < q.size(); ++i) {
            if (!(q[i] >= lower[i] && q[i] <= upper[i])) return false;
        }
        return true;
    }
    void clamp(Config& q) const {
        for (std::size_t i = 0; i < q.size(); ++i) q[i] = std::clamp(q[i], lower[i], upper[i]);
    }
};

class Checker {
public:
    explicit Checker(double resolution) : resolution(resolution) {}
    virtual ~Checker() = default;

    //! True when `q` is within the limits and collision-free.
    virtual bool valid(std::span<const double> q) const = 0;

    //! True when every configuration of the segment a -> b at `resolution`
    //! is valid, both ends included.
    virtual bool valid_edge(std::span<const double> a, std::span<const double> b) const {
        if (!valid(a) || !valid(b)) return false;
        return valid_interior(a, b);
    }

    //! True when `q` is valid at `time` (seconds from the start of the
    //! planned motion), when other robots move along known trajectories.
    //! Without moving robots this is `valid(q)`.
    virtual bool valid_at(std::span<const double> q, double /*time*/) const { return valid(q); }

    //! True when `valid_at` depends on the time (robots that move).
    virtual bool time_dependent() const { return false; }

    //! The interior of the segment only (the ends are known to be valid).
    virtual bool valid_interior(std::span<const double> a, std::span<const double> b) const {
        double longest = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) longest = std::max(longest, std::abs(b[i] - a[i]));
        const auto pieces = static_cast<std::size_t>(std::ceil(longest / resolution));
        if (pieces <= 1) return true;
        // Coarse to fine over the uniform grid k / pieces: each k once, in
        // order of its lowest set bit, largest first.
        Config q(a.size());
        for (std::size_t step = std::bit_floor(pieces); step >= 1; step /= 2) {
            for (std::size_t k = step; k < pieces; k += 2 * step) {
                const double s = static_cast<double>(k) / static_cast<double>(pieces);
                for (std::size_t i = 0; i < a.size(); ++i) q[i] = a[i] + s * (b[i] - a[i]);
                if (!valid(q)) return false;
            }
        }
        return true;
    }

    //! Joint-space resolution of the edge check (max-norm) [rad].
    double resolution;
};

}  // namespace tavrin::planning
