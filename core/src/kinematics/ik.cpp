#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <Eigen/Cholesky>

#include "chain.hpp"

namespace tavrin::kinematics {
namespace {

constexpr double two_pi = 2.0 * M_PI;

// Pose error: position difference and rotation vector of R_target * R^T, both
// in world coordinates.
inline Eigen::Matrix<double, 6, 1> error_vector(const Eigen::Isometry3d& target,
                                                const Eigen::Isometry3d& current) {
    Eigen::Matrix<double, 6, 1> e;
    e.head<3>() = target.translation() - current.translation();
    const Eigen::AngleAxisd aa(target.linear() * current.linear().transpose());
    e.tail<3>() = aa.axis() * aa.angle();
    return e;
}

inline bool converged(const Eigen::Matrix<double, 6, 1>& e, double tolerance) {
    return e.head<3>().squaredNorm() < tolerance * tolerance &&
           e.tail<3>().squaredNorm() < tolerance * tolerance;
}

inline void clamp_to_limits(const Chain& chain, Vector& q) {
    q = q.cwiseMax(chain.lower).cwiseMin(chain.upper);
}

// Moves rotational joints by whole turns towards the reference, within limits.
void shift_turns(const Chain& chain, const Vector& reference, Vector& q) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        if (!chain.is_rotational(static_cast<std::size_t>(i))) continue;
        const double k = std::round((reference[i] - q[i]) / two_pi);
        double best = q[i];
        for (double dk = -1.0; dk <= 1.0; dk += 1.0) {
            const double c = q[i] + (k + dk) * two_pi;
            if (c < chain.lower[i] - 1e-12 || c > chain.upper[i] + 1e-12) continue;
            if (std::abs(c - reference[i]) < std::abs(best - reference[i])) best = c;
        }
        q[i] = std::clamp(best, chain.lower[i], chain.upper[i]);
    }
}

// True when some joint is at one of its limits.
bool at_limit(const Chain& chain, const Vector& q) {
    return ((q.array() <= chain.lower.array()) || (q.array() >= chain.upper.array())).any();
}

// Brings every rotational joint into its limits by whole turns; false when
// some joint has no such position.
bool fit_turns(const Chain& chain, Vector& q) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        const double lo = chain.lower[i] - 1e-12, hi = chain.upper[i] + 1e-12;
        if (q[i] >= lo && q[i] <= hi) continue;
        if (!chain.is_rotational(static_cast<std::size_t>(i)) || !std::isfinite(q[i])) return false;
        const double shifted = q[i] + two_pi * std::ceil((lo - q[i]) / two_pi);
        if (shifted > hi) return false;
        q[i] = shifted;
    }
    return true;
}

// Moves every rotational joint by the whole turns that bring it within its
// limits and closest to the reference; false when some joint has no such
// position.
bool turns_towards(const Chain& chain, const Vector& reference, Vector& q) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
        const double lo = chain.lower[i] - 1e-12, hi = chain.upper[i] + 1e-12;
        if (!std::isfinite(q[i])) return false;
        if (!chain.is_rotational(static_cast<std::size_t>(i))) {
            if (q[i] < lo || q[i] > hi) return false;
            continue;
        }
        double k = std::round((reference[i] - q[i]) / two_pi);
        if (std::isfinite(lo)) k = std::max(k, std::ceil((lo - q[i]) / two_pi));
        if (std::isfinite(hi)) k = std::min(k, std::floor((hi - q[i]) / two_pi));
        const double shifted = q[i] + k * two_pi;
        if (shifted < lo || shifted > hi) return false;
        q[i] = std::clamp(shifted, chain.lower[i], chain.upper[i]);
    }
    return true;
}

// One damped least-squares descent from q; true when it reached the target.
// Bounded: every step is projected into the limits. Unbounded: the limits are
// ignored during the descent (the caller checks the result). N: the number of
// degrees of freedom when fixed at compile time (fixed-size matrices), else
// Eigen::Dynamic.
template <int N>
bool descend_n(const Chain& chain, const Eigen::Isometry3d& target, Vector& q_io,
               const IkSettings& settings, bool bounded, double* final_error, int* steps) {
    using Jac = Eigen::Matrix<double, 6, N>;
    using Vec = Eigen::Matrix<double, N, 1>;
    const auto n = static_cast<Eigen::Index>(chain.dof());
    Vec q = q_io;
    Jac jac(6, n);
    Eigen::Isometry3d tcp;
    chain.jacobian(q.data(), jac.data(), tcp);
    if (steps) ++*steps;
    Eigen::Matrix<double, 6, 1> e = error_vector(target, tcp);
    double cost = e.squaredNorm();
    double lambda = 1e-4;
    Vec candidate(n), dq(n);
    Jac candidate_jac(6, n), masked_jac(6, n);
    Eigen::Isometry3d candidate_tcp;
    Eigen::Matrix<double, 6, 6> a;
    Eigen::Matrix<double, N, N> small(n, n);
    double checkpoint = cost;
    bool reached = false;
    // A descent that does not halve its error in four steps gives way to the
    // next seed, but for one already close to the target (within about a
    // millimetre), which is left to finish: near singular poses and along a
    // limit the last steps converge slowly.
    const int stall_steps = 4;
    const double stall_ratio = 0.5;
    for (int it = 0; it < settings.max_iterations; ++it) {
        if (converged(e, settings.tolerance)) {
            reached = true;
            break;
        }
        if (it % stall_steps == stall_steps - 1) {
            // Slow progress: a restart from another seed is cheaper.
            if (cost > stall_ratio * checkpoint && cost > 1e-6) break;
            checkpoint = cost;
        }
        // Joints at a limit that the step would push further out are taken
        // out of the step (active set), so the others can still move.
        const Jac* step_jac = &jac;
        for (int pass = 0; pass <= n; ++pass) {
            if (n < 6) {
                // Fewer joints than pose coordinates: the n x n normal
                // equations are regular where J J^T is not.
                small.noalias() = step_jac->transpose() * *step_jac;
                small.diagonal().array() += lambda * (1.0 + small.diagonal().array()) + 0.1 * cost;
                dq.noalias() = small.ldlt().solve(step_jac->transpose() * e);
            } else {
                a.noalias() = *step_jac * step_jac->transpose();
                a.diagonal().array() += lambda * (1.0 + a.diagonal().array()) + 0.1 * cost;
                const Eigen::LLT<Eigen::Matrix<double, 6, 6>> llt(a);
                if (llt.info() == Eigen::Success) {
                    dq.noalias() = step_jac->transpose() * llt.solve(e);
                } else {
                    dq.noalias() = step_jac->transpose() * a.ldlt().solve(e);
                }
            }
            bool locked = false;
            for (Eigen::Index i = 0; bounded && i < n; ++i) {
                if ((dq[i] < 0.0 && q[i] <= chain.lower[i]) || (dq[i] > 0.0 && q[i] >= chain.upper[i])) {
                    if (step_jac == &jac) {
                        masked_jac = jac;
                        step_jac = &masked_jac;
                    }
                    if (!masked_jac.col(i).isZero(0.0)) {
                        masked_jac.col(i).setZero();
                        locked = true;
                    }
                }
            }
            if (!locked) break;
        }
        candidate = q + dq;
        if (bounded) candidate = candidate.cwiseMax(chain.lower).cwiseMin(chain.upper);
        // Most steps are accepted: evaluate the Jacobian with the pose.
        chain.jacobian(candidate.data(), candidate_jac.data(), candidate_tcp);
        if (steps) ++*steps;
        const Eigen::Matrix<double, 6, 1> ce = error_vector(target, candidate_tcp);
        const double c_cost = ce.squaredNorm();
        if (c_cost < cost) {
            q = candidate;
            jac = candidate_jac;
            e = ce;
            cost = c_cost;
            lambda = std::max(lambda * 0.1, 1e-12);
        } else {
            lambda *= 10.0;
            if (lambda > 1e3) break;  // stuck (limit, local minimum or rounding)
        }
    }
    q_io = q;
    if (final_error) *final_error = std::sqrt(cost);
    // Rounding can stall the last digits near singular poses: accept what is
    // within ten times the tolerance.
    return reached || converged(e, 10.0 * settings.tolerance);
}

// The same; `final_error`, when given, receives the norm of the error
// vector where the descent ended.
bool descend(const Chain& chain, const Eigen::Isometry3d& target, Vector& q, const IkSettings& settings,
             bool bounded = true, double* final_error = nullptr, int* steps = nullptr) {
    switch (chain.dof()) {
        case 6: return descend_n<6>(chain, target, q, settings, bounded, final_error, steps);
        case 7: return descend_n<7>(chain, target, q, settings, bounded, final_error, steps);
        default: return descend_n<Eigen::Dynamic>(chain, target, q, settings, bounded, final_error, steps);
    }
}

// Redundant chains: moves a solution along the self-motion (null space of
// the Jacobian) towards the reference, keeping the target.
void approach_reference(const Chain& chain, const Eigen::Isometry3d& target, const Vector& reference,
                        Vector& q, const IkSettings& settings, int* steps) {
    const auto n = static_cast<Eigen::Index>(chain.dof());
    if (n <= 6) return;
    Matrix6X jac(6, n);
    Eigen::Isometry3d tcp;
    IkSettings local = settings;
    local.max_iterations = 12;
    double dist = (q - reference).norm();
    for (int round = 0; round < 2 && dist > 1e-9; ++round) {
        chain.jacobian(q.data(), jac, tcp);
        Eigen::Matrix<double, 6, 6> a = jac * jac.transpose();
        a.diagonal().array() += 1e-9;
        const Vector pull = reference - q;
        const Vector step = pull - jac.transpose() * a.ldlt().solve(jac * pull);
        bool improved = false;
        for (double scale = 1.0; scale > 0.2 && !improved; scale *= 0.5) {
            Vector candidate = q + scale * step;
            clamp_to_limits(chain, candidate);
            if (!descend(chain, target, candidate, local, true, nullptr, steps)) continue;
            const double d = (candidate - reference).norm();
            if (d < dist - 1e-12) {
                improved = dist - d > 1e-4 * dist;
                q.swap(candidate);
                dist = d;
                if (!improved) return;  // converged to the closest point
            }
        }
        if (!improved) return;
    }
}

// Indices of the `count` seeds of the table nearest the target in position
// and orientation of the last link (1 rad weighs as a tenth of the reach).
std::vector<std::uint32_t> nearest_seeds(const Chain& chain, const SeedTable& table,
                                         const Eigen::Isometry3d& target, std::size_t count) {
    const Eigen::Isometry3d link = chain.base.inverse() * target * (chain.flange * chain.tcp).inverse();
    const Eigen::Vector3d p = link.translation();
    const Eigen::Quaterniond r(link.linear());
    const double bound = chain.reach_bound();
    const double weight = std::isfinite(bound) ? 0.1 * bound : 0.1;
    std::vector<std::pair<double, std::uint32_t>> scored(table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        const double cosine = std::min(1.0, std::abs(table.rotations[k].dot(r)));
        // sqrt(8 (1 - cos(a/2))) is about the angle a between the rotations.
        const double angle = std::sqrt(8.0 * (1.0 - cosine));
        scored[k] = {(table.points[k] - p).norm() + weight * angle, static_cast<std::uint32_t>(k)};
    }
    count = std::min(count, scored.size());
    const auto last = scored.begin() + static_cast<std::ptrdiff_t>(count);
    std::nth_element(scored.begin(), last, scored.end());
    std::sort(scored.begin(), last);
    std::vector<std::uint32_t> out(count);
    for (std::size_t k = 0; k < count; ++k) out[k] = scored[k].second;
    return out;
}

// Seeds in closed form, fitted into the limits by whole turns, closest to
// the reference first: the solutions of the approximating chain (see
// Chain::approximation), or those with the third joint at zero (see
// Chain::locked_third).
std::vector<Vector> closed_form_seeds(const Chain& chain, const Eigen::Isometry3d& target, const Vector& reference) {
    const Chain* solver = chain.approximation();
    const Chain* locked = chain.locked_third();
    if (locked) {
        if (chain.lower[2] > 0.0 || chain.upper[2] < 0.0) return {};
        solver = locked->has_closed_form() ? locked : locked->approximation();
    }
    if (!solver) return {};
    const Eigen::Isometry3d link = chain.base.inverse() * target * (chain.flange * chain.tcp).inverse();
    Eigen::Matrix<double, 6, 8> solutions;
    const int count = closed_form_solutions(*solver, link, solutions);
    std::vector<std::pair<double, Vector>> fitted;
    const auto n = static_cast<Eigen::Index>(chain.dof());
    for (int c = 0; c < count; ++c) {
        Vector candidate(n);
        if (locked) {
            candidate << solutions.col(c).head<2>(), 0.0, solutions.col(c).tail<4>();
        } else {
            candidate = solutions.col(c);
        }
        if (!turns_towards(chain, reference, candidate)) continue;
        fitted.emplace_back((candidate - reference).squaredNorm(), std::move(candidate));
    }
    std::sort(fitted.begin(), fitted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Vector> out;
    out.reserve(fitted.size());
    for (auto& f : fitted) out.push_back(std::move(f.second));
    return out;
}

}  // namespace

std::pair<double, double> pose_error(const Chain& chain, const double* q,
                                     const Eigen::Isometry3d& target) {
    const Eigen::Matrix<double, 6, 1> e = error_vector(target, chain.forward(q));
    return {e.head<3>().norm(), e.tail<3>().norm()};
}

std::optional<Vector> inverse_kinematics(const Chain& chain, const Eigen::Isometry3d& target,
                                         const Vector& reference, const IkSettings& settings,
                                         IkReport* report) {
    IkReport unused;
    IkReport& counts = report ? *report : unused;
    const auto n = static_cast<Eigen::Index>(chain.dof());
    if (!target.matrix().allFinite() || reference.size() != n || !reference.allFinite()) {
        return std::nullopt;
    }
    // Farther from the shoulder than the chain can stretch: no answer.
    const Eigen::Vector3d position = chain.base.inverse() * target.translation();
    if ((position - chain.shoulder()).norm() > chain.reach_bound() * (1.0 + 1e-12) + settings.tolerance) {
        return std::nullopt;
    }
    Vector q = reference;
    clamp_to_limits(chain, q);
    if (n == 0) {
        return converged(error_vector(target, chain.forward(q.data())), settings.tolerance)
                   ? std::optional<Vector>(q)
                   : std::nullopt;
    }
    // Arms with a closed form: the closest of its solutions within the limits.
    Eigen::Matrix<double, 6, 8> closed;
    const int closed_count = settings.closed_form ? closed_form_solutions(chain, target, closed) : -1;
    if (closed_count > 0) {
        std::optional<Vector> best;
        double best_distance = 0.0;
        for (int c = 0; c < closed_count; ++c) {
            Vector candidate = closed.col(c).head(n);
            if (!turns_towards(chain, reference, candidate)) continue;
            // Polish the last digits (and near-singular poses).
            if (!descend(chain, target, candidate, settings, true, nullptr, &counts.steps)) continue;
            const double distance = (candidate - reference).squaredNorm();
            if (!best || distance < best_distance) {
                best = candidate;
                best_distance = distance;
            }
        }
        if (best) return best;
    }
    // Deterministic seeds: the same call gives the same answer.
    std::mt19937_64 rng(0x7a5c1e0b9d3f2u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A solution from the reference itself is taken as it is; among those from
    // other seeds the closest of a few is kept.
    std::optional<Vector> best;
    double best_distance = 0.0;
    int more_seeds = 0;
    // Failed descents from random seeds that keep ending at the same non-zero
    // error (the lowest so far, within 5 %, four times) have found the
    // closest the arm comes to a target out of its reach. Seeds of the table
    // lie close together and may share a local minimum: they do not count.
    double floor = std::numeric_limits<double>::infinity();
    int at_floor = 0;
    // Poses the arm reaches only with a joint past its limit: bounded
    // descents from random seeds keep ending with a joint at a limit at the
    // same error above 1 mm (the lowest so far, within 5 %, four times),
    // whatever the unbounded ones reach. Closer to the target, a solution
    // just within the limit may be near: the search goes on.
    double limit_floor = std::numeric_limits<double>::infinity();
    int at_limit_floor = 0;
    bool reached_any = false;
    // After the reference: the seeds of the table nearest the target, then
    // random ones.
    std::vector<std::uint32_t> near;
    std::size_t next_near = 0;
    bool scanned = false;
    // Seeds in closed form (see closed_form_seeds) come before the table's.
    std::vector<Vector> near_closed;
    std::size_t next_closed = 0;
    for (int attempt = 0; attempt <= settings.max_restarts; ++attempt) {
        if (best && more_seeds-- <= 0) break;
        bool random_seed = false, from_closed = false;
        if (attempt == 1) {
            q = reference;
            clamp_to_limits(chain, q);
        } else if (attempt > 1) {
            if (attempt == 2) {
                // Beyond the flange's stretch (and the tool's offset): out of reach.
                const SeedTable& table = chain.seeds();
                const bool within_table = (chain.lower.array() >= table.lower.array()).all() &&
                                          (chain.upper.array() <= table.upper.array()).all();
                if (within_table && (position - chain.shoulder()).norm() >
                    table.stretch * (1.0 + 1e-4) + chain.tcp.translation().norm() + settings.tolerance) {
                    return std::nullopt;
                }
                near_closed = closed_form_seeds(chain, target, reference);
            }
            if (next_closed < near_closed.size()) {
                q = near_closed[next_closed++];
                from_closed = true;
            } else {
                if (!scanned) {
                    // Only once the seeds in closed form did not answer.
                    near = nearest_seeds(chain, chain.seeds(), target, 16);
                    scanned = true;
                }
                if (next_near < near.size()) {
                    q = Eigen::Map<const Vector>(chain.seeds().positions.data() + near[next_near++] * n, n);
                    clamp_to_limits(chain, q);
                } else {
                    random_seed = true;
                    for (Eigen::Index i = 0; i < n; ++i) {
                        double lo = chain.lower[i], hi = chain.upper[i];
                        if (!std::isfinite(hi - lo)) {
                            lo = reference[i] - M_PI;
                            hi = reference[i] + M_PI;
                        }
                        q[i] = lo + (hi - lo) * unit(rng);
                    }
                }
            }
        }
        // Bounded and unbounded descents take turns: an unbounded one reaches
        // solutions whose path from the seed crosses a limit.
        const bool bounded = attempt % 2 == 0 || from_closed;
        double error = 0.0;
        ++counts.descents;
        const bool reached = descend(chain, target, q, settings, bounded, &error, &counts.steps);
        // A descent that reached the target (even with joints beyond their
        // limits) shows the pose is within reach: no early stop then.
        reached_any = reached_any || reached;
        if (!reached_any && error > 1e-4 && random_seed) {
            if (error < (1.0 - 5e-2) * floor) {
                floor = error;
                at_floor = 1;
            } else if (error <= (1.0 + 5e-2) * floor && ++at_floor >= 4) {
                break;
            }
        }
        if (!reached && bounded && random_seed && error > 1e-3 && at_limit(chain, q)) {
            if (error < (1.0 - 5e-2) * limit_floor) {
                limit_floor = error;
                at_limit_floor = 1;
            } else if (error <= (1.0 + 5e-2) * limit_floor && ++at_limit_floor >= 4) {
                break;
            }
        }
        if (reached && (bounded || fit_turns(chain, q))) {
            shift_turns(chain, reference, q);
            if (attempt <= 1) {
                approach_reference(chain, target, reference, q, settings, &counts.steps);
                return q;
            }
            const double distance = (q - reference).squaredNorm();
            if (!best) {
                more_seeds = n > 6 ? 1 : 2;  // redundant arms also move towards the reference
            }
            if (!best || distance < best_distance) {
                best = q;
                best_distance = distance;
            }
        }
    }
    if (best) approach_reference(chain, target, reference, *best, settings, &counts.steps);
    return best;
}

}  // namespace tavrin::kinematics
