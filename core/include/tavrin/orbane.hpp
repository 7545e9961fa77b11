// The link to the Orbane application: actions, schedules of actions, and the
// client that sends them.
//
// An action is a message key and an ordered list of commands; each command has
// optional JSON data and an optional target (the name of the robot or camera
// it is aimed at, copied when the command is built). The builders of
// Orbane::Events make actions and change nothing in the application
// (docs/orbane-actions.md lists every key with its data and target).
//
// Choices:
// - Builders refuse what JSON cannot carry: a NaN or infinite number (except
//   where a rule of the builder maps it: the stroke and arrow size of a robot
//   path) and text that is not valid UTF-8, with TavrinError("orbane", ...)
//   naming the builder and the argument.
// - A schedule refuses a NaN time (TavrinError); other times, negative and
//   infinite included, are kept in ascending order, equal times in insertion
//   order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavrin/export.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/points.hpp"

namespace tavrin {

class Robot;
class Camera;

//! The kinds of image a camera delivers.
enum class CameraStream : std::int32_t { Color = 0, Depth = 1 };

class TAVRIN_API Orbane {
public:
    struct ActionCommand {
        std::optional<nlohmann::json> data;
        std::optional<std::string> target;
    };

    struct TAVRIN_API Action {
        std::string key;
        std::vector<ActionCommand> commands;
    };

    //! Actions by time, ascending; equal times in insertion order.
    class TAVRIN_API Events : public std::multimap<double, Action> {
    public:
        //! Adds a copy of `action` at `time`, after the entries of an equal
        //! time. TavrinError for a NaN time.
        void insert_action(double time, const Action& action);

        // The action builders.
        static Action set_joint_position(const std::vector<double>& joint_position,
                                         const std::shared_ptr<Robot>& robot);
        static Action set_end_effector(const std::optional<Obstacle>& obstacle,
                                       const std::shared_ptr<Robot>& robot);
        static Action set_item(const std::optional<Obstacle>& obstacle, const std::shared_ptr<Robot>& robot);
        static Action set_material(const std::string& material, const std::shared_ptr<Robot>& robot);
        static Action add_robot(const std::shared_ptr<Robot>& robot);
        static Action add_robot_path(const std::vector<std::vector<double>>& points,
                                     const std::shared_ptr<Robot>& robot, const std::string& name,
                                     const std::string& color, float stroke, float arrow_size);
        static Action remove_robot_path(const std::shared_ptr<Robot>& robot, const std::string& name);
        static Action add_obstacle(const Obstacle& obstacle);
        static Action add_waypoint(const Point& point);
        static Action update_obstacle(const Obstacle& obstacle);
        static Action remove_obstacle(const Obstacle& obstacle);
        static Action remove_obstacles_by_tag(const std::string& tag);
        static Action remove_by_name(const std::string& name);
        static Action remove_by_tag(const std::string& tag);
        static Action set_io_signal(const std::string& name, std::variant<int, float> value,
                                    const std::shared_ptr<Robot>& robot);
        static Action set_camera_image_encoded(const std::string& image, const std::shared_ptr<Camera>& camera);
        static Action set_camera_depth_map(const std::vector<std::vector<double>>& depths, float x, float y,
                                           const std::shared_ptr<Camera>& camera);
        static Action add_camera(const std::shared_ptr<Camera>& camera);
        static Action update_camera(const std::shared_ptr<Camera>& camera);
        static Action remove_camera(const std::shared_ptr<Camera>& camera);
    };

    //! An action of `key` with one command holding `data`, without target.
    static Action action_make(const std::string& key, nlohmann::json data);
    //! Appends a command with `data`, aimed at the robot's name (no target for
    //! an empty handle).
    static void action_add_robot_command(Action& action, const std::optional<nlohmann::json>& data,
                                         const std::shared_ptr<Robot>& robot);
    //! The same for a camera.
    static void action_add_camera_command(Action& action, const std::optional<nlohmann::json>& data,
                                          const std::shared_ptr<Camera>& camera);
};

}  // namespace tavrin
