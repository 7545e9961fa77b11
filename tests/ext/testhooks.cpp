// _tavrin_testhooks: a test-only extension that reaches the argument
// conversions of tavrin which no Python-facing call exercises on its own yet.
// Each hook comes in a converting form and, where it matters, a strict form
// whose argument is loaded without conversion.
#include <cstdint>

#include "hooks.hpp"
#include "module/conventions.hpp"
#include "points/point_caster.hpp"

#include "tavrin/obstacle.hpp"
#include "tavrin/points.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/waypoint.hpp"

namespace py = pybind11;

namespace {

using tavrin::CartesianWaypoint;
using tavrin::Frame;
using tavrin::Waypoint;

py::tuple joint_values(const Waypoint& waypoint) {
    return py::make_tuple(waypoint.position, waypoint.velocity, waypoint.acceleration);
}

py::tuple cartesian_values(const CartesianWaypoint& waypoint) {
    return py::make_tuple(Frame(waypoint.position), waypoint.reference_config);
}

//! The alternative a point holds, and the point back (moved out).
template <typename Variant>
py::tuple alternative(Variant point) {
    const std::size_t index = point.index();
    return py::make_tuple(index, std::move(point));
}

py::object optional_alternative(std::optional<tavrin::ExactPoint> point) {
    if (!point) return py::none();
    return alternative(std::move(*point));
}

//! A copy of the entries of a multi-robot point, as a dict by name.
std::map<std::string, tavrin::SingleRobotPoint> entries(const tavrin::MultiRobotPoint& point) {
    return {point.begin(), point.end()};
}

//! An object that stores points, read back through view-returning properties.
struct PointHolder {
    tavrin::Point point;
    std::optional<tavrin::ExactPoint> exact;
};

//! The obstacle an obstacle argument arrives as: its name and shape index.
py::tuple obstacle_values(const tavrin::Obstacle& obstacle) {
    return py::make_tuple(obstacle.name, obstacle.collision.index());
}

//! What an optional-obstacle argument passes on: None or the copy it holds.
py::object optional_obstacle(const std::optional<tavrin::Obstacle>& obstacle) {
    if (!obstacle) return py::none();
    return py::cast(std::make_shared<tavrin::Obstacle>(*obstacle));
}

void add_point_hooks(py::module_& m) {

    m.def("waypoint", &joint_values, py::arg("waypoint"));
    m.def("waypoint_strict", &joint_values, py::arg("waypoint").noconvert());
    m.def("cartesian_waypoint", &cartesian_values, py::arg("waypoint"));
    m.def("cartesian_waypoint_strict", &cartesian_values, py::arg("waypoint").noconvert());

    m.def("point", &alternative<tavrin::Point>, py::arg("point"));
    m.def("point_strict", &alternative<tavrin::Point>, py::arg("point").noconvert());
    m.def("exact_point", &alternative<tavrin::ExactPoint>, py::arg("point"));
    m.def("exact_point_strict", &alternative<tavrin::ExactPoint>, py::arg("point").noconvert());
    m.def("single_robot_point", &alternative<tavrin::SingleRobotPoint>, py::arg("point"));
    m.def("single_robot_point_strict", &alternative<tavrin::SingleRobotPoint>,
          py::arg("point").noconvert());
    m.def("optional_exact_point", &optional_alternative, py::arg("point"));
    m.def("optional_exact_point_strict", &optional_alternative, py::arg("point").noconvert());

    m.def("multi_robot_point", &entries, py::arg("point"));
    m.def("multi_robot_point_strict", &entries, py::arg("point").noconvert());
    m.def("robot_address", [](const std::shared_ptr<tavrin::Robot>& robot) {
        return reinterpret_cast<std::uintptr_t>(robot.get());
    }, py::arg("robot"));

    m.def("obstacle", &obstacle_values, py::arg("obstacle"));
    m.def("obstacle_strict", &obstacle_values, py::arg("obstacle").noconvert());
    m.def("shared_obstacle", [](const std::shared_ptr<tavrin::Obstacle>& o) { return o; },
          py::arg("obstacle"));
    m.def("optional_obstacle", &optional_obstacle, py::arg("obstacle"));
    m.def("attach_robot",
          [](tavrin::Obstacle& o, const std::shared_ptr<tavrin::Robot>& robot) { o.robot = robot; },
          py::arg("obstacle"), py::arg("robot"));

    py::class_<PointHolder>(m, "PointHolder")
        .def(py::init([](tavrin::Point point) { return PointHolder{std::move(point), {}}; }),
             py::arg("point"))
        .def_readwrite("point", &PointHolder::point)
        .def_readwrite("exact", &PointHolder::exact);
}

const tavrin_testhooks::TestHooks point_hooks(&add_point_hooks);

}  // namespace

PYBIND11_MODULE(_tavrin_testhooks, m) {
    py::module_::import("tavrin");
    for (const auto& add : tavrin_testhooks::registrations()) add(m);
}
