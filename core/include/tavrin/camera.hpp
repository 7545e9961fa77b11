// Cameras of a scene: the intrinsic calibration and the camera element.
//
// Conventions:
// - Intrinsics are in pixels: focal lengths fx, fy, optical centre cx, cy,
//   image width and height.
// - as_matrix() is the pinhole camera matrix [[fx, 0, cx], [0, fy, cy],
//   [0, 0, 1]].
// - Files: the JSON form of docs/intrinsics-json.md. save() writes atomically
//   (a temporary file in the same folder, renamed over the target) and refuses
//   values that are not finite; load_from_file() reads regular files only, up
//   to the loaders' size limit, and throws TavrinError("intrinsics", ...) naming the file and
//   the field at fault.
// - A Camera is an Element without virtual members, so its element part sits
//   at the start of the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <Eigen/Core>

#include "tavrin/element.hpp"
#include "tavrin/export.hpp"
#include "tavrin/frame.hpp"

namespace tavrin {

struct TAVRIN_API Intrinsics {
    double focal_length_x{0.0};
    double focal_length_y{0.0};
    double optical_center_x{0.0};
    double optical_center_y{0.0};
    std::uint64_t width{0};
    std::uint64_t height{0};

    Intrinsics() = default;
    Intrinsics(double focal_length_x, double focal_length_y, double optical_center_x,
               double optical_center_y, unsigned long width, unsigned long height);

    //! The pinhole camera matrix (see the header comment).
    Eigen::Matrix3d as_matrix() const;

    static Intrinsics load_from_file(const std::filesystem::path& file);
    void save(const std::filesystem::path& file) const;
};

struct TAVRIN_API Camera : Element {
    //! The model name of the camera.
    std::string model;
    Intrinsics intrinsics;

    Camera() = default;
    Camera(const std::string& model, const std::string& name, const Frame& origin,
           const Intrinsics& intrinsics);
};

}  // namespace tavrin
