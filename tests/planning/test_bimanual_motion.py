"""MultiRobotLinearSection and BimanualMotion."""

import gc
import pickle
import types

import pytest

import tavrin
from tavrin import (
    BimanualMotion,
    Frame,
    LinearSection,
    MultiRobotLinearSection,
    MultiRobotPoint,
    robots,
)

POSE = Frame.from_translation(0.0, 0.0, 0.1)


@pytest.fixture
def arms():
    left, right = robots.UniversalUR5e(), robots.FrankaPanda()
    left.name, right.name = "left", "right"
    return left, right


@pytest.fixture
def points(arms):
    left, right = arms
    return MultiRobotPoint({left: [0.0] * 6}), MultiRobotPoint({right: [0.0] * 7})


# --------------------------------------------------------- MultiRobotLinearSection


@pytest.mark.parametrize(
    "make",
    [
        lambda a, b: {a: LinearSection(POSE), b: LinearSection(POSE)},
        lambda a, b: {a: LinearSection(POSE)},
        lambda a, b: {},
        lambda a, b: types.MappingProxyType({a: LinearSection(POSE)}),
    ],
)
def test_sections_from_mappings(arms, make):
    assert isinstance(MultiRobotLinearSection(make(*arms)), MultiRobotLinearSection)


@pytest.mark.parametrize(
    "mapping",
    [
        lambda a: {a: POSE},
        lambda a: {"left": LinearSection(POSE)},
        lambda a: {None: LinearSection(POSE)},
        lambda a: [(a, LinearSection(POSE))],
    ],
)
def test_sections_reject_what_is_no_robot_to_section_map(arms, mapping):
    with pytest.raises(TypeError):
        MultiRobotLinearSection(mapping(arms[0]))


def test_entries_are_keyed_by_robot_name():
    hooks = pytest.importorskip("_tavrin_testhooks")
    a, b = robots.UniversalUR5e(), robots.FrankaPanda()
    a.name = b.name = "twin"
    for mapping in ({a: LinearSection(POSE, 0.1), b: LinearSection(POSE, 0.2)},
                    {b: LinearSection(POSE, 0.2), a: LinearSection(POSE, 0.1)}):
        entries = hooks.linear_sections(MultiRobotLinearSection(mapping))
        assert list(entries) == ["twin"]
        lowest = min((a, b), key=hooks.robot_address)  # kept by robot order, not mapping order
        assert entries["twin"][0] == (0.1 if lowest is a else 0.2)
    b.name = "apart"
    entries = hooks.linear_sections(MultiRobotLinearSection({a: LinearSection(POSE, 0.1, smooth_transition=False),
                                                             b: LinearSection(POSE, 0.2)}))
    assert entries == {"apart": (0.2, True), "twin": (0.1, False)}


def test_sections_have_nothing_else():
    sections = MultiRobotLinearSection({})
    with pytest.raises(TypeError):
        pickle.dumps(sections)
    assert sections != MultiRobotLinearSection({})
    assert MultiRobotLinearSection.__doc__.startswith("//! Represents a mapping of robot arms")


# ------------------------------------------------------------------ BimanualMotion


def test_forms_and_initial_values(arms, points):
    left, right = arms
    start, goal = points
    m = BimanualMotion(left, right, start, goal)
    assert m.name == "" and isinstance(m.robot, robots.DualArm)
    assert m.robot.left is left and m.robot.right is right
    assert m.robot is m.robot
    assert m.is_coordinated is False and m.leader_arm is None
    assert m.waypoints == [] and m.linear_retraction is None and m.linear_approach is None
    assert m.path_length_loss_weight == pytest.approx(0.1)

    m = BimanualMotion("both", left, right, start, goal)
    assert m.name == "both"
    dual = robots.DualArm(left, right)
    m = BimanualMotion(dual, start, goal)
    assert m.robot is dual and m.name == ""
    m = BimanualMotion("d", dual, {left: [0.0] * 6}, {})
    assert m.robot is dual and isinstance(m.start, MultiRobotPoint)


def test_none_points_match_no_form(arms, points):
    left, right = arms
    with pytest.raises(TypeError):
        BimanualMotion(left, right, None, points[1])
    with pytest.raises(TypeError):
        BimanualMotion(robots.DualArm(left, right), points[0], None)


def test_empty_arm_is_the_core_s_error(arms, points):
    with pytest.raises(tavrin.TavrinError):
        BimanualMotion(None, arms[1], *points)


def test_members(arms, points):
    left, right = arms
    m = BimanualMotion(left, right, *points)
    m.name = "renamed"
    m.is_coordinated = True
    m.leader_arm = right
    m.path_length_loss_weight = 0.7
    assert (m.name, m.is_coordinated, m.path_length_loss_weight) == ("renamed", True, 0.7)
    assert m.leader_arm is right
    m.leader_arm = None
    assert m.leader_arm is None
    m.start = {right: [1.0] * 7}
    assert isinstance(m.start, MultiRobotPoint)
    with pytest.raises(TypeError):
        m.goal = None
    with pytest.raises(AttributeError):
        m.robot = None
    with pytest.raises(TypeError):
        pickle.dumps(m)


@pytest.mark.parametrize("member", ["linear_retraction", "linear_approach"])
def test_sections_of_a_motion(arms, points, member):
    left, right = arms
    m = BimanualMotion(left, right, *points)
    setattr(m, member, {left: LinearSection(POSE), right: LinearSection(POSE)})
    view = getattr(m, member)
    assert isinstance(view, MultiRobotLinearSection)
    hooks = pytest.importorskip("_tavrin_testhooks")
    assert hooks.linear_sections(view) == {"left": (1.0, True), "right": (1.0, True)}
    assert getattr(m, member) is view
    setattr(m, member, MultiRobotLinearSection({}))
    setattr(m, member, None)
    gc.collect()
    assert getattr(m, member) is None
    assert hooks.linear_sections(view) == {"left": (1.0, True), "right": (1.0, True)}  # former value
    with pytest.raises(TypeError):
        setattr(m, member, {left: POSE})
    with pytest.raises(TypeError):
        setattr(m, member, {None: LinearSection(POSE)})


def test_waypoints(arms, points):
    left, right = arms
    m = BimanualMotion(left, right, *points)
    first = m.waypoints
    first.append(points[0])
    assert m.waypoints == [] and m.waypoints is not first
    m.waypoints = [{left: [0.0] * 6}] * 5
    items = m.waypoints
    assert len(items) == 5 and all(isinstance(p, MultiRobotPoint) for p in items)
    m.waypoints = []
    gc.collect()
    assert isinstance(items[4], MultiRobotPoint)  # former items stay readable
    with pytest.raises(TypeError):
        m.waypoints = [[0.0] * 6]


def test_documentation():
    doc = BimanualMotion.__init__.__doc__
    assert "Construct a BimanualMotion with left and right robot arms, start\nand goal point." in doc
    assert BimanualMotion.waypoints.__doc__.startswith("//! Intermediate waypoints for both arms")
