/*
 * Creates the exceptions submodule, registers both library errors in it and publishes the base one
 * on the main module as well.
 */
#include "module/module.hpp"

#include "tavrin/error.hpp"

namespace tavrin::bindings {

void register_exceptions(py::module_& m) {
    py::module_ exceptions =
        m.def_submodule("exceptions", "Exceptions sub-module of the Tavrin Library.");
    py::register_exception<tavrin::TavrinError>(exceptions, "TavrinError", PyExc_Exception);
    // The base must be registered first, since its attribute is read here as the Python parent.
    py::register_exception<tavrin::TavrinLoadProjectError>(
        exceptions, "TavrinLoadProjectError", exceptions.attr("TavrinError"));
    m.attr("TavrinError") = exceptions.attr("TavrinError");
}

}  // namespace tavrin::bindings
