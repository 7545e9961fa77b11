"""PathCommand and its segments: conversion from a trajectory, lengths, views, text form."""

import gc
import math

import pytest

import tavrin
from tavrin import PathCommand, TavrinError, Trajectory


def trajectory(positions, dt=0.01):
    t = Trajectory.__new__(Trajectory)
    n = len(positions)
    dof = len(positions[0]) if positions else 0
    zeros = [[0.0] * dof for _ in range(n)]
    t.__setstate__((dof, "", "", dt * (n - 1) if n else 0.0, [dt * i for i in range(n)],
                    positions, zeros, zeros))
    return t


def arc(n=201):
    """A quarter circle in a 2-joint space, sampled densely."""
    return [[math.cos(0.5 * math.pi * i / (n - 1)), math.sin(0.5 * math.pi * i / (n - 1))]
            for i in range(n)]


def deviation(p, a, b):
    """Per-joint distance of p from the closest point of segment a-b (plain metric)."""
    d = [bj - aj for aj, bj in zip(a, b)]
    dd = sum(x * x for x in d)
    s = 0.0 if dd == 0 else max(0.0, min(1.0, sum((pj - aj) * dj for pj, aj, dj in zip(p, a, d)) / dd))
    return [abs(pj - aj - s * dj) for pj, aj, dj in zip(p, a, d)]


@pytest.mark.parametrize("tolerance", [0.1, 0.01, 0.001])
def test_from_trajectory_keeps_every_sample_near_its_segment(tolerance):
    samples = arc()
    command = PathCommand.from_trajectory(trajectory(samples), [tolerance, tolerance])
    goals = [command.start] + [s.goal for s in command.segments]
    assert goals[0] == samples[0] and goals[-1] == samples[-1]
    # Each sample lies near the segment between the kept goals around it.
    kept = [samples.index(g) for g in goals]
    for a, b in zip(kept, kept[1:]):
        for k in range(a, b + 1):
            assert max(deviation(samples[k], samples[a], samples[b])) <= tolerance * (1 + 1e-9)
    assert len(command.segments) < len(samples) - 1
    assert all((s.blending, s.max_speed, s.is_cartesian_linear) == (0.0, 1.0, False)
               for s in command.segments)


def test_from_trajectory_of_a_straight_line_needs_one_segment():
    command = PathCommand.from_trajectory(trajectory([[i * 0.1, -i * 0.2] for i in range(11)]), [1e-6, 1e-6])
    assert command.start == [0.0, 0.0]
    assert [s.goal for s in command.segments] == [pytest.approx([1.0, -2.0])]
    single = PathCommand.from_trajectory(trajectory([[0.5, 0.5]]), [0.1, 0.1])
    assert single.start == [0.5, 0.5] and single.segments == []


@pytest.mark.parametrize("traj, max_distance", [
    (trajectory([]), []),
    (trajectory([[0.0, 0.0], [1.0, 1.0]]), [0.1]),
    (trajectory([[0.0, 0.0], [1.0, 1.0]]), [0.1, -0.1]),
    (trajectory([[0.0, 0.0], [1.0, 1.0]]), [0.1, float("nan")]),
])
def test_from_trajectory_errors(traj, max_distance):
    with pytest.raises(TavrinError):
        PathCommand.from_trajectory(traj, max_distance)


def test_from_trajectory_argument_types():
    for bad in ((None, [0.1]), ([[0.0]], [0.1]), (trajectory([[0.0]]), 0.1)):
        with pytest.raises(TypeError):
            PathCommand.from_trajectory(*bad)


def make(start, goals):
    traj = trajectory([start] + goals)
    command = PathCommand.from_trajectory(traj, [1e-12] * len(start))
    # Distinct goals everywhere, so every sample stays.
    assert len(command.segments) == len(goals)
    return command


def test_lengths_are_euclidean_in_joint_space():
    command = make([0.0, 0.0], [[3.0, 4.0], [3.0, 0.0], [0.0, 0.0]])
    assert command.cumulative_lengths == [5.0, 9.0, 12.0]
    assert command.length == 12.0
    command.segments = []
    assert command.length == 0.0 and command.cumulative_lengths == []
    command.segments = make([0.0, 0.0], [[1.0, 0.0]]).segments
    command.segments[0].goal = [1.0, 0.0, 5.0]
    with pytest.raises(TavrinError, match="segment 0"):
        command.length


def test_segment_views_write_through_and_keep_the_command_alive():
    command = make([0.0, 0.0], [[1.0, 1.0], [2.0, 0.0], [3.0, 1.0]])
    items = command.segments
    items[1].blending = 0.25
    items[2].is_cartesian_linear = True
    assert command.segments[1].blending == 0.25 and command.segments[2].is_cartesian_linear
    del items[0]
    assert len(command.segments) == 3
    items = command.segments
    del command
    gc.collect()
    items[0].max_speed = 0.5
    assert items[0].max_speed == 0.5 and items[2].goal == [3.0, 1.0]


def test_assigning_segments_copies_and_old_views_stay_safe():
    command = make([0.0, 0.5], [[1.0, 2.0], [3.14159, 0.0]])
    old = command.segments
    command.segments = list(reversed(old))
    assert [s.goal for s in command.segments] == [[3.14159, 0.0], [1.0, 2.0]]
    old[0].goal = [7.0, 7.0]
    old[0].blending = 1.0
    assert [s.goal for s in command.segments] == [[3.14159, 0.0], [1.0, 2.0]]
    assert old[0].goal == [7.0, 7.0]
    command.segments[0].blending = 0.5
    assert command.segments[0].blending == 0.5 and old[1].blending == 0.0
    with pytest.raises(TypeError):
        command.segments = [command.segments[0], "segment"]
    assert len(command.segments) == 2
    repr_text = repr(command)
    assert repr_text == ("<tavrin.PathCommand with 2 segments:\n  [0, 0.5]\n  [3.142, 0]\n  [1, 2]\n>")


def test_text_form_of_empty_and_single_commands():
    command = make([], [])
    command.start = []
    assert repr(command) == "<tavrin.PathCommand with 0 segments:\n  []\n>"
    one = make([1.0], [[2.0]])
    assert repr(one) == "<tavrin.PathCommand with 1 segments:\n  [1]\n  [2]\n>"


def test_no_constructors_and_nested_class():
    with pytest.raises(TypeError):
        PathCommand()
    with pytest.raises(TypeError):
        PathCommand.SegmentCommand()
    assert not hasattr(tavrin, "SegmentCommand")
    assert PathCommand.SegmentCommand.__qualname__ == "PathCommand.SegmentCommand"


def test_start_and_goal_are_copies():
    command = make([0.0], [[1.0]])
    start = command.start
    start.append(5.0)
    assert command.start == [0.0]
    with pytest.raises(TypeError):
        command.start = 1.0
    with pytest.raises(TypeError):
        command.segments[0].goal = None
