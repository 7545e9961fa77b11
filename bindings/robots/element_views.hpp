// Element views of an arm's list members (`link_obstacles`, `link_frames`,
// `link_translations`): each item is a view into the arm's storage that keeps
// the arm alive and holds the arm's element-view token, so that replacing the
// list keeps the former storage exactly as long as a view of it lives.
#pragma once

#include <pybind11/typing.h>

#include "module/conventions.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin::bindings {

template <typename T>
py::typing::List<T> element_views(RobotArm& arm, std::vector<T>& items) {
    py::object self = py::cast(&arm, py::return_value_policy::reference);
    const py::detail::type_info* type = py::detail::get_type_info(typeid(T));
    py::object token;
    py::typing::List<T> out;
    for (T& item : items) {
        if (py::handle existing = py::detail::find_registered_python_instance(&item, type)) {
            out.append(existing);
            continue;
        }
        py::object view = py::cast(&item, py::return_value_policy::reference_internal, self);
        if (!token) {
            token = py::capsule(new std::shared_ptr<void>(arm.element_view_token()),
                                [](void* p) { delete static_cast<std::shared_ptr<void>*>(p); });
        }
        py::detail::keep_alive_impl(view, token);
        out.append(view);
    }
    return out;
}

}  // namespace tavrin::bindings
