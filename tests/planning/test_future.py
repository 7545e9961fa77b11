"""Planning in the background: FutureExpectedTrajectory and Planner.plan_async."""

import asyncio
import textwrap

import pytest

import tavrin
from tavrin import FutureExpectedTrajectory, PlanningError, Planner, Trajectory, robots

START = [0.0, -1.2, 1.5, -1.9, -1.57, 0.0]
GOAL = [0.8, -1.0, 1.2, -1.7, -1.57, 0.4]


def planner(seed=7):
    p = Planner(robots.UniversalUR5e())
    p.set_seed(seed)
    return p


def poll_until_done(future):
    while True:
        try:
            assert future.__next__() is None
        except StopIteration as stop:
            return stop.value


def test_class_has_no_constructor():
    with pytest.raises(TypeError, match="No constructor defined!"):
        FutureExpectedTrajectory()
    assert "-> Expected[tavrin.Trajectory, tavrin.PlanningError]" in FutureExpectedTrajectory.get.__doc__


def test_get_wait_poll_and_copies():
    p = planner()
    future = p.plan_async(START, GOAL)
    assert isinstance(future, FutureExpectedTrajectory)
    future.wait()
    first, second = future.get(), future.get()
    assert isinstance(first, Trajectory) and first is not second
    first.id = "changed"
    assert second.id != "changed" and second.positions == first.positions
    assert first.positions[0] == START and first.positions[-1] == GOAL
    # A ready future's poll raises StopIteration with a fresh copy each time.
    polled = poll_until_done(future)
    assert isinstance(polled, Trajectory) and polled.positions == second.positions
    other = future.__await__()
    assert other is not future and isinstance(other, FutureExpectedTrajectory)
    assert poll_until_done(other).positions == second.positions
    # The same seed gives the same trajectory as a synchronous plan.
    assert planner().plan(START, GOAL).positions == second.positions


def test_pending_poll_returns_none():
    # Requests wait their turn on a small pool: the last of many is still
    # pending right after it was started.
    p = planner()
    futures = [p.plan_async(START, GOAL) for _ in range(64)]
    assert futures[-1].__next__() is None
    for f in futures:
        f.wait()
    assert isinstance(poll_until_done(futures[-1]), Trajectory)


def test_failure_is_returned_not_raised():
    p = planner()
    outside = [10.0] * 6
    result = p.plan_async(START, outside).get()
    assert isinstance(result, PlanningError) and result.code < 0
    assert isinstance(poll_until_done(p.plan_async(START, outside)), PlanningError)


def test_motion_overload_and_asyncio_awaits_two_plans():
    robot = robots.UniversalUR5e()
    p = Planner(robot)
    motion = tavrin.Motion("m", robot, START, GOAL)

    async def main():
        ticks = 0

        async def ticker():
            nonlocal ticks
            while True:
                ticks += 1
                await asyncio.sleep(0)

        task = asyncio.create_task(ticker())
        async def result(future):
            return await future

        a, b = await asyncio.gather(result(p.plan_async(START, GOAL)), result(p.plan_async(motion)))
        task.cancel()
        return a, b, ticks

    a, b, ticks = asyncio.run(main())
    assert isinstance(a, Trajectory) and isinstance(b, Trajectory)
    assert b.motion == "m" and b.positions[-1] == GOAL
    assert ticks > 0  # the loop ran other tasks while waiting


def test_many_concurrent_requests_match_synchronous_plans():
    goals = [[0.05 * k, -1.0, 1.2, -1.7, -1.57, 0.02 * k] for k in range(100)]
    p = planner(seed=3)
    futures = [p.plan_async(START, g) for g in goals]
    asynchronous = [f.get() for f in futures]
    q = planner(seed=3)
    synchronous = [q.plan(START, g) for g in goals]
    assert all(isinstance(t, Trajectory) for t in synchronous)
    assert [t.positions for t in asynchronous] == [t.positions for t in synchronous]


def test_dropped_handles_and_exit_with_requests_in_flight(python_run):
    code = textwrap.dedent("""
        import tavrin
        from tavrin import robots
        p = tavrin.Planner(robots.UniversalUR5e())
        p.pre_max_steps = 1e9
        p.min_calculation_duration = 5.0
        p.max_calculation_duration = 5.0
        for _ in range(6):
            p.plan_async([0.0, -1.2, 1.5, -1.9, -1.57, 0.0], [0.8, -1.0, 1.2, -1.7, -1.57, 0.4])
        del p
        print("done", flush=True)
    """)
    result = python_run(code, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "done" in result.stdout


def test_linear_motion_overload_plans_the_request_as_it_was():
    robot = robots.UniversalUR5e()
    env = tavrin.Environment(robot)
    p = Planner(env)
    a = robot.calculate_tcp(START)
    goal = tavrin.CartesianWaypoint(tavrin.Frame.from_translation(0.0, 0.0, -0.15) * a)
    motion = tavrin.LinearMotion("down", robot, START, goal)
    motion.ignore_collisions = False
    expected = p.plan(motion)
    assert isinstance(expected, Trajectory)
    future = p.plan_async(motion)
    # Neither a new goal nor an obstacle on the line reaches the running plan.
    motion.goal = tavrin.CartesianWaypoint(tavrin.Frame.from_translation(0.1, 0.0, 0.0) * a)
    middle = robot.calculate_tcp(expected.positions[len(expected.positions) // 2]).translation
    env.add_obstacle(tavrin.Box(0.05, 0.05, 0.05), tavrin.Frame.from_translation(*middle))
    result = future.get()
    assert isinstance(result, Trajectory), result
    assert result.motion == "down" and result.positions == expected.positions
    assert result.velocities == expected.velocities
    # A plan started now sees both changes.
    motion.goal = goal
    assert p.plan_async(motion).get() == PlanningError.Collision
    assert isinstance(poll_until_done(p.plan_async(tavrin.LinearMotion(robot, START, [10.0] * 6))), PlanningError)


@pytest.mark.parametrize("with_motion", [False, True])
def test_point_and_motion_overloads_plan_the_scene_as_it_was(with_motion):
    robot = robots.UniversalUR5e()
    env = tavrin.Environment(robot)
    # Long plans of another planner hold every worker, so the request below
    # starts only after the scene has changed.
    busy = Planner(robots.UniversalUR5e())
    busy.min_calculation_duration = 0.3
    busy.max_calculation_duration = 0.3
    holding = [busy.plan_async(START, GOAL) for _ in range(8)]
    p = Planner(env)
    future = p.plan_async(tavrin.Motion("m", robot, START, GOAL)) if with_motion else p.plan_async(START, GOAL)
    tcp = robot.calculate_tcp(GOAL).translation
    env.add_obstacle(tavrin.Box(0.1, 0.1, 0.1), tavrin.Frame.from_translation(*tcp))
    result = future.get()
    assert isinstance(result, Trajectory), result
    assert result.positions[-1] == GOAL
    # A plan started now sees the obstacle at the goal.
    assert p.plan_async(START, GOAL).get() == PlanningError.Collision
    for f in holding:
        f.wait()
