// Python classes Intrinsics (owned by its Python object) and Camera (an
// Element shared between Python and the core).
//
// `Camera.intrinsics` reads as a view of the camera's own intrinsics that keeps
// the camera alive; its setter copies the six fields. Camera arguments are the
// shared holder: a Camera (or Python subclass) passes itself, None only where
// conversion is allowed (an empty camera pointer), nothing converts into one.
#include "planning/planning.hpp"

#include <sstream>
#include <string>

#include "tavrin/camera.hpp"
#include "tavrin/element.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::Camera;
using tavrin::Intrinsics;

constexpr const char* intrinsics_doc =
    "//! Intrinsics of a camera !\n\n"
    "Represents the intrinsic parameters of a camera, which include the\n"
    "focal lengths, optical center coordinates, and image dimensions.";
constexpr const char* focal_length_x_doc = "//! The focal length along the x-axis [px]";
constexpr const char* focal_length_y_doc = "//! The focal length along the y-axis [px]";
constexpr const char* optical_center_x_doc = "//! The x-coordinate of the optical center [px]";
constexpr const char* optical_center_y_doc = "//! The y-coordinate of the optical center [px]";
constexpr const char* width_doc = "//! The image width [px]";
constexpr const char* height_doc = "//! The image height [px]";
constexpr const char* load_from_file_doc = "//! Load an intrinsic calibration from a file";
constexpr const char* save_doc = "//! Save an intrinsic calibration to a file";

constexpr const char* camera_doc =
    "//! Camera element !\n\n"
    "The Camera class extends the Element class and includes parameters for\n"
    "the camera model and its intrinsic properties. The class allows for\n"
    "specifying the camera's model name, its intrinsics, and its position\n"
    "in 3D space.";
constexpr const char* camera_init_doc = "//! Default constructor.";
constexpr const char* model_doc = "//! The model name of the camera";
constexpr const char* camera_intrinsics_doc = "//! The camera intrinsics";

// Meant for reading, not for restoring a value: the stream keeps its default of six significant
// digits, so a focal length of 615.12345 prints as 615.123, and the image size is left out.
// Pickling carries the full values.
std::string intrinsics_repr(const Intrinsics& k) {
    std::ostringstream out;
    out << "<tavrin.Intrinsics fx=" << k.focal_length_x << " fy=" << k.focal_length_y
        << " cx=" << k.optical_center_x << " cy=" << k.optical_center_y << ">";
    return out.str();
}

// Returns a new array, so writing to it in Python does not change the intrinsics. The array is
// created in Fortran order to match Eigen, which allows one flat copy of nine doubles: row 0,
// column 2 sits at index 0 + 2 * 3 = 6 on both sides. With NumPy's usual row order the same copy
// would give the transposed matrix.
py::array_t<double> intrinsics_matrix(const Intrinsics& k) {
    const Eigen::Matrix3d matrix = k.as_matrix();  // column-major storage
    py::array_t<double, py::array::f_style> out({3, 3});
    std::copy(matrix.data(), matrix.data() + 9, out.mutable_data());
    return out;
}

// The position of each item is the pickle format. intrinsics_from_state reads by index, so a
// change of order or count here needs the same change there, and pickles already written would no
// longer fit.
py::tuple intrinsics_state(const Intrinsics& k) {
    return py::make_tuple(k.focal_length_x, k.focal_length_y, k.optical_center_x,
                          k.optical_center_y, k.width, k.height);
}

// Reading into locals fixes the order from item 0 to item 5; inside the constructor call, C++
// would leave the order of evaluation open.
Intrinsics intrinsics_from_state(const py::tuple& state) {
    const double fx = state_item<double>(state, 0);
    const double fy = state_item<double>(state, 1);
    const double cx = state_item<double>(state, 2);
    const double cy = state_item<double>(state, 3);
    const auto width = state_item<unsigned long>(state, 4);
    const auto height = state_item<unsigned long>(state, 5);
    return Intrinsics(fx, fy, cx, cy, width, height);
}

// Field is deduced from the member pointer, so the floating-point and the integer members can use
// the same template. The getter returns a copy of the number, while the setter writes into the
// object it is called on. Through the view that a camera hands out, `camera.intrinsics.fx = 600.0`
// therefore changes the camera itself.
template <typename Class, typename Field>
void def_field(Class& cls, const char* name, Field Intrinsics::*field, const char* doc) {
    cls.def_property(
        name, [field](const Intrinsics& k) { return k.*field; },
        [field](Intrinsics& k, Field value) { k.*field = value; }, doc);
}

void register_intrinsics(py::module_& m) {
    py::class_<Intrinsics> cls(m, "Intrinsics", intrinsics_doc);
    // Width and height are unsigned, so pybind11 rejects a negative number with a TypeError before
    // the constructor runs.
    cls.def(py::init<double, double, double, double, unsigned long, unsigned long>(),
            py::arg("focal_length_x"), py::arg("focal_length_y"), py::arg("optical_center_x"),
            py::arg("optical_center_y"), py::arg("width"), py::arg("height"));
    def_field(cls, "focal_length_x", &Intrinsics::focal_length_x, focal_length_x_doc);
    def_field(cls, "focal_length_y", &Intrinsics::focal_length_y, focal_length_y_doc);
    def_field(cls, "optical_center_x", &Intrinsics::optical_center_x, optical_center_x_doc);
    def_field(cls, "optical_center_y", &Intrinsics::optical_center_y, optical_center_y_doc);
    def_field(cls, "width", &Intrinsics::width, width_doc);
    def_field(cls, "height", &Intrinsics::height, height_doc);
    // The short names are bound to the same members as the long ones and hold nothing of their
    // own: after `k.fx = 600.0`, `k.focal_length_x` reads 600.0 too.
    def_field(cls, "fx", &Intrinsics::focal_length_x, focal_length_x_doc);
    def_field(cls, "fy", &Intrinsics::focal_length_y, focal_length_y_doc);
    def_field(cls, "cx", &Intrinsics::optical_center_x, optical_center_x_doc);
    def_field(cls, "cy", &Intrinsics::optical_center_y, optical_center_y_doc);
    cls.def_static("load_from_file", &Intrinsics::load_from_file, py::arg("file"),
                   load_from_file_doc);
    cls.def("save", &Intrinsics::save, py::arg("file"), save_doc);
    cls.def("as_matrix", &intrinsics_matrix);
    def_pickle(cls, &intrinsics_state, &intrinsics_from_state);
    cls.def("__repr__", &intrinsics_repr);
}

void register_camera(py::module_& m) {
    // Element is named as the base, so it must be registered before this runs; otherwise pybind11
    // throws for an unknown base type and the import fails.
    py::class_<Camera, Element, std::shared_ptr<Camera>> cls(m, "Camera", camera_doc);
    // Model and name are both strings and the model comes first, so swapped positional arguments
    // are not caught by their types.
    cls.def(py::init<const std::string&, const std::string&, const Frame&, const Intrinsics&>(),
            py::arg("model"), py::arg("name"), py::arg("origin"), py::arg("intrinsics"),
            camera_init_doc);
    cls.def_readwrite("model", &Camera::model, model_doc);
    // def_readwrite: the getter refers into the camera (reference_internal),
    // the setter assigns the whole value.
    cls.def_readwrite("intrinsics", &Camera::intrinsics, camera_intrinsics_doc);
}

}  // namespace

// Intrinsics goes first so that the signature of the Camera constructor shows its Python name.
void register_cameras(py::module_& m) {
    register_intrinsics(m);
    register_camera(m);
}

}  // namespace tavrin::bindings
