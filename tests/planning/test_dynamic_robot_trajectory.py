"""DynamicRobotTrajectory: a copied trajectory, a shared robot, a time offset."""

import json

import pytest

import tavrin
from tavrin import DynamicRobotTrajectory, Trajectory


def two_steps(dof=6):
    zeros = [[0.0] * dof, [0.0] * dof]
    return Trajectory.from_json(json.dumps({
        "version": 1, "id": "", "motion": "", "degrees_of_freedom": dof, "duration": 0.1,
        "times": [0.0, 0.1], "positions": zeros, "velocities": zeros, "accelerations": zeros,
    }))


@pytest.fixture
def robot():
    return tavrin.robots.UniversalUR5e()


def test_defaults_copy_and_sharing(robot):
    source = Trajectory(6)
    entry = DynamicRobotTrajectory(source, robot)
    assert entry.time_offset == 0.0
    assert entry.robot is robot
    # The entry holds a copy: later changes of the argument do not reach it.
    source.id = "changed"
    assert entry.trajectory.id == ""
    replacement = Trajectory(6)
    entry.trajectory = replacement
    replacement.id = "changed again"
    assert entry.trajectory.id == ""


def test_trajectory_is_a_view(robot):
    entry = DynamicRobotTrajectory(Trajectory(6), robot, 1.5)
    view = entry.trajectory
    view.id = "through the view"
    view.append(two_steps())
    assert entry.trajectory.id == "through the view"
    assert len(entry.trajectory) == 2
    del entry
    # The view keeps its entry alive.
    assert view.id == "through the view"


def test_time_offset_and_read_only_robot(robot):
    entry = DynamicRobotTrajectory(Trajectory(6), robot, time_offset=2)
    assert entry.time_offset == 2.0 and isinstance(entry.time_offset, float)
    entry.time_offset = 3
    assert entry.time_offset == 3.0
    with pytest.raises(AttributeError):
        entry.robot = robot
    assert DynamicRobotTrajectory(Trajectory(6), None).robot is None
