// Python classes LinearPath, CircularPath and Path, all shared with the core.
//
// A path shares its segments: Path(segment) makes that very object its one
// segment, and `segments` hands the same objects back, each as its own
// class. A LinearPath or CircularPath converts implicitly into a one-segment
// Path wherever a Path argument may be converted. The geometry (lengths,
// blends, poses, samples) is the core's; its errors arrive as TavrinError.
#include "planning/planning.hpp"

#include "planning/segment_caster.hpp"
#include "tavrin/path.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::CircularPath;
using tavrin::Frame;
using tavrin::LinearPath;
using tavrin::Path;
using Vector3 = std::array<double, 3>;

constexpr const char* linear_init_doc =
    "//! Construct a LinearPath with a given start and goal pose. !\n\n"
    "Parameter ``start``:\n    The starting pose of the linear path.\n\n"
    "Parameter ``goal``:\n    The ending pose of the linear path.";
constexpr const char* linear_start_doc = "//! The start pose of the linear path.";
constexpr const char* linear_goal_doc = "//! The goal pose of the linear path.";

constexpr const char* circular_start_doc = "//! The start pose of the circular path.";
constexpr const char* circular_theta_doc = "//! The rotation angle of the circular path [rad].";
constexpr const char* circular_center_doc = "//! The center of the circle.";
constexpr const char* circular_normal_doc =
    "//! The normal of the plane in which to create a circular path.";
constexpr const char* circular_keep_doc = "//! Whether to maintain the tool-to-surface orientation.";

// The PathFollowingMotion bindings define a `path_doc` of their own. Both constants sit in unnamed
// namespaces of separately compiled sources, so the two names do not clash.
constexpr const char* path_doc =
    "//! A Cartesian path: linear and circular segments followed one after\n"
    "the other, parameterized by the arc length of the TCP position.";
constexpr const char* path_init_doc = "//! Default constructor";
constexpr const char* from_waypoints_doc =
    "//! Construct a path from a list of waypoints and a blend radius !\n\n"
    "Parameter ``waypoints``:\n    The Cartesian waypoints defining the path.\n\n"
    "Parameter ``blend_radius``:\n    The radius for the circular blend between waypoints.\n\n"
    "Parameter ``keep_tool_to_surface_orientation``:\n"
    "    Whether to maintain tool-to-surface orientation.";
constexpr const char* segments_doc = "//! Get the individual segments of the path";
constexpr const char* length_doc = "//! Get the overall length of the path";
constexpr const char* position_doc =
    "//! Calculate the position at the path parameter s !\n\n"
    "Parameter ``s``:\n    The path parameter (0.0 to length).";
constexpr const char* sample_positions_doc =
    "//! Sample positions along the path with a given constant velocity and\n"
    "time step !\n\n"
    "Parameter ``velocity``:\n    The constant velocity of the end-effector [m/s].\n\n"
    "Parameter ``delta_time``:\n    The time step for sampling the path [s].\n\n"
    "Returns:\n    std::vector<Frame> The sampled positions along the path.";

//! A segment as the Python object of its own class.
py::object segment_to_python(const std::shared_ptr<tavrin::PathSegment>& segment) {
    // The cast result shares ownership with `segment`, so pybind11 can look up the address and
    // return the Python object that already wraps it, if one is alive, instead of making a second.
    // A failed cast gives an empty pointer, which sends control to the next test.
    if (auto linear = std::dynamic_pointer_cast<LinearPath>(segment)) return py::cast(linear);
    if (auto circular = std::dynamic_pointer_cast<CircularPath>(segment)) return py::cast(circular);
    return py::cast(segment);  // no Python class: the binding layer's "Unregistered type"
}

// The shared_ptr holder lets a Python LinearPath and the paths built from it own one object
// together. A write to `start` or `goal` is therefore seen through each path that holds this
// segment.
void register_linear_path(py::module_& m) {
    py::class_<LinearPath, std::shared_ptr<LinearPath>> cls(m, "LinearPath", "");
    cls.def(py::init<const Frame&, const Frame&>(), py::arg("start"), py::arg("goal"),
            linear_init_doc)
        .def_readwrite("start", &LinearPath::start, linear_start_doc)
        .def_readwrite("goal", &LinearPath::goal, linear_goal_doc);
}

// `center` and `normal` go through lambdas that return a copy, so changing an element of the value
// read leaves the path as it was. Python has to assign the whole vector, as in `c.center = [0, 0,
// 1]`, and the setter then replaces that one member.
void register_circular_path(py::module_& m) {
    py::class_<CircularPath, std::shared_ptr<CircularPath>> cls(m, "CircularPath", "");
    // The type of the second argument picks the constructor: `CircularPath(start, 1.57, center,
    // normal)` gives the angle and needs the plane's normal, while `CircularPath(start, goal,
    // center)` gives an end pose and has no normal parameter. Both keep the tool orientation
    // relative to the surface unless told otherwise.
    cls.def(py::init<const Frame&, double, const Vector3&, const Vector3&, bool>(),
            py::arg("start"), py::arg("theta"), py::arg("center"), py::arg("normal"),
            py::arg("keep_tool_to_surface_orientation") = true)
        .def(py::init<const Frame&, const Frame&, const Vector3&, bool>(), py::arg("start"),
             py::arg("goal"), py::arg("center"), py::arg("keep_tool_to_surface_orientation") = true)
        .def_readwrite("start", &CircularPath::start, circular_start_doc)
        .def_readwrite("theta", &CircularPath::theta, circular_theta_doc)
        .def_property(
            "center", [](const CircularPath& c) { return c.center; },
            [](CircularPath& c, const Vector3& center) { c.center = center; }, circular_center_doc)
        .def_property(
            "normal", [](const CircularPath& c) { return c.normal; },
            [](CircularPath& c, const Vector3& normal) { c.normal = normal; }, circular_normal_doc)
        .def_readwrite("keep_tool_to_surface_orientation",
                       &CircularPath::keep_tool_to_surface_orientation, circular_keep_doc);
}

void register_path(py::module_& m) {
    py::class_<Path, std::shared_ptr<Path>> cls(m, "Path", path_doc);
    cls.def(py::init<>(), path_init_doc)
        .def(py::init([](Segment<LinearPath> segment) {
                 // Moving the pointer hands over this reference without copying the segment. The
                 // constructor also serves the implicit conversion from LinearPath registered
                 // below, which calls `Path(segment)`; without it that conversion would find no
                 // match.
                 return std::make_shared<Path>(std::move(segment.ptr));
             }))
        .def(py::init([](Segment<CircularPath> segment) {
                 // The same handover for a circular segment, and the constructor behind the
                 // implicit conversion from CircularPath.
                 return std::make_shared<Path>(std::move(segment.ptr));
             }))
        .def_static("from_waypoints", &Path::from_waypoints, py::arg("waypoints"),
                    py::arg("blend_radius") = py::none(),
                    py::arg("keep_tool_to_surface_orientation") = true, from_waypoints_doc)
        .def(
            "__add__", [](const Path& a, const Path& b) { return a + b; }, py::arg("other"),
            py::is_operator())
        .def(
            "__iadd__",
            [](py::object self, const Path& other) {
                // The operator takes `self` as a Python object so that it can change the path in
                // place and return that same object. After `q = p; p += r`, both names still refer
                // to one path and both see the added segments.
                self.cast<Path&>() += other;
                return self;
            },
            py::arg("other"), py::is_operator())
        .def_property_readonly(
            "segments",
            [](const Path& path) {
                // Each read builds a new list, so appending to it or removing from it does not
                // alter the path. The items are the path's own segments, so edits to an item do
                // reach the path.
                py::list out;
                for (const auto& segment : path.segments) out.append(segment_to_python(segment));
                return out;
            },
            segments_doc)
        .def_property_readonly("length", [](const Path& path) { return path.length; }, length_doc)
        .def("position", &Path::position, py::arg("s"), position_doc)
        .def("sample_positions", &Path::sample_positions, py::arg("velocity"),
             py::arg("delta_time"), sample_positions_doc);

    // pybind11 looks up the target class when this call runs and fails if Path is not registered
    // yet, so both conversions must follow the class definition. In `path + LinearPath(a, b)` the
    // right operand is no Path, the trial with conversion builds `Path(segment)` from it, and
    // `__add__` receives the result.
    py::implicitly_convertible<LinearPath, Path>();
    py::implicitly_convertible<CircularPath, Path>();
}

}  // namespace

// Path comes last because it builds on the other two: its constructors and conversions take them
// as input, and `segments` returns objects of these classes.
void register_paths(py::module_& m) {
    register_linear_path(m);
    register_circular_path(m);
    register_path(m);
}

}  // namespace tavrin::bindings
