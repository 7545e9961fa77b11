"""Project files: every kind of robot, obstacle, camera and waypoint; paths; malformed input."""

import copy
import json
import os
import pathlib

import pytest

import tavrin
from tavrin import (Box, Camera, Capsule, CartesianRegion, CartesianWaypoint, Convex, Cylinder,
                    DepthMap, Environment, MeshFile, MultiRobotPoint, Obstacle, PointCloud, Region,
                    Sphere, TavrinError, Waypoint)
from tavrin.exceptions import TavrinLoadProjectError
from tavrin.robots import CustomRobot, FrankaPanda, UniversalUR5e

hooks = pytest.importorskip("_tavrin_testhooks")

URDF = """<robot name="tiny">
  <link name="base_link"/><link name="l1"/><link name="flange"/>
  <joint name="j1" type="revolute"><parent link="base_link"/><child link="l1"/>
    <axis xyz="0 0 1"/><limit lower="-3" upper="3" velocity="2" effort="1"/></joint>
  <joint name="j2" type="prismatic"><parent link="l1"/><child link="flange"/>
    <origin xyz="0 0 0.1"/><axis xyz="0 0 1"/><limit lower="0" upper="0.5" velocity="1" effort="1"/></joint>
</robot>
"""
OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n"


def frame(x, y, z, q=(1.0, 0.0, 0.0, 0.0)):
    return {"position": [x, y, z], "quaternion": list(q)}


INTRINSICS = {"focal_length_x": 615.5, "focal_length_y": 616.25, "optical_center_x": 320.5,
              "optical_center_y": 240.125, "width": 640, "height": 480}

FULL = {
    "format": "tavrin-project",
    "version": 1,
    "safety_margin": 0.1,
    "robots": [
        {"model": "FrankaPanda", "name": "left", "base": frame(0.0, 0.5, 0.0), "tags": ["main"]},
        {"urdf": "robots/tiny.urdf", "base_link": "base_link", "end_link": "flange",
         "name": "right", "tags": ["aux"]},
        {"model": "UniversalUR5e"},
    ],
    "obstacles": [
        {"name": "table", "color": "8b5a2b", "tags": ["fixed"], "safety_margin": 0.02,
         "origin": frame(0.5, 0.0, -0.05), "shape": {"type": "box", "x": 1.25, "y": 0.75, "z": 0.1}},
        {"name": "post", "shape": {"type": "capsule", "radius": 0.05, "length": 0.5}},
        {"name": "can", "shape": {"type": "cylinder", "radius": 0.04, "length": 0.12}},
        {"name": "ball", "shape": {"type": "sphere", "radius": 0.125}},
        {"name": "height", "shape": {"type": "depth_map", "depths": [[0.0, 0.5], [0.25, 1.0]],
                                     "x": 2.0, "y": 1.0, "max_depth": 3.0}},
        {"name": "scan", "shape": {"type": "point_cloud", "points": [[0.0, 0.0, 1.0], [0.5, 0.25, 1.0]],
                                   "resolution": 0.02}},
        {"name": "bin", "shape": {"type": "mesh_file", "collision": {"path": "meshes/bin.obj"}}},
        {"name": "hull", "shape": {"type": "convex", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]],
                                   "triangles": [[0, 1, 2], [0, 1, 3], [0, 2, 3], [1, 2, 3]]}},
    ],
    "cameras": [
        {"model": "D435", "name": "overhead", "origin": frame(0.5, 0.0, 1.5), "tags": ["top"],
         "intrinsics": INTRINSICS},
        {"model": "Zivid", "intrinsics": dict(INTRINSICS, width=1920, height=1080)},
    ],
    "waypoints": [
        {"name": "home", "tags": ["start"], "point": [0.0, -0.5, 0.0, -2.0, 0.0, 1.5, 0.75]},
        {"name": "slow", "point": {"type": "waypoint", "position": [0.5, 0.25], "velocity": [0.125, 0.0]}},
        {"name": "pose", "tags": ["cart", "start"],
         "point": {"type": "cartesian_waypoint", "position": frame(0.4, 0.2, 0.3),
                   "reference_config": [0.0, 0.1]}},
        {"name": "both", "point": {"type": "multi_robot_point",
                                   "points": {"left": [0.0] * 7, "right": [0.5, 0.25]}}},
        {"name": "box_region", "point": {"type": "region", "min_position": [-1.0, 0.0],
                                         "max_position": [1.0, 0.5]}},
        {"name": "cart_region", "point": {"type": "cartesian_region",
                                          "min_position": {"x": -0.1, "y": -0.1, "z": 0.0},
                                          "max_position": {"x": 0.1, "y": 0.1, "z": 0.2}}},
    ],
    "planner": {"delta_time": 0.004, "pre_eps_steering": 0.5, "pre_eps_collision": 0.02,
                "pre_max_steps": 3000, "pre_optimization_steps": 12, "initial_perturbation_scale": 0.25,
                "perturbation_change_steps": 7, "perturbation_scale_change": 0.5,
                "max_optimization_steps": 99, "max_break_steps": 11,
                "meaningful_loss_improvement": 0.001, "min_calculation_duration": None,
                "max_calculation_duration": 0.1},
}


@pytest.fixture
def folder(tmp_path):
    (tmp_path / "robots").mkdir()
    (tmp_path / "robots" / "tiny.urdf").write_text(URDF)
    (tmp_path / "meshes").mkdir()
    (tmp_path / "meshes" / "bin.obj").write_text(OBJ)
    return tmp_path


def write(folder, doc, name="cell.json"):
    path = folder / name
    path.write_text(doc if isinstance(doc, str) else json.dumps(doc))
    return path


def test_full_project_loads_exactly_what_it_names(folder):
    env, settings = hooks.load_project_file(write(folder, FULL))
    assert isinstance(env, Environment)
    assert env.safety_margin == pytest.approx(0.1) and env.safety_margin != 0.1  # single precision

    left, right, ur = env.get_robots()  # in file order
    assert type(left) is FrankaPanda and left.name == "left" and left.tags == ["main"]
    assert left.base.translation == [0.0, 0.5, 0.0]
    assert type(right) is CustomRobot and right.degrees_of_freedom == 2 and right.tags == ["aux"]
    assert type(ur) is UniversalUR5e and ur.name == ""
    assert env.get_robot("right") is right and env.get_robot_by_tag("main") is left

    obstacles = {o.name: o for o in env.get_obstacles()}
    assert list(obstacles) == ["table", "post", "can", "ball", "height", "scan", "bin", "hull"]
    table = obstacles["table"]
    assert (table.color, table.tags, table.safety_margin) == ("8b5a2b", ["fixed"], pytest.approx(0.02))
    assert table.origin.translation == [0.5, 0.0, -0.05]
    assert (table.collision.x, table.collision.y, table.collision.z) == (1.25, 0.75, pytest.approx(0.1))
    assert isinstance(obstacles["post"].collision, Capsule) and obstacles["post"].collision.length == 0.5
    assert isinstance(obstacles["can"].collision, Cylinder)
    assert obstacles["can"].collision.radius == pytest.approx(0.04)
    assert obstacles["ball"].collision.radius == 0.125
    height = obstacles["height"].collision
    assert isinstance(height, DepthMap) and height.depths == [[0.0, 0.5], [0.25, 1.0]]
    assert (height.x, height.y, height.max_depth) == (2.0, 1.0, 3.0)
    scan = obstacles["scan"].collision
    assert scan.points == [[0.0, 0.0, 1.0], [0.5, 0.25, 1.0]] and scan.resolution == 0.02
    mesh = obstacles["bin"].collision
    assert isinstance(mesh, MeshFile)
    assert os.path.samefile(mesh.collision_reference.path, folder / "meshes" / "bin.obj")
    hull = obstacles["hull"].collision
    assert isinstance(hull, Convex) and len(hull.vertices) == 4

    overhead = env.get_camera("overhead")
    assert isinstance(overhead, Camera) and overhead.model == "D435" and overhead.tags == ["top"]
    assert overhead.origin.translation == [0.5, 0.0, 1.5]
    assert overhead.intrinsics.__getstate__() == (615.5, 616.25, 320.5, 240.125, 640, 480)
    unnamed = env.get_camera()
    assert unnamed.model == "Zivid" and unnamed.intrinsics.width == 1920
    assert env.get_camera_by_tag("TOP") is overhead and env.get_cameras_by_tag("top") == [overhead]

    home = env.get_waypoint("home")
    assert home == [0.0, -0.5, 0.0, -2.0, 0.0, 1.5, 0.75]
    slow = env.get_waypoint("slow")
    assert isinstance(slow, Waypoint) and slow.velocity == [0.125, 0.0]
    pose = env.get_waypoint("pose")
    assert isinstance(pose, CartesianWaypoint) and pose.reference_config == [0.0, 0.1]
    assert pose.position.translation == [0.4, 0.2, 0.3]
    both = env.get_waypoint("both")
    assert isinstance(both, MultiRobotPoint)
    region = env.get_waypoint("box_region")
    assert isinstance(region, Region) and region.max_position == [1.0, 0.5]
    assert isinstance(env.get_waypoint("cart_region"), CartesianRegion)
    assert len(env.get_waypoints()) == 6
    assert [type(p) for p in env.get_waypoints_by_tag("start")] == [list, CartesianWaypoint]
    assert env.get_waypoint_by_tag("cart").position.translation == [0.4, 0.2, 0.3]

    assert settings == {
        "delta_time": 0.004, "pre_eps_steering": 0.5, "pre_eps_collision": 0.02, "pre_max_steps": 3000.0,
        "pre_optimization_steps": 12, "initial_perturbation_scale": 0.25, "perturbation_change_steps": 7,
        "perturbation_scale_change": 0.5, "max_optimization_steps": 99, "max_break_steps": 11,
        "meaningful_loss_improvement": 0.001, "min_calculation_duration": None,
        "max_calculation_duration": pytest.approx(0.1),
    }


def test_lookups_return_shared_objects_and_waypoint_copies(folder):
    env, _ = hooks.load_project_file(write(folder, FULL))
    camera = env.get_camera("overhead")
    assert env.get_camera("overhead") is camera
    camera.intrinsics.fx = 1.0
    del camera
    assert env.get_camera("overhead").intrinsics.fx == 1.0
    slow = env.get_waypoint("slow")
    slow.position = [9.0, 9.0]
    assert env.get_waypoint("slow").position == [0.5, 0.25]
    home = env.get_waypoints()[0]
    home.append(1.0)
    assert len(env.get_waypoint("home")) == 7
    env.get_obstacles()[0].origin = tavrin.Frame.from_translation(1.0, 1.0, 1.0)
    assert env.get_obstacle("table").origin.translation == [1.0, 1.0, 1.0]
    with pytest.raises(TavrinError, match="'nowhere'"):
        env.get_waypoint("nowhere")


def test_minimal_project_and_base_folder(folder, tmp_path_factory):
    doc = {"format": "tavrin-project", "version": 1, "robots": [{"model": "FrankaPanda"}],
           "obstacles": [{"shape": {"type": "mesh_file", "collision": {"path": "meshes/bin.obj"}}}]}
    elsewhere = tmp_path_factory.mktemp("elsewhere")
    path = write(elsewhere, doc)
    with pytest.raises(TavrinLoadProjectError):
        hooks.load_project_file(path)  # no meshes/ beside the file
    env, settings = hooks.load_project_file(path, folder)
    assert len(env.get_obstacles()) == 1 and settings == {}
    assert env.safety_margin == 0.0 and env.get_waypoints() == []


def edit(change):
    doc = copy.deepcopy(FULL)
    change(doc)
    return doc


def set_at(keys, value):
    def change(doc):
        target = doc
        for k in keys[:-1]:
            target = target[k]
        if value is KeyError:
            del target[keys[-1]]
        else:
            target[keys[-1]] = value
    return change


BAD = [
    ("not json", "{", "not valid JSON"),
    ("deep", "[" * 5000, "deeper than"),
    ("root kind", "[]", "at the document root: expected an object"),
    ("format", edit(set_at(["format"], "other")), "at /format"),
    ("version", edit(set_at(["version"], 2)), "at /version: unsupported version 2"),
    ("unknown top field", edit(set_at(["obstacle"], [])), "unknown field \"obstacle\""),
    ("no robots", edit(set_at(["robots"], [])), "at /robots: a project needs at least one robot"),
    ("robot missing", edit(set_at(["robots"], KeyError)), "missing field \"robots\""),
    ("unknown model", edit(set_at(["robots", 0, "model"], "Nope")), "at /robots/0/model"),
    ("model and urdf", edit(set_at(["robots", 0, "urdf"], "robots/tiny.urdf")), "at /robots/0: give exactly one"),
    ("end link type", edit(set_at(["robots", 1, "end_link"], 3)), "at /robots/1/end_link: expected a string"),
    ("missing end link", edit(set_at(["robots", 1, "end_link"], "nowhere")), "at /robots/1/urdf"),
    ("robot base", edit(set_at(["robots", 0, "base"], {"position": "x"})), "/robots/0/base/position"),
    ("urdf escapes", edit(set_at(["robots", 1, "urdf"], "../tiny.urdf")), "outside the project's base folder"),
    ("urdf absolute", edit(set_at(["robots", 1, "urdf"], "/etc/passwd")), "outside the project's base folder"),
    ("mesh escapes", edit(set_at(["obstacles", 6, "shape", "collision", "path"], "../../x.obj")),
     "outside the project's base folder"),
    ("unknown shape", edit(set_at(["obstacles", 1, "shape", "type"], "torus")), "/obstacles/1/shape/type"),
    ("shape field", edit(set_at(["obstacles", 0, "shape", "x"], "wide")), "/obstacles/0/shape/x"),
    ("ragged depths", edit(set_at(["obstacles", 4, "shape", "depths"], [[1.0], [1.0, 2.0]])), "/obstacles/4/shape/depths"),
    ("camera intrinsics", edit(set_at(["cameras", 0, "intrinsics", "width"], -640)), "at /cameras/0/intrinsics/width"),
    ("camera model", edit(set_at(["cameras", 1, "model"], KeyError)), "at /cameras/1: missing field \"model\""),
    ("waypoint name", edit(set_at(["waypoints", 1, "name"], "home")), "at /waypoints/1/name: duplicate"),
    ("waypoint point", edit(set_at(["waypoints", 2, "point"], {"type": "spline"})), "/waypoints/2/point"),
    ("waypoint tags", edit(set_at(["waypoints", 0, "tags"], "start")), "at /waypoints/0/tags: expected an array"),
    ("planner field", edit(set_at(["planner", "delta"], 0.1)), "at /planner: unknown field \"delta\""),
    ("delta time", edit(set_at(["planner", "delta_time"], 0)), "at /planner/delta_time: expected a number > 0"),
    ("steps float", edit(set_at(["planner", "max_break_steps"], 1.5)), "at /planner/max_break_steps"),
    ("budget", edit(set_at(["planner", "max_calculation_duration"], -1)), "at /planner/max_calculation_duration"),
    ("margin", edit(set_at(["safety_margin"], "wide")), "at /safety_margin"),
]


@pytest.mark.parametrize("doc, place", [(d, p) for _, d, p in BAD], ids=[n for n, _, _ in BAD])
def test_malformed_projects_name_file_and_place(folder, doc, place):
    path = write(folder, doc)
    with pytest.raises(TavrinLoadProjectError) as info:
        hooks.load_project_file(path)
    assert isinstance(info.value, TavrinError)
    assert str(path) in str(info.value) and place in str(info.value)


def test_files_that_are_not_regular_or_too_large(folder, monkeypatch):
    fifo = folder / "fifo.json"
    os.mkfifo(fifo)
    for path in (fifo, folder, folder / "missing.json", "/dev/zero"):
        with pytest.raises(TavrinLoadProjectError):
            hooks.load_project_file(path)
    path = write(folder, FULL)
    monkeypatch.setenv("TAVRIN_MAX_INPUT_FILE_SIZE", "100")
    with pytest.raises(TavrinLoadProjectError, match="100"):
        hooks.load_project_file(path)


def test_symbolic_link_out_of_the_base_folder_is_refused(folder, tmp_path_factory):
    outside = tmp_path_factory.mktemp("outside")
    (outside / "bin.obj").write_text(OBJ)
    os.symlink(outside / "bin.obj", folder / "meshes" / "link.obj")
    doc = edit(set_at(["obstacles", 6, "shape", "collision", "path"], "meshes/link.obj"))
    with pytest.raises(TavrinLoadProjectError, match="outside the project's base folder"):
        hooks.load_project_file(write(folder, doc))


def test_fuzz_corpus_replays(tmp_path):
    """The project fuzzer's seeds load or are refused, with the fuzzer's scratch files."""
    corpus = pathlib.Path(__file__).resolve().parent.parent / "fuzz" / "corpus_project"
    (tmp_path / "robots").mkdir()
    (tmp_path / "robots" / "tiny.urdf").write_text(URDF)
    (tmp_path / "meshes").mkdir()
    (tmp_path / "meshes" / "part.obj").write_text(OBJ)
    outcome = {}
    for seed in sorted(corpus.glob("*.json")):
        path = write(tmp_path, seed.read_text(), "project.json")
        try:
            hooks.load_project_file(path)
            outcome[seed.stem] = "loaded"
        except TavrinLoadProjectError:
            outcome[seed.stem] = "refused"
    assert outcome == {"escape": "refused", "full": "loaded", "minimal": "loaded", "points": "loaded"}


def test_loaded_robots_take_part_in_collision_checking(folder):
    doc = {"format": "tavrin-project", "version": 1, "robots": [{"model": "FrankaPanda"}],
           "obstacles": [{"name": "cage", "shape": {"type": "box", "x": 4.0, "y": 4.0, "z": 4.0}}]}
    env, _ = hooks.load_project_file(write(folder, doc))
    assert env.check_collision([0.0, -0.5, 0.0, -2.0, 0.0, 1.5, 0.75])
    env.remove_obstacle("cage")
    assert not env.check_collision([0.0, -0.5, 0.0, -2.0, 0.0, 1.5, 0.75])
