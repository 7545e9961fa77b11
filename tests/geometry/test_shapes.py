"""Collision shapes: primitives, depth maps, point clouds, convex meshes and mesh files."""

import copy
import gc
import math
import pathlib
import pickle
import struct

import pytest

import tavrin
from tavrin.exceptions import TavrinError


def f32(value):
    """The nearest single-precision value, widened back."""
    return struct.unpack("f", struct.pack("f", value))[0]


PRIMITIVES = [
    # class, constructor arguments, field names
    (tavrin.Box, (1.0, 2.0, 3.0), ("x", "y", "z")),
    (tavrin.Capsule, (0.5, 2.0), ("radius", "length")),
    (tavrin.Cylinder, (0.5, 2.0), ("radius", "length")),
    (tavrin.Sphere, (2.0,), ("radius",)),
]
PRIMITIVE_IDS = [p[0].__name__ for p in PRIMITIVES]


# ---------------------------------------------------------------------------
# Box, Capsule, Cylinder, Sphere


@pytest.mark.parametrize("cls, args, fields", PRIMITIVES, ids=PRIMITIVE_IDS)
class TestPrimitive:
    def test_fields_and_state(self, cls, args, fields):
        shape = cls(*args)
        assert tuple(getattr(shape, f) for f in fields) == args
        assert shape.__getstate__() == args
        assert type(shape.__getstate__()) is tuple

    def test_integers_convert_and_read_as_floats(self, cls, args, fields):
        shape = cls(*[int(a) + 1 for a in args])
        value = getattr(shape, fields[0])
        assert type(value) is float and value == int(args[0]) + 1

    def test_single_precision(self, cls, args, fields):
        shape = cls(*[0.1] * len(args))
        for f in fields:
            assert getattr(shape, f) == f32(0.1) != 0.1

    def test_no_range_check(self, cls, args, fields):
        shape = cls(*[-1.0, math.inf, 0.0][: len(args)])
        assert getattr(shape, fields[0]) == -1.0
        nan = cls(*[math.nan] * len(args))
        assert math.isnan(getattr(nan, fields[0]))

    def test_read_only(self, cls, args, fields):
        shape = cls(*args)
        with pytest.raises(AttributeError):
            setattr(shape, fields[0], 9.0)
        assert getattr(shape, fields[0]) == args[0]
        with pytest.raises(AttributeError):
            shape.extra = 1

    @pytest.mark.parametrize("bad", ["1", None, [1.0]])
    def test_refuses_non_numbers(self, cls, args, fields, bad):
        with pytest.raises(TypeError):
            cls(bad, *args[1:])

    @pytest.mark.parametrize(
        "clone",
        [copy.copy, copy.deepcopy, lambda s: pickle.loads(pickle.dumps(s))],
        ids=["copy", "deepcopy", "pickle"],
    )
    def test_copies_are_independent_and_equal(self, cls, args, fields, clone):
        shape = cls(*args)
        other = clone(shape)
        assert other is not shape and type(other) is cls
        assert other.__getstate__() == args

    def test_setstate(self, cls, args, fields):
        shape = cls.__new__(cls)
        shape.__setstate__(args + (99.0,))  # extra items are ignored
        assert shape.__getstate__() == args
        with pytest.raises(IndexError):
            cls.__new__(cls).__setstate__(args[:-1])
        with pytest.raises(TypeError):
            cls.__new__(cls).__setstate__(list(args))
        with pytest.raises(RuntimeError, match=r"Unable to cast Python instance of type .*str.* to C\+\+ type"):
            cls.__new__(cls).__setstate__(("x",) + args[1:])

    def test_setstate_converts_integers(self, cls, args, fields):
        shape = cls.__new__(cls)
        shape.__setstate__(tuple(int(a) for a in args))
        assert getattr(shape, fields[0]) == float(int(args[0]))


def test_primitive_documentation():
    assert tavrin.Box.__doc__.startswith("//! A box collision object. !\n\n")
    assert tavrin.Box.x.__doc__ == "//! Dimensions of the box [m]"
    assert tavrin.Cylinder.radius.__doc__ == "//! Radius of the cylinder [m]."
    assert "Initializes the sphere with the specified radius." in tavrin.Sphere.__init__.__doc__


# ---------------------------------------------------------------------------
# DepthMap


def test_depth_map_fields():
    d = tavrin.DepthMap([[0.1, 0.2], [0.3, 0.4]], 0.1, 3)
    assert d.depths == [[0.1, 0.2], [0.3, 0.4]]  # depths keep double precision
    assert d.x == f32(0.1) and d.y == 3.0
    assert d.max_depth == 100.0
    with pytest.raises(AttributeError):
        d.max_depth = 1.0


@pytest.mark.parametrize(
    "prop, getter, setter",
    [
        (tavrin.DepthMap.depths, "(self: tavrin.DepthMap) -> list[list[float]]",
         "(self: tavrin.DepthMap, arg0: collections.abc.Sequence[collections.abc.Sequence["
         "typing.SupportsFloat]]) -> None"),
        (tavrin.DepthMap.x, "(self: tavrin.DepthMap) -> float", None),
        (tavrin.PointCloud.resolution, "(self: tavrin.PointCloud) -> float",
         "(self: tavrin.PointCloud, arg0: typing.SupportsFloat) -> None"),
    ],
    ids=["depths", "x", "resolution"],
)
def test_field_property_signatures(prop, getter, setter):
    assert prop.fget.__doc__ == getter + "\n"
    assert (prop.fset and prop.fset.__doc__) == (setter and setter + "\n")


@pytest.mark.parametrize("depths", [[[1.0, 2.0], [3.0]], [], [[]]], ids=["ragged", "empty", "empty-row"])
def test_depth_map_stores_any_rows(depths):
    assert tavrin.DepthMap(depths, 1.0, 1.0).depths == depths


def test_depth_map_depths_are_copies():
    d = tavrin.DepthMap([[1.0]], 2.0, 3.0)
    d.depths[0].append(5.0)
    assert d.depths == [[1.0]]
    d.depths = ((4, 5),)  # any sequence, integers convert
    assert d.depths == [[4.0, 5.0]]
    assert (d.x, d.y, d.max_depth) == (2.0, 3.0, 100.0)
    with pytest.raises(TypeError):
        d.depths = [["a"]]
    with pytest.raises(TypeError):
        d.depths = "12"
    assert d.depths == [[4.0, 5.0]]


def test_depth_map_state():
    d = tavrin.DepthMap([[1.0]], 2.0, 3.0)
    assert d.__getstate__() == ([[1.0]], 2.0, 3.0, 100.0)
    restored = pickle.loads(pickle.dumps(d))
    assert restored.__getstate__() == d.__getstate__()
    deeper = tavrin.DepthMap.__new__(tavrin.DepthMap)
    deeper.__setstate__(([[1.0]], 2.0, 3.0, 5.0))
    assert deeper.max_depth == 5.0
    with pytest.raises(IndexError):
        tavrin.DepthMap.__new__(tavrin.DepthMap).__setstate__(([[1.0]], 2.0, 3.0))
    with pytest.raises(TypeError):
        tavrin.DepthMap.__new__(tavrin.DepthMap).__setstate__([[[1.0]], 2.0, 3.0, 5.0])


# ---------------------------------------------------------------------------
# PointCloud


def test_point_cloud():
    assert tavrin.PointCloud.__doc__ is None
    cloud = tavrin.PointCloud([[0.1, 1, 2]])
    assert cloud.points == [[f32(0.1), 1.0, 2.0]]
    assert cloud.resolution == 0.01
    cloud.resolution = 0.1
    assert cloud.resolution == 0.1  # double precision
    cloud.points[0][0] = 7.0
    assert cloud.points[0][0] == f32(0.1)
    cloud.points = [(1, 2, 3), [4.0, 5.0, 6.0]]
    assert cloud.points == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]
    assert tavrin.PointCloud([], 0.5).points == []


@pytest.mark.parametrize("point", [[1.0, 2.0], [1.0, 2.0, 3.0, 4.0], "abc", ["a", 1.0, 2.0]])
def test_point_cloud_refuses_bad_points(point):
    with pytest.raises(TypeError):
        tavrin.PointCloud([point])
    cloud = tavrin.PointCloud([[1.0, 2.0, 3.0]])
    with pytest.raises(TypeError):
        cloud.points = [point]
    assert cloud.points == [[1.0, 2.0, 3.0]]


# ---------------------------------------------------------------------------
# Convex

TETRA_VERTICES = [[0, 0, 0], [1, 0, 0], [0, 2, 0], [0, 0, 0.1]]
TETRA_TRIANGLES = [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]]


def test_convex_members():
    c = tavrin.Convex(TETRA_VERTICES, TETRA_TRIANGLES)
    assert c.vertices == [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, f32(0.1)]]
    assert c.triangles == TETRA_TRIANGLES
    assert c.bounding_box_minimum == [0.0, 0.0, 0.0]
    assert c.bounding_box_maximum == [1.0, 2.0, f32(0.1)]
    first = c.bounding_box_maximum
    first[0] = 5.0
    assert c.bounding_box_maximum[0] == 1.0
    with pytest.raises(AttributeError):
        c.vertices = []


def test_empty_convex():
    c = tavrin.Convex([], [])
    assert c.vertices == [] and c.triangles == []
    assert c.bounding_box_minimum == [0.0, 0.0, 0.0] == c.bounding_box_maximum


@pytest.mark.parametrize(
    "vertices, triangles",
    [
        ([[0, 0]], []),
        ([[0, 0, 0, 0]], []),
        (TETRA_VERTICES, [[0, 1, -1]]),
        (TETRA_VERTICES, [[0, 1, 1.5]]),
        (TETRA_VERTICES, [[0, 1]]),
    ],
    ids=["two-coordinates", "four-coordinates", "negative-index", "fractional-index", "pair"],
)
def test_convex_refuses_malformed_arrays(vertices, triangles):
    with pytest.raises(TypeError):
        tavrin.Convex(vertices, triangles)


def test_convex_triangle_naming_missing_vertex():
    with pytest.raises(TavrinError, match=r"triangle 1 names vertex 4, but the mesh has 4 vertices"):
        tavrin.Convex(TETRA_VERTICES, [[0, 1, 2], [1, 2, 4]])


@pytest.mark.parametrize("cls_args", [
    (tavrin.Convex, (TETRA_VERTICES, TETRA_TRIANGLES)),
    (tavrin.PointCloud, ([[1.0, 2.0, 3.0]],)),
], ids=["Convex", "PointCloud"])
def test_not_picklable(cls_args):
    cls, args = cls_args
    with pytest.raises(TypeError):
        pickle.dumps(cls(*args))
    with pytest.raises(TypeError):
        copy.copy(cls(*args))


# ---------------------------------------------------------------------------
# OBJ files

CUBE = """\
# unit cube, quads
o cube
v -0.5 -0.5 -0.5
v 0.5 -0.5 -0.5
v 0.5 0.5 -0.5
v -0.5 0.5 -0.5
v -0.5 -0.5 0.5
v 0.5 -0.5 0.5
v 0.5 0.5 0.5
v -0.5 0.5 0.5
vt 0 0
vn 0 0 1
f 1 4 3 2
f 5 6 7 8
f 1/1 2/1 6/1 5/1
f 2//1 3//1 7//1 6//1
f 3/1/1 4/1/1 8/1/1 7/1/1
f 4 1 5 8
"""

TWO_OBJECTS = """\
o first
v 0 0 0
v 1 0 0
v 0 1 0
f 1 2 3
o second
v 5 5 5
v 6 5 5
v 5 7 5
v 5 5 8
f -4 -3 -2
f -4 -2 -1
"""

GROUPS_AND_NOISE = "mtllib x.mtl\r\ng a\r\nv 0 0 0\r\nv 1 0 0 1.0\r\nv 0 1 0 0.5 0.5 0.5\r\n" \
    "usemtl red\r\ns off\r\nf 1 2 \\\r\n 3   # continued\r\n\r\ng empty\r\ng b\r\nv 0 0 2\r\n" \
    "f 1 2 4\r\nl 1 2\r\n"

PENTAGON = "v 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 2 0\nv -1 1 0\nf 1 2 3 4 5\n"


@pytest.fixture
def write_obj(tmp_path):
    def write(text, name="mesh.obj"):
        path = tmp_path / name
        path.write_bytes(text.encode())
        return path

    return write


@pytest.mark.parametrize("as_path", [str, pathlib.Path, lambda p: str(p).encode()], ids=["str", "Path", "bytes"])
def test_load_cube(write_obj, as_path):
    (cube,) = tavrin.Convex.load_from_file(as_path(write_obj(CUBE)))
    assert len(cube.vertices) == 8
    assert len(cube.triangles) == 12
    assert cube.bounding_box_minimum == [-0.5, -0.5, -0.5]
    assert cube.bounding_box_maximum == [0.5, 0.5, 0.5]


def test_load_with_scale(write_obj):
    (cube,) = tavrin.Convex.load_from_file(write_obj(CUBE), 2)
    assert cube.bounding_box_maximum == [1.0, 1.0, 1.0]
    (small,) = tavrin.Convex.load_from_file(write_obj(CUBE), scale=0.1)
    assert small.bounding_box_maximum[0] == pytest.approx(0.5 * f32(0.1))


def test_load_objects_and_negative_indices(write_obj):
    first, second = tavrin.Convex.load_from_file(write_obj(TWO_OBJECTS))
    assert first.vertices == [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]
    assert second.triangles == [[0, 1, 2], [0, 2, 3]]
    assert second.bounding_box_minimum == [5.0, 5.0, 5.0]
    assert second.bounding_box_maximum == [6.0, 7.0, 8.0]


def test_load_groups_and_ignored_statements(write_obj):
    a, b = tavrin.Convex.load_from_file(write_obj(GROUPS_AND_NOISE))
    assert a.triangles == [[0, 1, 2]]
    assert b.vertices == [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 2.0]]


def test_byte_order_mark_is_skipped(write_obj):
    (triangle,) = tavrin.Convex.load_from_file(write_obj("\ufeffv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"))
    assert triangle.vertices[1] == [1.0, 0.0, 0.0]


def test_polygon_is_triangulated(write_obj):
    (pentagon,) = tavrin.Convex.load_from_file(write_obj(PENTAGON))
    assert pentagon.triangles == [[0, 1, 2], [0, 2, 3], [0, 3, 4]]


@pytest.mark.parametrize(
    "face, triangles",
    [
        ("f 1 2 3 4", [[0, 1, 2], [0, 2, 3]]),
        ("f 1 2 3 1 2 3 1 2 3", [[0, 1, 2]]),  # a polygon names each vertex once
        ("f 1 2 2 3", [[0, 1, 2]]),
        ("f 1 1 2 3", [[0, 1, 2]]),
        ("f 1 2 3 2 4 3 4", [[0, 1, 2], [0, 2, 3]]),
    ],
)
def test_repeated_corners_of_a_face_add_no_triangles(write_obj, face, triangles):
    (part,) = tavrin.Convex.load_from_file(write_obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n" + face + "\n"))
    assert part.triangles == triangles


@pytest.mark.parametrize("text", ["", "# nothing\n", "v 0 0 0\nv 1 1 1\n"], ids=["empty", "comment", "no-faces"])
def test_load_without_faces(write_obj, text):
    assert tavrin.Convex.load_from_file(write_obj(text)) == []


@pytest.mark.parametrize(
    "text, message",
    [
        ("v 0 0 0\nv 1 0 0\nf 1 2 3\n", r"mesh\.obj:3: face names vertex 3, but only 2 vertices"),
        ("v 0 0 0\nf 1 -2 1\n", r":2: face names vertex -2, but only 1 vertices"),
        ("v 0 0 0\nf 0 1 1\n", r":2: vertex index 0 is invalid"),
        ("v 0 0\n", r":1: a vertex needs three coordinates"),
        ("v 0 zero 0\n", r":1: 'zero' is not a number"),
        ("v 0 nan 0\n", r":1: 'nan' is not a finite number"),
        ("v 0 0 0\nv 1 0 0\nf 1 2\n", r":3: a face needs at least three corners"),
        ("v 0 0 0\nf 1/1/1/1 1 1\n", r":2: '1/1/1/1' is no face corner"),
        ("v 0 0 0\nf 1/ 1 1\n", r":2: '1/' is no face corner"),
        ("v 0 0 0\nf 1 1 99999999999999999999\n", r"is not a vertex index"),
    ],
    ids=["missing-vertex", "negative-too-far", "zero", "short-vertex", "word", "nan",
         "short-face", "long-corner", "dangling-slash", "huge-index"],
)
def test_malformed_obj(write_obj, text, message):
    path = write_obj(text)
    with pytest.raises(TavrinError, match=message) as info:
        tavrin.Convex.load_from_file(path)
    assert str(path) in str(info.value)


def test_unreadable_obj(tmp_path):
    missing = tmp_path / "missing.obj"
    with pytest.raises(TavrinError, match="does not exist") as info:
        tavrin.Convex.load_from_file(missing)
    assert str(missing) in str(info.value)
    with pytest.raises(TavrinError, match="is not a regular file"):
        tavrin.Convex.load_from_file(tmp_path)


def test_load_from_file_refuses_bad_arguments(write_obj):
    with pytest.raises(TypeError):
        tavrin.Convex.load_from_file(3)
    with pytest.raises(TypeError):
        tavrin.Convex.load_from_file(write_obj(CUBE), "2")
    with pytest.raises(TavrinError, match="scale"):
        tavrin.Convex.load_from_file(write_obj(CUBE), math.inf)


# ---------------------------------------------------------------------------
# MeshFile and FileReference


def test_mesh_file_one_path(write_obj):
    path = write_obj(CUBE)
    mesh = tavrin.MeshFile(path)
    for ref in (mesh.original_reference, mesh.visual_reference, mesh.collision_reference):
        assert isinstance(ref.path, pathlib.Path) and ref.path == path
        assert ref.scale is None
    assert mesh.inside_project is False
    mesh.inside_project = 1
    assert mesh.inside_project is True


@pytest.mark.parametrize(
    "make, visual, collision, scale",
    [
        (lambda v, c: tavrin.MeshFile(c, 2), "c", "c", 2.0),  # an int scale: one-path form
        (lambda v, c: tavrin.MeshFile(c, None), "c", "c", None),
        (lambda v, c: tavrin.MeshFile(c, 0.1), "c", "c", f32(0.1)),
        (lambda v, c: tavrin.MeshFile(v, c), "v", "c", None),
        (lambda v, c: tavrin.MeshFile(str(v), str(c).encode(), 3), "v", "c", 3.0),
        (lambda v, c: tavrin.MeshFile(collision_path=c, visual_path=v), "v", "c", None),
    ],
    ids=["path-int", "path-none", "path-float", "two-paths", "two-paths-scale", "keywords"],
)
def test_mesh_file_overloads(write_obj, tmp_path, make, visual, collision, scale):
    paths = {"v": tmp_path / "visual.dae", "c": write_obj(CUBE)}
    mesh = make(paths["v"], paths["c"])
    assert mesh.visual_reference.path == paths[visual]
    assert mesh.original_reference.path == paths[visual]
    assert mesh.collision_reference.path == paths[collision]
    assert mesh.collision_reference.scale == scale


@pytest.mark.parametrize("text, message", [("v 0 0 0\n", "holds no faces"), ("f 1 2 3\n", "face names vertex")])
def test_mesh_file_refuses_unusable_files(write_obj, text, message):
    with pytest.raises(TavrinError, match=message):
        tavrin.MeshFile(write_obj(text))


def test_mesh_file_missing(tmp_path):
    with pytest.raises(TavrinError, match="missing.obj' does not exist"):
        tavrin.MeshFile(tmp_path / "missing.obj")
    with pytest.raises(TypeError):
        tavrin.MeshFile(tmp_path / "a.obj", "2", "3")


@pytest.mark.parametrize("value", ["other.obj", b"other.obj", pathlib.Path("other.obj")], ids=["str", "bytes", "Path"])
def test_file_reference_path_is_a_view(write_obj, value):
    mesh = tavrin.MeshFile(write_obj(CUBE))
    ref = mesh.collision_reference
    assert mesh.collision_reference is ref
    ref.path = value
    assert mesh.collision_reference.path == pathlib.Path("other.obj")
    assert isinstance(mesh.collision_reference.path, pathlib.Path)
    assert mesh.visual_reference.path != pathlib.Path("other.obj")


def test_file_reference_scale(write_obj):
    mesh = tavrin.MeshFile(write_obj(CUBE), 2.0)
    ref = mesh.visual_reference
    ref.scale = 0.1
    assert mesh.visual_reference.scale == f32(0.1)
    ref.scale = None
    assert mesh.visual_reference.scale is None
    with pytest.raises(TypeError):
        ref.scale = "big"
    assert mesh.collision_reference.scale == 2.0


def test_file_reference_keeps_mesh_file_alive(write_obj):
    path = write_obj(CUBE)
    ref = tavrin.MeshFile(path).collision_reference
    gc.collect()
    assert ref.path == path
    ref.path = "elsewhere.obj"
    assert ref.path == pathlib.Path("elsewhere.obj")


def test_file_reference_has_no_constructor():
    with pytest.raises(TypeError, match=r"tavrin\.FileReference: No constructor defined!$"):
        tavrin.FileReference()


def test_mesh_classes_not_picklable(write_obj):
    mesh = tavrin.MeshFile(write_obj(CUBE))
    for obj in (mesh, mesh.collision_reference):
        with pytest.raises(TypeError):
            pickle.dumps(obj)
