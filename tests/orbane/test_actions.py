"""Orbane actions, schedules and camera streams."""

import json
import math
import pickle

import numpy as np
import pytest

import tavrin
from tavrin import robots

hooks = pytest.importorskip("_tavrin_testhooks")
Events = tavrin.Orbane.Events


def content(action):
    return json.loads(hooks.action_json(action))


def f32(x):
    return float(np.float32(x))


@pytest.fixture
def arm():
    robot = robots.UniversalUR5e()
    robot.name = "left"
    return robot


@pytest.fixture
def yumi():
    robot = robots.ABBYuMiIRB14000()
    robot.left.name = "yumi-left"
    robot.right.name = "yumi-right"
    return robot


def one(key, data, target=None):
    command = {"data": data}
    if target is not None:
        command["target"] = target
    return {"key": key, "commands": [command]}


def test_action_and_events_classes():
    assert tavrin.Orbane.Action.__qualname__ == "Orbane.Action"
    assert tavrin.Orbane.Events.__qualname__ == "Orbane.Events"
    with pytest.raises(TypeError, match="tavrin.Action: No constructor defined!"):
        tavrin.Orbane.Action()
    with pytest.raises(TypeError):
        pickle.dumps(Events.remove_by_name("a"))
    assert Events.__doc__.startswith("//! A container that maps a specific timing")
    assert (
        "//! Returns an action that sets the joint position of the given robot,\n"
        "or the last active robot instead. !\n\nParameter ``joint_position``:"
    ) in Events.set_joint_position.__doc__


def test_builders_with_strings_and_targets(arm):
    cases = [
        (Events.set_joint_position([1, 2, 3]), one("set-joint-position", [1.0, 2.0, 3.0])),
        (Events.set_material("", arm), one("set-material", "material", "left")),
        (Events.set_material("steel"), one("set-material", "steelMaterial")),
        (Events.remove_robot_path(None, "p"), one("remove-robot-path", "p")),
        (Events.remove_robot_path(arm, "p"), one("remove-robot-path", "p", "left")),
        (Events.remove_by_name("n"), one("remove-by-name", "n")),
        (Events.remove_by_tag("t"), one("remove-by-tag", "t")),
        (Events.remove_obstacles_by_tag("t"), one("remove-by-tag", "t")),
        (Events.set_end_effector(None), one("set-end-effector", None)),
        (Events.set_item(None, arm), one("set-item", None, "left")),
        (Events.set_io_signal("io", 1), one("set-io-signal", {"name": "io", "value": 1})),
        (Events.set_io_signal("io", 1.5, arm), one("set-io-signal", {"name": "io", "value": 1.5}, "left")),
        (Events.set_io_signal("io", 2**40), one("set-io-signal", {"name": "io", "value": float(2**40)})),
    ]
    for action, expected in cases:
        assert content(action) == expected
    # The integer stays an integer in the message text.
    assert '"value":1}' in hooks.action_json(Events.set_io_signal("io", 1))
    assert '"value":1099511627776.0' in hooks.action_json(Events.set_io_signal("io", 2**40))


def test_action_keeps_the_name_it_was_built_with(arm):
    action = Events.set_material("red", arm)
    arm.name = "renamed"
    assert content(action)["commands"][0]["target"] == "left"


def test_joint_position_per_sub_robot(yumi):
    action = Events.set_joint_position([float(i) for i in range(15)], yumi)
    assert content(action) == {
        "key": "set-joint-position",
        "commands": [
            {"data": [float(i) for i in range(7)], "target": "yumi-left"},
            {"data": [float(i) for i in range(7, 14)], "target": "yumi-right"},
        ],
    }
    with pytest.raises(tavrin.TavrinError, match="expected at least 14 values"):
        Events.set_joint_position([0.0] * 13, yumi)


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, {"arrow_size": 1.0, "points": [[0.0, 0.0, 0.0]]}),
        ({"stroke": 0}, {"arrow_size": 1.0, "points": [[0.0, 0.0, 0.0]]}),
        ({"stroke": 2}, {"arrow_size": 1.0, "points": [[0.0, 0.0, 0.0]], "stroke": 2.0}),
        ({"stroke": math.nan}, {"arrow_size": 1.0, "points": [[0.0, 0.0, 0.0]]}),
        ({"arrow_size": -3}, {"arrow_size": 0.0, "points": [[0.0, 0.0, 0.0]]}),
        ({"arrow_size": math.nan}, {"arrow_size": 0.0, "points": [[0.0, 0.0, 0.0]]}),
        ({"arrow_size": 0.1, "stroke": 0.1},
         {"arrow_size": f32(0.1), "points": [[0.0, 0.0, 0.0]], "stroke": f32(0.1)}),
        ({"name": "n", "color": "ff0000"},
         {"arrow_size": 1.0, "color": "ff0000", "name": "n", "points": [[0.0, 0.0, 0.0]]}),
    ],
)
def test_robot_path(kwargs, expected):
    assert content(Events.add_robot_path([[0, 0, 0]], **kwargs)) == one("add-robot-path", expected)


def test_robot_path_keeps_negative_zero_arrow():
    text = hooks.action_json(Events.add_robot_path([], arrow_size=-0.0))
    assert '"arrow_size":-0.0' in text
    assert content(Events.add_robot_path([]))["commands"][0]["data"]["points"] == []


def test_obstacle_builders():
    box = tavrin.Obstacle("crate", tavrin.Box(0.1, 0.2, 0.3), tavrin.Frame(x=1.0), "ff0000", 0.01)
    added = content(Events.add_obstacle(box))
    assert added["key"] == "add-obstacle" and "target" not in added["commands"][0]
    data = added["commands"][0]["data"]
    assert data["name"] == "crate" and data["color"] == "ff0000"
    assert data["shape"] == {"type": "box", "x": f32(0.1), "y": f32(0.2), "z": f32(0.3)}
    assert data["origin"]["position"] == [1.0, 0.0, 0.0]
    assert content(Events.update_obstacle(box))["commands"][0]["data"] == data
    assert content(Events.remove_obstacle(box)) == one("remove-obstacle", "crate")
    # A bare shape converts into an obstacle.
    assert content(Events.add_obstacle(tavrin.Sphere(0.5)))["commands"][0]["data"]["shape"] == {
        "type": "sphere", "radius": 0.5}
    with pytest.raises(TypeError):
        Events.add_obstacle(None)


def test_waypoint_builder():
    assert content(Events.add_waypoint([0.5, 1])) == one("add-waypoint", [0.5, 1.0])
    region = tavrin.Region([0.0], [1.0])
    data = content(Events.add_waypoint(region))["commands"][0]["data"]
    assert data["type"] == "region" and data["min_position"] == [0.0]
    # An unbounded side is written as null, never as a number JSON cannot carry.
    bound = tavrin.CartesianRegionBound(0.0, 0.0, 0.0, 0.0, 0.0)
    data = content(Events.add_waypoint(tavrin.CartesianRegion(bound, bound)))["commands"][0]["data"]
    assert data["min_position"]["x"] == 0.0 and data["min_velocity"]["x"] is None


def test_add_robot(arm):
    data = content(Events.add_robot(arm))
    assert data["key"] == "add-robot" and "target" not in data["commands"][0]
    assert data["commands"][0]["data"]["name"] == "left"
    with pytest.raises(TypeError):
        Events.add_robot(None)


@pytest.mark.parametrize(
    "build, argument",
    [
        (lambda: Events.set_joint_position([0.0, math.nan]), "joint_position"),
        (lambda: Events.add_robot_path([[math.inf, 0.0]]), "points"),
        (lambda: Events.add_robot_path([[0.0]], stroke=math.inf), "stroke"),
        (lambda: Events.add_obstacle(tavrin.Box(math.nan, 1, 1)), "obstacle"),
        (lambda: Events.add_waypoint([math.inf]), "point"),
        (lambda: Events.set_io_signal("io", math.nan), "value"),
        (lambda: Events.remove_by_name(b"\xff\xfe"), "name"),
    ],
)
def test_refuses_what_json_cannot_carry(build, argument):
    with pytest.raises(tavrin.TavrinError, match=argument):
        build()


def test_io_value_types():
    with pytest.raises(TypeError):
        Events.set_io_signal("io", "1")


def test_schedule_order_and_copies():
    a, b, c = Events.remove_by_name("a"), Events.remove_by_name("b"), Events.remove_by_name("c")
    events = Events()
    events[1.0] = a
    events[0.5] = b
    events[1] = c
    events[1.0] = a
    events[-2.0] = c
    events[math.inf] = b
    entries = hooks.events_entries(events)
    assert [(t, json.loads(e)["commands"][0]["data"]) for t, e in entries] == [
        (-2.0, "c"), (0.5, "b"), (1.0, "a"), (1.0, "c"), (1.0, "a"), (math.inf, "b")]
    with pytest.raises(TypeError):
        events[0.0] = None
    with pytest.raises(tavrin.TavrinError, match="NaN"):
        events[math.nan] = a
    assert len(hooks.events_entries(events)) == 6
    with pytest.raises(TypeError):
        len(events)
    with pytest.raises(TypeError):
        events[1.0]


def test_camera_stream():
    CameraStream = tavrin.CameraStream
    assert CameraStream(1) == CameraStream.Depth
    assert CameraStream.Depth != 1
    assert int(CameraStream.Depth) == 1 and CameraStream.Depth.value == 1
    assert tavrin.Depth is CameraStream.Depth and tavrin.Color is CameraStream.Color
    odd = CameraStream(5)
    assert odd.value == 5 and odd.name == "???"
    assert pickle.loads(pickle.dumps(CameraStream.Color)) == CameraStream.Color
    assert repr(CameraStream.Color) == "<CameraStream.Color: 0>"
    assert str(CameraStream.Color) == "CameraStream.Color"
    assert list(CameraStream.__members__) == ["Color", "Depth"]
    assert CameraStream.__doc__.endswith("Members:\n\n  Color : \n\n  Depth : ")
    with pytest.raises(TypeError):
        CameraStream(2**31)


def documented_keys():
    """Builder name -> key, from the table of docs/orbane-actions.md."""
    import pathlib

    doc = pathlib.Path(__file__).resolve().parents[2] / "docs" / "orbane-actions.md"
    keys = {}
    for line in doc.read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 4 and cells[0].startswith("`") and cells[1] != "client":
            for builder in cells[1].split(","):
                keys[builder.strip().strip("`")] = cells[0].strip("`")
    return keys


SAMPLE_CALLS = {
    "set_joint_position": lambda: Events.set_joint_position([0.0]),
    "set_end_effector": lambda: Events.set_end_effector(None),
    "set_item": lambda: Events.set_item(None),
    "set_material": lambda: Events.set_material("steel"),
    "add_robot": lambda: Events.add_robot(robots.UniversalUR5e()),
    "add_robot_path": lambda: Events.add_robot_path([]),
    "remove_robot_path": lambda: Events.remove_robot_path(None, "p"),
    "add_obstacle": lambda: Events.add_obstacle(tavrin.Sphere(1.0)),
    "add_waypoint": lambda: Events.add_waypoint([0.0]),
    "update_obstacle": lambda: Events.update_obstacle(tavrin.Sphere(1.0)),
    "remove_obstacle": lambda: Events.remove_obstacle(tavrin.Sphere(1.0)),
    "remove_obstacles_by_tag": lambda: Events.remove_obstacles_by_tag("t"),
    "remove_by_name": lambda: Events.remove_by_name("n"),
    "remove_by_tag": lambda: Events.remove_by_tag("t"),
    "set_io_signal": lambda: Events.set_io_signal("io", 1),
}


def test_documented_keys_match_the_builders():
    documented = documented_keys()
    builders = [name for name in vars(Events) if not name.startswith("_")]
    assert sorted(builders) == sorted(documented)
    for name, call in SAMPLE_CALLS.items():
        assert content(call())["key"] == documented[name], name


@pytest.fixture
def camera():
    intrinsics = tavrin.Intrinsics(500.0, 501.0, 320.0, 240.0, 640, 480)
    return tavrin.Camera("RealSense", "wrist", tavrin.Frame(z=1.0), intrinsics)


def test_camera_builders(camera):
    data = content(Events.add_camera(camera))
    assert data["key"] == "add-camera" and "target" not in data["commands"][0]
    described = data["commands"][0]["data"]
    assert described["name"] == "wrist" and described["model"] == "RealSense"
    assert described["intrinsics"]["focal_length_x"] == 500.0 and described["intrinsics"]["width"] == 640
    for build, key in [(Events.update_camera, "update-camera"), (Events.remove_camera, "remove-camera")]:
        assert content(build(camera)) == one(key, described, "wrist")
    assert content(Events.set_camera_image_encoded("img", camera)) == one("set-camera-image", "img", "wrist")
    assert content(Events.set_camera_image_encoded("img", None)) == one("set-camera-image", "img")
    assert content(Events.set_camera_depth_map([[1, 2]], 0.1, 2)) == one(
        "set-camera-depth-map", {"depths": [[1.0, 2.0]], "x": f32(0.1), "y": 2.0})
    with pytest.raises(TypeError):
        Events.set_camera_image_encoded("img")
    for build in (Events.add_camera, Events.update_camera, Events.remove_camera):
        with pytest.raises(TypeError):
            build(None)


def test_camera_sample_calls():
    cam = tavrin.Camera("m", "c", tavrin.Frame(), tavrin.Intrinsics(1.0, 1.0, 0.0, 0.0, 1, 1))
    documented = documented_keys()
    calls = {
        "set_camera_image_encoded": lambda: Events.set_camera_image_encoded("i", cam),
        "set_camera_depth_map": lambda: Events.set_camera_depth_map([], 1, 1, cam),
        "add_camera": lambda: Events.add_camera(cam),
        "update_camera": lambda: Events.update_camera(cam),
        "remove_camera": lambda: Events.remove_camera(cam),
    }
    for name, call in calls.items():
        assert content(call())["key"] == documented[name], name
