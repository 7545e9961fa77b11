"""Trajectory generator against ruckig, side by side in one run.

10,000 seeded random 7-DoF problems within the limits of FrankaPanda (start
and target positions within the joint limits; state to state: velocities and
accelerations up to half their limits at both ends; rest to rest), solved by
our generator and by ruckig, both called from Python (the call including
passing the input), and by our generator in a C++ loop (the test hooks).
Prints the time per problem (median, mean, 99th percentile), the ratios and
the largest duration difference; then the duration check on problems with
3 to 7 DoF and random limits.

    PYTHONPATH=build/dev python bench/otg.py [--problems 10000] [--sync Time]
"""

import argparse
import sys
import time
from pathlib import Path

import numpy as np

import tavrin

try:
    import _tavrin_testhooks as hooks
except ImportError:
    sys.exit("bench/otg.py needs the test hooks (configure with TAVRIN_BUILD_TESTS=ON)")
import ruckig

SYNC = {"Phase": 0, "Time": 1, "TimeIfNecessary": 2, "None": 3}


def problems(rng, count, kind, robot):
    lo, hi = np.array(robot.min_position), np.array(robot.max_position)
    v, a = np.array(robot.max_velocity), np.array(robot.max_acceleration)
    shape = (count, len(lo))
    p0, pf = rng.uniform(lo, hi, shape), rng.uniform(lo, hi, shape)
    zero = np.zeros(shape)
    if kind == "rest":
        return p0, zero, zero, pf, zero, zero
    return (p0, rng.uniform(-0.5, 0.5, shape) * v, rng.uniform(-0.5, 0.5, shape) * a,
            pf, rng.uniform(-0.5, 0.5, shape) * v, rng.uniform(-0.5, 0.5, shape) * a)


def stats(ns):
    us = np.asarray(ns) / 1e3
    return np.median(us), us.mean(), np.percentile(us, 99)


def run(kind, count, sync, robot, rng):
    data = problems(rng, count, kind, robot)
    vmax, amax, jmax = robot.max_velocity, robot.max_acceleration, robot.max_jerk
    dofs = len(vmax)
    rows = [[list(map(float, x[k])) for x in data] for k in range(count)]

    # ruckig from Python.
    otg = ruckig.Ruckig(dofs)
    inp = ruckig.InputParameter(dofs)
    inp.max_velocity, inp.max_acceleration, inp.max_jerk = vmax, amax, jmax
    inp.synchronization = {"Phase": ruckig.Synchronization.Phase, "Time": ruckig.Synchronization.Time,
                           "TimeIfNecessary": ruckig.Synchronization.TimeIfNecessary,
                           "None": ruckig.Synchronization.No}[sync]
    traj = ruckig.Trajectory(dofs)
    theirs, their_ns = np.full(count, np.nan), np.zeros(count)
    for k, (p0, v0, a0, pf, vf, af) in enumerate(rows):
        begin = time.perf_counter_ns()
        inp.current_position, inp.current_velocity, inp.current_acceleration = p0, v0, a0
        inp.target_position, inp.target_velocity, inp.target_acceleration = pf, vf, af
        result = otg.calculate(inp, traj)
        their_ns[k] = time.perf_counter_ns() - begin
        if result in (ruckig.Result.Working, ruckig.Result.Finished):
            theirs[k] = traj.duration

    # Ours from Python.
    ours, our_ns = np.full(count, np.nan), np.zeros(count)
    s = SYNC[sync]
    for k, (p0, v0, a0, pf, vf, af) in enumerate(rows):
        begin = time.perf_counter_ns()
        result = hooks.otg_plan(p0, v0, a0, pf, vf, af, vmax, amax, jmax, synchronization=s)
        our_ns[k] = time.perf_counter_ns() - begin
        if not isinstance(result, tavrin.PlanningError):
            ours[k] = result.duration

    # Ours in a C++ loop.
    loop_durations, loop_ns = hooks.otg_time_loop(*data, vmax, amax, jmax, synchronization=s)

    both = ~np.isnan(theirs) & ~np.isnan(ours)
    diff = np.abs(ours[both] - theirs[both])
    equal = diff <= np.maximum(1e-9, 1e-8 * theirs[both])
    print(f"{kind} to {kind if kind == 'rest' else 'state'}, {count} problems, {sync} synchronization")
    print(f"  failures: ours {np.isnan(ours).sum()}, ruckig {np.isnan(theirs).sum()}")
    print(f"  durations equal (1e-9 s or 1e-8 relative): {equal.sum()} of {both.sum()}; "
          f"largest difference {diff.max():.3g} s; ours longer in {(ours[both] > theirs[both] + 1e-9).sum()}, "
          f"shorter in {(ours[both] < theirs[both] - 1e-9).sum()}")
    assert np.array_equal(loop_durations[both], ours[both])
    ours_py, theirs_py, ours_cpp = stats(our_ns), stats(their_ns), stats(loop_ns)
    print("  us per problem          median     mean      p99")
    print("  ours, Python call   " + "".join(f"{x:9.2f}" for x in ours_py))
    print("  ruckig, Python call " + "".join(f"{x:9.2f}" for x in theirs_py))
    print("  ours, C++ loop      " + "".join(f"{x:9.2f}" for x in ours_cpp))
    print("  ratio ours/ruckig (Python): median {:.2f}, mean {:.2f}".format(
        ours_py[0] / theirs_py[0], ours_py[1] / theirs_py[1]))


def mixed(count, rng):
    """Seeded problems with 3 to 7 DoF and random limits (tests/planning/otg_cases.py)."""
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "planning"))
    import otg_cases as oc

    kinds = ("state", "beyond", "rest", "no_jerk_range")
    for sync in ("Time", "Phase"):
        equal = longer = shorter = failed = 0
        for k in range(count):
            pr = oc.problem(rng, 3 + k % 5, kinds[k % len(kinds)])
            theirs = oc.peer(pr, sync)
            if theirs is None:
                continue
            ours = oc.ours(hooks, pr, sync)
            if isinstance(ours, tavrin.PlanningError):
                failed += 1
            elif abs(ours.duration - theirs[0]) <= max(1e-9, 1e-8 * theirs[0]):
                equal += 1
            elif ours.duration > theirs[0]:
                longer += 1
            else:
                shorter += 1
        print(f"mixed random limits, 3 to 7 DoF, {count} problems, {sync} synchronization: "
              f"durations equal {equal}, ours longer {longer}, shorter {shorter}, failed {failed}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=10000)
    parser.add_argument("--sync", default="Time", choices=list(SYNC))
    parser.add_argument("--mixed", type=int, default=10000, help="problems with random limits")
    args = parser.parse_args()
    robot = tavrin.robots.FrankaPanda()
    rng = np.random.default_rng(2024)
    for kind in ("state", "rest"):
        run(kind, args.problems, args.sync, robot, rng)
    mixed(args.mixed, np.random.default_rng(1))


if __name__ == "__main__":
    main()
