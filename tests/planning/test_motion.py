"""LinearApproximation, LinearSection, Motion and LinearMotion."""

import gc
import pickle

import pytest

import tavrin
from tavrin import (
    CartesianRegion,
    CartesianRegionBound,
    CartesianWaypoint,
    Frame,
    LinearApproximation,
    LinearMotion,
    LinearSection,
    Motion,
    MultiRobotPoint,
    Region,
    Waypoint,
)

START = [0.0] * 6
GOAL = [1.0] * 6
POSE = Frame.from_translation(0.3, 0.2, 0.1)
BOX = CartesianRegion(CartesianRegionBound(0.0, 0.0, 0.0), CartesianRegionBound(1.0, 1.0, 1.0))


@pytest.fixture
def robot():
    return tavrin.Robot.from_model("UniversalUR5e")


# ------------------------------------------------------------ LinearApproximation


def test_linear_approximation_members_and_numbers():
    assert list(LinearApproximation.__members__) == ["Always", "NearSingularity", "Never"]
    assert [int(v) for v in LinearApproximation.__members__.values()] == [2, 1, 0]
    assert LinearApproximation.NearSingularity.value == 1
    assert LinearApproximation.Always.__index__() == 2
    assert tavrin.Never is LinearApproximation.Never
    assert tavrin.Always is LinearApproximation.Always
    assert repr(LinearApproximation.Always) == "<LinearApproximation.Always: 2>"
    assert str(LinearApproximation.Never) == "LinearApproximation.Never"
    assert LinearApproximation(7).name == "???"
    assert LinearApproximation.__doc__.startswith(
        "//! Whether to approximate the Cartesian linear motion in joint space\n"
        "for singularity-free calculation."
    )
    assert "Members:" in LinearApproximation.__doc__


def test_linear_approximation_is_scoped_and_pickles():
    assert LinearApproximation.Never != 0
    assert LinearApproximation(0) == LinearApproximation.Never
    assert hash(LinearApproximation.Always) == 2
    with pytest.raises(TypeError):
        LinearApproximation.Never < LinearApproximation.Always  # noqa: B015
    restored = pickle.loads(pickle.dumps(LinearApproximation.NearSingularity))
    assert restored == LinearApproximation.NearSingularity


# ------------------------------------------------------------------ LinearSection


def test_linear_section_defaults_and_fields():
    section = LinearSection(POSE)
    assert section.speed == 1.0
    assert section.approximation == LinearApproximation.Never
    assert section.smooth_transition is True
    assert section.offset.translation == POSE.translation

    section = LinearSection(POSE, 0.5, LinearApproximation.Always, False)
    assert (section.speed, section.approximation, section.smooth_transition) == (
        0.5,
        LinearApproximation.Always,
        False,
    )
    assert LinearSection.Approximation is LinearApproximation


def test_linear_section_offset_is_a_view_and_approximation_a_value():
    section = LinearSection(Frame())
    offset = section.offset
    section.offset = POSE
    assert offset.translation == POSE.translation  # the view follows the field

    value = section.approximation
    section.approximation = LinearApproximation.Always
    assert value == LinearApproximation.Never


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((POSE,), {"approximation": 1}),
        ((POSE,), {"approximation": None}),
        ((None,), {}),
        ((POSE, "fast"), {}),
    ],
)
def test_linear_section_rejects_wrong_kinds(args, kwargs):
    with pytest.raises(TypeError):
        LinearSection(*args, **kwargs)


def test_linear_section_setter_rejects_integer_and_pickling_fails():
    section = LinearSection(POSE)
    with pytest.raises(TypeError):
        section.approximation = 2
    with pytest.raises(TypeError):
        pickle.dumps(section)


# ------------------------------------------------------------------------- Motion


def test_motion_initial_values():
    m = Motion(START, GOAL)
    assert m.name == ""
    assert m.robot is None
    assert m.ignore_collisions is False
    assert m.waypoints == []
    assert m.linear_retraction is None and m.linear_approach is None
    assert m.path_length_loss_weight == 0.1
    assert m.orientation_loss_weight == 0.0
    assert m.orientation_target == [0.0, 0.0, 1.0]
    assert m.cartesian_tcp_speed_cutoff is None
    assert m.initial_waypoints is None
    assert m.start == START and m.goal == GOAL


def test_motion_forms(robot):
    assert Motion("pick", START, GOAL).name == "pick"
    m = Motion(robot, START, GOAL)
    assert m.robot is robot and m.name == ""
    m = Motion("place", robot, START, GOAL)
    assert m.robot is robot and m.name == "place"
    m = Motion(None, START, GOAL)
    assert m.robot is None
    m = Motion("n", None, START, GOAL)
    assert m.robot is None and m.name == "n"
    assert type(robot).__name__ == "UniversalUR5e"
    assert type(Motion(robot, START, GOAL).robot) is type(robot)


@pytest.mark.parametrize(
    "point, kind",
    [
        ([0.0, 1.5, 3.0], list),
        ([0, 1, 2], list),
        ((0.5, 0.25), list),
        (Waypoint([0.1, 0.2]), Waypoint),
        (CartesianWaypoint(POSE), CartesianWaypoint),
        (POSE, CartesianWaypoint),
        (Region([0.0], [1.0]), Region),
        (BOX, CartesianRegion),
        ({}, MultiRobotPoint),
    ],
)
def test_motion_points_of_every_kind(point, kind):
    m = Motion(point, point)
    assert isinstance(m.start, kind) and isinstance(m.goal, kind)


@pytest.mark.parametrize("bad", [None, "abc", [1.0, "x"], 3.0])
def test_motion_rejects_what_is_no_point(bad):
    with pytest.raises(TypeError):
        Motion(bad, GOAL)
    m = Motion(START, GOAL)
    with pytest.raises(TypeError):
        m.start = bad


def test_motion_point_views():
    m = Motion(Waypoint([0.0, 0.0]), START)
    view = m.start
    assert m.start is view  # one view per stored value while it lives
    view.position = [0.5, 0.5]
    assert m.start.position == [0.5, 0.5]

    m.goal = [1.0, 2.0]
    joints = m.goal
    joints[0] = 9.0
    assert m.goal == [1.0, 2.0]

    source = Waypoint([3.0])
    m.start = source
    source.position = [4.0]
    assert m.start.position == [3.0]  # the motion keeps its own copy


def test_motion_views_keep_the_motion_alive():
    view = Motion(CartesianWaypoint(POSE), GOAL).start
    origin = Motion(Waypoint([0.0]), GOAL).start.origin
    gc.collect()
    assert view.position.translation == POSE.translation
    assert origin.translation == [0.0, 0.0, 0.0]


@pytest.mark.parametrize(
    "replacement",
    [
        Region([0.0] * 3, [1.0] * 3),
        [7.0, 8.0],
        {},
        BOX,
        Waypoint([5.0]),
    ],
)
def test_views_of_a_replaced_point_keep_the_former_value(replacement):
    m = Motion(CartesianWaypoint(POSE, [0.1, 0.2]), GOAL)
    view = m.start
    position = view.position  # a view into the view
    m.start = replacement
    gc.collect()
    assert isinstance(view, CartesianWaypoint)
    assert view.position.translation == POSE.translation
    assert position.translation == POSE.translation
    assert view.reference_config == [0.1, 0.2]
    view.reference_config = [9.0]  # changes only the detached former value
    kind = {list: list, dict: MultiRobotPoint}.get(type(replacement), type(replacement))
    assert type(m.start) is kind


def test_waypoints_lists():
    m = Motion(START, GOAL)
    m.waypoints.append([0.5] * 6)
    assert m.waypoints == []
    m.waypoints = m.waypoints + [[0.5] * 6, Waypoint([0.2] * 6)]
    items = m.waypoints
    assert items[0] == [0.5] * 6 and isinstance(items[1], Waypoint)
    items[1].position = [0.3] * 6
    assert m.waypoints[1].position == [0.3] * 6
    m.waypoints = (p for p in [[0, 1]])  # any iterable, items converted
    assert m.waypoints == [[0.0, 1.0]]
    m.waypoints = [[0.0]] * 5  # no limit on the length
    assert len(m.waypoints) == 5
    with pytest.raises(TypeError):
        m.waypoints = [Region()]
    with pytest.raises(TypeError):
        m.waypoints = "ab"


def test_views_of_replaced_lists_keep_their_items():
    m = Motion(START, GOAL)
    m.waypoints = [Waypoint([1.0]), Waypoint([2.0])]
    m.initial_waypoints = [Waypoint([3.0])]
    item, initial = m.waypoints[1], m.initial_waypoints[0]
    m.waypoints = []
    m.initial_waypoints = None
    gc.collect()
    assert item.position == [2.0] and initial.position == [3.0]
    assert m.waypoints == [] and m.initial_waypoints is None


def test_initial_waypoints():
    m = Motion(START, GOAL)
    m.initial_waypoints = []
    assert m.initial_waypoints == []
    m.initial_waypoints = [[1, 2], CartesianWaypoint(POSE)]
    first, second = m.initial_waypoints
    assert first == [1.0, 2.0] and isinstance(second, CartesianWaypoint)
    m.initial_waypoints = None
    assert m.initial_waypoints is None


@pytest.mark.parametrize("member", ["linear_retraction", "linear_approach"])
def test_linear_sections(member):
    m = Motion(START, GOAL)
    section = LinearSection(POSE)
    setattr(m, member, section)
    section.speed = 0.25
    assert getattr(m, member).speed == 1.0  # a copy was stored
    getattr(m, member).speed = 0.5
    assert getattr(m, member).speed == 0.5  # the view changes the stored section
    view = getattr(m, member)
    setattr(m, member, None)
    gc.collect()
    assert getattr(m, member) is None
    assert view.speed == 0.5 and view.offset.translation == POSE.translation
    with pytest.raises(TypeError):
        setattr(m, member, POSE)


def test_motion_scalar_members():
    m = Motion(START, GOAL)
    m.name = "named"
    m.ignore_collisions = True
    m.path_length_loss_weight = 0.5
    m.orientation_loss_weight = 2.0
    m.orientation_target = (1, 0, 0)
    m.cartesian_tcp_speed_cutoff = 0.3
    assert (m.name, m.ignore_collisions, m.path_length_loss_weight) == ("named", True, 0.5)
    assert m.orientation_loss_weight == 2.0
    assert m.orientation_target == [1.0, 0.0, 0.0]
    assert m.cartesian_tcp_speed_cutoff == 0.3
    m.cartesian_tcp_speed_cutoff = None
    assert m.cartesian_tcp_speed_cutoff is None
    for bad in ([1.0, 0.0], [1.0, 0.0, 0.0, 0.0]):
        with pytest.raises(TypeError):
            m.orientation_target = bad
    with pytest.raises(AttributeError):
        m.robot = None


@pytest.mark.parametrize(
    "start, goal",
    [
        (START, GOAL),
        (Waypoint([0.1, 0.2]), CartesianWaypoint(POSE)),
        (Region([0.0], [1.0]), BOX),
    ],
)
def test_motion_pickles_name_start_and_goal(robot, start, goal):
    m = Motion("pick", robot, start, goal)
    m.waypoints = [[0.5]]
    m.linear_approach = LinearSection(POSE)
    m.ignore_collisions = True
    m.orientation_target = [1.0, 0.0, 0.0]

    state = m.__getstate__()
    assert state[0] == "pick" and len(state) == 3
    if isinstance(start, Waypoint):
        state[1].position = [9.0]  # the state holds copies
        assert m.start.position == [0.1, 0.2]

    restored = pickle.loads(pickle.dumps(m))
    assert restored.name == "pick"
    assert type(restored.start) is type(m.start) and type(restored.goal) is type(m.goal)
    if isinstance(start, list):
        assert restored.start == start
    assert restored.robot is None and restored.waypoints == []
    assert restored.linear_approach is None and restored.ignore_collisions is False
    assert restored.orientation_target == [0.0, 0.0, 1.0]


@pytest.mark.parametrize(
    "state, error",
    [
        (("m", START), IndexError),
        (("m", "str", GOAL), RuntimeError),
        (("m", START, None), RuntimeError),
        ((1, START, GOAL), RuntimeError),
        (["m", START, GOAL], TypeError),
        (None, TypeError),
    ],
)
def test_motion_restore_errors(state, error):
    fresh = Motion.__new__(Motion)
    with pytest.raises(error):
        fresh.__setstate__(state)
    fresh.__setstate__(("ok", START, GOAL))  # a failed restore left nothing behind
    assert fresh.name == "ok" and fresh.start == START

    existing = Motion("kept", START, GOAL)
    try:
        existing.__setstate__(state)
    except (IndexError, RuntimeError, TypeError):
        pass
    assert existing.name == "kept" and existing.start == START and existing.goal == GOAL


def test_motion_with_a_multi_robot_point_does_not_pickle():
    with pytest.raises(TypeError):
        pickle.dumps(Motion({}, GOAL))  # a MultiRobotPoint has no pickled state


def test_restore_ignores_extra_items():
    fresh = Motion.__new__(Motion)
    fresh.__setstate__(("m", START, GOAL, "extra"))
    assert fresh.goal == GOAL


def test_motion_documentation():
    assert Motion.__doc__.startswith(
        "//! Represents a request for a collision-free point-to-point motion. !"
    )
    init = Motion.__init__.__doc__
    assert "Construct a Motion with a name, robot, start and goal point." in init
    assert "The start point of the motion." in init
    assert Motion.waypoints.__doc__.startswith(
        "//! Intermediate waypoints that the motion passes through exactly."
    )


# ------------------------------------------------------------------- LinearMotion


def test_linear_motion_initial_values_and_forms(robot):
    m = LinearMotion(START, GOAL)
    assert (m.name, m.robot, m.ignore_collisions) == ("", None, True)
    assert m.approximation == LinearApproximation.Never
    assert Motion(START, GOAL).ignore_collisions is False
    assert LinearMotion("lin", START, GOAL).name == "lin"
    assert LinearMotion(robot, START, GOAL).robot is robot
    named = LinearMotion("lin", robot, CartesianWaypoint(POSE), POSE)
    assert named.robot is robot and isinstance(named.goal, CartesianWaypoint)
    assert LinearMotion(None, START, GOAL).robot is None


@pytest.mark.parametrize("region", [Region([0.0], [1.0]), BOX])
def test_linear_motion_takes_exact_points_only(region):
    with pytest.raises(TypeError):
        LinearMotion(region, GOAL)
    m = LinearMotion(START, GOAL)
    with pytest.raises(TypeError):
        m.goal = region


def test_linear_motion_members():
    m = LinearMotion(Waypoint([0.0]), GOAL)
    view = m.start
    view.position = [0.7]
    assert m.start.position == [0.7]
    m.start = {}
    assert isinstance(m.start, MultiRobotPoint) and view.position == [0.7]
    m.approximation = LinearApproximation.Always
    assert m.approximation == tavrin.Always
    for bad in (2, None):
        with pytest.raises(TypeError):
            m.approximation = bad
    m.ignore_collisions = False
    assert m.ignore_collisions is False
    with pytest.raises(AttributeError):
        m.robot = None
    with pytest.raises(TypeError):
        pickle.dumps(m)
