"""Planner.plan_path: a planned point-to-point motion as a path command whose
goals lie on the planned trajectory and whose straight joint-space segments
stay close to it."""

import numpy as np
import pytest

import tavrin
from tavrin import Motion, PathCommand, PlanningError, Planner, Trajectory, robots

HOME = [0.0, -1.2, 1.5, -1.9, -1.57, 0.0]
TOLERANCE = 0.005  # [rad] per joint, of a sample from the segment between its goals


def scene(blocked):
    robot = robots.UniversalUR5e()
    env = tavrin.Environment(robot)
    start, goal = list(HOME), list(HOME)
    start[0], goal[0] = -1.2, 1.2
    if blocked:
        tcp = robot.calculate_tcp(HOME).translation
        env.add_obstacle(tavrin.Box(0.15, 0.15, 0.15), tavrin.Frame.from_translation(*tcp))
    return robot, env, start, goal


def planned_pair(planner, motion, seed, **points):
    planner.set_seed(seed)
    command = planner.plan_path(motion, **points)
    planner.set_seed(seed)
    trajectory = planner.plan(motion, **points)
    return command, trajectory


@pytest.mark.parametrize("blocked", [False, True], ids=["free", "around a box"])
def test_goals_lie_on_the_planned_path(blocked):
    robot, env, start, goal = scene(blocked)
    planner = Planner(env)
    motion = Motion("move", robot, start, goal)
    command, t = planned_pair(planner, motion, 4)
    assert isinstance(command, PathCommand), command
    assert isinstance(t, Trajectory), t
    positions = [list(q) for q in t.positions]
    assert command.start == start
    goals = [s.goal for s in command.segments]
    assert goals and goals[-1] == goal
    # Each goal is a sample of the trajectory, in order.
    index = [0]
    for g in goals:
        index.append(positions.index(g, index[-1]))
    assert index[-1] == len(positions) - 1
    # Every sample within the tolerance of the straight segment between the goals around it.
    q = np.array(positions)
    for a, b in zip(index, index[1:]):
        chord = q[b] - q[a]
        u = np.linspace(0.0, 1.0, b - a + 1)[:, None] if b > a else np.zeros((1, 1))
        # The sample's distance from the segment, per joint, at the closest point of it.
        worst = 0.0
        for x in q[a:b + 1]:
            line = q[a] + u * chord
            worst = max(worst, float(np.min(np.max(np.abs(line - x), axis=1))))
        assert worst <= TOLERANCE + 1e-3
    # Blending: none at the last goal, none where the motion stops; the rest
    # no longer than half the TCP distance to a neighbouring goal.
    tcp = [robot.calculate_tcp(g) for g in [command.start] + goals]
    for i, segment in enumerate(command.segments, start=1):
        assert segment.is_cartesian_linear is False
        assert 0.0 < segment.max_speed <= 1.0
        if i == len(goals) or not any(t.velocities[index[i]]):
            assert segment.blending == 0.0
        else:
            assert 0.0 < segment.blending <= 0.5 * tcp[i].translational_distance(tcp[i - 1]) + 1e-12
    # A time-optimal motion drives some joint at its limit somewhere.
    assert max(s.max_speed for s in command.segments) > 0.9


def test_points_given_replace_the_motion_own_and_failures_are_returned():
    robot, env, start, goal = scene(False)
    planner = Planner(env)
    motion = Motion("move", robot, start, goal)
    other = list(goal)
    other[1] = -1.0
    command, t = planned_pair(planner, motion, 1, goal=other)
    assert isinstance(command, PathCommand), command
    assert command.segments[-1].goal == other == t.positions[-1]

    outside = list(goal)
    outside[0] = 10.0
    result = planner.plan_path(motion, goal=outside)
    assert isinstance(result, PlanningError) and result.code == PlanningError.GoalOutsideLimits.code


def test_linear_sections_become_cartesian_linear_segments():
    robot = robots.UniversalUR5e()
    planner = Planner(robot)
    start, goal = list(HOME), list(HOME)
    start[0], goal[0] = -0.8, 0.8
    back = tavrin.Frame.from_translation(0.0, 0.0, -0.05)
    motion = Motion("pick", robot, start, goal)
    motion.linear_retraction = tavrin.LinearSection(back)
    motion.linear_approach = tavrin.LinearSection(back)
    command, t = planned_pair(planner, motion, 2)
    assert isinstance(command, PathCommand), command
    segments = command.segments
    assert len(segments) >= 3
    assert segments[0].is_cartesian_linear and segments[-1].is_cartesian_linear
    assert not any(s.is_cartesian_linear for s in segments[1:-1])
    # The retraction ends, and the approach starts, where the sections say.
    s, g = robot.calculate_tcp(start), robot.calculate_tcp(goal)
    assert robot.calculate_tcp(segments[0].goal).translational_distance(s * back) < 1e-9
    assert robot.calculate_tcp(segments[-2].goal).translational_distance(g * back) < 1e-9
    assert segments[-1].goal == goal and segments[0].blending == segments[-1].blending == 0.0
    positions = [list(q) for q in t.positions]
    assert all(x.goal in positions for x in segments)
