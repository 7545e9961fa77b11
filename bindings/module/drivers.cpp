// The `drivers` submodule: names of the robot driver types, the classes of the
// installed driver packages, and the choice of a driver by type.
//
// Driver packages are optional Python packages imported by their fixed names;
// nothing here calls into them. TAVRIN_SIMULATED ("true" or "on", any letter
// case) is read at every call of load_robot_driver and then selects the
// simulated driver whatever type is asked for.
#include "module/module.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

namespace tavrin::bindings {

namespace {

//! The driver-type names; a class of texts, not an enumeration.
struct RobotDriverType {
    static constexpr const char* ABB = "abb";
    static constexpr const char* ABBIRC5 = "abb_irc5";
    static constexpr const char* ABBOmniCore = "abb_omnicore";
    static constexpr const char* Doosan = "doosan";
    static constexpr const char* Fanuc = "fanuc";
    static constexpr const char* Simulated = "simulated";
    static constexpr const char* Universal = "universal";
    static constexpr const char* Yaskawa = "yaskawa";
};

constexpr const char* drivers_doc = "Drivers sub-module of the Tavrin Motion Library.";
constexpr const char* robot_driver_type_doc = "Enumeration of available robot driver types.";

//! One driver package and its driver class.
struct DriverPackage {
    const char* package;
    const char* driver_class;
};

constexpr DriverPackage driver_packages[] = {
    {"tavrin_driver_abb", "ABBDriver"},
    {"tavrin_driver_doosan", "DoosanDriver"},
    {"tavrin_driver_fanuc", "FanucDriver"},
    {"tavrin_driver_simulated", "SimulatedDriver"},
    {"tavrin_driver_universal", "UniversalDriver"},
    {"tavrin_driver_yaskawa", "YaskawaDriver"},
};

constexpr const char* simulated_package = "tavrin_driver_simulated";
constexpr const char* simulated_driver = "SimulatedDriver";

//! What load_robot_driver picks for a type: package, driver class, and the
//! controller kind nested in that class (or none).
struct DriverChoice {
    const char* type;
    const char* package;
    const char* driver_class;
    const char* nested;
};

constexpr DriverChoice driver_choices[] = {
    {RobotDriverType::ABB, "tavrin_driver_abb", "ABBDriver", nullptr},
    {RobotDriverType::ABBIRC5, "tavrin_driver_abb", "ABBDriver", "IRC5"},
    {RobotDriverType::ABBOmniCore, "tavrin_driver_abb", "ABBDriver", "OmniCore"},
    {RobotDriverType::Doosan, "tavrin_driver_doosan", "DoosanDriver", nullptr},
    {RobotDriverType::Fanuc, "tavrin_driver_fanuc", "FanucDriver", nullptr},
    {RobotDriverType::Universal, "tavrin_driver_universal", "UniversalDriver", nullptr},
    {RobotDriverType::Yaskawa, "tavrin_driver_yaskawa", "YaskawaDriver", nullptr},
};

constexpr DriverChoice simulated_choice = {RobotDriverType::Simulated, simulated_package,
                                           simulated_driver, nullptr};

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

//! `value` equals the lower-case `keyword`, ignoring ASCII letter case only.
bool equals_ignoring_case(const char* value, const char* keyword) {
    const std::size_t length = std::strlen(keyword);
    if (std::strlen(value) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_lower(value[i]) != keyword[i]) return false;
    }
    return true;
}

bool simulation_forced() {
    const char* value = std::getenv("TAVRIN_SIMULATED");
    return value != nullptr &&
           (equals_ignoring_case(value, "true") || equals_ignoring_case(value, "on"));
}

const DriverChoice& choose_driver(const std::string& type) {
    for (const auto& choice : driver_choices) {
        if (type == choice.type) return choice;
    }
    return simulated_choice;
}

using DriverTuple = std::tuple<py::object, py::object, py::object>;

DriverTuple load_robot_driver(const std::string& type) {
    const DriverChoice& choice = simulation_forced() ? simulated_choice : choose_driver(type);
    py::module_ package = py::module_::import(choice.package);
    py::object status = package.attr("ControllerStatus");
    py::object result = package.attr("Result");
    py::object driver = package.attr(choice.driver_class);
    if (choice.nested != nullptr) driver = driver.attr(choice.nested);
    return {status, result, driver};
}

//! Copies the package's classes into `drivers`, in order, up to the first one
//! that fails; a package that is missing or broken is passed over.
void reexport_package(py::module_& drivers, const DriverPackage& entry) {
    try {
        py::module_ package = py::module_::import(entry.package);
        for (const char* name : {"ControllerStatus", "FutureResult", "Result", entry.driver_class}) {
            drivers.attr(name) = package.attr(name);
        }
    } catch (py::error_already_set&) {
        // The Python error was taken out of the interpreter with the exception
        // and is dropped with it.
    }
}

template <typename Class>
void def_driver_type(Class& cls, const char* name, const char* value) {
    cls.def_property_readonly_static(name, [value](const py::object&) { return py::str(value); });
}

}  // namespace

void register_drivers_submodule(py::module_& m) {
    py::module_ drivers = m.def_submodule("drivers", drivers_doc);

    py::class_<RobotDriverType> cls(drivers, "RobotDriverType", robot_driver_type_doc);
    def_driver_type(cls, "ABB", RobotDriverType::ABB);
    def_driver_type(cls, "ABBIRC5", RobotDriverType::ABBIRC5);
    def_driver_type(cls, "ABBOmniCore", RobotDriverType::ABBOmniCore);
    def_driver_type(cls, "Doosan", RobotDriverType::Doosan);
    def_driver_type(cls, "Fanuc", RobotDriverType::Fanuc);
    def_driver_type(cls, "Simulated", RobotDriverType::Simulated);
    def_driver_type(cls, "Universal", RobotDriverType::Universal);
    def_driver_type(cls, "Yaskawa", RobotDriverType::Yaskawa);

    for (const auto& entry : driver_packages) {
        reexport_package(drivers, entry);
    }

    drivers.def("load_robot_driver", &load_robot_driver, py::arg("type"));
}

}  // namespace tavrin::bindings
