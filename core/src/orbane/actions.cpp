// The action builders of Orbane::Events and the schedule's insertion.
#include <cmath>

#include "tavrin/error.hpp"
#include "tavrin/orbane.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/scene_json.hpp"

namespace tavrin {

namespace {

using Json = nlohmann::json;

// Ends a builder with a TavrinError of the form "builder: argument: why". It never returns, so
// callers such as converted need no return value after it.
[[noreturn]] void refuse(const char* builder, const char* argument, const std::string& why) {
    throw TavrinError("orbane", std::string(builder) + ": " + argument + ": " + why);
}

//! Runs `write` (a JSON conversion of the core) and names the builder and
//! argument in its error.
template <typename Write>
Json converted(const char* builder, const char* argument, Write&& write) {
    // Only TavrinError is caught and renamed here. Any other exception from write passes through
    // unchanged.
    try {
        Json out;
        write(out);
        return out;
    } catch (const TavrinError& e) {
        refuse(builder, argument, e.message);
    }
}

// Copies count doubles into a JSON array and stops at the first NaN or infinity, because JSON has
// no form for them. The index in the error counts from the values pointer, so {0.5, 1.0, NaN}
// reports value 2. With a count of 0 the result is an empty array, not null.
Json finite_values(const char* builder, const char* argument, const double* values, std::size_t count) {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            refuse(builder, argument, "value " + std::to_string(i) + " is not a finite number");
        }
        out.push_back(values[i]);
    }
    return out;
}

// Refuses text that is not valid UTF-8 while the builder and argument are still known. Left in,
// such text would only fail later, when the whole message is dumped as JSON for sending.
void check_text(const char* builder, const char* argument, const std::string& text) {
    try {
        json_io::check_utf8(text, "text");
    } catch (const TavrinError& e) {
        refuse(builder, argument, e.message);
    }
}

// Starts an action with no commands, for builders that then add one command per robot. action_make
// is the counterpart that adds one command without a target at once.
Orbane::Action keyed(const char* key) { return Orbane::Action{key, {}}; }

Orbane::Action obstacle_action(const char* builder, const char* key, const std::optional<Obstacle>& obstacle,
                               const std::shared_ptr<Robot>& robot) {
    // A missing obstacle still gives a command whose data is JSON null. That differs from a
    // command without data, where action_json leaves the "data" key out.
    Json data = nullptr;
    if (obstacle) data = converted(builder, "obstacle", [&](Json& out) { to_json(out, *obstacle); });
    Orbane::Action action = keyed(key);
    // The robot may be null, and then the command has no target.
    Orbane::action_add_robot_command(action, std::move(data), robot);
    return action;
}

// Here the obstacle is required and the command never has a target, unlike in obstacle_action.
Orbane::Action obstacle_data_action(const char* builder, const char* key, const Obstacle& obstacle) {
    return Orbane::action_make(key, converted(builder, "obstacle", [&](Json& out) { to_json(out, obstacle); }));
}

Orbane::Action text_action(const char* builder, const char* argument, const char* key, const std::string& text) {
    check_text(builder, argument, text);
    return Orbane::action_make(key, text);
}

}  // namespace

// Builds an action with exactly one command, which has data but no target. Builders use it when
// the data alone says what is meant.
Orbane::Action Orbane::action_make(const std::string& key, Json data) {
    Action action{key, {}};
    action.commands.push_back(ActionCommand{std::move(data), std::nullopt});
    return action;
}

// Appends one command to an action that may already hold others, so repeated calls address several
// robots in one action. The robot is recorded by name only, and the action keeps no reference to
// the robot itself.
void Orbane::action_add_robot_command(Action& action, const std::optional<Json>& data,
                                      const std::shared_ptr<Robot>& robot) {
    std::optional<std::string> target;
    if (robot) {
        // The name goes into the message as the target, so it must be valid UTF-8 too.
        check_text("robot command", "robot name", robot->name);
        target = robot->name;
    }
    action.commands.push_back(ActionCommand{data, std::move(target)});
}

void Orbane::Events::insert_action(double time, const Action& action) {
    // NaN compares false with every number, which would break the ordering the multimap relies on.
    // Infinite times are accepted here, and events_json leaves them out when the schedule is sent.
    if (std::isnan(time)) throw TavrinError("orbane", "Events: a schedule time must not be NaN");
    // std::multimap inserts after the entries of an equal key.
    emplace(time, action);
}

// Without a robot, all values go into one command without a target. With a robot, the values are
// split over its sub-robots in the order next_sub_robot gives, with one targeted command each.
Orbane::Action Orbane::Events::set_joint_position(const std::vector<double>& joint_position,
                                                  const std::shared_ptr<Robot>& robot) {
    constexpr const char* builder = "set_joint_position";
    if (!robot) {
        return action_make("set-joint-position",
                           finite_values(builder, "joint_position", joint_position.data(), joint_position.size()));
    }
    Action action = keyed("set-joint-position");
    std::size_t offset = 0;
    // Each sub-robot takes the next n values. With sub-robots of 6 and 7 degrees of freedom and 13
    // values, the first gets values 0 to 5 and the second gets 6 to 12.
    for (auto sub = robot->next_sub_robot(nullptr); sub; sub = robot->next_sub_robot(sub)) {
        const std::size_t n = sub->get_degrees_of_freedom();
        // Checked before the slice is read, since finite_values trusts its count and would read
        // past the end of the vector. Values left over after the last sub-robot are not an error.
        if (offset + n > joint_position.size()) {
            // Adds up the remaining sub-robots so the message gives the full need, not just the
            // point of failure. With 6 and 7 degrees of freedom and 10 values, the second step
            // fails and the text says at least 13.
            std::size_t total = offset;
            for (auto rest = sub; rest; rest = robot->next_sub_robot(rest)) total += rest->get_degrees_of_freedom();
            refuse(builder, "joint_position",
                   "expected at least " + std::to_string(total) + " values for the robot's degrees of freedom, got " +
                       std::to_string(joint_position.size()));
        }
        // The index in a finite-value error counts within this sub-robot's slice, not within the
        // whole joint_position.
        action_add_robot_command(action, finite_values(builder, "joint_position", joint_position.data() + offset, n),
                                 sub);
        offset += n;
    }
    return action;
}

Orbane::Action Orbane::Events::set_end_effector(const std::optional<Obstacle>& obstacle,
                                                const std::shared_ptr<Robot>& robot) {
    return obstacle_action("set_end_effector", "set-end-effector", obstacle, robot);
}

Orbane::Action Orbane::Events::set_item(const std::optional<Obstacle>& obstacle, const std::shared_ptr<Robot>& robot) {
    return obstacle_action("set_item", "set-item", obstacle, robot);
}

Orbane::Action Orbane::Events::set_material(const std::string& material, const std::shared_ptr<Robot>& robot) {
    check_text("set_material", "material", material);
    Action action = keyed("set-material");
    // An empty material becomes "material", and any other gets the suffix "Material", so "steel"
    // is sent as "steelMaterial".
    action_add_robot_command(action, Json(material.empty() ? std::string("material") : material + "Material"), robot);
    return action;
}

// The robot is described in the data, so the command has no target. A null robot is refused before
// the conversion dereferences it.
Orbane::Action Orbane::Events::add_robot(const std::shared_ptr<Robot>& robot) {
    if (!robot) throw TavrinError("orbane", "add_robot: robot: a robot is required");
    return action_make("add-robot", converted("add_robot", "robot", [&](Json& out) {
                           robot->to_json(out);
                           check_text("add_robot", "robot name", robot->name);
                       }));
}

// Builds one command whose data holds the points and the drawing options. An empty name or color
// and a stroke that is not positive leave their keys out, while "points" and "arrow_size" are
// always present.
Orbane::Action Orbane::Events::add_robot_path(const std::vector<std::vector<double>>& points,
                                              const std::shared_ptr<Robot>& robot, const std::string& name,
                                              const std::string& color, float stroke, float arrow_size) {
    constexpr const char* builder = "add_robot_path";
    Json data = Json::object();
    Json list = Json::array();
    // Points may differ in length, as each becomes its own array.
    for (const auto& point : points) list.push_back(finite_values(builder, "points", point.data(), point.size()));
    data["points"] = std::move(list);
    if (!name.empty()) {
        check_text(builder, "name", name);
        data["name"] = name;
    }
    if (!color.empty()) {
        check_text(builder, "color", color);
        data["color"] = color;
    }
    // NaN compares false both ways: no stroke, and an arrow size of 0.
    if (stroke > 0.0f) {
        // Infinity passes the test above but has no JSON form. A stroke of zero or below never
        // gets here.
        if (std::isinf(stroke)) refuse(builder, "stroke", "is not a finite number");
        data["stroke"] = static_cast<double>(stroke);
    }
    // Only positive infinity is refused. Negative infinity falls under the rule for negative sizes
    // on the next line and becomes 0.
    if (std::isinf(arrow_size) && arrow_size > 0.0f) refuse(builder, "arrow_size", "is not a finite number");
    data["arrow_size"] = arrow_size >= 0.0f ? static_cast<double>(arrow_size) : 0.0;
    Action action = keyed("add-robot-path");
    action_add_robot_command(action, std::move(data), robot);
    return action;
}

// Unlike in add_robot_path, an empty name is still sent, as an empty string.
Orbane::Action Orbane::Events::remove_robot_path(const std::shared_ptr<Robot>& robot, const std::string& name) {
    check_text("remove_robot_path", "name", name);
    Action action = keyed("remove-robot-path");
    action_add_robot_command(action, Json(name), robot);
    return action;
}

Orbane::Action Orbane::Events::add_obstacle(const Obstacle& obstacle) {
    return obstacle_data_action("add_obstacle", "add-obstacle", obstacle);
}

// The point is converted to data without a target, and a conversion error is reported under
// "add_waypoint: point".
Orbane::Action Orbane::Events::add_waypoint(const Point& point) {
    return action_make("add-waypoint", converted("add_waypoint", "point", [&](Json& out) { to_json(out, point); }));
}

Orbane::Action Orbane::Events::update_obstacle(const Obstacle& obstacle) {
    return obstacle_data_action("update_obstacle", "update-obstacle", obstacle);
}

// Only the obstacle's name is used, so its other fields need not match those it was added with.
Orbane::Action Orbane::Events::remove_obstacle(const Obstacle& obstacle) {
    return text_action("remove_obstacle", "obstacle name", "remove-obstacle", obstacle.name);
}

// Sends the same key as remove_by_tag, so both give equal actions for the same tag. They differ
// only in the builder name in errors.
Orbane::Action Orbane::Events::remove_obstacles_by_tag(const std::string& tag) {
    return text_action("remove_obstacles_by_tag", "tag", "remove-by-tag", tag);
}

Orbane::Action Orbane::Events::remove_by_name(const std::string& name) {
    return text_action("remove_by_name", "name", "remove-by-name", name);
}

Orbane::Action Orbane::Events::remove_by_tag(const std::string& tag) {
    return text_action("remove_by_tag", "tag", "remove-by-tag", tag);
}

// The type held by the variant decides the JSON number: an int stays an integer and a float
// becomes a floating-point value. Only the float needs the finite check.
Orbane::Action Orbane::Events::set_io_signal(const std::string& name, std::variant<int, float> value,
                                             const std::shared_ptr<Robot>& robot) {
    check_text("set_io_signal", "name", name);
    Json data = Json::object();
    data["name"] = name;
    if (value.index() == 0) {
        data["value"] = std::get<0>(value);
    } else {
        const float v = std::get<1>(value);
        if (!std::isfinite(v)) refuse("set_io_signal", "value", "is not a finite number");
        // Widening keeps the float's exact value, so 0.5f is sent as 0.5, but 0.1f shows the extra
        // digits of its rounding.
        data["value"] = static_cast<double>(v);
    }
    Action action = keyed("set-io-signal");
    action_add_robot_command(action, std::move(data), robot);
    return action;
}

}  // namespace tavrin
