// Queries built on the joint-position check: collision-free inverse
// kinematics, a free position nearby, and carving point clouds.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "../kinematics/chain.hpp"
#include "narrow_phase.hpp"
#include "shapes.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"
#include "world_impl.hpp"

namespace tavrin::collision {

std::shared_ptr<const kinematics::Chain> arm_chain(const RobotArm& arm);

namespace {

constexpr int numerical_seeds = 24;
// With 100 directions per shell this allows 40 shells.
constexpr int nearby_budget = 4000;
constexpr int nearby_per_shell = 100;

}  // namespace

// Returns true at the first solution that is free of collisions. For arms without a closed form,
// false means that none of the tried references led to one, not that none exists.
bool collision_free_ik_exists(const std::shared_ptr<const World>& world, const std::shared_ptr<Robot>& robot,
                              const Frame& tcp, const std::optional<std::vector<double>>& reference_config) {
    if (!world) throw TavrinError("collision", "no collision model");
    const std::size_t index = world->index_of(robot);
    const auto arm = std::dynamic_pointer_cast<RobotArm>(world->robots[index]);
    if (!arm) {
        throw TavrinError("collision", "inverse kinematics for one TCP pose needs a single robot arm, not " +
                                           world->robots[index]->model);
    }
    if (!tcp.matrix().allFinite()) throw TavrinError("collision", "TCP pose holds a value that is not finite");
    const Checker checker(world, {world->robots[index]});
    auto free = [&](const std::optional<std::vector<double>>& q) {
        // The order matters: a missing answer or one of the wrong length is turned down before its
        // raw pointer reaches the checker, which is given no length.
        return q && q->size() == checker.dof() && !checker.in_collision(q->data());
    };
    // The solver's answer, closest to the reference (it checks the reference).
    if (free(arm->inverse_kinematics(tcp, reference_config))) return true;
    const std::size_t dof = arm->get_degrees_of_freedom();
    // Every branch of a closed form: each branch's solution as the reference
    // gives that branch, fitted into the limits.
    kinematics::Chain chain = *arm_chain(*arm);
    // The chain is a local copy, so setting this arm's base and tool transform does not touch the
    // shared one.
    chain.base = arm->base();
    chain.tcp = arm->flange_to_tcp();
    Eigen::Matrix<double, 6, 8> branches;
    // A count of 0 means the closed form found no solution and ends the search with false; a
    // negative count leads on to the numerical search.
    const int count = chain.has_closed_form() ? kinematics::closed_form_solutions(chain, tcp, branches) : -1;
    if (count >= 0) {
        for (int c = 0; c < count; ++c) {
            // Eigen stores columns contiguously by default, so the six values of a branch can be
            // read as a pointer range.
            const std::vector<double> reference(branches.col(c).data(), branches.col(c).data() + 6);
            if (!std::all_of(reference.begin(), reference.end(), [](double v) { return std::isfinite(v); })) continue;
            if (free(arm->inverse_kinematics(tcp, reference))) return true;
        }
        return false;
    }
    // Numerical arms: solutions from references spread over the limits.
    const auto lower = arm->get_min_position(), upper = arm->get_max_position();
    // The fixed seed makes repeated calls try the same references, so results can be reproduced.
    std::mt19937_64 rng(0x1c0ffee5eedull);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> reference(dof);
    for (int s = 0; s < numerical_seeds; ++s) {
        for (std::size_t d = 0; d < dof; ++d) {
            double lo = lower[d], hi = upper[d];
            // Testing the difference catches an infinite bound on either side; such a joint is
            // sampled over one full turn instead.
            if (!std::isfinite(hi - lo)) {
                lo = -M_PI;
                hi = M_PI;
            }
            reference[d] = lo + (hi - lo) * unit(rng);
        }
        if (free(arm->inverse_kinematics(tcp, reference))) return true;
    }
    return false;
}

std::optional<std::vector<double>> free_joint_position_nearby(const std::shared_ptr<const World>& world,
                                                              const std::shared_ptr<Robot>& robot,
                                                              const std::vector<double>& joint_position) {
    if (!world) throw TavrinError("collision", "no collision model");
    const std::size_t index = world->index_of(robot);
    const Checker checker(world, {world->robots[index]});
    const RobotModel& model = *world->models[index];
    const std::size_t dof = checker.dof();
    if (joint_position.size() != dof) {
        throw TavrinError("collision", "joint position has " + std::to_string(joint_position.size()) +
                                           " values, but the robot has " + std::to_string(dof) +
                                           " degrees of freedom");
    }
    std::vector<double> centre = joint_position;
    for (std::size_t d = 0; d < dof; ++d) {
        // Has to come before the clamp, because NaN passes through std::clamp unchanged.
        if (!std::isfinite(centre[d])) {
            throw TavrinError("collision", "joint position value " + std::to_string(d) + " is not finite");
        }
        // Moves the start inside the limits, so even a position returned without any search may
        // differ from the input.
        centre[d] = std::clamp(centre[d], model.lower[d], model.upper[d]);
    }
    if (!checker.in_collision(centre.data())) return centre;
    // Without joints there is no direction in which to search.
    if (dof == 0) return std::nullopt;
    // Shells of growing radius around the start, each sampled in the same
    // seeded directions; the closest free sample of the first shell that has
    // one wins.
    std::mt19937_64 rng(0x9e3779b97f4a7c15ull);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<double>> directions(nearby_per_shell, std::vector<double>(dof));
    for (auto& dir : directions) {
        double n = 0.0;
        for (double& v : dir) {
            // Normalised vectors of independent normal draws are spread evenly over the sphere of
            // directions, which uniform draws per joint would not be.
            v = normal(rng);
            n += v * v;
        }
        n = std::sqrt(n);
        for (double& v : dir) v /= n > 0.0 ? n : 1.0;
    }
    double widest = 0.0;
    for (std::size_t d = 0; d < dof; ++d) {
        const double span = model.upper[d] - model.lower[d];
        // A joint without finite limits counts as one full turn, which keeps the largest radius
        // finite.
        widest = std::max(widest, std::isfinite(span) ? span : 2.0 * M_PI);
    }
    const int shells = nearby_budget / nearby_per_shell;
    std::vector<double> q(dof);
    for (int s = 1; s <= shells; ++s) {
        // Radii grow geometrically from 0.01 to the widest joint range.
        const double radius = 0.01 * std::pow(widest / 0.01, static_cast<double>(s - 1) / (shells - 1));
        std::optional<std::vector<double>> best;
        double best_distance = 0.0;
        for (const auto& dir : directions) {
            double distance = 0.0;
            for (std::size_t d = 0; d < dof; ++d) {
                // Clamping can shorten a step, so samples of one shell may lie at different
                // distances, and the distance is measured from the clamped position.
                q[d] = std::clamp(centre[d] + radius * dir[d], model.lower[d], model.upper[d]);
                distance += (q[d] - centre[d]) * (q[d] - centre[d]);
            }
            // Skips the collision check for samples that could not improve on the best one; of
            // equally distant samples the first stays.
            if (best && distance >= best_distance) continue;
            if (!checker.in_collision(q.data())) {
                best = q;
                best_distance = distance;
            }
        }
        if (best) return best;
    }
    // Says that no sample was free, which does not prove that no free position exists.
    return std::nullopt;
}

void carve_point_cloud(PointCloud& cloud, const Frame& cloud_origin, const Obstacle& obstacle) {
    // Holds shared ownership of data gathered while the shape is compiled, so it has to live as
    // long as geoms is in use.
    std::vector<std::shared_ptr<const void>> keep;
    const std::string who = obstacle.name.empty() ? std::string("carving obstacle") : "obstacle \"" + obstacle.name + "\"";
    if (!std::isfinite(obstacle.safety_margin)) throw TavrinError("collision", who + ": a safety margin that is not finite");
    check_pose(cloud_origin, "point cloud");
    if (!(std::isfinite(cloud.resolution) && cloud.resolution >= 0.0)) {
        throw TavrinError("collision", "point cloud resolution must be finite and not negative");
    }
    const std::vector<Geom> geoms = compile_shape(obstacle.collision.get(), obstacle.origin, who, keep);
    const double margin = obstacle.safety_margin;
    Geom ball;
    ball.kind = Kind::Sphere;
    // Each point is tested as a sphere of this radius, so a point just outside the obstacle is
    // removed too if its sphere comes within the margin.
    ball.size.x() = ball.sweep = point_radius(cloud.resolution);
    // Checks all points in a pass of their own, so a bad value throws before any point has been
    // moved.
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        const auto& p = cloud.points[i];
        if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) {
            throw TavrinError("collision", "point " + std::to_string(i) + " of the point cloud is not finite");
        }
    }
    const Mat3 r = cloud_origin.linear();
    const Vec3 t = cloud_origin.translation();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        const auto& p = cloud.points[i];
        const Vec3 local(p[0], p[1], p[2]);
        // The shape test reads the ends, so they move along with the position, and finish then
        // updates the bounds.
        ball.position = ball.a = ball.b = r * local + t;
        ball.finish();
        bool inside = false;
        for (const Geom& g : geoms) {
            if (collide(ball, g, margin)) {
                inside = true;
                break;
            }
        }
        // Compacts in place and keeps the order; kept never exceeds i, so no unread point is
        // overwritten. If points 1 and 3 of five are inside, points 0, 2 and 4 end up in slots 0,
        // 1 and 2, and the resize drops the rest.
        if (!inside) cloud.points[kept++] = p;
    }
    cloud.points.resize(kept);
}

}  // namespace tavrin::collision
