"""LinearPath, CircularPath and Path: construction, sharing and geometry."""

import math
import pickle

import pytest

import tavrin
from tavrin import CircularPath, Frame, LinearPath, Path

A = Frame.from_translation(0.0, 0.0, 0.0)
B = Frame.from_euler(1.0, 2.0, 2.0, 0.0, 0.0, 1.0)


def close(a, b, tol=1e-9):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def same_pose(f, g, tol=1e-9):
    return f.translational_distance(g) <= tol and f.angular_distance(g) <= tol


def distance(p, q):
    return math.dist(p, q)


# ----------------------------------------------------------------- LinearPath


def test_linear_path_length_midpoint_and_ends():
    path = Path(LinearPath(A, B))
    assert path.length == pytest.approx(3.0)
    assert same_pose(path.position(0.0), A)
    assert same_pose(path.position(path.length), B)
    middle = path.position(1.5)
    assert close(middle.translation, [0.5, 1.0, 1.0])
    assert same_pose(middle, A.interpolate(0.5, B))


def test_linear_path_members_are_views():
    lp = LinearPath(A, B)
    start = lp.start
    lp.start = Frame.from_translation(0.0, 0.0, 1.0)
    assert close(start.translation, [0.0, 0.0, 1.0])
    assert LinearPath.__init__.__doc__.count("The starting pose of the linear path.") == 1


def test_path_shares_its_segment():
    lp = LinearPath(A, B)
    path = Path(lp)
    assert path.segments[0] is lp
    lp.goal = Frame.from_translation(4.0, 0.0, 0.0)
    assert path.length == pytest.approx(3.0)  # stored when built
    assert close(path.position(4.0).translation, [4.0, 0.0, 0.0])  # evaluated on the segment
    assert Path().segments == [] and Path().length == 0.0


# --------------------------------------------------------------- CircularPath


@pytest.mark.parametrize("keep", [True, False])
@pytest.mark.parametrize("theta", [math.pi / 2, -math.pi, 2 * math.pi])
def test_circular_path_points_lie_on_the_circle(keep, theta):
    center, normal = [1.0, 1.0, 0.5], [0.0, 0.0, 2.0]
    start = Frame.from_euler(3.0, 1.0, 0.5, 0.3, 0.0, 0.0)  # radius 2 about the z axis
    path = Path(CircularPath(start, theta, center, normal, keep))
    assert path.length == pytest.approx(2.0 * abs(theta))
    for i in range(9):
        pose = path.position(path.length * i / 8)
        x, y, z = pose.translation
        assert math.hypot(x - 1.0, y - 1.0) == pytest.approx(2.0)
        assert z == pytest.approx(0.5)
        turned = pose.angular_distance(start)
        if keep:
            angle = theta * i / 8
            assert turned == pytest.approx(abs((angle + math.pi) % (2 * math.pi) - math.pi), abs=1e-9)
        else:
            assert turned == pytest.approx(0.0, abs=1e-12)
    assert same_pose(path.position(0.0), start)


def test_circular_path_turns_counter_clockwise_about_its_normal():
    path = Path(CircularPath(Frame.from_translation(1.0, 0.0, 0.0), math.pi / 2, [0, 0, 0], [0, 0, 1]))
    assert close(path.position(path.length).translation, [0.0, 1.0, 0.0])


def test_circular_path_from_start_and_goal():
    start = Frame.from_translation(1.0, 0.0, 0.0)
    goal = Frame.from_translation(0.0, 1.0, 0.0)
    arc = CircularPath(start, goal, [0.0, 0.0, 0.0], False)
    assert arc.theta == pytest.approx(math.pi / 2)
    assert close(arc.normal, [0.0, 0.0, 1.0])
    assert arc.keep_tool_to_surface_orientation is False
    path = Path(arc)
    assert path.length == pytest.approx(math.pi / 2)
    assert close(path.position(path.length).translation, goal.translation)


def test_circular_path_members():
    arc = CircularPath(A * Frame.from_translation(1.0, 0.0, 0.0), 1.0, [0, 0, 0], [0, 0, 1])
    assert arc.keep_tool_to_surface_orientation is True
    arc.center = (0.5, 0, 0)
    arc.theta = 2.0
    assert arc.center == [0.5, 0.0, 0.0] and arc.theta == 2.0
    center = arc.center
    center[0] = 7.0
    assert arc.center == [0.5, 0.0, 0.0]
    for bad in ([0.0, 0.0], [0.0, 0.0, 0.0, 0.0]):
        with pytest.raises(TypeError):
            arc.center = bad
        with pytest.raises(TypeError):
            arc.normal = bad


# --------------------------------------------------------------------- errors


@pytest.mark.parametrize(
    "make",
    [
        lambda: LinearPath(B, B),
        lambda: CircularPath(Frame.from_translation(1, 0, 0), 1.0, [0, 0, 0], [0, 0, 0]),
        lambda: CircularPath(Frame.from_translation(0, 0, 1), 1.0, [0, 0, 0], [0, 0, 1]),
        lambda: CircularPath(Frame.from_translation(1, 0, 0), math.nan, [0, 0, 0], [0, 0, 1]),
        lambda: CircularPath(Frame.from_translation(1, 0, 0), Frame.from_translation(2, 0, 0), [0, 0, 0]),
        lambda: CircularPath(Frame.from_translation(1, 0, 0), Frame.from_translation(-1, 0, 0), [0, 0, 0]),
        lambda: Path.from_waypoints([A]),
        lambda: Path.from_waypoints([]),
        lambda: Path.from_waypoints([A, B], -0.1),
        lambda: Path.from_waypoints([A, B, B]),
        lambda: Path(LinearPath(A, B)).position(3.0001),
        lambda: Path(LinearPath(A, B)).position(-0.001),
        lambda: Path(LinearPath(A, B)).position(math.nan),
        lambda: Path().position(0.0),
        lambda: Path(LinearPath(A, B)).sample_positions(0.0, 0.1),
        lambda: Path(LinearPath(A, B)).sample_positions(1.0, -0.1),
    ],
)
def test_degenerate_input_is_a_tavrin_error(make):
    with pytest.raises(tavrin.TavrinError):
        make()


def test_segment_made_degenerate_later_fails_instead_of_giving_nan():
    lp = LinearPath(A, B)
    path = Path(lp)
    lp.goal = A
    with pytest.raises(tavrin.TavrinError):
        path.position(0.0)
    arc = CircularPath(Frame.from_translation(1, 0, 0), 1.0, [0, 0, 0], [0, 0, 1])
    circle = Path(arc)
    arc.normal = [0, 0, 0]
    with pytest.raises(tavrin.TavrinError):
        circle.position(0.5)


@pytest.mark.parametrize(
    "call",
    [
        lambda: LinearPath(None, B),
        lambda: CircularPath(A, 1.0, [0, 0], [0, 0, 1]),
        lambda: CircularPath(A, 1.0, [0, 0, 0], [0, 0, 1, 0]),
        lambda: Path(None),
        lambda: Path(A),
        lambda: Path.from_waypoints([A, None]),
        lambda: Path.from_waypoints("ab"),
        lambda: Path(LinearPath(A, B)) + 1,
    ],
)
def test_wrong_kinds_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "value",
    [
        LinearPath(A, B),
        CircularPath(Frame.from_translation(1, 0, 0), 1.0, [0, 0, 0], [0, 0, 1]),
        Path(),
    ],
)
def test_paths_do_not_pickle(value):
    with pytest.raises(TypeError):
        pickle.dumps(value)


# --------------------------------------------------------------- concatenation


def test_addition_and_in_place_extension():
    lp = LinearPath(A, B)
    cp = CircularPath(B, math.pi, [0.0, 2.0, 2.0], [0, 0, 1])
    p = Path(lp)
    q = p + Path(cp)
    assert len(q.segments) == 2 and len(p.segments) == 1
    assert q.length == pytest.approx(3.0 + math.pi)
    assert q.segments[0] is lp and q.segments[1] is cp
    r = Path(lp) + lp  # converted implicitly
    assert len(r.segments) == 2
    same = p
    p += cp
    assert p is same and len(p.segments) == 2
    p += p
    assert len(p.segments) == 4 and p.length == pytest.approx(2 * q.length)


def test_segments_list_is_new_on_each_read():
    p = Path(LinearPath(A, B))
    p.segments.append(LinearPath(B, A))
    assert len(p.segments) == 1


# ------------------------------------------------------------- from_waypoints

CORNERS = [
    Frame.from_translation(0.0, 0.0, 0.0),
    Frame.from_euler(1.0, 0.0, 0.0, 0.0, 0.0, 0.5),
    Frame.from_euler(1.0, 1.0, 0.0, 0.3, 0.0, 0.5),
    Frame.from_euler(2.0, 1.0, 0.5, 0.3, 0.2, 0.0),
]


def _positions(path, count):
    return [path.position(path.length * i / count) for i in range(count + 1)]


def test_unblended_path_passes_every_waypoint():
    poses = CORNERS
    path = Path.from_waypoints(poses)
    assert [type(s) for s in path.segments] == [LinearPath] * 3
    lengths = [a.translational_distance(b) for a, b in zip(poses, poses[1:])]
    assert path.length == pytest.approx(sum(lengths))
    s = 0.0
    for pose, step in zip(poses, [0.0] + lengths):
        s += step
        assert same_pose(path.position(min(s, path.length)), pose)


@pytest.mark.parametrize("radius", [0.1, 0.3, 5.0])
@pytest.mark.parametrize("keep", [True, False])
def test_blended_path_geometry(radius, keep):
    poses = CORNERS
    path = Path.from_waypoints(poses, radius, keep)
    kinds = [type(s) for s in path.segments]
    assert kinds.count(CircularPath) == 2
    assert path.length == pytest.approx(
        sum(Path(s).length for s in path.segments)
    )
    assert same_pose(path.position(0.0), poses[0])
    assert same_pose(path.position(path.length), poses[-1])

    # Tangent continuity at every join: the direction of travel just before
    # and just after each segment boundary agrees.
    s = 0.0
    eps = 1e-6
    for segment in path.segments[:-1]:
        s += Path(segment).length
        before = [b - a for a, b in zip(path.position(s - eps).translation, path.position(s).translation)]
        after = [b - a for a, b in zip(path.position(s).translation, path.position(s + eps).translation)]
        assert close([x / eps for x in before], [x / eps for x in after], tol=1e-4)

    # Position and orientation are continuous everywhere.
    samples = _positions(path, 400)
    step = path.length / 400
    for f, g in zip(samples, samples[1:]):
        assert f.translational_distance(g) <= step * (1 + 1e-6)
        assert f.angular_distance(g) <= 0.1


@pytest.mark.parametrize(
    "corner, radius",
    [
        ((1.0, 0.2, 0.0), 10.0),  # right angle: the arc is the longer part
        ((0.0, 0.2, 0.0), 10.0),  # sharp corner: the replaced part is the longer
        ((1.3, 0.2, 0.0), 10.0),  # shallow corner
        ((1.0, 0.2, 0.0), 0.01),  # small radius: kept as given
    ],
)
def test_blend_is_never_longer_than_half_of_a_neighbouring_piece(corner, radius):
    poses = [Frame.from_translation(0, 0, 0), Frame.from_translation(1, 0, 0), Frame.from_translation(*corner)]
    shorter = min(1.0, poses[1].translational_distance(poses[2]))
    first, arc, last = Path.from_waypoints(poses, radius).segments
    assert isinstance(arc, CircularPath)
    replaced = (1.0 - first.goal.translation[0], last.start.translational_distance(poses[1]))
    arc_length = Path(arc).length
    assert replaced[0] == pytest.approx(replaced[1])
    assert max(arc_length, replaced[0]) <= shorter / 2 * (1 + 1e-12)
    if radius == 0.01:
        assert arc.center != [0.0] * 3 and arc_length == pytest.approx(0.01 * arc.theta)
    else:
        assert max(arc_length, replaced[0]) == pytest.approx(shorter / 2)
    assert close(last.goal.translation, poses[2].translation)


@pytest.mark.parametrize("radius", [None, 0.0])
def test_no_blend_without_radius(radius):
    path = Path.from_waypoints(CORNERS[:3], radius)
    assert [type(s) for s in path.segments] == [LinearPath, LinearPath]


def test_straight_and_reversing_corners_get_no_blend():
    straight = [Frame.from_translation(x, 0, 0) for x in (0.0, 1.0, 2.0)]
    back = [Frame.from_translation(x, 0, 0) for x in (0.0, 1.0, 0.5)]
    for poses in (straight, back):
        path = Path.from_waypoints(poses, 0.2)
        assert [type(s) for s in path.segments] == [LinearPath, LinearPath]
        assert same_pose(path.position(path.length), poses[-1])


def test_from_waypoints_accepts_iterables_of_frames():
    path = Path.from_waypoints(f for f in CORNERS[:2])
    assert path.length == pytest.approx(CORNERS[0].translational_distance(CORNERS[1]))


# ------------------------------------------------------------------- sampling


def test_sample_positions_step_and_end():
    path = Path(LinearPath(A, Frame.from_translation(1.0, 0.0, 0.0)))
    samples = path.sample_positions(0.5, 0.3)  # 0.15 m apart
    xs = [f.translation[0] for f in samples]
    assert xs[:7] == pytest.approx([0.15 * k for k in range(7)])
    assert xs[-1] == pytest.approx(1.0) and len(xs) == 8
    samples[0] = None
    first = path.sample_positions(0.5, 0.3)[0]
    assert isinstance(first, Frame)
    assert Path().sample_positions(1.0, 0.1) == []


def test_samples_of_a_path_of_several_segments_follow_the_arc_length():
    path = Path.from_waypoints(CORNERS, 0.2)
    samples = path.sample_positions(0.3, 0.1)
    step = 0.03
    assert len(samples) == math.floor(path.length / step) + 1 + (path.length % step > 1e-12)
    for k, sample in enumerate(samples[:-1]):
        assert same_pose(sample, path.position(k * step), tol=1e-12)
    assert same_pose(samples[-1], CORNERS[-1])
