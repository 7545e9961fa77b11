#include "shortcut.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::planning {

namespace {

double distance(const Config& a, const Config& b) {
    double d = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) d += (a[j] - b[j]) * (a[j] - b[j]);
    return std::sqrt(d);
}

// The point at arc length s along the path and the index of its segment.
std::pair<Config, std::size_t> point_at(const std::vector<Config>& path,
                                        const std::vector<double>& cumulative, double s) {
    const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), s);
    std::size_t segment = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - cumulative.begin() - 1, 0));
    segment = std::min(segment, path.size() - 2);
    const double length = cumulative[segment + 1] - cumulative[segment];
    const double f = length > 0.0 ? std::clamp((s - cumulative[segment]) / length, 0.0, 1.0) : 0.0;
    Config q(path[segment].size());
    for (std::size_t j = 0; j < q.size(); ++j) {
        q[j] = path[segment][j] + f * (path[segment + 1][j] - path[segment][j]);
    }
    return {std::move(q), segment};
}

}  // namespace

double path_length(const std::vector<Config>& path) {
    double length = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) length += distance(path[i - 1], path[i]);
    return length;
}

void shortcut(std::vector<Config>& path, std::vector<bool> fixed, const Checker& checker,
              Termination& stop, Random& random) {
    if (path.size() < 3) return;
    if (fixed.size() != path.size()) {
        fixed.assign(path.size(), false);
    }
    fixed.front() = fixed.back() = true;

    std::vector<double> cumulative;
    while (stop.next()) {
        if (path.size() < 3) break;
        cumulative.assign(1, 0.0);
        for (std::size_t i = 1; i < path.size(); ++i) {
            cumulative.push_back(cumulative.back() + distance(path[i - 1], path[i]));
        }
        double s1 = random.uniform(0.0, cumulative.back());
        double s2 = random.uniform(0.0, cumulative.back());
        if (s1 > s2) std::swap(s1, s2);
        auto [a, i] = point_at(path, cumulative, s1);
        auto [b, j] = point_at(path, cumulative, s2);
        if (i == j) continue;
        // No fixed vertex strictly inside the stretch that is cut away.
        bool crosses_fixed = false;
        for (std::size_t k = i + 1; k <= j; ++k) crosses_fixed = crosses_fixed || fixed[k];
        if (crosses_fixed) continue;
        if (!checker.valid_interior(a, b)) continue;
        // path[0..i], a, b, path[j+1..]: the vertices i+1..j are cut away.
        std::vector<Config> next(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        std::vector<bool> next_fixed(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        next.push_back(std::move(a));
        next_fixed.push_back(false);
        next.push_back(std::move(b));
        next_fixed.push_back(false);
        next.insert(next.end(), path.begin() + static_cast<std::ptrdiff_t>(j) + 1, path.end());
        next_fixed.insert(next_fixed.end(), fixed.begin() + static_cast<std::ptrdiff_t>(j) + 1, fixed.end());
        path = std::move(next);
        fixed = std::move(next_fixed);
    }

    // Drop vertices whose neighbours connect directly.
    for (std::size_t k = 1; k + 1 < path.size();) {
        if (!fixed[k] && checker.valid_interior(path[k - 1], path[k + 1])) {
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(k));
            fixed.erase(fixed.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
}

}  // namespace tavrin::planning
