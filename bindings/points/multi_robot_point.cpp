// Python class MultiRobotPoint: the points of several robots, keyed by robot
// name. Owned by its Python object; it has a constructor and nothing else to
// offer Python (no members, no pickled state).
//
// The constructor takes a mapping from robots to single-robot points. The
// pairs are gathered by robot (ordered by the address of the core robot, the
// first value of a robot kept) and then keyed by the robot's name; of several
// robots sharing one name, the one with the lowest address keeps its entry. A
// None key is refused like any other key that is not a robot. A dict whose
// keys are robots and whose values are already points converts implicitly.
#include "points/points.hpp"

#include "points/point_caster.hpp"
#include "tavrin/robot.hpp"

namespace tavrin::bindings {

namespace {

//! The pairs of the constructor's mapping, ordered by core robot.
struct RobotPoints : std::map<std::shared_ptr<tavrin::Robot>, tavrin::SingleRobotPoint> {};

}  // namespace

}  // namespace tavrin::bindings

namespace pybind11::detail {

//! The binding layer's mapping conversion, refusing empty robot references.
template <>
struct type_caster<tavrin::bindings::RobotPoints>
    : map_caster<tavrin::bindings::RobotPoints, std::shared_ptr<tavrin::Robot>,
                 tavrin::SingleRobotPoint> {
    bool load(handle src, bool convert) {
        if (!map_caster::load(src, convert)) return false;
        for (const auto& entry : value) {
            if (!entry.first) return false;
        }
        return true;
    }
};

}  // namespace pybind11::detail

namespace tavrin::bindings {

namespace {

using tavrin::MultiRobotPoint;

std::unique_ptr<MultiRobotPoint> make_multi_robot_point(const RobotPoints& pairs) {
    auto result = std::make_unique<MultiRobotPoint>();
    for (const auto& [robot, point] : pairs) {
        result->emplace(robot->name, point);  // an existing name keeps its entry
    }
    return result;
}

}  // namespace

void register_multi_robot_point(py::module_& m) {
    py::class_<MultiRobotPoint> cls(m, "MultiRobotPoint");
    cls.def(py::init(&make_multi_robot_point), py::arg("map"));

    py::implicitly_convertible<RobotPoints, MultiRobotPoint>();
}

}  // namespace tavrin::bindings
