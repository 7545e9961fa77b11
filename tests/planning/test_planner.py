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


def collisions(env, robot, positions):
    """The environment's own collision answer for each joint position."""
    if hasattr(env, "check_collision"):
        return [env.check_collision(robot, q) for q in positions]
    import _tavrin_testhooks

    return _tavrin_testhooks.planner_scene_in_collision(env, robot, positions)


def blocked_scene(model):
    """An arm, start and goal, and a box where the tool passes halfway along
    the straight joint-space motion."""
    robot = arm(model)
    low, high = robot.min_position, robot.max_position
    middle = [0.0] * len(low)
    home = {"UniversalUR5e": [0.0, -1.2, 1.5, -1.9, -1.57, 0.0],
            "FrankaPanda": [0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8],
            "KukaIiwa7": [0.0, 0.6, 0.0, -1.2, 0.0, 0.9, 0.0]}[model]
    start, goal = list(home), list(home)
    start[0], goal[0] = -1.2, 1.2
    middle = list(home)
    env = tavrin.Environment(robot)
    tcp = robot.calculate_tcp(middle).translation
    env.add_obstacle(tavrin.Box(0.15, 0.15, 0.15), tavrin.Frame.from_translation(*tcp))
    return robot, env, start, goal


def test_construction_and_defaults():
    panda = arm("FrankaPanda")
    planner = Planner(panda)
    assert planner.delta_time == pytest.approx(0.001)
    assert Planner(panda, 0.004).delta_time == 0.004
    env = tavrin.Environment(panda)
    assert Planner(env).environment is env
    assert Planner(env, 0.002).delta_time == 0.002
    for bad in ([None], [None, 0.001]):
        with pytest.raises(TypeError):
            Planner(*bad)
    with pytest.raises(TypeError):
        planner.environment = None
    with pytest.raises(tavrin.exceptions.TavrinError):
        Planner(panda, 0.0)


def test_read_outs_are_fresh_and_orbane_loading_is_refused():
    robot, env, start, goal = blocked_scene("UniversalUR5e")
    planner = Planner(env)
    planner.set_seed(3)
    assert isinstance(planner.plan(start, goal), Trajectory)
    first = planner.last_intermediate_positions
    assert first, "a plan around the box has intermediate waypoints"
    first.append([0.0])
    assert planner.last_intermediate_positions != first
    assert planner.last_calculation_duration > 0.0
    with pytest.raises(tavrin.exceptions.TavrinLoadProjectError, match="cannot be reached"):
        Planner.load_from_orbane("demo")


@pytest.mark.parametrize("model", MODELS)
def test_plan_around_an_obstacle(model):
    robot, env, start, goal = blocked_scene(model)
    straight = [[a + s / 20 * (b - a) for a, b in zip(start, goal)] for s in range(21)]
    assert any(c for c in collisions(env, robot, straight))
    planner = Planner(env)
    planner.set_seed(5)
    t = planner.plan(start, goal)
    assert_valid_trajectory(t, robot, start, goal)
    assert not any(collisions(env, robot, t.positions))


def test_same_seed_same_trajectory():
    _, env, start, goal = blocked_scene("FrankaPanda")
    planner = Planner(env)
    runs = []
    for _ in range(2):
        planner.set_seed(11)
        runs.append(planner.plan(start, goal).positions)
    assert runs[0] == runs[1]


def failing_cases():
    robot, env, start, goal = blocked_scene("UniversalUR5e")
    box_pose = robot.calculate_tcp(start[:1] and [0.0] + start[1:]).translation
    nan = float("nan")
    inside = [0.0] + start[1:]
    return [
        ("goal in collision", start, inside, PlanningError.Collision),
        ("start in collision", inside, goal, PlanningError.Collision),
        ("goal outside limits", start, [10.0] + goal[1:], PlanningError.GoalOutsideLimits),
        ("start outside limits", [10.0] + start[1:], goal, PlanningError.JointLimitsExceeded),
        ("goal too short", start, goal[:-1], PlanningError.DegreesOfFreedom),
        ("NaN in the start", [nan] + start[1:], goal, PlanningError.DegreesOfFreedom),
        ("region without a free point", start,
         tavrin.Region([-0.01] + inside[1:], [0.01] + inside[1:]), PlanningError.PathNotFound),
    ], env


@pytest.mark.parametrize("index", range(7))
def test_impossible_requests_return_their_error(index):
    cases, env = failing_cases()
    name, start, goal, expected = cases[index]
    planner = Planner(env)
    result = planner.plan(start, goal)
    assert isinstance(result, PlanningError), name
    assert result.code == expected.code, (name, result)


def test_bad_budgets_and_foreign_robots_are_errors_not_crashes():
    robot, env, start, goal = blocked_scene("UniversalUR5e")
    planner = Planner(env)
    planner.max_calculation_duration = -1.0
    assert isinstance(planner.plan(start, goal), PlanningError)
    planner.max_calculation_duration = float("nan")
    assert isinstance(planner.plan(start, goal), PlanningError)
    planner.max_calculation_duration = None
    foreign = tavrin.Motion("other", arm("UniversalUR5e"), start, goal)
    assert isinstance(planner.plan(foreign), PlanningError)


def test_other_threads_run_during_plan():
    # The optimisation may use its minimum budget regardless of its steps,
    # so this plan keeps computing for a while.
    robot, env, start, goal = blocked_scene("FrankaPanda")
    planner = Planner(env)
    planner.min_calculation_duration = 0.3
    results = []
    worker = threading.Thread(target=lambda: results.append(planner.plan(start, goal)))
    ticks = 0
    worker.start()
    while worker.is_alive():
        ticks += 1
        worker.join(0.001)
    assert ticks > 1
    assert isinstance(results[0], Trajectory)




def test_load_from_project_file(tmp_path):
    import json

    project = {"format": "tavrin-project", "version": 1, "robots": [{"model": "FrankaPanda"}],
               "planner": {"delta_time": 0.004, "pre_max_steps": 500, "max_calculation_duration": 0.25}}
    path = tmp_path / "cell.json"
    path.write_text(json.dumps(project))
    for planner in (Planner.load_from_project_file(path), Planner.load_from_json_file(str(path), tmp_path)):
        assert planner.delta_time == 0.004
        assert planner.pre_max_steps == 500.0
        assert planner.max_calculation_duration == pytest.approx(0.25)
        assert isinstance(planner.plan([0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8], [0.4, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8]), Trajectory)
    path.write_text("{not json")
    with pytest.raises(tavrin.exceptions.TavrinLoadProjectError):
        Planner.load_from_project_file(path)
