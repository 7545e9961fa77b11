// Python class Frame: a rigid transformation, owned by its Python object.
//
// The product, the inverse, the rotation part, the translation and the
// quaternion are computed here straight from the 16 stored values (column-major
// Eigen isometry storage: value 4c + r is row r, column c); everything else
// calls the core. A frame is a value: no member changes a frame in place.
// Choice: frames have no value equality (identity only), like the core.
#include "geometry/geometry.hpp"

#include <charconv>
#include <string>

#include "tavrin/error.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::Frame;

// Makes a rigid transform available to Python as a value that is built once and then only read.
// register_frame ties the doc strings below to functions that either forward to the core or work
// on the raw storage. Those that return a new transform fill the upper three rows of a fresh
// isometry and close it with set_last_row, leaving their operands untouched. Pickling goes through
// a pair of functions that must agree on the layout of the state.
constexpr const char* frame_doc =
    "//! Represents a transformation or pose in 3D Cartesian space. !\n\n"
    "Encapsulates translation and rotation in a unified manner for 3D\n"
    "poses.";

constexpr const char* translational_distance_doc =
    "//! Calculate the Euclidean distance between two Frames' positions. !\n\n"
    "Parameter ``other``:\n"
    "    The other Frame to compare against.\n\n"
    "Returns:\n"
    "    double The Euclidean distance.";

constexpr const char* angular_distance_doc =
    "//! Calculate the angular distance between two Frames' orientations. !\n\n"
    "Parameter ``other``:\n"
    "    The other Frame to compare against.\n\n"
    "Returns:\n"
    "    double The angular distance.";

constexpr const char* interpolate_doc =
    "//! Interpolate between this Frame and another Frame. !\n\n"
    "Parameter ``t``:\n"
    "    The interpolation parameter (0.0 to 1.0).\n\n"
    "Parameter ``other``:\n"
    "    The other Frame to interpolate towards.\n\n"
    "Returns:\n"
    "    Frame The interpolated Frame.";

constexpr const char* identity_doc =
    "//! Get the identity transformation. !\n\n"
    "Returns:\n"
    "    Frame The identity Frame.";

constexpr const char* from_matrix_doc =
    "//! Create a Frame from a matrix. !\n\n"
    "Parameter ``data``:\n"
    "    A 16-element array representing a 4x4 matrix.\n\n"
    "Returns:\n"
    "    Frame The Frame constructed from the matrix.";

constexpr const char* from_translation_doc =
    "//! Create a Frame from translation values. !\n\n"
    "Parameter ``x``:\n"
    "    The x translation.\n\n"
    "Parameter ``y``:\n"
    "    The y translation.\n\n"
    "Parameter ``z``:\n"
    "    The z translation.\n\n"
    "Returns:\n"
    "    Frame The Frame with the specified translation.";

constexpr const char* from_quaternion_doc =
    "//! Create a Frame from quaternion values. !\n\n"
    "Parameter ``x``:\n"
    "    The x component of the quaternion.\n\n"
    "Parameter ``y``:\n"
    "    The y component of the quaternion.\n\n"
    "Parameter ``z``:\n"
    "    The z component of the quaternion.\n\n"
    "Parameter ``qw``:\n"
    "    The scalar component of the quaternion.\n\n"
    "Parameter ``qx``:\n"
    "    The x component of the quaternion.\n\n"
    "Parameter ``qy``:\n"
    "    The y component of the quaternion.\n\n"
    "Parameter ``qz``:\n"
    "    The z component of the quaternion.\n\n"
    "Returns:\n"
    "    Frame The Frame with the specified quaternion.";

constexpr const char* from_euler_doc =
    "//! Create a Frame from Euler angles. !\n\n"
    "Parameter ``x``:\n"
    "    The x translation.\n\n"
    "Parameter ``y``:\n"
    "    The y translation.\n\n"
    "Parameter ``z``:\n"
    "    The z translation.\n\n"
    "Parameter ``a``:\n"
    "    The rotation angle around the x-axis.\n\n"
    "Parameter ``b``:\n"
    "    The rotation angle around the y-axis.\n\n"
    "Parameter ``c``:\n"
    "    The rotation angle around the z-axis.\n\n"
    "Returns:\n"
    "    Frame The Frame with the specified translation and Euler angles.";

constexpr const char* from_two_vectors_doc =
    "//! Create a Frame representing a rotation that brings two vectors\n"
    "into alignment. !\n\n"
    "Parameter ``v1``:\n"
    "    The first vector.\n\n"
    "Parameter ``v2``:\n"
    "    The second vector.\n\n"
    "Returns:\n"
    "    Frame The Frame with the rotation between the two vectors.";

constexpr const char* matrix_doc =
    "//! Convert the Frame to a 4x4 matrix. !\n\n"
    "Returns:\n"
    "    std::array<double, 16> The Frame as a 4x4 matrix.";

constexpr const char* euler_doc =
    "//! Convert the Frame to Euler angles and translation. !\n\n"
    "Returns:\n"
    "    std::array<double, 6> The Frame as Euler angles and translation.";

//! Keyword constructor: Euler angles and a non-identity quaternion exclude
//! each other; IEEE comparisons, so NaN counts as given and -0.0 as zero.
Frame make_frame(double x, double y, double z, double a, double b, double c, double qw,
                 double qx, double qy, double qz) {
    // "Given" means "differs from the default", so these constants must match the defaults in
    // register_frame. With a = 0.1 and qw = 1 the angles win; a = 0.1 with qz = 1 throws.
    const bool euler = a != 0.0 || b != 0.0 || c != 0.0;
    const bool quaternion = qw != 1.0 || qx != 0.0 || qy != 0.0 || qz != 0.0;
    if (euler && quaternion) {
        throw tavrin::TavrinError("frame", "Euler angles and quaternion input is conflicting.");
    }
    if (euler) {
        return Frame::from_euler(x, y, z, a, b, c);
    }
    // Also serves calls without any rotation: the default (1, 0, 0, 0) is the identity, which
    // leaves a pure translation.
    return Frame::from_quaternion(x, y, z, qw, qx, qy, qz);
}

//! The last row (0, 0, 0, 1) of a frame built here.
inline void set_last_row(double* o) {
    // Index 4c + 3 is the bottom row of column c, hence the stride of four.
    o[3] = 0.0;
    o[7] = 0.0;
    o[11] = 0.0;
    o[15] = 1.0;
}

//! R = R1 R2, t = R1 t2 + t1; reads only the top three rows.
Frame multiply(const Frame& lhs, const Frame& rhs) {
    const double* p = lhs.data();
    const double* q = rhs.data();
    Eigen::Isometry3d out;
    double* o = out.data();
    // Runs over four columns, so the pass with c = 3 puts R1 t2 into the translation slots and t1
    // is added afterwards. For a quarter turn about z with t1 = (1, 0, 0) and t2 = (1, 0, 0), the
    // loop leaves (0, 1, 0) and the sum is (1, 1, 0).
    for (int c = 0; c < 4; ++c) {
        const double q0 = q[4 * c];
        const double q1 = q[4 * c + 1];
        const double q2 = q[4 * c + 2];
        for (int r = 0; r < 3; ++r) {
            o[4 * c + r] = p[r] * q0 + p[4 + r] * q1 + p[8 + r] * q2;
        }
    }
    o[12] += p[12];
    o[13] += p[13];
    o[14] += p[14];
    set_last_row(o);
    return Frame(out);
}

//! Rigid inverse: R' = R^T, t' = -R^T t (R is taken as orthonormal).
Frame invert(const Frame& f) {
    const double* p = f.data();
    Eigen::Isometry3d out;
    double* o = out.data();
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            // Swapping r and c in the source index is the transpose.
            o[4 * c + r] = p[4 * r + c];
        }
    }
    for (int r = 0; r < 3; ++r) {
        // Row r of the transposed rotation is column r of the original, which lies contiguously
        // from 4r. A quarter turn about z with t = (1, 0, 0) gives (0, 1, 0).
        o[12 + r] = -(p[4 * r] * p[12] + p[4 * r + 1] * p[13] + p[4 * r + 2] * p[14]);
    }
    set_last_row(o);
    return Frame(out);
}

//! The rotation block with a zero translation.
Frame rotation_part(const Frame& f) {
    const double* p = f.data();
    Eigen::Isometry3d out;
    double* o = out.data();
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            o[4 * c + r] = p[4 * c + r];
        }
    }
    // A default-built isometry leaves its translation unset, so the zeros have to be written.
    o[12] = 0.0;
    o[13] = 0.0;
    o[14] = 0.0;
    set_last_row(o);
    return Frame(out);
}

//! Rotation block to [w, x, y, z] (the classic trace / largest-diagonal
//! method), without normalisation or change of sign.
std::array<double, 4> quaternion_of(const Frame& f) {
    const double* p = f.data();
    // Lets the formulas below use row and column as in the textbook, over column-major storage.
    const auto m = [p](int r, int c) { return p[4 * c + r]; };
    std::array<double, 4> out{};
    const double tr = m(0, 0) + m(1, 1) + m(2, 2);
    // For a rotation the trace is 4w² - 1, so a positive one means |w| > 0.5 and s = 2w exceeds 1,
    // which keeps the division accurate. The identity has trace 3, giving s = 2, h = 0.25 and the
    // result (1, 0, 0, 0).
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0);
        const double h = 0.5 / s;
        out[0] = 0.5 * s;
        out[1] = (m(2, 1) - m(1, 2)) * h;
        out[2] = (m(0, 2) - m(2, 0)) * h;
        out[3] = (m(1, 0) - m(0, 1)) * h;
    } else {
        // Here w may be zero, so the largest of x, y and z takes the role of divisor; on a tie the
        // lower index stays. A half turn about z has diagonal (-1, -1, 1): i becomes 2, s is 2 and
        // the result is (0, 0, 0, 1).
        int i = 0;
        if (m(1, 1) > m(0, 0)) i = 1;
        if (m(2, 2) > m(i, i)) i = 2;
        // j and k follow i cyclically, which keeps the sign of the differences right: i = 0 gives
        // m(2, 1) - m(1, 2), the same term as for x above.
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const double s = std::sqrt(m(i, i) - m(j, j) - m(k, k) + 1.0);
        const double h = 0.5 / s;
        // This component comes out positive, so w can be negative here, unlike in the first
        // branch.
        out[1 + i] = 0.5 * s;
        out[0] = (m(k, j) - m(j, k)) * h;
        out[1 + j] = (m(j, i) + m(i, j)) * h;
        out[1 + k] = (m(k, i) + m(i, k)) * h;
    }
    return out;
}

//! "%.4f" as in the "C" locale, whatever locale the process has set
//! (a decimal comma would change the text form).
void append_fixed(std::string& text, double value) {
    // The largest double takes 309 digits before the point.
    char buffer[400];
    // Sign, 309 digits, point and four decimals make 315 characters, so the buffer suffices and
    // the error code needs no test. No terminator is written; result.ptr marks the end.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    text.append(buffer, result.ptr);
}

// The values 0 to 2 are printed as position and 3 to 5 as orientation; index 3 closes the first
// list instead of adding a comma. A translation of (1, 2, 3) starts "<tavrin.Frame with
// position=[1.0000, 2.0000, 3.0000]".
std::string frame_repr(const Frame& f) {
    const auto e = f.to_euler();
    std::string text = "<tavrin.Frame with position=[";
    for (int i = 0; i < 6; ++i) {
        if (i == 3) text += "], orientation=[";
        else if (i > 0) text += ", ";
        append_fixed(text, e[static_cast<std::size_t>(i)]);
    }
    text += "]>";
    return text;
}

// Returns a fresh row-major array, filled in the order in which to_matrix delivers its values.
// Writing to it in Python does not change the frame.
py::array_t<double> frame_array(const Frame& f) {
    const auto values = f.to_matrix();
    py::array_t<double> out({py::ssize_t{4}, py::ssize_t{4}});
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// The state is a tuple with one item, a list of 16 floats. Python floats are doubles, so no digits
// are lost.
py::tuple frame_state(const Frame& f) {
    const auto values = f.to_matrix();
    py::list data(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        data[i] = py::float_(values[i]);
    }
    return py::make_tuple(std::move(data));
}

// Reads item 0 back as exactly 16 numbers; a change to frame_state needs the same change here.
Frame frame_from_state(const py::tuple& state) {
    return Frame::from_matrix(state_item<std::array<double, 16>>(state, 0));
}

}  // namespace

void register_frame(py::module_& m) {
    py::class_<Frame> cls(m, "Frame", frame_doc);

    // Keyword-only, so Frame(1, 2, 3) raises TypeError and positions cannot be mistaken for
    // angles. All arguments default to the identity.
    cls.def(py::init(&make_frame), py::kw_only(), py::arg("x") = 0.0, py::arg("y") = 0.0,
            py::arg("z") = 0.0, py::arg("a") = 0.0, py::arg("b") = 0.0, py::arg("c") = 0.0,
            py::arg("qw") = 1.0, py::arg("qx") = 0.0, py::arg("qy") = 0.0, py::arg("qz") = 0.0);

    // A plain method, not an operator: a non-frame operand raises TypeError
    // instead of handing over to a reflected product.
    cls.def("__mul__", &multiply);
    cls.def("inverse", &invert);
    cls.def("translational_distance", &Frame::translational_distance, py::arg("other"),
            translational_distance_doc);
    cls.def("angular_distance", &Frame::angular_distance, py::arg("other"),
            angular_distance_doc);
    // Here t comes before other, which matters to positional callers.
    cls.def("interpolate", &Frame::interpolate, py::arg("t"), py::arg("other"), interpolate_doc);

    cls.def_static("Identity", &Frame::Identity, identity_doc);
    cls.def_static("from_matrix", &Frame::from_matrix, py::arg("data"), from_matrix_doc);
    cls.def_static("from_translation", &Frame::from_translation, py::arg("x"), py::arg("y"),
                   py::arg("z"), from_translation_doc);
    // The scalar part qw comes before qx, qy and qz, the same order in which the quaternion
    // property returns them.
    cls.def_static("from_quaternion", &Frame::from_quaternion, py::arg("x"), py::arg("y"),
                   py::arg("z"), py::arg("qw"), py::arg("qx"), py::arg("qy"), py::arg("qz"),
                   from_quaternion_doc);
    cls.def_static("from_euler", &Frame::from_euler, py::arg("x"), py::arg("y"), py::arg("z"),
                   py::arg("a"), py::arg("b"), py::arg("c"), from_euler_doc);
    cls.def_static("from_two_vectors", &Frame::from_two_vectors, py::arg("v1"), py::arg("v2"),
                   from_two_vectors_doc);

    // Converts into a new flat list of 16 values, whereas array gives the 4x4 NumPy form.
    cls.def_property_readonly("matrix", &Frame::to_matrix, matrix_doc);
    cls.def_property_readonly("array", &frame_array);
    cls.def_property_readonly("euler", &Frame::to_euler, euler_doc);
    cls.def_property_readonly("translation", [](const Frame& f) {
        const double* p = f.data();
        // Column 3 starts at index 4 * 3 = 12; the three numbers are copied out.
        return std::array<double, 3>{p[12], p[13], p[14]};
    });
    cls.def_property_readonly("quaternion", &quaternion_of);
    cls.def_property_readonly("rotation", &rotation_part);

    // Python's copy module uses the same pickle support, so copying a frame also passes through
    // these two functions.
    cls.def(py::pickle(&frame_state, &frame_from_state));
    cls.def("__repr__", &frame_repr);
}

}  // namespace tavrin::bindings
