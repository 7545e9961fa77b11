// The camera builders of Orbane::Events.
#include <cmath>

#include "tavrin/camera.hpp"
#include "tavrin/error.hpp"
#include "tavrin/orbane.hpp"
#include "tavrin/scene_json.hpp"

namespace tavrin {

namespace {

using Json = nlohmann::json;

// Gives camera errors the same "builder: argument: why" form as the other action builders.
[[noreturn]] void refuse(const char* builder, const char* argument, const std::string& why) {
    throw TavrinError("orbane", std::string(builder) + ": " + argument + ": " + why);
}

// Converts a camera to JSON for the three builders that send a whole camera. A null camera is
// refused outside the try block, so that error is not caught and prefixed a second time. Errors of
// the conversion and of the name check both come out under "camera".
Json camera_json(const char* builder, const std::shared_ptr<Camera>& camera) {
    if (!camera) refuse(builder, "camera", "a camera is required");
    try {
        Json out;
        to_json(out, *camera);
        json_io::check_utf8(camera->name, "camera name");
        return out;
    } catch (const TavrinError& e) {
        refuse(builder, "camera", e.message);
    }
}

// Makes an action with a single command aimed at target. A null target is allowed and gives a
// command without one.
Orbane::Action camera_action(const char* key, Json data, const std::shared_ptr<Camera>& target) {
    Orbane::Action action{key, {}};
    Orbane::action_add_camera_command(action, std::move(data), target);
    return action;
}

}  // namespace

// Camera counterpart of action_add_robot_command: it appends one command and stores the camera's
// name, not the pointer. Data without a value leaves the "data" key out of the message.
void Orbane::action_add_camera_command(Action& action, const std::optional<Json>& data,
                                       const std::shared_ptr<Camera>& camera) {
    std::optional<std::string> target;
    if (camera) {
        try {
            json_io::check_utf8(camera->name, "camera name");
        } catch (const TavrinError& e) {
            // No builder name is known here, so the error starts with the action's key instead.
            throw TavrinError("orbane", action.key + ": " + e.message);
        }
        target = camera->name;
    }
    action.commands.push_back(ActionCommand{data, std::move(target)});
}

// The image is sent as the string it is given. Only its UTF-8 form is checked, not whether it
// holds an image.
Orbane::Action Orbane::Events::set_camera_image_encoded(const std::string& image,
                                                        const std::shared_ptr<Camera>& camera) {
    try {
        json_io::check_utf8(image, "image");
    } catch (const TavrinError& e) {
        refuse("set_camera_image_encoded", "image", e.message);
    }
    return camera_action("set-camera-image", Json(image), camera);
}

Orbane::Action Orbane::Events::set_camera_depth_map(const std::vector<std::vector<double>>& depths, float x,
                                                    float y, const std::shared_ptr<Camera>& camera) {
    // Builds an array of arrays in which each row keeps its own length. An empty map gives an
    // empty array.
    Json rows = Json::array();
    for (const auto& row : depths) {
        Json values = Json::array();
        for (double d : row) {
            if (!std::isfinite(d)) refuse("set_camera_depth_map", "depths", "not a finite number");
            values.push_back(d);
        }
        rows.push_back(std::move(values));
    }
    // The single values are checked too, since JSON cannot hold NaN or infinity.
    if (!std::isfinite(x)) refuse("set_camera_depth_map", "x", "not a finite number");
    if (!std::isfinite(y)) refuse("set_camera_depth_map", "y", "not a finite number");
    // Each inner pair starts with a string, so the JSON library makes an object of the list rather
    // than an array.
    Json data = {{"depths", std::move(rows)}, {"x", static_cast<double>(x)}, {"y", static_cast<double>(y)}};
    return camera_action("set-camera-depth-map", std::move(data), camera);
}

// The new camera is described by the data alone, so the command has no target. update_camera and
// remove_camera send the same data and also name the camera as target.
Orbane::Action Orbane::Events::add_camera(const std::shared_ptr<Camera>& camera) {
    return action_make("add-camera", camera_json("add_camera", camera));
}

Orbane::Action Orbane::Events::update_camera(const std::shared_ptr<Camera>& camera) {
    // camera_json runs before camera_action and refuses null, so this command always has a target.
    return camera_action("update-camera", camera_json("update_camera", camera), camera);
}

Orbane::Action Orbane::Events::remove_camera(const std::shared_ptr<Camera>& camera) {
    return camera_action("remove-camera", camera_json("remove_camera", camera), camera);
}

}  // namespace tavrin
