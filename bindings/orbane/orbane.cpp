/*
 * Puts the camera stream enum into the module first, then creates the Orbane class object and
 * passes that one object on, so that two further functions can add to it.
 */
#include "orbane/orbane.hpp"

namespace tavrin::bindings {

namespace {

constexpr const char* camera_stream_doc =
    "//! Stream types of a camera. !\n\n"
    "The `CameraStream` enum class defines the types of data streams a\n"
    "camera can provide. It is used to specify whether a camera stream is\n"
    "for capturing color images or depth information.";

}  // namespace

void register_camera_stream(py::module_& m) {
    py::enum_<tavrin::CameraStream>(m, "CameraStream", camera_stream_doc)
        .value("Color", tavrin::CameraStream::Color, "")
        .value("Depth", tavrin::CameraStream::Depth, "")
        .export_values();
}

void register_orbane_bindings(py::module_& m) {
    register_camera_stream(m);
    // Both calls below extend this one object; pybind11 refuses a second registration of the same
    // type.
    OrbaneClass orbane(m, "Orbane", "");
    register_orbane_actions(orbane);
    register_orbane_client(orbane);
}

}  // namespace tavrin::bindings
