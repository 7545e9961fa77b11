// Segment<T>: a shared segment argument that must be given. It loads as the
// binding layer's shared-holder argument of T but refuses None in every pass,
// so a None argument matches no form (TypeError) instead of reaching the core
// as an empty segment.
#pragma once

#include <memory>

#include "module/conventions.hpp"

namespace tavrin::bindings {

template <typename T>
struct Segment {
    std::shared_ptr<T> ptr;
};

}  // namespace tavrin::bindings

namespace pybind11::detail {

template <typename T>
struct type_caster<tavrin::bindings::Segment<T>> {
    PYBIND11_TYPE_CASTER(tavrin::bindings::Segment<T>, make_caster<T>::name);

    bool load(handle src, bool convert) {
        if (!src || src.is_none()) return false;
        make_caster<std::shared_ptr<T>> holder;
        if (!holder.load(src, convert)) return false;
        value.ptr = cast_op<std::shared_ptr<T>>(std::move(holder));
        return static_cast<bool>(value.ptr);
    }

    static handle cast(const tavrin::bindings::Segment<T>& src, return_value_policy policy, handle parent) {
        return make_caster<std::shared_ptr<T>>::cast(src.ptr, policy, parent);
    }
};

}  // namespace pybind11::detail
