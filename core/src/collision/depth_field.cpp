#include "depth_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "narrow_phase.hpp"
#include "tavrin/error.hpp"
#include "tavrin/shapes.hpp"

namespace tavrin::collision {

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}

DepthField::DepthField(const std::vector<std::vector<double>>& depths, double x, double y, double max_depth)
    : x_(x), y_(y), max_depth_(max_depth) {
    DepthMap::check_grid(depths);
    if (!(x > 0.0 && y > 0.0 && std::isfinite(x) && std::isfinite(y))) {
        throw TavrinError("collision", "depth map spans " + std::to_string(x) + " by " + std::to_string(y) +
                                           " m; both must be positive and finite");
    }
    if (std::isnan(max_depth)) throw TavrinError("collision", "depth map has a maximum depth that is NaN");
    rows_ = static_cast<int>(depths.size());
    cols_ = rows_ > 0 ? static_cast<int>(depths[0].size()) : 0;
    if (rows_ == 0 || cols_ == 0) return;
    Level base{rows_, cols_, std::vector<double>(static_cast<std::size_t>(rows_) * cols_, inf)};
    for (int i = 0; i < rows_; ++i) {
        for (int j = 0; j < cols_; ++j) {
            const double d = depths[i][j];
            if (std::isnan(d) || d == -inf) {
                throw TavrinError("collision", "depth map value at row " + std::to_string(i) + ", column " +
                                                   std::to_string(j) + " is not a number");
            }
            if (d <= max_depth) base.least[static_cast<std::size_t>(i) * cols_ + j] = d;
        }
    }
    levels_.push_back(std::move(base));
    while (levels_.back().rows > 1 || levels_.back().cols > 1) {
        const Level& fine = levels_.back();
        Level coarse{(fine.rows + 1) / 2, (fine.cols + 1) / 2, {}};
        coarse.least.assign(static_cast<std::size_t>(coarse.rows) * coarse.cols, inf);
        for (int i = 0; i < fine.rows; ++i) {
            for (int j = 0; j < fine.cols; ++j) {
                double& c = coarse.least[static_cast<std::size_t>(i / 2) * coarse.cols + j / 2];
                c = std::min(c, fine.least[static_cast<std::size_t>(i) * fine.cols + j]);
            }
        }
        levels_.push_back(std::move(coarse));
    }
    const double least = levels_.back().least[0];
    if (least == inf) return;
    bounds_ = {Vec3(-0.5 * x_, -0.5 * y_, least), Vec3(0.5 * x_, 0.5 * y_, max_depth_)};
}

double DepthField::cell_x(int j, bool high) const {
    if (cols_ == 1) return high ? 0.5 * x_ : -0.5 * x_;
    const double step = x_ / (cols_ - 1);
    const double c = -0.5 * x_ + j * step + (high ? 0.5 : -0.5) * step;
    return std::clamp(c, -0.5 * x_, 0.5 * x_);
}

double DepthField::cell_y(int i, bool high) const {
    if (rows_ == 1) return high ? 0.5 * y_ : -0.5 * y_;
    const double step = y_ / (rows_ - 1);
    const double c = -0.5 * y_ + i * step + (high ? 0.5 : -0.5) * step;
    return std::clamp(c, -0.5 * y_, 0.5 * y_);
}

bool DepthField::node_touches(const Geom& local, double margin, int level, int i, int j) const {
    const Level& l = levels_[static_cast<std::size_t>(level)];
    const double least = l.least[static_cast<std::size_t>(i) * l.cols + j];
    if (least == inf) return false;
    const int span = 1 << level;
    const int i0 = i * span, j0 = j * span;
    const int i1 = std::min(rows_, i0 + span) - 1, j1 = std::min(cols_, j0 + span) - 1;
    const Aabb box{Vec3(cell_x(j0, false), cell_y(i0, false), least),
                   Vec3(cell_x(j1, true), cell_y(i1, true), max_depth_)};
    if (level == 0) {
        if (!local.bounds.overlaps(box, margin)) return false;
        Geom cell;
        cell.kind = Kind::Box;
        cell.position = 0.5 * (box.lo + box.hi);
        cell.size = 0.5 * (box.hi - box.lo);
        cell.finish();
        return collide(local, cell, margin);
    }
    if (!touches_aabb(local, box, margin)) return false;
    const Level& fine = levels_[static_cast<std::size_t>(level - 1)];
    for (int di = 0; di < 2; ++di) {
        for (int dj = 0; dj < 2; ++dj) {
            const int fi = 2 * i + di, fj = 2 * j + dj;
            if (fi < fine.rows && fj < fine.cols && node_touches(local, margin, level - 1, fi, fj)) return true;
        }
    }
    return false;
}

bool DepthField::touches(const Geom& local, double margin) const {
    if (levels_.empty() || bounds_.empty() || !local.bounds.overlaps(bounds_, margin)) return false;
    return node_touches(local, margin, static_cast<int>(levels_.size()) - 1, 0, 0);
}

}  // namespace tavrin::collision
