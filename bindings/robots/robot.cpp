// Python class Robot: the common base of every robot.
//
// Shared holder; no constructor. Robot handles cross in both directions as
// std::shared_ptr<Robot>: pybind11 finds the most-derived registered class of
// a result from its run-time type and reuses a live wrapper of the same core
// object. Every read gives a new value (no views), but for `origin`, which reads
// as a view as on every element. The element members are defined here again so
// that they load the robot directly, as the other properties do.
#include "robots/robots.hpp"
#include "geometry/element_members.hpp"

#include "tavrin/robot.hpp"

namespace tavrin::bindings {

void register_robot(py::module_& m) {
    py::class_<Robot, Element, std::shared_ptr<Robot>> cls(m, "Robot", "");
    def_element_members(cls);
    cls.def_property(
           "model", [](const Robot& r) { return r.model; },
           [](Robot& r, const std::string& model) { r.model = model; }, "//! The model name of the robot")
        .def_property_readonly("id", [](const Robot& r) { return r.id; })
        .def_property_readonly("control_rate", [](const Robot& r) { return r.get_control_rate(); })
        .def_property_readonly("degrees_of_freedom", [](const Robot& r) { return r.get_degrees_of_freedom(); })
        .def_property_readonly("joint_types", [](const Robot& r) { return r.get_joint_types(); })
        .def_property_readonly("min_position", [](const Robot& r) { return r.get_min_position(); })
        .def_property_readonly("max_position", [](const Robot& r) { return r.get_max_position(); })
        .def_property_readonly("max_velocity", [](const Robot& r) { return r.get_max_velocity(); })
        .def_property_readonly("max_acceleration", [](const Robot& r) { return r.get_max_acceleration(); })
        .def_property_readonly("max_jerk", [](const Robot& r) { return r.get_max_jerk(); })
        .def_property(
            "base", [](const Robot& r) { return r.base(); },
            [](Robot& r, const Frame& base) { r.set_base(base, Frame::Identity()); })
        .def("set_speed", [](Robot& r, double speed) { r.set_speed(speed); }, py::arg("speed"))
        .def_static("from_model", &Robot::from_model, py::arg("model"))
        .def("__repr__", [](const Robot& r) {
            const std::string text = "<tavrin.Robot model=" + r.model + " with name=" + r.name + ">";
            PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
            if (!decoded) throw py::error_already_set();
            return py::reinterpret_steal<py::str>(decoded);
        });
}

}  // namespace tavrin::bindings
