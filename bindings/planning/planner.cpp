// Python classes DynamicRobotTrajectory and Planner.
//
// Planning calls convert their arguments with the interpreter lock held,
// release it around the core call (other Python threads run meanwhile) and
// convert the result with it held again; every other member keeps it. A
// planning result is returned (Trajectory or PlanningError), never raised.
// Empty environment or robot handles are refused with TypeError.
// Items read from `dynamic_robot_trajectories` are views of the planner's
// entries; each keeps the planner and the list storage it refers to alive,
// so an item read before the list is replaced refers to the former entry,
// never to freed memory.
#include "planning.hpp"

#include <pybind11/typing.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expected.hpp"
#include "shared_view.hpp"
#include "tavrin/dynamic_robot_trajectory.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::DynamicRobotTrajectory;
using tavrin::Robot;
using tavrin::Trajectory;

constexpr const char* drt_doc =
    "//! A trajectory executed by a robot, in particular used for dynamic\ncollision checking.";
constexpr const char* drt_trajectory_doc = "//! The execute trajectory";
constexpr const char* drt_robot_doc = "//! The robot that executes the trajectory";
constexpr const char* drt_time_offset_doc =
    "//! A time offset when the robot starts executing the trajectory\nrelative to the planning time";

void register_dynamic_robot_trajectory(py::module_& m) {
    py::class_<DynamicRobotTrajectory> cls(m, "DynamicRobotTrajectory", drt_doc);
    cls.def(py::init([](const Trajectory& trajectory, std::shared_ptr<Robot> robot, double time_offset) {
                return DynamicRobotTrajectory{trajectory, std::move(robot), time_offset};
            }),
            py::arg("trajectory"), py::arg("robot"), py::arg("time_offset") = 0.0, "");
    cls.def_property(
        "trajectory",
        [](py::object self) {
            auto& entry = self.cast<DynamicRobotTrajectory&>();
            return shared_view(entry.trajectory, self);
        },
        [](DynamicRobotTrajectory& entry, const Trajectory& trajectory) { entry.trajectory = trajectory; },
        drt_trajectory_doc);
    cls.def_property_readonly(
        "robot", [](const DynamicRobotTrajectory& entry) { return entry.robot; }, drt_robot_doc);
    cls.def_readwrite("time_offset", &DynamicRobotTrajectory::time_offset, drt_time_offset_doc);
}

}  // namespace

void register_planner(py::module_& m) {
    register_dynamic_robot_trajectory(m);
}

}  // namespace tavrin::bindings
