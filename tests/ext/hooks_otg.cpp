// Hooks into the trajectory generator: one call per input, the result as a
// small class (or the PlanningError), and a timing loop for the benchmark.
#include <chrono>

#include "hooks.hpp"
#include "module/conventions.hpp"

#include "tavrin/otg.hpp"

namespace py = pybind11;

namespace {

namespace otg = tavrin::otg;
using Values = std::vector<double>;

// Runs otg::calculate for Python in two ways. otg_plan collects its arguments into an Input
// through make_input and passes it to plan, which returns the result or the error as an object.
// otg_time_loop refills one Input from array rows and times each call. add_otg_hooks binds both
// functions and the result class; the static object at the end only queues it, and it runs when
// the extension module is initialised.
otg::Input make_input(Values p0, Values v0, Values a0, Values pf, Values vf, Values af, Values vmax, Values amax,
                      Values jmax, std::uint32_t control, std::uint32_t sync, std::uint32_t discretization,
                      double delta_time, std::optional<double> minimum_duration,
                      std::vector<Values> intermediate, Values min_position, Values max_position) {
    otg::Input in;
    // The vectors arrive by value, so they are moved into the Input without a second copy.
    in.current_position = std::move(p0);
    in.current_velocity = std::move(v0);
    in.current_acceleration = std::move(a0);
    in.target_position = std::move(pf);
    in.target_velocity = std::move(vf);
    in.target_acceleration = std::move(af);
    in.max_velocity = std::move(vmax);
    in.max_acceleration = std::move(amax);
    in.max_jerk = std::move(jmax);
    // The three modes come as plain numbers and the casts check no range, so callers must pass the
    // number of an existing enumerator.
    in.control_interface = static_cast<otg::ControlInterface>(control);
    in.synchronization = static_cast<otg::Synchronization>(sync);
    in.duration_discretization = static_cast<otg::DurationDiscretization>(discretization);
    in.delta_time = delta_time;
    in.minimum_duration = minimum_duration;
    in.intermediate_positions = std::move(intermediate);
    in.min_position = std::move(min_position);
    in.max_position = std::move(max_position);
    return in;
}

// A failed calculation is returned as a converted error object, not raised, so Python tells the
// two outcomes apart by the type it gets.
py::object plan(const otg::Input& in) {
    auto result = otg::calculate(in);
    if (!result) return py::cast(result.error());
    return py::cast(std::move(*result));
}

//! Solves problem k of row-major (count x dofs) arrays; durations and the
//! time of each call in nanoseconds.
py::tuple time_loop(py::array_t<double> p0, py::array_t<double> v0, py::array_t<double> a0, py::array_t<double> pf,
                    py::array_t<double> vf, py::array_t<double> af, Values vmax, Values amax, Values jmax,
                    std::uint32_t sync) {
    // Count and dofs come from p0 alone. The other five arrays must be at least as large in both
    // dimensions, because the element access in row checks no indices.
    const auto count = static_cast<std::size_t>(p0.shape(0));
    const auto dofs = static_cast<std::size_t>(p0.shape(1));
    py::array_t<double> durations(count), nanoseconds(count);
    auto d = durations.mutable_unchecked<1>();
    auto ns = nanoseconds.mutable_unchecked<1>();
    // One Input serves all problems: the limits and the mode are set once, and only the six state
    // vectors change per row.
    otg::Input in;
    in.max_velocity = vmax;
    in.max_acceleration = amax;
    in.max_jerk = jmax;
    in.synchronization = static_cast<otg::Synchronization>(sync);
    // Copies row k of a into out. The resize matters for the first problem only; later ones find
    // the vector at its size and reuse its memory.
    auto row = [&](const py::array_t<double>& a, std::size_t k, Values& out) {
        auto r = a.unchecked<2>();
        out.resize(dofs);
        for (std::size_t i = 0; i < dofs; ++i) out[i] = r(k, i);
    };
    for (std::size_t k = 0; k < count; ++k) {
        row(p0, k, in.current_position);
        row(v0, k, in.current_velocity);
        row(a0, k, in.current_acceleration);
        row(pf, k, in.target_position);
        row(vf, k, in.target_velocity);
        row(af, k, in.target_acceleration);
        // The clock brackets the calculation alone; copying the rows and storing the results stay
        // outside the measured time.
        const auto begin = std::chrono::steady_clock::now();
        auto result = otg::calculate(in);
        const auto end = std::chrono::steady_clock::now();
        // A duration of -1.0 marks a problem without a solution. Its time is recorded all the
        // same, so both arrays keep one entry per problem.
        d(k) = result ? result->duration : -1.0;
        ns(k) = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count());
    }
    return py::make_tuple(durations, nanoseconds);
}

void add_otg_hooks(py::module_& m) {
    // The class must be registered before otg_plan is called, since plan can convert a Result to
    // Python only once its type is known.
    py::class_<otg::Result>(m, "OtgResult")
        .def_readonly("duration", &otg::Result::duration)
        .def_readonly("independent_min_durations", &otg::Result::independent_min_durations)
        .def_property_readonly("section_durations",
                               [](const otg::Result& r) {
                                   // The list is built anew at each access, so changing it in
                                   // Python does not alter the result.
                                   Values out;
                                   for (const auto& s : r.sections) out.push_back(s.duration);
                                   return out;
                               })
        .def_property_readonly("profile_durations",
                               [](const otg::Result& r) {
                                   // The outer index is the section and the inner one the profile:
                                   // two sections of seven profiles each give two lists of seven
                                   // durations.
                                   std::vector<Values> out;
                                   for (const auto& s : r.sections) {
                                       Values row;
                                       for (const auto& p : s.profiles) row.push_back(p.duration());
                                       out.push_back(row);
                                   }
                                   return out;
                               })
        .def_property_readonly("jerks",
                               [](const otg::Result& r) {
                                   // One level deeper than profile_durations: section, then
                                   // profile, then the entries of that profile's j, copied into a
                                   // list.
                                   std::vector<std::vector<Values>> out;
                                   for (const auto& s : r.sections) {
                                       std::vector<Values> row;
                                       for (const auto& p : s.profiles) row.emplace_back(p.j.begin(), p.j.end());
                                       out.push_back(row);
                                   }
                                   return out;
                               })
        .def("at_time",
             [](const otg::Result& r, double t) {
                 // The state is taken apart into a plain tuple, in the order position, velocity,
                 // acceleration.
                 const tavrin::State s = r.at_time(t);
                 return py::make_tuple(s.position, s.velocity, s.acceleration);
             },
             py::arg("time"))
        .def("sample", &otg::Result::sample, py::arg("delta_time"));

    // The py::arg names below match the lambda's parameters by position only, so a parameter added
    // or moved in one list must be moved in the other and in the make_input call. Left out, the
    // modes are 0, 1 and 0, the time step is 0.001, there is no minimum duration, and the
    // intermediate positions and position limits are empty.
    m.def(
        "otg_plan",
        [](Values p0, Values v0, Values a0, Values pf, Values vf, Values af, Values vmax, Values amax, Values jmax,
           std::uint32_t control, std::uint32_t sync, std::uint32_t discretization, double delta_time,
           std::optional<double> minimum_duration, std::vector<Values> intermediate, Values min_position,
           Values max_position) {
            const otg::Input in = make_input(std::move(p0), std::move(v0), std::move(a0), std::move(pf), std::move(vf),
                                             std::move(af), std::move(vmax), std::move(amax), std::move(jmax),
                                             control, sync, discretization, delta_time, minimum_duration,
                                             std::move(intermediate), std::move(min_position),
                                             std::move(max_position));
            return plan(in);
        },
        py::arg("current_position"), py::arg("current_velocity"), py::arg("current_acceleration"),
        py::arg("target_position"), py::arg("target_velocity"), py::arg("target_acceleration"),
        py::arg("max_velocity"), py::arg("max_acceleration"), py::arg("max_jerk"), py::arg("control_interface") = 0,
        py::arg("synchronization") = 1, py::arg("duration_discretization") = 0, py::arg("delta_time") = 0.001,
        py::arg("minimum_duration") = py::none(), py::arg("intermediate_positions") = std::vector<Values>{},
        py::arg("min_position") = Values{}, py::arg("max_position") = Values{});

    // The array parameters also accept nested lists or other number types, which pybind11 converts
    // to arrays of double before time_loop starts, so this conversion is not part of the measured
    // times.
    m.def("otg_time_loop", &time_loop, py::arg("current_position"), py::arg("current_velocity"),
          py::arg("current_acceleration"), py::arg("target_position"), py::arg("target_velocity"),
          py::arg("target_acceleration"), py::arg("max_velocity"), py::arg("max_acceleration"), py::arg("max_jerk"),
          py::arg("synchronization") = 1);
}

const tavrin_testhooks::TestHooks otg_hooks(&add_otg_hooks);

}  // namespace
