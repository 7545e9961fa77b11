// Python classes DynamicRobotTrajectory and Planner.
//
// Planning calls convert their arguments with the interpreter lock held,
// release it around the core call (other Python threads run meanwhile) and
// convert the result with it held again; every other member keeps it. A
// planning result is returned (Trajectory or PlanningError), never raised.
// Empty environment or robot handles are refused with TypeError.
// Items read from `dynamic_robot_trajectories` are views of the planner's
// entries; each keeps the planner and the list storage it refers to alive,
// so an item read before the list is replaced refers to the former entry,
// never to freed memory.
#include "planning.hpp"

#include <pybind11/typing.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "expected.hpp"
#include "shared_view.hpp"
#include "points/point_caster.hpp"
#include "tavrin/dynamic_robot_trajectory.hpp"
#include "tavrin/environment.hpp"
#include "tavrin/bimanual_motion.hpp"
#include "tavrin/low_level_motion.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/path_following_motion.hpp"
#include "tavrin/motion.hpp"
#include "tavrin/planner.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/robot_arm.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin::bindings {

namespace {

using tavrin::DynamicRobotTrajectory;
using tavrin::Environment;
using tavrin::Planner;
using tavrin::Robot;
using tavrin::RobotArm;
using tavrin::Trajectory;

constexpr const char* drt_doc =
    "//! A trajectory executed by a robot, in particular used for dynamic\ncollision checking.";
constexpr const char* drt_trajectory_doc = "//! The execute trajectory";
constexpr const char* drt_robot_doc = "//! The robot that executes the trajectory";
constexpr const char* drt_time_offset_doc =
    "//! A time offset when the robot starts executing the trajectory\nrelative to the planning time";

constexpr const char* init_env_dt_doc =
    "//! Create a planner with an environment and a specific delta time\nparameter. !\n\n"
    "Parameter ``environment``:\n    The environment to plan the robot motions in.\n\n"
    "Parameter ``delta_time``:\n    The time step for sampling the trajectories in [s].";
constexpr const char* init_robot_dt_doc =
    "//! Create a planner with the robot inside an empty environment and a\nspecific delta time "
    "parameter. !\n\n"
    "Parameter ``robot``:\n    The robot to plan the motions for.\n\n"
    "Parameter ``delta_time``:\n    The time step for sampling the trajectories in [s].";
constexpr const char* init_env_doc =
    "//! Create a planner with an environment. !\n\n"
    "Parameter ``environment``:\n    The environment to plan the robot motions in.";
constexpr const char* init_robot_doc =
    "//! Create a planner with the robot inside an empty environment. !\n\n"
    "Parameter ``robot``:\n    The robot to plan the motions for.";

constexpr const char* environment_doc = "//! The current environment to plan robot motions in";
constexpr const char* delta_time_doc =
    "//! The time step for sampling the trajectories in [s]. Usually, this\nshould correspond to "
    "the control rate of the robot.";
constexpr const char* last_calculation_duration_doc =
    "//! The calculation duration of the last full trajectory computation";
constexpr const char* dynamic_robot_trajectories_doc =
    "//! Pairs of robot-trajectories that are used for dynamic collision\nchecking (e.g. of moving "
    "robots)";

constexpr const char* set_seed_doc =
    "//! Set the seed of the planner's random number generator !\n\n"
    "Parameter ``seed``:\n    The seed to set. If no seed is provided, the generator will be\n"
    "    seeded with a random value.";

constexpr const char* plan_points_doc =
    "//! Plans a time-optimized, collision-free, and jerk-limited motion\nfrom start to goal. !\n\n"
    "Parameter ``start``:\n    The start point of the motion.\n\n"
    "Parameter ``goal``:\n    The goal point of the motion.";
constexpr const char* plan_motion_doc =
    "//! Plans a collision-free point-to-point motion. !\n\n"
    "Parameter ``motion``:\n    The motion to plan.\n\n"
    "Parameter ``start``:\n    The exact start position of the motion.\n\n"
    "Parameter ``goal``:\n    The exact goal position of the motion.";
constexpr const char* plan_linear_doc =
    "//! Plans a linear motion. !\n\n"
    "Parameter ``motion``:\n    The linear motion to plan.";
constexpr const char* transfer_doc =
    "//! Transfers a trajectory from one robot to another. !\n\n"
    "Calculate a trajectory for another robot that follows the TCP of the\noriginal robot given the trajectory. "
    "This method does not check for\nconstraints of the new robot.\n\n"
    "Parameter ``trajectory``:\n    The trajectory to follow.\n\n"
    "Parameter ``robot_from``:\n    The original robot to transfer from.\n\n"
    "Parameter ``robot_to``:\n    The new robot to transfer to.\n\n"
    "Parameter ``offset``:\n    Optional offset between the from and to robot's TCP.";
constexpr const char* plan_sequence_doc =
    "//! Plans a feasible sequence of motions. !\n\n"
    "Parameter ``motions``:\n    The sequence of motions to plan.";
constexpr const char* plan_path_following_doc =
    "//! Plans a path-following motion. !\n\n"
    "Parameter ``motion``:\n    The path-following motion to plan.";
constexpr const char* plan_low_level_doc =
    "//! Plans a low-level motion. !\n\n"
    "Parameter ``motion``:\n    The low-level motion to plan.";

constexpr const char* plan_bimanual_doc =
    "//! Plans a bimanual motion. !\n\n"
    "Parameter ``motion``:\n    The bimanual motion to plan.";

constexpr const char* load_project_doc =
    "//! Loads a planner from a project file. !\n\n"
    "Parameter ``file``:\n    The path to the project file.\n\n"
    "Returns:\n    A shared pointer to the loaded Planner object.";
constexpr const char* load_orbane_doc =
    "//! Loads a planner from a Orbane project. Make sure to have the\naccess token set as an "
    "environment variable. !\n\n"
    "Parameter ``name``:\n    The name of the Orbane project.\n\n"
    "Returns:\n    A shared pointer to the loaded Planner object.";

using PlannerClass = py::class_<Planner, std::shared_ptr<Planner>>;

// pybind11 turns a None argument into an empty shared_ptr during the round with conversion, so the
// check has to happen here, before the core gets the handle. `T` carries through to the return
// type, which is what selects the environment or the robot constructor of Planner. `what` names
// the argument in the message, for example "Planner: robot must not be None".
template <typename T>
std::shared_ptr<T> required(std::shared_ptr<T> handle, const char* what) {
    if (!handle) throw py::type_error(std::string("Planner: ") + what + " must not be None");
    return handle;
}

// The three kinds of tuning property, one getter and one setter each.
template <typename Member>
void def_float(PlannerClass& cls, const char* name, Member member, const char* doc) {
    // The pointer to member is captured by value, so one pair of lambdas serves each property
    // registered this way. Python sees a double whatever arithmetic type the member has; the
    // assignment converts to that type, and what it rounds off is missing on the next read.
    cls.def_property(
        name, [member](const Planner& p) -> double { return p.*member; },
        [member](Planner& p, double value) { p.*member = value; }, doc);
}

// The setter's `std::size_t` parameter does the range check: pybind11 refuses a negative number or
// a Python float, so `-1` and `100.0` both raise TypeError before the lambda runs, while `100` is
// stored.
template <typename Member>
void def_count(PlannerClass& cls, const char* name, Member member, const char* doc) {
    cls.def_property(
        name, [member](const Planner& p) -> std::size_t { return p.*member; },
        [member](Planner& p, std::size_t value) { p.*member = value; }, doc);
}

// For optional durations. None in Python and an empty optional in the planner stand for each other
// in both directions, so a budget can be removed again after it was set.
template <typename Member>
void def_budget(PlannerClass& cls, const char* name, Member member, const char* doc) {
    cls.def_property(
        name,
        [member](const Planner& p) -> std::optional<double> {
            // The test asks whether a value is present, not whether it is zero: a budget of 0.0
            // reads as 0.0 and not as None.
            if (!(p.*member)) return std::nullopt;
            return static_cast<double>(*(p.*member));
        },
        [member](Planner& p, std::optional<double> value) {
            if (value) {
                // The value is stored in single precision, so it may read back slightly changed:
                // 0.5 returns as 0.5, but 0.1 returns as about 0.100000001. Code that compares a
                // budget with what it set should allow for that.
                p.*member = static_cast<float>(*value);
            } else {
                // None clears the budget, which differs from setting 0.0, since 0.0 is a value
                // that is present.
                p.*member = std::nullopt;
            }
        },
        doc);
}

// Views of the planner's entries (see the file comment).
py::typing::List<DynamicRobotTrajectory> entry_views(Planner& planner) {
    // The planner was reached through its Python object, so this cast finds that existing object
    // instead of wrapping the planner a second time. It is needed as the parent that the views
    // keep alive.
    py::object self = py::cast(&planner, py::return_value_policy::reference);
    // Holding the shared pointer in a local keeps the vector in place while the loop takes the
    // addresses of its elements.
    auto storage = planner.dynamic_robot_trajectories_storage();
    // The capsule gives Python a share in the vector: it owns a heap copy of the shared pointer,
    // and its destructor deletes that copy, which drops the share. The vector itself goes when the
    // last share does, whether that is held by the planner or by a capsule.
    py::object token = py::capsule(new std::shared_ptr<std::vector<DynamicRobotTrajectory>>(storage), [](void* p) {
        delete static_cast<std::shared_ptr<std::vector<DynamicRobotTrajectory>>*>(p);
    });
    py::typing::List<DynamicRobotTrajectory> out;
    for (DynamicRobotTrajectory& entry : *storage) {
        // The view points at the element without copying or owning it, and `reference_internal`
        // ties the planner's lifetime to it. This alone would not keep the element's memory,
        // because the planner may move on to another vector.
        py::object view = py::cast(&entry, py::return_value_policy::reference_internal, self);
        // Ties the token to the view. With three entries, the three views share one token, so the
        // vector stays until the last of them is gone, even if the list that held them was dropped
        // earlier.
        py::detail::keep_alive_impl(view, token);
        out.append(view);
    }
    // The list is new on each read, so `planner.dynamic_robot_trajectories.append(x)` changes this
    // list and not the planner. To add an entry, assign a complete list to the property.
    return out;
}

void register_dynamic_robot_trajectory(py::module_& m) {
    // With no holder named, pybind11 uses a unique_ptr for objects made in Python. The planner's
    // entries are elements of a vector and cannot be owned that way, which is why `entry_views`
    // exposes them by reference.
    py::class_<DynamicRobotTrajectory> cls(m, "DynamicRobotTrajectory", drt_doc);
    // The brace initializer fills the members by position: trajectory, robot, time offset.
    // Reordering the struct's members would need the same change here.
    cls.def(py::init([](const Trajectory& trajectory, std::shared_ptr<Robot> robot, double time_offset) {
                return DynamicRobotTrajectory{trajectory, std::move(robot), time_offset};
            }),
            py::arg("trajectory"), py::arg("robot"), py::arg("time_offset") = 0.0, "");
    // The getter takes `self` as a Python object and not as a C++ reference, because the view has
    // to know which Python object owns the memory.
    cls.def_property(
        "trajectory",
        [](py::object self) {
            // A reference and not a copy: the view made from it has to refer to the trajectory
            // inside this entry, not to a local that ends with the call.
            auto& entry = self.cast<DynamicRobotTrajectory&>();
            return shared_view(entry.trajectory, self);
        },
        [](DynamicRobotTrajectory& entry, const Trajectory& trajectory) { entry.trajectory = trajectory; },
        drt_trajectory_doc);
    // There is no setter, so the robot is chosen at construction. To use another robot, build a
    // new entry and assign the list again.
    cls.def_property_readonly(
        "robot", [](const DynamicRobotTrajectory& entry) { return entry.robot; }, drt_robot_doc);
    // On an entry read from the planner, a write goes straight into the planner's storage:
    // `planner.dynamic_robot_trajectories[0].time_offset = 0.5` takes effect without assigning the
    // list.
    cls.def_readwrite("time_offset", &DynamicRobotTrajectory::time_offset, drt_time_offset_doc);
}

// The overloads of `plan`, in trial order. Each releases the interpreter
// lock around the core call only.
void def_plan_points(PlannerClass& cls) {
    // By the time the lambda runs, both points are C++ values. That is a condition for releasing
    // the lock: the body must not touch Python objects, and the same holds for the other overloads
    // with `release_gil()`.
    cls.def(
        "plan", [](Planner& p, const Point& start, const Point& goal) { return p.plan(start, goal); },
        py::arg("start"), py::arg("goal"), release_gil(), plan_points_doc);
}

void def_plan_motion(PlannerClass& cls) {
    // An omitted or None `start` or `goal` arrives as an empty optional and is passed on as such,
    // which leaves the core to use the motion's own points. `plan(motion, goal=p)` thus fixes the
    // goal and leaves the start open.
    cls.def(
        "plan",
        [](Planner& p, const Motion& motion, const std::optional<ExactPoint>& start,
           const std::optional<ExactPoint>& goal) { return p.plan(motion, start, goal); },
        py::arg("motion"), py::arg("start") = py::none(), py::arg("goal") = py::none(), release_gil(),
        plan_motion_doc);
}

void def_plan_linear_motion(PlannerClass& cls) {
    cls.def(
        "plan", [](Planner& p, const LinearMotion& motion) { return p.plan(motion); }, py::arg("motion"),
        release_gil(), plan_linear_doc);
}

void def_transfer_trajectory(PlannerClass& cls) {
    // Registered without `release_gil()`, so other Python threads wait until the transfer is done.
    // Both robots are needed as arms, and a robot of another class is refused during argument
    // conversion.
    cls.def(
        "transfer_trajectory",
        [](const Planner& p, const Trajectory& trajectory, std::shared_ptr<RobotArm> from, std::shared_ptr<RobotArm> to,
           const Frame& offset) { return p.transfer_trajectory(trajectory, from, to, offset); },
        py::arg("trajectory"), py::arg("robot_from"), py::arg("robot_to"), frame_default("offset"),
        transfer_doc);
}

void def_plan_low_level_motion(PlannerClass& cls) {
    cls.def(
        "plan", [](Planner& p, const LowLevelMotion& motion) { return p.plan(motion); }, py::arg("motion"),
        release_gil(), plan_low_level_doc);
}

// The motion is read by reference: planning writes its feasible_velocity.
void def_plan_path_following_motion(PlannerClass& cls) {
    // The parameter must stay a non-const reference to the caller's object, or the written
    // velocity would be lost with a copy. Since the lock is released meanwhile, other threads must
    // leave this motion alone until the call returns.
    cls.def(
        "plan", [](Planner& p, PathFollowingMotion& motion) { return p.plan(motion); }, py::arg("motion"),
        release_gil(), plan_path_following_doc);
}

// The overloads of plan_path, in trial order (a bimanual motion's follows).
void def_plan_path(PlannerClass& cls) {
    // Takes the same arguments as the `plan` overload for a Motion and treats an omitted `start`
    // or `goal` the same way, but calls the core's `plan_path`.
    cls.def(
        "plan_path",
        [](Planner& p, const Motion& motion, const std::optional<ExactPoint>& start,
           const std::optional<ExactPoint>& goal) { return p.plan_path(motion, start, goal); },
        py::arg("motion"), py::arg("start") = py::none(), py::arg("goal") = py::none(), release_gil());
}

void def_plan_bimanual_motion(PlannerClass& cls) {
    cls.def(
        "plan", [](Planner& p, const BimanualMotion& motion) { return p.plan(motion); }, py::arg("motion"),
        release_gil(), plan_bimanual_doc);
}

// plan_path, overload 2 (after the Motion's).
void def_plan_path_bimanual_motion(PlannerClass& cls) {
    // Takes the motion alone: unlike the overload for a Motion, it has no `start` or `goal` to
    // override.
    cls.def(
        "plan_path", [](Planner& p, const BimanualMotion& motion) { return p.plan_path(motion); },
        py::arg("motion"), release_gil());
}

// The list form: each item is matched as a bimanual, linear, low-level,
// point-to-point or path-following motion (first without conversion, then
// with) and copied into the request before the lock is released.
using MotionItem = std::variant<const BimanualMotion*, const LinearMotion*, const LowLevelMotion*, const Motion*,
                                const PathFollowingMotion*>;

void def_plan_sequence(PlannerClass& cls) {
    // The items are pointers, so matching a list copies no motion; the copies are made in the loop
    // below. This overload does not use `release_gil()`, because a guard around the whole lambda
    // would also unlock that loop.
    cls.def(
        "plan",
        [](Planner& p, const std::vector<MotionItem>& items) {
            // This vector is the request the core works on. It belongs to the call alone, so
            // Python code that edits the original motions during planning does not disturb it. An
            // empty list gives an empty vector, which is passed on like any other.
            std::vector<Planner::AnyMotion> motions;
            motions.reserve(items.size());
            for (const MotionItem& item : items) {
                std::visit(
                    [&](const auto* motion) {
                        // A None in the list matches a pointer alternative as a null pointer, so
                        // it has to be caught before the dereference below. One such item fails
                        // the whole call before planning starts.
                        if (!motion) throw py::type_error("Planner.plan: a motion of the list must not be None");
                        // Copies the motion as its concrete type. What planning writes into a
                        // motion goes to this copy, so a PathFollowingMotion planned in a list
                        // does not get its `feasible_velocity` updated, unlike one passed to
                        // `plan` directly.
                        motions.emplace_back(*motion);
                    },
                    item);
            }
            // From here to the end of the scope no Python object may be used. The destructor takes
            // the lock again when the lambda returns or an exception leaves it, so pybind11
            // converts the result or the error with the lock held.
            py::gil_scoped_release unlocked;
            return p.plan(motions);
        },
        py::arg("motions"), plan_sequence_doc);
}

// The overloads of plan_async: each starts the request with the interpreter
// lock held and returns at once.
void def_plan_async(PlannerClass& cls) {
    // The overloads cover two points, a Motion and a LinearMotion, tried in that order. The other
    // motion types have no form here and raise TypeError unless they convert to one of these.
    cls.def(
        "plan_async", [](Planner& p, const Point& start, const Point& goal) { return p.plan_async(start, goal); },
        py::arg("start"), py::arg("goal"));
    cls.def(
        "plan_async",
        [](Planner& p, const Motion& motion, const std::optional<ExactPoint>& start,
           const std::optional<ExactPoint>& goal) { return p.plan_async(motion, start, goal); },
        py::arg("motion"), py::arg("start") = py::none(), py::arg("goal") = py::none());
    cls.def(
        "plan_async", [](Planner& p, const LinearMotion& motion) { return p.plan_async(motion); }, py::arg("motion"));
}

}  // namespace

void register_planner(py::module_& m) {
    // Registered ahead of Planner so that the signature of `dynamic_robot_trajectories` can name
    // the Python class; pybind11 writes the C++ type name for a class it does not know yet.
    register_dynamic_robot_trajectory(m);

    PlannerClass cls(m, "Planner", "");
    // The type of the first argument separates the environment forms from the robot forms. For
    // `Planner(None, 0.01)` both would accept the empty handle, and this one is tried first, so
    // the error names the environment even if a robot was meant.
    cls.def(py::init([](std::shared_ptr<Environment> environment, double delta_time) {
                return std::make_shared<Planner>(required(std::move(environment), "environment"), delta_time);
            }),
            py::arg("environment"), py::arg("delta_time"), init_env_dt_doc);
    cls.def(py::init([](std::shared_ptr<Robot> robot, double delta_time) {
                return std::make_shared<Planner>(required(std::move(robot), "robot"), delta_time);
            }),
            py::arg("robot"), py::arg("delta_time"), init_robot_dt_doc);
    // Without a `delta_time` the core's own default applies; none is repeated here, so the two
    // cannot drift apart.
    cls.def(py::init([](std::shared_ptr<Environment> environment) {
                return std::make_shared<Planner>(required(std::move(environment), "environment"));
            }),
            py::arg("environment"), init_env_doc);
    cls.def(py::init([](std::shared_ptr<Robot> robot) {
                return std::make_shared<Planner>(required(std::move(robot), "robot"));
            }),
            py::arg("robot"), init_robot_doc);

    // The setter applies the same check as the constructors, so Python cannot replace a planner's
    // environment with None. A refused assignment throws before the member is touched, and the
    // previous environment stays.
    cls.def_property(
        "environment", [](const Planner& p) { return p.environment; },
        [](Planner& p, std::shared_ptr<Environment> environment) {
            p.environment = required(std::move(environment), "environment");
        },
        environment_doc);
    // Has no setter: a caller who wants another time step passes it to the constructor of a new
    // planner.
    cls.def_property_readonly("delta_time", &Planner::delta_time, delta_time_doc);
    cls.def_property_readonly("last_calculation_duration", &Planner::last_calculation_duration,
                              last_calculation_duration_doc);
    cls.def_property_readonly("last_intermediate_positions", &Planner::last_intermediate_positions);

    def_float(cls, "pre_eps_steering", &Planner::pre_eps_steering,
              "//! Steering epsilon in the pre-planning stage [rad]");
    def_float(cls, "pre_eps_collision", &Planner::pre_eps_collision,
              "//! Resolution of the collision checking in the pre-planning stage\n[rad]");
    // Although this is a number of steps, it goes through `def_float`, so Python may give a
    // fraction or a float such as 1e5, which the properties made by `def_count` refuse.
    def_float(cls, "pre_max_steps", &Planner::pre_max_steps,
              "//! Maximum number of steps in the pre-planning stage before a\nsolution is not found");
    def_count(cls, "pre_optimization_steps", &Planner::pre_optimization_steps,
              "//! Number of samples for optimization after finding a solution in the\npre-plannning stage");
    def_float(cls, "initial_perturbation_scale", &Planner::initial_perturbation_scale,
              "//! Initial perturbation for the trajectory optimization");
    def_count(cls, "perturbation_change_steps", &Planner::perturbation_change_steps,
              "//! Steps without improvement after which the perturbation scale is\nadapted");
    def_float(cls, "perturbation_scale_change", &Planner::perturbation_scale_change,
              "//! Change of the perturbation if no improvement could be found\nrecently");
    def_count(cls, "max_optimization_steps", &Planner::max_optimization_steps,
              "//! Maximum number of optimization steps");
    def_count(cls, "max_break_steps", &Planner::max_break_steps,
              "//! Max number of steps without improvement before early stopping");
    def_float(cls, "meaningful_loss_improvement", &Planner::meaningful_loss_improvement,
              "//! A meaningful relative improvement to avoid stopping");
    // Both budgets accept None for "not set". The two setters are independent and do not compare
    // the minimum with the maximum.
    def_budget(cls, "min_calculation_duration", &Planner::min_calculation_duration,
               "//! The minimum compute budget (that the planner can use regardless)");
    def_budget(cls, "max_calculation_duration", &Planner::max_calculation_duration,
               "//! The maximum compute budget (that won't be exceeded)");

    // Reading and writing are not symmetric: the getter returns views, while the setter receives a
    // vector of copies and moves it into the planner. Later changes to the Python entries that
    // were assigned do not reach the planner; read the property again to get at its own entries.
    // Assigning a list of views works, because they are copied before the old entries are
    // replaced.
    cls.def_property(
        "dynamic_robot_trajectories", &entry_views,
        [](Planner& p, std::vector<DynamicRobotTrajectory> entries) {
            p.set_dynamic_robot_trajectories(std::move(entries));
        },
        dynamic_robot_trajectories_doc);

    cls.def("set_seed", &Planner::set_seed, py::arg("seed"), set_seed_doc);
    def_transfer_trajectory(cls);

    // The call order below is the trial order of the `plan` overloads. pybind11 goes through all
    // of them without conversion and then again with it. `plan([m1, m2])` fails the points form
    // for lack of a `goal`, matches no single motion, and ends at the list form.
    def_plan_points(cls);
    def_plan_motion(cls);
    def_plan_linear_motion(cls);
    def_plan_low_level_motion(cls);
    def_plan_path_following_motion(cls);
    def_plan_bimanual_motion(cls);
    def_plan_sequence(cls);
    def_plan_async(cls);
    // `plan_path` has its own overload chain, so its place relative to `plan` does not matter, but
    // the Motion form must stay ahead of the bimanual one to keep the trial order.
    def_plan_path(cls);
    def_plan_path_bimanual_motion(cls);

    // The loaders are static because they make the planner themselves: they bypass the
    // constructors above and their None checks. They run with the interpreter lock held, so other
    // Python threads wait while a project loads.
    cls.def_static("load_from_json_file", &Planner::load_from_json_file, py::arg("file"), py::arg("base_path"));
    cls.def_static("load_from_project_file", &Planner::load_from_project_file, py::arg("file"),
                   load_project_doc);
    cls.def_static("load_from_orbane", &Planner::load_from_orbane, py::arg("name"), load_orbane_doc);
}

}  // namespace tavrin::bindings
