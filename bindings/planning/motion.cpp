// Python classes LinearApproximation, LinearSection, Motion and LinearMotion.
//
// LinearApproximation is a scoped classic enumeration whose values are also
// module attributes. LinearSection is a small value owned by its Python
// object; a motion stores a copy of it. Motion and LinearMotion are shared
// with the core; their point, list and section members read as views (see
// stored_views.hpp) and are replaced whole on assignment. A Motion pickles
// as (name, start, goal); restoring reads the whole tuple before the motion
// is made (the binding layer ignores a restore of an existing object).
#include "planning/planning.hpp"

#include "planning/stored_views.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/robot.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::ExactPoint;
using tavrin::Frame;
using tavrin::LinearApproximation;
using tavrin::LinearMotion;
using tavrin::LinearSection;
using tavrin::Motion;
using tavrin::Point;
using ExactPoints = std::vector<ExactPoint>;

constexpr const char* approximation_doc =
    "//! Whether to approximate the Cartesian linear motion in joint space\n"
    "for singularity-free calculation.";

constexpr const char* linear_section_doc =
    "//! Represents a linear Cartesian section for either the approach to\n"
    "the goal or the retraction from the start.";
constexpr const char* section_offset_doc =
    "//! Relative linear cartesian offset from the reference pose.";
constexpr const char* section_speed_doc =
    "//! Speed of the sub-motion, relative to the overall motion’s speed.";
constexpr const char* section_smooth_doc =
    "//! Whether to use a smooth transition between this and the next or\n"
    "previous section. If false, the robot will come to a complete stop at\n"
    "the transition point.";

// These paragraphs are shared by the constructors of Motion and LinearMotion, so a change of
// wording reaches both classes. Each form lists them in the order of its own arguments.
constexpr const char* start_param = "Parameter ``start``:\n    The start point of the motion.";
constexpr const char* goal_param = "Parameter ``goal``:\n    The goal point of the motion.";
constexpr const char* name_param = "Parameter ``name``:\n    The unique name of the motion.";
constexpr const char* robot_param = "Parameter ``robot``:\n    The robot for the motion.";

constexpr const char* motion_doc =
    "//! Represents a request for a collision-free point-to-point motion. !\n\n"
    "A motion moves a robot from its start to its goal point, optionally\n"
    "through intermediate waypoints, leaving the start along a linear\n"
    "retraction and reaching the goal along a linear approach. The planner\n"
    "minimizes the trajectory's duration together with the weighted losses.";
// This text and those for robot, ignore_collisions and start serve both motion classes; a wording
// that fits only one of them needs a constant of its own, as the goal has.
constexpr const char* name_doc = "//! The unique name of the motion.";
constexpr const char* robot_doc =
    "//! The robot for the motion (e.g. defines the kinematics and the\n"
    "joint limits).";
constexpr const char* ignore_collisions_doc = "//! Whether to ignore collisions";
constexpr const char* start_doc = "//! Start point of the motion";
constexpr const char* goal_doc = "//! Goal point of the motion";
constexpr const char* waypoints_doc =
    "//! Intermediate waypoints that the motion passes through exactly. The\n"
    "list of waypoints is limited to less than four, otherwise please take\n"
    "a look at LowLevelMotion.";
constexpr const char* retraction_doc =
    "//! Optional relative linear cartesian motion for retracting from the\n"
    "start pose.";
constexpr const char* approach_doc =
    "//! Optional relative linear cartesian motion for approaching the goal\n"
    "pose.";
constexpr const char* path_length_doc =
    "//! Weight of the loss minimizing the path length of the trajectory.";
constexpr const char* orientation_loss_doc =
    "//! Weight of the loss minimizing the maximizing deviation of the end-\n"
    "effector orientation to the target value.";
constexpr const char* orientation_target_doc =
    "//! Target vector pointing in the direction of the end-effector (TCP)\n"
    "orientation in the global coordinate system.";
constexpr const char* speed_cutoff_doc =
    "//! Optional Cartesian TCP speed (translation-only) cutoff. This is a\n"
    "post-processing step.";
constexpr const char* initial_waypoints_doc =
    "//! Optional initial waypoints to start the optimization with (don’t\n"
    "use with intermediate waypoints).";

constexpr const char* linear_motion_doc =
    "//! Represents a request for a linear Cartesian-space motion. !\n\n"
    "The tool moves on a straight line from the start to the goal point,\n"
    "its orientation interpolated on the way; collisions are ignored unless\n"
    "asked for.";
constexpr const char* linear_goal_doc = "//! Goal point of the motion.";

// Has to run before register_linear_section, which looks the enumeration up in the module and uses
// one of its values as a default argument. Because the C++ enumeration is scoped, comparing a
// member with a number gives False in Python.
void register_linear_approximation(py::module_& m) {
    py::enum_<LinearApproximation>(m, "LinearApproximation", approximation_doc)
        .value("Always", LinearApproximation::Always, "//!< Always approximate in joint space.")
        .value("NearSingularity", LinearApproximation::NearSingularity,
               "//!< Approximate in joint space only near a singularity.")
        .value("Never", LinearApproximation::Never,
               "//!< Never approximate: the motion is exactly linear in Cartesian space.")
        .export_values();
}

// No holder is named, so pybind11 uses its default unique_ptr, and each section made in Python
// belongs to its Python object alone.
void register_linear_section(py::module_& m) {
    py::class_<LinearSection> cls(m, "LinearSection", linear_section_doc);
    // An alias to the same type object, so LinearSection.Approximation.Never is
    // LinearApproximation.Never. The lookup raises an error during import when the enumeration is
    // not in the module yet.
    cls.attr("Approximation") = m.attr("LinearApproximation");
    // pybind11 converts default values to Python objects at registration, so the type behind
    // LinearApproximation::Never must already be known here. LinearSection(offset) gives speed
    // 1.0, Never and a smooth transition.
    cls.def(py::init([](const Frame& offset, double speed, LinearApproximation approximation,
                        bool smooth_transition) {
                // The braces pass the values by position, so their order has to follow that of the
                // fields in LinearSection.
                return LinearSection{offset, speed, approximation, smooth_transition};
            }),
            py::arg("offset"), py::arg("speed") = 1.0,
            py::arg("approximation") = LinearApproximation::Never,
            py::arg("smooth_transition") = true)
        .def_readwrite("offset", &LinearSection::offset, section_offset_doc)
        .def_readwrite("speed", &LinearSection::speed, section_speed_doc)
        .def_property(
            "approximation", [](const LinearSection& s) { return s.approximation; },
            [](LinearSection& s, LinearApproximation a) { s.approximation = a; }, approximation_doc)
        .def_readwrite("smooth_transition", &LinearSection::smooth_transition, section_smooth_doc);
}

//! Getter and setter of a Stored point member.
template <typename Class, typename P>
void def_point(py::class_<Class, std::shared_ptr<Class>>& cls, const char* name,
               tavrin::Stored<P> Class::*member, const char* doc) {
    // Serves both motion classes: Class and P are deduced from the arguments, so the same code
    // handles either point type. The lambdas capture the member pointer by value, as they outlive
    // this call. The getter takes the Python object itself and not a Class&, because point_view
    // needs the owner besides the storage and the point.
    cls.def_property(
        name,
        [member](py::object self) {
            // The reference matters: a copy of the stored point would give a view that is detached
            // from the motion.
            auto& stored = self.cast<Class&>().*member;
            // The setter after this takes its point by value, so pybind11 has finished converting
            // before anything is assigned. An argument that cannot be converted raises a TypeError
            // and leaves the old point in place.
            return point_view(self, stored.storage(), *stored);
        },
        [member](Class& c, P point) { c.*member = std::move(point); }, doc);
}

//! Getter and setter of an optional, Stored linear section.
void def_section(py::class_<Motion, std::shared_ptr<Motion>>& cls, const char* name,
                 tavrin::Stored<std::optional<LinearSection>> Motion::*member, const char* doc) {
    // The getter has two kinds of result, None or a view, so its return type is written out as
    // py::object. The setter receives an optional copy: None clears the section, and later changes
    // to the Python object that was assigned do not reach the motion.
    cls.def_property(
        name,
        [member](py::object self) -> py::object {
            auto& stored = self.cast<Motion&>().*member;
            // An empty optional must not be dereferenced, so this test has to come before the view
            // is made. In Python, code that edits a section in place has to check for None first.
            if (!stored->has_value()) return py::none();
            // The first star reaches the optional inside the storage, the second the section
            // inside the optional.
            return stored_view(self, stored.storage(), **stored);
        },
        [member](Motion& motion, std::optional<LinearSection> section) {
            motion.*member = std::move(section);
        },
        doc);
}

// The positions are a contract with motion_from_state: 0 is the name, 1 the start, 2 the goal.
// Changing them makes existing pickles unreadable or wrongly read. Fields such as robot,
// waypoints, linear_approach and ignore_collisions are not part of the state and have to be set
// again after loading. Both points go in as copies, so the tuple does not depend on the motion.
py::tuple motion_state(const Motion& motion) {
    return py::make_tuple(motion.name, point_copy(*motion.start), point_copy(*motion.goal));
}

// Restores a motion from (name, start, goal): every item is read before the
// motion is made, the other fields take the initial values of the forms
// without robot.
std::shared_ptr<Motion> motion_from_state(const py::tuple& state) {
    auto name = state_item<std::string>(state, 0);
    auto start = state_item<Point>(state, 1);
    auto goal = state_item<Point>(state, 2);
    // The same constructor as the form with name, start and goal in register_motion, so a restored
    // motion begins exactly like one made that way.
    return std::make_shared<Motion>(std::move(name), std::move(start), std::move(goal));
}

// The forms with two and four arguments stand apart by their count. The two with three arguments
// are told apart by the first one: a string does not load as a robot and goes on to the name form,
// while None becomes an empty robot pointer in the converting pass and selects the robot form.
void register_motion(py::module_& m) {
    py::class_<Motion, std::shared_ptr<Motion>> cls(m, "Motion", motion_doc);

    using RobotPtr = std::shared_ptr<tavrin::Robot>;
    // The text from constructor_doc is needed only while def runs, since pybind11 copies it. That
    // is why the pointer from c_str() can be taken inside the call without a named string.
    cls.def(py::init([](Point start, Point goal) {
                return std::make_shared<Motion>("", std::move(start), std::move(goal));
            }),
            py::arg("start"), py::arg("goal"),
            constructor_doc("Construct a Motion with a given start and goal point.",
                            {start_param, goal_param})
                .c_str())
        .def(py::init([](RobotPtr robot, Point start, Point goal) {
                 return std::make_shared<Motion>("", std::move(robot), std::move(start), std::move(goal));
             }),
             py::arg("robot"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a Motion with a robot, start and goal point.",
                             {robot_param, start_param, goal_param})
                 .c_str())
        .def(py::init([](std::string name, Point start, Point goal) {
                 return std::make_shared<Motion>(std::move(name), std::move(start), std::move(goal));
             }),
             py::arg("name"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a Motion with a name, start and goal point.",
                             {name_param, start_param, goal_param})
                 .c_str())
        .def(py::init([](std::string name, RobotPtr robot, Point start, Point goal) {
                 return std::make_shared<Motion>(std::move(name), std::move(robot), std::move(start),
                                                 std::move(goal));
             }),
             py::arg("name"), py::arg("robot"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a Motion with a name, robot, start and goal point.",
                             {name_param, robot_param, start_param, goal_param})
                 .c_str());

    // Like the constructors, the robot property hands out the shared pointer, so Python sees the
    // live robot and not a copy. It has no setter; a motion for another robot has to be
    // constructed anew.
    cls.def_readwrite("name", &Motion::name, name_doc)
        .def_property_readonly("robot", [](const Motion& motion) { return motion.robot; }, robot_doc)
        .def_readwrite("ignore_collisions", &Motion::ignore_collisions, ignore_collisions_doc);
    def_point(cls, "start", &Motion::start, start_doc);
    def_point(cls, "goal", &Motion::goal, goal_doc);
    cls.def_property(
        "waypoints",
        [](py::object self) {
            // The list is not optional, so there is no None case here as there is for
            // initial_waypoints. The setter gets a complete vector: when a single element cannot
            // be converted, the assignment raises a TypeError and the old list stays whole.
            auto& stored = self.cast<Motion&>().waypoints;
            return point_list_view(self, stored.storage(), *stored);
        },
        [](Motion& motion, ExactPoints points) { motion.waypoints = std::move(points); },
        waypoints_doc);
    def_section(cls, "linear_retraction", &Motion::linear_retraction, retraction_doc);
    def_section(cls, "linear_approach", &Motion::linear_approach, approach_doc);
    // orientation_target is read by value, so changing an element of the result does not touch the
    // motion; the whole vector has to be assigned. The setter's std::array accepts exactly three
    // numbers, and a sequence of two or four raises a TypeError.
    cls.def_readwrite("path_length_loss_weight", &Motion::path_length_loss_weight, path_length_doc)
        .def_readwrite("orientation_loss_weight", &Motion::orientation_loss_weight,
                       orientation_loss_doc)
        .def_property(
            "orientation_target", [](const Motion& motion) { return motion.orientation_target; },
            [](Motion& motion, const std::array<double, 3>& target) {
                motion.orientation_target = target;
            },
            orientation_target_doc)
        .def_readwrite("cartesian_tcp_speed_cutoff", &Motion::cartesian_tcp_speed_cutoff,
                       speed_cutoff_doc)
        .def_property(
            "initial_waypoints",
            [](py::object self) -> py::object {
                auto& stored = self.cast<Motion&>().initial_waypoints;
                // None and an empty list are different states. After assigning None the optional
                // is empty and None is read back; after assigning [] it holds a vector of length
                // zero and a list view is read back.
                if (!stored->has_value()) return py::none();
                return point_list_view(self, stored.storage(), **stored);
            },
            [](Motion& motion, std::optional<ExactPoints> points) {
                // The vector is moved in, so the motion holds its own points, independent of the
                // Python list they were converted from.
                motion.initial_waypoints = std::move(points);
            },
            initial_waypoints_doc);

    // Registers the pair together, as one reads what the other writes; neither can be changed
    // alone.
    def_pickle(cls, &motion_state, &motion_from_state);
}

// Offers the same four argument patterns as Motion, resolved in the same way, but with ExactPoint
// for both ends. There is no def_pickle call, so the pickle support above belongs to Motion alone.
void register_linear_motion(py::module_& m) {
    py::class_<LinearMotion, std::shared_ptr<LinearMotion>> cls(m, "LinearMotion",
                                                                 linear_motion_doc);

    using RobotPtr = std::shared_ptr<tavrin::Robot>;
    cls.def(py::init([](ExactPoint start, ExactPoint goal) {
                return std::make_shared<LinearMotion>("", std::move(start), std::move(goal));
            }),
            py::arg("start"), py::arg("goal"),
            constructor_doc("Construct a linear motion with a given start, and goal.",
                            {start_param, goal_param})
                .c_str())
        .def(py::init([](RobotPtr robot, ExactPoint start, ExactPoint goal) {
                 return std::make_shared<LinearMotion>("", std::move(robot), std::move(start),
                                                       std::move(goal));
             }),
             py::arg("robot"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a linear motion with a given robot, start, and goal.",
                             {robot_param, start_param, goal_param})
                 .c_str())
        .def(py::init([](std::string name, ExactPoint start, ExactPoint goal) {
                 return std::make_shared<LinearMotion>(std::move(name), std::move(start),
                                                       std::move(goal));
             }),
             py::arg("name"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a linear motion with a given name, start, and goal.",
                             {name_param, start_param, goal_param})
                 .c_str())
        .def(py::init([](std::string name, RobotPtr robot, ExactPoint start, ExactPoint goal) {
                 return std::make_shared<LinearMotion>(std::move(name), std::move(robot),
                                                       std::move(start), std::move(goal));
             }),
             py::arg("name"), py::arg("robot"), py::arg("start"), py::arg("goal"),
             constructor_doc("Construct a linear motion with a given name, robot, start, and\ngoal.",
                             {name_param, robot_param, start_param, goal_param})
                 .c_str());

    cls.def_readwrite("name", &LinearMotion::name, name_doc)
        .def_property_readonly(
            "robot", [](const LinearMotion& motion) { return motion.robot; }, robot_doc)
        .def_readwrite("ignore_collisions", &LinearMotion::ignore_collisions, ignore_collisions_doc);
    // The member pointers carry the point type, so def_point makes the setter accept what the
    // constructors above accept.
    def_point(cls, "start", &LinearMotion::start, start_doc);
    def_point(cls, "goal", &LinearMotion::goal, linear_goal_doc);
    // The getter returns the enumeration by value. def_readwrite would hand out a reference into
    // the motion instead, and a value kept in a Python variable would then change with the next
    // assignment to the property. The approximation property of LinearSection is bound in the same
    // manner.
    cls.def_property(
        "approximation", [](const LinearMotion& motion) { return motion.approximation; },
        [](LinearMotion& motion, LinearApproximation a) { motion.approximation = a; },
        approximation_doc);
}

}  // namespace

// The first two calls must keep their order, because LinearSection depends on the enumeration at
// registration. LinearSection comes before Motion so that the signatures pybind11 writes for
// Motion's section setters show the Python class name, which it can do only for types already
// registered.
void register_motions(py::module_& m) {
    register_linear_approximation(m);
    register_linear_section(m);
    register_motion(m);
    register_linear_motion(m);
}

}  // namespace tavrin::bindings
