// Planning in the background: results and exceptions reach the future, and
// the request keeps what it needs alive.
#include <doctest/doctest.h>

#include <chrono>

#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robots/custom_robot.hpp"
#include "tavrin/robots/models.hpp"

using namespace tavrin;

namespace {

//! A robot whose limits cannot be read: planning with it throws.
struct BrokenRobot : robots::CustomRobot {
    // Two joints, to match the two values in each point of the request below.
    BrokenRobot() : CustomRobot({JointType::Revolute, JointType::Revolute}) {}
    std::vector<double> get_max_velocity() const override { throw TavrinError("robot", "broken on purpose"); }
};

}  // namespace

TEST_CASE("an exception of the planning is stored in the future") {
    // The planner has to be owned by a shared_ptr, since plan_async refuses one that is not.
    auto planner = std::make_shared<Planner>(std::shared_ptr<Robot>(std::make_shared<BrokenRobot>()), 0.01);
    const FutureTrajectory future = planner->plan_async(Point(std::vector<double>{0.0, 0.0}),
                                                        Point(std::vector<double>{0.1, 0.1}));
    // Waiting returns normally even though the planning threw; the stored exception comes out only
    // at get().
    future.wait();
    CHECK(future.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    CHECK_THROWS_AS(future.get(), TavrinError);
}

TEST_CASE("a request keeps its planner alive and gives the synchronous result") {
    const std::vector<double> start{0.0, -1.2, 1.5, -1.9, -1.57, 0.0};
    const std::vector<double> goal{0.8, -1.0, 1.2, -1.7, -1.57, 0.4};
    // Declared outside the block so that it outlives the planner's local owner.
    FutureTrajectory future;
    {
        auto planner = std::make_shared<Planner>(Robot::from_model("UniversalUR5e"));
        planner->set_seed(5);
        // The local shared_ptr ends with this block, possibly while the plan still runs. From then
        // on the request itself has to keep the planner alive.
        future = planner->plan_async(Point(start), Point(goal));
    }
    const auto result = future.get();
    REQUIRE(result.has_value());
    // A new planner with the same arm and seed starts from the same state as the first, so the
    // positions can be compared exactly.
    auto again = std::make_shared<Planner>(Robot::from_model("UniversalUR5e"));
    again->set_seed(5);
    const auto synchronous = again->plan(Point(start), Point(goal));
    REQUIRE(synchronous.has_value());
    CHECK(result->positions == synchronous->positions);
}

TEST_CASE("a planner that is not shared cannot plan in the background") {
    // No shared_ptr owns this planner, so a background request could not extend its life. The
    // error comes from the call itself and not through a future.
    Planner planner(Robot::from_model("UniversalUR5e"));
    CHECK_THROWS_AS(planner.plan_async(Point(std::vector<double>(6, 0.0)), Point(std::vector<double>(6, 0.1))),
                    TavrinError);
}
