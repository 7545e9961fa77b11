// The planner's checker on a scene: position limits, then the collision
// engine's snapshot of the environment. Robots with a dynamic trajectory are
// checked at their state at the same time: at plan time t a robot stands
// where its trajectory is at t - time_offset (held at the first state before
// and at the last state after it).
//
// Without collision checking (a motion with ignore_collisions) only the
// limits count.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "checker.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::planning {

struct MovingRobot {
    Trajectory trajectory;
    double time_offset{0.0};
};

class SceneChecker final : public Checker {
public:
    SceneChecker(Bounds bounds, double resolution, std::optional<collision::Checker> planned,
                 std::optional<collision::Checker> with_moving = std::nullopt,
                 std::vector<MovingRobot> moving = {})
        : Checker(resolution),
          bounds_(std::move(bounds)),
          planned_(std::move(planned)),
          with_moving_(std::move(with_moving)),
          moving_(std::move(moving)) {}

    bool valid(std::span<const double> q) const override {
        return bounds_.contains(q) && (!planned_ || !planned_->in_collision(q.data()));
    }

    bool valid_interior(std::span<const double> a, std::span<const double> b) const override {
        // The limits are a box: a segment between two points inside stays inside.
        return !planned_ || !planned_->motion_in_collision(a.data(), b.data(), resolution);
    }

    bool valid_edge(std::span<const double> a, std::span<const double> b) const override {
        return bounds_.contains(a) && bounds_.contains(b) && valid_interior(a, b);
    }

    bool time_dependent() const override { return with_moving_ && !moving_.empty(); }

    //! The same checks for a motion that starts `seconds` later.
    SceneChecker delayed(double seconds) const {
        SceneChecker out = *this;
        for (MovingRobot& m : out.moving_) m.time_offset -= seconds;
        return out;
    }

    bool valid_at(std::span<const double> q, double time) const override {
        if (!valid(q)) return false;
        if (!with_moving_ || moving_.empty()) return true;
        thread_local std::vector<double> all, p, v, a;
        all.assign(q.begin(), q.end());
        for (const MovingRobot& m : moving_) {
            const double local = std::clamp(time - m.time_offset, m.trajectory.times.front(),
                                            m.trajectory.times.back());
            m.trajectory.at_time(local, p, v, a);
            all.insert(all.end(), p.begin(), p.end());
        }
        return !with_moving_->in_collision(all.data());
    }

private:
    Bounds bounds_;
    std::optional<collision::Checker> planned_;
    std::optional<collision::Checker> with_moving_;
    std::vector<MovingRobot> moving_;
};

}  // namespace tavrin::planning
