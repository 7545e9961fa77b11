"""Trajectory generator against the ruckig peer, and its own guarantees.

Seeded random problems (1 to 7 DoF: rest to rest, state to state, starts
beyond the limits, tiny and huge distances, almost no jerk-limited range):
the same duration as the peer within 1e-9 s or 1e-8 relative, the target
reached exactly, no sample beyond a limit. The full count runs in bench/otg.py.
"""

import math

import numpy as np
import pytest

import tavrin

import otg_cases as oc

hooks = pytest.importorskip("_tavrin_testhooks")
ruckig = pytest.importorskip("ruckig")

PER_KIND = 24


def same_duration(ours, theirs):
    return abs(ours - theirs) <= max(1e-9, 1e-8 * theirs)


def samples(result):
    dt = max(1e-3, result.duration / 4000)
    return result.sample(dt)


def check_limits(pr, result, control="Position", after=None):
    """Every sample within the limits, jerk between samples too (for a start
    beyond the limits: once braking has brought it back)."""
    traj = samples(result)
    times = np.array(traj.times)
    p, v, a = (np.array(x) for x in (traj.positions, traj.velocities, traj.accelerations))
    start = np.full(len(pr["p0"]), 0.0) if after is None else np.array(after)
    tol = 1e-9
    for i in range(len(pr["p0"])):
        inside = times >= start[i] + 1e-12
        if control == "Position":
            # After braking the velocity may still be on its way back.
            within = np.abs(v[:, i]) <= pr["vmax"][i] * (1 + tol) + 1e-12
            back = np.argmax(within & inside) if np.any(within & inside) else len(times)
            assert np.all(within[back:] | ~inside[back:])
        assert np.all(np.abs(a[inside, i]) <= pr["amax"][i] * (1 + tol) + 1e-12)
        both = inside[1:] & inside[:-1]
        jerk = np.diff(a[:, i]) / np.diff(times)
        assert np.all(np.abs(jerk[both]) <= pr["jmax"][i] * (1 + 1e-7) + 1e-9)
    return traj


def check_target(pr, traj, control="Position"):
    if control == "Position":
        assert traj.positions[-1] == list(pr["pf"])
    assert traj.velocities[-1] == list(pr["vf"])
    assert traj.accelerations[-1] == list(pr["af"])
    assert traj.times[-1] == traj.duration


def cases(kinds, seed):
    rng = np.random.default_rng(seed)
    out = []
    for kind in kinds:
        for k in range(PER_KIND):
            out.append((kind, oc.problem(rng, 1 + k % 7, kind)))
    return out


@pytest.mark.parametrize("sync", ["Time", "Phase", "TimeIfNecessary", "None"])
def test_position_interface_against_peer(sync):
    for kind, pr in cases(oc.KINDS, seed=11 + len(sync)):
        theirs = oc.peer(pr, sync)
        ours = oc.ours(hooks, pr, sync)
        if theirs is None:
            # The peer gives up (huge distances): an error, or a valid trajectory.
            if isinstance(ours, tavrin.PlanningError):
                continue
        else:
            assert not isinstance(ours, tavrin.PlanningError), (kind, pr)
            for mine, peer in zip(ours.independent_min_durations, theirs[1]):
                assert same_duration(mine, peer), (kind, sync)
            if sync == "None":
                # A DoF with a moving target arrives at the end; where it cannot
                # take the peer's duration the trajectory is longer.
                assert ours.duration >= theirs[0] - 1e-9
            else:
                assert same_duration(ours.duration, theirs[0]), (kind, ours.duration, theirs[0])
        traj = check_limits(pr, ours, after=ours.brake_durations)
        check_target(pr, traj)
        if sync == "None":
            # A DoF with a target at rest reaches it at its own time and stays.
            moving = (np.asarray(pr["vf"]) != 0) | (np.asarray(pr["af"]) != 0)
            if not moving.any():
                assert ours.duration == max(ours.independent_min_durations)
            for i, own in enumerate(ours.independent_min_durations):
                if moving[i]:
                    continue
                for t in (own, (own + ours.duration) / 2):
                    position, velocity, acceleration = ours.at_time(t)
                    assert position[i] == pytest.approx(pr["pf"][i], abs=1e-8)
                    assert velocity[i] == pytest.approx(0.0, abs=1e-8)


# Problems with 3 to 7 DoF and mixed random limits (by seed, kinds and DoF
# counts in turn) whose common duration needs a DoF to coast at a constant,
# non-zero acceleration; without that profile shape they came out longer.
COASTING = {1: (716, 732, 1408, 5700, 7361), 7: (3892,)}


@pytest.mark.parametrize("seed", sorted(COASTING))
def test_time_synchronization_where_a_dof_must_coast(seed):
    rng = np.random.default_rng(seed)
    kinds = ("state", "beyond", "rest", "no_jerk_range")
    for k in range(max(COASTING[seed]) + 1):
        pr = oc.problem(rng, 3 + k % 5, kinds[k % len(kinds)])
        if k not in COASTING[seed]:
            continue
        theirs = oc.peer(pr, "Time")
        ours = oc.ours(hooks, pr, "Time")
        assert same_duration(ours.duration, theirs[0]), (k, ours.duration, theirs[0])
        check_target(pr, check_limits(pr, ours, after=ours.brake_durations))


def test_a_velocity_bound_to_overshoot_comes_back_and_stays_within():
    # The start acceleration must take the velocity far beyond its limit;
    # once back within, it must stay there (not swing out a second time).
    pr = {k: np.array([x]) for k, x in dict(
        p0=-2.6014926583044717, v0=0.04753189359955345, a0=5.918256875682916, pf=2.97179526607378,
        vf=0.22148278772362973, af=-1.933989262935554, vmax=0.8121906398366971, amax=7.934465923111995,
        jmax=6.679281365843484).items()}
    ours = oc.ours(hooks, pr, "Time")
    assert same_duration(ours.duration, oc.peer(pr, "Time")[0])
    check_target(pr, check_limits(pr, ours, after=ours.brake_durations))


@pytest.mark.parametrize("kind", ["state", "beyond", "no_jerk_range"])
def test_velocity_interface_against_peer(kind):
    rng = np.random.default_rng(5)
    for k in range(2 * PER_KIND):
        pr = oc.problem(rng, 1 + k % 7, kind)
        pr["af"] = pr["af"] * 0.5
        theirs = oc.peer(pr, "Time", "Velocity")
        ours = oc.ours(hooks, pr, "Time", "Velocity")
        if theirs is None:
            assert isinstance(ours, tavrin.PlanningError)
            continue
        assert same_duration(ours.duration, theirs[0]), (kind, ours.duration, theirs[0])
        traj = check_limits(pr, ours, "Velocity", after=ours.brake_durations)
        check_target(pr, traj, "Velocity")


def peer_with(pr, **settings):
    inp = oc.ruckig_input(pr)
    for name, value in settings.items():
        setattr(inp, name, value)
    traj = ruckig.Trajectory(len(pr["p0"]))
    ruckig.Ruckig(len(pr["p0"]), 0.01).calculate(inp, traj)
    return traj.duration


def test_discrete_durations_and_minimum_duration():
    rng = np.random.default_rng(23)
    for k in range(40):
        pr = oc.problem(rng, 1 + k % 7, "state" if k % 2 else "rest")
        discrete = oc.ours(hooks, pr, "Time", duration_discretization=1, delta_time=0.01)
        try:
            theirs = peer_with(pr, duration_discretization=ruckig.DurationDiscretization.Discrete)
        except ruckig.RuckigError:  # a target state that must break a limit
            assert isinstance(discrete, tavrin.PlanningError)
            continue
        assert same_duration(discrete.duration, theirs)
        steps = discrete.duration / 0.01
        assert abs(steps - round(steps)) < 1e-9
        check_target(pr, check_limits(pr, discrete, after=discrete.brake_durations))
        free = oc.ours(hooks, pr, "Time")
        longer = oc.ours(hooks, pr, "Time", minimum_duration=free.duration + 0.5)
        assert same_duration(longer.duration, peer_with(pr, minimum_duration=free.duration + 0.5))
        assert same_duration(longer.duration, free.duration + 0.5)
        check_target(pr, check_limits(pr, longer, after=longer.brake_durations))
        shorter = oc.ours(hooks, pr, "Time", minimum_duration=free.duration / 2)
        assert shorter.duration == free.duration


def test_phase_synchronization_is_a_straight_line():
    rng = np.random.default_rng(3)
    for dofs in (2, 3, 7):
        pr = oc.problem(rng, dofs, "rest")
        for limit in ("vmax", "amax", "jmax"):  # the same limits: the scaled profiles keep them
            pr[limit] = np.full(dofs, pr[limit][0])
        result = oc.ours(hooks, pr, "Phase")
        traj = samples(result)
        direction = (pr["pf"] - pr["p0"]) / np.linalg.norm(pr["pf"] - pr["p0"])
        for q in traj.positions:
            offset = np.array(q) - pr["p0"]
            assert np.linalg.norm(offset - offset.dot(direction) * direction) < 1e-9
        # All DoFs share the profile's phases, scaled.
        jerks = np.array(result.jerks[0])
        ratio = jerks[:, :] / np.where(jerks[0] == 0, 1, jerks[0])
        assert np.allclose(ratio[:, jerks[0] != 0], ratio[:, jerks[0] != 0][:, :1])
        time_sync = oc.ours(hooks, pr, "Time")
        assert time_sync.duration == pytest.approx(result.duration, rel=1e-12)


def test_time_if_necessary_synchronizes_moving_targets_only():
    pr = dict(p0=np.zeros(3), v0=np.zeros(3), a0=np.zeros(3), pf=np.array([1.0, 0.1, 2.0]),
              vf=np.array([0.0, 0.2, 0.0]), af=np.zeros(3), vmax=np.ones(3), amax=np.ones(3), jmax=np.ones(3))
    result = oc.ours(hooks, pr, "TimeIfNecessary")
    own = result.independent_min_durations
    profiles = result.profile_durations[0]
    assert profiles[0] == pytest.approx(own[0]) and profiles[0] < result.duration  # at rest early
    assert profiles[1] == pytest.approx(result.duration)  # moving target: arrives at the end
    assert result.duration == pytest.approx(max(own))
    check_target(pr, check_limits(pr, result))


@pytest.mark.parametrize("sync", ["Time", "Phase", "None"])
def test_a_dof_at_rest_at_its_target_stays_there(sync):
    rng = np.random.default_rng(31)
    for kind in ("rest", "state"):
        pr = oc.problem(rng, 4, kind)
        for key in ("v0", "a0", "vf", "af"):
            pr[key] = pr[key].copy()
            pr[key][2] = 0.0
        pr["pf"] = pr["pf"].copy()
        pr["pf"][2] = pr["p0"][2]
        ours = oc.ours(hooks, pr, sync)
        theirs = oc.peer(pr, sync)
        assert same_duration(max(ours.independent_min_durations), max(theirs[1]))
        if sync != "None":
            assert same_duration(ours.duration, theirs[0])
        traj = check_limits(pr, ours)
        assert all(q[2] == pr["p0"][2] for q in traj.positions)
        assert all(v[2] == 0.0 for v in traj.velocities)
        check_target(pr, traj)


def test_intermediate_positions_are_passed_exactly():
    rng = np.random.default_rng(8)
    for dofs in (1, 3, 7):
        pr = oc.problem(rng, dofs, "rest")
        through = [list(rng.uniform(-1, 1, dofs)) for _ in range(3)]
        # A monotone path: the positions are passed without stopping.
        line = [list(pr["p0"] + (pr["pf"] - pr["p0"]) * f) for f in (0.25, 0.5, 0.8)]
        for positions in (through, line):
            result = oc.ours(hooks, pr, "Time", intermediate_positions=positions)
            assert len(result.section_durations) == 4
            ends = np.cumsum(result.section_durations)
            for end, q in zip(ends, positions):
                position, velocity, _ = result.at_time(end)
                assert np.allclose(position, q, atol=1e-12, rtol=0)
            check_target(pr, check_limits(pr, result))
        stopping = oc.ours(hooks, pr, "None", intermediate_positions=line)
        moving = oc.ours(hooks, pr, "Time", intermediate_positions=line)
        assert moving.duration < stopping.duration  # passing through is faster
        assert any(abs(v) > 0 for v in moving.at_time(np.cumsum(moving.section_durations)[0])[1])


def test_many_intermediate_positions_are_filtered_within_tolerance():
    p0, pf = np.zeros(2), np.array([1.0, 2.0])
    pr = dict(p0=p0, v0=np.zeros(2), a0=np.zeros(2), pf=pf, vf=np.zeros(2), af=np.zeros(2),
              vmax=np.ones(2), amax=np.ones(2), jmax=np.ones(2))
    corner = [1.0, 0.0]
    positions = [list(np.array(corner) * f) for f in np.linspace(0.05, 0.95, 10)]
    positions += [corner] + [list(np.array(corner) + (pf - corner) * f) for f in np.linspace(0.1, 0.9, 9)]
    result = oc.ours(hooks, pr, "Time", intermediate_positions=positions)
    assert len(result.section_durations) == 2  # only the corner is kept
    position, _, _ = result.at_time(result.section_durations[0])
    assert np.allclose(position, corner, atol=1e-12)


def test_position_limits():
    pr = dict(p0=np.zeros(1), v0=np.array([0.9]), a0=np.zeros(1), pf=np.array([0.1]), vf=np.zeros(1),
              af=np.zeros(1), vmax=np.ones(1), amax=np.ones(1), jmax=np.ones(1))
    free = oc.ours(hooks, pr, "Time")
    highest = max(p[0] for p in samples(free).positions)
    assert highest > 0.2  # overshoots the target
    assert isinstance(oc.ours(hooks, pr, "Time", min_position=[-1.0], max_position=[highest + 1e-3]),
                      hooks.OtgResult)
    blocked = oc.ours(hooks, pr, "Time", min_position=[-1.0], max_position=[0.2])
    assert isinstance(blocked, tavrin.PlanningError)


BAD = [
    ("zero jerk", dict(jmax=[0.0])),
    ("negative acceleration", dict(amax=[-1.0])),
    ("NaN velocity limit", dict(vmax=[math.nan])),
    ("infinite velocity limit", dict(vmax=[math.inf])),
    ("NaN state", dict(v0=[math.nan])),
    ("DoF count", dict(pf=[1.0, 2.0])),
    ("negative minimum duration", dict(minimum_duration=-1.0)),
    ("NaN minimum duration", dict(minimum_duration=math.nan)),
    ("enumeration value", dict(synchronization=9)),
    ("control interface value", dict(control_interface=5)),
    ("start outside position limits", dict(min_position=[0.5], max_position=[2.0])),
    ("target outside position limits", dict(min_position=[-1.0], max_position=[0.5])),
    ("intermediate size", dict(intermediate_positions=[[0.5, 0.5]])),
    ("discrete without delta time", dict(duration_discretization=1, delta_time=0.0)),
]


@pytest.mark.parametrize("name, change", BAD, ids=[name for name, _ in BAD])
def test_bad_input_is_a_planning_error(name, change):
    args = dict(p0=[0.0], v0=[0.0], a0=[0.0], pf=[1.0], vf=[0.0], af=[0.0], vmax=[1.0], amax=[1.0], jmax=[1.0])
    extra = {}
    for key, value in change.items():
        (args if key in args else extra).__setitem__(key, value)
    result = hooks.otg_plan(args["p0"], args["v0"], args["a0"], args["pf"], args["vf"], args["af"],
                            args["vmax"], args["amax"], args["jmax"], **extra)
    assert isinstance(result, tavrin.PlanningError), name
