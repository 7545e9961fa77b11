// The planner's search core against toy scenes in the plane: the tree search,
// the shortcuts and the perturbation loop, with a checker whose obstacles are
// axis-aligned boxes.
#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "planning/checker.hpp"
#include "planning/optimize.hpp"
#include "planning/random.hpp"
#include "planning/rrt_connect.hpp"
#include "planning/shortcut.hpp"
#include "planning/termination.hpp"

using namespace tavrin::planning;

namespace {

struct Box {
    double x0, y0, x1, y1;
};

// The square [0, 10]^2 with box obstacles; counts its configuration checks.
class BoxChecker : public Checker {
public:
    BoxChecker(std::vector<Box> boxes, double resolution = 0.05)
        : Checker(resolution), boxes(std::move(boxes)) {}

    bool valid(std::span<const double> q) const override {
        ++checks;
        if (!bounds().contains(q)) return false;
        for (const Box& b : boxes) {
            if (q[0] >= b.x0 && q[0] <= b.x1 && q[1] >= b.y0 && q[1] <= b.y1) return false;
        }
        return true;
    }

    static Bounds bounds() { return {{0.0, 0.0}, {10.0, 10.0}}; }

    // An independent, much finer check of a polyline. A check at the
    // resolution may clip a corner by less than the resolution, so the
    // boxes shrink by that much here.
    bool polyline_free(const std::vector<Config>& path) const {
        const double e = resolution;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            for (int k = 0; k <= 10000; ++k) {
                const double s = k / 10000.0;
                const double x = path[i][0] + s * (path[i + 1][0] - path[i][0]);
                const double y = path[i][1] + s * (path[i + 1][1] - path[i][1]);
                if (!bounds().contains(Config{x, y})) return false;
                for (const Box& b : boxes) {
                    if (x > b.x0 + e && x < b.x1 - e && y > b.y0 + e && y < b.y1 - e) return false;
                }
            }
        }
        return true;
    }

    std::vector<Box> boxes;
    mutable std::atomic<long> checks{0};
};

Termination unlimited() { return Termination(Termination::Clock::now(), std::nullopt, std::nullopt); }

struct Scene {
    const char* name;
    std::vector<Box> boxes;
    Config start, goal;
};

const std::vector<Scene> scenes = {
    {"open", {}, {1, 1}, {9, 9}},
    {"wall with a gap at the top", {{4.5, 0.0, 5.5, 8.5}}, {1, 1}, {9, 1}},
    {"slalom", {{3, 0, 3.5, 8}, {6, 2, 6.5, 10}}, {1, 1}, {9, 9}},
    {"narrow slot", {{4.5, 0, 5.5, 4.8}, {4.5, 5.2, 5.5, 10}}, {1, 5}, {9, 5}},
};

}  // namespace

TEST_CASE("tree search finds valid paths from start to goal") {
    for (const Scene& scene : scenes) {
        for (std::uint64_t seed : {1u, 2u, 3u, 42u}) {
            CAPTURE(scene.name);
            CAPTURE(seed);
            BoxChecker checker(scene.boxes);
            Random random(seed);
            Termination stop = unlimited().stage(200000);
            const auto path = rrt_connect(scene.start, scene.goal, BoxChecker::bounds(), checker,
                                          0.5, stop, random);
            REQUIRE(path);
            CHECK(path->front() == scene.start);
            CHECK(path->back() == scene.goal);
            CHECK(checker.polyline_free(*path));
            for (std::size_t i = 1; i + 1 < path->size(); ++i) {
                // Inner edges are steering steps at most (the last may be
                // the connecting step, also a steering step).
                const double dx = (*path)[i][0] - (*path)[i - 1][0], dy = (*path)[i][1] - (*path)[i - 1][1];
                CHECK(std::hypot(dx, dy) <= 0.5 + 1e-12);
            }
        }
    }
}

TEST_CASE("the same seed gives the same path, another seed another one") {
    const Scene& scene = scenes[2];
    auto run = [&](std::uint64_t seed) {
        BoxChecker checker(scene.boxes);
        Random random(seed);
        Termination stop = unlimited().stage(200000);
        return *rrt_connect(scene.start, scene.goal, BoxChecker::bounds(), checker, 0.5, stop, random);
    };
    CHECK(run(7) == run(7));
    CHECK(run(7) != run(8));
}

TEST_CASE("an unreachable goal ends the search within its step budget") {
    // The goal sits inside a closed ring of boxes.
    const std::vector<Box> ring = {{6, 6, 9.5, 6.5}, {6, 9, 9.5, 9.5}, {6, 6, 6.5, 9.5}, {9, 6, 9.5, 9.5}};
    BoxChecker checker(ring);
    Random random(5);
    Termination stop = unlimited().stage(3000);
    CHECK_FALSE(rrt_connect({1, 1}, {8, 8}, BoxChecker::bounds(), checker, 0.5, stop, random));
    CHECK(stop.steps_taken() == 3000);
}

TEST_CASE("a zero time budget stops every stage at once") {
    Termination stop(Termination::Clock::now(), std::nullopt, 0.0);
    Termination stage = stop.stage(1e9);
    CHECK_FALSE(stage.next());
    BoxChecker checker(scenes[1].boxes);
    Random random(1);
    CHECK_FALSE(rrt_connect(scenes[1].start, scenes[1].goal, BoxChecker::bounds(), checker, 0.5,
                            stage, random));
}

TEST_CASE("edge checks visit the segment at the resolution, each point once") {
    struct Case {
        Config a, b;
        double resolution;
        long expected_interior;
    };
    const std::vector<Case> cases = {
        {{1, 1}, {1.04, 1}, 0.05, 0},  // shorter than the resolution
        {{1, 1}, {2, 1}, 0.05, 19},    // 20 pieces
        {{1, 1}, {2, 1.5}, 0.1, 9},    // longest joint counts (max-norm)
        {{1, 1}, {8, 2}, 0.1, 69},     // 70 pieces, not a power of two
    };
    for (const Case& c : cases) {
        BoxChecker checker({}, c.resolution);
        CHECK(checker.valid_interior(c.a, c.b));
        CHECK(checker.checks == c.expected_interior);
    }
    // A thin wall between two grid points of a coarse check is missed only
    // when it is thinner than the resolution.
    BoxChecker thin({{4.98, 0, 5.03, 10}}, 0.05);
    CHECK_FALSE(thin.valid_edge(Config{1, 5}, Config{9, 5}));
}

TEST_CASE("shortcuts keep the path valid, never longer, and keep fixed vertices") {
    BoxChecker checker(scenes[2].boxes);
    Random random(11);
    Termination stop = unlimited().stage(200000);
    auto path = *rrt_connect(scenes[2].start, scenes[2].goal, BoxChecker::bounds(), checker, 0.5, stop, random);
    const double before = path_length(path);

    SUBCASE("free") {
        Termination shortcuts = unlimited().stage(200);
        shortcut(path, {}, checker, shortcuts, random);
        CHECK(path_length(path) <= before + 1e-9);
        CHECK(checker.polyline_free(path));
        CHECK(path.front() == scenes[2].start);
        CHECK(path.back() == scenes[2].goal);
        // Around two walls a short path needs few corners.
        CHECK(path.size() <= 6);
    }
    SUBCASE("with a fixed vertex") {
        const std::size_t middle = path.size() / 2;
        const Config keep = path[middle];
        std::vector<bool> fixed(path.size(), false);
        fixed[middle] = true;
        Termination shortcuts = unlimited().stage(200);
        shortcut(path, fixed, checker, shortcuts, random);
        CHECK(checker.polyline_free(path));
        CHECK(std::find(path.begin(), path.end(), keep) != path.end());
    }
}

namespace {

struct Evaluation {
    double loss;
};

}  // namespace

TEST_CASE("the perturbation loop accepts only feasible improvements and honours its budgets") {
    // Loss: length of start -> waypoints -> goal; infeasible where a waypoint
    // or an edge enters the box.
    BoxChecker checker({{4, 0, 6, 6}});
    const Config start{1, 1}, goal{9, 1};
    std::vector<Config> waypoints{{3, 8}, {7, 8}};
    std::vector<Config> accepted_losses;
    long evaluations = 0;
    auto evaluate = [&](const std::vector<Config>& w, std::size_t = 0) -> std::optional<Evaluation> {
        ++evaluations;
        std::vector<Config> path{start};
        path.insert(path.end(), w.begin(), w.end());
        path.push_back(goal);
        if (!checker.polyline_free(path)) return std::nullopt;
        return Evaluation{path_length(path)};
    };
    const double initial = evaluate(waypoints)->loss;

    struct Budget {
        std::size_t max_steps, break_steps;
    };
    for (const Budget budget : {Budget{50, 1000}, Budget{1000, 20}, Budget{0, 10}}) {
        CAPTURE(budget.max_steps);
        CAPTURE(budget.break_steps);
        std::vector<Config> w = waypoints;
        OptimizationSettings settings;
        settings.max_optimization_steps = budget.max_steps;
        settings.max_break_steps = budget.break_steps;
        settings.meaningful_loss_improvement = 0.01;
        Random random(3);
        evaluations = 0;
        const Evaluation best = optimize(w, {true, true}, Evaluation{initial}, evaluate,
                                         BoxChecker::bounds(), settings, unlimited(), random);
        CHECK(evaluations <= static_cast<long>(budget.max_steps));
        CHECK(best.loss <= initial);
        // The result is what the evaluation says of the returned waypoints.
        const auto again = evaluate(w);
        REQUIRE(again);
        CHECK(again->loss == doctest::Approx(best.loss));
        if (budget.max_steps >= 50) CHECK(best.loss < initial);
    }
}

TEST_CASE("the perturbation loop leaves fixed waypoints alone") {
    std::vector<Config> w{{3, 8}, {7, 8}};
    auto evaluate = [](const std::vector<Config>& c, std::size_t = 0) -> std::optional<Evaluation> {
        return Evaluation{std::hypot(c[0][0] - 5, c[0][1] - 5) + std::hypot(c[1][0] - 5, c[1][1] - 5)};
    };
    OptimizationSettings settings;
    settings.max_optimization_steps = 200;
    Random random(9);
    optimize(w, {false, true}, *evaluate(w), evaluate, BoxChecker::bounds(), settings, unlimited(), random);
    CHECK(w[0] == Config{3, 8});
    CHECK(w[1] != Config{7, 8});
}
