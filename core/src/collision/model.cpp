// The mutable collision model of an environment and its snapshots.
#include <cmath>
#include <string>

#include "depth_field.hpp"
#include "point_tree.hpp"
#include "shapes.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"
#include "world_impl.hpp"

namespace tavrin::collision {

namespace {

std::string obstacle_name(const Obstacle& o) { return o.name.empty() ? std::string("obstacle") : "obstacle \"" + o.name + "\""; }

std::shared_ptr<const ObstacleEntry> compile_obstacle(const Obstacle& o) {
    auto e = std::make_shared<ObstacleEntry>();
    e->source = &o;
    e->shape_index = o.collision.index();
    const std::string who = obstacle_name(o);
    if (!std::isfinite(o.safety_margin)) throw TavrinError("collision", who + ": a safety margin that is not finite");
    e->margin = o.safety_margin;
    if (o.for_collision) e->geoms = compile_shape(o.collision.get(), o.origin, who, e->keep);
    return e;
}

// A known point cloud or depth map at the obstacle's current pose and margin,
// with the points or depths it was compiled with.
std::shared_ptr<const ObstacleEntry> reposed(const ObstacleEntry& old, const Obstacle& o) {
    const std::string who = obstacle_name(o);
    check_pose(o.origin, who);
    if (!std::isfinite(o.safety_margin)) throw TavrinError("collision", who + ": a safety margin that is not finite");
    auto e = std::make_shared<ObstacleEntry>(old);
    e->margin = o.safety_margin;
    if (!o.for_collision) e->geoms.clear();
    for (Geom& g : e->geoms) {
        g.rotation = o.origin.linear();
        g.position = o.origin.translation();
        const Aabb local = g.kind == Kind::Points ? g.points->bounds() : g.field->bounds();
        g.bounds = moved_bounds(local, g.rotation, g.position);
        g.centre = 0.5 * (g.bounds.lo + g.bounds.hi);
        g.radius = 0.5 * (g.bounds.hi - g.bounds.lo).norm();
    }
    return e;
}

bool is_sensor_shape(const Obstacle& o) {
    const auto& s = o.collision.get();
    return std::holds_alternative<PointCloud>(s) || std::holds_alternative<DepthMap>(s);
}

std::vector<double> current_position(const Robot& robot, const RobotModel& model) {
    std::vector<double> q;
    auto& r = const_cast<Robot&>(robot);
    for (const auto& arm : arms_of(r)) {
        const auto& c = arm->current_position();
        const auto& source = c.size() == arm->get_degrees_of_freedom() ? c : arm->default_position;
        q.insert(q.end(), source.begin(), source.end());
    }
    if (q.size() != model.dof) q.assign(model.dof, 0.0);
    return q;
}

}  // namespace

Model::Model() { publish(); }
Model::~Model() = default;

void Model::set_safety_margin(double margin) {
    if (!std::isfinite(margin)) throw TavrinError("collision", "the safety margin is not finite");
    margin_ = margin;
    publish();
}

void Model::set_robots(const std::vector<std::shared_ptr<Robot>>& robots) {
    std::vector<std::shared_ptr<const RobotModel>> models;
    std::vector<std::vector<double>> positions;
    for (const auto& r : robots) {
        if (!r) throw TavrinError("collision", "an empty robot handle cannot be added to the collision model");
        std::size_t known = robots_.size();
        for (std::size_t i = 0; i < robots_.size(); ++i) {
            if (robots_[i].get() == r.get()) known = i;
        }
        if (known < robots_.size()) {
            models.push_back(robot_models_[known]);
            positions.push_back(positions_[known]);
        } else {
            auto m = compile_robot(*r);
            positions.push_back(current_position(*r, *m));
            models.push_back(std::move(m));
        }
    }
    robots_ = robots;
    robot_models_ = std::move(models);
    positions_ = std::move(positions);
    publish();
}

void Model::update_robot(const std::shared_ptr<Robot>& robot) {
    const std::size_t i = snapshot()->index_of(robot);
    auto m = compile_robot(*robots_[i]);
    positions_[i] = current_position(*robots_[i], *m);
    robot_models_[i] = std::move(m);
    publish();
}

void Model::update_joint_position(const std::shared_ptr<Robot>& robot, const std::vector<double>& joint_position) {
    const std::size_t i = snapshot()->index_of(robot);
    const std::size_t dof = robot_models_[i]->dof;
    if (joint_position.size() != dof) {
        throw TavrinError("collision", "joint position has " + std::to_string(joint_position.size()) +
                                           " values, but the robot has " + std::to_string(dof) + " degrees of freedom");
    }
    for (double v : joint_position) {
        if (!std::isfinite(v)) throw TavrinError("collision", "joint position holds a value that is not finite");
    }
    positions_[i] = joint_position;
    publish();
}

void Model::set_obstacles(const std::vector<std::shared_ptr<Obstacle>>& obstacles) {
    std::vector<std::shared_ptr<const ObstacleEntry>> entries;
    entries.reserve(obstacles.size());
    for (const auto& o : obstacles) {
        if (!o) continue;
        std::shared_ptr<const ObstacleEntry> known;
        if (is_sensor_shape(*o)) {
            for (std::size_t i = 0; i < obstacles_.size(); ++i) {
                if (obstacles_[i].get() == o.get() && entries_[i]->shape_index == o->collision.index()) known = entries_[i];
            }
        }
        entries.push_back(known ? reposed(*known, *o) : compile_obstacle(*o));
    }
    obstacles_.clear();
    for (const auto& o : obstacles) {
        if (o) obstacles_.push_back(o);
    }
    entries_ = std::move(entries);
    publish();
}

void Model::add_obstacle(const std::shared_ptr<Obstacle>& obstacle) {
    if (!obstacle) throw TavrinError("collision", "an empty obstacle cannot be added to the collision model");
    for (const auto& o : obstacles_) {
        if (o.get() == obstacle.get()) return;
    }
    auto entry = compile_obstacle(*obstacle);
    obstacles_.push_back(obstacle);
    entries_.push_back(std::move(entry));
    publish();
}

void Model::remove_obstacle(const std::shared_ptr<Obstacle>& obstacle) {
    for (std::size_t i = 0; i < obstacles_.size(); ++i) {
        if (obstacles_[i].get() == obstacle.get()) {
            obstacles_.erase(obstacles_.begin() + static_cast<std::ptrdiff_t>(i));
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            publish();
            return;
        }
    }
}

void Model::recompile(const Obstacle& obstacle) {
    for (std::size_t i = 0; i < obstacles_.size(); ++i) {
        if (obstacles_[i].get() == &obstacle) {
            entries_[i] = compile_obstacle(obstacle);
            publish();
            return;
        }
    }
    throw TavrinError("collision", obstacle_name(obstacle) + " is not in the environment");
}

void Model::update_point_cloud(const std::shared_ptr<Obstacle>& obstacle) {
    if (!obstacle) throw TavrinError("collision", "update_point_cloud needs an obstacle");
    if (!std::holds_alternative<PointCloud>(obstacle->collision.get())) {
        throw TavrinError("collision", obstacle_name(*obstacle) + " holds no point cloud");
    }
    recompile(*obstacle);
}

void Model::update_depth_map(const std::shared_ptr<Obstacle>& obstacle) {
    if (!obstacle) throw TavrinError("collision", "update_depth_map needs an obstacle");
    if (!std::holds_alternative<DepthMap>(obstacle->collision.get())) {
        throw TavrinError("collision", obstacle_name(*obstacle) + " holds no depth map");
    }
    recompile(*obstacle);
}

std::shared_ptr<const World> Model::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

void Model::publish() {
    auto w = std::make_shared<World>();
    w->margin = margin_;
    w->robots = robots_;
    w->models = robot_models_;
    w->positions = positions_;
    w->obstacles = entries_;
    for (std::size_t i = 0; i < robots_.size(); ++i) w->single.push_back(w->make_checker({i}));
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_ = std::move(w);
}

}  // namespace tavrin::collision
