// Hooks of the scene: the project reader, which no Python-facing call reaches
// before the planner's loaders.
#include "hooks.hpp"
#include "module/conventions.hpp"

#include "tavrin/environment.hpp"
#include "tavrin/project.hpp"

namespace {

// Loads project files and returns each as a tuple of environment and planner settings. Both
// load_project_file overloads hand the loaded project to project_tuple, which has settings_dict
// turn the settings into a dict. A further hook returns an environment's cameras.
template <typename T>
py::object optional_value(const std::optional<T>& value) {
    return value ? py::cast(*value) : py::none();
}

py::dict settings_dict(const tavrin::PlannerSettings& s) {
    py::dict out;
    // The generic field parameter lets one lambda take optionals of different value types. An
    // empty one adds no key.
    auto put = [&](const char* key, const auto& field) {
        if (field) out[key] = *field;
    };
    put("delta_time", s.delta_time);
    put("pre_eps_steering", s.pre_eps_steering);
    put("pre_eps_collision", s.pre_eps_collision);
    put("pre_max_steps", s.pre_max_steps);
    put("pre_optimization_steps", s.pre_optimization_steps);
    put("initial_perturbation_scale", s.initial_perturbation_scale);
    put("perturbation_change_steps", s.perturbation_change_steps);
    put("perturbation_scale_change", s.perturbation_scale_change);
    put("max_optimization_steps", s.max_optimization_steps);
    put("max_break_steps", s.max_break_steps);
    put("meaningful_loss_improvement", s.meaningful_loss_improvement);
    // The two durations are optional twice over, so put would not do. Unset leaves the key out,
    // set to nothing stores None, and set to 2.0 stores 2.0.
    if (s.min_calculation_duration) out["min_calculation_duration"] = optional_value(*s.min_calculation_duration);
    if (s.max_calculation_duration) out["max_calculation_duration"] = optional_value(*s.max_calculation_duration);
    return out;
}

py::tuple project_tuple(tavrin::Project project) {
    return py::make_tuple(project.environment, settings_dict(project.planner));
}

const tavrin_testhooks::TestHooks hooks([](py::module_& m) {
    m.def("load_project_file", [](const std::filesystem::path& file) {
        return project_tuple(tavrin::load_project_file(file));
    });
    // pybind11 picks between the two overloads by the number of arguments.
    m.def("load_project_file", [](const std::filesystem::path& file, const std::filesystem::path& base) {
        return project_tuple(tavrin::load_project_file(file, base));
    });
    m.def("environment_cameras", [](const tavrin::Environment& e) { return e.get_cameras(); });
});

}  // namespace
