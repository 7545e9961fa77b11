"""Regions as goals and starts of point-to-point plans: the Cartesian region's
pose nearest to the start, a region start that stands for the robot's
current position, and the errors of regions that cannot be planned to."""

import math

import pytest

import tavrin
from tavrin import CartesianRegion, CartesianRegionBound as Bound, Frame, PlanningError, Planner, Region, Trajectory, robots

START = [0.0, -1.2, 1.5, -1.9, -1.57, 0.0]
INF = math.inf


def region_coordinates(region, tcp):
    """x, y, z, gamma (yaw), alpha (roll) of a TCP pose relative to the
    region's origin (to the world without a region)."""
    relative = tcp if region is None else region.origin.inverse() * tcp
    x, y, z, roll, _, yaw = relative.euler
    return [x, y, z, yaw, roll]


def bounds(bound):
    return [bound.x, bound.y, bound.z, bound.gamma, bound.alpha]


def assert_inside(region, tcp, tolerance=1e-8):
    for v, lo, hi in zip(region_coordinates(region, tcp), bounds(region.min_position), bounds(region.max_position)):
        assert lo - tolerance <= v <= hi + tolerance


@pytest.fixture
def ur5e():
    robot = robots.UniversalUR5e()
    return robot, Planner(robot)


def test_cartesian_region_goal_is_the_nearest_pose(ur5e):
    robot, planner = ur5e
    tcp = robot.calculate_tcp(START)
    x, y, z, yaw, roll = region_coordinates(None, tcp)
    # A box 0.15 m beside the start TCP along x, free in yaw; roll fixed.
    region = CartesianRegion(Bound(x + 0.15, -INF, z - 0.05, -math.pi, roll),
                             Bound(x + 0.25, INF, z + 0.05, math.pi, roll))
    t = planner.plan(START, region)
    assert isinstance(t, Trajectory), t
    assert t.positions[0] == START and not any(t.velocities[-1])
    end = robot.calculate_tcp(t.positions[-1])
    assert_inside(region, end)
    # Nearest: on the face of the box toward the start, the other coordinates kept.
    got = region_coordinates(region, end)
    assert got[0] == pytest.approx(x + 0.15, abs=1e-8)
    assert got[1:4] == pytest.approx([y, z, yaw], abs=1e-8)
    # A region that holds the start's TCP is reached where the arm already is.
    around = CartesianRegion(Bound(x - 0.1, y - 0.1, z - 0.1, -math.pi, -math.pi),
                             Bound(x + 0.1, y + 0.1, z + 0.1, math.pi, math.pi))
    still = planner.plan(START, around)
    assert isinstance(still, Trajectory)
    assert max(abs(a - b) for a, b in zip(still.positions[-1], START)) < 1e-8


def test_cartesian_region_of_a_motion_with_an_obstacle_at_the_nearest_pose():
    robot = robots.UniversalUR5e()
    env = tavrin.Environment(robot)
    tcp = robot.calculate_tcp(START)
    x, y, z, yaw, roll = region_coordinates(None, tcp)
    region = CartesianRegion(Bound(x + 0.15, y - 0.2, z, yaw, roll), Bound(x + 0.15, y + 0.2, z, yaw, roll))
    # The nearest pose of the region is blocked: another pose of it is taken.
    env.add_obstacle(tavrin.Box(0.08, 0.08, 0.08), Frame.from_translation(x + 0.15, y, z))
    planner = Planner(env)
    planner.set_seed(4)
    t = planner.plan(tavrin.Motion(robot, START, region))
    assert isinstance(t, Trajectory), t
    end = robot.calculate_tcp(t.positions[-1])
    assert_inside(region, end)
    assert abs(region_coordinates(region, end)[1] - y) > 0.04


def test_region_start_stands_for_the_current_position(ur5e):
    """A robot without a current position stands at its default position."""
    robot, planner = ur5e
    here = robot.default_position
    inside = Region([s - 0.1 for s in here], [s + 0.1 for s in here])
    t = planner.plan(tavrin.Motion(robot, inside, START))
    assert isinstance(t, Trajectory), t
    assert t.positions[0] == here and t.positions[-1] == START
    # A region away from it: its nearest point.
    beside = Region([0.2] + here[1:], [0.4] + here[1:])
    t = planner.plan(beside, START)
    assert isinstance(t, Trajectory), t
    assert t.positions[0] == [0.2] + here[1:]
    # A Cartesian region around the TCP there: the position itself.
    x, y, z, yaw, roll = region_coordinates(None, robot.calculate_tcp(here))
    around = CartesianRegion(Bound(x - 0.01, y - 0.01, z - 0.01, yaw - 0.1, roll - 0.1),
                             Bound(x + 0.01, y + 0.01, z + 0.01, yaw + 0.1, roll + 0.1))
    t = planner.plan(around, START)
    assert isinstance(t, Trajectory), t
    assert robot.calculate_tcp(t.positions[0]).translational_distance(robot.calculate_tcp(here)) < 1e-8


def test_regions_that_cannot_be_planned_to(ur5e):
    robot, planner = ur5e
    x, y, z, yaw, roll = region_coordinates(None, robot.calculate_tcp(START))
    moving = CartesianRegion(Bound(x, y, z), Bound(x, y, z), Bound(0.1, 0.0, 0.0), Bound(0.2, 0.0, 0.0))
    cases = [
        (CartesianRegion(Bound(x + 3.0, y, z), Bound(x + 3.5, y, z)), PlanningError.InverseKinematics),
        (CartesianRegion(Bound(x + 0.1, y, z), Bound(x, y, z)), PlanningError.InverseKinematics),
        (moving, PlanningError.NotSupported),
    ]
    for region, expected in cases:
        assert planner.plan(START, region) == expected
        assert planner.plan(region, START) == expected
    assert planner.plan(Region([9.0] * 6, [9.5] * 6), START) == PlanningError.JointLimitsExceeded
