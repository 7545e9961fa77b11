"""Linear Cartesian motions and trajectory transfer: the TCP on the line
(checked independently through calculate_tcp), every joint limit held,
errors for lines the arm cannot follow."""

import json
import math

import numpy as np
import pytest

import tavrin
from tavrin import Frame, LinearApproximation, LinearMotion, PlanningError, Planner, Trajectory, robots

UR5E_START = [0.0, -1.2, 1.5, -1.9, -1.57, 0.0]
PANDA_START = [0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8]


def assert_within_limits(t, robot):
    """Every sample within the position, velocity and acceleration limits,
    and velocity and jerk estimated from consecutive samples too."""
    low, high = robot.min_position, robot.max_position
    vmax, amax, jmax = robot.max_velocity, robot.max_acceleration, robot.max_jerk
    n = len(low)
    times, positions, accelerations = t.times, t.positions, t.accelerations  # each read converts
    for q, v, a in zip(positions, t.velocities, accelerations):
        assert all(lo - 1e-9 <= x <= hi + 1e-9 for x, lo, hi in zip(q, low, high))
        assert all(abs(x) <= m * (1 + 1e-6) for x, m in zip(v, vmax))
        assert all(abs(x) <= m * (1 + 1e-6) for x, m in zip(a, amax))
    for i in range(1, len(times)):
        dt = times[i] - times[i - 1]
        assert dt > 0
        for j in range(n):
            assert abs(positions[i][j] - positions[i - 1][j]) <= vmax[j] * dt * 1.01 + 1e-9
            assert abs(accelerations[i][j] - accelerations[i - 1][j]) <= jmax[j] * dt * 1.01 + 1e-9


def line_deviation(robot, t, start, goal):
    """Largest distance of the TCP from the segment, and largest angle from
    the slerp orientation at the TCP's parameter along the segment."""
    p0, p1 = np.array(start.translation), np.array(goal.translation)
    d = p1 - p0
    worst_distance = worst_angle = 0.0
    for q in t.positions:
        f = robot.calculate_tcp(q)
        p = np.array(f.translation)
        s = float(np.clip(np.dot(p - p0, d) / np.dot(d, d), 0.0, 1.0)) if np.dot(d, d) > 0 else 0.0
        worst_distance = max(worst_distance, float(np.linalg.norm(p - (p0 + s * d))))
        worst_angle = max(worst_angle, f.angular_distance(start.interpolate(s, goal)))
    return worst_distance, worst_angle


def shifted(frame, dx, dy, dz, rotation=None):
    out = Frame.from_translation(dx, dy, dz) * frame
    if rotation is not None:
        # A rotation about the TCP's own axes, keeping its position.
        out = out * rotation
    return out


@pytest.mark.parametrize("model, start, offset, rotation", [
    ("UniversalUR5e", UR5E_START, (0.1, 0.0, 0.0), None),
    ("UniversalUR5e", UR5E_START, (0.0, 0.15, -0.2), Frame.from_euler(0, 0, 0, 0.0, 0.0, 0.4)),
    ("FrankaPanda", PANDA_START, (0.0, 0.2, 0.1), None),
    ("FrankaPanda", PANDA_START, (0.1, -0.1, 0.0), Frame.from_euler(0, 0, 0, 0.2, 0.0, 0.0)),
])
def test_tcp_follows_the_line_within_limits(model, start, offset, rotation):
    robot = getattr(robots, model)()
    planner = Planner(robot)
    a = robot.calculate_tcp(start)
    b = shifted(a, *offset, rotation)
    t = planner.plan(LinearMotion("line", robot, start, tavrin.CartesianWaypoint(b)))
    assert isinstance(t, Trajectory), t
    assert t.motion == "line"
    assert t.positions[0] == start
    assert t.velocities[0] == [0.0] * len(start) and t.velocities[-1] == [0.0] * len(start)
    assert robot.calculate_tcp(t.positions[-1]).translational_distance(b) < 1e-8
    distance, angle = line_deviation(robot, t, a, b)
    assert distance < 1e-6 and angle < 1e-6
    assert_within_limits(t, robot)
    # The joints move continuously: no sample-to-sample jump beyond the velocity limit.
    assert t.times[-1] == pytest.approx(t.duration)


def test_joint_goal_reached_exactly_and_cartesian_start():
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    a = robot.calculate_tcp(UR5E_START)
    # A goal given as joints: the configuration that following the line reaches.
    t = planner.plan(LinearMotion(robot, UR5E_START, tavrin.CartesianWaypoint(shifted(a, 0.0, 0.0, 0.1))))
    goal = t.positions[-1]
    t2 = planner.plan(LinearMotion(robot, tavrin.CartesianWaypoint(a, UR5E_START), goal))
    assert isinstance(t2, Trajectory), t2
    assert t2.positions[-1] == goal
    assert max(abs(x - y) for x, y in zip(t2.positions[0], UR5E_START)) < 1e-9
    # The robot of a planner for one robot needs not be named.
    assert isinstance(planner.plan(LinearMotion(UR5E_START, goal)), Trajectory)


def test_zero_length_line_is_one_state():
    robot = robots.UniversalUR5e()
    t = Planner(robot).plan(LinearMotion(robot, UR5E_START, UR5E_START))
    assert isinstance(t, Trajectory)
    assert t.positions[0] == UR5E_START and t.positions[-1] == UR5E_START


def test_bad_lines_are_refused():
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    a = robot.calculate_tcp(UR5E_START)
    far = tavrin.CartesianWaypoint(shifted(a, 2.0, 0.0, 0.0))
    singular_start = [0.0, -1.2, 1.5, -1.9, 0.0, 0.0]  # wrist axes aligned
    cases = [
        (LinearMotion(robot, UR5E_START, far), PlanningError.InverseKinematics),
        (LinearMotion(robot, UR5E_START, [0.0] * 5), PlanningError.DegreesOfFreedom),
        (LinearMotion(robot, UR5E_START + [math.nan], UR5E_START), PlanningError.DegreesOfFreedom),
        (LinearMotion(robot, [9.0] + UR5E_START[1:], UR5E_START), PlanningError.JointLimitsExceeded),
        (LinearMotion(robot, singular_start, tavrin.CartesianWaypoint(
            shifted(robot.calculate_tcp(singular_start), 0.05, 0.0, 0.0))), PlanningError.InverseKinematics),
        (LinearMotion(robots.UniversalUR5e(), UR5E_START, UR5E_START), PlanningError.NotSupported),
    ]
    for motion, expected in cases:
        result = planner.plan(motion)
        assert isinstance(result, PlanningError) and result == expected, (result, expected)


def test_a_joint_goal_on_another_branch_is_refused():
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    a = robot.calculate_tcp(UR5E_START)
    other = robot.inverse_kinematics(shifted(a, 0.05, 0.0, 0.0), [0.0, -2.0, -1.5, -1.0, 1.57, 0.0])
    assert other is not None
    result = planner.plan(LinearMotion(robot, UR5E_START, other))
    if isinstance(result, Trajectory):
        # The solver found the same branch: then the end is the given goal.
        assert result.positions[-1] == other
    else:
        assert result == PlanningError.InverseKinematics


def test_approximation_modes_agree_away_from_singularities():
    robot = robots.FrankaPanda()
    planner = Planner(robot)
    a = robot.calculate_tcp(PANDA_START)
    b = tavrin.CartesianWaypoint(shifted(a, 0.1, 0.1, 0.0))
    results = []
    for mode in (LinearApproximation.Never, LinearApproximation.NearSingularity, LinearApproximation.Always):
        motion = LinearMotion(robot, PANDA_START, b)
        motion.approximation = mode
        t = planner.plan(motion)
        assert isinstance(t, Trajectory), (mode, t)
        results.append(t.positions)
    assert results[0] == results[1] == results[2]


def test_a_line_through_the_wrist_singularity_is_bridged_only_when_allowed():
    """The wrist axes align halfway along this line: Never refuses it; the
    approximations leave the line there, within their tolerance, and keep
    every limit."""
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    qa = [0.0, -1.2, 1.5, -1.9, 0.2, 0.0]
    qb = [0.0, -1.2, 1.5, -1.9, -0.2, 0.0]
    a, b = robot.calculate_tcp(qa), robot.calculate_tcp(qb)
    for mode, tolerance in ((LinearApproximation.Never, None), (LinearApproximation.NearSingularity, 0.01),
                            (LinearApproximation.Always, 0.005)):
        motion = LinearMotion(robot, qa, tavrin.CartesianWaypoint(b))
        motion.approximation = mode
        t = planner.plan(motion)
        if tolerance is None:
            assert t == PlanningError.InverseKinematics
            continue
        assert isinstance(t, Trajectory), (mode, t)
        assert t.positions[0] == qa
        assert robot.calculate_tcp(t.positions[-1]).translational_distance(b) < 1e-8
        assert 1e-4 < line_deviation(robot, t, a, b)[0] <= tolerance
        assert_within_limits(t, robot)


@pytest.mark.parametrize("time_offset, blocked", [(100.0, False), (-100.0, True)])
def test_checked_against_dynamic_robot_trajectories(time_offset, blocked):
    """A second arm, out of the way in the environment, moves per its dynamic
    trajectory onto the lower part of the line: the plan collides only when
    that arm is there during the motion."""
    a, b = robots.UniversalUR5e(), robots.UniversalUR5e()
    a.name, b.name = "a", "b"
    b.base = Frame.from_translation(-1.26, -0.267, -0.25) * Frame.from_euler(0, 0, 0, 0, 0, math.pi)
    away = [math.pi] + UR5E_START[1:]
    env = tavrin.Environment({a, b})
    env.update_joint_position(b, away)
    planner = Planner(env)
    moving = Trajectory.from_json(json.dumps({
        "version": 1, "id": "", "motion": "", "degrees_of_freedom": 6, "duration": 0.1,
        "times": [0.0, 0.1], "positions": [away, UR5E_START], "velocities": [[0.0] * 6] * 2,
        "accelerations": [[0.0] * 6] * 2}))
    planner.dynamic_robot_trajectories = [tavrin.DynamicRobotTrajectory(moving, b, time_offset)]
    motion = LinearMotion(a, UR5E_START, tavrin.CartesianWaypoint(shifted(a.calculate_tcp(UR5E_START), 0, 0, -0.25)))
    motion.ignore_collisions = False
    result = planner.plan(motion)
    if blocked:
        assert result == PlanningError.Collision
    else:
        assert isinstance(result, Trajectory), result
    # Ignoring collisions ignores the moving robot too.
    motion.ignore_collisions = True
    assert isinstance(planner.plan(motion), Trajectory)


def test_plan_documents_linear_motions():
    assert "Plans a linear motion." in Planner.plan.__doc__


# ---------------------------------------------------------------------------
# Trajectory transfer

@pytest.mark.parametrize("offset", [None, Frame.from_euler(0.0, 0.0, 0.02, 0.0, 0.0, 0.3)])
def test_transfer_follows_the_tcp(offset):
    source = robots.UniversalUR5e()
    target = robots.UniversalUR5e()
    planner = Planner(source)
    a = source.calculate_tcp(UR5E_START)
    t = planner.plan(LinearMotion(source, UR5E_START, tavrin.CartesianWaypoint(shifted(a, 0.1, 0.05, 0.0))))
    args = (t, source, target) if offset is None else (t, source, target, offset)
    moved = planner.transfer_trajectory(*args)
    assert isinstance(moved, Trajectory), moved
    assert moved.times == t.times and len(moved.positions) == len(t.positions)
    frame = Frame() if offset is None else offset
    for q_from, q_to in zip(t.positions, moved.positions):
        want = source.calculate_tcp(q_from) * frame
        got = target.calculate_tcp(q_to)
        assert got.translational_distance(want) < 1e-8 and got.angular_distance(want) < 1e-8
    # Continuity: consecutive joint positions close together.
    for p, q in zip(moved.positions, moved.positions[1:]):
        assert max(abs(x - y) for x, y in zip(p, q)) < 0.05


def test_transfer_errors():
    source, target = robots.UniversalUR5e(), robots.FrankaPanda()
    planner = Planner(source)
    t = planner.plan(UR5E_START, [0.2, -1.2, 1.5, -1.9, -1.57, 0.0])
    # Far beyond the Panda's reach once offset by two metres.
    assert planner.transfer_trajectory(t, source, target, Frame.from_translation(0.0, 0.0, 2.0)) \
        == PlanningError.InverseKinematics
    assert planner.transfer_trajectory(t, target, source) == PlanningError.DegreesOfFreedom
    with pytest.raises(TypeError):
        planner.transfer_trajectory(None, source, target)


# ---------------------------------------------------------------------------
# Sequences of motions

def test_sequence_is_continuous_at_its_joins():
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    a = robot.calculate_tcp(UR5E_START)
    low_level = tavrin.LowLevelMotion(robot)
    low_level.goal = tavrin.Waypoint([0.3, -1.2, 1.5, -1.9, -1.57, 0.0])
    motions = [
        tavrin.Motion("p2p", robot, UR5E_START, [0.2, -1.3, 1.6, -1.9, -1.57, 0.1]),
        LinearMotion("down", robot, [0.0] * 6, tavrin.CartesianWaypoint(shifted(a, 0.0, 0.1, -0.1))),
        low_level,
    ]
    result = planner.plan(motions)
    assert isinstance(result, list) and len(result) == 3, result
    assert [t.motion for t in result[:2]] == ["p2p", "down"]
    assert result[0].positions[0] == UR5E_START
    for before, after in zip(result, result[1:]):
        assert after.positions[0] == before.positions[-1]
        assert after.velocities[0] == before.velocities[-1]
    for t in result:
        assert_within_limits(t, robot)
    # The motions themselves are left as they were.
    assert motions[1].start == [0.0] * 6


def test_sequence_errors():
    robot, other = robots.UniversalUR5e(), robots.FrankaPanda()
    planner = Planner(robot)
    far = tavrin.CartesianWaypoint(shifted(robot.calculate_tcp(UR5E_START), 2.0, 0.0, 0.0))
    cases = [
        ([tavrin.Motion(robot, UR5E_START, [0.2] * 6), LinearMotion(robot, [0.0] * 6, far)],
         PlanningError.InverseKinematics),
        ([tavrin.Motion(robot, UR5E_START, [0.2] * 6), LinearMotion(other, PANDA_START, PANDA_START)],
         PlanningError.WaypointRegionMismatch),
    ]
    for motions, expected in cases:
        result = planner.plan(motions)
        assert isinstance(result, PlanningError) and result == expected, (result, expected)
    assert planner.plan([]) == []
    with pytest.raises(TypeError):
        planner.plan([None])


# ---------------------------------------------------------------------------
# Linear retraction and approach sections of point-to-point motions

UR5E_GOAL = [0.9, -1.0, 1.2, -1.7, -1.57, 0.4]
BACK = Frame.from_translation(0.0, 0.0, -0.06)  # along the tool's own z axis


def on_segment(robot, positions, a, b):
    """Largest distance of the positions' TCPs from the segment a -> b."""
    p0, p1 = np.array(a.translation), np.array(b.translation)
    d = p1 - p0
    worst = 0.0
    for q in positions:
        p = np.array(robot.calculate_tcp(q).translation)
        s = float(np.clip(np.dot(p - p0, d) / np.dot(d, d), 0.0, 1.0))
        worst = max(worst, float(np.linalg.norm(p - (p0 + s * d))))
    return worst


def section_ends(t):
    """Sample indices of the stops between the sections and the free motion:
    the first and last inner samples at rest."""
    rests = [i for i, v in enumerate(t.velocities) if not any(v)]
    return rests[1], rests[-2]


@pytest.mark.parametrize("cutoff", [None, 0.05])
def test_sections_leave_and_reach_on_lines_joined_at_rest(cutoff):
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    motion = tavrin.Motion("pick", robot, UR5E_START, UR5E_GOAL)
    motion.linear_retraction = tavrin.LinearSection(BACK)
    motion.linear_approach = tavrin.LinearSection(BACK)
    motion.cartesian_tcp_speed_cutoff = cutoff
    t = planner.plan(motion)
    assert isinstance(t, Trajectory), t
    assert t.motion == "pick" and t.positions[0] == UR5E_START and t.positions[-1] == UR5E_GOAL
    assert_within_limits(t, robot)
    s, g = robot.calculate_tcp(UR5E_START), robot.calculate_tcp(UR5E_GOAL)
    first, last = section_ends(t)
    positions, velocities = t.positions, t.velocities
    assert 0 < first < last < len(positions) - 1
    assert robot.calculate_tcp(positions[first]).translational_distance(s * BACK) < 1e-9
    assert robot.calculate_tcp(positions[last]).translational_distance(g * BACK) < 1e-9
    assert on_segment(robot, positions[:first + 1], s, s * BACK) < 1e-9
    assert on_segment(robot, positions[last:], g * BACK, g) < 1e-9
    # The free-space part leaves the line: the sections are what keeps the TCP on it.
    assert on_segment(robot, positions[first:last], s * BACK, g * BACK) > 0.01
    if cutoff is not None:
        speeds = [robot.calculate_tcp_speed(q, v) for q, v in zip(positions, velocities)]
        assert max(speeds[:first + 1] + speeds[last:]) <= cutoff * (1 + 1e-3)


def test_section_speed_slows_the_section():
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    s = robot.calculate_tcp(UR5E_START)
    times = []
    for speed in (1.0, 0.5):
        motion = tavrin.Motion(robot, UR5E_START, UR5E_GOAL)
        motion.linear_retraction = tavrin.LinearSection(BACK, speed)
        t = planner.plan(motion)
        assert isinstance(t, Trajectory), t
        first = section_ends(t)[0]
        assert robot.calculate_tcp(t.positions[first]).translational_distance(s * BACK) < 1e-9
        times.append(t.times[first])
    assert times[1] == pytest.approx(2.0 * times[0], abs=2 * planner.delta_time)


def test_bad_sections_are_refused():
    robot = robots.UniversalUR5e()
    env = tavrin.Environment(robot)
    s = robot.calculate_tcp(UR5E_START)
    # A box just behind the tool, where the retraction goes.
    env.add_obstacle(tavrin.Box(0.05, 0.05, 0.05), s * Frame.from_translation(0.0, 0.0, -0.15))
    planner = Planner(env)
    cases = [
        (dict(retraction=tavrin.LinearSection(Frame.from_translation(0.0, 0.0, -0.2))), PlanningError.Collision),
        (dict(approach=tavrin.LinearSection(Frame.from_translation(0.0, 0.0, -2.0))), PlanningError.InverseKinematics),
        (dict(retraction=tavrin.LinearSection(BACK, 0.0)), PlanningError.NotSupported),
        (dict(retraction=tavrin.LinearSection(BACK), start=tavrin.Waypoint(UR5E_START, [0.1] * 6)),
         PlanningError.NotSupported),
    ]
    for fields, expected in cases:
        motion = tavrin.Motion(robot, fields.get("start", UR5E_START), UR5E_GOAL)
        motion.linear_retraction = fields.get("retraction")
        motion.linear_approach = fields.get("approach")
        result = planner.plan(motion)
        assert isinstance(result, PlanningError) and result == expected, (fields, result)


def test_an_approach_through_the_wrist_singularity_is_bridged_backwards():
    """The approach is followed from the goal backwards: bridged, it still
    ends exactly at the goal and starts on its line's far end."""
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    qa = [0.0, -1.2, 1.5, -1.9, 0.2, 0.0]
    qb = [0.0, -1.2, 1.5, -1.9, -0.2, 0.0]
    a, b = robot.calculate_tcp(qa), robot.calculate_tcp(qb)
    for mode in (LinearApproximation.Never, LinearApproximation.NearSingularity):
        motion = tavrin.Motion(robot, UR5E_GOAL, qb)
        motion.linear_approach = tavrin.LinearSection(b.inverse() * a, 1.0, mode)
        t = planner.plan(motion)
        if mode == LinearApproximation.Never:
            assert t == PlanningError.InverseKinematics
            continue
        assert isinstance(t, Trajectory), t
        assert t.positions[-1] == qb
        _, last = section_ends(t)
        assert robot.calculate_tcp(t.positions[last]).translational_distance(a) < 1e-9
        assert 1e-4 < on_segment(robot, t.positions[last:], a, b) <= 0.01
        assert_within_limits(t, robot)
