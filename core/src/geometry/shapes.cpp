/*
 * Checks and stores the geometry handed to the library, turning malformed input into a TavrinError
 * instead of letting a bad index or ragged grid through. Both Convex constructors end in
 * validate_and_bound, which confirms the triangle indices and then computes the bounding box that
 * the two getters return. MeshFile gets its convexes from the collision path through
 * Convex::load_from_file, which opens the file and passes it to the OBJ reader; the visual path
 * goes only into the references.
 */
#include "tavrin/shapes.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "../io/input_file.hpp"
#include "obj_reader.hpp"
#include "tavrin/error.hpp"

namespace tavrin {

// Row 0 sets the width that the later rows must match, so an empty grid or a single row passes.
// Rows of 4, 4 and 3 values throw for row 2.
void DepthMap::check_grid(const std::vector<std::vector<double>>& depths) {
    for (std::size_t row = 1; row < depths.size(); ++row) {
        if (depths[row].size() != depths[0].size()) {
            throw TavrinError("depth_map", "row " + std::to_string(row) + " of the depth map has " +
                                               std::to_string(depths[row].size()) +
                                               " values, but row 0 has " +
                                               std::to_string(depths[0].size()));
        }
    }
}

Convex::Convex(const std::vector<std::array<float, 3>>& vertices,
               const std::vector<std::array<std::uint64_t, 3>>& triangles) {
    vertices_.reserve(vertices.size());
    for (const auto& v : vertices) vertices_.emplace_back(v[0], v[1], v[2]);
    triangles_.reserve(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const auto& tri = triangles[t];
        // The index is tested while it still has 64 bits. After the cast below, a 32-bit size_t
        // would turn 4294967296 into 0, and a wrong index would pass as a valid one.
        for (const std::uint64_t index : tri) {
            if (index >= vertices.size()) {
                throw TavrinError("convex", "triangle " + std::to_string(t) + " names vertex " +
                                                std::to_string(index) + ", but the mesh has " +
                                                std::to_string(vertices.size()) + " vertices");
            }
        }
        triangles_.push_back(Triangle{{static_cast<std::size_t>(tri[0]),
                                       static_cast<std::size_t>(tri[1]),
                                       static_cast<std::size_t>(tri[2])}});
    }
    validate_and_bound();
}

Convex::Convex(std::vector<Vertex> vertices, std::vector<Triangle> triangles)
    : vertices_(std::move(vertices)), triangles_(std::move(triangles)) {
    // The check reads the members, since the parameters have been moved from by now.
    validate_and_bound();
}

void Convex::validate_and_bound() {
    for (std::size_t t = 0; t < triangles_.size(); ++t) {
        // Valid indices end one below the vertex count: with 3 vertices, 2 passes and 3 throws.
        // The throw leaves the constructor, so no Convex with a bad index comes into being.
        for (const std::size_t index : triangles_[t].vertices) {
            if (index >= vertices_.size()) {
                throw TavrinError("convex", "triangle " + std::to_string(t) + " names vertex " +
                                                std::to_string(index) + ", but the mesh has " +
                                                std::to_string(vertices_.size()) + " vertices");
            }
        }
    }
    // A mesh without vertices has no triangles either, because any triangle would have thrown
    // above. It gets a zero box, as front() needs at least one element.
    if (vertices_.empty()) {
        minimum_.setZero();
        maximum_.setZero();
        return;
    }
    // Starting from a real vertex keeps the box tight: x values 2 and 5 give 2 to 5, where a start
    // at zero would give 0 to 5.
    minimum_ = vertices_.front();
    maximum_ = vertices_.front();
    for (const auto& v : vertices_) {
        minimum_ = minimum_.cwiseMin(v);
        maximum_ = maximum_.cwiseMax(v);
    }
}

std::array<double, 3> Convex::get_bounding_box_minimum() const {
    return {minimum_.x(), minimum_.y(), minimum_.z()};
}

std::array<double, 3> Convex::get_bounding_box_maximum() const {
    return {maximum_.x(), maximum_.y(), maximum_.z()};
}

std::vector<Convex> Convex::load_from_file(const std::filesystem::path& path,
                                           std::optional<float> scale) {
    io::InputFile in(path, "mesh", "mesh file ");
    return detail::read_obj(in, scale);
}

MeshFile::MeshFile(const std::filesystem::path& path, std::optional<float> scale)
    : MeshFile(path, path, scale) {}

MeshFile::MeshFile(const std::filesystem::path& visual_path,
                   const std::filesystem::path& collision_path, std::optional<float> scale)
    : original_reference{visual_path, scale},
      visual_reference{visual_path, scale},
      collision_reference{collision_path, scale},
      convexes_(Convex::load_from_file(collision_path, scale)) {
    // A file can be read without error and still yield no convex, so the empty result is refused
    // here.
    if (convexes_.empty()) {
        throw TavrinError("mesh",
                          "mesh file '" + collision_path.string() + "' holds no faces to collide with");
    }
}

}  // namespace tavrin
