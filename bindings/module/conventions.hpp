// Binding conventions shared by every class family.
//
// - Documentation strings are named constants next to the binding that uses them.
// - Pickling: __getstate__ returns a tuple; __setstate__ requires a tuple, reads
//   its items by index (extra items are ignored, a missing one raises IndexError,
//   one that does not convert raises RuntimeError with the cast text).
// - Classic enumerations are py::enum_: a scoped (enum class) native type compares
//   strictly, an unscoped one compares equal to integers.
// - A "Frame()" default is one identity frame made when the member is registered.
// - Only the planning calls release the interpreter lock (release_gil).
#pragma once

#include "module/pch.hpp"

#include "tavrin/frame.hpp"

namespace tavrin::bindings {

namespace py = pybind11;

//! The interpreter lock released for the duration of a core call.
using release_gil = py::call_guard<py::gil_scoped_release>;

//! Argument `name` with the identity frame as default, shown as "Frame()".
inline py::arg_v frame_default(const char* name) {
    return py::arg_v(name, tavrin::Frame::Identity(), "Frame()");
}

//! Reads item `index` of a pickled state tuple as T.
//! IndexError for a missing item, RuntimeError (cast text) for a wrong one.
template <typename T>
T state_item(const py::tuple& state, std::size_t index) {
    py::object item = state[index];  // raises IndexError: tuple index out of range
    return item.cast<T>();
}

//! Adds __getstate__/__setstate__ with the state tuple rule. `get` maps the
//! native value to a py::tuple, `set` maps a py::tuple to a native value (or to
//! a holder for shared classes).
template <typename Class, typename Get, typename Set>
void def_pickle(Class& cls, Get&& get, Set&& set) {
    cls.def(py::pickle(std::forward<Get>(get), std::forward<Set>(set)));
}

}  // namespace tavrin::bindings
