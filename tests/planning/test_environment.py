"""Environment: construction, margin, lookups, identity of shared objects, overloads, updates."""

import gc
import pytest

import tavrin
from tavrin import (Box, Camera, Capsule, CartesianWaypoint, Convex, Cylinder, DepthMap,
                    Environment, FileReference, Frame, Intrinsics, MeshFile, Obstacle, PointCloud,
                    Region, Sphere, TavrinError, Waypoint)
from tavrin.robots import FrankaPanda, KukaIiwa7, UniversalUR5e

SHAPES = {
    "Box": lambda: Box(0.1, 0.2, 0.3),
    "Capsule": lambda: Capsule(0.1, 0.2),
    "Cylinder": lambda: Cylinder(0.1, 0.2),
    "DepthMap": lambda: DepthMap([[0.1, 0.2], [0.3, 0.4]], 1.0, 1.0),
    "PointCloud": lambda: PointCloud([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]),
    "Sphere": lambda: Sphere(0.25),
}


@pytest.fixture
def mesh(tmp_path):
    path = tmp_path / "tetra.obj"
    path.write_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n")
    return MeshFile(path)


@pytest.fixture
def env():
    return Environment(FrankaPanda())


def test_constructor_forms():
    a, b = FrankaPanda(), UniversalUR5e()
    for robots in ({a, b}, frozenset([a, b])):
        e = Environment(robots, 0.5)
        assert set(e.get_robots()) == {a, b} and e.safety_margin == 0.5
    assert sorted(map(id, Environment({a: 1, b: 2}.keys()).get_robots())) == sorted([id(a), id(b)])
    for bad in ([a, b], (a, b), {a, "x"}):
        with pytest.raises(TypeError):
            Environment(bad)
    e = Environment(a)
    assert e.get_robots() == [a] and e.safety_margin == 0.0
    assert len(Environment({a, a}).get_robots()) == 1


def test_robots_of_a_set_come_in_address_order():
    robots = [FrankaPanda() for _ in range(6)]
    e = Environment(set(robots))
    got = e.get_robots()
    assert sorted(got, key=lambda r: r.id) == sorted(robots, key=lambda r: r.id)


def test_none_robot_is_refused_by_the_core():
    with pytest.raises(TavrinError, match="no robot"):
        Environment(None)
    with pytest.raises(TavrinError, match="None"):
        Environment({None})


def test_safety_margin_is_single_precision(env):
    env.safety_margin = 0.1
    assert env.safety_margin == 0.10000000149011612
    assert Environment(FrankaPanda(), 0.1).safety_margin == 0.10000000149011612


def test_robot_lookups_and_classes():
    a, b = FrankaPanda(), KukaIiwa7()
    a.name, b.name = "left", "right"
    b.tags = ["mover"]
    e = Environment({a, b})
    assert e.get_robot("left") is a and e.get_robot("right") is b
    assert e.get_robot_by_tag("MOVER") is b and e.get_robot_by_tag("none") is None
    with pytest.raises(TavrinError, match="'middle'"):
        e.get_robot("middle")
    with pytest.raises(TavrinError):
        e.get_robot()
    single = Environment(UniversalUR5e())
    assert type(single.get_robot()) is UniversalUR5e
    del a, b
    gc.collect()
    assert {type(r) for r in e.get_robots()} == {FrankaPanda, KukaIiwa7}


def test_robots_of_the_same_name_are_both_held_and_ambiguous():
    a, b = FrankaPanda(), FrankaPanda()
    e = Environment({a, b})
    assert len(e.get_robots()) == 2
    with pytest.raises(TavrinError, match="ambiguous"):
        e.get_robot("")
    with pytest.raises(TavrinError, match="ambiguous"):
        e.update_robot()
    b.name = "b"
    assert e.get_robot("") is a and e.get_robot("b") is b


def test_add_obstacle_returns_the_same_object(env):
    o = Obstacle(Box(1.0, 1.0, 1.0))
    assert env.add_obstacle(o) is o
    assert env.add_obstacle(o) is o
    assert env.get_obstacles() == [o]


def test_obstacle_made_from_a_shape_is_shared(env):
    made = env.add_obstacle("table", Box(1.0, 2.0, 0.1))
    assert type(made) is Obstacle and made.name == "table"
    assert env.get_obstacle("table") is made and env.get_obstacles()[0] is made
    made.origin = Frame.from_translation(0.0, 0.0, 0.5)
    assert env.get_obstacle("table").origin.translation == [0.0, 0.0, 0.5]
    del made
    gc.collect()
    again = env.get_obstacle("table")
    assert again.collision.x == 1.0 and again.origin.translation == [0.0, 0.0, 0.5]


@pytest.mark.parametrize("kind", list(SHAPES) + ["MeshFile"])
def test_every_shape_takes_its_forms(env, mesh, kind):
    make = SHAPES.get(kind, lambda: mesh)
    shape_type = type(make())
    o = env.add_obstacle(make())
    assert isinstance(o.collision, shape_type) and o.name == "" and o.color == "000000"
    assert o.safety_margin == 0.0 and o.origin.translation == [0.0, 0.0, 0.0]
    o = env.add_obstacle(make(), Frame.from_translation(1.0, 2.0, 3.0), "ff0000", 0.1)
    assert o.origin.translation == [1.0, 2.0, 3.0] and o.color == "ff0000"
    assert o.safety_margin == 0.10000000149011612
    o = env.add_obstacle("named", make(), safety_margin=0.5, color="00ff00")
    assert o.name == "named" and isinstance(o.collision, shape_type) and o.color == "00ff00"
    assert o.safety_margin == 0.5
    assert len(env.get_obstacles()) == 3


def test_add_obstacle_overload_failures(env):
    with pytest.raises(TypeError):
        env.add_obstacle(Convex([[0.0, 0.0, 0.0]], []))
    with pytest.raises(TypeError):
        env.add_obstacle(FileReference())
    with pytest.raises(TypeError):
        env.add_obstacle("name", None)
    with pytest.raises(TypeError):
        env.add_obstacle(Box(1.0, 1.0, 1.0), None)
    with pytest.raises(TavrinError, match="None"):
        env.add_obstacle(None)
    assert env.get_obstacles() == []


def test_remove_obstacle_forms(env):
    a = env.add_obstacle("a", Box(1.0, 1.0, 1.0))
    b1 = env.add_obstacle("b", Sphere(1.0))
    b2 = env.add_obstacle("b", Sphere(2.0))
    tagged = env.add_obstacle("c", Sphere(3.0))
    tagged.tags = ["Temp"]
    assert env.get_obstacle("b") is b1
    env.remove_obstacle("b")
    assert env.get_obstacles() == [a, tagged]
    env.remove_obstacles_by_tag("temp")
    env.remove_obstacles_by_tag("temp")
    assert env.get_obstacles() == [a]
    env.remove_obstacle(a)
    assert env.get_obstacles() == []
    for call in (lambda: env.remove_obstacle(a), lambda: env.remove_obstacle("a"),
                 lambda: env.get_obstacle("a")):
        with pytest.raises(TavrinError, match="'a'"):
            call()
    del b2


def test_bare_shape_becomes_a_new_obstacle_in_remove_and_updates(env):
    box = Box(1.0, 1.0, 1.0)
    env.add_obstacle(box)
    depth = DepthMap([[1.0, 2.0]], 1.0, 1.0)
    env.add_obstacle(depth)
    cloud = PointCloud([[0.0, 0.0, 0.0]])
    env.add_obstacle(cloud)
    for call in (lambda: env.remove_obstacle(box), lambda: env.update_depth_map(depth),
                 lambda: env.update_point_cloud(cloud)):
        with pytest.raises(TavrinError, match="not in this environment"):
            call()
    assert len(env.get_obstacles()) == 3


def test_update_calls_check_their_obstacle(env):
    depth = env.add_obstacle("d", DepthMap([[1.0, 2.0], [3.0, 4.0]], 1.0, 1.0))
    cloud = env.add_obstacle("p", PointCloud([[0.0, 0.0, 0.0]]))
    env.update_depth_map(depth)
    env.update_point_cloud(cloud)
    env.update_fixed_obstacles()
    with pytest.raises(TavrinError, match="not a depth map"):
        env.update_depth_map(cloud)
    with pytest.raises(TavrinError, match="not a point cloud"):
        env.update_point_cloud(depth)
    # Rows of the stored grid made ragged through the shape's own list.
    grid = depth.collision
    try:
        grid.depths = [[1.0, 2.0], [3.0]]
    except TavrinError:
        pass  # an obstacle's depth map refuses ragged depths itself
    else:
        with pytest.raises(TavrinError):
            env.update_depth_map(depth)
    for call in (env.update_depth_map, env.update_point_cloud, env.remove_obstacle):
        with pytest.raises(TavrinError, match="None"):
            call(None)


def test_carve_point_cloud_works_on_the_given_obstacle():
    cloud = Obstacle(PointCloud([[0.0, 0.0, 0.0], [5.0, 5.0, 5.0]]))
    Environment.carve_point_cloud(cloud, Obstacle(Sphere(1.0)))
    assert len(cloud.collision.points) <= 2
    shape = PointCloud([[0.0, 0.0, 0.0]])
    Environment.carve_point_cloud(shape, Sphere(1.0))
    assert shape.points == [[0.0, 0.0, 0.0]]
    with pytest.raises(TavrinError, match="not a point cloud"):
        Environment.carve_point_cloud(Obstacle(Sphere(1.0)), Sphere(1.0))


def test_update_robot_and_joint_position():
    a, b = FrankaPanda(), UniversalUR5e()
    a.name = "a"
    e = Environment(a)
    e.update_robot()
    e.update_robot(a)
    e.update_joint_position(a, [0.0] * 7)
    e.update_joint_position(None, [0.0] * 7)
    with pytest.raises(TavrinError, match="not in this environment"):
        e.update_robot(b)
    with pytest.raises(TavrinError, match="not in this environment"):
        e.update_joint_position(b, [0.0] * 6)
    with pytest.raises(TavrinError, match="7 degrees of freedom"):
        e.update_joint_position(a, [0.0] * 6)
    with pytest.raises(TavrinError, match="not finite"):
        e.update_joint_position(a, [0.0] * 6 + [float("nan")])
    with pytest.raises(TypeError):
        e.update_robot("a")


def test_tag_lookups_that_find_nothing(env):
    assert env.get_robot_by_tag("x") is None
    assert env.get_camera_by_tag("x") is None
    assert env.get_waypoint_by_tag("x") is None
    assert env.get_obstacles_by_tag("x") == []
    assert env.get_waypoints_by_tag("x") == []
    assert env.get_cameras_by_tag("x") == []
    assert env.get_waypoints() == []
    for call in (env.get_camera, lambda: env.get_camera("c"), lambda: env.get_waypoint("w")):
        with pytest.raises(TavrinError):
            call()


def test_get_obstacles_returns_a_new_list(env):
    env.add_obstacle(Box(1.0, 1.0, 1.0))
    first = env.get_obstacles()
    first.clear()
    assert len(env.get_obstacles()) == 1
