// A depth map as a solid: over each grid sample's cell, the column from the
// measured depth to the map's maximum depth (the space hidden behind the
// measured surface, seen from the map's origin along +z). Sample (i, j) sits at
// x = -x/2 + j x / (columns - 1), y = -y/2 + i y / (rows - 1); its cell reaches
// halfway to the neighbouring samples, so the cells tile the x by y span
// exactly. Depths beyond the maximum depth (+infinity included) leave their
// cell empty. A pyramid of the least depth over 2 x 2 blocks lets a query skip
// every block whose column box the shape does not reach.
#pragma once

#include <vector>

#include "geom.hpp"

namespace tavrin::collision {

class DepthField {
public:
    //! `depths` rows along y, columns along x, in the map's own frame. Throws
    //! TavrinError for a ragged grid, a NaN or -infinity depth, or a span that
    //! is not positive.
    DepthField(const std::vector<std::vector<double>>& depths, double x, double y, double max_depth);

    //! `local`: a solid in the map's frame.
    bool touches(const Geom& local, double margin) const;
    const Aabb& bounds() const { return bounds_; }

private:
    struct Level {
        int rows, cols;
        std::vector<double> least;  //!< least depth of each block; +inf when empty
    };
    bool node_touches(const Geom& local, double margin, int level, int i, int j) const;
    double cell_x(int j, bool high) const;
    double cell_y(int i, bool high) const;

    int rows_{0}, cols_{0};
    double x_, y_, max_depth_;
    std::vector<Level> levels_;  //!< levels_[0] holds the samples
    Aabb bounds_;                //!< bounds of the occupied columns
};

}  // namespace tavrin::collision
