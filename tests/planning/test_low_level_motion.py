"""LowLevelMotion: construction, nested enumerations, views and copies."""

import pickle

import pytest

import tavrin
from tavrin import LowLevelMotion

ENUMS = [
    (LowLevelMotion.ControlInterface, [("Position", 0), ("Velocity", 1)]),
    (LowLevelMotion.Synchronization, [("Phase", 0), ("Time", 1), ("TimeIfNecessary", 2), ("None", 3)]),
    (LowLevelMotion.DurationDiscretization, [("Continuous", 0), ("Discrete", 1)]),
]


def test_defaults():
    motion = LowLevelMotion()
    assert motion.name == ""
    assert motion.robot is None
    assert motion.intermediate_positions == []
    assert motion.minimum_duration is None
    assert motion.control_interface == LowLevelMotion.Position
    assert motion.synchronization == LowLevelMotion.Phase
    assert motion.duration_discretization == LowLevelMotion.Continuous
    assert motion.start.position == [] and motion.goal.position == []


def test_constructors():
    assert LowLevelMotion("reach").name == "reach"
    assert LowLevelMotion(None).robot is None  # the robot form, in the conversion pass
    robot = tavrin.robots.FrankaPanda()
    motion = LowLevelMotion("reach", robot)
    assert motion.name == "reach" and motion.robot is robot
    assert LowLevelMotion(robot).robot is robot
    with pytest.raises(TypeError):
        LowLevelMotion(1.0)


@pytest.mark.parametrize("enum, members", ENUMS)
def test_enumerations(enum, members):
    assert list(enum.__members__) == [name for name, _ in members]
    for name, number in members:
        member = enum.__members__[name]
        assert getattr(LowLevelMotion, name) is member  # exported into the class
        assert getattr(enum, name) is member
        assert int(member) == number and member.value == number
        assert member == number and member == float(number) and member != None  # noqa: E711
        assert repr(member) == f"<{enum.__name__}.{name}: {number}>"
        assert str(member) == f"{enum.__name__}.{name}"
        assert pickle.loads(pickle.dumps(member)) == member
    assert enum(99).name == "???"
    assert enum.__doc__.startswith("//! The ")
    assert "\n\nMembers:\n\n  " + members[0][0] + " : < " in enum.__doc__


def test_enumeration_properties():
    motion = LowLevelMotion()
    motion.synchronization = LowLevelMotion.Synchronization.Time
    assert motion.synchronization == LowLevelMotion.Time
    motion.synchronization = getattr(LowLevelMotion, "None")
    assert motion.synchronization == 3
    motion.control_interface = LowLevelMotion.Velocity
    motion.duration_discretization = LowLevelMotion.Discrete
    assert (motion.control_interface, motion.duration_discretization) == (1, 1)
    for name in ("synchronization", "control_interface", "duration_discretization"):
        with pytest.raises(TypeError):
            setattr(motion, name, 1)
    with pytest.raises(TypeError):
        motion.synchronization = LowLevelMotion.Velocity  # another enumeration
    motion.synchronization = LowLevelMotion.Synchronization(7)  # stored unchanged
    assert int(motion.synchronization) == 7


def test_start_and_goal_are_views():
    motion = LowLevelMotion()
    start = motion.start
    start.position = [0.1, 0.2]
    assert motion.start.position == [0.1, 0.2]
    goal = motion.goal
    del motion
    assert goal.position == []  # the view keeps its motion alive
    motion = LowLevelMotion()
    motion.goal = [1.0, 2.0]  # through the waypoint conversion
    assert motion.goal.position == [1.0, 2.0]
    with pytest.raises(TypeError):
        motion.goal = [1, 2]
    motion.start = tavrin.Waypoint([3.0])
    assert motion.start.position == [3.0]


def test_intermediate_positions_and_minimum_duration():
    motion = LowLevelMotion()
    motion.intermediate_positions = [[0.0, 1.0], [2.0]]  # stored unchanged
    positions = motion.intermediate_positions
    positions[0].append(5.0)
    positions.append([9.0])
    assert motion.intermediate_positions == [[0.0, 1.0], [2.0]]
    motion.intermediate_positions = ((1.0,),)
    assert motion.intermediate_positions == [[1.0]]
    motion.minimum_duration = 0.5
    assert motion.minimum_duration == 0.5
    motion.minimum_duration = None
    assert motion.minimum_duration is None
    motion.minimum_duration = -1.0  # left to the planner
    assert motion.minimum_duration == -1.0
