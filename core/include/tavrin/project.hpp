// Project files: a whole scene and the planner's settings in one versioned
// JSON document (docs/project-json.md).
//
// load_project_file(file, base_folder) reads the robots, obstacles, cameras
// and named waypoints into a new Environment and returns it with the planner
// settings the file gives. Robots, obstacles, cameras and waypoints are held
// in file order. Relative paths (URDF files, mesh files) resolve
// against base_folder (by default the project file's folder); after symbolic
// links are resolved every path must lie inside it. Every failure throws
// TavrinLoadProjectError naming the file and the JSON pointer of the field at
// fault.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "tavrin/environment.hpp"
#include "tavrin/export.hpp"

namespace tavrin {

//! Planner settings of a project; an empty field keeps the planner's default.
struct PlannerSettings {
    std::optional<double> delta_time;
    std::optional<double> pre_eps_steering;
    std::optional<double> pre_eps_collision;
    std::optional<double> pre_max_steps;
    std::optional<std::size_t> pre_optimization_steps;
    std::optional<double> initial_perturbation_scale;
    std::optional<std::size_t> perturbation_change_steps;
    std::optional<double> perturbation_scale_change;
    std::optional<std::size_t> max_optimization_steps;
    std::optional<std::size_t> max_break_steps;
    std::optional<double> meaningful_loss_improvement;
    //! Outer: whether the file sets the budget; inner: the budget, or none (null).
    std::optional<std::optional<float>> min_calculation_duration;
    std::optional<std::optional<float>> max_calculation_duration;
};

struct Project {
    std::shared_ptr<Environment> environment;
    PlannerSettings planner;
};

TAVRIN_API Project load_project_file(const std::filesystem::path& file,
                                     const std::filesystem::path& base_folder);
//! The project file's own folder as the base folder.
TAVRIN_API Project load_project_file(const std::filesystem::path& file);

}  // namespace tavrin
