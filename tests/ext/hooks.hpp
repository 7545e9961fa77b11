// Registration of the test-only extension's hooks: each tests/ext/*.cpp adds
// its hooks through one static TestHooks object, so areas never share a file.
#pragma once

#include <functional>
#include <vector>

#include "module/conventions.hpp"

namespace py = pybind11;

namespace tavrin_testhooks {

inline std::vector<std::function<void(py::module_&)>>& registrations() {
    static std::vector<std::function<void(py::module_&)>> all;
    return all;
}

//! `static TestHooks hooks([](py::module_& m) { m.def(...); });`
struct TestHooks {
    explicit TestHooks(std::function<void(py::module_&)> add) { registrations().push_back(std::move(add)); }
};

}  // namespace tavrin_testhooks
