// The `robots` submodule: DualArm, the 43 arm models, ABBYuMiIRB14000 with its
// nested Arm, then CustomRobot.
//
// Every model class is a plain RobotArm subclass with one constructor and no
// members of its own; results of the core come back as their model class
// because each core model type is registered here. DualArm's `left` and
// `right` give the arm handles with the robot-arm result conversion (shared
// ownership, no keep-alive tie to the dual arm).
#include "robots/robots.hpp"

#include "tavrin/robots/models.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* left_doc = "//! The left arm of the robot";
constexpr const char* right_doc = "//! The right arm of the robot";

void register_dual_arm(py::module_& robots) {
    using robots::DualArm;
    py::class_<DualArm, Robot, std::shared_ptr<DualArm>> cls(robots, "DualArm", "");
    cls.def(py::init<std::shared_ptr<RobotArm>, std::shared_ptr<RobotArm>>(), py::arg("left"),
            py::arg("right"), "")
        .def_property_readonly("left", [](const DualArm& d) { return d.left; }, left_doc)
        .def_property_readonly("right", [](const DualArm& d) { return d.right; }, right_doc);
}

template <typename Model>
void register_arm_model(py::module_& robots, const char* name) {
    py::class_<Model, RobotArm, std::shared_ptr<Model>> cls(robots, name, "");
    cls.def(py::init<>(), "");
}

}  // namespace

void register_robots_submodule(py::module_& m) {
    py::module_ robots = m.def_submodule("robots", "Robots sub-module of the Tavrin Library.");

    register_dual_arm(robots);

#define TAVRIN_BIND_ARM_MODEL(Name) register_arm_model<robots::Name>(robots, #Name);
    TAVRIN_ARM_MODELS(TAVRIN_BIND_ARM_MODEL)
#undef TAVRIN_BIND_ARM_MODEL

    using robots::ABBYuMiIRB14000;
    py::class_<ABBYuMiIRB14000, robots::DualArm, std::shared_ptr<ABBYuMiIRB14000>> yumi(
        robots, "ABBYuMiIRB14000", "");
    py::class_<ABBYuMiIRB14000::Arm, RobotArm, std::shared_ptr<ABBYuMiIRB14000::Arm>> arm(yumi, "Arm", "");
    yumi.def(py::init<>(), "");

    register_custom_robot(robots);
}

}  // namespace tavrin::bindings
