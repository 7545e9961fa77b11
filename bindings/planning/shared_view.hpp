// A view of a value stored inside another Python object's C++ value, for
// classes held by std::shared_ptr: the returned object shares ownership with
// a reference to the owner, so the owner lives as long as the view, and the
// view is a full holder of its class (it can be passed wherever a shared
// value of that class is taken).
#pragma once

#include <memory>

#include "module/conventions.hpp"

namespace tavrin::bindings {

template <typename T>
py::object shared_view(T& member, py::handle owner) {
    auto keep = std::shared_ptr<void>(owner.inc_ref().ptr(), [](void* p) {
        py::gil_scoped_acquire gil;
        py::handle(static_cast<PyObject*>(p)).dec_ref();
    });
    return py::cast(std::shared_ptr<T>(std::move(keep), &member));
}

}  // namespace tavrin::bindings
