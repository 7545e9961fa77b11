// The conversion of a planning result (tavrin::Expected<T>) into Python: the
// value converted by T's own conversion, or the PlanningError converted by
// its class's, both under the call's return policy and parent. An error is
// returned, never raised. Output only: no binding takes a result as an
// argument.
//
// A result returned by value (the planning calls) is moved: the value's
// sample vectors pass into the new Trajectory object without a copy. A
// result read through a reference is converted under the copy policy and
// stays intact. A vector of trajectories becomes a new list (the binding
// layer's list conversion: "Could not allocate list object!" when the list
// cannot be made; no partial list when an element fails).
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "module/conventions.hpp"
#include "tavrin/return_code.hpp"

namespace pybind11::detail {

template <typename T>
struct type_caster<std::expected<T, tavrin::PlanningError>> {
    using Type = std::expected<T, tavrin::PlanningError>;

    template <typename Result>
        requires std::is_same_v<std::remove_cvref_t<Result>, Type>
    static handle cast(Result&& src, return_value_policy policy, handle parent) {
        if (std::is_lvalue_reference_v<Result> &&
            (policy == return_value_policy::automatic ||
             policy == return_value_policy::automatic_reference)) {
            policy = return_value_policy::copy;
        }
        if (src.has_value()) {
            return make_caster<T>::cast(std::forward<Result>(src).value(), policy, parent);
        }
        return make_caster<tavrin::PlanningError>::cast(std::forward<Result>(src).error(), policy,
                                                        parent);
    }

    static constexpr auto name = const_name("Expected[") + make_caster<T>::name +
                                 const_name(", ") + make_caster<tavrin::PlanningError>::name +
                                 const_name("]");

};

}  // namespace pybind11::detail
