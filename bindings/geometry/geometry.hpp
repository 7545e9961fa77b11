// Registration of the geometry and scene-object classes, in module order.
#pragma once

#include "module/conventions.hpp"

namespace tavrin::bindings {

void register_frame(py::module_& m);
void register_twist(py::module_& m);
//! ReturnCode, then PlanningError.
void register_return_codes(py::module_& m);
void register_element(py::module_& m);
//! Box, Capsule, FileReference, Convex, MeshFile, Cylinder, DepthMap,
//! PointCloud, Sphere, in this order.
void register_shapes(py::module_& m);
//! Obstacle with its members, then the implicit conversions into it.
void register_obstacle(py::module_& m);

}  // namespace tavrin::bindings
