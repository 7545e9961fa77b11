// Python classes Twist, ReturnCode and PlanningError.
//
// Twist exposes only its constructor. ReturnCode compares by its signed code
// alone and is true for a code above zero; defining __eq__ makes it
// unhashable. The PlanningError class attributes are non-owning views of the
// core's own constants.
#include "geometry/geometry.hpp"

#include "tavrin/return_code.hpp"
#include "tavrin/twist.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::PlanningError;
using tavrin::Twist;
using tavrin::utils::ReturnCode;

// pybind11 shows these texts to Python as they stand, so the leading "//!" marks are part of the
// visible docstring and any edit here changes what help() prints.
constexpr const char* twist_doc =
    "//! Represents a velocity in 3D Cartesian space. !\n\n"
    "The Twist struct represents a 6-dimensional vector used to describe\n"
    "velocity in 3D Cartesian space. It consists of linear velocities in\n"
    "the x, y, and z directions, and angular velocities around these axes.";

constexpr const char* twist_init_doc = "//! Default constructor.";

constexpr const char* return_code_doc = "//! A return code with a string description";

constexpr const char* planning_error_doc =
    "//! Represents the possible outcomes of a trajectory calculation";

// Also serves PlanningError, which inherits __repr__ from ReturnCode. A code of -3 with the
// description "abc" gives "[-3] abc"; with an empty description the text ends in the space after
// the bracket.
std::string return_code_repr(const ReturnCode& rc) {
    return "[" + std::to_string(rc.code) + "] " + rc.description;
}

}  // namespace

void register_twist(py::module_& m) {
    py::class_<Twist> cls(m, "Twist", twist_doc);
    // None of the six arguments has a default, so a call that leaves one out raises TypeError.
    cls.def(py::init<double, double, double, double, double, double>(), py::arg("x"),
            py::arg("y"), py::arg("z"), py::arg("rx"), py::arg("ry"), py::arg("rz"),
            twist_init_doc);
}

void register_return_codes(py::module_& m) {
    py::class_<ReturnCode> rc(m, "ReturnCode", return_code_doc);
    // No constructor is bound, so Python code can't create a ReturnCode itself. The comparisons
    // carry py::is_operator, which makes them return NotImplemented for a foreign operand instead
    // of raising: `rc == 5` then falls back to Python's own rule and gives False, while `rc < 5`
    // ends in a TypeError.
    rc.def_property_readonly("code", [](const ReturnCode& r) { return r.code; }, "")
        .def_property_readonly(
            "description", [](const ReturnCode& r) { return r.description; }, "")
        .def(
            "__lt__", [](const ReturnCode& a, const ReturnCode& b) { return a < b; },
            py::is_operator())
        .def(
            "__gt__", [](const ReturnCode& a, const ReturnCode& b) { return a > b; },
            py::is_operator())
        .def(
            "__le__", [](const ReturnCode& a, const ReturnCode& b) { return a <= b; },
            py::is_operator())
        .def(
            "__ge__", [](const ReturnCode& a, const ReturnCode& b) { return a >= b; },
            py::is_operator())
        .def(
            "__eq__", [](const ReturnCode& a, const ReturnCode& b) { return a == b; },
            py::is_operator())
        .def(
            "__ne__", [](const ReturnCode& a, const ReturnCode& b) { return a != b; },
            py::is_operator())
        .def("__bool__", [](const ReturnCode& r) { return r.code > 0; })
        .def("__repr__", &return_code_repr);

    // ReturnCode must already be registered here, because pybind11 refuses a class whose base it
    // does not know. The base supplies the properties, comparisons, truth value and repr.
    py::class_<PlanningError, ReturnCode> pe(m, "PlanningError", planning_error_doc);

    struct Named {
        const char* name;
        const PlanningError* value;
    };
    const Named constants[] = {
        {"Success", &PlanningError::Success},
        {"Internal", &PlanningError::Internal},
        {"NotSupported", &PlanningError::NotSupported},
        {"MotionNotFound", &PlanningError::MotionNotFound},
        {"WaypointRegionMismatch", &PlanningError::WaypointRegionMismatch},
        {"DegreesOfFreedom", &PlanningError::DegreesOfFreedom},
        {"PathNotFound", &PlanningError::PathNotFound},
        {"InverseKinematics", &PlanningError::InverseKinematics},
        {"JointLimitsExceeded", &PlanningError::JointLimitsExceeded},
        {"GoalOutsideLimits", &PlanningError::GoalOutsideLimits},
        {"Collision", &PlanningError::Collision},
    };
    // Each description is read while the module is being registered, so the core's constants must
    // be initialised by then.
    for (const auto& constant : constants) {
        // The property keeps its own copy of the documentation text.
        const std::string doc = constant.value->description;
        // The getter runs long after this function has returned. It therefore captures the pointer
        // by value; `constant` refers to an array on this stack frame and would dangle.
        const PlanningError* value = constant.value;
        // A static property passes the class to its getter, hence the unused parameter. The
        // reference policy keeps Python from deleting a constant that belongs to the core.
        pe.def_property_readonly_static(
            constant.name,
            [value](const py::object& /*cls*/) -> const PlanningError& { return *value; },
            py::return_value_policy::reference, doc.c_str());
    }
}

}  // namespace tavrin::bindings
