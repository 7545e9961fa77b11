// Python classes Waypoint and CartesianWaypoint, both scene elements shared
// between Python and the core (std::shared_ptr holder, Python base Element).
//
// Joint lists read as new lists and are replaced whole on assignment; the
// frames of a Cartesian waypoint read as views into it. A list of Python floats
// converts implicitly into a Waypoint, a Frame into a CartesianWaypoint, each
// only where an argument of that class may be converted. The pickled state
// carries the motion values only, not the element part (nor the reference
// configuration of a Cartesian waypoint).
#include "points/points.hpp"

#include "tavrin/waypoint.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::CartesianWaypoint;
using tavrin::Frame;
using tavrin::Waypoint;
using Values = std::vector<double>;
using OptionalValues = std::optional<std::vector<double>>;

constexpr const char* waypoint_doc =
    "//! A joint-space waypoint with possible position, velocity, and/or\n"
    "acceleration values. !\n\n"
    "The Waypoint class represents a point in the joint space of a robot\n"
    "with associated position, velocity, and acceleration values.";

// pybind11 joins the docstrings of all overloads into a single __init__ docstring, each under its
// own signature. Each text therefore needs to describe just its own overload.
constexpr const char* waypoint_init_position_doc =
    "//! Construct a waypoint with given position and zero velocity and\n"
    "acceleration. !\n\n"
    "Parameter ``position``:\n"
    "    The joint position to initialize the waypoint.";

constexpr const char* waypoint_init_velocity_doc =
    "//! Construct a waypoint with given position and velocity and zero\n"
    "acceleration. !\n\n"
    "Parameter ``position``:\n"
    "    The joint position to initialize the waypoint.\n\n"
    "Parameter ``velocity``:\n"
    "    The joint velocity to initialize the waypoint.";

constexpr const char* waypoint_init_acceleration_doc =
    "//! Construct a waypoint with given position, velocity, and\n"
    "acceleration. !\n\n"
    "Parameter ``position``:\n"
    "    The joint position to initialize the waypoint.\n\n"
    "Parameter ``velocity``:\n"
    "    The joint velocity to initialize the waypoint.\n\n"
    "Parameter ``acceleration``:\n"
    "    The joint acceleration to initialize the waypoint.";

constexpr const char* waypoint_position_doc = "//! The joint position at the waypoint.";
constexpr const char* waypoint_velocity_doc = "//! The joint velocity at the waypoint.";
constexpr const char* waypoint_acceleration_doc = "//! The joint acceleration at the waypoint.";

constexpr const char* cartesian_waypoint_doc =
    "//! A Cartesian-space waypoint with possible position, velocity,\n"
    "and/or acceleration values. !\n\n"
    "The CartesianWaypoint class represents a point in Cartesian space with\n"
    "associated position, velocity, and acceleration frames. It is used to\n"
    "define the robot state in Cartesian space at a specific instance, with\n"
    "optional reference joint positions for inverse kinematics.";

// The parameter names in this text and the two that follow are the keyword names given through
// py::arg. Renaming one there breaks Python callers that pass it by keyword and leaves the text
// here out of date.
constexpr const char* cartesian_init_position_doc =
    "//! Construct a Cartesian waypoint with given position and zero\n"
    "velocity and acceleration. !\n\n"
    "Parameter ``position``:\n"
    "    The position frame to initialize the waypoint.\n\n"
    "Parameter ``reference_config``:\n"
    "    An optional joint configuration for inverse kinematics.";

constexpr const char* cartesian_init_velocity_doc =
    "//! Construct a Cartesian waypoint with given position and velocity\n"
    "and zero acceleration. !\n\n"
    "Parameter ``position``:\n"
    "    The position frame to initialize the waypoint.\n\n"
    "Parameter ``velocity``:\n"
    "    The velocity frame to initialize the waypoint.\n\n"
    "Parameter ``reference_config``:\n"
    "    An optional joint configuration for inverse kinematics.";

constexpr const char* cartesian_init_acceleration_doc =
    "//! Construct a Cartesian waypoint with given position, velocity, and\n"
    "acceleration. !\n\n"
    "Parameter ``position``:\n"
    "    The position frame to initialize the waypoint.\n\n"
    "Parameter ``velocity``:\n"
    "    The velocity frame to initialize the waypoint.\n\n"
    "Parameter ``acceleration``:\n"
    "    The acceleration frame to initialize the waypoint.\n\n"
    "Parameter ``reference_config``:\n"
    "    An optional joint configuration for inverse kinematics.";

constexpr const char* cartesian_position_doc = "//! Frame of the position.";
constexpr const char* cartesian_velocity_doc = "//! Frame of the velocity.";
constexpr const char* cartesian_acceleration_doc = "//! Frame of the acceleration.";
constexpr const char* cartesian_reference_config_doc =
    "//! An optional joint position that is used as a reference for inverse\n"
    "kinematics.";

// A waypoint with a default element part and the three lists as given.
std::shared_ptr<Waypoint> make_waypoint(const Values& position, const Values& velocity,
                                        const Values& acceleration) {
    // Serves both the three-argument Python constructor and unpickling, so a change here affects
    // both. The lists are copied in without comparing their lengths.
    auto waypoint = std::make_shared<Waypoint>();
    waypoint->position = position;
    waypoint->velocity = velocity;
    waypoint->acceleration = acceleration;
    return waypoint;
}

// Fixes the slot order 0 position, 1 velocity, 2 acceleration that waypoint_from_state relies on.
// The vectors become new lists, so later changes to the waypoint do not reach a state already
// taken.
py::tuple waypoint_state(const Waypoint& waypoint) {
    return py::make_tuple(waypoint.position, waypoint.velocity, waypoint.acceleration);
}

std::shared_ptr<Waypoint> waypoint_from_state(const py::tuple& state) {
    // C++ does not fix the order in which these arguments are evaluated. That does not affect the
    // result, as each reads its own slot, but when several items are bad, which one is reported is
    // not determined.
    return make_waypoint(state_item<Values>(state, 0), state_item<Values>(state, 1),
                         state_item<Values>(state, 2));
}

// The tuple holds Frame objects rather than plain numbers, so pickling a CartesianWaypoint also
// depends on Frame itself being picklable.
py::tuple cartesian_waypoint_state(const CartesianWaypoint& waypoint) {
    // Frames are copied: the state is independent of the waypoint.
    return py::make_tuple(Frame(waypoint.position), Frame(waypoint.velocity),
                          Frame(waypoint.acceleration));
}

std::shared_ptr<CartesianWaypoint> cartesian_waypoint_from_state(const py::tuple& state) {
    // A None item fails the frame reference, which the dispatcher reports as
    // a TypeError.
    const Frame position = state_item<Frame>(state, 0);
    // The slots are read in the order cartesian_waypoint_state wrote them. All three have the same
    // type, so swapping two indices would compile and silently exchange, for example, velocity and
    // acceleration.
    const Frame velocity = state_item<Frame>(state, 1);
    const Frame acceleration = state_item<Frame>(state, 2);
    // The state has just three slots, so the constructor's fourth argument, the reference
    // configuration, is passed as empty.
    return std::make_shared<CartesianWaypoint>(position, velocity, acceleration, std::nullopt);
}

void register_waypoint(py::module_& m) {
    // pybind11 looks up the base class while creating this one and raises an error if it is
    // unknown, so Element must be registered earlier. The shared_ptr holder lets a scene and a
    // Python variable own the same waypoint.
    py::class_<Waypoint, tavrin::Element, std::shared_ptr<Waypoint>> cls(m, "Waypoint",
                                                                          waypoint_doc);

    // The three constructors differ in their number of arguments, so the count alone selects one.
    // The last goes through make_waypoint, whose shared_ptr becomes the holder of the new Python
    // object directly.
    cls.def(py::init<const Values&>(), py::arg("position"), waypoint_init_position_doc)
        .def(py::init<const Values&, const Values&>(), py::arg("position"), py::arg("velocity"),
             waypoint_init_velocity_doc)
        .def(py::init(&make_waypoint), py::arg("position"), py::arg("velocity"),
             py::arg("acceleration"), waypoint_init_acceleration_doc)
        .def_readwrite("position", &Waypoint::position, waypoint_position_doc)
        .def_readwrite("velocity", &Waypoint::velocity, waypoint_velocity_doc)
        .def_readwrite("acceleration", &Waypoint::acceleration, waypoint_acceleration_doc)
        .def("is_within", &Waypoint::is_within, py::arg("other"));
    // Both functions must agree on the tuple layout; a new motion member needs a slot in
    // waypoint_state and a matching read in waypoint_from_state.
    def_pickle(cls, &waypoint_state, &waypoint_from_state);

    // Must follow the class registration, because pybind11 fails if the target type is unknown.
    // The conversion calls the Python class with the list as its one argument, so passing [0.1,
    // 0.2] where a Waypoint is expected acts like Waypoint([0.1, 0.2]) and uses the position-only
    // constructor.
    py::implicitly_convertible<Values, Waypoint>();
}

void register_cartesian_waypoint(py::module_& m) {
    // Has the same requirement as Waypoint: Element has to be known to pybind11 before this line
    // runs.
    py::class_<CartesianWaypoint, tavrin::Element, std::shared_ptr<CartesianWaypoint>> cls(
        m, "CartesianWaypoint", cartesian_waypoint_doc);

    // Overloads are tried in registration order, and the second positional argument separates
    // them: a list of floats or None fits reference_config here, while a Frame is meant for
    // velocity in the next overload. The py::none() default becomes an empty optional, so leaving
    // the argument out equals passing None. The def_readwrite frame getters further down tie each
    // view to its waypoint, which stays alive as long as the view does; reference_config instead
    // reads as a new list or None, and assigning None clears it.
    cls.def(py::init<const Frame&, const OptionalValues&>(), py::arg("position"),
            py::arg("reference_config") = py::none(), cartesian_init_position_doc)
        .def(py::init<const Frame&, const Frame&, const OptionalValues&>(), py::arg("position"),
             py::arg("velocity"), py::arg("reference_config") = py::none(),
             cartesian_init_velocity_doc)
        .def(py::init<const Frame&, const Frame&, const Frame&, const OptionalValues&>(),
             py::arg("position"), py::arg("velocity"), py::arg("acceleration"),
             py::arg("reference_config") = py::none(), cartesian_init_acceleration_doc)
        .def_readwrite("position", &CartesianWaypoint::position, cartesian_position_doc)
        .def_readwrite("velocity", &CartesianWaypoint::velocity, cartesian_velocity_doc)
        .def_readwrite("acceleration", &CartesianWaypoint::acceleration,
                       cartesian_acceleration_doc)
        .def_readwrite("reference_config", &CartesianWaypoint::reference_config,
                       cartesian_reference_config_doc);
    // Registered with the shared_ptr-returning restore function, which matches the holder declared
    // for the class above.
    def_pickle(cls, &cartesian_waypoint_state, &cartesian_waypoint_from_state);

    // Works through the first constructor, called with the Frame alone, so a waypoint made this
    // way has no reference configuration. It needs that one-argument call to stay valid: dropping
    // the default of reference_config would break the conversion.
    py::implicitly_convertible<Frame, CartesianWaypoint>();
}

}  // namespace

// Entry point for both classes, the one function of this group visible outside the unnamed
// namespace. Call it after Element is registered; the two calls inside do not depend on each
// other.
void register_waypoints(py::module_& m) {
    register_waypoint(m);
    register_cartesian_waypoint(m);
}

}  // namespace tavrin::bindings
