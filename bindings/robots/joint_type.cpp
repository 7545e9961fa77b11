// Python enumeration JointType: the binding layer's classic enumeration over
// the scoped core enumeration, so values compare equal only to JointType
// values; the values are also exported into the module.
#include "robots/robots.hpp"

#include "tavrin/joint_type.hpp"

namespace tavrin::bindings {

void register_joint_type(py::module_& m) {
    py::enum_<JointType>(m, "JointType", "//! Types of joints that can be present in the robot.")
        .value("Revolute", JointType::Revolute, "//!< A revolute joint that allows rotation.")
        .value("Continuous", JointType::Continuous,
               "//!< A continuous joint that allows unlimited rotation.")
        .value("Prismatic", JointType::Prismatic, "//!< A prismatic joint that allows linear motion.")
        .value("Fixed", JointType::Fixed, "//!< A fixed joint that does not allow any motion.")
        .export_values();
}

}  // namespace tavrin::bindings
