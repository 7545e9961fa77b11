// FutureExpectedTrajectory: a handle on a plan that runs in the background.
//
// Every fetch converts a copy of the stored result (the state keeps it);
// get and wait block with the interpreter lock held (the core never calls
// back into Python, so the plan finishes meanwhile); the poll of __next__
// never blocks.
#include "points/points.hpp"

#include <chrono>

#include "planning/expected.hpp"
#include "tavrin/planner.hpp"

namespace tavrin::bindings {

namespace {

using Future = tavrin::FutureTrajectory;
using Result = tavrin::Expected<tavrin::Trajectory>;

//! The stored result, copied (an exception stored in the state is rethrown).
Result fetch(const Future& future) { return future.get(); }

py::object poll(const Future& future) {
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return py::none();
    py::object result = py::cast(fetch(future));
    py::object stop = py::reinterpret_steal<py::object>(PyObject_CallOneArg(PyExc_StopIteration, result.ptr()));
    if (!stop) throw py::error_already_set();
    PyErr_SetObject(PyExc_StopIteration, stop.ptr());
    throw py::error_already_set();
}

}  // namespace

void register_future_expected_trajectory(py::module_& m) {
    py::class_<Future>(m, "FutureExpectedTrajectory", py::module_local())
        .def("get", &fetch)
        .def("wait", [](const Future& future) { future.wait(); })
        .def("__await__", [](const Future& future) { return Future(future); })
        .def("__next__", &poll);
}

}  // namespace tavrin::bindings
