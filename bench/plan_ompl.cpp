// Time to a collision-free joint-space path, side by side: OMPL's RRT-Connect
// with its path simplification, and our tree search with random shortcuts,
// both asking our collision engine (the same checker, the same edge checks
// at the same resolution).
//
//   bench_plan_ompl problems.json '{"eps_collision":..,"eps_steering":..,"shortcut_steps":..,"seed":..}'
//
// problems.json: a list of {"model", "boxes": [[sx, sy, sz, x, y, z], ...],
// "start", "goal"} (written by bench/plan.py). Prints one JSON line per
// problem: ours_ok, ours_ms, ompl_ok, ompl_ms, ompl_path.
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ompl/base/MotionValidator.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/PathSimplifier.h>
#include <ompl/geometric/SimpleSetup.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <vector>

#include "planning/checker.hpp"
#include "planning/random.hpp"
#include "planning/rrt_connect.hpp"
#include "planning/shortcut.hpp"
#include "planning/termination.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot.hpp"

namespace ob = ompl::base;
namespace og = ompl::geometric;
using Clock = std::chrono::steady_clock;
using tavrin::planning::Config;

namespace {

// Our planner's view of the collision engine.
class EngineChecker : public tavrin::planning::Checker {
public:
    // Runs every problem through two planners that share one collision engine, so the measured
    // difference comes from the search and the path clean-up. Two adapters translate the planners'
    // questions into engine queries; both hold only a reference, so the engine must outlive them.
    // For each problem main builds robot, boxes and engine, drops problems whose start or goal is
    // invalid, then times the project's planner and OMPL in turn. Set-up stays outside both timed
    // spans.
    EngineChecker(const tavrin::collision::Checker& engine, tavrin::planning::Bounds bounds, double eps)
        : Checker(eps), engine(engine), bounds(std::move(bounds)) {}
    // The cheap limit test comes first and spares the collision query for configurations outside
    // the joint range.
    bool valid(std::span<const double> q) const override {
        return bounds.contains(q) && !engine.in_collision(q.data());
    }
    // Limits are not tested here: they form a box, which is convex, so a straight motion between
    // two ends inside it stays inside.
    bool valid_interior(std::span<const double> a, std::span<const double> b) const override {
        return !engine.motion_in_collision(a.data(), b.data(), resolution);
    }
    const tavrin::collision::Checker& engine;
    tavrin::planning::Bounds bounds;
};

// OMPL's view of the same engine: the same state check, the same edge check.
class EngineMotionValidator : public ob::MotionValidator {
public:
    EngineMotionValidator(const ob::SpaceInformationPtr& si, const tavrin::collision::Checker& engine, double eps)
        : ob::MotionValidator(si), engine_(engine), eps_(eps), n_(si->getStateDimension()) {}
    // The counters belong to the base class, which uses them for its valid-motion statistics, so
    // an override has to keep them up itself.
    bool checkMotion(const ob::State* s1, const ob::State* s2) const override {
        const auto* a = s1->as<ob::RealVectorStateSpace::StateType>()->values;
        const auto* b = s2->as<ob::RealVectorStateSpace::StateType>()->values;
        const bool ok = !engine_.motion_in_collision(a, b, eps_);
        if (!ok) ++invalid_;
        else ++valid_;
        return ok;
    }
    bool checkMotion(const ob::State* s1, const ob::State* s2, std::pair<ob::State*, double>& last) const override {
        // Coarse fallback for the planners that ask where a motion stops.
        const bool ok = checkMotion(s1, s2);
        if (!ok) {
            // Reports the start state and fraction 0, meaning no part of the motion is vouched
            // for: a hit at 90 percent of the way still gives 0.0. On success last stays
            // untouched.
            si_->copyState(last.first, s1);
            last.second = 0.0;
        }
        return ok;
    }

private:
    const tavrin::collision::Checker& engine_;
    double eps_;
    unsigned int n_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bench_plan_ompl problems.json settings-json\n";
        return 2;
    }
    // OMPL prints its progress on the console; silencing it keeps standard output to the JSON
    // lines.
    ompl::msg::setLogLevel(ompl::msg::LOG_NONE);
    nlohmann::json problems;
    std::ifstream(argv[1]) >> problems;
    const auto settings = nlohmann::json::parse(argv[2]);
    // at() throws on a missing key, so all four settings are required.
    const double eps = settings.at("eps_collision");
    const double steering = settings.at("eps_steering");
    const std::size_t shortcut_steps = settings.at("shortcut_steps");
    const std::uint64_t seed = settings.at("seed");
    // Has to precede the creation of OMPL's generators, which draw their own seeds from this one.
    // It is set once for the run, not once per problem.
    ompl::RNG::setSeed(static_cast<std::uint_fast32_t>(seed));

    std::size_t index = 0;
    for (const auto& p : problems) {
        auto robot = tavrin::Robot::from_model(p.at("model"));
        std::vector<std::shared_ptr<tavrin::Obstacle>> obstacles;
        for (const auto& b : p.at("boxes")) {
            // The first three numbers are the box's sizes, the last three its position; the box is
            // not rotated.
            obstacles.push_back(std::make_shared<tavrin::Obstacle>(
                tavrin::Box{b[0].get<float>(), b[1].get<float>(), b[2].get<float>()},
                tavrin::Frame::from_translation(b[3], b[4], b[5])));
        }
        tavrin::collision::Model model;
        model.set_robots({robot});
        model.set_obstacles(obstacles);
        // The snapshot is taken only after robot and obstacles are set, so the checker sees both.
        const tavrin::collision::Checker engine(model.snapshot(), {robot});
        const Config start = p.at("start"), goal = p.at("goal");
        const std::size_t n = start.size();
        tavrin::planning::Bounds bounds{robot->get_min_position(), robot->get_max_position()};

        EngineChecker checker(engine, bounds, eps);
        if (!checker.valid(start) || !checker.valid(goal)) {
            // An unusable problem still prints a line, which keeps output lines matched to input
            // problems.
            std::cout << nlohmann::json{{"valid", false}}.dump() << "\n";
            ++index;
            continue;
        }

        // Ours.
        tavrin::planning::Random random(seed + index);
        const auto t0 = Clock::now();
        // The 10.0 equals the limit in seconds passed to setup.solve below; change both together
        // to keep the comparison fair.
        const tavrin::planning::Termination budget(t0, std::nullopt, 10.0);
        auto search = budget.stage(20000);
        auto path = tavrin::planning::rrt_connect(start, goal, bounds, checker, steering, search, random);
        // Shortcuts run only on a found path and count towards ours_ms, just as simplifySolution
        // counts towards ompl_ms.
        if (path) {
            auto shortcuts = budget.stage(static_cast<double>(shortcut_steps));
            tavrin::planning::shortcut(*path, {}, checker, shortcuts, random);
        }
        const double ours_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

        // OMPL.
        auto space = std::make_shared<ob::RealVectorStateSpace>(static_cast<unsigned int>(n));
        ob::RealVectorBounds ob_bounds(static_cast<unsigned int>(n));
        for (std::size_t j = 0; j < n; ++j) {
            ob_bounds.setLow(static_cast<unsigned int>(j), bounds.lower[j]);
            ob_bounds.setHigh(static_cast<unsigned int>(j), bounds.upper[j]);
        }
        space->setBounds(ob_bounds);
        og::SimpleSetup setup(space);
        auto si = setup.getSpaceInformation();
        // Asks about collision only; the joint limits reach OMPL through the bounds of the space.
        setup.setStateValidityChecker([&](const ob::State* s) {
            return !engine.in_collision(s->as<ob::RealVectorStateSpace::StateType>()->values);
        });
        // Must come before setup.setup(), which would otherwise install OMPL's default discrete
        // validator.
        si->setMotionValidator(std::make_shared<EngineMotionValidator>(si, engine, eps));
        auto planner = std::make_shared<og::RRTConnect>(si);
        // Both planners get the same step limit for growing their trees.
        planner->setRange(steering);
        setup.setPlanner(planner);
        ob::ScopedState<> s(space), g(space);
        for (std::size_t j = 0; j < n; ++j) {
            s[j] = start[j];
            g[j] = goal[j];
        }
        setup.setStartAndGoalStates(s, g);
        setup.setup();
        const auto t1 = Clock::now();
        // A solve status also converts to true for an approximate path that stops short of the
        // goal, so the exact-solution test is needed as well.
        const bool solved = static_cast<bool>(setup.solve(10.0)) && setup.haveExactSolutionPath();
        if (solved) setup.simplifySolution();
        const double ompl_ms = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();

        nlohmann::json out;
        out["valid"] = true;
        out["ours_ok"] = path.has_value();
        out["ours_ms"] = ours_ms;
        out["ompl_ok"] = solved;
        out["ompl_ms"] = ompl_ms;
        nlohmann::json ompl_path = nlohmann::json::array();
        if (solved) {
            // Read after simplification, so these are the states of the shortened path; an
            // unsolved problem keeps an empty array.
            for (const auto* state : setup.getSolutionPath().getStates()) {
                const auto* v = state->as<ob::RealVectorStateSpace::StateType>()->values;
                ompl_path.push_back(std::vector<double>(v, v + n));
            }
        }
        out["ompl_path"] = ompl_path;
        std::cout << out.dump() << "\n";
        ++index;
    }
    return 0;
}
