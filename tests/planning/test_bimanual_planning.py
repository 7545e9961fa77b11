"""Planning bimanual motions: both arms of a dual arm from start to goal,
collision-free against each other, the follower of a coordinated motion at
its offset (checked through calculate_tcp), linear sections on their lines,
every joint limit held; path commands and sequences."""

import pytest

import tavrin
from tavrin import (
    BimanualMotion,
    CartesianWaypoint,
    Environment,
    Frame,
    LinearSection,
    Motion,
    MultiRobotPoint,
    PathCommand,
    PlanningError,
    Planner,
    Trajectory,
    robots,
)

START = [0.0, -1.0, 0.0, 0.3, 0.0, 0.6, 0.0]
GOAL_LEFT = [0.5, -0.8, 0.3, 0.1, 0.2, 0.5, 0.3]
GOAL_RIGHT = [-0.5, -0.8, -0.3, 0.1, -0.2, 0.5, -0.3]
# A start and goal whose straight joint-space motion makes the arms collide.
CROSS_START = [0.861, 0.056, 1.761, 0.149, 2.279, 0.377, -2.011, 1.38, -1.324, -1.462, 0.476, -1.333, 0.646, -2.261]
CROSS_GOAL = [-1.021, -0.101, -1.632, -0.205, 2.657, -0.414, 0.982, 0.861, -0.289, 0.94, 0.195, -2.95, -0.468, 0.175]
DOWN = Frame.from_translation(0.0, 0.0, -0.05)  # 5 cm back along the tool axis


@pytest.fixture
def yumi():
    dual = robots.ABBYuMiIRB14000()
    dual.left.name, dual.right.name = "left", "right"
    return dual


def points(dual, left, right):
    return MultiRobotPoint({dual.left: left, dual.right: right})


def motion(dual, start=(START, START), goal=(GOAL_LEFT, GOAL_RIGHT)):
    return BimanualMotion("both", dual, points(dual, *start), points(dual, *goal))


def planner(env, seed=1):
    p = Planner(env)
    p.set_seed(seed)
    return p


def assert_within_limits(t, robot):
    """Every sample within the position, velocity and acceleration limits;
    velocity and jerk estimated from consecutive samples as well."""
    low, high = robot.min_position, robot.max_position
    vmax, amax, jmax = robot.max_velocity, robot.max_acceleration, robot.max_jerk
    times, positions, velocities, accelerations = t.times, t.positions, t.velocities, t.accelerations
    assert len(times) == len(positions) and len(positions[0]) == len(low)
    for q, v, a in zip(positions, velocities, accelerations):
        assert all(lo - 1e-9 <= x <= hi + 1e-9 for x, lo, hi in zip(q, low, high))
        assert all(abs(x) <= m * (1 + 1e-6) for x, m in zip(v, vmax))
        assert all(abs(x) <= m * (1 + 1e-6) for x, m in zip(a, amax))
    for i in range(1, len(times)):
        dt = times[i] - times[i - 1]
        assert dt > 0
        for j in range(len(low)):
            assert abs(positions[i][j] - positions[i - 1][j]) <= vmax[j] * dt * 1.01 + 1e-9
            assert abs(accelerations[i][j] - accelerations[i - 1][j]) <= jmax[j] * dt * 1.01 + 1e-9


def offset_of(dual, q, leader):
    """The follower's TCP in the leader's TCP frame."""
    tcp = {"left": dual.left.calculate_tcp(q[:7]), "right": dual.right.calculate_tcp(q[7:])}
    follower = "right" if leader == "left" else "left"
    return tcp[leader].inverse() * tcp[follower]


def distance_to_segment(p, a, b):
    d = [y - x for x, y in zip(a, b)]
    dd = sum(x * x for x in d)
    s = 0.0 if dd == 0 else max(0.0, min(1.0, sum((x - y) * z for x, y, z in zip(p, a, d)) / dd))
    return sum((x - (y + s * z)) ** 2 for x, y, z in zip(p, a, d)) ** 0.5


@pytest.mark.parametrize("scene, made_from_arms", [("dual arm", False), ("dual arm", True), ("two arms", False)])
def test_both_arms_reach_the_goal_within_limits(yumi, scene, made_from_arms):
    env = Environment(yumi) if scene == "dual arm" else Environment({yumi.left, yumi.right})
    m = motion(yumi)
    if made_from_arms:
        m = BimanualMotion("both", yumi.left, yumi.right, m.start, m.goal)
    t = planner(env).plan(m)
    assert isinstance(t, Trajectory), t
    assert t.motion == "both"
    assert t.positions[0] == START + START
    assert t.positions[-1] == GOAL_LEFT + GOAL_RIGHT
    assert t.velocities[-1] == [0.0] * 14
    assert_within_limits(t, yumi)


def test_arms_avoid_each_other(yumi):
    env = Environment(yumi)
    straight = [[a + s / 50 * (b - a) for a, b in zip(CROSS_START, CROSS_GOAL)] for s in range(51)]
    assert any(env.check_collision(yumi, q) for q in straight)
    p = planner(env, 4)
    p.pre_eps_collision = 0.005
    m = motion(yumi, (CROSS_START[:7], CROSS_START[7:]), (CROSS_GOAL[:7], CROSS_GOAL[7:]))
    t = p.plan(m)
    assert isinstance(t, Trajectory), t
    assert t.positions[-1] == CROSS_GOAL
    assert not any(env.check_collision(yumi, q) for q in t.positions)
    assert_within_limits(t, yumi)


@pytest.mark.parametrize("leader", [None, "left", "right"])
def test_coordinated_follower_keeps_its_offset(yumi, leader):
    lead = "left" if leader is None else leader
    arm = {"left": yumi.left, "right": yumi.right}
    follower = "right" if lead == "left" else "left"
    offset = offset_of(yumi, START + START, lead)
    goal = {"left": GOAL_LEFT, "right": GOAL_RIGHT}
    follower_goal = arm[lead].calculate_tcp(goal[lead]) * offset
    goal[follower] = CartesianWaypoint(follower_goal)
    m = BimanualMotion(yumi, points(yumi, START, START), points(yumi, goal["left"], goal["right"]))
    m.is_coordinated = True
    if leader is not None:
        m.leader_arm = arm[leader]
    t = planner(Environment(yumi)).plan(m)
    assert isinstance(t, Trajectory), t
    for q in t.positions:
        kept = offset_of(yumi, q, lead)
        assert kept.translational_distance(offset) < 1e-6 and kept.angular_distance(offset) < 1e-6
    end = t.positions[-1]
    assert (end[:7] if lead == "left" else end[7:]) == goal[lead]
    assert arm[follower].calculate_tcp(end[:7] if follower == "left" else end[7:]).translational_distance(follower_goal) < 1e-8
    assert_within_limits(t, yumi)


def test_coordinated_motion_through_a_waypoint(yumi):
    offset = offset_of(yumi, START + START, "left")
    via = [0.25, -0.9, 0.15, 0.2, 0.1, 0.55, 0.15]
    m = motion(yumi, goal=(GOAL_LEFT, CartesianWaypoint(yumi.left.calculate_tcp(GOAL_LEFT) * offset)))
    m.is_coordinated = True
    m.waypoints = [points(yumi, via, CartesianWaypoint(yumi.left.calculate_tcp(via) * offset))]
    t = planner(Environment(yumi)).plan(m)
    assert isinstance(t, Trajectory), t
    assert any(q[:7] == via for q in t.positions)
    assert all(offset_of(yumi, q, "left").translational_distance(offset) < 1e-6 for q in t.positions)
    assert_within_limits(t, yumi)


def test_coordinated_motion_around_an_obstacle(yumi):
    """A box where the leader's straight leg passes: the arms go around it
    through a via point, the follower still at its offset."""
    offset = offset_of(yumi, START + START, "left")
    middle = [(a + b) / 2 for a, b in zip(START, GOAL_LEFT)]
    env = Environment(yumi)
    env.add_obstacle(tavrin.Box(0.03, 0.03, 0.03), Frame.from_translation(*yumi.left.calculate_tcp(middle).translation))
    m = motion(yumi, goal=(GOAL_LEFT, CartesianWaypoint(yumi.left.calculate_tcp(GOAL_LEFT) * offset)))
    m.is_coordinated = True
    p = planner(env)
    p.pre_eps_collision = 0.01
    t = p.plan(m)
    assert isinstance(t, Trajectory), t
    assert len(p.last_intermediate_positions) == 1
    assert not any(env.check_collision(yumi, q) for q in t.positions)
    assert all(offset_of(yumi, q, "left").translational_distance(offset) < 1e-6 for q in t.positions)
    assert t.positions[-1][:7] == GOAL_LEFT
    assert_within_limits(t, yumi)


def sectioned_motion(yumi):
    m = motion(yumi)
    m.linear_retraction = {yumi.left: LinearSection(DOWN)}
    m.linear_approach = {yumi.right: LinearSection(DOWN, 0.5)}
    return m


def test_linear_sections_follow_their_lines(yumi):
    t = planner(Environment(yumi)).plan(sectioned_motion(yumi))
    assert isinstance(t, Trajectory), t
    assert_within_limits(t, yumi)
    left, right = yumi.left, yumi.right
    # The retraction: the left TCP on its line, the right arm still.
    a = left.calculate_tcp(START)
    b = a * DOWN
    k = next(i for i, q in enumerate(t.positions) if left.calculate_tcp(q[:7]).translational_distance(b) < 1e-9)
    assert k > 2
    for q in t.positions[: k + 1]:
        assert q[7:] == START
        assert distance_to_segment(left.calculate_tcp(q[:7]).translation, a.translation, b.translation) < 1e-6
        assert left.calculate_tcp(q[:7]).angular_distance(a) < 1e-6
    # The approach: the right TCP on its line into the goal, the left arm at its goal.
    g = right.calculate_tcp(GOAL_RIGHT)
    h = g * DOWN
    tail = []
    for q in reversed(t.positions):
        if q[:7] != GOAL_LEFT:
            break
        tail.append(q)
    assert len(tail) > 2 and right.calculate_tcp(tail[-1][7:]).translational_distance(h) < 1e-9
    for q in tail:
        assert distance_to_segment(right.calculate_tcp(q[7:]).translation, h.translation, g.translation) < 1e-6


def test_path_command_reproduces_the_plan(yumi):
    env = Environment(yumi)
    t = planner(env).plan(sectioned_motion(yumi))
    command = planner(env).plan_path(sectioned_motion(yumi))
    assert isinstance(command, PathCommand), command
    assert command.start == t.positions[0]
    segments = command.segments
    assert segments[0].is_cartesian_linear and segments[-1].is_cartesian_linear
    # The approach runs at half speed: no joint above half its limit.
    assert 0.0 < segments[-1].max_speed <= 0.5 and segments[-1].goal == t.positions[-1]
    assert not any(s.is_cartesian_linear for s in segments[1:-1])
    for s in segments:
        assert min(max(abs(x - y) for x, y in zip(s.goal, q)) for q in t.positions) < 1e-12


def test_sequence_starts_each_motion_where_the_previous_ends(yumi):
    env = Environment(yumi)
    middle = (GOAL_LEFT, GOAL_RIGHT)
    back = motion(yumi, middle, (START, START))
    back.linear_approach = {yumi.left: LinearSection(DOWN)}
    first = Motion(yumi, START + START, GOAL_LEFT + GOAL_RIGHT)
    out = planner(env).plan([first, back, motion(yumi)])
    assert isinstance(out, list) and len(out) == 3, out
    for before, after in zip(out, out[1:]):
        assert after.positions[0] == before.positions[-1]
        assert after.velocities[0] == before.velocities[-1]
        assert_within_limits(after, yumi)
    # Bimanual motions made from the arms of the dual arm are of that robot.
    from_arms = BimanualMotion(yumi.left, yumi.right, points(yumi, *middle), points(yumi, START, START))
    out = planner(env).plan([first, from_arms])
    assert isinstance(out, list) and out[1].positions[-1] == START + START, out
    other = robots.ABBYuMiIRB14000()
    other.left.name, other.right.name = "left", "right"
    error = planner(env).plan([first, motion(other)])
    assert error == PlanningError.WaypointRegionMismatch


def bad_requests():
    """(name, change to the motion or planner, expected error)."""

    def start(m, yumi, value):
        m.start = MultiRobotPoint(value)

    def cases():
        yield "arms not in the environment", lambda m, y, p: setattr(p, "environment", Environment(robots.UniversalUR5e())), PlanningError.NotSupported
        yield "start missing an arm", lambda m, y, p: start(m, y, {y.left: START}), PlanningError.WaypointRegionMismatch
        yield "goal naming another robot", lambda m, y, p: setattr(m, "goal", MultiRobotPoint({y.left: GOAL_LEFT, y.right: GOAL_RIGHT, named("other"): [0.0] * 6})), PlanningError.WaypointRegionMismatch
        yield "too few joint values", lambda m, y, p: start(m, y, {y.left: START[:6], y.right: START}), PlanningError.DegreesOfFreedom
        yield "NaN in the goal", lambda m, y, p: setattr(m, "goal", points(y, [float("nan")] * 7, GOAL_RIGHT)), PlanningError.DegreesOfFreedom
        yield "unreachable Cartesian goal", lambda m, y, p: setattr(m, "goal", points(y, CartesianWaypoint(Frame.from_translation(3.0, 0.0, 0.5)), GOAL_RIGHT)), PlanningError.InverseKinematics
        yield "arms of one name", lambda m, y, p: setattr(y.right, "name", "left"), PlanningError.WaypointRegionMismatch
        yield "leader that is no arm of the robot", lambda m, y, p: (setattr(m, "is_coordinated", True), setattr(m, "leader_arm", robots.UniversalUR5e())), PlanningError.NotSupported
        yield "coordinated goal off the offset", lambda m, y, p: setattr(m, "is_coordinated", True), PlanningError.WaypointRegionMismatch
        yield "section of another robot", lambda m, y, p: setattr(m, "linear_approach", {named("other"): LinearSection(DOWN)}), PlanningError.WaypointRegionMismatch
        yield "section at speed zero", lambda m, y, p: setattr(m, "linear_retraction", {y.left: LinearSection(DOWN, 0.0)}), PlanningError.NotSupported
        yield "retraction out of reach", lambda m, y, p: setattr(m, "linear_retraction", {y.left: LinearSection(Frame.from_translation(0.0, 0.0, 2.0))}), PlanningError.InverseKinematics
        yield "goal outside the limits", lambda m, y, p: setattr(m, "goal", points(y, [9.0] * 7, GOAL_RIGHT)), PlanningError.GoalOutsideLimits
        yield "start in collision", lambda m, y, p: p.environment.add_obstacle(tavrin.Box(0.1, 0.1, 0.1), y.left.calculate_tcp(START)), PlanningError.Collision

    return list(cases())


def named(name):
    r = robots.UniversalUR5e()
    r.name = name
    return r


@pytest.mark.parametrize("name, change, code", bad_requests(), ids=[c[0] for c in bad_requests()])
def test_bad_requests_return_their_error(yumi, name, change, code):
    m = motion(yumi)
    p = planner(Environment(yumi))
    change(m, yumi, p)
    result = p.plan(m)
    assert isinstance(result, PlanningError), name
    assert result == code, (name, result)
    assert p.plan_path(m) == code
