/*
 * Turns a robot into the flat RobotModel that the collision check walks. compile_robot splits the
 * robot into arms, copies each chain's joints, compiles the obstacles carried by each link and
 * then lists the pairs of the robot's own shapes worth testing. Pairs that touch in every one of a
 * fixed series of random joint positions are dropped, and that verdict is cached process-wide
 * under a mutex. The order of geoms and pairs is part of the result, since RobotModel::walk and
 * pairs_of rely on it.
 */
#include "robot_model.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "../kinematics/chain.hpp"
#include "narrow_phase.hpp"
#include "shapes.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robot_arm.hpp"

namespace tavrin::collision {

struct ChainAccess {
    static std::shared_ptr<const kinematics::Chain> chain(const RobotArm& arm) { return arm.chain(); }
};

std::shared_ptr<const kinematics::Chain> arm_chain(const RobotArm& arm) { return ChainAccess::chain(arm); }

namespace {

constexpr int sample_count = 1000;

std::string name_of(const RobotArm& arm) { return arm.model.empty() ? std::string("robot arm") : arm.model; }

CompiledJoint compile_joint(const kinematics::Joint& j) {
    CompiledJoint c;
    c.rotation = j.origin.linear();
    c.translation = j.origin.translation();
    c.axis = j.axis.normalized();
    c.dof = j.type == JointType::Fixed ? -1 : j.dof;
    c.prismatic = j.type == JointType::Prismatic;
    for (int k = 0; k < 3; ++k) {
        // An axis along +-x, y or z gets the short path in rotate, which mixes two columns. (0, 0,
        // -1) gives axis_index 2 and axis_sign -1; (0.6, 0.8, 0) keeps axis_index -1 and takes the
        // general path.
        if (std::abs(std::abs(c.axis[k]) - 1.0) < 1e-15) {
            c.axis_index = k;
            c.axis_sign = c.axis[k] > 0.0 ? 1.0 : -1.0;
        }
    }
    return c;
}

// Returns the obstacle's place in the list unless it names a link. The text must be a number to
// its last character, so "3" gives 3 and "3a" throws. links itself is valid because link 0 is the
// base: with 6 joints, 0 to 6 pass and an unnamed obstacle at index 7 throws.
int link_of(const Obstacle& o, std::size_t index, std::size_t links, const std::string& who) {
    long value = static_cast<long>(index);
    if (o.link) {
        const std::string& t = *o.link;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            throw TavrinError("collision", who + ": link obstacle " + std::to_string(index) + " names link \"" + t +
                                               "\", which is no link index");
        }
    }
    if (value < 0 || static_cast<std::size_t>(value) > links) {
        throw TavrinError("collision", who + ": link obstacle " + std::to_string(index) + " belongs to link " +
                                           std::to_string(value) + ", but the arm has links 0 to " +
                                           std::to_string(links));
    }
    return static_cast<int>(value);
}

// Adds one geom per solid, so a list of convex parts gives several with the same arm, link and
// margin. Geoms are appended as they come, so calls must go arm by arm and link by link.
void add_obstacle_geoms(RobotModel& m, const Obstacle& o, const Frame& pose, int arm, int link,
                        const std::string& who) {
    if (!o.for_collision) return;
    if (!std::isfinite(o.safety_margin)) throw TavrinError("collision", who + ": a safety margin that is not finite");
    for (Geom& g : compile_shape(o.collision.get(), pose, who, m.keep)) {
        if (!is_solid(g.kind)) {
            throw TavrinError("collision", who + ": robot links must be solid shapes, not point clouds or depth maps");
        }
        RobotGeom rg;
        rg.local.shape = g;
        rg.arm = arm;
        rg.link = link;
        rg.margin = o.safety_margin;
        m.geoms.push_back(rg);
    }
}

// --- Signature of a robot's geometry, for the cache of left-out pairs --------------

struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    // FNV-1a step: xor in a byte, then multiply with unsigned wrap-around. h carries over between
    // calls, so the order of values counts.
    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
    }
    void value(double v) { bytes(&v, sizeof v); }
    void vec(const Vec3& v) { bytes(v.data(), sizeof(double) * 3); }
    void mat(const Mat3& m) { bytes(m.data(), sizeof(double) * 9); }
};

// Whatever the sampling in always_in_contact depends on must enter here, or two different robots
// could share one verdict. Limits count because they set the sampled range; hull vertices go in by
// value because the geom holds only a pointer.
std::uint64_t signature(const RobotModel& m) {
    Hasher h;
    const Mat3 rt = m.arms.empty() ? Mat3::Identity() : Mat3(m.arms[0].base_rotation.transpose());
    const Vec3 p0 = m.arms.empty() ? Vec3::Zero() : m.arms[0].base_position;
    for (const CompiledArm& a : m.arms) {
        // Arms relative to the first: only their relative placement matters.
        h.mat(rt * a.base_rotation);
        h.vec(rt * (a.base_position - p0));
        for (const CompiledJoint& j : a.joints) {
            h.mat(j.rotation);
            h.vec(j.translation);
            h.vec(j.axis);
            h.value(j.dof);
            h.value(j.prismatic);
        }
    }
    for (const RobotGeom& g : m.geoms) {
        const Geom& s = g.local.shape;
        h.value(static_cast<int>(s.kind));
        h.mat(s.rotation);
        h.vec(s.position);
        h.vec(s.size);
        h.value(g.link);
        h.value(g.arm);
        h.value(g.margin);
        if (s.hull) {
            for (const Vec3& v : s.hull->vertices) h.vec(v);
        }
    }
    for (double v : m.lower) h.value(v);
    for (double v : m.upper) h.value(v);
    return h.h;
}

// Pairs in contact in every sampled configuration, by geometry signature.
std::mutex cache_mutex;
std::map<std::uint64_t, std::vector<bool>> always_in_contact_cache;

// Tells for each candidate whether its geoms touched in every sample. A flag starts true and falls
// at the first sample that finds the pair apart; sampling ends early once no flag is left. Only
// the pair's own margin counts, not the world's.
std::vector<bool> always_in_contact(const RobotModel& m, const std::vector<SelfPair>& candidates) {
    const std::uint64_t key = signature(m);
    {
        std::lock_guard<std::mutex> lock(cache_mutex);
        auto it = always_in_contact_cache.find(key);
        if (it != always_in_contact_cache.end() && it->second.size() == candidates.size()) return it->second;
    }
    std::vector<bool> always(candidates.size(), true);
    std::size_t remaining = candidates.size();
    // The fixed seed makes the outcome repeatable. No lock is held while sampling, so two threads
    // may work on the same robot and then store equal flags.
    std::mt19937_64 rng(0x5eed0c011151011ull);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> q(m.dof);
    std::vector<Geom> placed(m.geoms.size());
    for (int s = 0; s < sample_count && remaining > 0; ++s) {
        for (std::size_t d = 0; d < m.dof; ++d) {
            double lo = m.lower[d], hi = m.upper[d];
            // Without a finite range, lo + (hi - lo) * unit would give infinity or NaN, so one
            // full turn is sampled instead.
            if (!std::isfinite(hi - lo)) {
                lo = -M_PI;
                hi = M_PI;
            }
            q[d] = lo + (hi - lo) * unit(rng);
        }
        m.place_all(q.data(), placed.data());
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (!always[k]) continue;
            const SelfPair& p = candidates[k];
            if (!collide(placed[p.first], placed[p.second], p.margin)) {
                always[k] = false;
                --remaining;
            }
        }
    }
    std::lock_guard<std::mutex> lock(cache_mutex);
    always_in_contact_cache[key] = always;
    return always;
}

}  // namespace

// A single arm yields itself, any other robot its sub robots in the order of next_sub_robot. The
// result shares ownership, so a lone arm must already be held by a shared_ptr.
std::vector<std::shared_ptr<RobotArm>> arms_of(const Robot& robot) {
    std::vector<std::shared_ptr<RobotArm>> arms;
    auto& r = const_cast<Robot&>(robot);
    if (auto* arm = dynamic_cast<RobotArm*>(&r)) {
        auto self = arm->weak_from_this().lock();
        if (!self) throw TavrinError("collision", "robot arm " + name_of(*arm) + " is not held by a shared pointer");
        arms.push_back(std::move(self));
        return arms;
    }
    for (auto sub = r.next_sub_robot(nullptr); sub; sub = r.next_sub_robot(sub)) {
        auto arm = std::dynamic_pointer_cast<RobotArm>(sub);
        if (!arm) throw TavrinError("collision", "robot " + robot.model + " has a part that is not a robot arm");
        arms.push_back(std::move(arm));
        if (arms.size() > 64) throw TavrinError("collision", "robot " + robot.model + " has more than 64 arms");
    }
    return arms;
}

std::shared_ptr<const RobotModel> compile_robot(const Robot& robot) {
    auto m = std::make_shared<RobotModel>();
    const auto arms = arms_of(robot);
    for (std::size_t a = 0; a < arms.size(); ++a) {
        const RobotArm& arm = *arms[a];
        const std::string who = name_of(arm);
        const auto chain = ChainAccess::chain(arm);
        CompiledArm c;
        const Frame base = arm.base();
        check_pose(base, who + " base");
        c.base_rotation = base.linear();
        c.base_position = base.translation();
        for (const kinematics::Joint& j : chain->joints) c.joints.push_back(compile_joint(j));
        c.dof = chain->dof();
        // Taken before the total grows: arms with 6 and 7 degrees of freedom get offsets 0 and 6,
        // and the total becomes 13.
        c.dof_offset = m->dof;
        m->dof += c.dof;
        const auto lower = arm.get_min_position(), upper = arm.get_max_position();
        if (lower.size() != c.dof || upper.size() != c.dof) {
            throw TavrinError("collision", who + ": joint limits do not match its " + std::to_string(c.dof) +
                                               " degrees of freedom");
        }
        m->lower.insert(m->lower.end(), lower.begin(), lower.end());
        m->upper.insert(m->upper.end(), upper.begin(), upper.end());
        const std::size_t links = chain->joints.size();
        // Link obstacles, gathered link by link.
        std::vector<std::vector<std::pair<const Obstacle*, Frame>>> by_link(links + 1);
        // Grouping first lets obstacles be listed in any order while geoms still come out sorted
        // by link. walk passes through them once and would get stuck at one that comes too late.
        for (std::size_t i = 0; i < arm.link_obstacles.size(); ++i) {
            const Obstacle& o = arm.link_obstacles[i];
            by_link[static_cast<std::size_t>(link_of(o, i, links, who))].push_back({&o, o.origin});
        }
        const Frame flange(chain->flange);
        const auto end_effector = arm.get_end_effector();
        const auto item = arm.get_item();
        // Both ride on the last link. The end effector's origin counts from the flange, the item's
        // from the frame that flange_to_tcp leads to.
        if (end_effector) by_link[links].push_back({&*end_effector, flange * end_effector->origin});
        if (item) by_link[links].push_back({&*item, flange * arm.flange_to_tcp() * item->origin});
        for (std::size_t l = 0; l <= links; ++l) {
            for (const auto& [o, pose] : by_link[l]) {
                add_obstacle_geoms(*m, *o, pose, static_cast<int>(a), static_cast<int>(l),
                                   who + " link " + std::to_string(l) + (o->name.empty() ? "" : " (" + o->name + ")"));
            }
        }
        m->arms.push_back(std::move(c));
    }
    if (m->dof != robot.get_degrees_of_freedom()) {
        throw TavrinError("collision", "robot " + robot.model + " has " + std::to_string(robot.get_degrees_of_freedom()) +
                                           " degrees of freedom, but its arms have " + std::to_string(m->dof));
    }
    for (std::size_t i = 0; i < m->lower.size(); ++i) {
        // Infinite limits and equal limits pass; NaN and reversed limits do not.
        if (std::isnan(m->lower[i]) || std::isnan(m->upper[i]) || m->lower[i] > m->upper[i]) {
            throw TavrinError("collision", "robot " + robot.model + ": joint " + std::to_string(i) +
                                               " has limits that are not an interval");
        }
    }
    // Candidate self pairs: every pair but those of one link or of
    // neighbouring links of one arm.
    std::vector<SelfPair> candidates;
    // The outer index becomes second, so candidates come out sorted by it. Links 2 and 3 of one
    // arm are skipped, links 2 and 4 kept, and different arms are paired in full, even their
    // bases.
    for (std::uint32_t j = 0; j < m->geoms.size(); ++j) {
        for (std::uint32_t i = 0; i < j; ++i) {
            const RobotGeom &a = m->geoms[i], &b = m->geoms[j];
            if (a.arm == b.arm && std::abs(a.link - b.link) <= 1) continue;
            candidates.push_back({i, j, a.margin + b.margin});
        }
    }
    const std::vector<bool> always = always_in_contact(*m, candidates);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (!always[k]) m->pairs.push_back(candidates[k]);
    }
    // Already sorted by second index; index the ranges.
    m->pairs_of.assign(m->geoms.size() + 1, 0);
    // Counting one slot late makes the running sum yield start offsets. With 4 geoms and pairs
    // whose second is 2, 2 and 3, the counts 0 0 0 2 1 become 0 0 0 2 3: geom 2 owns pairs 0 and
    // 1, geom 3 owns pair 2.
    for (const SelfPair& p : m->pairs) ++m->pairs_of[p.second + 1];
    for (std::size_t k = 1; k < m->pairs_of.size(); ++k) m->pairs_of[k] += m->pairs_of[k - 1];
    return m;
}

}  // namespace tavrin::collision
