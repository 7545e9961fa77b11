"""PathFollowingMotion: a path, a velocity and planning settings."""

import gc
import pickle

import pytest

from tavrin import CircularPath, Frame, LinearPath, Path, PathFollowingMotion, robots

A = Frame.from_translation(0.0, 0.0, 0.0)
B = Frame.from_translation(0.0, 0.0, 1.0)


@pytest.fixture
def path():
    return Path(LinearPath(A, B))


def test_initial_values(path):
    m = PathFollowingMotion(path)
    assert (m.name, m.robot, m.velocity, m.feasible_velocity) == ("", None, 50.0, 50.0)
    assert m.soft_failure is True and m.check_collision is True
    assert m.reference_config is None and m.robot_arm() is None
    m = PathFollowingMotion("weld", path, 0.25)
    assert m.name == "weld" and m.velocity == 0.25 and m.feasible_velocity == 0.25
    m.velocity = 0.5
    assert m.feasible_velocity == 0.25


def test_forms_with_robot(path):
    arm = robots.UniversalUR5e()
    m = PathFollowingMotion(arm, path)
    assert m.robot is arm and m.name == "" and m.velocity == 50.0
    m = PathFollowingMotion("glue", arm, path, 0.1)
    assert m.robot is arm and m.name == "glue" and m.velocity == 0.1
    assert PathFollowingMotion(None, path).robot is None
    assert m.robot_arm() is arm


def test_robot_and_robot_arm(path):
    m = PathFollowingMotion(path)
    arm = robots.FrankaPanda()
    m.robot = arm
    assert m.robot_arm() is arm
    dual = robots.DualArm(robots.UniversalUR5e(), robots.FrankaPanda())
    m.robot = dual
    assert m.robot is dual and m.robot_arm() is None
    m.robot = None
    assert m.robot is None


@pytest.mark.parametrize(
    "segment",
    [LinearPath(A, B), CircularPath(Frame.from_translation(1, 0, 0), 1.0, [0, 0, 0], [0, 0, 1])],
)
def test_segments_convert_to_paths(segment):
    m = PathFollowingMotion(segment)
    assert m.path.segments[0] is segment
    m.path = Path()
    m.path = segment
    assert m.path.segments == [segment]
    with pytest.raises(TypeError):
        PathFollowingMotion(None)


def test_path_is_a_view_and_assignment_copies_the_segment_list(path):
    m = PathFollowingMotion(path)
    view = m.path
    view += LinearPath(B, A)
    assert len(m.path.segments) == 2
    assert len(path.segments) == 1

    other = Path(LinearPath(A, B))
    m.path = other
    other += LinearPath(B, A)
    assert len(m.path.segments) == 1
    assert m.path.segments[0] is other.segments[0]

    view = PathFollowingMotion(path).path
    gc.collect()
    assert view.length == pytest.approx(1.0)


def test_settings(path):
    m = PathFollowingMotion(path)
    m.soft_failure = False
    m.check_collision = False
    m.feasible_velocity = 0.3
    m.reference_config = []
    assert (m.soft_failure, m.check_collision, m.feasible_velocity) == (False, False, 0.3)
    assert m.reference_config == []
    m.reference_config = [0, 1.5]
    assert m.reference_config == [0.0, 1.5]
    m.reference_config = None
    assert m.reference_config is None
    with pytest.raises(TypeError):
        m.velocity = "fast"
    with pytest.raises(TypeError):
        pickle.dumps(m)


def test_documentation():
    doc = PathFollowingMotion.__init__.__doc__
    assert "Construct a PathFollowingMotion with a name, robot, path type, and\noptional velocity." in doc
    assert "The desired velocity of the end-effector [m/s]. If not provided," in doc
    assert PathFollowingMotion.__doc__.startswith(
        "//! Represents a request for a Cartesian-space motion to be followed\nby the end-effector."
    )
