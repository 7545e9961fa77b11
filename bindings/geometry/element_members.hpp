// The members of Element (`name`, `origin`, `tags`, `has_tag`,
// `get_parameter`), defined on a class of the Element family.
//
// Element registers them; Robot registers them again on itself, so that a
// robot's members load the robot from its own pointer like every other robot
// property: the Element part of a robot sits at an offset, and reaching it
// through the registered upcasts costs a search over every robot class.
// `name` and `tags` read as copies; `origin` reads as a view that keeps the
// object alive.
#pragma once

#include "module/conventions.hpp"

#include "tavrin/element.hpp"

namespace tavrin::bindings {

namespace element_docs {

inline constexpr const char* name =
    "//! The unique name of the element, for display and identification.";

inline constexpr const char* origin =
    "//! Pose of the element, relative to the parent. Is called \"base\" for\n"
    "robots in Orbane.";

inline constexpr const char* tags =
    "//! Given tags of the element, might be with a parameter\n"
    "`param=value`.";

inline constexpr const char* has_tag =
    "//! Checks whether a tag is present on the element. Tags are case-\n"
    "insensitive. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag to check for.\n\n"
    "Returns:\n"
    "    bool True if the tag is present, false otherwise.";

inline constexpr const char* get_parameter =
    "//! Reads the value of a tag parameter `param=value`. Tags are case-\n"
    "insensitive. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag to read the parameter from.\n\n"
    "Returns:\n"
    "    std::optional<std::string> The value of the parameter if it\n"
    "    exists, std::nullopt otherwise.";

}  // namespace element_docs

template <typename T, typename... Options>
void def_element_members(py::class_<T, Options...>& cls) {
    static_assert(std::is_base_of_v<Element, T>);
    // def_property's getters use the reference-internal policy: `origin` is a
    // view into the object; strings and the tag list convert into copies.
    cls.def_property(
           "name", [](const T& e) -> const std::string& { return e.name; },
           [](T& e, const std::string& name) { e.name = name; }, element_docs::name)
        .def_property(
            "origin", [](T& e) -> Frame& { return e.origin; }, [](T& e, const Frame& origin) { e.origin = origin; },
            element_docs::origin)
        .def_property(
            "tags", [](const T& e) -> const std::vector<std::string>& { return e.tags; },
            [](T& e, const std::vector<std::string>& tags) { e.tags = tags; }, element_docs::tags)
        .def(
            "has_tag", [](const T& e, const std::string& tag) { return e.has_tag(tag); }, py::arg("tag"),
            element_docs::has_tag)
        .def(
            "get_parameter", [](const T& e, const std::string& tag) { return e.get_parameter(tag); },
            py::arg("tag"), element_docs::get_parameter)
        .def(
            "get_parameter",
            [](const T& e, const std::string& tag, double default_value) {
                return e.get_parameter(tag, default_value);
            },
            py::arg("tag"), py::arg("default_value"), element_docs::get_parameter);
}

}  // namespace tavrin::bindings
