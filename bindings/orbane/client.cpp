// The members of the Orbane client. Every member keeps the interpreter lock for
// its whole duration (connection waits included); each wait is bounded by the
// client's timeout.
#include "orbane/orbane.hpp"

#include <pybind11/stl.h>

#include "points/point_caster.hpp"

#include <cmath>

#include "tavrin/camera.hpp"
#include "tavrin/error.hpp"
#include "tavrin/path_command.hpp"

#include "tavrin/robot.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::Orbane;
using Action = Orbane::Action;
using Events = Orbane::Events;
using RobotPtr = std::shared_ptr<tavrin::Robot>;
using CameraPtr = std::shared_ptr<tavrin::Camera>;
using Rows = std::vector<std::vector<double>>;
using Json = nlohmann::json;

// The parameters are described in the order of the constructor's template list: two flags, then
// the timeout. The flags share a type, so swapping them in the binding would compile unnoticed.
constexpr const char* init_doc =
    "//! Interface Tavrin Orbane via code. Connects to Tavrin Orbane\n"
    "automatically - please make sure to enable the Orbane Live feature in\n"
    "the Tavrin Orbane settings. !\n\n"
    "Parameter ``auto_sync``:\n"
    "    Whether to sync changes of the environment to Orbane Live\n"
    "    automatically. Only a subset of commands are supported right now,\n"
    "    including: Environment::add_obstacle,\n"
    "    Environment::remove_obstacle, Environment::update_joint_position,\n"
    "    RobotArm::set_end_effector, RobotArm::set_item\n\n"
    "Parameter ``auto_connect``:\n"
    "    Whether to connect to Orbane Live automatically.\n\n"
    "Parameter ``timeout``:\n"
    "    The timeout for connecting to Orbane Live.";
constexpr const char* reconnect_doc =
    "//! Reconnect to Orbane Live !\n\n"
    "Parameter ``timeout``:\n"
    "    The timeout for connecting to Orbane Live.\n\n"
    "Returns:\n"
    "    Whether the reconnection was successful.";
constexpr const char* port_doc = "//! Port of the websocket connection";
constexpr const char* speedup_doc = "//! A factor to speed up or slow down running trajectories or events.";
constexpr const char* is_connected_doc = "//! Whether the library is connected to Orbane Live";

// Same macro names as in actions.cpp but with other wording, which is why each file undefines its
// own after use. The text has to stay a literal, as it is joined to its neighbours at compile
// time.
#define TAVRIN_ROBOT_PARAM                                                          \
    "Parameter ``robot``:\n"                                                        \
    "    The robot (or the last active robot if None).\n\n"
#define TAVRIN_CAMERA_PARAM                                                         \
    "Parameter ``camera``:\n"                                                       \
    "    The camera.\n\n"
// Describes the bool that run_action returns, which the sending members pass on unchanged. It ends
// a text, so it carries no blank line of its own.
#define TAVRIN_SENT "Returns:\n    Was the action successfully sent to Orbane?"

// The names of these texts repeat those in actions.cpp; the anonymous namespace keeps the two sets
// apart at link time. The wording differs on purpose: here a member sends at once, there it
// returns an action.
constexpr const char* set_joint_position_doc =
    "//! Sets the joint position of the given robot, or the last active\n"
    "robot instead. !\n\n"
    "Parameter ``joint_position``:\n"
    "    The joint position to set.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
constexpr const char* set_end_effector_doc =
    "//! Sets the end-effector of the given robot, or the last active robot\n"
    "instead. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The end-effector obstacle, or None to remove it.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
constexpr const char* set_item_doc =
    "//! Sets the item obstacle of the given robot, or the last active\n"
    "robot instead. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The item obstacle, or None to remove it.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
constexpr const char* set_material_doc =
    "//! Sets the material of the given robot, or the last active robot\n"
    "instead. !\n\n"
    "Parameter ``material``:\n"
    "    The name of the material.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
constexpr const char* add_robot_doc =
    "//! Adds the given robot to the environment. !\n\n"
    "Parameter ``robot``:\n"
    "    The robot to add.\n\n" TAVRIN_SENT;
constexpr const char* add_robot_path_doc =
    "//! Adds a visualization of a path for the given robot. !\n\n"
    "Parameter ``points``:\n"
    "    The points that define the path.\n\n" TAVRIN_ROBOT_PARAM
    "Parameter ``name``:\n"
    "    The name of the path.\n\n"
    "Parameter ``color``:\n"
    "    The color of the path drawing.\n\n"
    "Parameter ``stroke``:\n"
    "    The stroke width of the path drawing.\n\n"
    "Parameter ``arrow_size``:\n"
    "    The size of the arrow at the end of the path.\n\n" TAVRIN_SENT;
constexpr const char* remove_robot_path_doc =
    "//! Removes a named visualization of a path for the given robot. !\n\n" TAVRIN_ROBOT_PARAM
    "Parameter ``name``:\n"
    "    The name of the path to remove.\n\n" TAVRIN_SENT;
constexpr const char* add_obstacle_doc =
    "//! Adds the given obstacle to the environment. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to add.\n\n" TAVRIN_SENT;
constexpr const char* add_waypoint_doc =
    "//! Adds the given Cartesian waypoint to the environment. !\n\n"
    "Parameter ``point``:\n"
    "    The waypoint to add.\n\n" TAVRIN_SENT;
constexpr const char* update_obstacle_doc =
    "//! Updates the obstacle with the same name. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to update.\n\n" TAVRIN_SENT;
constexpr const char* remove_obstacle_doc =
    "//! Removes the given obstacle (by name) from the environment. !\n\n"
    "Parameter ``obstacle``:\n"
    "    The obstacle to remove.\n\n" TAVRIN_SENT;
constexpr const char* remove_obstacles_by_tag_doc =
    "//! Removes the obstacles containing the tag from the environment. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag of the obstacles to remove.\n\n" TAVRIN_SENT;
constexpr const char* remove_by_name_doc =
    "//! Removes the elements of the given name from the environment. !\n\n"
    "Parameter ``name``:\n"
    "    The name of the elements to remove.\n\n" TAVRIN_SENT;
constexpr const char* remove_by_tag_doc =
    "//! Removes the elements containing the tag from the environment. !\n\n"
    "Parameter ``tag``:\n"
    "    The tag of the elements to remove.\n\n" TAVRIN_SENT;
constexpr const char* set_io_signal_doc =
    "//! Sets an I/O signal of the given robot, or the last active robot\n"
    "instead. !\n\n"
    "Parameter ``name``:\n"
    "    The name of the I/O signal.\n\n"
    "Parameter ``value``:\n"
    "    The value to set.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
constexpr const char* set_camera_image_encoded_doc =
    "//! Sets an image for a camera encoded as a string. !\n\n"
    "Parameter ``image``:\n"
    "    The encoded image.\n\n" TAVRIN_CAMERA_PARAM TAVRIN_SENT;
constexpr const char* set_camera_depth_map_doc =
    "//! Sets the depth map visualization of a camera. !\n\n"
    "Parameter ``depths``:\n"
    "    The depth map data.\n\n"
    "Parameter ``x``:\n"
    "    The size of the depth map along the x-axis.\n\n"
    "Parameter ``y``:\n"
    "    The size of the depth map along the y-axis.\n\n" TAVRIN_CAMERA_PARAM TAVRIN_SENT;
// The cloud is one flat list, unlike the nested rows of the depth map: two points are passed as
// six numbers.
constexpr const char* set_camera_point_cloud_doc =
    "//! Sets the point cloud visualization of a camera. !\n\n"
    "Parameter ``points``:\n"
    "    The points of the cloud, three values per point.\n\n" TAVRIN_CAMERA_PARAM TAVRIN_SENT;
constexpr const char* add_camera_doc =
    "//! Adds a camera in Tavrin Orbane. !\n\n"
    "Parameter ``camera``:\n"
    "    The camera to add.\n\n" TAVRIN_SENT;
constexpr const char* update_camera_doc =
    "//! Updates the camera with the same name in Tavrin Orbane. !\n\n"
    "Parameter ``camera``:\n"
    "    The camera to update.\n\n" TAVRIN_SENT;
constexpr const char* remove_camera_doc =
    "//! Removes a camera in Tavrin Orbane. !\n\n"
    "Parameter ``camera``:\n"
    "    The camera to remove.\n\n" TAVRIN_SENT;
constexpr const char* run_action_doc =
    "//! Run the given action in Tavrin Orbane. !\n\n"
    "Parameter ``action``:\n"
    "    The action to run.\n\n" TAVRIN_SENT;
constexpr const char* run_trajectory_doc =
    "//! Runs a trajectory for the given robot (or the last active robot)\n"
    "in Tavrin Orbane, alongside the events at the specified timings.\n"
    "Optionally, the visualization can be looped. !\n\n"
    "Parameter ``trajectory``:\n"
    "    The trajectory to run.\n\n"
    "Parameter ``events``:\n"
    "    The events to run alongside the trajectory.\n\n"
    "Parameter ``loop_forever``:\n"
    "    Whether to loop the visualization.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
// duration has no default in the binding, since a path command is turned into a trajectory of the
// length the caller names.
constexpr const char* run_path_command_doc =
    "//! Visualize a path command for the given robot (or the last active\n"
    "robot) in Tavrin Orbane, alongside the events at the specified\n"
    "timings. Optionally, the visualization can be looped. !\n\n"
    "Parameter ``path_command``:\n"
    "    The path command to visualize.\n\n"
    "Parameter ``duration``:\n"
    "    The duration of the trajectory the path command is turned into.\n\n"
    "Parameter ``events``:\n"
    "    The events to run alongside the path command.\n\n"
    "Parameter ``loop_forever``:\n"
    "    Whether to loop the visualization.\n\n" TAVRIN_ROBOT_PARAM TAVRIN_SENT;
// There is no separate robot argument, because each pair names the robot for its own trajectory.
constexpr const char* run_trajectories_doc =
    "//! Runs multiple trajectories for different robots in parallel,\n"
    "alongside the events at the specified timings. Optionally, the\n"
    "visualization can be looped. !\n\n"
    "Parameter ``trajectories``:\n"
    "    The pairs of trajectory and robot to run.\n\n"
    "Parameter ``events``:\n"
    "    The events to run alongside the trajectories.\n\n"
    "Parameter ``loop_forever``:\n"
    "    Whether to loop the visualization.\n\n" TAVRIN_SENT;
constexpr const char* run_events_doc =
    "//! Run the events at the specified timings in Tavrin Orbane. !\n\n"
    "Parameter ``events``:\n"
    "    The events to run.\n\n" TAVRIN_SENT;
constexpr const char* get_joint_position_doc =
    "//! Get the joint position of a robot. !\n\n" TAVRIN_ROBOT_PARAM
    "Returns:\n"
    "    The joint position of the robot.";
constexpr const char* get_camera_image_encoded_doc =
    "//! Get an image from a camera encoded as a string. !\n\n"
    "Parameter ``stream``:\n"
    "    The stream of the camera (color or depth).\n\n" TAVRIN_CAMERA_PARAM
    "Returns:\n"
    "    The encoded image.";
constexpr const char* reset_doc =
    "//! Resets the environment to the state before a trajectory or events\n"
    "were run. In particular, it removes all obstacles there were added\n"
    "dynamically.";

#undef TAVRIN_ROBOT_PARAM
#undef TAVRIN_CAMERA_PARAM
#undef TAVRIN_SENT

// A local twin of the helper in actions.cpp. It is needed here too, because the lambdas below call
// the C++ builders directly and so bypass the None checks of the Python-facing Events members.
template <typename Ptr>
const Ptr& required(const Ptr& object, const char* what) {
    // Thrown while the action is still being built, so nothing has been sent when Python sees the
    // TypeError.
    if (!object) throw py::type_error(std::string(what) + " must not be None");
    return object;
}

//! The member "value" of an answer; the JSON library's type error when the
//! answer is no object, out_of_range when it has no "value".
const Json& answer_value(const Json& answer) {
    // The result is a reference into the answer, so the caller must keep the answer alive while
    // using it. An answer {"value": 3} yields the 3, the answer [3] raises the type error, and {}
    // raises out_of_range. pybind11 by default reports both as RuntimeError, since the JSON
    // exceptions derive from std::exception.
    if (!answer.is_object()) {
        // Same error as operator[] on a non-object.
        return answer["value"];
    }
    // at() and not operator[], because on a const object operator[] requires the key to exist,
    // while at() checks and throws.
    return answer.at("value");
}

//! Reads "value" as a list of numbers (booleans are not numbers here).
std::vector<double> number_list(const Json& value) {
    // Accepts arrays only: a lone number such as 0.5 is refused with "type must be array, but is
    // number" and is not treated as a list of one. The error carries the library's own number and
    // type, so it looks like a failed conversion by the library itself.
    if (!value.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(),
                                                 &value);
    }
    std::vector<double> out;
    // An empty array passes the check above, skips the loop and gives an empty list.
    out.reserve(value.size());
    for (const Json& item : value) {
        // The list is all or nothing. For [1, 2.5] the result is 1.0 and 2.5; for [1, true] the
        // second item throws "type must be number, but is boolean" and the 1.0 already collected
        // is dropped. A null item is refused the same way.
        if (!item.is_number()) {
            throw nlohmann::json::type_error::create(
                302, std::string("type must be number, but is ") + item.type_name(), &item);
        }
        // Integers are widened to double here, so 1 and 1.0 in the answer give the same value.
        out.push_back(item.get<double>());
    }
    return out;
}

}  // namespace

// Adds the members to the class object made by the caller. Events has to be registered on it
// first, because an Events value serves as a default below. Most members share one path: the
// arguments go to an Events builder, the resulting action goes to run_action, and its bool returns
// to Python. The two getters send a query and unpack the answer instead.
void register_orbane_client(OrbaneClass& orbane) {
    // Both defaults become empty shared pointers on the C++ side. The builders and the add-command
    // helpers receive them as they are, without a check in between.
    const auto robot_arg = py::arg("robot") = py::none();
    const auto camera_default = py::arg("camera") = py::none();

    orbane.def(py::init<bool, bool, double>(), py::arg("auto_sync") = true, py::arg("auto_connect") = true,
               py::arg("timeout") = 3.0, init_doc);
    // The 3.0 is this member's own default and not the timeout given to the constructor: after
    // Orbane(timeout=10.0), a plain reconnect() still passes 3.0.
    orbane.def("reconnect", &Orbane::reconnect, py::arg("timeout") = 3.0, reconnect_doc);
    // Direct access to the field: assigning a port from Python stores the number and does nothing
    // else, so it does not reconnect by itself.
    orbane.def_readwrite("port", &Orbane::port, port_doc);
    orbane.def_readwrite("speedup", &Orbane::speedup, speedup_doc);
    // Evaluated anew at each read. It has no setter, so assigning to it raises AttributeError.
    orbane.def_property_readonly("is_connected", &Orbane::is_connected, is_connected_doc);

    // The common last step of the single-action members. The lambdas capture it by value because
    // the bound functions outlive this function; a captured reference would dangle. It has no
    // state, so the copies cost nothing.
    auto send = [](const Orbane& self, const Action& action) { return self.run_action(action); };
    orbane.def(
        "set_joint_position",
        [send](const Orbane& self, const std::vector<double>& joints, const RobotPtr& robot) {
            return send(self, Events::set_joint_position(joints, robot));
        },
        py::arg("joint_position"), robot_arg, set_joint_position_doc);
    // std::optional turns None into an empty value, which asks for the end effector to be removed.
    // An empty robot pointer means something else, the last active robot, so
    // set_end_effector(None) clears that robot's tool.
    orbane.def(
        "set_end_effector",
        [send](const Orbane& self, const std::optional<tavrin::Obstacle>& obstacle, const RobotPtr& robot) {
            return send(self, Events::set_end_effector(obstacle, robot));
        },
        py::arg("obstacle"), robot_arg, set_end_effector_doc);
    orbane.def(
        "set_item",
        [send](const Orbane& self, const std::optional<tavrin::Obstacle>& obstacle, const RobotPtr& robot) {
            return send(self, Events::set_item(obstacle, robot));
        },
        py::arg("obstacle"), robot_arg, set_item_doc);
    orbane.def(
        "set_material",
        [send](const Orbane& self, const std::string& material, const RobotPtr& robot) {
            return send(self, Events::set_material(material, robot));
        },
        py::arg("material"), robot_arg, set_material_doc);
    // The subject of the call is the robot itself, so falling back to the last active one makes no
    // sense, and None is refused.
    orbane.def(
        "add_robot",
        [send](const Orbane& self, const RobotPtr& robot) {
            return send(self, Events::add_robot(required(robot, "robot")));
        },
        py::arg("robot"), add_robot_doc);
    // The C++ parameters, the forwarded arguments and the py::arg list must keep one order. name
    // and color are both strings, as stroke and arrow_size are both floats, so a swap would
    // compile. The defaults match those of Events.add_robot_path.
    orbane.def(
        "add_robot_path",
        [send](const Orbane& self, const Rows& points, const RobotPtr& robot, const std::string& name,
               const std::string& color, float stroke, float arrow_size) {
            return send(self, Events::add_robot_path(points, robot, name, color, stroke, arrow_size));
        },
        py::arg("points"), robot_arg, py::arg("name") = std::string(), py::arg("color") = std::string(),
        py::arg("stroke") = -1.0f, py::arg("arrow_size") = 1.0f, add_robot_path_doc);
    // robot precedes the mandatory name and so has no default; None has to be passed explicitly to
    // mean the last active robot.
    orbane.def(
        "remove_robot_path",
        [send](const Orbane& self, const RobotPtr& robot, const std::string& name) {
            return send(self, Events::remove_robot_path(robot, name));
        },
        py::arg("robot"), py::arg("name"), remove_robot_path_doc);
    using ObstacleBuilder = Action (*)(const tavrin::Obstacle&);
    // Builders with the same signature are bound from a table. This one is separate from the table
    // further down so that add_waypoint, which takes a point, is registered between them, as in
    // actions.cpp.
    const std::pair<const char*, std::pair<ObstacleBuilder, const char*>> obstacle_members[] = {
        {"add_obstacle", {&Events::add_obstacle, add_obstacle_doc}},
    };
    for (const auto& [name, builder] : obstacle_members) {
        // Copied to a plain local because C++17 does not allow a lambda to capture a structured
        // binding, and captured by value because the table is gone once this function returns.
        const ObstacleBuilder build = builder.first;
        orbane.def(
            name, [send, build](const Orbane& self, const tavrin::Obstacle& o) { return send(self, build(o)); },
            py::arg("obstacle"), builder.second);
    }
    orbane.def(
        "add_waypoint",
        [send](const Orbane& self, const tavrin::Point& point) { return send(self, Events::add_waypoint(point)); },
        py::arg("point"), add_waypoint_doc);
    // A further obstacle member with the same signature needs only a new row here. A builder
    // taking a different parameter type would not convert to ObstacleBuilder and fails to compile.
    const std::pair<const char*, std::pair<ObstacleBuilder, const char*>> more_obstacle_members[] = {
        {"update_obstacle", {&Events::update_obstacle, update_obstacle_doc}},
        {"remove_obstacle", {&Events::remove_obstacle, remove_obstacle_doc}},
    };
    for (const auto& [name, builder] : more_obstacle_members) {
        const ObstacleBuilder build = builder.first;
        orbane.def(
            name, [send, build](const Orbane& self, const tavrin::Obstacle& o) { return send(self, build(o)); },
            py::arg("obstacle"), builder.second);
    }
    using TextBuilder = Action (*)(const std::string&);
    // The third column is the Python keyword, which differs between rows: remove_by_name(name="a")
    // but remove_by_tag(tag="a"). The lambda's own parameter name, text, is not visible to Python.
    const std::tuple<const char*, TextBuilder, const char*, const char*> text_members[] = {
        {"remove_obstacles_by_tag", &Events::remove_obstacles_by_tag, "tag", remove_obstacles_by_tag_doc},
        {"remove_by_name", &Events::remove_by_name, "name", remove_by_name_doc},
        {"remove_by_tag", &Events::remove_by_tag, "tag", remove_by_tag_doc},
    };
    for (const auto& [name, build, argument, doc] : text_members) {
        // The function pointer is copied for the same reason as in the obstacle loops.
        const TextBuilder builder = build;
        orbane.def(
            name, [send, builder](const Orbane& self, const std::string& text) { return send(self, builder(text)); },
            py::arg(argument), doc);
    }
    // pybind11 tries the variant's types in order, and its int conversion refuses Python floats.
    // So 1 is passed on as the int 1, while 1.5 falls through to float, in single precision. Keep
    // int first, so that whole numbers stay integers.
    orbane.def(
        "set_io_signal",
        [send](const Orbane& self, const std::string& name, std::variant<int, float> value, const RobotPtr& robot) {
            return send(self, Events::set_io_signal(name, value, robot));
        },
        py::arg("name"), py::arg("value"), robot_arg, set_io_signal_doc);
    // camera must be written out here, although None is accepted and handed on as an empty
    // pointer.
    orbane.def(
        "set_camera_image_encoded",
        [send](const Orbane& self, const std::string& image, const CameraPtr& camera) {
            return send(self, Events::set_camera_image_encoded(image, camera));
        },
        py::arg("image"), py::arg("camera"), set_camera_image_encoded_doc);
    orbane.def(
        "set_camera_depth_map",
        [send](const Orbane& self, const Rows& depths, float x, float y, const CameraPtr& camera) {
            return send(self, Events::set_camera_depth_map(depths, x, y, camera));
        },
        py::arg("depths"), py::arg("x"), py::arg("y"), camera_default, set_camera_depth_map_doc);
    // Assembled by hand from the lower-level action helper instead of an Events builder. Events in
    // actions.cpp offers no member of this name, so scripts can send a point cloud directly but
    // cannot get it as an action from there.
    orbane.def(
        "set_camera_point_cloud",
        [send](const Orbane& self, const std::vector<double>& points, const CameraPtr& camera) {
            // Starts as an explicit array because a default Json is null: with an empty point list
            // the loop adds nothing, and the command must still carry [] and not null.
            Json values = Json::array();
            for (double p : points) {
                // JSON has no notation for NaN or infinity, and the library writes them as null,
                // so the receiver would find a null among the numbers. One such value rejects the
                // whole cloud before anything is sent.
                if (!std::isfinite(p)) throw tavrin::TavrinError("orbane", "set_camera_point_cloud: points: not a finite number");
                values.push_back(p);
            }
            // The action starts with its name and no commands; the next call adds the single one.
            Action action{"set-camera-point-cloud", {}};
            // The double braces make an object with one key, so two points give {"points": [six
            // numbers]}. The array is moved to avoid copying a large cloud, so values must not be
            // used after this line.
            Orbane::action_add_camera_command(action, Json{{"points", std::move(values)}}, camera);
            return send(self, action);
        },
        py::arg("points"), camera_default, set_camera_point_cloud_doc);
    using CameraBuilder = Action (*)(const CameraPtr&);
    // These builders read the camera, so the shared lambda applies the None check once for the
    // three rows. Image and depth map members stay out of the table, as they take more arguments
    // and accept None.
    const std::tuple<const char*, CameraBuilder, const char*> camera_members[] = {
        {"add_camera", &Events::add_camera, add_camera_doc},
        {"update_camera", &Events::update_camera, update_camera_doc},
        {"remove_camera", &Events::remove_camera, remove_camera_doc},
    };
    for (const auto& [name, build, doc] : camera_members) {
        const CameraBuilder builder = build;
        orbane.def(
            name,
            [send, builder](const Orbane& self, const CameraPtr& camera) {
                return send(self, builder(required(camera, "camera")));
            },
            py::arg("camera"), doc);
    }

    // Bound directly, with no wrapper: this is how an action obtained from an Events builder gets
    // sent on its own.
    orbane.def("run_action", &Orbane::run_action, py::arg("action"), run_action_doc);
    static const Events no_events;
    // The value is converted to a Python object here, once, and that object serves each call that
    // leaves events out. The quoted text is what the generated signature shows; without it
    // pybind11 would print the object's repr, which may contain an address.
    const auto events_arg = py::arg_v("events", no_events, "Orbane.Events()");
    // robot comes after events and loop_forever, so passing only a trajectory and a robot needs
    // the keyword: run_trajectory(t, robot=r).
    orbane.def("run_trajectory", &Orbane::run_trajectory, py::arg("trajectory"), events_arg,
               py::arg("loop_forever") = false, robot_arg, run_trajectory_doc);
    orbane.def("run_path_command", &Orbane::run_path_command, py::arg("path_command"), py::arg("duration"),
               events_arg, py::arg("loop_forever") = false, robot_arg, run_path_command_doc);
    // The lambda fixes the element type: each item must convert to a trajectory and a robot, as in
    // [(t1, r1), (t2, r2)]. One item of another shape makes the whole call a TypeError before
    // anything runs.
    orbane.def(
        "run_trajectories",
        [](const Orbane& self, const std::vector<std::pair<tavrin::Trajectory, RobotPtr>>& trajectories,
           const Events& events, bool loop_forever) { return self.run_trajectories(trajectories, events, loop_forever); },
        py::arg("trajectories"), events_arg, py::arg("loop_forever") = false, run_trajectories_doc);
    // events has no default here, since the schedule is all there is to run.
    orbane.def("run_events", &Orbane::run_events, py::arg("events"), run_events_doc);

    // A query instead of a command: get_from_action sends the action and returns the answer of the
    // named kind, and the checked readers unpack it. An answer {"value": [0, 0.5]} reaches Python
    // as [0.0, 0.5]; any other shape raises and never yields a partial list.
    orbane.def(
        "get_joint_position",
        [](const Orbane& self, const RobotPtr& robot) {
            Action action{"get-joint-position", {}};
            Orbane::action_add_robot_command(action, Json(""), robot);
            const Json answer = self.get_from_action(action, "joint-position");
            return number_list(answer_value(answer));
        },
        robot_arg, get_joint_position_doc);
    orbane.def(
        "get_camera_image_encoded",
        [](const Orbane& self, tavrin::CameraStream stream, const CameraPtr& camera) {
            // Stream 0 asks for the color image and every other value for the depth image. The
            // flag picks both the request name and the answer name, so the two cannot get out of
            // step.
            const bool color = static_cast<std::int32_t>(stream) == 0;
            Action action{color ? "get-camera-color-image" : "get-camera-depth-image", {}};
            Orbane::action_add_camera_command(action, Json(""), camera);
            // Kept in a named local because value below refers into it; passing the call straight
            // to answer_value would leave that reference dangling after the statement.
            const Json answer = self.get_from_action(action, color ? "camera-color-image" : "camera-depth-image");
            const Json& value = answer_value(answer);
            // The string is returned as received, without decoding. Any other kind is refused with
            // its name in the text: a null value gives "type must be string, but is null".
            if (!value.is_string()) {
                throw nlohmann::json::type_error::create(
                    302, std::string("type must be string, but is ") + value.type_name(), &value);
            }
            return value.get<std::string>();
        },
        py::arg("stream"), camera_default, get_camera_image_encoded_doc);
    // Takes the same route as the other commands, so Python also gets the bool of run_action,
    // although the help text does not mention it.
    orbane.def(
        "reset", [](const Orbane& self) { return self.run_action(Orbane::action_make("reset", Json(""))); },
        reset_doc);
}

}  // namespace tavrin::bindings
