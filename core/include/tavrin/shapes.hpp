// Collision shapes of the scene model.
//
// Conventions:
// - Units: metres. Every shape is given in its obstacle's frame (the obstacle's
//   origin); Box, Capsule and Cylinder are centred on it, Capsule and Cylinder
//   run along its z-axis.
// - Box, Capsule, Cylinder, Sphere, DepthMap and PointCloud are plain aggregates
//   without invariants; nothing is range-checked when they are built.
// - DepthMap: depths[i][j] is the depth at row i (along y) and column j (along x)
//   of an evenly spaced grid that spans x by y metres, centred on the origin;
//   depth runs along +z. Rows may differ in length while the value is only
//   stored; check_grid() throws for a ragged grid, and every consumer that reads
//   the grid (obstacle construction, collision assignment, the checker) calls it.
//   A depth map held by an obstacle refuses ragged depths from Python too.
// - Convex: a vertex set with triangles. The collision checker treats it as the
//   convex hull of its vertices; its bounding box is computed once at
//   construction (the vertices never change afterwards).
// - Convex::load_from_file reads Wavefront OBJ text: `v` vertices, `f` faces
//   (polygons are triangulated as a fan from their first corner, which is exact
//   for the convex faces of a convex mesh; a corner that repeats a vertex of
//   its face adds no triangle), indices 1-based or negative
//   (relative to the vertices read so far), corners as v, v/vt, v//vn or
//   v/vt/vn; a leading byte-order mark is skipped. Every `o` or `g`
//   statement starts a new Convex; a group without faces yields none. Each
//   Convex keeps only the vertices its faces use. Other statements (texture
//   coordinates, normals, materials, lines) are ignored.
//   The optional scale multiplies every coordinate. The file is read line by
//   line; only the statement being read is held.
// - MeshFile: one path gives the original, visual and collision reference to
//   the same file; two paths make the visual file the original. Only the
//   collision file is read (OBJ); the visual file is referenced for display.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "tavrin/export.hpp"

namespace tavrin {

//! A box of full width x, depth y and height z, centred on its origin.
struct Box {
    float x;
    float y;
    float z;
};

//! A cylinder with hemispherical ends; `length` is that of the cylinder part.
struct Capsule {
    float radius;
    float length;
};

struct Cylinder {
    float radius;
    float length;
};

struct Sphere {
    float radius;
};

struct TAVRIN_API DepthMap {
    std::vector<std::vector<double>> depths;
    float x;
    float y;
    float max_depth{100.0f};

    //! Throws TavrinError("depth_map", ...) naming the first row whose length
    //! differs from that of row 0.
    void check_grid() const { check_grid(depths); }
    static void check_grid(const std::vector<std::vector<double>>& depths);
};

struct PointCloud {
    std::vector<std::array<float, 3>> points;
    double resolution{0.01};
};

class TAVRIN_API Convex {
public:
    using Vertex = Eigen::Matrix<double, 3, 1, 0, 3, 1>;
    struct Triangle {
        std::array<std::size_t, 3> vertices;
    };

    Convex() = default;
    //! Throws TavrinError("convex", ...) for a triangle naming a missing vertex.
    Convex(const std::vector<std::array<float, 3>>& vertices,
           const std::vector<std::array<std::uint64_t, 3>>& triangles);
    Convex(std::vector<Vertex> vertices, std::vector<Triangle> triangles);

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<Triangle>& triangles() const { return triangles_; }

    //! Corners of the axis-aligned bounding box; zero for a mesh without vertices.
    std::array<double, 3> get_bounding_box_minimum() const;
    std::array<double, 3> get_bounding_box_maximum() const;

    //! The convex objects of an OBJ file, in file order. TavrinError("mesh", ...)
    //! naming the file (and line) when it cannot be read or is malformed.
    static std::vector<Convex> load_from_file(const std::filesystem::path& path,
                                              std::optional<float> scale = std::nullopt);

private:
    void validate_and_bound();

    std::vector<Vertex> vertices_;
    std::vector<Triangle> triangles_;
    Vertex minimum_{Vertex::Zero()};
    Vertex maximum_{Vertex::Zero()};
};

struct FileReference {
    std::filesystem::path path;
    std::optional<float> scale;  //!< deprecated: scale the file was loaded with
};

class TAVRIN_API MeshFile {
public:
    //! Loads `path` as the collision file (and references it for display).
    explicit MeshFile(const std::filesystem::path& path,
                      std::optional<float> scale = std::nullopt);
    //! References `visual_path` for display and loads `collision_path`.
    MeshFile(const std::filesystem::path& visual_path,
             const std::filesystem::path& collision_path,
             std::optional<float> scale = std::nullopt);

    FileReference original_reference;
    FileReference visual_reference;
    FileReference collision_reference;

    //! The convex parts loaded from the collision file (never empty).
    const std::vector<Convex>& convexes() const { return convexes_; }

    bool inside_project{false};

private:
    std::vector<Convex> convexes_;
};

}  // namespace tavrin
