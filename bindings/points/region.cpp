// Python classes Region, CartesianRegionBound and CartesianRegion.
//
// Region and CartesianRegion are scene elements shared with the core
// (std::shared_ptr holder, Python base Element); CartesianRegionBound is a
// plain value owned by its Python object. Joint bound lists read as new lists;
// the bounds of a Cartesian region read as views into it and are copied in on
// assignment. The pickled state of the regions carries the bounds (and the
// reference configuration), not the element part. CartesianRegionBound has a
// state of its own, its five values, so a Cartesian region pickles whole.
#include "points/points.hpp"

#include "tavrin/region.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::CartesianRegion;
using tavrin::CartesianRegionBound;
using tavrin::Region;
using Values = std::vector<double>;
using OptionalValues = std::optional<std::vector<double>>;
using Bound = CartesianRegionBound;

// The leading //! and the closing ! of the summary are part of the string, so Python shows them in
// __doc__.
constexpr const char* region_doc =
    "//! A joint-space region with possible position, velocity, and/or\n"
    "acceleration values. !\n\n"
    "The Region class defines a region in joint space with boundaries on\n"
    "position, velocity, and acceleration. It is used to specify an area\n"
    "within which a the robot end-effector operates. The class provides\n"
    "methods to construct the region with varying levels of detail and to\n"
    "check if a given waypoint falls within the region's boundaries.";

// These six texts serve two classes: Region binds them to lists of joint values, CartesianRegion
// to CartesianRegionBound members. The wording has to fit both.
constexpr const char* min_position_doc = "//! Minimum position boundary of the region.";
constexpr const char* max_position_doc = "//! Maximum position boundary of the region.";
constexpr const char* min_velocity_doc = "//! Minimum velocity boundary of the region.";
constexpr const char* max_velocity_doc = "//! Maximum velocity boundary of the region.";
constexpr const char* min_acceleration_doc = "//! Minimum acceleration boundary of the region.";
constexpr const char* max_acceleration_doc = "//! Maximum acceleration boundary of the region.";

// Bound on Region only; CartesianRegion offers Python no such check.
constexpr const char* is_within_doc =
    "//! Check if a given waypoint is within the region. !\n\n"
    "This method checks if the given waypoint's position, velocity, and\n"
    "acceleration fall within the respective boundaries defined by the\n"
    "region.\n\n"
    "Parameter ``other``:\n"
    "    The waypoint to check.\n\n"
    "Returns:\n"
    "    true If the waypoint is within the region's boundaries, false\n"
    "    otherwise.";

constexpr const char* bound_doc =
    "//! The min or max boundary of a Cartesian region. !\n\n"
    "The CartesianRegionBound struct represents the boundaries of a region\n"
    "in Cartesian space. It defines both positional (x, y, z) and\n"
    "orientational (gamma, alpha) limits. These boundaries are used to\n"
    "constrain the movement or state of an object within a specified\n"
    "region.";

constexpr const char* bound_x_doc = "//! The x-coordinate of the boundary.";
constexpr const char* bound_y_doc = "//! The y-coordinate of the boundary.";
constexpr const char* bound_z_doc = "//! The z-coordinate of the boundary.";
constexpr const char* bound_gamma_doc = "//! The rotational component around the z-axis (yaw).";
constexpr const char* bound_alpha_doc = "//! The rotational component around the x-axis (roll).";

constexpr const char* cartesian_region_doc =
    "//! A Cartesian-space region with possible minimum and maximum\n"
    "position, velocity, and/or acceleration values. !\n\n"
    "The CartesianRegion class defines a region in Cartesian space with\n"
    "optional boundaries for position, velocity, and acceleration. It is\n"
    "used to describe constraints on a Cartesian region within which the\n"
    "robot end-effector operates. The region can also have an associated\n"
    "reference configuration.";

// None in Python stands for the empty optional. An empty list is a value that is present with
// length zero, so the two are not interchangeable.
constexpr const char* reference_config_doc =
    "//! Reference configuration for the region, if any.";

// Each vector becomes a new Python list, so later edits of the region don't reach the tuple. The
// positions in the tuple are the format: region_from_state reads them back by index, and since the
// six items have the same type, swapping two here alone would exchange bounds without an error.
py::tuple region_state(const Region& region) {
    return py::make_tuple(region.min_position, region.max_position, region.min_velocity,
                          region.max_velocity, region.min_acceleration, region.max_acceleration);
}

// Goes through the six-vector constructor, which Python can't call directly, so velocity and
// acceleration bounds come back in one step. The Element base is left as that constructor sets it,
// because the state holds nothing of it.
std::shared_ptr<Region> region_from_state(const py::tuple& state) {
    return std::make_shared<Region>(state_item<Values>(state, 0), state_item<Values>(state, 1),
                                    state_item<Values>(state, 2), state_item<Values>(state, 3),
                                    state_item<Values>(state, 4), state_item<Values>(state, 5));
}

// Five plain numbers. A bound built in Python as (1, 2, 3) gives (1.0, 2.0, 3.0, 0.0, 0.0), since
// the angles left out were already filled with their defaults.
py::tuple bound_state(const Bound& bound) {
    return py::make_tuple(bound.x, bound.y, bound.z, bound.gamma, bound.alpha);
}

// Takes all five items, so the angles come from the state and not from the defaults of the Python
// constructor. It returns a plain value, while the two region functions return the shared_ptr that
// their classes use as holder.
Bound bound_from_state(const py::tuple& state) {
    return Bound(state_item<double>(state, 0), state_item<double>(state, 1),
                 state_item<double>(state, 2), state_item<double>(state, 3),
                 state_item<double>(state, 4));
}

// Seven items: six CartesianRegionBound objects, then a list or None. As the bounds are objects
// and not numbers, pickling a region also pickles each bound through bound_state, so this state
// depends on that class keeping its own pickle support.
py::tuple cartesian_region_state(const CartesianRegion& region) {
    // Bounds are copied: the state is independent of the region.
    return py::make_tuple(Bound(region.min_position), Bound(region.max_position),
                          Bound(region.min_velocity), Bound(region.max_velocity),
                          Bound(region.min_acceleration), Bound(region.max_acceleration),
                          region.reference_config);
}

// Reverses cartesian_region_state by index: 0 and 1 are position, 2 and 3 velocity, 4 and 5
// acceleration, 6 the reference configuration. Each bound is copied into a local, so the new
// region shares nothing with the objects in the tuple.
std::shared_ptr<CartesianRegion> cartesian_region_from_state(const py::tuple& state) {
    // A None bound fails the reference, which the dispatcher reports as a
    // TypeError.
    const Bound min_position = state_item<Bound>(state, 0);
    const Bound max_position = state_item<Bound>(state, 1);
    const Bound min_velocity = state_item<Bound>(state, 2);
    const Bound max_velocity = state_item<Bound>(state, 3);
    const Bound min_acceleration = state_item<Bound>(state, 4);
    const Bound max_acceleration = state_item<Bound>(state, 5);
    // The one item that may be None; it then becomes an empty optional.
    const auto reference_config = state_item<OptionalValues>(state, 6);
    return std::make_shared<CartesianRegion>(min_position, max_position, min_velocity,
                                             max_velocity, min_acceleration, max_acceleration,
                                             reference_config);
}

void register_region(py::module_& m) {
    // pybind11 throws at registration if the base Element isn't bound yet, and base and derived
    // class must agree on the shared_ptr holder.
    py::class_<Region, tavrin::Element, std::shared_ptr<Region>> cls(m, "Region", region_doc);

    // Python can only construct with position bounds; the other four are set through properties.
    // Each read converts the vector to a new list, so region.min_position[0] = 1.0 changes a
    // temporary list and leaves the region as it was. To change one value, assign the whole list.
    cls.def(py::init<const Values&, const Values&>(), py::arg("min_position"),
            py::arg("max_position"))
        .def_readwrite("min_position", &Region::min_position, min_position_doc)
        .def_readwrite("max_position", &Region::max_position, max_position_doc)
        .def_readwrite("min_velocity", &Region::min_velocity, min_velocity_doc)
        .def_readwrite("max_velocity", &Region::max_velocity, max_velocity_doc)
        .def_readwrite("min_acceleration", &Region::min_acceleration, min_acceleration_doc)
        .def_readwrite("max_acceleration", &Region::max_acceleration, max_acceleration_doc)
        .def("is_within", &Region::is_within, py::arg("other"), is_within_doc);
    def_pickle(cls, &region_state, &region_from_state);
}

void register_cartesian_region_bound(py::module_& m) {
    // Without a holder argument pybind11 uses std::unique_ptr, so unlike the regions a bound can't
    // be passed as a shared_ptr.
    py::class_<Bound> cls(m, "CartesianRegionBound", bound_doc);

    // The angles may be left out: CartesianRegionBound(1, 2, 3) has gamma and alpha 0.0.
    cls.def(py::init<double, double, double, double, double>(), py::arg("x"), py::arg("y"),
            py::arg("z"), py::arg("gamma") = 0.0, py::arg("alpha") = 0.0)
        .def_readwrite("x", &Bound::x, bound_x_doc)
        .def_readwrite("y", &Bound::y, bound_y_doc)
        .def_readwrite("z", &Bound::z, bound_z_doc)
        .def_readwrite("gamma", &Bound::gamma, bound_gamma_doc)
        .def_readwrite("alpha", &Bound::alpha, bound_alpha_doc);
    def_pickle(cls, &bound_state, &bound_from_state);
}

void register_cartesian_region(py::module_& m) {
    py::class_<CartesianRegion, tavrin::Element, std::shared_ptr<CartesianRegion>> cls(
        m, "CartesianRegion", cartesian_region_doc);

    // The number of positional arguments alone picks the overload: 2 or 3 for position, 4 or 5
    // with velocity, 6 or 7 with acceleration, the odd one being reference_config. Acceleration
    // bounds therefore can't be given without velocity bounds. The bound properties return
    // references into the region, so region.min_position.x = 0.5 edits the region itself, and such
    // a reference keeps the region alive.
    cls.def(py::init<const Bound&, const Bound&, const OptionalValues&>(),
            py::arg("min_position"), py::arg("max_position"),
            py::arg("reference_config") = py::none())
        .def(py::init<const Bound&, const Bound&, const Bound&, const Bound&,
                      const OptionalValues&>(),
             py::arg("min_position"), py::arg("max_position"), py::arg("min_velocity"),
             py::arg("max_velocity"), py::arg("reference_config") = py::none())
        .def(py::init<const Bound&, const Bound&, const Bound&, const Bound&, const Bound&,
                      const Bound&, const OptionalValues&>(),
             py::arg("min_position"), py::arg("max_position"), py::arg("min_velocity"),
             py::arg("max_velocity"), py::arg("min_acceleration"), py::arg("max_acceleration"),
             py::arg("reference_config") = py::none())
        .def_readwrite("min_position", &CartesianRegion::min_position, min_position_doc)
        .def_readwrite("max_position", &CartesianRegion::max_position, max_position_doc)
        .def_readwrite("min_velocity", &CartesianRegion::min_velocity, min_velocity_doc)
        .def_readwrite("max_velocity", &CartesianRegion::max_velocity, max_velocity_doc)
        .def_readwrite("min_acceleration", &CartesianRegion::min_acceleration,
                       min_acceleration_doc)
        .def_readwrite("max_acceleration", &CartesianRegion::max_acceleration,
                       max_acceleration_doc)
        .def_readwrite("reference_config", &CartesianRegion::reference_config,
                       reference_config_doc);
    def_pickle(cls, &cartesian_region_state, &cartesian_region_from_state);
}

}  // namespace

// Element has to be bound before this runs. The bound class comes before CartesianRegion because
// pybind11 writes signatures while def runs, and a class not yet bound would appear there under
// its C++ name.
void register_regions(py::module_& m) {
    register_region(m);
    register_cartesian_region_bound(m);
    register_cartesian_region(m);
}

}  // namespace tavrin::bindings
