"""Environment collision queries: the six check_collision forms, the search for
a free position nearby, carving, what the update calls make visible, and bad
input."""

import math

import pytest

import tavrin
from tavrin import (CartesianWaypoint, Environment, Frame, Obstacle, PointCloud, Sphere, TavrinError,
                    DepthMap, Box)
from tavrin.robots import FrankaPanda, UniversalUR5e


@pytest.fixture
def panda():
    return FrankaPanda()


def tcp_of(arm):
    return arm.calculate_tcp(arm.default_position)


def test_joint_position_forms_answer_in_collision(panda):
    env = Environment(panda)
    home = panda.default_position
    assert env.check_collision(panda, home) is False
    assert env.check_collision(home) is False
    env.add_obstacle(Sphere(0.03), tcp_of(panda))
    assert env.check_collision(panda, home) is True
    assert env.check_collision(home) is True


@pytest.mark.parametrize("form", ["frame", "robot frame", "robot frame reference", "waypoint", "robot waypoint"])
def test_pose_forms_answer_a_free_inverse_kinematics_exists(panda, form):
    env = Environment(panda)
    tcp = tcp_of(panda)
    calls = {
        "frame": lambda: env.check_collision(tcp),
        "robot frame": lambda: env.check_collision(panda, tcp),
        "robot frame reference": lambda: env.check_collision(panda, tcp, panda.default_position),
        "waypoint": lambda: env.check_collision(CartesianWaypoint(tcp)),
        "robot waypoint": lambda: env.check_collision(panda, CartesianWaypoint(tcp)),
    }
    assert calls[form]() is True
    env.add_obstacle(Sphere(0.02), tcp)  # on the TCP: every solution touches it
    assert calls[form]() is False


def test_free_position_nearby(panda):
    env = Environment(panda)
    home = panda.default_position
    assert env.get_collision_free_joint_position_nearby(home) == pytest.approx(home)
    env.add_obstacle(Sphere(0.02), tcp_of(panda))
    nearby = env.get_collision_free_joint_position_nearby(home, panda)
    assert isinstance(nearby, list) and len(nearby) == 7
    assert env.check_collision(panda, nearby) is False
    assert all(lo <= q <= hi for q, lo, hi in zip(nearby, panda.min_position, panda.max_position))
    env.add_obstacle(Sphere(3.0))
    assert env.get_collision_free_joint_position_nearby(home) is None


def test_a_moved_obstacle_counts_after_update_fixed_obstacles(panda):
    env = Environment(panda)
    ball = env.add_obstacle(Sphere(0.05), Frame.from_translation(3.0, 0.0, 0.0))
    ball.origin = tcp_of(panda)
    assert env.check_collision(panda.default_position) is False
    env.update_fixed_obstacles()
    assert env.check_collision(panda.default_position) is True
    env.remove_obstacle(ball)
    assert env.check_collision(panda.default_position) is False


def test_point_clouds_and_depth_maps_count_after_their_updates(panda):
    env = Environment(panda)
    t = tcp_of(panda).translation
    cloud = env.add_obstacle(PointCloud([[3.0, 0.0, 0.0]], 0.01))
    cloud.collision.points = [[t[0], t[1], t[2]]]
    env.update_fixed_obstacles()
    assert env.check_collision(panda.default_position) is False
    env.update_point_cloud(cloud)
    assert env.check_collision(panda.default_position) is True
    env.remove_obstacle(cloud)
    depth = env.add_obstacle(DepthMap([[5.0, 5.0], [5.0, 5.0]], 0.2, 0.2), tcp_of(panda) * Frame.from_translation(0, 0, -0.05))
    assert env.check_collision(panda.default_position) is False
    depth.collision.depths = [[0.0, 0.0], [0.0, 0.0]]
    env.update_depth_map(depth)
    assert env.check_collision(panda.default_position) is True


def test_margins_close_a_gap(panda):
    env = Environment(panda)
    ball = env.add_obstacle(Sphere(0.05), tcp_of(panda) * Frame.from_translation(0, 0, 0.1))
    assert env.check_collision(panda.default_position) is False
    env.safety_margin = 0.05
    assert env.check_collision(panda.default_position) is True
    env.safety_margin = 0.0
    ball.safety_margin = 0.05
    env.update_fixed_obstacles()
    assert env.check_collision(panda.default_position) is True


def test_two_robots_see_each_other_at_their_joint_positions():
    a, b = FrankaPanda(), FrankaPanda()
    b.base = Frame.from_translation(0.85, 0.0, 0.0)
    env = Environment({a, b})
    reach = list(a.default_position)
    reach[1], reach[3] = 1.5, -0.3  # the hand comes down next to b's base
    assert env.check_collision(a, reach) is True
    assert env.check_collision(a, a.default_position) is False
    with pytest.raises(TavrinError, match="name the robot"):
        env.check_collision(a.default_position)


def test_carve_point_cloud_removes_points_inside_and_within_the_margin():
    points = [[0.1 * i, 0.0, 0.0] for i in range(10)]
    cloud = Obstacle(PointCloud(points, 0.0))
    box = Obstacle(Box(0.25, 1.0, 1.0), Frame.from_translation(0.1, 0.0, 0.0))
    Environment.carve_point_cloud(cloud, box)
    assert len(cloud.collision.points) == 7
    assert cloud.collision.points[0][0] == pytest.approx(0.3)


@pytest.mark.parametrize("call, message", [
    (lambda env, arm: env.check_collision(arm, [0.0] * 6), "7 degrees of freedom"),
    (lambda env, arm: env.check_collision(arm, [0.0] * 6 + [math.nan]), "not finite"),
    (lambda env, arm: env.check_collision(UniversalUR5e(), [0.0] * 6), "not in the environment"),
    (lambda env, arm: env.check_collision(Frame.from_translation(math.nan, 0, 0)), "not finite"),
    (lambda env, arm: env.get_collision_free_joint_position_nearby([math.inf] * 7), "not finite"),
    (lambda env, arm: env.add_obstacle(Box(0.0, 1.0, 1.0)), "positive"),
])
def test_bad_input_raises(panda, call, message):
    env = Environment(panda)
    with pytest.raises(TavrinError, match=message):
        call(env, panda)
    assert env.get_obstacles() == []


def test_none_for_a_pose_matches_no_form(panda):
    env = Environment(panda)
    with pytest.raises(TypeError):
        env.check_collision(None)
    with pytest.raises(TypeError):
        env.check_collision(panda, None)
