/*
 * Turns a project on disk into a configured planner. Both public loaders pass what
 * load_project_file returns to one helper, which constructs the planner on the project's
 * environment and then copies over the settings that the project gives. A setting it leaves out
 * stays as the Planner constructor made it.
 */
#include "tavrin/planner.hpp"

#include "tavrin/environment.hpp"
#include "tavrin/project.hpp"

namespace tavrin {

namespace {

std::shared_ptr<Planner> planner_of(Project project) {
    // The time step is passed at construction, unlike the settings below; without one, the
    // constructor taking just the environment determines it.
    auto planner = project.planner.delta_time ? std::make_shared<Planner>(project.environment, *project.planner.delta_time)
                                              : std::make_shared<Planner>(project.environment);
    const PlannerSettings& s = project.planner;
    // Checks that a value is present before dereferencing it, so an unset entry does not touch the
    // member.
    auto take = [](auto& member, const auto& value) {
        if (value) member = *value;
    };
    take(planner->pre_eps_steering, s.pre_eps_steering);
    take(planner->pre_eps_collision, s.pre_eps_collision);
    take(planner->pre_max_steps, s.pre_max_steps);
    take(planner->pre_optimization_steps, s.pre_optimization_steps);
    take(planner->initial_perturbation_scale, s.initial_perturbation_scale);
    take(planner->perturbation_change_steps, s.perturbation_change_steps);
    take(planner->perturbation_scale_change, s.perturbation_scale_change);
    take(planner->max_optimization_steps, s.max_optimization_steps);
    take(planner->max_break_steps, s.max_break_steps);
    take(planner->meaningful_loss_improvement, s.meaningful_loss_improvement);
    take(planner->min_calculation_duration, s.min_calculation_duration);
    take(planner->max_calculation_duration, s.max_calculation_duration);
    return planner;
}

}  // namespace

std::shared_ptr<Planner> Planner::load_from_json_file(const std::filesystem::path& file,
                                                      const std::filesystem::path& base_path) {
    return planner_of(load_project_file(file, base_path));
}

std::shared_ptr<Planner> Planner::load_from_project_file(const std::filesystem::path& file) {
    return planner_of(load_project_file(file));
}

}  // namespace tavrin
