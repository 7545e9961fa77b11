"""CustomRobot: construction from joint types, its data members, and URDF loading."""

import math
import os
import pathlib

import pytest

import tavrin
from tavrin import robots

CustomRobot = robots.CustomRobot
J = tavrin.JointType

# A 6-DoF arm whose forward kinematics is easy by hand: revolute z, revolute y,
# prismatic x, a fixed joint turning the frame by 90 deg about z, revolute z,
# revolute x, continuous z.
ARM_URDF = """<?xml version="1.0"?>
<robot name="hand_arm">
  <link name="base_link"/>
  <link name="link1"><collision><origin xyz="0 0 0.1"/><geometry><box size="0.1 0.2 0.3"/></geometry></collision></link>
  <link name="link2"><collision><geometry><cylinder radius="0.05" length="0.3"/></geometry></collision></link>
  <link name="link3"><collision><geometry><mesh filename="{mesh}" scale="2 2 2"/></geometry></collision></link>
  <link name="link4"/>
  <link name="link5"/>
  <link name="link6"/>
  <link name="flange"><collision><geometry><sphere radius="0.02"/></geometry></collision></link>
  <link name="tool"/>
  <joint name="j1" type="revolute"><parent link="base_link"/><child link="link1"/>
    <origin xyz="0 0 0.1"/><axis xyz="0 0 1"/><limit lower="-3" upper="3" velocity="2" effort="1"/></joint>
  <joint name="j2" type="revolute"><parent link="link1"/><child link="link2"/>
    <origin xyz="0 0 0.2"/><axis xyz="0 1 0"/><limit lower="-2" upper="2" velocity="2" effort="1"/></joint>
  <joint name="j3" type="prismatic"><parent link="link2"/><child link="link3"/>
    <origin xyz="0.3 0 0"/><axis xyz="1 0 0"/><limit lower="0" upper="0.5" velocity="0.5" effort="1"/></joint>
  <joint name="j4" type="fixed"><parent link="link3"/><child link="link4"/>
    <origin xyz="0.1 0 0" rpy="0 0 1.5707963267948966"/></joint>
  <joint name="j5" type="revolute"><parent link="link4"/><child link="link5"/>
    <axis xyz="0 0 1"/><limit lower="-3" upper="3" velocity="3" effort="1"/></joint>
  <joint name="j6" type="revolute"><parent link="link5"/><child link="link6"/>
    <origin xyz="0.05 0 0"/><axis xyz="1 0 0"/><limit lower="-3" upper="3" velocity="3" effort="1"/></joint>
  <joint name="j7" type="continuous"><parent link="link6"/><child link="flange"/>
    <origin xyz="0 0 0.05"/><axis xyz="0 0 1"/><limit velocity="4" effort="1"/></joint>
  <joint name="jt" type="fixed"><parent link="flange"/><child link="tool"/><origin xyz="0 0 0.1"/></joint>
</robot>
"""

TETRA_OBJ = "v 0 0 0\nv 0.01 0 0\nv 0 0.01 0\nv 0 0 0.01\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n"


def write_urdf(folder, text=ARM_URDF, mesh="meshes/tetra.obj"):
    (folder / "meshes").mkdir(exist_ok=True)
    (folder / "meshes" / "tetra.obj").write_text(TETRA_OBJ)
    path = folder / "arm.urdf"
    path.write_text(text.replace("{mesh}", mesh))
    return path


@pytest.fixture
def urdf_file(tmp_path):
    return write_urdf(tmp_path)


@pytest.fixture
def arm(urdf_file):
    return CustomRobot.load_from_urdf_file(urdf_file)


def position(frame):
    return frame.translation


# --- construction from joint types --------------------------------------------


@pytest.mark.parametrize(
    "types",
    [
        [J.Revolute, J.Fixed, J.Prismatic],
        (J.Revolute, J.Fixed, J.Prismatic),
        (t for t in [J.Revolute, J.Fixed, J.Prismatic]),
    ],
    ids=["list", "tuple", "generator"],
)
def test_build_from_joint_types(types):
    r = CustomRobot(types)
    assert isinstance(r, tavrin.RobotArm)
    assert r.joint_types == [J.Revolute, J.Fixed, J.Prismatic]
    assert r.degrees_of_freedom == 2 and r.number_joints == 3
    assert r.map_joints_to_dofs == [0, -1, 1]
    assert r.map_dofs_to_joints == [0, 2]
    assert len(r.link_translations) == 3 and len(r.joint_axes) == 3
    assert len(r.min_position) == 2


@pytest.mark.parametrize("bad", ["RPF", [0, 1], [J.Revolute, None], None])
def test_build_refuses_non_joint_types(bad):
    with pytest.raises(TypeError):
        CustomRobot(bad)


def test_empty_robot_has_tcp_at_base():
    r = CustomRobot([])
    assert r.degrees_of_freedom == 0
    assert position(r.calculate_tcp([])) == pytest.approx([0, 0, 0])


def test_filled_members_drive_kinematics():
    r = CustomRobot([J.Revolute, J.Prismatic])
    r.link_translations = [tavrin.Frame(z=0.5), tavrin.Frame(x=1.0)]
    r.joint_axes = [[0, 0, 1], [1, 0, 0]]
    tcp = r.calculate_tcp([math.pi / 2, 0.25])
    assert position(tcp) == pytest.approx([0, 1.25, 0.5])


# --- members -------------------------------------------------------------------


def test_list_members_are_copies_until_assigned():
    r = CustomRobot([J.Revolute, J.Revolute])
    names = r.joint_names
    names.append("extra")
    assert len(r.joint_names) == 2
    r.joint_names = ["a", "b"]
    r.config_joint_names = ["a"]
    assert r.joint_names == ["a", "b"] and r.config_joint_names == ["a"]


def test_joint_axes_conversion():
    r = CustomRobot([J.Revolute, J.Revolute])
    r.joint_axes = [[1, 0, 0], [0, 1, 0]]
    assert r.joint_axes == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]
    for bad in ([[1, 0], [0, 1, 0]], [[1, 0, 0, 0], [0, 1, 0]]):
        with pytest.raises(TypeError):
            r.joint_axes = bad
        assert r.joint_axes == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]


def test_dof_map_range():
    r = CustomRobot([J.Revolute])
    r.map_dofs_to_joints = [-(2**31)]
    assert r.map_dofs_to_joints == [-(2**31)]
    with pytest.raises(TypeError):
        r.map_dofs_to_joints = [2**31]


def test_link_translations_are_views():
    r = CustomRobot([J.Revolute, J.Revolute])
    first = r.link_translations
    second = r.link_translations
    assert first is not second
    assert all(a is b for a, b in zip(first, second))
    r.link_translations = [tavrin.Frame(x=1.0), tavrin.Frame(y=2.0)]
    assert position(first[0]) == pytest.approx([1, 0, 0])
    # A list of another length: the old views stay readable.
    r.link_translations = [tavrin.Frame(z=3.0)]
    assert position(first[1]) == pytest.approx([0, 2, 0])
    assert position(r.link_translations[0]) == pytest.approx([0, 0, 3])


def test_compiled_chain_kept_until_the_kinematics_changes():
    """The chain (and the solver's seed table with it) is built once, and again
    after any member it comes from changes."""
    hooks = pytest.importorskip("_tavrin_testhooks")
    r = CustomRobot([J.Revolute, J.Revolute, J.Fixed])
    r.link_translations = [tavrin.Frame(z=0.5), tavrin.Frame(x=1.0), tavrin.Frame(x=0.5)]
    r.joint_axes = [[0, 0, 1], [0, 1, 0], [0, 0, 1]]
    built = hooks.arm_chain_id(r)
    r.inverse_kinematics(r.calculate_tcp([0.3, 0.2]))
    assert hooks.arm_chain_id(r) == built
    r.joint_names = ["a", "b", "c"]  # no kinematics in it
    r.max_velocity = [2.0, 2.0]
    assert hooks.arm_chain_id(r) == built
    changes = [
        ("link_translations", [tavrin.Frame(z=0.5), tavrin.Frame(x=2.0), tavrin.Frame(x=0.5)],
         lambda tcp: tcp.translation == pytest.approx([2.5, 0, 0.5])),
        ("joint_axes", [[0, 0, 1], [0, 0, 1], [0, 0, 1]],
         lambda tcp: tcp.translation == pytest.approx([2.5, 0, 0.5])),
        ("joint_axes", [[0, 0, 1], [0, -1, 0], [0, 0, 1]],
         lambda tcp: tcp.translation == pytest.approx([2.5, 0, 0.5])),
    ]
    for member, value, at_zero in changes:
        setattr(r, member, value)
        assert hooks.arm_chain_id(r) != built, member
        built = hooks.arm_chain_id(r)
        assert at_zero(r.calculate_tcp([0.0, 0.0]))
    # The answers follow the new chain: y axis turned round, so +0.4 rad
    # about it is -0.4 rad about the old one.
    q = [0.2, 0.4]
    target = r.calculate_tcp(q)
    r.joint_axes = [[0, 0, 1], [0, 1, 0], [0, 0, 1]]
    assert r.calculate_tcp([0.2, -0.4]).translational_distance(target) < 1e-12
    solution = r.inverse_kinematics(target, [0.2, -0.3])
    assert solution == pytest.approx([0.2, -0.4], abs=1e-9)
    # Inconsistent members are still refused once a chain is cached.
    r.map_joints_to_dofs = [0, 1, 1]
    with pytest.raises(tavrin.TavrinError):
        r.calculate_tcp([0.0, 0.0])


def test_child_round_trip():
    r = CustomRobot([J.Revolute])
    other = CustomRobot([J.Revolute])
    r.child = other
    assert r.child is other
    r.child = None
    assert r.child is None
    with pytest.raises(TypeError):
        r.child = tavrin.Frame()


@pytest.mark.parametrize(
    "member, value",
    [
        ("link_translations", [tavrin.Frame()]),
        ("joint_axes", [[0, 0, 1]]),
        ("map_joints_to_dofs", [0]),
        ("map_joints_to_dofs", [0, 7]),
        ("map_joints_to_dofs", [0, -1]),
        ("map_dofs_to_joints", [0, 0]),
        ("joint_axes", [[0, 0, 1], [0, 0, 0]]),
    ],
)
def test_inconsistent_members_fail_when_used(member, value):
    r = CustomRobot([J.Revolute, J.Revolute])
    setattr(r, member, value)
    with pytest.raises(tavrin.TavrinError):
        r.calculate_tcp([0.0, 0.0])
    with pytest.raises(tavrin.TavrinError):
        r.inverse_kinematics(tavrin.Frame())


def test_repr():
    r = CustomRobot([J.Revolute])
    r.model = "my arm"
    r.name = "left"
    assert repr(r) == "<tavrin.Robot model=my arm with name=left>"


# --- URDF ----------------------------------------------------------------------


def test_urdf_chain(arm):
    assert arm.model == "hand_arm"
    assert arm.joint_types == [J.Revolute, J.Revolute, J.Prismatic, J.Fixed, J.Revolute, J.Revolute, J.Continuous]
    assert arm.degrees_of_freedom == 6 and arm.number_joints == 7
    assert arm.joint_names == ["j1", "j2", "j3", "j4", "j5", "j6", "j7"]
    assert arm.config_joint_names == ["j1", "j2", "j3", "j5", "j6", "j7"]
    assert arm.map_joints_to_dofs == [0, 1, 2, -1, 3, 4, 5]
    assert arm.map_dofs_to_joints == [0, 1, 2, 4, 5, 6]
    assert arm.min_position[:5] == pytest.approx([-3, -2, 0, -3, -3])
    assert arm.max_position[:5] == pytest.approx([3, 2, 0.5, 3, 3])
    assert arm.max_velocity == pytest.approx([2, 2, 0.5, 3, 3, 4])
    # Continuous joints report a window of two turns each way.
    assert (arm.min_position[5], arm.max_position[5]) == pytest.approx((-2 * math.pi, 2 * math.pi))
    # Missing acceleration / jerk limits follow the documented rule.
    assert arm.max_acceleration == pytest.approx([5 * v for v in arm.max_velocity])
    assert arm.max_jerk == pytest.approx([50 * v for v in arm.max_velocity])


@pytest.mark.parametrize(
    "q, expected",
    [
        ([0, 0, 0, 0, 0, 0], [0.4, 0.05, 0.35]),
        ([0, 0, 0.2, 0, 0, 0], [0.6, 0.05, 0.35]),
        ([math.pi / 2, 0, 0, 0, 0, 0], [-0.05, 0.4, 0.35]),
        ([0, 0, 0, math.pi / 2, 0, 0], [0.35, 0.0, 0.35]),
        ([0, 0, 0, 0, math.pi / 2, 1.0], [0.45, 0.05, 0.3]),
    ],
)
def test_urdf_forward_kinematics_by_hand(arm, q, expected):
    assert position(arm.calculate_tcp(q)) == pytest.approx(expected, abs=1e-12)


def test_urdf_end_link_and_ik(urdf_file):
    tool = CustomRobot.load_from_urdf_file(urdf_file, "base_link", "tool")
    assert position(tool.calculate_tcp([0] * 6)) == pytest.approx([0.4, 0.05, 0.45])
    q = [0.3, -0.4, 0.1, 0.5, -0.6, 0.7]
    solution = tool.inverse_kinematics(tool.calculate_tcp(q))
    assert solution is not None
    reached = tool.calculate_tcp(solution)
    assert reached.translational_distance(tool.calculate_tcp(q)) < 1e-6
    assert reached.angular_distance(tool.calculate_tcp(q)) < 1e-6


def test_urdf_sub_chain(urdf_file):
    r = CustomRobot.load_from_urdf_file(urdf_file, "link2", "link4")
    assert r.joint_types == [J.Prismatic, J.Fixed]
    assert position(r.calculate_tcp([0.1])) == pytest.approx([0.5, 0, 0])


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_urdf_path_forms(urdf_file, kind):
    value = kind(urdf_file) if kind is not bytes else str(urdf_file).encode()
    r = CustomRobot.load_from_urdf_file(file=value, base_link="base_link", end_link="flange")
    assert r.degrees_of_freedom == 6


def test_urdf_collision_geometry(arm):
    obstacles = arm.link_obstacles
    assert [o.name for o in obstacles] == ["link1", "link2", "link3", "flange"]
    kinds = [type(o.collision).__name__ for o in obstacles]
    assert kinds == ["Box", "Cylinder", "list", "Sphere"]
    box = obstacles[0].collision
    assert (box.x, box.y, box.z) == pytest.approx((0.1, 0.2, 0.3))
    assert position(obstacles[0].origin) == pytest.approx([0, 0, 0.1])
    mesh = obstacles[2].collision[0]
    assert mesh.bounding_box_maximum == pytest.approx([0.02, 0.02, 0.02])


def broken(text, old, new):
    assert old in text
    return text.replace(old, new)


BAD_URDFS = [
    ("not xml", "<robot", "<<robot"),
    ("floating", 'name="j5" type="revolute"', 'name="j5" type="floating"'),
    ("planar", 'name="j5" type="revolute"', 'name="j5" type="planar"'),
    ("mimic", '<joint name="j6" type="revolute">', '<joint name="j6" type="revolute"><mimic joint="j5"/>'),
    ("mesh outside", "{mesh}", "../outside.obj"),
    ("mesh uri", "{mesh}", "http://example.com/meshes/tetra.obj"),
    ("mesh package not found", "{mesh}", "package://nowhere/meshes/tetra.obj"),
    ("mesh format", "{mesh}", "meshes/tetra.ply"),
    ("mesh missing", "{mesh}", "meshes/missing.obj"),
    ("loop", '<parent link="base_link"/><child link="link1"/>', '<parent link="link6"/><child link="link1"/>'),
    ("own child", '<parent link="link4"/><child link="link5"/>', '<parent link="link4"/><child link="link4"/>'),
    ("two links of a name", '<link name="link5"/>', '<link name="link4"/>'),
    ("two joints of a name", 'name="j5"', 'name="j4"'),
    ("missing child link", '<child link="flange"/>', '<child link="hand"/>'),
    ("unknown joint type", 'name="j5" type="revolute"', 'name="j5" type="ball"'),
    ("revolute without limit", '<limit lower="-2" upper="2" velocity="2" effort="1"/>', ""),
    ("bad number", 'xyz="0 0 0.2"', 'xyz="0 0 0,2"'),
    ("two numbers", 'xyz="0 0 0.2"', 'xyz="0 0.2"'),
    ("unknown geometry", '<sphere radius="0.02"/>', '<cone radius="0.02"/>'),
    ("not a robot", "<robot name", "<robots name"),
    ("unclosed", "</robot>", ""),
]


@pytest.mark.parametrize("case, old, new", BAD_URDFS, ids=[c[0] for c in BAD_URDFS])
def test_urdf_bad_documents(tmp_path, case, old, new):
    (tmp_path / "outside.obj").write_text(TETRA_OBJ)
    (tmp_path / "meshes").mkdir()
    (tmp_path / "meshes" / "tetra.ply").write_text("ply\n")
    folder = tmp_path / "robot"
    folder.mkdir()
    path = write_urdf(folder, broken(ARM_URDF, old, new))
    with pytest.raises(tavrin.TavrinError) as info:
        CustomRobot.load_from_urdf_file(path)
    assert "arm.urdf" in str(info.value)


@pytest.mark.parametrize(
    "base, end, problem",
    [
        ("base_link", "nowhere", "nowhere"),
        ("nowhere", "flange", "nowhere"),
        ("flange", "base_link", "not below"),
        ("link5", "link2", "not below"),
    ],
)
def test_urdf_bad_links(urdf_file, base, end, problem):
    with pytest.raises(tavrin.TavrinError, match=problem):
        CustomRobot.load_from_urdf_file(urdf_file, base, end)


def test_urdf_missing_file(tmp_path):
    with pytest.raises(tavrin.TavrinError, match="does not exist"):
        CustomRobot.load_from_urdf_file(tmp_path / "missing.urdf")


def test_urdf_size_limit_and_escaped_bytes(tmp_path, monkeypatch):
    path = write_urdf(tmp_path)
    monkeypatch.setenv("TAVRIN_MAX_INPUT_FILE_SIZE", "1000")
    with pytest.raises(tavrin.TavrinError, match="too large"):
        CustomRobot.load_from_urdf_file(path)
    monkeypatch.delenv("TAVRIN_MAX_INPUT_FILE_SIZE")
    # Bytes that are not UTF-8, in the path and in the document, reach the message escaped.
    odd = tmp_path / os.fsdecode(b"arm\xff.urdf")
    odd.write_bytes(ARM_URDF.replace("{mesh}", "meshes/tetra.obj").replace('name="j5" type="revolute"',
                                                                           'name="j\xe95" type="ball"').encode("latin-1"))
    with pytest.raises(tavrin.TavrinError) as info:
        CustomRobot.load_from_urdf_file(odd)
    assert "arm\\xff.urdf" in str(info.value) and "j\\xe95" in str(info.value)


def test_urdf_directory_and_fifo_named_as_such(tmp_path):
    (tmp_path / "folder.urdf").mkdir()
    os.mkfifo(tmp_path / "pipe.urdf")
    with pytest.raises(tavrin.TavrinError, match="is a directory"):
        CustomRobot.load_from_urdf_file(tmp_path / "folder.urdf")
    with pytest.raises(tavrin.TavrinError, match="FIFO"):
        CustomRobot.load_from_urdf_file(tmp_path / "pipe.urdf")


@pytest.mark.parametrize("bad", [None, 3, "a\0b"])
def test_urdf_bad_path_argument(bad):
    with pytest.raises(TypeError):
        CustomRobot.load_from_urdf_file(bad)


def test_joint_names_bytes():
    r = CustomRobot([J.Revolute])
    r.joint_names = [b"shoulder"]
    assert r.joint_names == ["shoulder"]
    r.joint_names = [b"\xff"]
    with pytest.raises(UnicodeDecodeError):
        r.joint_names


# --- packages, mesh formats, joints without limits, hostile input --------------

import struct

from conftest import run_python

# Tetrahedron corners (m) and a point inside it, which the convex hull drops.
TETRA = [(0.0, 0.0, 0.0), (0.01, 0.0, 0.0), (0.0, 0.02, 0.0), (0.0, 0.0, 0.03)]
INSIDE = (0.001, 0.002, 0.003)
TETRA_FACES = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]


def stl_triangles():
    faces = [[TETRA[i] for i in f] for f in TETRA_FACES]
    return faces + [[INSIDE, TETRA[1], TETRA[2]]]


def binary_stl(triangles, count=None):
    data = bytearray(b"binary header".ljust(80, b" "))
    data += struct.pack("<I", len(triangles) if count is None else count)
    for tri in triangles:
        data += struct.pack("<3f", 0, 0, 0)
        for v in tri:
            data += struct.pack("<3f", *v)
        data += struct.pack("<H", 0)
    return bytes(data)


def ascii_stl(triangles):
    lines = ["solid part"]
    for tri in triangles:
        lines += ["  facet normal 0 0 0", "    outer loop"]
        lines += ["      vertex %r %r %r" % v for v in tri]
        lines += ["    endloop", "  endfacet"]
    return "\n".join(lines + ["endsolid part", ""])


def collada(vertices, up="Z_UP", meter=1.0, node_extra="", nodes=None, triangles=None, depth_text=""):
    flat = " ".join("%r" % c for v in vertices for c in v)
    count = len(TETRA_FACES) if triangles is None else triangles
    indices = " ".join(str(i) for f in TETRA_FACES for i in f)
    if nodes is None:
        nodes = f'<node id="part">{node_extra}<instance_geometry url="#mesh"/></node>'
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="u" meter="{meter}"/><up_axis>{up}</up_axis></asset>
  <library_geometries><geometry id="mesh"><mesh>
    <source id="pos"><float_array id="pos-array" count="{len(vertices) * 3}">{flat}</float_array>
      <technique_common><accessor source="#pos-array" count="{len(vertices)}" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
    <triangles count="{count}"><input semantic="VERTEX" source="#verts" offset="0"/><p>{indices}</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene">{depth_text}{nodes}</visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
"""


# base_link -j1 (revolute z, 0.1 up)-> link1 (mesh) -j2 (continuous x, 0.2 along y, no <limit>)-> flange (0.05 up)
PACKAGE_URDF = """<robot name="tiny">
  <link name="base_link"/>
  <link name="link1"><collision><geometry><mesh filename="{mesh}" scale="{scale}"/></geometry></collision></link>
  <link name="flange"/>
  <joint name="j1" type="revolute"><parent link="base_link"/><child link="link1"/>
    <origin xyz="0 0 0.1"/><axis xyz="0 0 1"/><limit lower="-3" upper="3" velocity="2" effort="1"/></joint>
  <joint name="j2" type="continuous"><parent link="link1"/><child link="flange"/>
    <origin xyz="0 0.2 0.05"/><axis xyz="1 0 0"/></joint>
</robot>
"""


def make_package(root, folder="tiny_description", name="tiny_description"):
    pkg = root / folder
    (pkg / "meshes").mkdir(parents=True)
    (pkg / "urdf").mkdir()
    (pkg / "package.xml").write_text(f"<?xml version='1.0'?>\n<package format='3'>\n  <name> {name} </name>\n</package>\n")
    (pkg / "meshes" / "part.stl").write_bytes(binary_stl(stl_triangles()))
    (pkg / "meshes" / "part.dae").write_text(collada(TETRA + [INSIDE]))
    return pkg


def tiny_urdf(folder, mesh="package://tiny_description/meshes/part.stl", scale="1 1 1"):
    path = folder / "robot.urdf"
    path.write_text(PACKAGE_URDF.replace("{mesh}", mesh).replace("{scale}", scale))
    return path


def mesh_hull(robot):
    (obstacle,) = robot.link_obstacles
    (hull,) = obstacle.collision
    return hull


@pytest.fixture
def no_ros_path(monkeypatch):
    monkeypatch.delenv("ROS_PACKAGE_PATH", raising=False)


@pytest.mark.parametrize(
    "folder, declared",
    [("tiny_description", "tiny_description"), ("tiny_description", "other_name"), ("tiny-main", "tiny_description")],
    ids=["both", "folder name", "package.xml"],
)
def test_package_through_folders_above(tmp_path, no_ros_path, folder, declared):
    pkg = make_package(tmp_path, folder=folder, name=declared)
    robot = CustomRobot.load_from_urdf_file(tiny_urdf(pkg / "urdf"))
    hull = mesh_hull(robot)
    assert hull.bounding_box_minimum == pytest.approx([0, 0, 0], abs=1e-7)
    assert hull.bounding_box_maximum == pytest.approx([0.01, 0.02, 0.03], abs=1e-7)
    assert len(hull.vertices) == 4 and len(hull.triangles) == 4  # the inner point is gone
    # Forward kinematics by hand: j1 turns the y offset of j2 onto -x.
    assert position(robot.calculate_tcp([math.pi / 2, 0.7])) == pytest.approx([-0.2, 0, 0.15], abs=1e-12)


def test_package_through_ros_package_path(tmp_path, monkeypatch):
    # The package's folder is not named by the package: its package.xml is what counts.
    make_package(tmp_path / "ws" / "src" / "group", folder="tiny-main")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.setenv("ROS_PACKAGE_PATH", f"{tmp_path / 'nothing'}:{tmp_path / 'ws'}")
    robot = CustomRobot.load_from_urdf_file(tiny_urdf(elsewhere))
    assert mesh_hull(robot).bounding_box_maximum == pytest.approx([0.01, 0.02, 0.03], abs=1e-7)
    # Once the path is set, the folders above the URDF are not searched.
    pkg = make_package(tmp_path / "local")
    monkeypatch.setenv("ROS_PACKAGE_PATH", str(tmp_path / "nothing"))
    with pytest.raises(tavrin.TavrinError, match="ROS_PACKAGE_PATH"):
        CustomRobot.load_from_urdf_file(tiny_urdf(pkg / "urdf"))


@pytest.mark.parametrize(
    "mesh, problem",
    [
        ("package://tiny_description/../secret.stl", "outside its package"),
        ("package://tiny_description/meshes/link.stl", "outside its package"),  # a symbolic link out
        ("package://tiny_description", "package://NAME/PATH"),
        ("package://../tiny_description/meshes/part.stl", "package://NAME/PATH"),
        ("ftp://host/part.stl", "URI scheme"),
    ],
)
def test_package_path_escapes_refused(tmp_path, no_ros_path, mesh, problem):
    pkg = make_package(tmp_path)
    (tmp_path / "secret.stl").write_bytes(binary_stl(stl_triangles()))
    os.symlink(tmp_path / "secret.stl", pkg / "meshes" / "link.stl")
    with pytest.raises(tavrin.TavrinError, match=problem):
        CustomRobot.load_from_urdf_file(tiny_urdf(pkg / "urdf", mesh=mesh))


@pytest.mark.parametrize(
    "file, content, scale, minimum, maximum",
    [
        ("part.stl", binary_stl(stl_triangles()), "2 2 2", [0, 0, 0], [0.02, 0.04, 0.06]),
        ("part.stl", ascii_stl(stl_triangles()), "1 1 -1", [0, 0, -0.03], [0.01, 0.02, 0]),
        ("part.obj", TETRA_OBJ, "1 1 1", [0, 0, 0], [0.01, 0.01, 0.01]),
        # Millimetres, y up: y becomes z, z becomes -y.
        ("part.dae", collada([(1000 * x, 1000 * y, 1000 * z) for x, y, z in TETRA], up="Y_UP", meter=0.001),
         "1 1 1", [0, -0.03, 0], [0.01, 0, 0.02]),
        # z up, placed by its node: 5 mm up, in centimetres.
        ("part.dae", collada([(100 * x, 100 * y, 100 * z) for x, y, z in TETRA], meter=0.01,
                             node_extra="<translate>0 0 0.5</translate>"),
         "1 1 1", [0, 0, 0.005], [0.01, 0.02, 0.035]),
    ],
    ids=["binary stl", "ascii stl", "obj", "dae y up mm", "dae z up node"],
)
def test_mesh_formats(tmp_path, no_ros_path, file, content, scale, minimum, maximum):
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(tmp_path / file, mode) as out:
        out.write(content)
    hull = mesh_hull(CustomRobot.load_from_urdf_file(tiny_urdf(tmp_path, mesh=file, scale=scale)))
    assert hull.bounding_box_minimum == pytest.approx(minimum, abs=1e-7)
    assert hull.bounding_box_maximum == pytest.approx(maximum, abs=1e-7)


def test_joint_without_limit_gets_default_and_warning(tmp_path, no_ros_path):
    (tmp_path / "part.obj").write_text(TETRA_OBJ)
    path = tiny_urdf(tmp_path, mesh="part.obj")
    robot = CustomRobot.load_from_urdf_file(path)
    assert robot.max_velocity == pytest.approx([2, 1])
    assert robot.max_acceleration == pytest.approx([10, 5]) and robot.max_jerk == pytest.approx([100, 50])
    assert (robot.min_position[1], robot.max_position[1]) == (-2 * math.pi, 2 * math.pi)
    code = f"import tavrin; tavrin.robots.CustomRobot.load_from_urdf_file({str(path)!r})"
    out = run_python(code, env={"TAVRIN_LOG_LEVEL": "warn"}).stdout
    warnings = [line for line in out.splitlines() if "velocity limit" in line]
    assert len(warnings) == 1 and "'j2'" in warnings[0] and "'j1'" not in warnings[0]


@pytest.mark.parametrize("levels, loads", [(40000, False), (300, False), (100, True)])
def test_urdf_nesting_depth(tmp_path, levels, loads):
    path = tmp_path / "deep.urdf"
    path.write_text('<robot name="deep"><link name="base_link"/><link name="flange"/>'
                    '<joint name="j" type="fixed"><parent link="base_link"/><child link="flange"/></joint>'
                    + "<gazebo>" * levels + "</gazebo>" * levels + "</robot>")
    if loads:
        assert CustomRobot.load_from_urdf_file(path).number_joints == 1
    else:
        with pytest.raises(tavrin.TavrinError, match="nested deeper"):
            CustomRobot.load_from_urdf_file(path)


def cyclic_nodes():
    return '<node id="a"><instance_node url="#b"/></node><node id="b"><node id="c"><instance_node url="#a"/></node></node>'


def exploding_nodes(levels=20):
    parts = ['<node id="n0"><instance_geometry url="#mesh"/></node>']
    for i in range(1, levels):
        parts.append(f'<node id="n{i}"><instance_node url="#n{i - 1}"/><instance_node url="#n{i - 1}"/></node>')
    return "".join(parts)


BAD_MESHES = [
    ("truncated stl", "part.stl", binary_stl(stl_triangles())[:-30], "declares 5 triangles"),
    ("stl count wraps", "part.stl", binary_stl(stl_triangles()[:1], count=2**31 + 1), "declares 2147483649"),
    ("stl billion", "part.stl", binary_stl(stl_triangles(), count=10**9), "declares 1000000000"),
    ("stl too short", "part.stl", b"\x00\x01", "too short"),
    ("dae cycle", "part.dae", collada(TETRA, nodes=cyclic_nodes()), "cycle"),
    ("dae own instance", "part.dae", collada(TETRA, nodes='<node id="a"><instance_node url="#a"/></node>'), "cycle"),
    ("dae explosion", "part.dae", collada(TETRA, nodes=exploding_nodes()), "expands to more than"),
    ("dae billion", "part.dae", collada(TETRA, triangles=10**9), "declares 1000000000"),
    ("dae deep", "part.dae", collada(TETRA, depth_text="<node>" * 1000 + "</node>" * 1000), "nested deeper"),
    ("dae index not a number", "part.dae", collada(TETRA).replace("<p>0 2", "<p>0 _2"), "not an index"),
    ("dae indices missing", "part.dae", collada(TETRA).replace("<p>0 2", "<p>2"), "declares 12 indices but holds 11"),
    ("dae array without count", "part.dae", collada(TETRA).replace('id="pos-array" count=', 'id="pos-array" size='),
     "has no count"),
    ("dae accessor past the end", "part.dae", collada(TETRA).replace('accessor source="#pos-array" count="4"',
                                                                     'accessor source="#pos-array" count="40"'), "past the end"),
    ("dae not xml", "part.dae", "<COLLADA><asset>", "not closed"),
    ("dae up axis", "part.dae", collada(TETRA, up="W_UP"), "up axis"),
]


@pytest.mark.parametrize("case, file, content, problem", BAD_MESHES, ids=[c[0] for c in BAD_MESHES])
def test_bad_meshes_refused(tmp_path, no_ros_path, case, file, content, problem):
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(tmp_path / file, mode) as out:
        out.write(content)
    with pytest.raises(tavrin.TavrinError, match=problem) as info:
        CustomRobot.load_from_urdf_file(tiny_urdf(tmp_path, mesh=file))
    assert "robot.urdf" in str(info.value) and file in str(info.value)


FUZZ = pathlib.Path(__file__).resolve().parent.parent / "fuzz"

REPLAY = r"""
import pathlib, sys, tavrin
from tavrin.robots import CustomRobot
for urdf in sorted(pathlib.Path(sys.argv[1]).glob("*.urdf")):
    for end in ("flange", "tool"):
        try:
            CustomRobot.load_from_urdf_file(urdf, "base_link", end)
            print(urdf.stem, end, "loaded")
        except tavrin.TavrinError:
            print(urdf.stem, end, "refused")
"""


def test_fuzz_corpora_replay(tmp_path):
    """Every input of the URDF and mesh fuzz corpora loads or is refused, in a process that survives."""
    (tmp_path / "meshes").mkdir()
    for name, target in [("tetra.obj", "part.obj"), ("ascii.stl", "part.stl"), ("y_up.dae", "part.dae")]:
        (tmp_path / "meshes" / target).write_bytes((FUZZ / "corpus_mesh" / name).read_bytes()[1:])
    for urdf in (FUZZ / "corpus_urdf").glob("*.urdf"):
        (tmp_path / urdf.name).write_bytes(urdf.read_bytes())
    for mesh in (FUZZ / "corpus_mesh").iterdir():
        data = mesh.read_bytes()
        ext = {ord("s"): ".stl", ord("d"): ".dae"}.get(data[0], ".obj")
        (tmp_path / f"mesh_{mesh.stem}{ext}").write_bytes(data[1:])
        (tmp_path / f"mesh_{mesh.stem}.urdf").write_text(
            f'<robot name="m"><link name="base_link"><collision><geometry><mesh filename="mesh_{mesh.stem}{ext}"/>'
            '</geometry></collision></link><link name="flange"/><joint name="j" type="fixed">'
            '<parent link="base_link"/><child link="flange"/></joint></robot>')
    run = run_python(REPLAY, env={"TAVRIN_LOG_LEVEL": "error"}, args=[str(tmp_path)])
    assert run.returncode == 0, run.stderr
    results = dict((" ".join(line.split()[:2]), line.split()[2]) for line in run.stdout.splitlines())
    loading = {"arm flange", "arm tool", "meshes flange", "meshes tool", "small flange"}
    loading |= {f"mesh_{m} flange" for m in ("binary", "ascii", "y_up", "tetra")}
    assert {k for k, v in results.items() if v == "loaded"} == loading
    assert results["deep flange"] == "refused"
    assert len(results) == 2 * len(list(tmp_path.glob("*.urdf")))


MEMORY = r"""
import os, resource, sys, tavrin
path = sys.argv[1]
with open(path, "w") as f:
    f.write('<robot name="wide"><link name="base_link"/><link name="flange"/><joint name="j" type="revolute">'
            '<parent link="base_link"/><child link="flange"/><limit lower="-1" upper="1" velocity="1"/></joint>')
    for i in range(100000):
        f.write(f'<link name="l{i}"><visual><geometry><box size="1 1 1"/></geometry></visual></link>'
                f'<joint name="j{i}" type="fixed"><parent link="base_link"/><child link="l{i}"/></joint>\n')
    f.write("</robot>")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
robot = tavrin.robots.CustomRobot.load_from_urdf_file(path)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print((after - before) * 1024 / os.path.getsize(path), robot.number_joints)
"""


def test_urdf_peak_memory_is_a_small_multiple_of_the_file(tmp_path):
    run = run_python(MEMORY, args=[str(tmp_path / "wide.urdf")])
    assert run.returncode == 0, run.stderr
    ratio, joints = run.stdout.split()
    assert joints == "1" and float(ratio) < 4.0
