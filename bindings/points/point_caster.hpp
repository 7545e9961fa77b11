// Conversion of the point variants (Point, ExactPoint, SingleRobotPoint)
// between Python and the core.
//
// Every translation unit that binds a point argument, result or member must
// include this header before the first use of one of the three types, so that
// the whole extension uses this conversion and not the binding layer's generic
// variant conversion.
//
// Loading: None is never a point. With conversion allowed, the alternatives
// are first tried in their fixed order without conversion, then again in the
// same order with conversion; without conversion only the second pass runs.
// The first alternative that accepts the object wins, so a list of numbers is
// always the joint-position alternative, never a converted Waypoint. An
// accepted class instance is copied into the point. std::optional<ExactPoint>
// loads None as the empty optional (the binding layer's optional conversion).
//
// Back to Python: joint positions always become a new list; the class
// alternatives follow the call's return policy, so a point returned by value
// moves into a new independent object while a point read through a
// view-returning property gives a view that keeps its owner alive.
#pragma once

#include "module/conventions.hpp"

#include "tavrin/points.hpp"

namespace tavrin::bindings {

template <typename Variant>
struct point_caster;

template <typename... Alternatives>
struct point_caster<std::variant<Alternatives...>> {
    using Type = std::variant<Alternatives...>;

    bool load(py::handle src, bool convert) {
        if (!src || src.is_none()) return false;
        if (convert && load_alternative<Alternatives...>(src, false)) return true;
        return load_alternative<Alternatives...>(src, convert);
    }

    template <typename V>
    static py::handle cast(V&& src, py::return_value_policy policy, py::handle parent) {
        return std::visit(py::detail::variant_caster_visitor{policy, parent},
                          std::forward<V>(src));
    }

    PYBIND11_TYPE_CASTER(Type, py::detail::union_concat(py::detail::make_caster<Alternatives>::name...));

private:
    template <typename First, typename... Rest>
    bool load_alternative(py::handle src, bool convert) {
        py::detail::make_caster<First> caster;
        if (caster.load(src, convert)) {
            value = py::detail::cast_op<First>(std::move(caster));
            return true;
        }
        if constexpr (sizeof...(Rest) > 0) {
            return load_alternative<Rest...>(src, convert);
        } else {
            return false;
        }
    }
};

}  // namespace tavrin::bindings

namespace pybind11::detail {

template <>
struct type_caster<tavrin::Point> : tavrin::bindings::point_caster<tavrin::Point> {};
template <>
struct type_caster<tavrin::ExactPoint> : tavrin::bindings::point_caster<tavrin::ExactPoint> {};
template <>
struct type_caster<tavrin::SingleRobotPoint>
    : tavrin::bindings::point_caster<tavrin::SingleRobotPoint> {};

}  // namespace pybind11::detail
