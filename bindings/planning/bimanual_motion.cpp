// Python classes MultiRobotLinearSection and BimanualMotion.
//
// MultiRobotLinearSection is owned by its Python object and built from a
// mapping of robots to sections: the pairs are gathered by robot (ordered by
// the address of the core robot, the first section of a robot kept) and then
// keyed by the robot's name, so of several robots sharing one name the one
// with the lowest address keeps its entry. A None key is refused like any
// other key that is not a robot. A dict of robots to sections converts
// implicitly.
//
// BimanualMotion is shared with the core and always made by its constructor.
// Its start and goal read as views of the motion's points; its waypoints and
// sections as views that also hold their storage, so that replacing the list
// or a section leaves former views on the former value (stored_views.hpp).
#include "planning/planning.hpp"

#include "planning/stored_views.hpp"
#include "tavrin/bimanual_motion.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/robots/dual_arm.hpp"

namespace tavrin::bindings {

namespace {

//! The pairs of the constructor's mapping, ordered by core robot.
struct RobotSections : std::map<std::shared_ptr<tavrin::Robot>, tavrin::LinearSection> {};

}  // namespace

}  // namespace tavrin::bindings

namespace pybind11::detail {

//! The binding layer's mapping conversion, refusing empty robot references.
template <>
struct type_caster<tavrin::bindings::RobotSections>
    : map_caster<tavrin::bindings::RobotSections, std::shared_ptr<tavrin::Robot>, tavrin::LinearSection> {
    // Lets the base caster fill `value` and then turns down the whole mapping if one key is an
    // empty pointer, which is how pybind11 loads None into a shared_ptr. make_sections depends on
    // this, since it reads `robot->name` with no test of its own. A false result makes pybind11 go
    // on to the next overload or raise TypeError. An empty mapping passes, as the loop has nothing
    // to check.
    bool load(handle src, bool convert) {
        if (!map_caster::load(src, convert)) return false;
        for (const auto& entry : value) {
            if (!entry.first) return false;
        }
        return true;
    }
};

}  // namespace pybind11::detail

namespace tavrin::bindings {

namespace {

using tavrin::BimanualMotion;
using tavrin::MultiRobotLinearSection;
using tavrin::MultiRobotPoint;
using ArmPtr = std::shared_ptr<tavrin::RobotArm>;
using DualArmPtr = std::shared_ptr<tavrin::robots::DualArm>;
using OptionalSections = std::optional<MultiRobotLinearSection>;

constexpr const char* sections_doc =
    "//! Represents a mapping of robot arms and Cartesian section for\n"
    "either the approach to the goal or the retraction from the start.";

constexpr const char* motion_doc =
    "//! Represents a request for a collision-free point-to-point bimanual\n"
    "motion for dual-arm robots. !\n\n"
    "Both arms move from their start to their goal point, optionally\n"
    "coordinated (the follower arm keeps a constant offset to the leader),\n"
    "through intermediate waypoints and with linear sections per arm.";

// The parameter texts are kept apart from the class texts because several constructors share them:
// each overload lists the ones it needs, in the order of its arguments.
constexpr const char* name_param = "Parameter ``name``:\n    The unique name of the bimanual motion.";
constexpr const char* left_param = "Parameter ``arm_left``:\n    The left robot arm.";
constexpr const char* right_param = "Parameter ``arm_right``:\n    The right robot arm.";
constexpr const char* robot_param = "Parameter ``robot``:\n    The dual-arm robot.";
constexpr const char* start_param =
    "Parameter ``start``:\n    The start point of the motion for both arms.";
constexpr const char* goal_param = "Parameter ``goal``:\n    The goal point of the motion for both arms.";

constexpr const char* name_doc = "//! The unique name of the bimanual motion.";
constexpr const char* robot_doc =
    "//! The dual-arm robot for the bimanual motion (e.g. defines the\n"
    "kinematics and the joint limits).";
constexpr const char* start_doc = "//! Start point of the motion for both arms.";
constexpr const char* goal_doc = "//! Goal point of the motion for both arms.";
constexpr const char* coordinated_doc =
    "//! Flag to indicate if the motion is coordinated, in which case the\n"
    "follower arm moves with a constant offset to the leader arm.";
constexpr const char* leader_doc =
    "//! The leader arm for the coordinated motion. Left arm is used by\n"
    "default if this variable is not set.";
constexpr const char* retraction_doc =
    "//! Optional relative linear cartesian motion for retracting from the\n"
    "start pose, specified for one or both arms.";
constexpr const char* approach_doc =
    "//! Optional relative linear cartesian motion for approaching the goal\n"
    "pose, specified for one or both arms.";
constexpr const char* path_length_doc =
    "//! Weight of the loss minimizing the path length of the trajectory.";
constexpr const char* waypoints_doc =
    "//! Intermediate waypoints for both arms that the motion passes\n"
    "through exactly. The list of waypoints is limited to less than four.";

// Changes the key from robot pointer to robot name. The pairs arrive in address order and emplace
// leaves an existing entry alone, so the order decides which robot wins a shared name: with two
// robots called "arm" at 0x10 and 0x20, the section of 0x10 goes in first and the one of 0x20 is
// dropped. Assigning through the index operator would turn that round. The unique_ptr result fits
// the default holder of the class, which takes ownership of it.
std::unique_ptr<MultiRobotLinearSection> make_sections(const RobotSections& pairs) {
    auto result = std::make_unique<MultiRobotLinearSection>();
    for (const auto& [robot, section] : pairs) {
        result->emplace(robot->name, section);  // an existing name keeps its entry
    }
    return result;
}

void register_multi_robot_linear_section(py::module_& m) {
    py::class_<MultiRobotLinearSection> cls(m, "MultiRobotLinearSection", sections_doc);
    // This has to stay callable with a single positional argument, because the implicit conversion
    // below calls the Python class that way.
    cls.def(py::init(&make_sections), py::arg("map"));

    // pybind11 first tests whether the object loads as RobotSections with conversion switched off,
    // then calls the class with it, so a dict is read twice. This is what allows a plain dict to
    // be assigned to `linear_retraction` and `linear_approach`.
    py::implicitly_convertible<RobotSections, MultiRobotLinearSection>();
}

// All four Python constructors end here; those without a name argument pass an empty string. The
// shared_ptr result matches the holder declared for the class.
std::shared_ptr<BimanualMotion> make_motion(std::string name, DualArmPtr robot, const MultiRobotPoint& start,
                                            const MultiRobotPoint& goal) {
    return std::make_shared<BimanualMotion>(std::move(name), std::move(robot), start, goal);
}

// Makes a new DualArm on every call, even for the same pair of arms. A caller who wants several
// motions to share one robot object uses the constructors that take `robot`.
DualArmPtr make_dual_arm(ArmPtr left, ArmPtr right) {
    return std::make_shared<tavrin::robots::DualArm>(std::move(left), std::move(right));
}

// Defines one optional section property. The pointer to member is captured by both lambdas, so
// retraction and approach share the same getter and setter code and differ only in the member they
// reach.
void def_sections(py::class_<BimanualMotion, std::shared_ptr<BimanualMotion>>& cls, const char* name,
                  tavrin::Stored<OptionalSections> BimanualMotion::*member, const char* doc) {
    cls.def_property(
        name,
        [member](py::object self) -> py::object {
            // The getter receives the Python object instead of a C++ reference because stored_view
            // needs that object as well as the storage.
            auto& stored = self.cast<BimanualMotion&>().*member;
            // This test must come before the view is made: dereferencing an empty optional is
            // undefined behaviour. Python sees None for a section that is not set.
            if (!stored->has_value()) return py::none();
            // The first star goes from the storage to the optional, the second from the optional
            // to the sections inside it.
            return stored_view(self, stored.storage(), **stored);
        },
        [member](BimanualMotion& motion, OptionalSections sections) {
            // None from Python arrives as an empty optional, so assigning None clears the section
            // and the getter returns None afterwards.
            motion.*member = std::move(sections);
        },
        doc);
}

void register_bimanual(py::module_& m) {
    py::class_<BimanualMotion, std::shared_ptr<BimanualMotion>> cls(m, "BimanualMotion", motion_doc);

    // pybind11 tries the overloads in the order of their registration. This one and the last both
    // take four arguments, and the type of the first, an arm or a string, tells them apart. The
    // text built by constructor_doc is a temporary that lives until the end of the whole chained
    // statement; pybind11 copies it during each def, so passing `c_str()` leaves no dangling
    // pointer.
    cls.def(py::init([](ArmPtr left, ArmPtr right, const MultiRobotPoint& start, const MultiRobotPoint& goal) {
                return make_motion("", make_dual_arm(std::move(left), std::move(right)), start, goal);
            }),
            py::arg("arm_left"), py::arg("arm_right"), py::arg("start"), py::arg("goal"),
            constructor_doc("Construct a BimanualMotion with left and right robot arms, start\nand goal point.",
                            {left_param, right_param, start_param, goal_param})
                .c_str())
        .def(py::init([](std::string name, ArmPtr left, ArmPtr right, const MultiRobotPoint& start,
                         const MultiRobotPoint& goal) {
                 return make_motion(std::move(name), make_dual_arm(std::move(left), std::move(right)),
                                    start, goal);
             }),
             py::arg("name"), py::arg("arm_left"), py::arg("arm_right"), py::arg("start"),
             py::arg("goal"),
             constructor_doc(
                 "Construct a BimanualMotion with a name, left and right robot arms,\nstart and goal point.",
                 {name_param, left_param, right_param, start_param, goal_param})
                 .c_str())
        .def(py::init([](DualArmPtr robot, const MultiRobotPoint& start, const MultiRobotPoint& goal) {
                 // Here the caller's own DualArm is passed on, and no new one is made.
                 return make_motion("", std::move(robot), start, goal);
             }),
             py::arg("robot"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a BimanualMotion with a robot, start and goal point.",
                             {robot_param, start_param, goal_param})
                 .c_str())
        .def(py::init(&make_motion), py::arg("name"), py::arg("robot"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a BimanualMotion with a name, robot, start and goal\npoint.",
                             {name_param, robot_param, start_param, goal_param})
                 .c_str());

    // `robot` has no setter, so Python cannot exchange it after construction. Assigning `start` or
    // `goal` writes into the same member, so a view read earlier shows the new point. The sections
    // and waypoints below behave differently, as their former views keep the former value.
    cls.def_readwrite("name", &BimanualMotion::name, name_doc)
        .def_property_readonly(
            "robot", [](const BimanualMotion& motion) { return motion.robot; }, robot_doc)
        .def_readwrite("start", &BimanualMotion::start, start_doc)
        .def_readwrite("goal", &BimanualMotion::goal, goal_doc)
        .def_readwrite("is_coordinated", &BimanualMotion::is_coordinated, coordinated_doc)
        .def_property(
            "leader_arm", [](const BimanualMotion& motion) { return motion.leader_arm; },
            [](BimanualMotion& motion, ArmPtr arm) { motion.leader_arm = std::move(arm); },
            leader_doc);
    def_sections(cls, "linear_retraction", &BimanualMotion::linear_retraction, retraction_doc);
    def_sections(cls, "linear_approach", &BimanualMotion::linear_approach, approach_doc);
    cls.def_readwrite("path_length_loss_weight", &BimanualMotion::path_length_loss_weight,
                      path_length_doc)
        .def_property(
            "waypoints",
            [](py::object self) {
                // Each read builds a new Python list, so appending to it or removing from it
                // leaves the motion as it was; to change the number of waypoints, assign a whole
                // list. The elements are views, however, so editing one of them does reach the
                // stored point.
                auto& stored = self.cast<BimanualMotion&>().waypoints;
                py::list out;
                // The loop variable has to be a reference. With a copy, each view would refer to a
                // local that is gone after its iteration.
                for (MultiRobotPoint& point : *stored) {
                    out.append(stored_view(self, stored.storage(), point));
                }
                return out;
            },
            [](BimanualMotion& motion, std::vector<MultiRobotPoint> points) {
                // Replaces all waypoints at once, and an empty list removes them. The vector was
                // already converted from Python into an own copy, so it can be moved in.
                motion.waypoints = std::move(points);
            },
            waypoints_doc);
}

}  // namespace

// The section class comes first so that it is already known when the properties of BimanualMotion
// are defined; pybind11 writes signatures at that moment and would otherwise show the raw C++ type
// name in them.
void register_bimanual_motion(py::module_& m) {
    register_multi_robot_linear_section(m);
    register_bimanual(m);
}

}  // namespace tavrin::bindings
