#include "tavrin/robot_arm.hpp"

#include "tavrin/orbane.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "../kinematics/chain.hpp"
#include "tavrin/error.hpp"
#include "tavrin/obstacle.hpp"
#include "tavrin/robots/arm_model.hpp"
#include "tavrin/twist.hpp"

namespace tavrin {
namespace {

constexpr double acceleration_per_velocity = 5.0;  // [1/s]
constexpr double jerk_per_velocity = 50.0;         // [1/s^2]

std::string who(const RobotArm& arm) {
    return arm.model.empty() ? std::string("robot arm") : arm.model;
}

void check_length(const RobotArm& arm, const char* what, std::size_t size, std::size_t dof) {
    if (size != dof) {
        throw TavrinError("robot", std::string(what) + " has " + std::to_string(size) +
                                       " values, but " + who(arm) + " has " + std::to_string(dof) +
                                       " degrees of freedom");
    }
}

void check_finite(const char* what, const std::vector<double>& v) {
    for (double x : v) {
        if (!std::isfinite(x)) throw TavrinError("robot", std::string(what) + " holds a value that is not finite");
    }
}

Eigen::Vector3d vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

// A capsule between two points as an obstacle of the link frame.
Obstacle capsule_obstacle(const robots::LinkCapsule& c) {
    const Eigen::Vector3d p0 = vec(c.p0), p1 = vec(c.p1);
    const Eigen::Vector3d d = p1 - p0;
    const double length = d.norm();
    Frame origin = Frame::Identity();
    if (length > 1e-12) {
        origin.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), d).toRotationMatrix();
    }
    origin.translation() = 0.5 * (p0 + p1);
    return Obstacle(Capsule{static_cast<float>(c.radius), static_cast<float>(length)}, origin);
}

}  // namespace

void derive_missing_limits(const std::vector<double>& max_velocity,
                           std::vector<double>& max_acceleration, std::vector<double>& max_jerk) {
    max_acceleration.resize(max_velocity.size(), 0.0);
    max_jerk.resize(max_velocity.size(), 0.0);
    for (std::size_t i = 0; i < max_velocity.size(); ++i) {
        if (!(max_acceleration[i] > 0.0)) max_acceleration[i] = acceleration_per_velocity * max_velocity[i];
        if (!(max_jerk[i] > 0.0)) max_jerk[i] = jerk_per_velocity * max_velocity[i];
    }
}

RobotArm::RobotArm(const std::vector<JointType>& types) : joint_types(types) {
    number_joints = types.size();
    degrees_of_freedom = static_cast<std::size_t>(
        std::count_if(types.begin(), types.end(), [](JointType t) { return t != JointType::Fixed; }));
}

RobotArm::RobotArm(const robots::ArmModel& row) {
    model = row.model;
    if (row.control_rate > 0.0) control_rate = 1.0 / row.control_rate;
    auto chain = std::make_shared<kinematics::Chain>();
    int dof = 0;
    for (const robots::ArmJoint& j : row.joints) {
        kinematics::Joint joint;
        joint.type = j.type;
        joint.origin = Frame::from_euler(j.xyz[0], j.xyz[1], j.xyz[2], j.rpy[0], j.rpy[1], j.rpy[2]);
        joint.axis = vec(j.axis);
        joint.dof = j.type == JointType::Fixed ? -1 : dof++;
        chain->joints.push_back(joint);
        joint_types.push_back(j.type);
        if (j.type == JointType::Fixed) continue;
        min_position.push_back(j.min_position);
        max_position.push_back(j.max_position);
        max_velocity.push_back(j.max_velocity);
        max_acceleration.push_back(j.max_acceleration);
        max_jerk.push_back(j.max_jerk);
    }
    chain->flange = Frame::from_euler(row.flange_xyz[0], row.flange_xyz[1], row.flange_xyz[2],
                                      row.flange_rpy[0], row.flange_rpy[1], row.flange_rpy[2]);
    chain->lower = Eigen::Map<const Eigen::VectorXd>(min_position.data(), dof);
    chain->upper = Eigen::Map<const Eigen::VectorXd>(max_position.data(), dof);
    chain->finalize();
    derive_missing_limits(max_velocity, max_acceleration, max_jerk);
    number_joints = row.joints.size();
    degrees_of_freedom = static_cast<std::size_t>(dof);
    default_position = row.home.empty() ? std::vector<double>(degrees_of_freedom, 0.0) : row.home;
    check_length(*this, "default_position", default_position.size(), degrees_of_freedom);
    for (const robots::LinkCapsule& c : row.capsules) {
        if (c.link < 0 || static_cast<std::size_t>(c.link) > number_joints) {
            throw TavrinError("robot", model + ": capsule of link " + std::to_string(c.link) +
                                           ", the arm has " + std::to_string(number_joints) + " joints");
        }
        Obstacle o = capsule_obstacle(c);
        o.name = model + "_link_" + std::to_string(c.link);
        o.link = std::to_string(c.link);
        link_obstacles.push_back(std::move(o));
    }
    chain_ = std::move(chain);
    reset_default_limits();
    set_state(default_position);
}

RobotArm::~RobotArm() = default;

void RobotArm::set_chain(std::shared_ptr<const kinematics::Chain> chain) { chain_ = std::move(chain); }

void RobotArm::reset_default_limits() {
    written_max_velocity_ = default_max_velocity_ = max_velocity;
    written_max_acceleration_ = default_max_acceleration_ = max_acceleration;
    written_max_jerk_ = default_max_jerk_ = max_jerk;
}

std::shared_ptr<const kinematics::Chain> RobotArm::chain() const {
    if (!chain_) throw TavrinError("robot", who(*this) + " has no kinematic chain");
    return chain_;
}

// --- Robot ------------------------------------------------------------------

std::shared_ptr<Robot> RobotArm::next_sub_robot(const std::shared_ptr<Robot>& previous) {
    if (previous) return nullptr;
    return weak_from_this().lock();
}

std::optional<double> RobotArm::get_control_rate() const { return control_rate; }
std::size_t RobotArm::get_degrees_of_freedom() const { return degrees_of_freedom; }
std::vector<JointType> RobotArm::get_joint_types() const { return joint_types; }
std::vector<double> RobotArm::get_min_position() const { return min_position; }
std::vector<double> RobotArm::get_max_position() const { return max_position; }
std::vector<double> RobotArm::get_max_velocity() const { return max_velocity; }
std::vector<double> RobotArm::get_max_acceleration() const { return max_acceleration; }
std::vector<double> RobotArm::get_max_jerk() const { return max_jerk; }

void RobotArm::set_base(const Frame& base, const Frame& offset) {
    Robot::set_base(base, offset);
    refresh_link_frames();
}

void RobotArm::set_speed(double speed) {
    if (!(speed > 0.0 && speed <= 1.0)) {
        throw TavrinError("robot", "speed of " + who(*this) + " must be in (0, 1], got " + std::to_string(speed));
    }
    // Limits assigned since the last call (or since construction) become the
    // new full-speed values.
    auto rescale = [speed](std::vector<double>& limit, std::vector<double>& full, std::vector<double>& written) {
        if (limit != written) full = limit;
        limit = full;
        for (double& x : limit) x *= speed;
        written = limit;
    };
    rescale(max_velocity, default_max_velocity_, written_max_velocity_);
    rescale(max_acceleration, default_max_acceleration_, written_max_acceleration_);
    rescale(max_jerk, default_max_jerk_, written_max_jerk_);
}

void RobotArm::to_json(nlohmann::json& out) const {
    Robot::to_json(out);
    out["number_joints"] = number_joints;
    out["default_position"] = default_position;
    out["flange_to_tcp"] = flange_to_tcp_.to_matrix();
    out["link_obstacles"] = link_obstacles.size();
}

// --- Attachments and state ----------------------------------------------------

std::optional<Obstacle> RobotArm::get_end_effector() const {
    if (!end_effector_) return std::nullopt;
    return *end_effector_;
}

void RobotArm::set_end_effector(const std::optional<Obstacle>& end_effector) {
    end_effector_ = end_effector ? std::make_shared<Obstacle>(*end_effector) : nullptr;
    if (const auto client = orbane_link.lock(); client && client->auto_sync()) {
        client->run_action(Orbane::Events::set_end_effector(end_effector, shared_from_this()));
    }
}

std::optional<Obstacle> RobotArm::get_item() const {
    if (!item_) return std::nullopt;
    return *item_;
}

void RobotArm::set_item(const std::optional<Obstacle>& item) {
    item_ = item ? std::make_shared<Obstacle>(*item) : nullptr;
    if (const auto client = orbane_link.lock(); client && client->auto_sync()) {
        client->run_action(Orbane::Events::set_item(item, shared_from_this()));
    }
}

void RobotArm::set_flange_to_tcp(const Frame& flange_to_tcp) {
    if (!flange_to_tcp.matrix().allFinite()) {
        throw TavrinError("robot", "flange_to_tcp of " + who(*this) + " holds a value that is not finite");
    }
    flange_to_tcp_ = flange_to_tcp;
}

void RobotArm::set_state(const std::vector<double>& position, const std::vector<double>& velocity,
                         const std::vector<double>& acceleration) {
    const std::size_t dof = chain()->dof();
    check_length(*this, "joint_position", position.size(), dof);
    check_finite("joint_position", position);
    if (!velocity.empty()) check_length(*this, "joint_velocity", velocity.size(), dof);
    if (!acceleration.empty()) check_length(*this, "joint_acceleration", acceleration.size(), dof);
    current_position_ = position;
    current_velocity_ = velocity.empty() ? std::vector<double>(dof, 0.0) : velocity;
    current_acceleration_ = acceleration.empty() ? std::vector<double>(dof, 0.0) : acceleration;
    refresh_link_frames();
}

void RobotArm::replace_link_obstacles(std::vector<Obstacle> obstacles) {
    if (obstacles.size() == link_obstacles.size()) {
        for (std::size_t i = 0; i < obstacles.size(); ++i) link_obstacles[i] = std::move(obstacles[i]);
        return;
    }
    retire_storage(std::make_shared<std::vector<Obstacle>>(std::move(link_obstacles)));
    link_obstacles = std::move(obstacles);
}

std::shared_ptr<void> RobotArm::element_view_token() {
    if (!view_token_) view_token_ = std::make_shared<char>(0);
    return view_token_;
}

void RobotArm::retire_storage(std::shared_ptr<void> storage) {
    std::erase_if(retired_storage_, [](const RetiredStorage& r) { return r.token.expired(); });
    if (view_token_ && view_token_.use_count() > 1) {
        retired_storage_.push_back({std::move(storage), view_token_});
        view_token_.reset();  // later references belong to the new storage
    }
}

void RobotArm::refresh_link_frames() {
    std::shared_ptr<const kinematics::Chain> current;
    try {
        current = chain();
    } catch (const TavrinError&) {
        return;  // inconsistent data: the next kinematics call reports it
    }
    if (current_position_.size() != current->dof()) return;
    kinematics::Chain c = *current;
    c.base = origin;
    auto frames = c.link_frames(current_position_.data());
    frames.pop_back();  // the flange
    // Assign element-wise where the size is unchanged, so that references to
    // the elements stay valid.
    if (frames.size() != link_frames.size()) {
        retire_storage(std::make_shared<std::vector<Frame>>(std::move(link_frames)));
        link_frames.assign(frames.size(), Frame::Identity());
    }
    for (std::size_t i = 0; i < frames.size(); ++i) link_frames[i] = frames[i];
}

Frame RobotArm::tcp_position() const {
    if (current_position_.empty() && chain()->dof() != 0) return calculate_tcp(default_position);
    return calculate_tcp(current_position_);
}

Twist RobotArm::tcp_velocity() const {
    const auto c = chain();
    const std::vector<double>& q = current_position_.empty() ? default_position : current_position_;
    check_length(*this, "joint_position", q.size(), c->dof());
    if (current_velocity_.size() != c->dof()) return Twist();
    kinematics::Chain w = *c;
    w.base = origin;
    w.tcp = flange_to_tcp_;
    kinematics::Matrix6X jac;
    Eigen::Isometry3d t;
    w.jacobian(q.data(), jac, t);
    return Twist(Eigen::Matrix<double, 6, 1>(jac * Eigen::Map<const Eigen::VectorXd>(
                                                      current_velocity_.data(), static_cast<Eigen::Index>(c->dof()))));
}

Twist RobotArm::tcp_acceleration() const {
    const auto c = chain();
    const std::vector<double>& q = current_position_.empty() ? default_position : current_position_;
    check_length(*this, "joint_position", q.size(), c->dof());
    const auto n = static_cast<Eigen::Index>(c->dof());
    if (current_velocity_.size() != c->dof() || current_acceleration_.size() != c->dof()) return Twist();
    kinematics::Chain w = *c;
    w.base = origin;
    w.tcp = flange_to_tcp_;
    const Eigen::Map<const Eigen::VectorXd> qv(q.data(), n), qd(current_velocity_.data(), n),
        qdd(current_acceleration_.data(), n);
    kinematics::Matrix6X jac, jp, jm;
    Eigen::Isometry3d t;
    w.jacobian(q.data(), jac, t);
    // d/dt J = (J(q + h qd) - J(q - h qd)) / 2h
    const double h = 1e-6;
    const Eigen::VectorXd qp = qv + h * qd, qm = qv - h * qd;
    w.jacobian(qp.data(), jp, t);
    w.jacobian(qm.data(), jm, t);
    const Eigen::Matrix<double, 6, 1> a = jac * qdd + (jp - jm) / (2.0 * h) * qd;
    return Twist(a);
}

// --- Kinematics -------------------------------------------------------------------

Frame RobotArm::calculate_tcp(const std::vector<double>& joint_position) const {
    const auto c = chain();
    check_length(*this, "joint_position", joint_position.size(), c->dof());
    return Frame(origin * c->tcp_in_base(joint_position.data()) * flange_to_tcp_);
}

std::vector<Frame> RobotArm::calculate_link_frames(const std::vector<double>& joint_position) const {
    const auto c = chain();
    check_length(*this, "joint_position", joint_position.size(), c->dof());
    kinematics::Chain w = *c;
    w.base = origin;
    std::vector<Frame> out;
    for (const auto& f : w.link_frames(joint_position.data())) out.emplace_back(f);
    return out;
}

double RobotArm::calculate_tcp_speed(const std::vector<double>& joint_position,
                                     const std::vector<double>& joint_velocity) const {
    const auto c = chain();
    check_length(*this, "joint_position", joint_position.size(), c->dof());
    check_length(*this, "joint_velocity", joint_velocity.size(), c->dof());
    kinematics::Chain w = *c;
    w.base = origin;
    w.tcp = flange_to_tcp_;
    kinematics::Matrix6X jac;
    Eigen::Isometry3d t;
    w.jacobian(joint_position.data(), jac, t);
    const Eigen::Map<const Eigen::VectorXd> qd(joint_velocity.data(), static_cast<Eigen::Index>(c->dof()));
    return (jac.topRows<3>() * qd).norm();
}

double RobotArm::calculate_orientation_deviation(const std::vector<double>& joint_position,
                                                 const std::array<double, 3>& target) const {
    const Eigen::Vector3d v = vec(target);
    const double n = v.norm();
    if (!std::isfinite(n) || n < 1e-12) {
        throw TavrinError("robot", "target direction of the orientation deviation must be a non-zero vector");
    }
    const Eigen::Vector3d z = calculate_tcp(joint_position).linear().col(2);
    return std::atan2(z.cross(v).norm(), z.dot(v));
}

std::optional<std::vector<double>> RobotArm::inverse_kinematics(
    const Frame& tcp, const std::optional<std::vector<double>>& reference_config) const {
    const auto c = chain();
    const std::size_t dof = c->dof();
    check_length(*this, "min_position", min_position.size(), dof);
    check_length(*this, "max_position", max_position.size(), dof);
    std::vector<double> reference;
    if (reference_config) {
        reference = *reference_config;
        check_length(*this, "reference_config", reference.size(), dof);
        check_finite("reference_config", reference);
    } else {
        reference = current_position_.size() == dof ? current_position_ : default_position;
        if (reference.size() != dof) reference.assign(dof, 0.0);
    }
    kinematics::Chain w = *c;
    w.base = origin;
    w.tcp = flange_to_tcp_;
    const auto n = static_cast<Eigen::Index>(dof);
    w.lower = Eigen::Map<const Eigen::VectorXd>(min_position.data(), n);
    w.upper = Eigen::Map<const Eigen::VectorXd>(max_position.data(), n);
    w.finalize_limits();  // the compiled tables (reach, closed form, seeds) stay the arm's
    const auto q = kinematics::inverse_kinematics(w, tcp, Eigen::Map<const Eigen::VectorXd>(reference.data(), n));
    if (!q) return std::nullopt;
    return std::vector<double>(q->data(), q->data() + q->size());
}

}  // namespace tavrin
