/*
 * Answers whether robots at given joint positions touch obstacles, themselves or one another.
 * make_checker freezes the obstacles and the robots that are not planned into a StaticTree and
 * gives each planned robot its stretch of the joint vector and of the geom buffer. check then
 * walks the planned robots in order and tests each geom as soon as it is placed, ending at the
 * first contact. Checker and joint_position_in_collision are the entry points around check.
 */
#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <limits>
#include <cmath>
#include <random>
#include <string>

#include "narrow_phase.hpp"
#include "robot_model.hpp"
#include "shapes.hpp"
#include "tavrin/collision/world.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"
#include "world_impl.hpp"

namespace tavrin::collision {

namespace {

std::string robot_name(const Robot& r) {
    if (!r.name.empty()) return "robot \"" + r.name + "\"";
    return r.model.empty() ? std::string("robot") : "robot " + r.model;
}

void check_joint_position(const std::vector<double>& q, std::size_t dof, const std::string& who) {
    if (q.size() != dof) {
        throw TavrinError("collision", "joint position has " + std::to_string(q.size()) + " values, but " + who +
                                           " has " + std::to_string(dof) + " degrees of freedom");
    }
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (!std::isfinite(q[i])) {
            throw TavrinError("collision", "joint position value " + std::to_string(i) + " is not finite");
        }
    }
}

// --- The check -------------------------------------------------------------------

bool check(const CheckerData& d, const double* q) {
    // One buffer per thread lets checks run in parallel without allocating each time. It may still
    // hold poses from earlier calls, so only geoms already placed in this call may be read.
    thread_local std::vector<Geom> scratch;
    if (scratch.size() < d.geom_count) scratch.resize(d.geom_count);
    Geom* placed = scratch.data();
    for (std::size_t ri = 0; ri < d.robots.size(); ++ri) {
        const PlannedRobot& pr = d.robots[ri];
        const RobotModel& m = *pr.model;
        Geom* out = placed + pr.first_geom;
        const bool hit = m.walk(q + pr.dof_offset, out, [&](std::size_t k) {
            const Geom& g = out[k];
            const double own = m.geoms[k].margin;
            // Static items already carry the world margin, so only the geom's own margin is added
            // here.
            if (d.statics.touches(g, own)) return true;
            // Partners of k have a smaller index and are therefore placed already. Self pairs use
            // their own margins without d.margin.
            for (std::uint32_t i = m.pairs_of[k]; i < m.pairs_of[k + 1]; ++i) {
                const SelfPair& p = m.pairs[i];
                const Geom& o = out[p.first];
                // Bounding spheres come first: radii 0.1 and 0.2 with margin 0.05 reach 0.35, so
                // centres 0.4 apart (0.16 > 0.1225) skip the exact test.
                const double reach = g.radius + o.radius + p.margin;
                if ((g.centre - o.centre).squaredNorm() > reach * reach) continue;
                if (collide(o, g, p.margin)) return true;
            }
            // Robots planned before this one, already placed.
            for (std::size_t rj = 0; rj < ri; ++rj) {
                // Each pair of planned robots is tested once, during the walk of the later one.
                const PlannedRobot& other = d.robots[rj];
                const RobotModel& om = *other.model;
                for (std::size_t h = 0; h < om.geoms.size(); ++h) {
                    const Geom& o = placed[other.first_geom + h];
                    const double margin = d.margin + own + om.geoms[h].margin;
                    if (!g.bounds.overlaps(o.bounds, margin)) continue;
                    if (collide(o, g, margin)) return true;
                }
            }
            return false;
        });
        if (hit) return true;
    }
    return false;
}

}  // namespace

// --- Static tree -------------------------------------------------------------------

namespace {
constexpr std::uint32_t static_leaf_size = 8;
constexpr std::size_t flat_scan_limit = 32;  // up to this many shapes, no tree
constexpr float inf_f = std::numeric_limits<float>::infinity();
// Float bounds rounded outwards (conversion to float rounds by at most
// 2^-24 relative, so moving by 2^-22 first is enough).
float down(double v) { return static_cast<float>(v - std::abs(v) * 0x1p-22 - 1e-30); }
// The 1e-30 matters at zero, where the relative step vanishes: up(0) comes out slightly positive
// and down(0) slightly negative.
float up(double v) { return static_cast<float>(v + std::abs(v) * 0x1p-22 + 1e-30); }
}  // namespace

// The recursive build reorders items_, so the reach_ columns can only be filled after it, when
// index k is final. With at most 32 items nodes_ stays empty, which tells touches to scan the
// whole list.
void StaticTree::build(std::vector<StaticGeom> items) {
    items_ = std::move(items);
    nodes_.clear();
    if (items_.size() > flat_scan_limit) build(0, static_cast<std::uint32_t>(items_.size()));
    const std::size_t padded = items_.size() + 8;  // scans read up to 3 past the end
    for (int b = 0; b < 6; ++b) reach_[b].assign(padded, b < 3 ? inf_f : -inf_f);  // padding never overlaps
    for (std::size_t k = 0; k < items_.size(); ++k) {
        for (int a = 0; a < 3; ++a) {
            reach_[a][k] = down(items_[k].reach.lo[a]);
            reach_[a + 3][k] = up(items_[k].reach.hi[a]);
        }
    }
}

// Writes the indices of those items in the range whose reach overlaps box (three lows, then three
// highs) and returns how many. out needs room for count entries. This only filters; item_touches
// decides.
std::uint32_t StaticTree::scan(std::uint32_t first, std::uint32_t count, const float* box,
                               std::uint32_t* out) const {
    std::uint32_t n = 0;
    const float* lx = reach_[0].data() + first;
    const float* ly = reach_[1].data() + first;
    const float* lz = reach_[2].data() + first;
    const float* hx = reach_[3].data() + first;
    const float* hy = reach_[4].data() + first;
    const float* hz = reach_[5].data() + first;
    for (std::uint32_t base = 0; base < count; base += 4) {
#if defined(__SSE2__)
        const __m128 b0 = _mm_set1_ps(box[0]), b1 = _mm_set1_ps(box[1]), b2 = _mm_set1_ps(box[2]);
        const __m128 b3 = _mm_set1_ps(box[3]), b4 = _mm_set1_ps(box[4]), b5 = _mm_set1_ps(box[5]);
        // Two intervals overlap when each starts no later than the other ends, and all three axes
        // must agree. Bounds that just touch count as overlapping.
        __m128 hit = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(lx + base), b3), _mm_cmple_ps(b0, _mm_loadu_ps(hx + base)));
        hit = _mm_and_ps(hit, _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(ly + base), b4),
                                         _mm_cmple_ps(b1, _mm_loadu_ps(hy + base))));
        hit = _mm_and_ps(hit, _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(lz + base), b5),
                                         _mm_cmple_ps(b2, _mm_loadu_ps(hz + base))));
        auto mask = static_cast<unsigned>(_mm_movemask_ps(hit));
#else
        unsigned mask = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const bool hit = (lx[base + k] <= box[3]) & (box[0] <= hx[base + k]) & (ly[base + k] <= box[4]) &
                             (box[1] <= hy[base + k]) & (lz[base + k] <= box[5]) & (box[2] <= hz[base + k]);
            mask |= static_cast<unsigned>(hit) << k;
        }
#endif
        while (mask) {
            const std::uint32_t k = base + static_cast<std::uint32_t>(std::countr_zero(mask));
            // Clears the lowest set bit: mask 0101 at base 4 yields k = 4, then k = 6.
            mask &= mask - 1;
            // Entries past count may belong to the next leaf, not just to the padding. With count
            // 5, the second round reads entries 4 to 7 and must drop 5 to 7.
            if (k < count) out[n++] = first + k;
        }
    }
    return n;
}

// Builds the subtree over a range and returns its node index. A parent is stored before its
// children, so the first child sits at index + 1 and only the second child's index is kept, in
// first. A count of 0 marks an inner node; leaves hold at least one item.
std::uint32_t StaticTree::build(std::uint32_t first, std::uint32_t count) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({});
    Aabb box;
    for (std::uint32_t i = first; i < first + count; ++i) box.add(items_[i].reach);
    if (count <= static_leaf_size) {
        nodes_[index] = {box, first, count};
        return index;
    }
    Aabb centres;
    for (std::uint32_t i = first; i < first + count; ++i) centres.add(0.5 * (items_[i].reach.lo + items_[i].reach.hi));
    int axis = 0;
    (centres.hi - centres.lo).maxCoeff(&axis);
    const std::uint32_t half = count / 2;
    // Splits at the median centre along the widest axis; lo + hi is twice the centre and sorts the
    // same. The split goes by count, so 40 items give leaves of 5 even when all centres coincide.
    std::nth_element(items_.begin() + first, items_.begin() + first + half, items_.begin() + first + count,
                     [axis](const StaticGeom& a, const StaticGeom& b) {
                         return a.reach.lo[axis] + a.reach.hi[axis] < b.reach.lo[axis] + b.reach.hi[axis];
                     });
    build(first, half);
    const std::uint32_t second = build(first + half, count - half);
    // The two calls above may have reallocated nodes_, so the node is reached by index, not
    // through a reference taken earlier.
    nodes_[index] = {box, second, 0};
    return index;
}

bool StaticTree::item_touches(std::uint32_t k, const Geom& g, double margin) const {
    const StaticGeom& s = items_[k];
    const double m = s.margin + margin;
    if (is_solid(s.geom.kind)) {
        const double reach = g.radius + s.geom.radius + m;
        if ((g.centre - s.geom.centre).squaredNorm() > reach * reach) return false;
    }
    return collide(g, s.geom, m);
}

bool StaticTree::touches(const Geom& g, double margin) const {
    if (items_.empty()) return false;
    // Widened by the geom's margin only, since each item's reach already includes its own.
    // Rounding outwards may pass an extra item on to the exact test.
    const float box[6] = {down(g.bounds.lo.x() - margin), down(g.bounds.lo.y() - margin),
                          down(g.bounds.lo.z() - margin), up(g.bounds.hi.x() + margin),
                          up(g.bounds.hi.y() + margin),   up(g.bounds.hi.z() + margin)};
    std::uint32_t found[flat_scan_limit + 8];
    if (nodes_.empty()) {
        const std::uint32_t n = scan(0, static_cast<std::uint32_t>(items_.size()), box, found);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (item_touches(found[i], g, margin)) return true;
        }
        return false;
    }
    // An inner node is popped and replaced by two, so the stack grows by one per level. Halving
    // 2^32 items down to leaves takes about 30 levels, well below 64.
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const std::uint32_t i = stack[--top];
        const Node& node = nodes_[i];
        if (!node.box.overlaps(g.bounds, margin)) continue;
        if (node.count == 0) {
            stack[top++] = node.first;
            stack[top++] = i + 1;
            continue;
        }
        const std::uint32_t n = scan(node.first, node.count, box, found);
        for (std::uint32_t k = 0; k < n; ++k) {
            if (item_touches(found[k], g, margin)) return true;
        }
    }
    return false;
}

// --- World -------------------------------------------------------------------------

std::size_t World::index_of(const std::shared_ptr<Robot>& robot) const {
    if (!robot) {
        if (robots.size() == 1) return 0;
        if (robots.empty()) throw TavrinError("collision", "the environment has no robot");
        throw TavrinError("collision", "the environment has " + std::to_string(robots.size()) +
                                           " robots; name the robot to check");
    }
    for (std::size_t i = 0; i < robots.size(); ++i) {
        if (robots[i].get() == robot.get()) return i;
    }
    throw TavrinError("collision", robot_name(*robot) + " is not in the environment");
}

std::shared_ptr<const CheckerData> World::make_checker(const std::vector<std::size_t>& planned) const {
    auto d = std::make_shared<CheckerData>();
    d->margin = margin;
    std::vector<bool> moving(robots.size(), false);
    for (std::size_t i : planned) {
        if (moving[i]) throw TavrinError("collision", robot_name(*robots[i]) + " is planned twice");
        moving[i] = true;
        // Offsets are the totals so far. Robots with 6 joints and 10 geoms, then 7 and 12, start
        // at 0, 0 and 6, 10. The joint vector thus follows the order of planned, not that of the
        // world.
        d->robots.push_back({models[i], d->dof, d->geom_count});
        d->dof += models[i]->dof;
        d->geom_count += models[i]->geoms.size();
    }
    std::vector<StaticGeom> statics;
    for (const auto& entry : obstacles) {
        const double m = margin + entry->margin;
        for (const Geom& g : entry->geoms) statics.push_back({g, m, g.bounds.inflated(m)});
    }
    // Robots that are not planned stand still at their joint positions.
    std::vector<Geom> placed;
    for (std::size_t i = 0; i < robots.size(); ++i) {
        if (moving[i]) continue;
        const RobotModel& m = *models[i];
        placed.resize(m.geoms.size());
        // Static items are tested only against planned robots, so a standing robot that touches an
        // obstacle or itself is not reported.
        m.place_all(positions[i].data(), placed.data());
        for (std::size_t k = 0; k < placed.size(); ++k) {
            const double mk = margin + m.geoms[k].margin;
            statics.push_back({placed[k], mk, placed[k].bounds.inflated(mk)});
        }
    }
    d->statics.build(std::move(statics));
    return d;
}

// --- Checker -----------------------------------------------------------------------

Checker::Checker(std::shared_ptr<const World> world, const std::vector<std::shared_ptr<Robot>>& robots)
    : world_(std::move(world)) {
    if (!world_) throw TavrinError("collision", "no collision model");
    std::vector<std::size_t> planned;
    for (const auto& r : robots) planned.push_back(world_->index_of(r));
    // An empty list means the only robot of the world. A single robot uses data the world already
    // holds; several need a new tree, because none of them may also stand in it as a static item.
    if (planned.empty()) planned.push_back(world_->index_of(nullptr));
    if (planned.size() == 1) {
        data_ = world_->single[planned[0]];
    } else {
        data_ = world_->make_checker(planned);
    }
}

Checker::~Checker() = default;
Checker::Checker(const Checker&) = default;
Checker& Checker::operator=(const Checker&) = default;

std::size_t Checker::dof() const { return data_->dof; }

// Reads dof() values from q without checking their number or finiteness; the vector overload does
// both.
bool Checker::in_collision(const double* q) const { return check(*data_, q); }

bool Checker::in_collision(const std::vector<double>& q) const {
    check_joint_position(q, data_->dof, data_->robots.size() == 1 ? "the robot" : "the planned robots");
    return check(*data_, q.data());
}

bool Checker::motion_in_collision(const double* from, const double* to, double resolution) const {
    if (!(resolution > 0.0) || !std::isfinite(resolution)) {
        throw TavrinError("collision", "motion check resolution must be positive and finite, got " +
                                           std::to_string(resolution));
    }
    const std::size_t n = data_->dof;
    double widest = 0.0;
    // The largest change of any joint alone sets the step count, so no joint moves further than
    // resolution between neighbouring steps, apart from rounding.
    for (std::size_t i = 0; i < n; ++i) widest = std::max(widest, std::abs(to[i] - from[i]));
    if (check(*data_, to) || check(*data_, from)) return true;
    const double steps_f = std::ceil(widest / resolution);
    if (!(steps_f < 1e9)) throw TavrinError("collision", "motion check needs too many steps");
    const auto steps = static_cast<std::uint64_t>(steps_f);
    // Zero or one step leaves no points between the ends, which are already checked.
    if (steps <= 1) return false;
    thread_local std::vector<double> q;
    q.resize(n);
    // Intermediate configurations coarse to fine: halves, then quarters, ...
    for (std::uint64_t stride = std::bit_ceil(steps); stride > 1; stride /= 2) {
        // Each step from 1 to steps - 1 is visited once, since it is an odd multiple of exactly
        // one power of two. For 5 steps stride starts at 8: s = 4, then 2, then 1 and 3.
        for (std::uint64_t s = stride / 2; s < steps; s += stride) {
            const double t = static_cast<double>(s) / static_cast<double>(steps);
            for (std::size_t i = 0; i < n; ++i) q[i] = from[i] + t * (to[i] - from[i]);
            if (check(*data_, q.data())) return true;
        }
    }
    return false;
}

// --- Queries -----------------------------------------------------------------------

bool joint_position_in_collision(const std::shared_ptr<const World>& world, const std::shared_ptr<Robot>& robot,
                                 const std::vector<double>& joint_position) {
    if (!world) throw TavrinError("collision", "no collision model");
    const std::size_t i = world->index_of(robot);
    // The same data that a Checker for this one robot uses, so both give the same answer.
    const CheckerData& d = *world->single[i];
    check_joint_position(joint_position, d.dof, robot_name(*world->robots[i]));
    return check(d, joint_position.data());
}

}  // namespace tavrin::collision
