// The trajectory generator: input checks, per-DoF solutions, synchronisation
// of the DoFs, sections through intermediate positions.
#include <algorithm>
#include <cmath>
#include <string>

#include "dof.hpp"
#include "tavrin/otg.hpp"

namespace tavrin::otg {

namespace {

using detail::DofProblem;

// Only the code is taken from `kind`; its own text is dropped in favour of `description`.
std::unexpected<PlanningError> failure(const PlanningError& kind, const std::string& description) {
    return std::unexpected(PlanningError(kind.code, description));
}

bool finite(double x) { return std::isfinite(x); }

//! The value of an optional per-DoF vector (empty means zeros).
double at(const std::vector<double>& values, std::size_t i) { return values.empty() ? 0.0 : values[i]; }

// The state at one end of a section. `plan_section` indexes all three vectors without a size
// check, so optional ones must already be filled with zeros, which the `boundary` lambda in
// `calculate` does.
struct Boundary {
    std::vector<double> position, velocity, acceleration;
};

//! Each DoF's solutions of one section.
struct DofSolution {
    // After `detail::brake` its p0, v0 and a0 are the state where braking ends, not the start of
    // the section.
    DofProblem problem;
    std::vector<Profile> extremal;  // sorted; the first is the time-optimal one
    double brake_duration{0.0};
    // Reads the front element, so `extremal` must not be empty; `plan_section` returns an error
    // before calling this on a joint without a solution.
    double min_duration() const { return extremal.front().duration(); }
};

// The settings that hold for a whole trajectory, except `minimum_duration`, which `plan_sections`
// replaces in a copy for each section.
struct Options {
    ControlInterface control;
    Synchronization sync;
    DurationDiscretization discretization;
    double delta_time;
    double minimum_duration;
};

// The comparison with zero is exact: even a tiny target velocity makes the DoF count as moving.
bool moving(const Boundary& b, std::size_t i) { return b.velocity[i] != 0.0 || b.acceleration[i] != 0.0; }

// A profile that lasts `duration` in total, braking included, or nullopt when this DoF has none.
std::optional<Profile> fit(const DofSolution& dof, double duration, bool velocity_interface) {
    // The tried durations often come from these very profiles, so a match is reused instead of
    // solving again right at the edge of what is feasible. For a duration of 2 the tolerance is
    // 3e-12.
    for (const Profile& profile : dof.extremal)
        if (std::abs(profile.duration() - duration) <= 1e-12 * (1.0 + duration)) return profile;
    // The solvers start where braking ends, so they get only the time that is left after it.
    const double motion = duration - dof.brake_duration;
    if (motion < 0.0) return std::nullopt;
    return velocity_interface ? detail::velocity_profile_of_duration(dof.problem, motion)
                              : detail::profile_of_duration(dof.problem, motion);
}

//! All DoFs on one profile scaled from the limiting DoF, where start and
//! target are collinear with the displacement; false when they are not or
//! a scaled profile breaks a limit.
bool phase_synchronize(const std::vector<DofSolution>& dofs, std::size_t limiting, Section& section,
                       bool velocity_interface) {
    const std::size_t n = dofs.size();
    const Profile& ref = section.profiles[limiting];
    const DofProblem& rp = dofs[limiting].problem;
    // With the velocity interface the position is free, so the displacement is set to zero and
    // cannot spoil the collinearity test.
    auto vector_of = [&](const DofProblem& d) {
        return std::array<double, 5>{velocity_interface ? 0.0 : d.pf - d.p0, d.v0, d.a0, d.vf, d.af};
    };
    const auto r = vector_of(rp);
    double r_norm = 0.0;
    for (double x : r) r_norm = std::max(r_norm, std::abs(x));
    // A reference with neither displacement nor motion gives no component to divide by.
    if (r_norm == 0.0) return false;
    // The scaled profiles are collected aside, because `ref` points into `section.profiles` and
    // because a failure must leave the section as it was.
    std::vector<Profile> scaled(n);
    for (std::size_t i = 0; i < n; ++i) {
        const DofSolution& dof = dofs[i];
        // This holds for the limiting DoF too, since the loop includes it: one braking DoF rules
        // out a common profile.
        if (dof.brake_duration > 0.0) return false;
        const auto x = vector_of(dof.problem);
        // The ratio from the largest component of the reference.
        std::size_t k = 0;
        for (std::size_t c = 1; c < 5; ++c)
            if (std::abs(r[c]) > std::abs(r[k])) k = c;
        // r[k] is not zero here, as `r_norm` is positive. The ratio may be negative or zero: r =
        // (2, 0, 0, 0, 0) and x = (-1, 0, 0, 0, 0) give -0.5, the same motion at half size in the
        // other direction. With x = (1, 0.1, 0, 0, 0) the ratio is 0.5, but the second component
        // misses by 0.1 and the DoF is not collinear.
        const double ratio = x[k] / r[k];
        for (std::size_t c = 0; c < 5; ++c) {
            double x_norm = 0.0;
            for (double y : x) x_norm = std::max(x_norm, std::abs(y));
            if (std::abs(x[c] - ratio * r[c]) > 1e-12 * (1.0 + x_norm)) return false;
        }
        Profile p = ref;
        // The phase times stay those of the reference. Acceleration, velocity and displacement are
        // linear in the jerk and the start state, so scaling both by one ratio scales the whole
        // motion and all DoFs arrive together.
        for (std::size_t ph = 0; ph < Profile::phases; ++ph) p.j[ph] = ref.j[ph] * ratio;
        p.p[0] = dof.problem.p0;
        p.v[0] = dof.problem.v0;
        p.a[0] = dof.problem.a0;
        if (!detail::finish(p, dof.problem, velocity_interface)) return false;
        scaled[i] = p;
    }
    section.profiles = std::move(scaled);
    return true;
}

// Solves each DoF alone, then looks for the shortest tried duration that every synchronised DoF
// can meet. `independent` may be null; otherwise it receives the minimum durations, braking
// included, before any synchronisation.
std::expected<Section, PlanningError> plan_section(const Input& in, const Boundary& start, const Boundary& goal,
                                                   const Options& options,
                                                   std::vector<double>* independent) {
    const std::size_t n = in.degrees_of_freedom();
    const bool velocity_interface = options.control == Velocity;
    std::vector<DofSolution> dofs(n);
    for (std::size_t i = 0; i < n; ++i) {
        DofSolution& dof = dofs[i];
        DofProblem& d = dof.problem;
        d.pf = goal.position[i];
        d.vf = goal.velocity[i];
        d.af = goal.acceleration[i];
        // The velocity interface accepts an empty `max_velocity`, so the element must not be read
        // in that case.
        d.vmax = velocity_interface ? INFINITY : in.max_velocity[i];
        d.amax = in.max_acceleration[i];
        d.jmax = in.max_jerk[i];
        // Must come after the three limits are set, which it reads, and before the profiles are
        // computed, which start from the state it writes.
        detail::brake(d, start.position[i], start.velocity[i], start.acceleration[i], velocity_interface);
        dof.brake_duration = d.brake.duration();
        if (velocity_interface) {
            detail::velocity_profiles(d, dof.extremal);
        } else {
            detail::extremal_profiles(d, dof.extremal);
        }
        if (dof.extremal.empty())
            return failure(PlanningError::JointLimitsExceeded,
                           "No trajectory within the limits reaches the target of joint " + std::to_string(i) + ".");
    }
    if (independent) {
        independent->resize(n);
        for (std::size_t i = 0; i < n; ++i) (*independent)[i] = dofs[i].min_duration();
    }

    Section section;
    section.profiles.resize(n);
    // The comparison below is strict, so the first of several equally slow DoFs becomes the
    // limiting one, and DoF 0 does when all durations are zero.
    double slowest = 0.0;
    std::size_t limiting = 0;
    for (std::size_t i = 0; i < n; ++i) {
        section.profiles[i] = dofs[i].extremal.front();
        if (dofs[i].min_duration() > slowest) {
            slowest = dofs[i].min_duration();
            limiting = i;
        }
    }
    std::vector<bool> synced(n, options.sync == Phase || options.sync == Time);
    // A DoF whose target moves cannot rest there: on its own (None) it would
    // drift away from the target after arriving, and a target acceleration
    // would take it past its velocity limit. It arrives at the end instead.
    if (options.sync == TimeIfNecessary || options.sync == None)
        for (std::size_t i = 0; i < n; ++i) synced[i] = moving(goal, i);
    const bool discrete = options.discretization == Discrete;
    // The section never gets shorter than its slowest DoF, not even when that one is not
    // synchronised.
    double lowest = std::max(slowest, options.minimum_duration);
    auto round_up = [&](double t) {
        if (!discrete) return t;
        // The slack keeps rounding errors from costing a whole step. With a delta time of 0.01, t
        // = 0.031 is 3.1 steps and becomes 0.04, while 3.00000000001 steps stay at 3.
        const double steps = std::ceil(t / options.delta_time - 1e-9);
        return std::max(steps, 0.0) * options.delta_time;
    };

    const bool any_synced = std::find(synced.begin(), synced.end(), true) != synced.end();
    if (!any_synced) {
        // Every DoF on its own; a minimum or discrete duration only lengthens
        // the section, the DoFs rest at their targets.
        section.duration = round_up(lowest);
        return section;
    }
    // A DoF may have no profile at `lowest` although it has a shorter and a longer one. The next
    // durations worth trying are therefore the longer extremal ones, where at least one DoF is
    // known to have a profile. With a slowest DoF of 2, a minimum duration of 2.5 and a further
    // profile of 3, the candidates are 2.5 and 3.
    std::vector<double> candidates{lowest};
    for (std::size_t i = 0; i < n; ++i)
        if (synced[i])
            for (const Profile& p : dofs[i].extremal)
                if (p.duration() > lowest) candidates.push_back(p.duration());
    std::sort(candidates.begin(), candidates.end());
    // The limiting DoF's fastest profile can serve as it is only when nothing stretches the
    // section: no rounding to steps and no longer minimum duration.
    if (options.sync == Phase && !discrete && lowest == slowest && synced[limiting]) {
        // The limiting DoF's own profile, scaled for the others.
        section.duration = slowest;
        if (phase_synchronize(dofs, limiting, section, velocity_interface)) return section;
    }
    for (double candidate : candidates) {
        const double duration = round_up(candidate);
        bool ok = true;
        // Starts from each DoF's fastest profile, which the unsynchronised ones keep. Working on a
        // copy means a candidate that fails halfway leaves no trace in the section.
        std::vector<Profile> profiles = section.profiles;
        for (std::size_t i = 0; i < n && ok; ++i) {
            if (!synced[i]) continue;
            if (auto profile = fit(dofs[i], duration, velocity_interface)) {
                profiles[i] = *profile;
            } else {
                ok = false;
            }
        }
        if (!ok) continue;
        section.profiles = std::move(profiles);
        section.duration = duration;
        // The result is not needed: on failure the section keeps the time-synchronised profiles
        // just stored, so Phase falls back to Time. The reference is now the limiting DoF's
        // profile at the longer duration.
        if (options.sync == Phase) phase_synchronize(dofs, limiting, section, velocity_interface);
        return section;
    }
    return failure(PlanningError::JointLimitsExceeded,
                   "No synchronized trajectory within the limits reaches the target.");
}

//! The sections through `stops` (the minimum duration holds for the whole
//! trajectory: the last section takes what the others leave).
std::expected<Result, PlanningError> plan_sections(const Input& in, const std::vector<Boundary>& stops,
                                                   const Options& options) {
    // Sections are planned in order, since the last one needs the time used by the others.
    // Discrete durations are rounded per section, so each section boundary falls on a step.
    Result result;
    for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
        Options section_options = options;
        // With a minimum of 5 and earlier sections of 1.5 and 2, the last one must take at least
        // 1.5. It is zero when the others already took longer, and the full minimum when there is
        // only one section.
        section_options.minimum_duration =
            s + 2 == stops.size() ? std::max(0.0, options.minimum_duration - result.duration) : 0.0;
        // The independent durations describe only the way to the first stop.
        auto section = plan_section(in, stops[s], stops[s + 1], section_options,
                                    s == 0 ? &result.independent_min_durations : nullptr);
        if (!section) return std::unexpected(section.error());
        result.duration += section->duration;
        result.sections.push_back(std::move(*section));
    }
    return result;
}

//! Drops intermediate positions within `position_tolerance` (every joint) of
//! the straight line between the kept neighbours.
constexpr double position_tolerance = 1e-3;

// Greedy: from each kept point it reaches as far ahead as one straight line allows, then continues
// from there. Start and goal serve as line ends but are not returned.
std::vector<std::vector<double>> filter_positions(const std::vector<double>& start,
                                                  const std::vector<std::vector<double>>& through,
                                                  const std::vector<double>& goal) {
    // Holds pointers into the arguments, with the start at index 0 and the goal last.
    std::vector<const std::vector<double>*> all{&start};
    for (const auto& q : through) all.push_back(&q);
    all.push_back(&goal);
    auto near_line = [&](std::size_t from, std::size_t to, std::size_t k) {
        const auto &a = *all[from], &b = *all[to], &x = *all[k];
        double dot = 0.0, len = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            dot += (x[i] - a[i]) * (b[i] - a[i]);
            len += (b[i] - a[i]) * (b[i] - a[i]);
        }
        // The clamp measures a point beyond either end from that end. When both ends coincide, t
        // is 0 and the distance is taken from that one point. For a = (0, 0), b = (2, 0) and x =
        // (1, 0.0005), t is 0.5 and the deviation 0.0005, so x can go.
        const double t = len > 0.0 ? std::clamp(dot / len, 0.0, 1.0) : 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::abs(x[i] - (a[i] + t * (b[i] - a[i]))) > position_tolerance) return false;
        return true;
    };
    std::vector<std::vector<double>> kept;
    std::size_t from = 0;
    while (from + 1 < all.size()) {
        std::size_t to = from + 1;
        for (std::size_t candidate = from + 2; candidate < all.size(); ++candidate) {
            bool ok = true;
            // Moving the far end turns the line, so all skipped points are tested again, not just
            // the newest.
            for (std::size_t k = from + 1; k < candidate && ok; ++k) ok = near_line(from, candidate, k);
            if (!ok) break;
            to = candidate;
        }
        // The last index is the goal, which the caller appends itself.
        if (to + 1 < all.size()) kept.push_back(*all[to]);
        from = to;
    }
    return kept;
}

std::optional<std::string> check_input(const Input& in) {
    const std::size_t n = in.degrees_of_freedom();
    if (n == 0) return "The input has no degrees of freedom.";
    // An empty vector passes only where the value is optional; a wrong size fails in either case.
    auto sized = [&](const std::vector<double>& v, bool optional) {
        return v.size() == n || (optional && v.empty());
    };
    if (!sized(in.current_position, false) || !sized(in.target_position, false) ||
        !sized(in.current_velocity, true) || !sized(in.current_acceleration, true) ||
        !sized(in.target_velocity, true) || !sized(in.target_acceleration, true) ||
        !sized(in.max_acceleration, false) || !sized(in.min_position, true) || !sized(in.max_position, true) ||
        in.min_position.size() != in.max_position.size() ||
        (in.control_interface == Position && !sized(in.max_velocity, false)) ||
        (in.control_interface == Velocity && !sized(in.max_velocity, true)))
        return "degrees of freedom";
    for (const auto& position : in.intermediate_positions)
        if (position.size() != n) return "degrees of freedom";
    return std::nullopt;
}

}  // namespace

// Validates, plans with a stop at each intermediate position, tries to pass them in motion, and
// finally checks the path against the position limits. The size check has to come first, because
// the later ones index by joint.
std::expected<Result, PlanningError> calculate(const Input& in) {
    if (check_input(in)) {
        return failure(PlanningError::DegreesOfFreedom,
                       "The number of values does not match the degrees of freedom of the input.");
    }
    const std::size_t n = in.degrees_of_freedom();
    if (in.control_interface > Velocity || in.synchronization > None || in.duration_discretization > Discrete)
        return failure(PlanningError::NotSupported, "An enumeration value of the input names no member.");
    const bool velocity_interface = in.control_interface == Velocity;
    for (std::size_t i = 0; i < n; ++i) {
        const bool limits_ok = finite(in.max_acceleration[i]) && in.max_acceleration[i] > 0.0 &&
                               finite(in.max_jerk[i]) && in.max_jerk[i] > 0.0 &&
                               (velocity_interface || (finite(in.max_velocity[i]) && in.max_velocity[i] > 0.0));
        if (!limits_ok)
            return failure(PlanningError::JointLimitsExceeded,
                           "The limits of joint " + std::to_string(i) + " are not finite and positive.");
        const double values[] = {in.current_position[i], at(in.current_velocity, i), at(in.current_acceleration, i),
                                 in.target_position[i], at(in.target_velocity, i), at(in.target_acceleration, i)};
        for (double x : values)
            if (!finite(x))
                return failure(PlanningError::JointLimitsExceeded,
                               "The state of joint " + std::to_string(i) + " is not finite.");
    }
    // Written as a negated condition so that NaN, for which every comparison is false, is rejected
    // too.
    if (in.minimum_duration && !(*in.minimum_duration >= 0.0 && finite(*in.minimum_duration)))
        return failure(PlanningError::NotSupported, "The minimum duration must be finite and not negative.");
    // Only Discrete divides by the delta time, so other modes accept any value.
    if (in.duration_discretization == Discrete && !(in.delta_time > 0.0 && finite(in.delta_time)))
        return failure(PlanningError::NotSupported, "The delta time must be finite and positive.");
    // Testing one vector is enough, as `check_input` requires both to have the same size. The
    // velocity interface leaves the position free and ignores these limits.
    const bool position_limits = !in.min_position.empty() && !velocity_interface;
    if (position_limits) {
        auto within = [&](const std::vector<double>& q) {
            for (std::size_t i = 0; i < n; ++i)
                if (!(q[i] >= in.min_position[i] && q[i] <= in.max_position[i])) return false;
            return true;
        };
        for (std::size_t i = 0; i < n; ++i)
            if (!(in.min_position[i] <= in.max_position[i]))
                return failure(PlanningError::JointLimitsExceeded,
                               "The position limits of joint " + std::to_string(i) + " are not ordered.");
        if (!within(in.current_position))
            return failure(PlanningError::JointLimitsExceeded, "The current position exceeds the position limits.");
        if (!within(in.target_position))
            return failure(PlanningError::GoalOutsideLimits, "The target position exceeds the position limits.");
        for (const auto& q : in.intermediate_positions)
            if (!within(q))
                return failure(PlanningError::JointLimitsExceeded,
                               "An intermediate position exceeds the position limits.");
    }

    Options options{in.control_interface, in.synchronization, in.duration_discretization, in.delta_time,
                    in.minimum_duration.value_or(0.0)};
    auto boundary = [&](const std::vector<double>& p, const std::vector<double>& v, const std::vector<double>& a) {
        Boundary b{p, v, a};
        if (b.velocity.empty()) b.velocity.assign(n, 0.0);
        if (b.acceleration.empty()) b.acceleration.assign(n, 0.0);
        return b;
    };
    const Boundary start = boundary(in.current_position, in.current_velocity, in.current_acceleration);
    const Boundary goal = boundary(in.target_position, in.target_velocity, in.target_acceleration);

    std::vector<std::vector<double>> through = in.intermediate_positions;
    // With a free position there is nothing to pass through.
    if (velocity_interface) through.clear();
    // Shorter lists are followed exactly; from 16 positions on, those close to a straight line are
    // dropped.
    if (through.size() >= 16) through = filter_positions(start.position, through, goal.position);
    std::vector<Boundary> stops{start};
    // Empty velocity and acceleration become zeros, so this first plan rests at every intermediate
    // position.
    for (const auto& q : through) stops.push_back(boundary(q, {}, {}));
    stops.push_back(goal);
    // This plan supplies the section durations for the mean velocities below and is the fallback
    // if the faster attempt fails.
    auto result = plan_sections(in, stops, options);
    if (!result) return std::unexpected(result.error());
    if (stops.size() > 2 && options.sync != None) {
        // Passing the intermediate positions without stopping, where the
        // neighbouring sections move the same way: at the slower of their mean
        // velocities. Kept where that is faster and keeps every limit.
        std::vector<Boundary> moving_stops = stops;
        for (std::size_t s = 1; s + 1 < stops.size(); ++s)
            for (std::size_t i = 0; i < n; ++i) {
                const double before = (stops[s].position[i] - stops[s - 1].position[i]) / result->sections[s - 1].duration;
                const double after = (stops[s + 1].position[i] - stops[s].position[i]) / result->sections[s].duration;
                // Means of 0.5 and 0.2 give 0.2, and -0.5 and -0.2 give -0.2. For 0.5 and -0.2 the
                // joint reverses, so it still stops there. Two equal stops may divide zero by
                // zero; the NaN fails the comparison and also gives 0.
                const double v = before * after > 0.0 ? std::copysign(std::min(std::abs(before), std::abs(after)), before) : 0.0;
                moving_stops[s].velocity[i] = std::isfinite(v) ? v : 0.0;
            }
        // A failure here is not reported, since the stopping plan already works. When the new plan
        // wins, it also replaces the independent durations, now computed for a moving first stop.
        auto moving = plan_sections(in, moving_stops, options);
        if (moving && moving->duration < result->duration) result = std::move(moving);
    }
    // Stops within the limits do not keep the path between them inside, as a joint may overshoot
    // and come back. The small margin lets a position exactly on a limit pass despite rounding.
    if (position_limits) {
        for (const Section& section : result->sections)
            for (std::size_t i = 0; i < n; ++i) {
                double lowest = 0.0, highest = 0.0;
                section.profiles[i].position_extrema(lowest, highest);
                if (lowest < in.min_position[i] - 1e-12 || highest > in.max_position[i] + 1e-12)
                    return failure(PlanningError::JointLimitsExceeded,
                                   "The trajectory of joint " + std::to_string(i) + " exceeds its position limits.");
            }
    }
    return std::move(*result);
}

}  // namespace tavrin::otg
