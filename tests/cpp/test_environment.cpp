// The environment's reader-writer lock and its lookups.
#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/robot.hpp"

using namespace tavrin;

TEST_CASE("writers racing snapshots and lookups never tear the obstacle list") {
    auto env = std::make_shared<Environment>(Robot::from_model("FrankaPanda"));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const Environment::Snapshot s = env->snapshot();
                for (const Obstacle& o : s.obstacles) {
                    if (o.name.size() != 4 || o.collision.index() != 8) ++bad;
                }
                for (const auto& o : env->get_obstacles()) {
                    if (!o || o->name.size() != 4) ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 3000; ++i) {
        const std::string name = std::to_string(1000 + i % 7);
        env->add_obstacle(name, Sphere{0.1f});
        env->set_safety_margin(static_cast<float>(i) * 0.001f);
        if (i % 3 == 0) env->remove_obstacle(name);
    }
    stop = true;
    for (auto& t : readers) t.join();
    CHECK(bad.load() == 0);
}

TEST_CASE("lookups name what is missing and refuse ambiguity") {
    auto a = Robot::from_model("FrankaPanda");
    auto b = Robot::from_model("FrankaPanda");
    Environment env(Environment::Robots{a, b});
    CHECK_THROWS_AS(env.get_robot(""), TavrinError);
    b->name = "b";
    CHECK(env.get_robot("") == a);
    CHECK(env.get_robot("b") == b);
    try {
        env.get_obstacle("table");
        FAIL("expected an error");
    } catch (const TavrinError& e) {
        CHECK(e.message.find("'table'") != std::string::npos);
    }
}
