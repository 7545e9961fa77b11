// Registration of cameras, the environment, motion requests and the planner.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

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
void register_environment(py::module_& m);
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
