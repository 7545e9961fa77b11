// Orbane.Action (an action value without members) and Orbane.Events (a
// schedule of actions by time, with the action builders as static methods).
#include "orbane/orbane.hpp"

#include "points/point_caster.hpp"

#include "tavrin/camera.hpp"

#include "tavrin/robot.hpp"

namespace tavrin::bindings {

namespace {

using Action = tavrin::Orbane::Action;
using Events = tavrin::Orbane::Events;
using RobotPtr = std::shared_ptr<tavrin::Robot>;
using CameraPtr = std::shared_ptr<tavrin::Camera>;
using Rows = std::vector<std::vector<double>>;

// Scripts receive such a value from an Events builder and either hand it to run_action at once or
// store it under a time in an Events schedule.
constexpr const char* action_doc =
    "//! An action that can be performed in Tavrin Orbane. !\n\n"
    "The `Action` class represents an action in Tavrin Orbane, such as\n"
    "setting a robot's joint position, adding an obstacle, or manipulating\n"
    "the environment. An action can contain multiple commands, allowing for\n"
    "complex interactions in Orbane.";

// Used twice below, for the class and for its constructor, so one edit changes both help texts.
constexpr const char* events_doc =
    "//! A container that maps a specific timing to one or multiple\n"
    "actions. The static methods of this class do not change the\n"
    "visualization in Tavrin Orbane immediately, but only return an action\n"
    "that can be executed later (e.g. alongside a trajectory). !\n\n"
    "The `Events` struct allows for scheduling actions in Tavrin Orbane at\n"
    "specific times. Static methods are provided to create various actions,\n"
    "which can be executed later.";

// A macro and not a constant, because the compiler joins adjacent string literals only; a const
// char* could not be spliced into the texts below. The blank line at its end separates it from the
// section that follows.
#define TAVRIN_ROBOT_PARAM                                                          \
    "Parameter ``robot``:\n"                                                        \
    "    The robot the action is aimed at (or the last active robot if\n"          \
    "    None).\n\n"
#define TAVRIN_CAMERA_PARAM                                                         \
    "Parameter ``camera``:\n"                                                       \
    "    The camera the action is aimed at.\n\n"
// Has no blank line at its end, so it has to stay the last section of a text.
#define TAVRIN_RETURNS "Returns:\n    The action."

constexpr const char* set_joint_position_doc =
    "//! Returns an action that sets the joint position of the given robot,\n"
    "or the last active robot instead. !\n\n"
    "Parameter ``joint_position``:\n"
    "    The joint position to set.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_RETURNS;
// None is a meaningful obstacle here: it removes the end effector. The binding therefore lets it
// through, where add_robot refuses None.
constexpr const char* set_end_effector_doc =
    "//! Returns an action that sets the end-effector obstacle of the given\n"
    "robot, or the last active robot instead. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The end-effector obstacle, or None to remove it.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_RETURNS;
constexpr const char* set_item_doc =
    "//! Returns an action that sets the item obstacle of the given robot,\n"
    "or the last active robot instead. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The item obstacle, or None to remove it.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_RETURNS;
constexpr const char* set_material_doc =
    "//! Returns an action that sets the material of the given robot, or\n"
    "the last active robot instead. !\n\n"
    "Parameter ``material``:\n"
    "    The name of the material.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_RETURNS;
constexpr const char* add_robot_doc =
    "//! Returns an action that adds the given robot to the environment. !\n\n"
    "Parameter ``robot``:\n"
    "    The robot to add.\n\n" TAVRIN_RETURNS;
// The sections follow the argument order of the binding, with robot second, before name. Keep the
// two in step, since positional callers depend on that order.
constexpr const char* add_robot_path_doc =
    "//! Returns an action that adds a visualization of a path for the\n"
    "given robot. !\n\n"
    "Parameter ``points``:\n"
    "    The points that define the path.\n\n" TAVRIN_ROBOT_PARAM
    "Parameter ``name``:\n"
    "    The name of the path.\n\n"
    "Parameter ``color``:\n"
    "    The color of the path drawing.\n\n"
    "Parameter ``stroke``:\n"
    "    The stroke width of the path drawing.\n\n"
    "Parameter ``arrow_size``:\n"
    "    The size of the arrow at the end of the path.\n\n" TAVRIN_RETURNS;
// robot is described first because it comes first in the binding, where it has no default.
constexpr const char* remove_robot_path_doc =
    "//! Returns an action that removes a visualization of a named path for\n"
    "the given robot. !\n\n" TAVRIN_ROBOT_PARAM
    "Parameter ``name``:\n"
    "    The name of the path to remove.\n\n" TAVRIN_RETURNS;
constexpr const char* add_obstacle_doc =
    "//! Returns an action that adds the given obstacle to the environment.\n"
    "!\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to add.\n\n" TAVRIN_RETURNS;
constexpr const char* add_waypoint_doc =
    "//! Returns an action that adds the given Cartesian waypoint to the\n"
    "environment. !\n\n"
    "Parameter ``point``:\n"
    "    The waypoint to add.\n\n" TAVRIN_RETURNS;
constexpr const char* update_obstacle_doc =
    "//! Returns an action that updates the obstacle with the same name. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to update.\n\n" TAVRIN_RETURNS;
constexpr const char* remove_obstacle_doc =
    "//! Returns an action that removes the given obstacle (by name) from\n"
    "the environment. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to remove.\n\n" TAVRIN_RETURNS;
constexpr const char* remove_obstacles_by_tag_doc =
    "//! Returns an action that removes the obstacles containing the tag\n"
    "from the environment. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag of the obstacles to remove.\n\n" TAVRIN_RETURNS;
constexpr const char* remove_by_name_doc =
    "//! Returns an action that removes the elements of the given name from\n"
    "the environment. !\n\n"
    "Parameter ``name``:\n"
    "    The name of the elements to remove.\n\n" TAVRIN_RETURNS;
constexpr const char* remove_by_tag_doc =
    "//! Returns an action that removes the elements containing the tag\n"
    "from the environment. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag of the elements to remove.\n\n" TAVRIN_RETURNS;
constexpr const char* set_io_signal_doc =
    "//! Returns an action that sets an I/O signal of the given robot, or\n"
    "the last active robot instead. !\n\n"
    "Parameter ``name``:\n"
    "    The name of the I/O signal.\n\n"
    "Parameter ``value``:\n"
    "    The value to set.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_RETURNS;
constexpr const char* set_camera_image_encoded_doc =
    "//! Returns an action that sets an image for a camera encoded as a\n"
    "string. !\n\n"
    "Parameter ``image``:\n"
    "    The encoded image.\n\n" TAVRIN_CAMERA_PARAM TAVRIN_RETURNS;
// The caller passes x and y separately; the binding does not derive them from depths.
constexpr const char* set_camera_depth_map_doc =
    "//! Returns an action that sets the depth map visualization of a\n"
    "camera. !\n\n"
    "Parameter ``depths``:\n"
    "    The depth map data.\n\n"
    "Parameter ``x``:\n"
    "    The size of the depth map along the x-axis.\n\n"
    "Parameter ``y``:\n"
    "    The size of the depth map along the y-axis.\n\n" TAVRIN_CAMERA_PARAM TAVRIN_RETURNS;
constexpr const char* add_camera_doc =
    "//! Returns an action that adds a camera. !\n\n"
    "Parameter ``camera``:\n"
    "    The camera to add.\n\n" TAVRIN_RETURNS;
constexpr const char* update_camera_doc =
    "//! Returns an action that updates a camera with the same name. !\n\n"
    "Parameter ``camera``:\n"
    "    The camera to update.\n\n" TAVRIN_RETURNS;
constexpr const char* remove_camera_doc =
    "//! Returns an action that removes a camera. !\n\n"
    "Parameter ``camera``:\n"
    "    The camera to remove.\n\n" TAVRIN_RETURNS;

#undef TAVRIN_ROBOT_PARAM
#undef TAVRIN_CAMERA_PARAM
#undef TAVRIN_RETURNS

//! A robot or camera argument that the builder reads, not only names: None is
//! refused before an empty handle reaches the core.
template <typename Ptr>
const Ptr& required(const Ptr& object, const char* what) {
    // pybind11 turns py::type_error into a Python TypeError, so add_robot(None) fails with "robot
    // must not be None" and no action is built.
    if (!object) throw py::type_error(std::string(what) + " must not be None");
    // Hands back the caller's own pointer, so no reference count changes. The result is valid only
    // as long as the argument, which is enough for the nested calls below.
    return object;
}

}  // namespace

// Has to run before register_orbane_client, because the client converts an empty Events value into
// a default argument, and pybind11 cannot do that for an unregistered class. Action comes before
// Events so that the builders' generated signatures can show its Python name instead of the C++
// one.
void register_orbane_actions(OrbaneClass& orbane) {
    // No constructor is bound here, so calling Orbane.Action() raises TypeError; scripts get
    // actions from the builders below.
    py::class_<Action>(orbane, "Action", action_doc);

    py::class_<Events> events(orbane, "Events", events_doc);
    events.def(py::init<>(), events_doc);

    // One argument description shared by several builders. None becomes an empty shared pointer,
    // which the builder receives as "no robot given".
    const auto robot_arg = py::arg("robot") = py::none();
    const auto camera_default = py::arg("camera") = py::none();

    // pybind11 pairs argument names with C++ parameters by position, not by name. Swapping two
    // py::arg entries would still compile and would mislabel the arguments for keyword callers.
    events.def_static("set_joint_position", &Events::set_joint_position, py::arg("joint_position"), robot_arg,
                      set_joint_position_doc);
    // robot can be left out but obstacle cannot: removing the end effector takes an explicit None,
    // as in set_end_effector(None).
    events.def_static("set_end_effector", &Events::set_end_effector, py::arg("obstacle"), robot_arg,
                      set_end_effector_doc);
    events.def_static("set_item", &Events::set_item, py::arg("obstacle"), robot_arg, set_item_doc);
    events.def_static("set_material", &Events::set_material, py::arg("material"), robot_arg, set_material_doc);
    // Wrapped in a lambda because pybind11 accepts None for a shared pointer argument and would
    // pass an empty one on; required stops it first.
    events.def_static(
        "add_robot", [](const RobotPtr& robot) { return Events::add_robot(required(robot, "robot")); },
        py::arg("robot"), add_robot_doc);
    // A function pointer carries no C++ default arguments, so the defaults have to be spelled out
    // here. The client's add_robot_path repeats the same four values; change both places together,
    // or a scheduled path and a directly sent one will differ.
    events.def_static("add_robot_path", &Events::add_robot_path, py::arg("points"), robot_arg,
                      py::arg("name") = std::string(), py::arg("color") = std::string(), py::arg("stroke") = -1.0f,
                      py::arg("arrow_size") = 1.0f, add_robot_path_doc);
    // robot_arg is not used here, because the mandatory name follows. Callers have to write the
    // robot out, and may pass None for the last active one.
    events.def_static("remove_robot_path", &Events::remove_robot_path, py::arg("robot"), py::arg("name"),
                      remove_robot_path_doc);
    // The obstacle is taken by const reference, and pybind11 refuses None for a reference with a
    // TypeError, so the required check is not needed.
    events.def_static("add_obstacle", &Events::add_obstacle, py::arg("obstacle"), add_obstacle_doc);
    events.def_static("add_waypoint", &Events::add_waypoint, py::arg("point"), add_waypoint_doc);
    events.def_static("update_obstacle", &Events::update_obstacle, py::arg("obstacle"), update_obstacle_doc);
    events.def_static("remove_obstacle", &Events::remove_obstacle, py::arg("obstacle"), remove_obstacle_doc);
    // The keyword is tag here and in remove_by_tag, but name in remove_by_name; these words are
    // part of the Python interface, so renaming one breaks keyword callers.
    events.def_static("remove_obstacles_by_tag", &Events::remove_obstacles_by_tag, py::arg("tag"),
                      remove_obstacles_by_tag_doc);
    events.def_static("remove_by_name", &Events::remove_by_name, py::arg("name"), remove_by_name_doc);
    events.def_static("remove_by_tag", &Events::remove_by_tag, py::arg("tag"), remove_by_tag_doc);
    // robot stays last so that the short form set_io_signal("a", 1) works.
    events.def_static("set_io_signal", &Events::set_io_signal, py::arg("name"), py::arg("value"), robot_arg,
                      set_io_signal_doc);
    // camera has no default here, unlike in set_camera_depth_map, so it must be written out. None
    // still passes the binding, since required is not applied.
    events.def_static("set_camera_image_encoded", &Events::set_camera_image_encoded, py::arg("image"),
                      py::arg("camera"), set_camera_image_encoded_doc);
    events.def_static("set_camera_depth_map", &Events::set_camera_depth_map, py::arg("depths"), py::arg("x"),
                      py::arg("y"), camera_default, set_camera_depth_map_doc);
    // The three camera members from here on take the camera itself as their subject, so None is
    // refused in each of them with the same message.
    events.def_static(
        "add_camera", [](const CameraPtr& camera) { return Events::add_camera(required(camera, "camera")); },
        py::arg("camera"), add_camera_doc);
    events.def_static(
        "update_camera", [](const CameraPtr& camera) { return Events::update_camera(required(camera, "camera")); },
        py::arg("camera"), update_camera_doc);
    events.def_static(
        "remove_camera", [](const CameraPtr& camera) { return Events::remove_camera(required(camera, "camera")); },
        py::arg("camera"), remove_camera_doc);

    // Gives scripts the form events[1.5] = action, where 1.5 is the time. The lambda overwrites
    // nothing itself: what happens when a time is used twice is up to insert_action, and the class
    // is documented as holding one or multiple actions per timing. An int key such as events[2] is
    // converted to 2.0.
    events.def("__setitem__", [](Events& self, double time, const Action& action) {
        self.insert_action(time, action);
    });
}

}  // namespace tavrin::bindings
