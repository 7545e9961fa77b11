// Python classes of the collision shapes: Box, Capsule, FileReference, Convex,
// MeshFile, Cylinder, DepthMap, PointCloud and Sphere (registration order).
//
// Every shape is owned by its Python object (unique holder). The primitive
// shapes, DepthMap and PointCloud are filled field by field here; Convex and
// MeshFile are built by the core. A FileReference is only ever a view into
// its MeshFile, which it keeps alive. Dimensions, extents, point coordinates
// and scales are single precision: Python values are narrowed on the way in.
// A DepthMap read back from an obstacle (a view) refuses ragged depths, since
// the collision checker reads it as a grid; a DepthMap of its own keeps any rows.
// Choice: Convex.vertices and Convex.triangles read as lists of three-item
// lists (coordinates as floats, vertex indices as ints).
#include "geometry/geometry.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tavrin/shapes.hpp"

namespace tavrin::bindings {

namespace {

// The documentation strings in this block are handed to pybind11 unchanged and become the Python
// docstrings, comment marks included.
constexpr const char* box_doc =
    "//! A box collision object. !\n\n"
    "The Box struct represents a simple 3D rectangular collision object. It\n"
    "is defined by its dimensions along the x, y, and z axes, which\n"
    "correspond to the width, depth, and height of the box, respectively.";

constexpr const char* box_init_doc =
    "//! Construct a box of size x, y, z along the respective axes. !\n\n"
    "Parameter ``x``:\n"
    "    The width of the box along the x-axis.\n\n"
    "Parameter ``y``:\n"
    "    The depth of the box along the y-axis.\n\n"
    "Parameter ``z``:\n"
    "    The height of the box along the z-axis.";

// One text serves x, y and z alike, so it must not name an axis.
constexpr const char* box_size_doc = "//! Dimensions of the box [m]";

constexpr const char* capsule_doc =
    "//! A capsule collision object. !\n\n"
    "The Capsule struct represents a simple 3D collision object shaped like\n"
    "a capsule (a cylinder with hemispherical ends). It is defined by its\n"
    "radius and length along the z-axis. Capsules are commonly used in\n"
    "collision detection due to their computational efficiency.";

constexpr const char* capsule_init_doc =
    "//! Construct a capsule with the given radius and length. !\n\n"
    "Parameter ``radius``:\n"
    "    The radius of the capsule.\n\n"
    "Parameter ``length``:\n"
    "    The length of the capsule along the z-axis.";

constexpr const char* capsule_radius_doc = "//! Radius of the capsule [m]";
constexpr const char* capsule_length_doc = "//! Length of the capsule along the z-axis [m]";

constexpr const char* cylinder_doc =
    "//! A cylinder collision object. !\n\n"
    "The Cylinder struct represents a 3D cylindrical collision object. It\n"
    "is defined by its radius and length along the z-axis.";

constexpr const char* cylinder_init_doc =
    "//! Construct a cylinder with the given radius and length. !\n\n"
    "Parameter ``radius``:\n"
    "    The radius of the cylinder.\n\n"
    "Parameter ``length``:\n"
    "    The length of the cylinder along the z-axis.";

constexpr const char* cylinder_radius_doc = "//! Radius of the cylinder [m].";
constexpr const char* cylinder_length_doc = "//! Length of the cylinder along the z-axis [m].";

constexpr const char* sphere_doc =
    "//! A sphere collision object. !\n\n"
    "The Sphere struct represents a 3D spherical collision object, defined\n"
    "by its radius, which determines its size in all directions.";

constexpr const char* sphere_init_doc =
    "//! Construct a sphere with the given radius. !\n\n"
    "Parameter ``radius``:\n"
    "    The radius of the sphere.\n\n"
    "Initializes the sphere with the specified radius.";

constexpr const char* sphere_radius_doc = "//! Radius of the sphere [m]";

constexpr const char* depth_map_doc =
    "//! A depth map collision object. !\n\n"
    "The DepthMap struct represents a 3D collision object based on a depth\n"
    "map, which is essentially a grid of depth values.";

constexpr const char* depth_map_init_doc =
    "//! Construct a depth map with the given data. !\n\n"
    "Parameter ``depths``:\n"
    "    The matrix of depth values.\n\n"
    "Parameter ``x``:\n"
    "    The size of the depth map along the x-axis.\n\n"
    "Parameter ``y``:\n"
    "    The size of the depth map along the y-axis.";

constexpr const char* depths_doc =
    "//! Matrix containing the depth values at evenly spaced grid points.";
constexpr const char* depth_map_x_doc = "//! Size along the x-axis [m].";
constexpr const char* depth_map_y_doc = "//! Size along the y-axis [m].";

constexpr const char* max_depth_doc =
    "//! Maximum depth to check for collisions [m]. !\n\n"
    "This value sets the maximum depth that will be considered during\n"
    "collision checking. Any depth greater than this value will be ignored.\n"
    "The default value is 100 meters.";

constexpr const char* convex_doc =
    "//! A convex mesh collision object. !\n\n"
    "The Convex struct represents a 3D convex mesh, often used for\n"
    "collision detection. It supports loading from files, direct vertex and\n"
    "triangle input, and provides utility functions like bounding\n"
    "box computation.";

constexpr const char* bounding_box_minimum_doc =
    "//! Get the minimum bounding box corner. !\n\n"
    "Returns:\n"
    "    A 3D vector representing the minimum corner of the bounding box.\n"
    "    */";

constexpr const char* bounding_box_maximum_doc =
    "//! Get the maximum bounding box corner. !\n\n"
    "Returns:\n"
    "    A 3D vector representing the maximum corner of the bounding box.\n"
    "    */";

constexpr const char* load_from_file_doc =
    "//! $.. deprecated::\n\n"
    "Load convex objects from a file. !\n\n"
    "Parameter ``path``:\n"
    "    The path to the file (*.obj).\n\n"
    "Parameter ``scale``:\n"
    "    Optional scale to apply when loading the object.\n\n"
    "Returns:\n"
    "    A vector of Convex objects loaded from the file.";

constexpr const char* file_reference_doc = "//! A reference to a file used in the application.";
constexpr const char* file_reference_path_doc = "//! Path of the object (if loaded from file).";
// The doubled backslash is C++ escaping; Python sees a single one before "deprecated".
constexpr const char* file_reference_scale_doc = "//! \\deprecated Scale for loading from file.";

constexpr const char* mesh_file_doc = "//! A collision object loaded from a file.";

constexpr const char* mesh_file_init_doc =
    "//! Load a file obstacle. !\n\n"
    "Parameter ``path``:\n"
    "    The path to the collision file (*.obj).\n\n"
    "Parameter ``scale``:\n"
    "    Optional scale to apply when loading the object.";

// MeshFile has two constructors under one __init__, and pybind11 joins their texts into a single
// docstring with numbered overloads. This one belongs to the form with separate visual and
// collision paths.
constexpr const char* mesh_file_init2_doc =
    "//! Load a file obstacle. !\n\n"
    "Parameter ``visual_path``:\n"
    "    The path to the visual file.\n\n"
    "Parameter ``collision_path``:\n"
    "    The path to the collision file (*.obj).\n\n"
    "Parameter ``scale``:\n"
    "    Optional scale to apply when loading the object.";

constexpr const char* original_reference_doc = "//! The reference to the original file";
constexpr const char* visual_reference_doc = "//! The reference to a visual file";
constexpr const char* collision_reference_doc = "//! The reference to the collision file";

constexpr const char* inside_project_doc =
    "//! Indicates if the file is part of a Tavrin Orbane project. Then,\n"
    "the file content is not uploaded when referencing the file in Orbane\n"
    "live.";

using Point3f = std::array<float, 3>;
using Point3d = std::array<double, 3>;
using Indices3 = std::array<std::uint64_t, 3>;
using Path = std::filesystem::path;

//! Whether the Python object of `value` refers into another object's storage.
template <typename T>
bool is_view(const T* value) {
    // Looks up pybind11's record for T, which is needed because several Python objects may be
    // registered for one address, for instance a struct and its first member. The lookup below
    // matches address and type together.
    const auto* tinfo = py::detail::get_type_info(typeid(T));
    // The handle is empty when no Python object wraps this address; the function then answers
    // false.
    const py::handle self = py::detail::get_object_handle(value, tinfo);
    // pybind11 sets `owned` when the Python object is responsible for deleting the value, and
    // leaves it clear for objects made with a reference policy. A DepthMap built in Python is
    // therefore no view, while one that the `collision` getter of Obstacle wraps with
    // reference_internal is. The cast relies on pybind11 giving instances of its bound classes the
    // layout of detail::instance.
    return self && !reinterpret_cast<py::detail::instance*>(self.ptr())->owned;
}

void register_box(py::module_& m) {
    py::class_<Box> cls(m, "Box", box_doc);
    // The arguments are floats, so a Python 0.1 is rounded to single precision and reads back as
    // 0.10000000149011612. Compare with a tolerance, not with ==. The three sizes have no setter:
    // a different size needs a new Box.
    cls.def(py::init([](float x, float y, float z) { return Box{x, y, z}; }), py::arg("x"),
            py::arg("y"), py::arg("z"), box_init_doc)
        .def_readonly("x", &Box::x, box_size_doc)
        .def_readonly("y", &Box::y, box_size_doc)
        .def_readonly("z", &Box::z, box_size_doc);
    // The state is the tuple (x, y, z), and both functions must agree on that order. Widening a
    // float to a Python float is exact, so a pickled box comes back with the same sizes, without a
    // second rounding.
    def_pickle(
        cls, [](const Box& b) { return py::make_tuple(b.x, b.y, b.z); },
        [](const py::tuple& state) {
            // Items are taken by position. Changing an index here without changing the tuple above
            // would swap axes silently, since the three values have the same type.
            return Box{state_item<float>(state, 0), state_item<float>(state, 1),
                       state_item<float>(state, 2)};
        });
}

//! Capsule and Cylinder: a radius and a length, pickled in that order.
template <typename Shape>
void register_radius_length(py::module_& m, const char* name, const char* doc,
                            const char* init_doc, const char* radius_doc,
                            const char* length_doc) {
    // Works for a Shape that can be brace-initialised from radius and then length and has members
    // of those names. Both values are floats, so the compiler would not notice a type that
    // declares them the other way round.
    py::class_<Shape> cls(m, name, doc);
    cls.def(py::init([](float radius, float length) { return Shape{radius, length}; }),
            py::arg("radius"), py::arg("length"), init_doc)
        .def_readonly("radius", &Shape::radius, radius_doc)
        .def_readonly("length", &Shape::length, length_doc);
    // Capsule(0.5, 2.0) gives the state (0.5, 2.0), and item 0 is read back as the radius. The
    // state holds no class name; the shape type comes from the class that is being restored.
    def_pickle(
        cls, [](const Shape& c) { return py::make_tuple(c.radius, c.length); },
        [](const py::tuple& state) {
            return Shape{state_item<float>(state, 0), state_item<float>(state, 1)};
        });
}

void register_capsule(py::module_& m) {
    // Only the type, the Python name and the texts differ from Cylinder, so a change to the shared
    // helper affects both classes.
    register_radius_length<Capsule>(m, "Capsule", capsule_doc, capsule_init_doc,
                                    capsule_radius_doc, capsule_length_doc);
}

void register_file_reference(py::module_& m) {
    // No constructor is bound, so Python gets these objects by reading the reference attributes of
    // a MeshFile. Both fields are plain members with a setter: since the object is a view, writing
    // one changes the reference stored in that MeshFile, but the assignment itself loads no file.
    py::class_<FileReference> cls(m, "FileReference", file_reference_doc);
    cls.def_readwrite("path", &FileReference::path, file_reference_path_doc)
        .def_readwrite("scale", &FileReference::scale, file_reference_scale_doc);
}

void register_convex(py::module_& m) {
    py::class_<Convex> cls(m, "Convex", convex_doc);
    // Each vertex and each triangle must have exactly three items, because a fixed-size std::array
    // refuses any other length. Indices are unsigned, so a negative one is refused as well. In
    // both cases pybind11 raises TypeError before the core's constructor runs.
    cls.def(py::init<const std::vector<Point3f>&, const std::vector<Indices3>&>(),
            py::arg("vertices"), py::arg("triangles"))
        .def_property_readonly("vertices",
                               [](const Convex& c) {
                                   // A new list is built on each read. Changing it from Python, as
                                   // in `c.vertices[0][0] = 1.0`, alters that list and leaves the
                                   // mesh as it was; the property has no setter either.
                                   std::vector<Point3d> out;
                                   out.reserve(c.vertices().size());
                                   for (const auto& v : c.vertices()) out.push_back({v.x(), v.y(), v.z()});
                                   return out;
                               })
        .def_property_readonly("triangles",
                               [](const Convex& c) {
                                   std::vector<Indices3> out;
                                   out.reserve(c.triangles().size());
                                   for (const auto& t : c.triangles()) {
                                       // The three indices keep their stored order, so a triangle
                                       // held as 0, 2, 1 reads as [0, 2, 1]. Like the vertices,
                                       // the result is a copy.
                                       out.push_back({t.vertices[0], t.vertices[1], t.vertices[2]});
                                   }
                                   return out;
                               })
        .def_property_readonly("bounding_box_minimum", &Convex::get_bounding_box_minimum,
                               bounding_box_minimum_doc)
        .def_property_readonly("bounding_box_maximum", &Convex::get_bounding_box_maximum,
                               bounding_box_maximum_doc)
        .def_static("load_from_file", &Convex::load_from_file, py::arg("path"),
                    py::arg("scale") = py::none(), load_from_file_doc);
}

void register_mesh_file(py::module_& m) {
    py::class_<MeshFile> cls(m, "MeshFile", mesh_file_doc);
    // pybind11 tries the overloads in the order they are registered. MeshFile("a.obj", 0.5) fits
    // this one; MeshFile("a.obj", "b.obj") does not, because a string is no scale, and goes on to
    // the two-path form. A scale of None arrives as an empty optional, which the core can tell
    // apart from 1.0. The three references can't be replaced from Python, though the fields inside
    // them can be written.
    cls.def(py::init<const Path&, std::optional<float>>(), py::arg("path"),
            py::arg("scale") = py::none(), mesh_file_init_doc)
        .def(py::init<const Path&, const Path&, std::optional<float>>(), py::arg("visual_path"),
             py::arg("collision_path"), py::arg("scale") = py::none(), mesh_file_init2_doc)
        .def_readonly("original_reference", &MeshFile::original_reference,
                      original_reference_doc)
        .def_readonly("visual_reference", &MeshFile::visual_reference, visual_reference_doc)
        .def_readonly("collision_reference", &MeshFile::collision_reference,
                      collision_reference_doc)
        .def_readwrite("inside_project", &MeshFile::inside_project, inside_project_doc);
}

void register_cylinder(py::module_& m) {
    // Uses the same constructor, read-only fields and pickle state as Capsule; the texts are
    // passed in the order class, constructor, radius, length.
    register_radius_length<Cylinder>(m, "Cylinder", cylinder_doc, cylinder_init_doc,
                                     cylinder_radius_doc, cylinder_length_doc);
}

void register_depth_map(py::module_& m) {
    using Depths = std::vector<std::vector<double>>;
    py::class_<DepthMap> cls(m, "DepthMap", depth_map_doc);
    // The rows are converted from Python lists into C++ vectors once and then moved, which avoids
    // a second copy of a large map. `max_depth` is no argument and has no setter, so a new map
    // keeps the struct's default. Reading `depths` copies the rows into new lists: `d.depths[0][0]
    // = 1.0` does not reach the map, and the whole matrix has to be assigned instead.
    cls.def(py::init([](Depths depths, float x, float y) {
                return DepthMap{std::move(depths), x, y};
            }),
            py::arg("depths"), py::arg("x"), py::arg("y"), depth_map_init_doc)
        .def_property(
            "depths",
            py::cpp_function([](const DepthMap& d) { return d.depths; }, py::is_method(cls)),
            py::cpp_function(
                [](DepthMap& d, Depths depths) {
                    // A depth map held by an obstacle (read back as a view) is read
                    // as a grid by the collision checker: it must stay one.
                    if (is_view(&d)) DepthMap::check_grid(depths);
                    // The check has to come before the move, which would leave `depths` empty, and
                    // a refused assignment thus leaves the old rows in place. For example, [[1.0,
                    // 2.0], [3.0]] is refused on a map read from an obstacle but stored in one
                    // that Python owns.
                    d.depths = std::move(depths);
                },
                py::is_method(cls), py::is_setter()),
            py::return_value_policy::reference_internal, depths_doc)
        .def_readonly("x", &DepthMap::x, depth_map_x_doc)
        .def_readonly("y", &DepthMap::y, depth_map_y_doc)
        .def_readonly("max_depth", &DepthMap::max_depth, max_depth_doc);
    // The state is (depths, x, y, max_depth). Since `max_depth` can't be given to the constructor,
    // it has to travel in the state, or a map with another limit would come back with the default.
    def_pickle(
        cls,
        [](const DepthMap& d) { return py::make_tuple(d.depths, d.x, d.y, d.max_depth); },
        [](const py::tuple& state) {
            // The zeros are placeholders; items 1 and 2 replace them in the next lines.
            DepthMap d{state_item<Depths>(state, 0), 0.0f, 0.0f};
            d.x = state_item<float>(state, 1);
            d.y = state_item<float>(state, 2);
            d.max_depth = state_item<float>(state, 3);
            return d;
        });
}

void register_point_cloud(py::module_& m) {
    // Registered without documentation: its __doc__ is None.
    py::class_<PointCloud> cls(m, "PointCloud");
    // A point must have exactly three coordinates, and these are narrowed to float, while
    // `resolution` stays a double. Both fields can be assigned later, but `points` is converted as
    // a whole list: appending to the list that was read does not add a point to the cloud, so
    // assign the extended list back.
    cls.def(py::init([](std::vector<Point3f> points, double resolution) {
                return PointCloud{std::move(points), resolution};
            }),
            py::arg("points"), py::arg("resolution") = 0.01)
        .def_readwrite("points", &PointCloud::points)
        .def_readwrite("resolution", &PointCloud::resolution);
}

void register_sphere(py::module_& m) {
    py::class_<Sphere> cls(m, "Sphere", sphere_doc);
    cls.def(py::init([](float radius) { return Sphere{radius}; }), py::arg("radius"),
            sphere_init_doc)
        .def_readonly("radius", &Sphere::radius, sphere_radius_doc);
    // The state is a tuple of one item, so the restoring function reads index 0 just as the larger
    // shapes do.
    def_pickle(
        cls, [](const Sphere& s) { return py::make_tuple(s.radius); },
        [](const py::tuple& state) { return Sphere{state_item<float>(state, 0)}; });
}

}  // namespace

// Runs the helpers above, each of which adds one class to the module. pybind11 writes a signature
// when a method is defined and uses the Python name of a type only if that type is registered by
// then. This is why the shapes should also be in place before Obstacle, whose constructors take
// them.
void register_shapes(py::module_& m) {
    register_box(m);
    register_capsule(m);
    // Comes before MeshFile, so that the signatures of its reference properties can show
    // FileReference by its Python name.
    register_file_reference(m);
    register_convex(m);
    register_mesh_file(m);
    register_cylinder(m);
    register_depth_map(m);
    register_point_cloud(m);
    register_sphere(m);
}

}  // namespace tavrin::bindings
