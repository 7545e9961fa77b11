// The state of a generated trajectory at a time, and its sampling.
#include <algorithm>
#include <cmath>

#include "tavrin/error.hpp"
#include "tavrin/otg.hpp"

namespace tavrin::otg {

// Walks the sections, taking each one's duration off the time until the rest falls within one,
// then evaluates every DoF there. With sections of 2 and 3 seconds, time 2 is still the end of the
// first and 2.5 is 0.5 into the second. There must be at least one section.
void Result::at_time(double time, std::vector<double>& position, std::vector<double>& velocity,
                     std::vector<double>& acceleration) const {
    const std::size_t n = degrees_of_freedom();
    position.resize(n);
    velocity.resize(n);
    acceleration.resize(n);
    time = std::clamp(time, 0.0, duration);
    // Decided before the loop below turns time into a time local to its section.
    const bool end = time >= duration;
    std::size_t s = 0;
    while (s + 1 < sections.size() && time > sections[s].duration) {
        time -= sections[s].duration;
        ++s;
    }
    const Section& section = sections[s];
    const bool at_end = end && s + 1 == sections.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Profile& profile = section.profiles[i];
        // A profile that fills its section, up to rounding, returns its stored final state, so the
        // end carries no evaluation error. A shorter one is continued by state_at() to the
        // section's end.
        if (at_end && profile.duration() >= section.duration - 1e-9 * (1.0 + section.duration)) {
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
    // The negated comparison also rejects NaN.
    if (!(delta_time > 0.0) || !std::isfinite(delta_time))
        throw TavrinError("trajectory", "The delta time of sampling must be finite and positive.");
    const double steps = std::floor(duration / delta_time);
    // Checked while still a double, so that the conversion to an integer below stays in range.
    if (steps > 1e7) throw TavrinError("trajectory", "Sampling would take more than 10 million steps.");
    const std::size_t n = degrees_of_freedom();
    Trajectory trajectory(n);
    const std::size_t count = static_cast<std::size_t>(steps);
    // Room for steps 0 to count and the end: a duration of 1 sampled at 0.3 has count = 3 and
    // gives 0, 0.3, 0.6, 0.9 and 1.
    trajectory.times.reserve(count + 2);
    trajectory.positions.reserve(count + 2);
    trajectory.velocities.reserve(count + 2);
    trajectory.accelerations.reserve(count + 2);
    auto push = [&](double t, State&& state) {
        trajectory.times.push_back(t);
        trajectory.positions.push_back(std::move(state.position));
        trajectory.velocities.push_back(std::move(state.velocity));
        trajectory.accelerations.push_back(std::move(state.acceleration));
    };
    // The times increase: each DoF's phase is found by walking on from the
    // previous sample's (the same arithmetic as at_time).
    std::vector<std::size_t> phase(n, 0);
    // Sum of the durations of the phases already passed, local to the current section like the
    // phase index.
    std::vector<double> phase_start(n, 0.0);
    std::size_t section_of_cursor = sections.size();
    for (std::size_t k = 0; k <= count; ++k) {
        // Multiplying instead of adding up keeps rounding errors from accumulating over many
        // steps.
        const double t = static_cast<double>(k) * delta_time;
        // A step closer than a thousandth of a cycle to the end is the end.
        if (k > 0 && t > duration - 1e-3 * delta_time) break;
        // Reached only at k = 0 when the trajectory takes no time, since later steps this close to
        // the end have left the loop. The final push is then skipped, which leaves exactly one
        // sample.
        if (t >= duration) {
            push(t, at_time(t));
            continue;
        }
        double local = std::clamp(t, 0.0, duration);
        std::size_t s = 0;
        while (s + 1 < sections.size() && local > sections[s].duration) {
            local -= sections[s].duration;
            ++s;
        }
        const Section& section = sections[s];
        // Phase indices and start times mean nothing in another section, so the walk begins again
        // at its first phase.
        if (s != section_of_cursor) {
            std::fill(phase.begin(), phase.end(), 0);
            std::fill(phase_start.begin(), phase_start.end(), 0.0);
            section_of_cursor = s;
        }
        const double time = std::min(local, section.duration);
        std::vector<double> p(n), v(n), a(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Profile& profile = section.profiles[i];
            std::size_t& ph = phase[i];
            double& start = phase_start[i];
            // Same boundary rule as state_at(): empty phases are skipped and a time on a boundary
            // stays in the earlier phase. With durations 1, 0, 2 and time 1.5, the walk stops in
            // the third phase with start = 1 and d = 0.5.
            while (ph < Profile::phases && (profile.t[ph] <= 0.0 || time > start + profile.t[ph])) {
                if (profile.t[ph] > 0.0) start += profile.t[ph];
                ++ph;
            }
            const double d = std::max(0.0, time - start);
            if (ph < Profile::phases) {
                const double jerk = profile.j[ph];
                p[i] = profile.p[ph] + d * (profile.v[ph] + d * (profile.a[ph] / 2.0 + d * jerk / 6.0));
                v[i] = profile.v[ph] + d * (profile.a[ph] + d * jerk / 2.0);
                a[i] = profile.a[ph] + d * jerk;
            } else {
                // The profile is shorter than its section: it continues at constant final
                // acceleration, as in state_at().
                const std::size_t e = Profile::phases;
                p[i] = profile.p[e] + d * (profile.v[e] + d * profile.a[e] / 2.0);
                v[i] = profile.v[e] + d * profile.a[e];
                a[i] = profile.a[e];
            }
        }
        trajectory.times.push_back(t);
        trajectory.positions.push_back(std::move(p));
        trajectory.velocities.push_back(std::move(v));
        trajectory.accelerations.push_back(std::move(a));
    }
    // The end is added even when it is off the sampling grid, so the last interval can be shorter
    // than delta_time.
    if (duration > 0.0) push(duration, at_time(duration));
    trajectory.duration = trajectory.times.back();
    return trajectory;
}

}  // namespace tavrin::otg
