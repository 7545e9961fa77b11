// The link to the Orbane application: actions, schedules of actions, and the
// client that sends them.
//
// An action is a message key and an ordered list of commands; each command has
// optional JSON data and an optional target (the name of the robot or camera
// it is aimed at, copied when the command is built). The builders of
// Orbane::Events make actions and change nothing in the application
// (docs/orbane-actions.md lists every key with its data and target).
//
// The client (Orbane) speaks WebSocket to the relay's library route,
// ws://HOST:PORT/library (HOST from TAVRIN_ORBANE_HOST, default 127.0.0.1; PORT
// from `port`, initially TAVRIN_ORBANE_PORT, default 8768), in the message form
// of docs/orbane-actions.md.
//
// Choices:
// - Every wait is bounded by the client's timeout (seconds, from the
//   constructor or the last reconnect): a relay that is not there gives false
//   at once (connection refused); a request without an answer in time raises
//   TavrinError naming the action. A lost connection is noticed at the next
//   send at the latest; sends then return false.
// - Requests carry the client's random id and a request number; answers for
//   other clients or other requests are skipped. A message from the
//   application that is not a JSON object, or larger than 16 MiB, is dropped
//   with one warning line.
// - With auto_sync, environments tied to the client mirror their obstacle
//   and joint-position changes, and get their obstacles shown again when the
//   application connects anew (the relay's "orbane-open" notice).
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
#include <mutex>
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
struct Camera;
class Environment;
class Trajectory;
class PathCommand;

//! The kinds of image a camera delivers.
enum class CameraStream : std::int32_t { Color = 0, Depth = 1 };

class TAVRIN_API Orbane {
public:
    //! Port of the relay's WebSocket server.
    std::int32_t port;
    //! Factor by which running trajectories and schedules are sped up.
    double speedup{1.0};

    explicit Orbane(bool auto_sync = true, bool auto_connect = true, double timeout = 3.0);
    Orbane(const Orbane&) = delete;
    Orbane& operator=(const Orbane&) = delete;
    ~Orbane();

    bool reconnect(double timeout = 3.0);
    bool is_connected() const;
    bool auto_sync() const { return auto_sync_; }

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

    //! Sends the action; false when it could not be sent.
    bool run_action(const Action& action) const;
    //! Sends the action as a request and returns the application's answer
    //! (a JSON object whose "key" is `answer_key`). TavrinError when not
    //! connected or when no answer arrives within the timeout.
    nlohmann::json get_from_action(const Action& action, const std::string& answer_key) const;
    bool run_trajectory(const Trajectory& trajectory, const Events& events, bool loop_forever,
                        std::shared_ptr<Robot> robot) const;
    bool run_trajectories(const std::vector<std::pair<Trajectory, std::shared_ptr<Robot>>>& trajectories,
                          const Events& events, bool loop_forever) const;
    //! The path command runs as a trajectory of `duration` seconds along its
    //! straight joint-space segments.
    bool run_path_command(const PathCommand& path_command, double duration, const Events& events,
                          bool loop_forever, std::shared_ptr<Robot> robot) const;
    bool run_events(const Events& events) const;

    //! Ties an environment to this client: its obstacles are shown again
    //! whenever the application connects anew (see Environment::sync_with).
    void attach(const std::shared_ptr<Environment>& environment);

    //! An action of `key` with one command holding `data`, without target.
    static Action action_make(const std::string& key, nlohmann::json data);
    //! Appends a command with `data`, aimed at the robot's name (no target for
    //! an empty handle).
    static void action_add_robot_command(Action& action, const std::optional<nlohmann::json>& data,
                                         const std::shared_ptr<Robot>& robot);
    //! The same for a camera.
    static void action_add_camera_command(Action& action, const std::optional<nlohmann::json>& data,
                                          const std::shared_ptr<Camera>& camera);

private:
    struct Connection;
    bool send(const nlohmann::json& message) const;
    void handle_notices() const;
    //! Shows the obstacles of the tied environments again (auto_sync).
    void resend_environments() const;

    bool auto_sync_;
    double timeout_;
    std::string client_id_;
    std::unique_ptr<Connection> connection_;
    mutable std::mutex mutex_;
    mutable std::uint64_t next_request_{1};
    std::vector<std::weak_ptr<Environment>> environments_;
};

}  // namespace tavrin
