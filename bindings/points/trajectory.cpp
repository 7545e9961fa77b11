// Python classes State (owned by its Python object) and Trajectory (shared
// with the core).
//
// Every property returns a new Python value built from the member at the time
// of the call; assigning a list replaces the member as a whole. Methods that
// return a State or a Trajectory return new, independent objects. The binding
// checks no list lengths itself: the core checks the shape each algorithm
// needs and raises TavrinError for lengths that disagree.
#include "points/points.hpp"

#include <Python.h>

#include <sstream>
#include <string>

#include "tavrin/trajectory.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::State;
using tavrin::Trajectory;
using Rows = std::vector<std::vector<double>>;

// These constants reach users through Python's help() and __doc__ and do not influence what the
// bindings do. Where a text names a parameter or a default, it has to agree with the py::arg
// entries in the registration functions below, because nothing checks one against the other.
constexpr const char* state_doc =
    "//! The complete kinematic state of a robot along a trajectory !\n\n"
    "A state holds the time and, for every degree of freedom, the joint\n"
    "position, velocity and acceleration at that time.";
constexpr const char* state_time_doc = "//! The unscaled time";
constexpr const char* state_position_doc = "//! Joint position [rad]";
constexpr const char* state_velocity_doc = "//! Joint velocity [rad/s]";
constexpr const char* state_acceleration_doc = "//! Joint acceleration [rad/s^2]";
constexpr const char* state_len_doc = "//! Get the degrees of freedom of the joint space";

constexpr const char* trajectory_doc =
    "//! A robot's trajectory as a list of positions, velocities and\n"
    "accelerations at specific times. !\n\n"
    "The trajectory holds one time step per entry of times; the joint\n"
    "positions, velocities and accelerations of a step are the entries of\n"
    "positions, velocities and accelerations at the same index. Between\n"
    "the time steps, at_time interpolates the motion smoothly.";
constexpr const char* init_doc =
    "//! Create an empty trajectory with the given degrees of freedom";
constexpr const char* id_doc = "//! Field for identifying trajectories (for the user)";
constexpr const char* motion_doc = "//! Name of the motion this trajectory was planned for";
constexpr const char* duration_doc = "//! The total duration in [s]";
constexpr const char* times_doc =
    "//! The exact time stamps for the position, velocity, and acceleration\n"
    "values. The times will usually be sampled at the delta_time distance\n"
    "of the Planner class, but might deviate at the final step.";
constexpr const char* positions_doc = "//! The joint positions along the trajectory.";
constexpr const char* velocities_doc = "//! The joint velocities along the trajectory.";
constexpr const char* accelerations_doc = "//! The joint accelerations along the trajectory.";
constexpr const char* from_json_doc = "//! Loads a trajectory from a json string.";
constexpr const char* from_json_file_doc =
    "//! Loads a trajectory from a *.json file. !\n\n"
    "Parameter ``file``:\n"
    "    The path of the *.json file.\n\n"
    "Returns:\n"
    "    Trajectory The loaded trajectory.";
constexpr const char* front_doc = "//! Access the first state at t=0 of the trajectory";
constexpr const char* back_doc = "//! Access the last state at t=duration of the trajectory";
constexpr const char* min_position_doc =
    "//! Get the minimum position along the trajectory for each degree of\n"
    "freedom individually";
constexpr const char* max_position_doc =
    "//! Get the maximum position along the trajectory for each degree of\n"
    "freedom individually";
constexpr const char* min_velocity_doc =
    "//! Get the minimum velocity along the trajectory for each degree of\n"
    "freedom individually";
constexpr const char* max_velocity_doc =
    "//! Get the maximum velocity along the trajectory for each degree of\n"
    "freedom individually";
constexpr const char* min_acceleration_doc =
    "//! Get the minimum acceleration along the trajectory for each degree\n"
    "of freedom individually";
constexpr const char* max_acceleration_doc =
    "//! Get the maximum acceleration along the trajectory for each degree\n"
    "of freedom individually";
constexpr const char* closest_doc =
    "//! Get step at which the trajectory is closest (in terms of the L2\n"
    "norm in joint space) to the reference position !\n\n"
    "Parameter ``position``:\n"
    "    The reference joint position.\n\n"
    "Returns:\n"
    "    int The index of the closest time step.";
constexpr const char* reverse_doc = "//! Reverse the trajectory's start and goal";
constexpr const char* append_doc =
    "//! Append another trajectory to the current one. !\n\n"
    "Parameter ``other``:\n"
    "    The trajectory to append. Ignores the first time step if the\n"
    "    trajectory starts at zero and the trajectory to append to is\n"
    "    already non-empty.";
constexpr const char* slice_doc =
    "//! Slice a trajectory starting from step start for a length of steps.\n"
    "!\n\n"
    "Parameter ``start``:\n"
    "    The starting index of the slice.\n\n"
    "Parameter ``steps``:\n"
    "    The number of steps to include in the slice.\n\n"
    "Returns:\n"
    "    Trajectory The sliced trajectory.";
constexpr const char* scale_doc =
    "//! Temporally scale the trajectory by a given speed factor. !\n\n"
    "Parameter ``speed``:\n"
    "    Factor to scale the trajectory speed (greater than 1 speeds up,\n"
    "    less than 1 slows down).\n\n"
    "Parameter ``keep_delta_time``:\n"
    "    If true (default), maintains the original time intervals between\n"
    "    trajectory points.\n\n"
    "Returns:\n"
    "    Trajectory The scaled trajectory.";
constexpr const char* filter_path_doc =
    "//! Filter a path of sparse waypoints from the trajectory !\n\n"
    "The path has a maximum distance per degree of freedom between the\n"
    "linear interpolation of the sparse waypoints and the original\n"
    "trajectory.\n\n"
    "Parameter ``max_distance``:\n"
    "    The maximum allowable distance between joint positions.\n\n"
    "Returns:\n"
    "    std::vector<std::vector<double>> The filtered path of waypoints.";
constexpr const char* to_json_doc = "//! Serializes a trajectory to a json string.";
constexpr const char* to_json_file_doc =
    "//! Saves a trajectory to a *.json file. !\n\n"
    "Parameter ``file``:\n"
    "    The path of the *.json file.";
constexpr const char* as_table_doc = "//! To pretty print the trajectory as a table of positions";
constexpr const char* len_doc = "//! The number of time steps within the trajectory.";

// Leaves out velocity and acceleration to keep the line short. A state with time 1.23456789 and
// position {0.5, 1.23456} prints time=1.23457 and position= 0.5, 1.235, because the time is
// written at the stream's default of six significant digits, before the precision changes.
std::string state_repr(const State& s) {
    std::ostringstream out;
    out << "<tavrin.State at time=" << s.time << " [s] with position= ";
    // Without std::fixed the precision counts significant digits, not decimals, so 123.456 becomes
    // 123.5. The setting stays in force for every later number on this stream, which is why it has
    // to come after the time.
    out.precision(4);
    for (std::size_t i = 0; i < s.position.size(); ++i) {
        // The separator goes in front of each value except the first, so no trailing comma
        // appears. An empty position skips the loop and leaves nothing between the label and the
        // closing bracket.
        if (i > 0) {
            out << ", ";
        }
        out << s.position[i];
    }
    out << ">";
    return out.str();
}

// Uses the default six significant digits: 12.3456789 prints as 12.3457, and a very small duration
// such as 0.00001 switches to the form 1e-05.
std::string trajectory_repr(const Trajectory& t) {
    std::ostringstream out;
    out << "<tavrin.Trajectory with duration=" << t.duration << " [s]>";
    return out.str();
}

//! A Python list of floats, built directly (at_time is called in tight loops).
py::list float_list(const std::vector<double>& values) {
    // PyList_New returns a new reference to a list whose slots are still null. Python code must
    // not see it until the loop below has filled each slot, so it stays local until then.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
    if (list == nullptr) {
        // The failed C API call has already set a Python exception. error_already_set picks that
        // one up and carries it through the C++ frames back to Python.
        throw py::error_already_set();
    }
    // Stealing takes over the reference from PyList_New without adding one; borrowing would leak a
    // list per call. From here on, result releases the list on every exit, including a throw,
    // while the raw pointer stays usable for the macro below.
    py::list result = py::reinterpret_steal<py::list>(list);
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) {
            // Leaving here destroys result while some slots are still null. List deallocation
            // skips null slots and releases the floats stored so far, so no manual cleanup is
            // needed.
            throw py::error_already_set();
        }
        // The macro takes over the reference to item, so a Py_DECREF afterwards would release it
        // twice. It neither checks the index nor releases an old entry, which is acceptable
        // because the list is new and i stays below its size.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return result;
}

// Turns the core's output parameters into a return value. The three buffers get one zero per
// degree of freedom before the call, and the results come back as the tuple (position, velocity,
// acceleration), each a fresh list that does not refer to the trajectory.
py::tuple at_time(const Trajectory& t, double time) {
    std::vector<double> position(t.degrees_of_freedom, 0.0);
    std::vector<double> velocity(t.degrees_of_freedom, 0.0);
    std::vector<double> acceleration(t.degrees_of_freedom, 0.0);
    t.at_time(time, position, velocity, acceleration);
    return py::make_tuple(float_list(position), float_list(velocity), float_list(acceleration));
}

// Defines the pickle layout: slots 0 to 3 hold the scalars and names, slot 4 the times, slots 5 to
// 7 the nested per-step lists. trajectory_from_state reads by these indices, so both functions
// must change together, and moving a slot changes the meaning of pickles already saved.
py::tuple trajectory_state(const Trajectory& t) {
    return py::make_tuple(t.degrees_of_freedom, t.id, t.motion, t.duration, t.times, t.positions,
                          t.velocities, t.accelerations);
}

// Inverse of trajectory_state. It starts from a default-constructed trajectory and fills it member
// by member; if a conversion throws midway, the shared_ptr frees the partly filled object and
// Python receives nothing.
std::shared_ptr<Trajectory> trajectory_from_state(const py::tuple& state) {
    auto t = std::make_shared<Trajectory>();
    t->degrees_of_freedom = state_item<std::size_t>(state, 0);
    t->id = state_item<std::string>(state, 1);
    t->motion = state_item<std::string>(state, 2);
    // The duration is restored as it was saved, not derived from the last entry of times. This is
    // also a way in for a member that Python can otherwise only read.
    t->duration = state_item<double>(state, 3);
    t->times = state_item<std::vector<double>>(state, 4);
    t->positions = state_item<Rows>(state, 5);
    t->velocities = state_item<Rows>(state, 6);
    t->accelerations = state_item<Rows>(state, 7);
    return t;
}

void register_state(py::module_& m) {
    // With no holder type named, pybind11 uses std::unique_ptr, so the Python object is the sole
    // owner. A function that passes State around as a shared_ptr would not fit this registration.
    py::class_<State> cls(m, "State", state_doc);
    cls.def(py::init<>());
    cls.def_readwrite("time", &State::time, state_time_doc);
    // Because reading converts the vector to a new list, state.position[0] = 1.0 changes only that
    // temporary list. To edit one joint, read the list, change it and assign it back.
    cls.def_readwrite("position", &State::position, state_position_doc);
    cls.def_readwrite("velocity", &State::velocity, state_velocity_doc);
    cls.def_readwrite("acceleration", &State::acceleration, state_acceleration_doc);
    // Python also uses __len__ for truth tests when a class has no __bool__, so a State whose size
    // is 0 counts as false.
    cls.def("__len__", &State::size, state_len_doc);
    cls.def("__repr__", &state_repr);
}

void register_trajectory_class(py::module_& m) {
    // The shared_ptr holder must match what trajectory_from_state returns, and it lets C++ code
    // keep a trajectory alive after Python drops its last reference.
    py::class_<Trajectory, std::shared_ptr<Trajectory>> cls(m, "Trajectory", trajectory_doc);
    cls.def(py::init<std::size_t>(), py::arg("degrees_of_freedom"), init_doc);
    // Of the data members bound here, id and motion are the two that Python may assign. The others
    // have getters only, so scripts change them through methods such as append or reverse.
    cls.def_readwrite("id", &Trajectory::id, id_doc);
    cls.def_readwrite("motion", &Trajectory::motion, motion_doc);
    cls.def_readonly("duration", &Trajectory::duration, duration_doc);
    cls.def_readonly("times", &Trajectory::times, times_doc);
    cls.def_readonly("positions", &Trajectory::positions, positions_doc);
    cls.def_readonly("velocities", &Trajectory::velocities, velocities_doc);
    cls.def_readonly("accelerations", &Trajectory::accelerations, accelerations_doc);
    cls.def_static("from_json", &Trajectory::from_json, py::arg("json"), from_json_doc);
    cls.def_static("from_json_file", &Trajectory::from_json_file, py::arg("file"),
                   from_json_file_doc);
    cls.def("front", &Trajectory::front, front_doc);
    cls.def("back", &Trajectory::back, back_doc);
    // Bound to the wrapper above instead of the member function, since the core fills vectors
    // passed by the caller, and Python lists converted to vectors would not carry the results
    // back.
    cls.def("at_time", &at_time, py::arg("time"));
    // This and the five properties after it look like plain attributes, but each read calls the
    // core method and converts the result. A loop that needs the value repeatedly should keep it
    // in a local variable.
    cls.def_property_readonly("min_position", &Trajectory::get_min_position, min_position_doc);
    cls.def_property_readonly("max_position", &Trajectory::get_max_position, max_position_doc);
    cls.def_property_readonly("min_velocity", &Trajectory::get_min_velocity, min_velocity_doc);
    cls.def_property_readonly("max_velocity", &Trajectory::get_max_velocity, max_velocity_doc);
    cls.def_property_readonly("min_acceleration", &Trajectory::get_min_acceleration,
                              min_acceleration_doc);
    cls.def_property_readonly("max_acceleration", &Trajectory::get_max_acceleration,
                              max_acceleration_doc);
    cls.def("get_step_closest_to", &Trajectory::get_step_closest_to, py::arg("position"),
            closest_doc);
    cls.def("reverse", &Trajectory::reverse, reverse_doc);
    cls.def("append", &Trajectory::append, py::arg("other"), append_doc);
    // Python rebinds the left-hand name to whatever __iadd__ returns. Here self is extended in
    // place first and a copy is returned: if b and a name the same trajectory, a += c extends the
    // object b still refers to, while a becomes a separate object with the same content.
    cls.def(
        "__iadd__",
        [](Trajectory& self, const Trajectory& other) {
            return Trajectory(self += other);
        },
        py::is_operator());
    cls.def("slice", &Trajectory::slice, py::arg("start"), py::arg("steps"), slice_doc);
    // pybind11 cannot see default arguments of a C++ member function, so the default has to be
    // spelled out here and kept in line with the docstring.
    cls.def("scale", &Trajectory::scale, py::arg("speed"), py::arg("keep_delta_time") = true,
            scale_doc);
    cls.def("filter_path", &Trajectory::filter_path, py::arg("max_distance"), filter_path_doc);
    cls.def("to_json", &Trajectory::to_json, to_json_doc);
    cls.def("to_json_file", &Trajectory::to_json_file, py::arg("file"), to_json_file_doc);
    cls.def("as_table", &Trajectory::as_table, as_table_doc);
    // A trajectory without time steps is therefore false in a Python condition; code that wants to
    // test for None has to compare with None explicitly.
    cls.def("__len__", &Trajectory::size, len_doc);
    cls.def("__repr__", &trajectory_repr);
    // pybind11 requires the type returned by the first function to equal the argument type of the
    // second, here py::tuple. Python's copy module also goes through this pair.
    cls.def(py::pickle(&trajectory_state, &trajectory_from_state));
}

}  // namespace

void register_trajectory(py::module_& m) {
    // State comes first so that the signatures pybind11 generates for methods such as front and
    // back can show the Python class name instead of the raw C++ type.
    register_state(m);
    register_trajectory_class(m);
}

}  // namespace tavrin::bindings
