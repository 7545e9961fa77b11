// Python class Element: the base record of every scene object.
//
// Shared between Python and the core (std::shared_ptr holder). No constructor:
// elements reach Python as objects of the derived classes. `name` and `tags`
// read as copies; `origin` reads as a view that keeps the element alive.
#include "geometry/geometry.hpp"

#include "tavrin/element.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* element_doc =
    "//! The base element of a scene !\n\n"
    "The Element struct represents the base element of a scene, such as a\n"
    "robot, camera, or obstacle. It contains a name, pose, and tags that\n"
    "can be used to identify and categorize the element.";

constexpr const char* name_doc =
    "//! The unique name of the element, for display and identification.";

constexpr const char* origin_doc =
    "//! Pose of the element, relative to the parent. Is called \"base\" for\n"
    "robots in Orbane.";

constexpr const char* tags_doc =
    "//! Given tags of the element, might be with a parameter\n"
    "`param=value`.";

constexpr const char* has_tag_doc =
    "//! Checks whether a tag is present on the element. Tags are case-\n"
    "insensitive. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag to check for.\n\n"
    "Returns:\n"
    "    bool True if the tag is present, false otherwise.";

constexpr const char* get_parameter_doc =
    "//! Reads the value of a tag parameter `param=value`. Tags are case-\n"
    "insensitive. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag to read the parameter from.\n\n"
    "Returns:\n"
    "    std::optional<std::string> The value of the parameter if it\n"
    "    exists, std::nullopt otherwise.";

}  // namespace

void register_element(py::module_& m) {
    using tavrin::Element;
    py::class_<Element, std::shared_ptr<Element>> cls(m, "Element", element_doc);

    // def_readwrite: the getter uses the reference-internal policy, so `origin`
    // is a view into the element; the strings and the tag list are converted
    // copies.
    cls.def_readwrite("name", &Element::name, name_doc)
        .def_readwrite("origin", &Element::origin, origin_doc)
        .def_readwrite("tags", &Element::tags, tags_doc)
        .def("has_tag", &Element::has_tag, py::arg("tag"), has_tag_doc)
        .def("get_parameter",
             py::overload_cast<const std::string&>(&Element::get_parameter, py::const_),
             py::arg("tag"), get_parameter_doc)
        .def("get_parameter",
             py::overload_cast<const std::string&, double>(&Element::get_parameter, py::const_),
             py::arg("tag"), py::arg("default_value"), get_parameter_doc);
}

}  // namespace tavrin::bindings
