"""Seeded random problems for the trajectory generator, and the peer's answer.

Shared by the tests and the benchmark: `problem(rng, dofs, kind)` draws one
problem; `peer(problem, sync)` solves it with ruckig (a test dependency only).
"""

import numpy as np

# Limits of FrankaPanda (per joint): velocity, acceleration, jerk.
PANDA_VMAX = [2.175, 2.175, 2.175, 2.175, 2.61, 2.61, 2.61]
PANDA_AMAX = [15.0, 7.5, 10.0, 12.5, 15.0, 20.0, 20.0]
PANDA_JMAX = [7500.0, 3750.0, 5000.0, 6250.0, 7500.0, 10000.0, 10000.0]

KINDS = ("rest", "state", "beyond", "tiny", "huge", "no_jerk_range")


def problem(rng, dofs, kind):
    """One random problem of `kind` with `dofs` degrees of freedom."""
    vmax = rng.uniform(0.5, 3.0, dofs)
    amax = rng.uniform(0.5, 8.0, dofs)
    jmax = rng.uniform(1.0, 60.0, dofs)
    if kind == "no_jerk_range":
        jmax = rng.uniform(1e3, 1e5, dofs)  # acceleration reached almost at once
    p0 = rng.uniform(-3.0, 3.0, dofs)
    pf = rng.uniform(-3.0, 3.0, dofs)
    zero = np.zeros(dofs)
    v0 = a0 = vf = af = zero
    if kind in ("state", "no_jerk_range"):
        v0 = rng.uniform(-1, 1, dofs) * vmax * 0.9
        a0 = rng.uniform(-1, 1, dofs) * amax * 0.9
        vf = rng.uniform(-1, 1, dofs) * vmax * 0.9
        af = rng.uniform(-1, 1, dofs) * amax * 0.9
    elif kind == "beyond":
        v0 = rng.uniform(-1.5, 1.5, dofs) * vmax
        a0 = rng.uniform(-1.5, 1.5, dofs) * amax
        vf = rng.uniform(-1, 1, dofs) * vmax * 0.5
    elif kind == "tiny":
        pf = p0 + rng.uniform(-1e-6, 1e-6, dofs)
    elif kind == "huge":
        pf = p0 + rng.uniform(-1e4, 1e4, dofs)
    return dict(p0=p0, v0=v0, a0=a0, pf=pf, vf=vf, af=af, vmax=vmax, amax=amax, jmax=jmax)


def ruckig_input(pr, sync="Time", control="Position"):
    import ruckig

    dofs = len(pr["p0"])
    inp = ruckig.InputParameter(dofs)
    inp.current_position = list(pr["p0"])
    inp.current_velocity = list(pr["v0"])
    inp.current_acceleration = list(pr["a0"])
    inp.target_position = list(pr["pf"])
    inp.target_velocity = list(pr["vf"])
    inp.target_acceleration = list(pr["af"])
    inp.max_velocity = list(pr["vmax"])
    inp.max_acceleration = list(pr["amax"])
    inp.max_jerk = list(pr["jmax"])
    inp.synchronization = {
        "Phase": ruckig.Synchronization.Phase,
        "Time": ruckig.Synchronization.Time,
        "TimeIfNecessary": ruckig.Synchronization.TimeIfNecessary,
        "None": ruckig.Synchronization.No,
    }[sync]
    inp.control_interface = getattr(ruckig.ControlInterface, control)
    return inp


def peer(pr, sync="Time", control="Position"):
    """(duration, independent minimal durations), or None where the peer fails."""
    import ruckig

    dofs = len(pr["p0"])
    inp = ruckig_input(pr, sync, control)
    traj = ruckig.Trajectory(dofs)
    try:
        result = ruckig.Ruckig(dofs).calculate(inp, traj)
    except Exception:
        return None
    if result not in (ruckig.Result.Working, ruckig.Result.Finished):
        return None
    return traj.duration, list(traj.independent_min_durations)


SYNC = {"Phase": 0, "Time": 1, "TimeIfNecessary": 2, "None": 3}


def ours(hooks, pr, sync="Time", control="Position", **extra):
    return hooks.otg_plan(
        list(pr["p0"]), list(pr["v0"]), list(pr["a0"]), list(pr["pf"]), list(pr["vf"]), list(pr["af"]),
        list(pr["vmax"]), list(pr["amax"]), list(pr["jmax"]),
        control_interface=0 if control == "Position" else 1, synchronization=SYNC[sync], **extra)
