// The snapshot's contents and the data of a checker.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "geom.hpp"
#include "robot_model.hpp"
#include "tavrin/collision/world.hpp"

namespace tavrin::collision {

//! One obstacle compiled at its pose.
struct ObstacleEntry {
    const Obstacle* source{nullptr};
    std::size_t shape_index{0};  //!< the alternative of the shape it was compiled from
    std::vector<Geom> geoms;
    double margin{0.0};  //!< the obstacle's own
    //! Point trees, depth fields and hulls the geoms point to.
    std::vector<std::shared_ptr<const void>> keep;
};

//! A shape that does not move during a check, with its margin.
struct StaticGeom {
    Geom geom;
    double margin;
    Aabb reach;  //!< bounds grown by the margin
};

//! A bounding-volume tree over static shapes.
class StaticTree {
public:
    void build(std::vector<StaticGeom> items);
    //! True when `g` (with its own margin) touches a static shape.
    bool touches(const Geom& g, double margin) const;
    const std::vector<StaticGeom>& items() const { return items_; }

private:
    struct Node {
        Aabb box;
        std::uint32_t first;  //!< first item (leaf) or second child (inner)
        std::uint32_t count;  //!< 0 for inner nodes
    };
    std::uint32_t build(std::uint32_t first, std::uint32_t count);
    bool item_touches(std::uint32_t k, const Geom& g, double margin) const;
    //! Items first..first+count whose reach overlaps `box` (float bounds,
    //! rounded outwards) into `out`; returns their number.
    std::uint32_t scan(std::uint32_t first, std::uint32_t count, const float* box, std::uint32_t* out) const;
    std::vector<StaticGeom> items_;
    //! The items' reach boxes, one float array per bound (lo x, y, z, hi x,
    //! y, z), rounded outwards and padded, so that a scan vectorises.
    std::array<std::vector<float>, 6> reach_;
    std::vector<Node> nodes_;
};

struct PlannedRobot {
    std::shared_ptr<const RobotModel> model;
    std::size_t dof_offset;
    std::size_t first_geom;  //!< in the checker's scratch
};

struct CheckerData {
    std::vector<PlannedRobot> robots;
    std::size_t dof{0};
    std::size_t geom_count{0};
    double margin{0.0};  //!< global
    StaticTree statics;
};

class World {
public:
    double margin{0.0};
    std::vector<std::shared_ptr<Robot>> robots;
    std::vector<std::shared_ptr<const RobotModel>> models;
    std::vector<std::vector<double>> positions;
    std::vector<std::shared_ptr<const ObstacleEntry>> obstacles;
    //! Per robot: the data of a checker of that robot alone.
    std::vector<std::shared_ptr<const CheckerData>> single;

    //! Index of a robot; an empty handle names the only robot. Throws.
    std::size_t index_of(const std::shared_ptr<Robot>& robot) const;
    std::shared_ptr<const CheckerData> make_checker(const std::vector<std::size_t>& planned) const;
};

}  // namespace tavrin::collision
