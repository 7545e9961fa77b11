// Hooks that read Orbane actions and schedules back as JSON text, which
// Python cannot otherwise see.
#include "hooks.hpp"
#include "orbane/orbane.hpp"

#include <nlohmann/json.hpp>

namespace {

using tavrin::Orbane;

// Builds the JSON value of one action and hands it to Python as text. action_json dumps a single
// action, while events_entries walks a schedule and pairs each time with its action's text, in the
// schedule's own order.
nlohmann::json action_value(const Orbane::Action& action) {
    nlohmann::json commands = nlohmann::json::array();
    for (const auto& command : action.commands) {
        nlohmann::json c = nlohmann::json::object();
        // An unset data or target leaves its key out, so a test can tell it from a value that is
        // present.
        if (command.data) c["data"] = *command.data;
        if (command.target) c["target"] = *command.target;
        commands.push_back(std::move(c));
    }
    return {{"key", action.key}, {"commands", std::move(commands)}};
}

const tavrin_testhooks::TestHooks orbane_hooks([](py::module_& m) {
    m.def("action_json", [](const Orbane::Action& action) { return action_value(action).dump(); });
    m.def("events_entries", [](const Orbane::Events& events) {
        std::vector<std::pair<double, std::string>> entries;
        for (const auto& [time, action] : events) entries.emplace_back(time, action_value(action).dump());
        return entries;
    });
});

}  // namespace
