// JSON forms of scene objects read back to the values they were written from.
#include <doctest/doctest.h>

#include <nlohmann/json.hpp>

#include "tavrin/error.hpp"
#include "tavrin/scene_json.hpp"

using namespace tavrin;
using Json = nlohmann::json;

namespace {

Json written(const Point& point) {
    Json out;
    to_json(out, point);
    return out;
}

Json written(const Obstacle& obstacle) {
    Json out;
    to_json(out, obstacle);
    return out;
}

//! Equal structure and numbers within rounding (frames pass through a rotation
//! matrix on the way back).
bool close(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return std::abs(a.get<double>() - b.get<double>()) < 1e-12;
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (const auto& [key, value] : a.items()) {
            if (!b.contains(key) || !close(value, b[key])) return false;
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!close(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

TEST_CASE("every point alternative reads back to the same JSON") {
    Waypoint waypoint({0.1, 0.2}, {0.0, 1.0});
    waypoint.name = "w";
    waypoint.tags = {"a", "b=2"};
    CartesianWaypoint cartesian(Frame::from_euler(0.1, 0.2, 0.3, 0.4, 0.5, 0.6), std::vector<double>{1.0, 2.0});
    Region region({0.0, -1.0}, {1.0, 2.0});
    CartesianRegion cartesian_region(CartesianRegionBound{0, 0, 0, 0, 0}, CartesianRegionBound{1, 1, 1, 1, 1});
    MultiRobotPoint multi;
    multi.emplace("left", std::vector<double>{1.0});
    multi.emplace("right", waypoint);
    const std::vector<Point> points = {std::vector<double>{1.0, 2.5}, waypoint, cartesian, multi, region,
                                       cartesian_region};
    for (const Point& point : points) {
        CAPTURE(point.index());
        const Json first = written(point);
        const Point back = json_io::point_from_json(first, "");
        CHECK(back.index() == point.index());
        CHECK(close(written(back), first));
    }
    const Json r = written(region);
    CHECK(r["min_velocity"].is_array());
    CHECK(json_io::point_from_json(r, "").index() == 4);
}

TEST_CASE("obstacles of every shape read back to the same JSON") {
    const std::vector<Obstacle> obstacles = {
        Obstacle("box", Box{0.1f, 0.2f, 0.3f}, Frame::from_translation(1, 2, 3), "ff0000", 0.01f, {"t"}),
        Obstacle(Capsule{0.1f, 0.5f}),
        Obstacle(Cylinder{0.2f, 0.4f}),
        Obstacle(Sphere{0.3f}),
        Obstacle(DepthMap{{{1.0, 2.0}, {3.0, 4.0}}, 1.0f, 2.0f}),
        Obstacle(PointCloud{{{0.0f, 0.1f, 0.2f}, {1.0f, 1.0f, 1.0f}}, 0.02}),
    };
    for (const Obstacle& obstacle : obstacles) {
        const Json first = written(obstacle);
        CAPTURE(first.dump());
        CHECK(close(written(json_io::obstacle_from_json(first, "")), first));
    }
    Obstacle convex;
    const std::vector<std::array<float, 3>> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<std::array<std::uint64_t, 3>> triangles = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    convex.set_collision(Convex(vertices, triangles));
    CHECK(written(json_io::obstacle_from_json(written(convex), "")) == written(convex));
}

TEST_CASE("bad input names its JSON path") {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"shape": {"type": "box", "x": 1, "y": "2", "z": 1}})", "/o/shape/y: expected a number"},
        {R"({"shape": {"type": "blob"}})", "/o/shape/type: unknown shape type"},
        {R"({"name": 3, "shape": {"type": "sphere", "radius": 1}})", "/o/name: expected a string"},
        {R"({"shape": {"type": "convex", "vertices": [[0,0,0]], "triangles": [[0,0,5]]}})",
         "/o/shape/triangles/0/2: names a missing vertex"},
        {R"({"shape": {"type": "depth_map", "x": 1, "y": 1, "depths": [[1,2],[3]]}})", "/o/shape/depths/1: ragged"},
        {R"({"origin": {"quaternion": [0,0,0,0]}, "shape": {"type": "sphere", "radius": 1}})", "zero quaternion"},
        {R"([])", "/o: expected an object"},
    };
    for (const auto& [text, message] : cases) {
        CAPTURE(text);
        try {
            json_io::obstacle_from_json(Json::parse(text), "/o");
            FAIL("accepted");
        } catch (const TavrinError& e) {
            CHECK(e.message.find(message) != std::string::npos);
        }
    }
}

TEST_CASE("writing refuses numbers JSON cannot carry") {
    Json out;
    CHECK_THROWS_AS(to_json(out, Obstacle(Sphere{std::numeric_limits<float>::quiet_NaN()})), TavrinError);
    CHECK_THROWS_AS(to_json(out, Point(std::vector<double>{std::numeric_limits<double>::infinity()})), TavrinError);
}

TEST_CASE("UTF-8 check") {
    CHECK_NOTHROW(json_io::check_utf8("caf\xc3\xa9 \xf0\x9f\xa4\x96", "t"));
    for (const std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        CHECK_THROWS_AS(json_io::check_utf8(bad, "t"), TavrinError);
    }
}
