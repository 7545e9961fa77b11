"""Planner: construction, tuning fields, seed, planning results and the
properties every correct plan has (exact ends, limits, collision-free)."""

import math
import threading

import pytest

import tavrin
from tavrin import PlanningError, Planner, Trajectory, robots

MODELS = ["UniversalUR5e", "FrankaPanda", "KukaIiwa7"]


def arm(model="UniversalUR5e"):
    return getattr(robots, model)()


def assert_valid_trajectory(t, robot, start, goal, tolerance=1e-6):
    """Exact ends and every sample within position, velocity, acceleration
    and jerk limits (velocity and jerk also estimated from the samples)."""
    assert isinstance(t, Trajectory), t
    times, positions = t.times, t.positions
    velocities, accelerations = t.velocities, t.accelerations
    assert positions[0] == list(start) and positions[-1] == list(goal)
    rest = [0.0] * len(start)
    assert velocities[0] == rest and velocities[-1] == rest
    low, high = robot.min_position, robot.max_position
    vmax, amax, jmax = robot.max_velocity, robot.max_acceleration, robot.max_jerk
    for q, v, a in zip(positions, velocities, accelerations):
        assert all(lo - tolerance <= x <= hi + tolerance for x, lo, hi in zip(q, low, high))
        assert all(abs(x) <= m * (1 + tolerance) for x, m in zip(v, vmax))
        assert all(abs(x) <= m * (1 + tolerance) for x, m in zip(a, amax))
    for i in range(1, len(times)):
        dt = times[i] - times[i - 1]
        assert dt > 0
        # Velocity and jerk estimated from consecutive samples.
        for j in range(len(start)):
            assert abs(positions[i][j] - positions[i - 1][j]) <= vmax[j] * dt * (1 + 1e-3) + 1e-9
            assert abs(accelerations[i][j] - accelerations[i - 1][j]) <= jmax[j] * dt * (1 + 1e-3) + 1e-9


# ---------------------------------------------------------------------------
# Construction and fields

@pytest.mark.parametrize("name, value, read_back", [
    ("pre_max_steps", 3, 3.0),
    ("pre_eps_steering", 0.25, 0.25),
    ("pre_optimization_steps", 7, 7),
    ("max_optimization_steps", 2 ** 64 - 1, 2 ** 64 - 1),
    ("max_calculation_duration", 0.1, 0.10000000149011612),
    ("min_calculation_duration", None, None),
])
def test_tuning_fields_store(name, value, read_back):
    planner = Planner(arm())
    setattr(planner, name, value)
    got = getattr(planner, name)
    assert got == read_back and type(got) is type(read_back)


@pytest.mark.parametrize("name, value", [
    ("pre_optimization_steps", 2.0), ("max_break_steps", -1), ("perturbation_change_steps", 2 ** 64),
    ("pre_eps_collision", None), ("max_calculation_duration", "1"),
])
def test_tuning_fields_refuse(name, value):
    with pytest.raises(TypeError):
        setattr(Planner(arm()), name, value)


def test_set_seed_arguments():
    planner = Planner(arm())
    planner.set_seed(None)
    planner.set_seed(0)
    planner.set_seed(2 ** 32 - 1)
    for bad in ([-1], [2 ** 32], [1.0], []):
        with pytest.raises(TypeError):
            planner.set_seed(*bad)


# ---------------------------------------------------------------------------
# Plans

@pytest.mark.parametrize("model", MODELS)
def test_free_space_plan(model):
    robot = arm(model)
    low, high = robot.min_position, robot.max_position
    start = [lo + 0.3 * (hi - lo) for lo, hi in zip(low, high)]
    goal = [lo + 0.6 * (hi - lo) for lo, hi in zip(low, high)]
    planner = Planner(robot)
    t = planner.plan(start, goal)
    assert_valid_trajectory(t, robot, start, goal)
    assert t.times[1] == pytest.approx(planner.delta_time)


def test_waypoint_start_region_goal_and_motion():
    robot = arm("UniversalUR5e")
    planner = Planner(robot)
    start = tavrin.Waypoint([0.0, -1.2, 1.5, -1.9, -1.57, 0.0])
    region = tavrin.Region([0.5, -1.5, 1.0, -2.0, -1.6, -0.1], [0.7, -1.0, 1.6, -1.5, -1.5, 0.1])
    t = planner.plan(start, region)
    assert isinstance(t, Trajectory)
    assert region.is_within(tavrin.Waypoint(t.positions[-1]))
    motion = tavrin.Motion("named", robot, [0.0, -1.2, 1.5, -1.9, -1.57, 0.0], [0.5, -1.2, 1.5, -1.9, -1.57, 0.0])
    motion.waypoints = [[0.3, -1.0, 1.2, -1.9, -1.57, 0.0]]
    t = planner.plan(motion)
    assert isinstance(t, Trajectory) and t.motion == "named"
    # The waypoint is passed: within one sampling step of some sample.
    step = max(robot.max_velocity) * planner.delta_time
    assert min(max(abs(a - b) for a, b in zip(q, [0.3, -1.0, 1.2, -1.9, -1.57, 0.0]))
               for q in t.positions) <= step
    with pytest.raises(TypeError):
        planner.plan(motion, region)


def test_result_is_independent_and_annotated():
    robot = arm()
    planner = Planner(robot)
    t = planner.plan([0.0] * 6, [0.5] * 6)
    del planner
    assert t.duration > 0 and len(t) > 1
    assert "-> Expected[tavrin.Trajectory, tavrin.PlanningError]" in Planner.plan.__doc__


def test_dynamic_robot_trajectories_views():
    robot = arm()
    planner = Planner(robot)
    entry = tavrin.DynamicRobotTrajectory(Trajectory(6), robot, 1.0)
    planner.dynamic_robot_trajectories = [entry]
    entry.time_offset = 5.0
    assert planner.dynamic_robot_trajectories[0].time_offset == 1.0
    item = planner.dynamic_robot_trajectories[0]
    item.time_offset = 2.0
    assert planner.dynamic_robot_trajectories[0].time_offset == 2.0
    planner.dynamic_robot_trajectories = []
    assert item.time_offset == 2.0  # the former entry, still readable
    assert planner.dynamic_robot_trajectories == []


def test_low_level_motion():
    robot = arm("FrankaPanda")
    planner = Planner(robot)
    motion = tavrin.LowLevelMotion(robot)
    start = [0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8]
    goal = [0.5, 0.1, 0.2, -1.5, 0.1, 1.9, 0.6]
    motion.start = tavrin.Waypoint(start)
    motion.goal = tavrin.Waypoint(goal)
    t = planner.plan(motion)
    assert_valid_trajectory(t, robot, start, goal)


def test_robot_planner_refuses_empty_handles():
    panda = arm("FrankaPanda")
    assert Planner(panda).delta_time == pytest.approx(0.001)
    assert Planner(panda, 0.004).delta_time == 0.004
    for bad in ([None], [None, 0.001]):
        with pytest.raises(TypeError):
            Planner(*bad)
    with pytest.raises(tavrin.exceptions.TavrinError):
        Planner(panda, 0.0)
    with pytest.raises(tavrin.exceptions.TavrinLoadProjectError, match="cannot be reached"):
        Planner.load_from_orbane("demo")
