// When a planning loop stops: one object that carries the time budget of the
// whole request and the step budget of the current stage. Every loop of the
// planner (tree search, shortcuts, optimisation) runs `while (stop.next())`.
//
// - The time budget is a minimum and a maximum, both measured from the start
//   of the request. Past the maximum every stage stops at its next check.
//   Before the minimum has passed, a stage that asked for it keeps going
//   after its own step budget is used up (the minimum is time the planner may
//   spend regardless of its step budgets).
// - Without a maximum the outcome depends only on the step budgets and the
//   seed, so it is the same on every machine; with one, the point where a
//   stage stops depends on the machine's speed.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>

namespace tavrin::planning {

//! Set once at process exit: every running plan stops at its next check.
bool shutting_down();

class Termination {
public:
    using Clock = std::chrono::steady_clock;

    //! Budgets in seconds from `started`; none for no limit.
    Termination(Clock::time_point started, std::optional<double> min_seconds,
                std::optional<double> max_seconds)
        : started_(started) {
        if (min_seconds) minimum_ = started + to_duration(*min_seconds);
        if (max_seconds) maximum_ = started + to_duration(*max_seconds);
    }

    //! The same time budget with a step budget of its own for one stage.
    //! With `use_minimum`, the stage runs on past its steps until the
    //! minimum time has passed.
    Termination stage(double steps, bool use_minimum = false) const {
        Termination t = *this;
        t.steps_ = steps;
        t.taken_ = 0;
        t.use_minimum_ = use_minimum;
        return t;
    }

    //! Counts one step; false when the stage must stop.
    bool next() {
        if (out_of_time()) return false;
        if (static_cast<double>(taken_) < steps_) {
            ++taken_;
            return true;
        }
        if (use_minimum_ && minimum_ && Clock::now() < *minimum_) {
            ++taken_;
            return true;
        }
        return false;
    }

    //! True while the minimum time budget has not passed.
    bool within_minimum() const { return minimum_ && Clock::now() < *minimum_; }

    bool out_of_time() const { return shutting_down() || (maximum_ && Clock::now() >= *maximum_); }

    bool has_deadline() const { return maximum_.has_value(); }

    std::size_t steps_taken() const { return taken_; }

    //! Seconds since the start of the request.
    double elapsed() const {
        return std::chrono::duration<double>(Clock::now() - started_).count();
    }

private:
    static Clock::duration to_duration(double seconds) {
        // Budgets are checked before use (finite, not negative); clamp anyway
        // so that no overflow can turn a long budget into a short one.
        const double capped = std::min(std::max(seconds, 0.0), 1e9);
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped));
    }

    Clock::time_point started_;
    std::optional<Clock::time_point> minimum_, maximum_;
    double steps_{std::numeric_limits<double>::infinity()};
    std::size_t taken_{0};
    bool use_minimum_{false};
};

}  // namespace tavrin::planning
