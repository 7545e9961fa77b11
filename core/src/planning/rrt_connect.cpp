/*
 * Tries the straight segment first and grows two trees only when that is blocked. Each tree stores
 * its nodes and parent indices in append order, so the newest node has the last index, and the
 * join relies on this. The search state borrows the checker and the termination and is shared by
 * both trees, so single steps and runs of steps draw on one budget. When the trees meet, walking
 * the parents from the shared configuration in each tree yields the two halves of the path.
 */
#include "rrt_connect.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace tavrin::planning {

namespace {

// A tree of configurations in one flat array, each node with its parent.
class Tree {
public:
    explicit Tree(const Config& root) : dimension_(root.size()) { add(root, none); }

    // Parent of the root; the walk in branch() stops on it.
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    std::size_t size() const { return parents_.size(); }
    std::span<const double> node(std::size_t i) const {
        return {nodes_.data() + i * dimension_, dimension_};
    }
    // Appending may reallocate the array, so spans from node() on this tree are invalid
    // afterwards.
    std::size_t add(std::span<const double> q, std::size_t parent) {
        nodes_.insert(nodes_.end(), q.begin(), q.end());
        parents_.push_back(parent);
        return parents_.size() - 1;
    }

    std::size_t nearest(std::span<const double> q) const {
        std::size_t best = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        const double* p = nodes_.data();
        for (std::size_t i = 0; i < size(); ++i, p += dimension_) {
            double d = 0.0;
            // Squared distances suffice for comparing. The sum only grows, so a node is dropped
            // once it reaches the best so far; with a best of 4, a first difference of 3 gives 9
            // and ends the loop. On a tie the earlier node stays.
            for (std::size_t j = 0; j < dimension_ && d < best_distance; ++j) {
                const double e = p[j] - q[j];
                d += e * e;
            }
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        return best;
    }

    //! The configurations from node i up to the root.
    std::vector<Config> branch(std::size_t i) const {
        std::vector<Config> out;
        for (; i != none; i = parents_[i]) {
            const auto q = node(i);
            out.emplace_back(q.begin(), q.end());
        }
        return out;
    }

private:
    std::size_t dimension_;
    std::vector<double> nodes_;
    std::vector<std::size_t> parents_;
};

// Advanced means a full step was added short of the target, Reached that the target itself is now
// a node. From connect(), Trapped also covers a budget that ran out.
enum class Grown { Trapped, Advanced, Reached };

struct Search {
    const Checker& checker;
    double steering;
    Termination& stop;
    Config step;  // scratch

    // One steering step of `tree` from its nearest node towards `target`.
    Grown extend(Tree& tree, std::span<const double> target) {
        const std::size_t near = tree.nearest(target);
        const auto from = tree.node(near);
        double distance = 0.0;
        for (std::size_t j = 0; j < from.size(); ++j) distance += (target[j] - from[j]) * (target[j] - from[j]);
        distance = std::sqrt(distance);
        const bool reaches = distance <= steering;
        // A target at distance 2 with steering 0.5 gives s = 0.25. Distance zero counts as
        // reached, which avoids the division.
        const double s = reaches ? 1.0 : steering / distance;
        step.resize(from.size());
        for (std::size_t j = 0; j < from.size(); ++j) step[j] = from[j] + s * (target[j] - from[j]);
        if (reaches) {
            // Interpolating with s = 1 can round differently from the target, and the join needs
            // both trees to hold the identical configuration.
            for (std::size_t j = 0; j < from.size(); ++j) step[j] = target[j];
        }
        // The interior check leaves out the end point, so the new configuration is tested
        // separately, and first.
        if (!checker.valid(step) || !checker.valid_interior(from, step)) return Grown::Trapped;
        tree.add(step, near);
        return reaches ? Grown::Reached : Grown::Advanced;
    }

    // Steps of `tree` towards `target` while they stay valid.
    Grown connect(Tree& tree, std::span<const double> target) {
        Grown g = Grown::Advanced;
        while (g == Grown::Advanced && stop.next()) g = extend(tree, target);
        return g == Grown::Reached ? Grown::Reached : Grown::Trapped;
    }
};

}  // namespace

std::optional<std::vector<Config>> rrt_connect(const Config& start, const Config& goal,
                                               const Bounds& bounds, const Checker& checker,
                                               double steering, Termination& stop,
                                               Random& random) {
    // Costs no step of the budget and draws no random number.
    if (checker.valid_interior(start, goal)) return std::vector<Config>{start, goal};

    Tree from_start(start), from_goal(goal);
    Tree* grow = &from_start;
    Tree* other = &from_goal;
    Search search{checker, steering, stop, {}};
    Config sample(start.size());
    while (stop.next()) {
        for (std::size_t j = 0; j < sample.size(); ++j) {
            sample[j] = random.uniform(bounds.lower[j], bounds.upper[j]);
        }
        if (search.extend(*grow, sample) != Grown::Trapped) {
            const std::size_t added = grow->size() - 1;
            const auto q = grow->node(added);
            const Config target(q.begin(), q.end());
            if (search.connect(*other, target) == Grown::Reached) {
                // The other tree's last node equals `target`: join the branches.
                std::vector<Config> a = grow->branch(added);
                std::vector<Config> b = other->branch(other->size() - 1);
                // Both branches begin at the joint. If the goal tree grew this round, a leads to
                // the goal, so the two are exchanged.
                if (grow == &from_goal) std::swap(a, b);
                // a: start-side branch from the joint back to start.
                std::vector<Config> path(a.rbegin(), a.rend());
                // Skips the joint, which a already supplied: a = J, A, S and b = J, B, G give S,
                // A, J, B, G.
                path.insert(path.end(), b.begin() + 1, b.end());
                return path;
            }
        }
        std::swap(grow, other);
    }
    return std::nullopt;
}

}  // namespace tavrin::planning
