// Python class Element: the base record of every scene object.
//
// Shared between Python and the core (std::shared_ptr holder). No constructor:
// elements reach Python as objects of the derived classes. `name` and `tags`
// read as copies; `origin` reads as a view that keeps the element alive.
#include "geometry/geometry.hpp"
#include "geometry/element_members.hpp"

#include "tavrin/element.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* element_doc =
    "//! The base element of a scene !\n\n"
    "The Element struct represents the base element of a scene, such as a\n"
    "robot, camera, or obstacle. It contains a name, pose, and tags that\n"
    "can be used to identify and categorize the element.";

}  // namespace

void register_element(py::module_& m) {
    using tavrin::Element;
    py::class_<Element, std::shared_ptr<Element>> cls(m, "Element", element_doc);

    def_element_members(cls);
}

}  // namespace tavrin::bindings
