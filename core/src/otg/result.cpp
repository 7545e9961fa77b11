// The state of a generated trajectory at a time, and its sampling.
#include <algorithm>
#include <cmath>

#include "tavrin/error.hpp"
#include "tavrin/otg.hpp"

namespace tavrin::otg {

void Result::at_time(double time, std::vector<double>& position, std::vector<double>& velocity,
                     std::vector<double>& acceleration) const {
    const std::size_t n = degrees_of_freedom();
    position.resize(n);
    velocity.resize(n);
    acceleration.resize(n);
    time = std::clamp(time, 0.0, duration);
    std::size_t s = 0;
    while (s + 1 < sections.size() && time > sections[s].duration) {
        time -= sections[s].duration;
        ++s;
    }
    const Section& section = sections[s];
    const bool at_end = s + 1 == sections.size() && time >= section.duration;
    for (std::size_t i = 0; i < n; ++i) {
        const Profile& profile = section.profiles[i];
        if (at_end && profile.duration() >= section.duration - 1e-12 * (1.0 + section.duration)) {
            position[i] = profile.p[Profile::phases];
            velocity[i] = profile.v[Profile::phases];
            acceleration[i] = profile.a[Profile::phases];
        } else {
            profile.state_at(std::min(time, section.duration), position[i], velocity[i], acceleration[i]);
        }
    }
}

State Result::at_time(double time) const {
    State state;
    state.time = std::clamp(time, 0.0, duration);
    at_time(time, state.position, state.velocity, state.acceleration);
    return state;
}

Trajectory Result::sample(double delta_time) const {
    if (!(delta_time > 0.0) || !std::isfinite(delta_time))
        throw TavrinError("trajectory", "The delta time of sampling must be finite and positive.");
    const double steps = std::floor(duration / delta_time);
    if (steps > 1e7) throw TavrinError("trajectory", "Sampling would take more than 10 million steps.");
    Trajectory trajectory(degrees_of_freedom());
    const std::size_t count = static_cast<std::size_t>(steps);
    trajectory.times.reserve(count + 2);
    for (std::size_t k = 0; k <= count; ++k) {
        const double t = static_cast<double>(k) * delta_time;
        // A step closer than a thousandth of a cycle to the end is the end.
        if (k > 0 && t > duration - 1e-3 * delta_time) break;
        State state = at_time(t);
        trajectory.times.push_back(t);
        trajectory.positions.push_back(std::move(state.position));
        trajectory.velocities.push_back(std::move(state.velocity));
        trajectory.accelerations.push_back(std::move(state.acceleration));
    }
    if (duration > 0.0) {
        State state = at_time(duration);
        trajectory.times.push_back(duration);
        trajectory.positions.push_back(std::move(state.position));
        trajectory.velocities.push_back(std::move(state.velocity));
        trajectory.accelerations.push_back(std::move(state.acceleration));
    }
    trajectory.duration = trajectory.times.back();
    return trajectory;
}

}  // namespace tavrin::otg
