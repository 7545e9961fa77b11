#include "timing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::planning {

namespace {

// Longest time step after which no joint has moved more than `eps`, from
// the state (v, a) and the jerk limits: the largest t with
// |v| t + |a| t^2 / 2 + j t^3 / 6 <= eps for every joint.
double check_step(const Config& v, const Config& a, const Config& jerk, double eps) {
    auto reach = [&](double t) {
        double worst = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            worst = std::max(worst, std::abs(v[i]) * t + 0.5 * std::abs(a[i]) * t * t +
                                        jerk[i] * t * t * t / 6.0);
        }
        return worst;
    };
    // Each term within a third of eps: safe, and within a factor 3 of the answer.
    double low = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != 0.0) low = std::min(low, eps / (3.0 * std::abs(v[i])));
        if (a[i] != 0.0) low = std::min(low, std::sqrt(2.0 * eps / (3.0 * std::abs(a[i]))));
        low = std::min(low, std::cbrt(2.0 * eps / jerk[i]));
    }
    double high = 3.0 * low;
    for (int k = 0; k < 6; ++k) {
        const double mid = 0.5 * (low + high);
        (reach(mid) <= eps ? low : high) = mid;
    }
    return low;
}

Config at_rest(std::size_t n) { return Config(n, 0.0); }

bool at_rest(const Vertex& v) {
    auto zero = [](const std::optional<Config>& c) {
        return !c || std::all_of(c->begin(), c->end(), [](double x) { return x == 0.0; });
    };
    return zero(v.velocity) && zero(v.acceleration);
}

}  // namespace

bool motion_free(const otg::Result& motion, const Checker& checker, const JointLimits& limits,
                 double start_time, std::size_t first_section, std::size_t last_section) {
    Config p, v, a;
    double section_start = 0.0;
    last_section = std::min(last_section, motion.sections.size() - 1);
    for (std::size_t k = 0; k <= last_section; ++k) {
        const double section_end = section_start + motion.sections[k].duration;
        if (k >= first_section) {
            double t = section_start;
            while (true) {
                motion.at_time(t, p, v, a);
                if (!checker.valid_at(p, start_time + t)) return false;
                if (t >= section_end) break;
                t = std::min(section_end, t + check_step(v, a, limits.max_jerk, checker.resolution));
            }
        }
        section_start = section_end;
    }
    return true;
}

std::optional<otg::Result> generate(const Vertex& from, const Vertex& to,
                                    const std::vector<Config>& through, const JointLimits& limits,
                                    double delta_time) {
    otg::Input in;
    in.current_position = from.position;
    in.current_velocity = from.velocity.value_or(Config{});
    in.current_acceleration = from.acceleration.value_or(Config{});
    in.target_position = to.position;
    in.target_velocity = to.velocity.value_or(Config{});
    in.target_acceleration = to.acceleration.value_or(Config{});
    in.max_velocity = limits.max_velocity;
    in.max_acceleration = limits.max_acceleration;
    in.max_jerk = limits.max_jerk;
    in.min_position = limits.min_position;
    in.max_position = limits.max_position;
    in.intermediate_positions = through;
    in.delta_time = delta_time;
    in.synchronization = otg::Phase;
    auto result = otg::calculate(in);
    if (!result) return std::nullopt;
    return std::move(*result);
}

std::optional<otg::Result> time_path(const std::vector<Vertex>& path, const JointLimits& limits,
                                     const Checker& checker, double delta_time) {
    const std::size_t n = path.size();
    if (n < 2) return std::nullopt;
    const std::size_t dof = path.front().position.size();
    std::vector<bool> stop(n, false);
    stop.front() = stop.back() = true;
    for (std::size_t i = 0; i < n; ++i) stop[i] = stop[i] || path[i].velocity.has_value();

    // A stop: the prescribed state, at rest where none is given.
    auto boundary = [&](std::size_t i) {
        Vertex v = path[i];
        if (!v.velocity) v.velocity = at_rest(dof);
        if (!v.acceleration) v.acceleration = at_rest(dof);
        return v;
    };

    // Each round either succeeds or adds at least one stop, so at most n rounds.
    for (std::size_t round = 0; round <= n; ++round) {
        otg::Result whole;
        bool changed = false;
        double time = 0.0;
        for (std::size_t a = 0; a + 1 < n;) {
            std::size_t b = a + 1;
            while (!stop[b]) ++b;
            std::vector<Config> through;
            for (std::size_t i = a + 1; i < b; ++i) through.push_back(path[i].position);
            auto chunk = generate(boundary(a), boundary(b), through, limits, delta_time);
            if (!chunk) {
                if (b == a + 1) return std::nullopt;
                for (std::size_t i = a + 1; i < b; ++i) stop[i] = true;
                changed = true;
            } else {
                // One section per vertex step, unless the generator merged
                // nearly collinear vertices; then a collision stops at all.
                const bool one_per_step = chunk->sections.size() == b - a;
                // A single segment from rest to rest is the straight line
                // (one scaled profile) that the edge check of the path
                // search has passed; against robots that move it is checked
                // at its times as well.
                const bool straight = b == a + 1 && at_rest(boundary(a)) && at_rest(boundary(b));
                for (std::size_t k = 0; k < chunk->sections.size(); ++k) {
                    if (straight && !checker.time_dependent()) continue;
                    if (motion_free(*chunk, checker, limits, time, k, k)) continue;
                    if (b == a + 1) return std::nullopt;
                    if (one_per_step) {
                        stop[a + k] = stop[a + k + 1] = true;
                    } else {
                        for (std::size_t i = a + 1; i < b; ++i) stop[i] = true;
                    }
                    changed = true;
                }
                if (!changed) {
                    time += chunk->duration;
                    whole.duration += chunk->duration;
                    for (auto& s : chunk->sections) whole.sections.push_back(std::move(s));
                }
            }
            a = b;
        }
        if (!changed) {
            whole.independent_min_durations.clear();
            return whole;
        }
    }
    return std::nullopt;
}

}  // namespace tavrin::planning
