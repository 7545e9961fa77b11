// Python class Obstacle (a scene Element with one collision shape) and the
// implicit conversions of seven shapes into it.
//
// Shared between Python and the core (std::shared_ptr holder). `collision`
// reads as a view of the stored shape (for the list of Convex: a new list of
// item views). Each view keeps the obstacle alive and, besides, the storage of
// the shape it refers to: when another shape is assigned afterwards, an older
// view keeps showing the shape it was made for instead of pointing into freed
// memory. Assigning the same kind of shape (other than a list) changes the
// stored shape in place, so older views show the new value.
// Choice: `robot` gives the robot object while the robot lives and None once
// it is gone (the obstacle never keeps its robot alive).
#include "geometry/geometry.hpp"

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tavrin/element.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot.hpp"

namespace tavrin::bindings {
namespace {

//! What the `collision` getter returns: the obstacle's current shape storage.
struct CollisionView {
    std::shared_ptr<CollisionShape> storage;
};

}  // namespace
}  // namespace tavrin::bindings

namespace pybind11::detail {

//! Gives the stored shape as views into the obstacle (the `parent`), each also
//! keeping the shape's storage alive. Renders as the shape variant.
template <>
struct type_caster<tavrin::bindings::CollisionView> {
    PYBIND11_TYPE_CASTER(tavrin::bindings::CollisionView,
                         make_caster<tavrin::CollisionShape>::name);

    bool load(handle, bool) { return false; }

    static handle cast(const tavrin::bindings::CollisionView& src, return_value_policy,
                       handle parent) {
        auto storage = src.storage;
        return std::visit([&](auto& shape) { return cast_shape(shape, storage, parent); },
                          *storage);
    }

private:
    template <typename T>
    static handle view(T& value, const std::shared_ptr<tavrin::CollisionShape>& storage,
                       handle parent) {
        const type_info* tinfo = get_type_info(typeid(T));
        if (handle existing = find_registered_python_instance(&value, tinfo)) {
            return existing;  // already a new reference
        }
        object made = reinterpret_steal<object>(
            make_caster<T>::cast(value, return_value_policy::reference_internal, parent));
        if (!made) return handle();
        auto share = std::make_unique<std::shared_ptr<tavrin::CollisionShape>>(storage);
        capsule keep(share.get(), [](void* p) {
            delete static_cast<std::shared_ptr<tavrin::CollisionShape>*>(p);
        });
        share.release();  // owned by the capsule now
        keep_alive_impl(made, keep);
        return made.release();
    }

    template <typename T>
    static handle cast_shape(T& shape, const std::shared_ptr<tavrin::CollisionShape>& storage,
                             handle parent) {
        return view(shape, storage, parent);
    }

    static handle cast_shape(std::vector<tavrin::Convex>& items,
                             const std::shared_ptr<tavrin::CollisionShape>& storage,
                             handle parent) {
        list out(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            object item = reinterpret_steal<object>(view(items[i], storage, parent));
            if (!item) return handle();
            PyList_SET_ITEM(out.ptr(), static_cast<ssize_t>(i), item.release().ptr());
        }
        return out.release();
    }
};

}  // namespace pybind11::detail

namespace tavrin::bindings {
namespace {

using tavrin::Obstacle;

constexpr const char* color_doc =
    "//! The hex-string representation of the obstacle\u2019s color, without the\n"
    "leading #. !\n\n"
    "This string defines the color of the obstacle for visualization\n"
    "purposes, formatted as a hex code (e.g., \"FF5733\" for orange). */";

constexpr const char* collision_doc =
    "//! The object for collision checking (and/or visualization). !\n\n"
    "This variant holds the geometric representation of the obstacle. It\n"
    "can be any of the supported shapes, including Box, Capsule, Convex,\n"
    "ConvexVector, Cylinder, DepthMap, PointCloud or Sphere. */";

constexpr const char* for_visual_doc =
    "//! Whether this obstacle is used for visualization. !\n\n"
    "If true, the obstacle will be rendered in the environment's\n"
    "visualization in Orbane. By default, this is set to true. */";

constexpr const char* for_collision_doc =
    "//! Whether this obstacle is used for collision checking. !\n\n"
    "If true, the obstacle will be considered in collision detection\n"
    "calculations. By default, this is set to true. */";

constexpr const char* safety_margin_doc =
    "//! An additional obstacle-specific safety margin for collision\n"
    "checking (on top of the environment's global safety margin). !\n\n"
    "This margin adds an extra buffer around the obstacle during collision\n"
    "detection. It is specific to this obstacle and is added on top of any\n"
    "global safety margins. */";

constexpr const char* with_origin_doc =
    "//! Clone the current obstacle and set the new origin. !\n\n"
    "Creates a copy of the current obstacle and updates its origin to the\n"
    "provided frame. This function is useful for creating modified versions\n"
    "of an obstacle without altering the original object.\n\n"
    "Parameter ``origin``:\n"
    "    The new pose (origin) for the cloned obstacle.\n\n"
    "Returns:\n"
    "    Obstacle A new Obstacle instance with the updated origin.";

constexpr const char* with_name_doc =
    "//! Clone the current obstacle and set the new name. !\n\n"
    "Creates a copy of the current obstacle and updates its name. This\n"
    "function is useful for creating modified versions of an obstacle\n"
    "without altering the original object.\n\n"
    "Parameter ``name``:\n"
    "    The new name for the cloned obstacle.\n\n"
    "Returns:\n"
    "    Obstacle A new Obstacle instance with the updated name.";

using Tags = std::vector<std::string>;
using ObstacleClass = py::class_<Obstacle, Element, std::shared_ptr<Obstacle>>;

template <typename Shape>
void def_unnamed_constructor(ObstacleClass& cls) {
    cls.def(py::init<const Shape&, const Frame&, const std::string&, float, const Tags&>(),
            py::arg("collision"), frame_default("origin"), py::arg("color") = "000000",
            py::arg("safety_margin") = 0.0, py::arg("tags") = Tags{});
}

template <typename Shape>
void def_named_constructor(ObstacleClass& cls) {
    cls.def(py::init<const std::string&, const Shape&, const Frame&, const std::string&, float,
                     const Tags&>(),
            py::arg("name"), py::arg("collision"), frame_default("origin"),
            py::arg("color") = "000000", py::arg("safety_margin") = 0.0,
            py::arg("tags") = Tags{});
}

template <typename... Shapes>
void def_constructors(ObstacleClass& cls) {
    (def_unnamed_constructor<Shapes>(cls), ...);
    (def_named_constructor<Shapes>(cls), ...);
}

template <typename... Shapes>
void def_conversions() {
    (py::implicitly_convertible<Shapes, Obstacle>(), ...);
}

py::tuple obstacle_state(const Obstacle& o) {
    // Copies, unless a Python object for the stored shape or origin is alive:
    // the binding layer then hands out that object.
    return py::make_tuple(o.name, o.color,
                          py::cast(o.collision.get(), py::return_value_policy::copy),
                          py::cast(o.origin, py::return_value_policy::copy), o.for_visual,
                          o.for_collision, static_cast<double>(o.safety_margin));
}

std::shared_ptr<Obstacle> obstacle_from_state(const py::tuple& state) {
    auto o = std::make_shared<Obstacle>();
    o->name = state_item<std::string>(state, 0);
    o->color = state_item<std::string>(state, 1);
    o->set_collision(state_item<CollisionShape>(state, 2));
    o->origin = state_item<Frame>(state, 3);
    o->for_visual = state_item<bool>(state, 4);
    o->for_collision = state_item<bool>(state, 5);
    o->safety_margin = static_cast<float>(state_item<double>(state, 6));
    return o;
}

}  // namespace

void register_obstacle(py::module_& m) {
    ObstacleClass cls(m, "Obstacle", "");
    def_constructors<Box, Capsule, Cylinder, DepthMap, MeshFile, PointCloud, Sphere>(cls);

    cls.def_readwrite("color", &Obstacle::color, color_doc)
        // Field accessors written out by hand still take `self` like the
        // plain field properties around them.
        .def_property(
            "collision",
            py::cpp_function(
                [](const Obstacle& o) { return CollisionView{o.collision.storage()}; },
                py::is_method(cls)),
            py::cpp_function([](Obstacle& o, const CollisionShape& shape) { o.set_collision(shape); },
                             py::is_method(cls), py::is_setter()),
            py::return_value_policy::reference_internal, collision_doc)
        .def_readwrite("for_visual", &Obstacle::for_visual, for_visual_doc)
        .def_readwrite("for_collision", &Obstacle::for_collision, for_collision_doc)
        .def_readwrite("safety_margin", &Obstacle::safety_margin, safety_margin_doc)
        // The robot conversion gives the live wrapper of the robot when there is
        // one, else a new object of its most-derived class; None once it is gone.
        .def_property_readonly("robot",
                               py::cpp_function(
                                   [](const Obstacle& o) -> std::shared_ptr<Robot> {
                                       return o.robot.lock();
                                   },
                                   py::is_method(cls)),
                               py::return_value_policy::reference_internal)
        .def("with_origin", &Obstacle::with_origin, py::arg("origin"), with_origin_doc)
        .def("with_name", &Obstacle::with_name, py::arg("name"), with_name_doc);
    def_pickle(cls, &obstacle_state, &obstacle_from_state);

    def_conversions<Box, Capsule, Cylinder, DepthMap, MeshFile, PointCloud, Sphere>();
}

}  // namespace tavrin::bindings
