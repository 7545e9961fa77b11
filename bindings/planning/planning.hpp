// Registration of cameras, the environment, motion requests and the planner.
#pragma once

#include "module/conventions.hpp"

namespace tavrin {
class Environment;
}

namespace tavrin::bindings {

using EnvironmentClass = py::class_<tavrin::Environment, std::shared_ptr<tavrin::Environment>>;

//! A constructor's documentation: the summary, then its parameter blocks.
inline std::string constructor_doc(const char* summary, std::initializer_list<const char*> params) {
    std::string doc = std::string("//! ") + summary + " !";
    for (const char* param : params) doc += std::string("\n\n") + param;
    return doc;
}

//! Intrinsics to Planner, in module order.
void register_planning(py::module_& m);

//! Intrinsics, then Camera.
void register_cameras(py::module_& m);
//! Environment: constructors, safety margin, lookups, adding, removing and
//! updating, then register_environment_collision_queries.
void register_environment(py::module_& m);
//! check_collision and get_collision_free_joint_position_nearby.
void register_environment_collision_queries(EnvironmentClass& cls);
//! LinearApproximation, LinearSection, Motion, LinearMotion.
void register_motions(py::module_& m);
//! LinearPath, CircularPath, Path.
void register_paths(py::module_& m);
void register_path_following_motion(py::module_& m);
//! MultiRobotLinearSection, then BimanualMotion.
void register_bimanual_motion(py::module_& m);
//! LowLevelMotion with its nested enumerations.
void register_low_level_motion(py::module_& m);
//! DynamicRobotTrajectory, then Planner.
void register_planner(py::module_& m);

}  // namespace tavrin::bindings
