// Python class Environment: the scene that planning works in.
//
// Shared between Python, planners and the core (std::shared_ptr holder). Every
// member forwards to one member of the core class; robots, obstacles and
// cameras come back as the environment's own objects (the live Python object
// when there is one), waypoints as new independent points, lists as new lists.
// `robots` of the second constructor is a set (set, frozenset; with conversion
// also dict keys and other collections.abc.Set), ordered by object address.
// None for a robot or obstacle passes an empty pointer where conversion is
// allowed; the core refuses it where it has no meaning (TavrinError), and reads
// it as the default robot in update_robot and update_joint_position.
#include "planning/planning.hpp"

#include <set>
#include <string>

#include "points/point_caster.hpp"
#include "tavrin/camera.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/orbane.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/shapes.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::Environment;
using tavrin::Obstacle;
using tavrin::Robot;
using ObstaclePtr = std::shared_ptr<Obstacle>;
using RobotPtr = std::shared_ptr<Robot>;

// These constants become the runtime docstrings of the Python members, with pybind11's generated
// signature in front. The leading "//!" and the closing "!" sit inside the string literals, so
// help() prints them, and an edit here changes what Python users see.
constexpr const char* init_robot_doc =
    "//! Create an environment with a controllable robot !\n\n"
    "Parameter ``robot``:\n"
    "    The robot to add to the environment.\n\n"
    "Parameter ``safety_margin``:\n"
    "    The global safety margin for collision checking [m].";
constexpr const char* init_robots_doc =
    "//! Create an environment with multiple robots !\n\n"
    "Parameter ``robots``:\n"
    "    The robots to add to the environment.\n\n"
    "Parameter ``safety_margin``:\n"
    "    The global safety margin for collision checking [m].";
constexpr const char* safety_margin_doc =
    "//! Environment's global safety margin for collision checking [m] !\n\n"
    "Returns:\n"
    "    The global safety margin for collision checking [m].";

constexpr const char* get_robot_doc =
    "//! Get the robot with the given name from the environment. !\n\n"
    "In case there is only a single robot in the environment, the default\n"
    "empty name argument will return this robot. Otherwise throws an error\n"
    "if no robot with the name exists.";
constexpr const char* get_robot_by_tag_doc =
    "//! Get the robot within the environment given a tag. If multiple\n"
    "robots have the same tag, the first one to be found is returned.";
constexpr const char* get_robots_doc = "//! Get all robots within the environment";
constexpr const char* get_waypoint_doc =
    "//! Get the waypoint with the given name from the environment. Throws\n"
    "an error if no waypoint with the name exists.";
constexpr const char* get_waypoint_by_tag_doc =
    "//! Get a waypoint within the environment given a tag. If multiple\n"
    "waypoints have the same tag, the first one to be found is returned.";
constexpr const char* get_waypoints_by_tag_doc =
    "//! Get all waypoints within the environment given a tag.";
constexpr const char* get_waypoints_doc = "//! Get all waypoints within the environment";
constexpr const char* get_obstacle_doc =
    "//! Get the obstacle with the given name from the environment. Throws\n"
    "an error if no obstacle with the name exists.";
constexpr const char* get_obstacles_by_tag_doc =
    "//! Get all obstacles within the environment that carry the given tag.";
constexpr const char* get_obstacles_doc = "//! Get all obstacles within the environment";
constexpr const char* get_camera_doc =
    "//! Get a camera from the environment !\n\n"
    "Parameter ``name``:\n"
    "    Optional parameter to specify the name of the camera. If not\n"
    "    provided, an empty string defaults to retrieving a camera without\n"
    "    a specific name.\n\n"
    "Returns:\n"
    "    A shared pointer to the camera associated with the given name, or\n"
    "    a default camera if the name is empty.";
constexpr const char* get_camera_by_tag_doc =
    "//! Get the camera within the environment given a tag. If multiple\n"
    "cameras have the same tag, the first one to be found is returned.";
constexpr const char* get_cameras_by_tag_doc =
    "//! Get all cameras within the environment that carry the given tag.";

// Belongs to the first add_obstacle form alone, the one that takes a finished obstacle; the shape
// forms get their text from shape_form_doc.
constexpr const char* add_obstacle_doc =
    "//! Add an obstacle to the environment (and returns the pointer to it) !\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to add to the environment.\n\n"
    "Returns:\n"
    "    The original shared pointer to the added obstacle.";

//! Summary and `object` text of one shape form of add_obstacle.
struct ShapeFormDoc {
    // Goes on the first line of the text between "//! " and " !", so it ends without punctuation
    // or a line break of its own.
    const char* summary;
    // Is placed behind a four-space indent that covers its first line only. A text that runs over
    // several lines must bring the four spaces after each line break itself, as the named Box form
    // does before "etc.).".
    const char* object;
};

// Assembles the docstring in argument order: summary, optional name, object, then a fixed part on
// origin, color, safety_margin and the result. For the unnamed Sphere form it starts with "//! Add
// a sphere-shaped obstacle to the environment !", an empty line and then the object paragraph.
std::string shape_form_doc(const ShapeFormDoc& doc, bool named) {
    std::string out = std::string("//! ") + doc.summary + " !\n\n";
    if (named) out += "Parameter ``name``:\n    The name to assign to the obstacle.\n\n";
    out += std::string("Parameter ``object``:\n    ") + doc.object + "\n\n";
    // The defaults are spelled out here as prose and set separately in def_shape_form ("000000"
    // and 0.0f). Nothing ties the two together, so a change to one has to be made in the other as
    // well.
    out +=
        "Parameter ``origin``:\n"
        "    The initial pose of the obstacle in the environment (default is\n"
        "    Frame::Identity()).\n\n"
        "Parameter ``color``:\n"
        "    The color of the obstacle in hexadecimal format (default is\n"
        "    \"000000\").\n\n"
        "Parameter ``safety_margin``:\n"
        "    The safety margin around the obstacle (default is 0.0).\n\n"
        "Returns:\n"
        "    A shared pointer to the added obstacle.";
    return out;
}

constexpr const char* remove_obstacle_doc =
    "//! Removes the given obstacles from the environment and from all\n"
    "collision checking.";
constexpr const char* remove_obstacle_name_doc =
    "//! Removes all obstacles with the given name from the environment and\n"
    "from all collision checking.";
constexpr const char* update_robot_doc =
    "//! Updates the given robot (or the default one if none was given) for\n"
    "the internal collision checking.";
constexpr const char* update_fixed_obstacles_doc =
    "//! Updates all fixed obstacles for the internal collision checking.\n"
    "This should be called after changing e.g. the position or size of an\n"
    "obstacle.";
constexpr const char* update_depth_map_doc =
    "//! Updates the depths matrix of a given depth map obstacle for the\n"
    "internal collision checking.";
constexpr const char* update_point_cloud_doc =
    "//! Updates the point cloud of a given point cloud obstacle for the\n"
    "internal collision checking.";
constexpr const char* carve_point_cloud_doc =
    "//! Carves (subtracts) an obstacle from a point cloud. !\n\n"
    "This function removes all points from the point cloud that are in\n"
    "collision with the obstacle. The point cloud is modified in place. The\n"
    "function does not update the collision model and update_point_cloud()\n"
    "may be called afterwards.";
// The robot argument has no default at registration, so the default robot has to be asked for with
// an explicit None, as in update_joint_position(None, q). In update_robot it can simply be left
// out.
constexpr const char* update_joint_position_doc =
    "//! Updates the joint position of the given robot for the internal\n"
    "collision checking.";

//! Shape forms 2 to 8 (unnamed) or 9 to 15 (named) for one shape.
template <typename Shape>
void def_shape_form(EnvironmentClass& cls, bool named, const ShapeFormDoc& doc) {
    // Kept in a local because def takes a plain character pointer. pybind11 copies the text while
    // it registers the function, so the string has to live only until def returns.
    const std::string text = shape_form_doc(doc, named);
    if (named) {
        // overload_cast selects the core overload by its exact parameter list, so a changed
        // parameter type in the core stops the build here instead of binding some other overload.
        // The name has no default, while color and safety_margin can be left out or given by
        // keyword.
        cls.def("add_obstacle",
                py::overload_cast<const std::string&, const Shape&, const Frame&, const std::string&, float>(
                    &Environment::add_obstacle),
                py::arg("name"), py::arg("object"), frame_default("origin"),
                py::arg("color") = "000000", py::arg("safety_margin") = 0.0f, text.c_str());
    } else {
        // Both branches register under the one Python name add_obstacle, so each call adds another
        // overload to the chain instead of replacing the earlier ones.
        cls.def("add_obstacle",
                py::overload_cast<const Shape&, const Frame&, const std::string&, float>(
                    &Environment::add_obstacle),
                py::arg("object"), frame_default("origin"), py::arg("color") = "000000",
                py::arg("safety_margin") = 0.0f, text.c_str());
    }
}

// Registers fifteen forms: one for a finished obstacle, seven unnamed shapes and seven named ones.
// pybind11 walks them in this order, first without implicit conversions and then with them, and
// takes the first form whose arguments load. Reordering the calls can therefore change which form
// an ambiguous call reaches, and it renumbers the forms in the generated docstring.
void def_add_obstacle(EnvironmentClass& cls) {
    // The shared_ptr argument hands the core the same obstacle object that Python holds, with
    // shared ownership. The shape forms below pass a const reference to a shape instead.
    cls.def("add_obstacle", py::overload_cast<ObstaclePtr>(&Environment::add_obstacle),
            py::arg("obstacle"), add_obstacle_doc);
    // Shape appears in no parameter of def_shape_form, so it cannot be deduced and has to be
    // written out. The two braced texts fill summary and object of a temporary ShapeFormDoc, in
    // that order.
    def_shape_form<Box>(cls, false, {"Add a box-shaped obstacle to the environment",
                                     "The box-shaped obstacle to add."});
    def_shape_form<Capsule>(cls, false, {"Add a capsule-shaped obstacle to the environment",
                                         "The capsule-shaped obstacle to add."});
    def_shape_form<Cylinder>(cls, false, {"Add a cylinder-shaped obstacle to the environment",
                                          "The cylinder-shaped obstacle to add."});
    def_shape_form<DepthMap>(cls, false, {"Add a depth map-shaped obstacle to the environment",
                                          "The depth map-shaped obstacle to add."});
    def_shape_form<MeshFile>(cls, false, {"Add a file obstacle to the environment",
                                          "The file obstacle to add."});
    def_shape_form<PointCloud>(cls, false, {"Add a point cloud obstacle to the environment",
                                            "The point cloud obstacle to add."});
    def_shape_form<Sphere>(cls, false, {"Add a sphere-shaped obstacle to the environment",
                                        "The sphere-shaped obstacle to add."});
    // From here on the forms take the name as their first argument, which also puts the name
    // paragraph into the text.
    def_shape_form<Box>(cls, true, {"Add an obstacle with a name to the environment",
                                    "The obstacle to add (of a specific type, e.g., Box, Capsule,\n"
                                    "    etc.)."});
    def_shape_form<Capsule>(cls, true,
                            {"Overload for adding an obstacle with a name and various shapes",
                             "The obstacle to add (of a specific type, e.g., Capsule, Convex,\n"
                             "    etc.)."});
    def_shape_form<Cylinder>(cls, true, {"Add a cylinder-shaped obstacle with a name to the environment",
                                         "The cylinder-shaped obstacle to add."});
    def_shape_form<DepthMap>(cls, true, {"Add a depth map-shaped obstacle with a name to the environment",
                                         "The depth map-shaped obstacle to add."});
    def_shape_form<MeshFile>(cls, true, {"Add a file obstacle with a name to the environment",
                                         "The file obstacle to add."});
    def_shape_form<PointCloud>(cls, true, {"Add a point cloud obstacle with a name to the environment",
                                           "The point cloud obstacle to add."});
    def_shape_form<Sphere>(cls, true, {"Add a sphere-shaped obstacle with a name to the environment",
                                       "The sphere-shaped obstacle to add."});
}

constexpr const char* sync_with_doc =
    "//! Sync with a Orbane instance for visualization. This will reload\n"
    "dynamic obstacles on Orbane open.";

}  // namespace

// Creates the Python class first and then adds its members in groups, since each group needs the
// class object. For calls, only the order among forms that share one Python name matters; the
// groups themselves do not compete.
void register_environment(py::module_& m) {
    EnvironmentClass cls(m, "Environment", "");
    // None loads as a robot pointer only in pybind11's converting pass, and a set does not load as
    // a robot at all. So Environment(None) ends up in this form, and Environment({a, b}) falls
    // through to the next one.
    cls.def(py::init<RobotPtr, float>(), py::arg("robot"), py::arg("safety_margin") = 0.0f,
            init_robot_doc);
    // pybind11 builds a temporary C++ set from the Python one for the call. Adding a robot to the
    // Python set afterwards leaves the environment as it was.
    cls.def(py::init<const Environment::Robots&, float>(), py::arg("robots"),
            py::arg("safety_margin") = 0.0f, init_robots_doc);

    // Plain member access: an assignment stores the value straight into the member, without the
    // call into the core that sync_with makes.
    cls.def_readwrite("orbane", &Environment::orbane, "");
    // Reading and writing go through the core's accessor pair, so an assignment from Python runs
    // set_safety_margin. The value passes through a float: 0.1 from Python arrives as
    // 0.10000000149011612.
    cls.def_property(
        "safety_margin", [](const Environment& e) { return e.safety_margin(); },
        [](Environment& e, float margin) { e.set_safety_margin(margin); }, safety_margin_doc);
    // The lambda takes its own shared_ptr and moves it on to the core. It returns nothing, so
    // Python gets None whatever the core's member returns.
    cls.def(
        "sync_with",
        [](Environment& e, std::shared_ptr<tavrin::Orbane> orbane) { e.sync_with(std::move(orbane)); },
        py::arg("orbane"), sync_with_doc);

    // get_robot and get_camera have a default for the name and can be called without arguments;
    // get_waypoint and get_obstacle have none, so leaving the name out raises a TypeError. Since
    // returned lists are new ones, appending to or removing from them does not change the
    // environment.
    cls.def("get_robot", &Environment::get_robot, py::arg("name") = "", get_robot_doc)
        .def("get_robot_by_tag", &Environment::get_robot_by_tag, py::arg("tag"), get_robot_by_tag_doc)
        .def("get_robots", &Environment::get_robots, get_robots_doc)
        .def("get_waypoint", &Environment::get_waypoint, py::arg("name"), get_waypoint_doc)
        .def("get_waypoint_by_tag", &Environment::get_waypoint_by_tag, py::arg("tag"),
             get_waypoint_by_tag_doc)
        .def("get_waypoints_by_tag", &Environment::get_waypoints_by_tag, py::arg("tag"),
             get_waypoints_by_tag_doc)
        .def("get_waypoints", &Environment::get_waypoints, get_waypoints_doc)
        .def("get_obstacle", &Environment::get_obstacle, py::arg("name"), get_obstacle_doc)
        .def("get_obstacles_by_tag", &Environment::get_obstacles_by_tag, py::arg("tag"),
             get_obstacles_by_tag_doc)
        .def("get_obstacles", &Environment::get_obstacles, get_obstacles_doc)
        .def("get_camera", &Environment::get_camera, py::arg("name") = "", get_camera_doc)
        .def("get_camera_by_tag", &Environment::get_camera_by_tag, py::arg("tag"),
             get_camera_by_tag_doc)
        .def("get_cameras_by_tag", &Environment::get_cameras_by_tag, py::arg("tag"),
             get_cameras_by_tag_doc);

    def_add_obstacle(cls);

    // A string does not load as an obstacle and so falls through to the form that takes a name.
    // None is no string but loads as an empty pointer in the converting pass, so it reaches the
    // obstacle form. The py::none() default of update_robot works the same way: calling it without
    // arguments passes an empty pointer.
    cls.def("remove_obstacle",
            py::overload_cast<const ObstaclePtr&>(&Environment::remove_obstacle),
            py::arg("obstacle"), remove_obstacle_doc)
        .def("remove_obstacle", py::overload_cast<const std::string&>(&Environment::remove_obstacle),
             py::arg("name"), remove_obstacle_name_doc)
        .def("remove_obstacles_by_tag", &Environment::remove_obstacles_by_tag, py::arg("tag"), "")
        .def("update_robot", &Environment::update_robot, py::arg("robot") = py::none(),
             update_robot_doc)
        .def("update_fixed_obstacles", &Environment::update_fixed_obstacles,
             update_fixed_obstacles_doc)
        .def("update_depth_map", &Environment::update_depth_map, py::arg("obstacle"),
             update_depth_map_doc)
        .def("update_point_cloud", &Environment::update_point_cloud, py::arg("obstacle"),
             update_point_cloud_doc)
        .def_static(
            "carve_point_cloud",
            [](ObstaclePtr point_cloud, const ObstaclePtr& obstacle) {
                // The first pointer is the lambda's own copy, passed on as an lvalue: the call can
                // alter the obstacle that Python also holds, but not which object Python's
                // variable refers to. Being static, the function gets no environment, and so has
                // no collision model at hand to refresh.
                Environment::carve_point_cloud(point_cloud, obstacle);
            },
            py::arg("point_cloud"), py::arg("obstacle"), carve_point_cloud_doc)
        .def("update_joint_position", &Environment::update_joint_position, py::arg("robot"),
             py::arg("joint_position"), update_joint_position_doc);

    // Passes the same class object on, so the queries become members of Environment itself and not
    // of a second class.
    register_environment_collision_queries(cls);
}

}  // namespace tavrin::bindings
