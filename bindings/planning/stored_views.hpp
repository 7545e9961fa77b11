// Views into the Stored members of motion requests.
//
// A view is the Python object of a value inside a request: it refers to that
// value, keeps the request alive, and also holds the value's storage, so that
// a later assignment of the member (which gives the member new storage)
// leaves the view on the former value instead of on freed memory or on a
// value of another kind. Reading the same stored value twice gives the same
// Python object while the first one lives.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "module/conventions.hpp"
#include "points/point_caster.hpp"
#include "tavrin/stored.hpp"

namespace tavrin::bindings {

//! The Python object of `value`, a class value living in `storage` inside `owner`.
template <typename T>
py::object stored_view(py::handle owner, std::shared_ptr<void> storage, T& value) {
    const py::detail::type_info* type = py::detail::get_type_info(typeid(T));
    if (py::handle existing = py::detail::find_registered_python_instance(&value, type)) {
        return py::reinterpret_borrow<py::object>(existing);
    }
    py::object view = py::cast(&value, py::return_value_policy::reference_internal, owner);
    py::capsule keep(new std::shared_ptr<void>(std::move(storage)),
                     [](void* p) { delete static_cast<std::shared_ptr<void>*>(p); });
    py::detail::keep_alive_impl(view, keep);
    return view;
}

//! A point inside `owner`: joint positions as a new list, the class kinds as views.
template <typename Variant>
py::object point_view(py::handle owner, const std::shared_ptr<void>& storage, Variant& point) {
    return std::visit(
        [&](auto& alternative) -> py::object {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, std::vector<double>>) {
                return py::cast(alternative);
            } else {
                return stored_view(owner, storage, alternative);
            }
        },
        point);
}

//! A list of points inside `owner`: a new list of point views.
template <typename Variant>
py::list point_list_view(py::handle owner, const std::shared_ptr<void>& storage,
                         std::vector<Variant>& points) {
    py::list out;
    for (Variant& point : points) out.append(point_view(owner, storage, point));
    return out;
}

//! A stored point copied out of its owner: a new, independent Python value.
template <typename Variant>
py::object point_copy(const Variant& point) {
    return py::cast(Variant(point), py::return_value_policy::move);
}

}  // namespace tavrin::bindings
