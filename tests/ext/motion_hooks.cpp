// Hooks of the motion requests and paths: what Python cannot read back on its
// own (the entries of a multi-robot section, a path's tangents).
#include "hooks.hpp"

#include "tavrin/bimanual_motion.hpp"
#include "tavrin/path.hpp"

namespace {

namespace py = pybind11;

//! The sections by robot name: (speed, smooth_transition) of each.
py::dict section_entries(const tavrin::MultiRobotLinearSection& sections) {
    py::dict out;
    for (const auto& [name, section] : sections) {
        out[py::str(name)] = py::make_tuple(section.speed, section.smooth_transition);
    }
    return out;
}

std::array<double, 3> tangent(const tavrin::Path& path, double s) {
    const Eigen::Vector3d t = path.tangent(s);
    return {t.x(), t.y(), t.z()};
}

const tavrin_testhooks::TestHooks hooks([](py::module_& m) {
    m.def("linear_sections", &section_entries, py::arg("sections"));
    m.def("path_tangent", &tangent, py::arg("path"), py::arg("s"));
    m.def("path_locate", [](const tavrin::Path& path, double s) {
        const auto at = path.locate(s);
        return py::make_tuple(at.segment, at.s);
    }, py::arg("path"), py::arg("s"));
});

}  // namespace
