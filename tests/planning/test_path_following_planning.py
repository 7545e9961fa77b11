"""Planning path-following motions: the TCP on the path (checked through
calculate_tcp against a dense polyline of the path), constant speed between
the ramps, every joint limit held, soft failure lowering the velocity, bad
requests refused; and path-following motions in sequences."""

import math

import numpy as np
import pytest

import tavrin
from tavrin import (CircularPath, Frame, LinearMotion, LinearPath, Motion, Path, PathFollowingMotion,
                    PlanningError, Planner, Trajectory, robots)

UR5E_START = [0.0, -1.2, 1.5, -1.9, -1.57, 0.0]
PANDA_START = [0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8]
TOLERANCE = 1e-4  # [m] how far the followed path may leave the given one


def assert_within_limits(t, robot):
    """Positions, velocities and accelerations within the limits, and
    velocity and jerk estimated from consecutive samples too."""
    q, v, a = np.array(t.positions), np.array(t.velocities), np.array(t.accelerations)
    low, high = np.array(robot.min_position), np.array(robot.max_position)
    vmax, amax, jmax = np.array(robot.max_velocity), np.array(robot.max_acceleration), np.array(robot.max_jerk)
    assert np.all(q >= low - 1e-9) and np.all(q <= high + 1e-9)
    assert np.all(np.abs(v) <= vmax * (1 + 1e-6))
    assert np.all(np.abs(a) <= amax * (1 + 1e-6))
    dt = np.diff(t.times)[:, None]
    assert np.all(dt > 0)
    assert np.all(np.abs(np.diff(q, axis=0)) <= vmax * dt * 1.01 + 1e-9)
    assert np.all(np.abs(np.diff(a, axis=0)) <= jmax * dt * 1.01 + 1e-9)


def path_deviation(robot, t, path):
    """Largest distance of a sampled TCP from the path, measured against the
    chords of the path sampled every 0.5 mm (chord error below 2 um for the
    arcs used here)."""
    points = np.array([f.translation for f in path.sample_positions(0.0005, 1.0)])
    a, b = points[:-1], points[1:]
    d = b - a
    dd = np.maximum(np.einsum("ij,ij->i", d, d), 1e-30)
    worst = 0.0
    for q in t.positions:
        p = np.array(robot.calculate_tcp(q).translation)
        u = np.clip(np.einsum("ij,ij->i", p - a, d) / dd, 0.0, 1.0)
        worst = max(worst, float(np.min(np.linalg.norm(a + u[:, None] * d - p, axis=1))))
    return worst


def tcp_speeds(robot, t):
    return np.array([robot.calculate_tcp_speed(q, v) for q, v in zip(t.positions, t.velocities)])


def line(a, dx, dy, dz):
    return Path(LinearPath(a, Frame.from_translation(dx, dy, dz) * a))


def arc(a, radius, angle):
    centre = np.array(a.translation) + [radius, 0.0, 0.0]
    return Path(CircularPath(a, angle, list(centre), [0.0, 0.0, 1.0], False))


def blended(a, count=6, step=0.06, radius=0.02):
    poses = [Frame.from_translation(step * (i // 2 + i % 2 * 0.5), step * 0.8 * (i % 2), 0.0) * a
             for i in range(count)]
    return Path.from_waypoints(poses, radius, False)


PATHS = {"line": lambda a: line(a, 0.1, 0.05, -0.05), "arc": lambda a: arc(a, 0.08, 1.2), "blended": blended}


@pytest.mark.parametrize("model, start", [("UniversalUR5e", UR5E_START), ("FrankaPanda", PANDA_START)])
@pytest.mark.parametrize("kind", sorted(PATHS))
def test_tcp_follows_the_path_at_constant_speed(model, start, kind):
    robot = getattr(robots, model)()
    a = robot.calculate_tcp(start)
    path = PATHS[kind](a)
    motion = PathFollowingMotion("weld", robot, path, 0.02)
    motion.reference_config = start
    t = Planner(robot).plan(motion)
    assert isinstance(t, Trajectory), t
    assert t.motion == "weld"
    assert motion.feasible_velocity == 0.02
    assert np.allclose(t.positions[0], start, atol=1e-6)
    assert robot.calculate_tcp(t.positions[-1]).translational_distance(path.position(path.length)) < 1e-8
    assert t.velocities[0] == [0.0] * len(start) and t.velocities[-1] == [0.0] * len(start)
    assert path_deviation(robot, t, path) < TOLERANCE
    assert_within_limits(t, robot)
    # Speed-up, one stretch at the velocity, slow-down.
    speed = tcp_speeds(robot, t)
    assert speed.max() <= 0.02 * (1 + 1e-3)
    cruising = np.flatnonzero(np.abs(speed - 0.02) <= 0.02 * 1e-3)
    assert cruising.size > 0.5 * len(speed)
    assert np.all(np.abs(speed[cruising[0]:cruising[-1] + 1] - 0.02) <= 0.02 * 1e-3)
    assert np.all(np.diff(speed[:cruising[0] + 1]) >= -1e-9)
    assert np.all(np.diff(speed[cruising[-1]:]) <= 1e-9)


def tight_turn(a):
    """A 2 mm radius arc that turns the tool with it: the wrist limits the speed."""
    centre = np.array(a.translation) + [0.002, 0.0, 0.0]
    return Path(CircularPath(a, 3.0, list(centre), [0.0, 0.0, 1.0], True))


@pytest.mark.parametrize("velocity, make_path", [(50.0, blended), (0.05, tight_turn)],
                         ids=["as fast as possible", "a radius too tight for the velocity"])
def test_soft_failure_lowers_the_velocity_to_one_the_joints_can_follow(velocity, make_path):
    robot = robots.UniversalUR5e()
    a = robot.calculate_tcp(UR5E_START)
    motion = PathFollowingMotion(robot, make_path(a), velocity)
    motion.reference_config = UR5E_START
    planner = Planner(robot)
    t = planner.plan(motion)
    assert isinstance(t, Trajectory), t
    assert 0.0 < motion.feasible_velocity < velocity
    assert motion.velocity == velocity
    assert_within_limits(t, robot)
    assert path_deviation(robot, t, motion.path) < TOLERANCE
    # The TCP at the velocity found (rounded joins of segments stretch the
    # TCP's path by a little).
    speed = tcp_speeds(robot, t)
    assert speed.max() == pytest.approx(motion.feasible_velocity, rel=5e-3)
    # Asking for the velocity found gives that velocity unlowered.
    motion.velocity = motion.feasible_velocity
    again = planner.plan(motion)
    assert isinstance(again, Trajectory)
    assert motion.feasible_velocity == motion.velocity

    strict = PathFollowingMotion(robot, make_path(a), velocity)
    strict.reference_config = UR5E_START
    strict.soft_failure = False
    result = planner.plan(strict)
    assert isinstance(result, PlanningError) and result.code == PlanningError.JointLimitsExceeded.code
    assert strict.feasible_velocity == velocity


def test_path_speed_stays_below_the_time_optimal_one():
    """toppra as oracle: along our joint path, under velocity and
    acceleration limits only, its time-optimal path speed from rest to rest
    bounds every feasible one from above at each point of the path; ours
    must stay below it everywhere, and for a straight line (no joins to
    round) should not peak far below it."""
    toppra = pytest.importorskip("toppra")
    import toppra.algorithm
    import toppra.constraint

    toppra.setup_logging("WARNING")
    robot = robots.UniversalUR5e()
    a = robot.calculate_tcp(UR5E_START)
    path = line(a, 0.15, 0.25, -0.1)
    motion = PathFollowingMotion(robot, path, 50.0)
    motion.reference_config = UR5E_START
    t = Planner(robot).plan(motion)
    assert isinstance(t, Trajectory), t
    assert_within_limits(t, robot)

    # Our joint path against the arc length of its TCP.
    q = np.array(t.positions)
    tcp = np.array([robot.calculate_tcp(x).translation for x in q])
    s = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(tcp, axis=0), axis=1))])
    # Samples about 1 mm apart along the TCP's path (strictly increasing s).
    keep = np.unique(np.concatenate([np.searchsorted(s, np.arange(0.0, s[-1], 1e-3)), [len(s) - 1]]))
    spline = toppra.SplineInterpolator(s[keep], q[keep])
    vmax, amax = np.array(robot.max_velocity), np.array(robot.max_acceleration)
    constraints = [toppra.constraint.JointVelocityConstraint(np.stack([-vmax, vmax], axis=1)),
                   toppra.constraint.JointAccelerationConstraint(np.stack([-amax, amax], axis=1))]
    grid = np.linspace(0.0, s[keep][-1], 400)
    algorithm = toppra.algorithm.TOPPRA(constraints, spline, gridpoints=grid, parametrizer="ParametrizeConstAccel")
    sd = algorithm.compute_parameterization(0, 0)[1]
    assert not np.any(np.isnan(sd))
    ours = tcp_speeds(robot, t)
    bound = np.interp(s, grid, sd)
    assert np.all(ours <= bound * 1.01 + 1e-3)
    assert ours.max() >= 0.5 * sd.max()
    assert ours.max() <= motion.feasible_velocity * (1 + 1e-6)


def test_reference_config_picks_the_start_configuration():
    robot = robots.UniversalUR5e()
    a = robot.calculate_tcp(UR5E_START)
    other = robot.inverse_kinematics(a, [0.0, -2.0, -1.5, -1.2, -1.57, 0.0])
    assert other is not None and np.max(np.abs(np.array(other) - UR5E_START)) > 0.5
    planner = Planner(robot)
    for reference in (UR5E_START, other):
        motion = PathFollowingMotion(robot, line(a, 0.05, 0.0, 0.0), 0.05)
        motion.reference_config = reference
        t = planner.plan(motion)
        assert isinstance(t, Trajectory), t
        assert np.allclose(t.positions[0], reference, atol=1e-6)


def unreachable(a):
    return line(Frame.from_translation(3.0, 0.0, 0.0) * a, 0.1, 0.0, 0.0)


def degenerate(a):
    segment = LinearPath(a, Frame.from_translation(0.05, 0.0, 0.0) * a)
    path = Path(segment)
    segment.goal = a  # after the path was built: a segment of no length
    return path


def gap(a):
    return line(a, 0.05, 0.0, 0.0) + line(Frame.from_translation(0.0, 0.1, 0.0) * a, 0.05, 0.0, 0.0)


@pytest.mark.parametrize("change, code", [
    (lambda m, a: setattr(m, "path", Path()), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "velocity", 0.0), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "velocity", -0.1), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "velocity", math.nan), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "path", gap(a)), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "path", degenerate(a)), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "velocity", 1e-9), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "path", unreachable(a)), PlanningError.InverseKinematics),
    (lambda m, a: setattr(m, "reference_config", [0.0] * 5), PlanningError.DegreesOfFreedom),
    (lambda m, a: setattr(m, "robot", robots.UniversalUR10e()), PlanningError.NotSupported),
    (lambda m, a: setattr(m, "robot", None), None),
], ids=["empty path", "zero velocity", "negative velocity", "NaN velocity", "gap", "degenerate segment",
        "too slow to sample", "unreachable",
        "reference length", "robot not in environment", "no robot: the planner's"])
def test_bad_requests_are_refused(change, code):
    robot = robots.UniversalUR5e()
    a = robot.calculate_tcp(UR5E_START)
    motion = PathFollowingMotion(robot, line(a, 0.05, 0.0, 0.0), 0.05)
    motion.reference_config = UR5E_START
    change(motion, a)
    result = Planner(robot).plan(motion)
    if code is None:
        assert isinstance(result, Trajectory), result
    else:
        assert isinstance(result, PlanningError) and result.code == code.code, result


def test_collisions_are_checked_unless_switched_off():
    robot = robots.UniversalUR5e()
    a = robot.calculate_tcp(UR5E_START)
    env = tavrin.Environment(robot)
    middle = Frame.from_translation(0.05, 0.0, 0.0) * a
    env.add_obstacle(tavrin.Box(0.03, 0.03, 0.03), Frame.from_translation(*middle.translation))
    motion = PathFollowingMotion(robot, line(a, 0.1, 0.0, 0.0), 0.05)
    motion.reference_config = UR5E_START
    planner = Planner(env)
    result = planner.plan(motion)
    assert isinstance(result, PlanningError) and result.code == PlanningError.Collision.code
    motion.check_collision = False
    assert isinstance(planner.plan(motion), Trajectory)


def test_sequence_follows_the_path_from_where_the_motion_before_ends():
    robot = robots.UniversalUR5e()
    q1 = [0.2, -1.3, 1.6, -1.9, -1.57, 0.1]
    a = robot.calculate_tcp(q1)
    planner = Planner(robot)
    planner.set_seed(3)
    reach = Motion("reach", robot, UR5E_START, q1)
    follow = PathFollowingMotion("follow", robot, arc(a, 0.05, 1.0), 0.05)
    back = LinearMotion("back", robot, UR5E_START, tavrin.CartesianWaypoint(a))
    result = planner.plan([reach, follow, back])
    assert isinstance(result, PlanningError) is False, result
    first, second, third = result
    assert second.positions[0] == first.positions[-1]
    assert second.motion == "follow"
    assert path_deviation(robot, second, follow.path) < TOLERANCE
    assert third.positions[0] == second.positions[-1]
    # The list form copies its motions: the motion object is left as it was.
    assert follow.feasible_velocity == 0.05

    elsewhere = PathFollowingMotion(robot, arc(robot.calculate_tcp(UR5E_START), 0.05, 1.0), 0.05)
    result = planner.plan([reach, elsewhere])
    assert isinstance(result, PlanningError) and result.code == PlanningError.WaypointRegionMismatch.code
    # A path-following motion of another robot than the motions before.
    other = PathFollowingMotion(robots.UniversalUR5e(), follow.path, 0.05)
    result = planner.plan([reach, other])
    assert isinstance(result, PlanningError) and result.code == PlanningError.WaypointRegionMismatch.code
    # As the first motion it starts where its reference configuration says.
    elsewhere.reference_config = UR5E_START
    only = planner.plan([elsewhere])
    assert isinstance(only, list) and np.allclose(only[0].positions[0], UR5E_START, atol=1e-6)
