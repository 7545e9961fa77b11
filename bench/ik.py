"""Inverse kinematics figures per arm model.

For each built-in arm model (and one arm loaded from a URDF file): random joint
positions within the limits -> TCP poses -> inverse kinematics. Prints the
success rate (answers within the joint limits and within 1e-9 m / 1e-9 rad of
the pose; "bad" counts the other answers that are not None), the worst
position / orientation error of the answers, the median and 99th-percentile
time per call from Python, and the time per calculate_tcp call. Then, per
arm, the median and 99th-percentile time of poses out of reach: "out" lies
5 % beyond the farthest sampled TCP from the base, "far" three times as far;
"answered" counts those that got an answer (a valid one, or it counts as bad).

Each call is timed --repeats times and its fastest run kept: the solver is
deterministic, so this removes what other processes of the machine add. One
untimed call per arm comes first (the first call that needs the numerical
solver builds the arm's seed table once).

    PYTHONPATH=build/dev python bench/ik.py [--samples 1000] [--seed current|zero|random] [--models A,B]
                                            [--repeats 3]

--seed selects the configuration the solver starts from and stays close to:
current: the arm's current position (its home), no reference_config;
zero: the zero configuration (clamped into the limits);
random: a random configuration within the limits, new for every pose.
A call without reference_config starts from the arm's current position, and
the module cannot move an arm without a controller, so zero and random pass
that configuration as reference_config: the same computation as an arm
standing there and called without one.
"""

import argparse
import math
import pathlib
import random
import statistics
import tempfile
import time

import tavrin
from tavrin import robots

# The built-in single-arm models (the classes of tavrin.robots).
MODEL_NAMES = [
    "ABBGoFaCRB1500010", "ABBIRB1200590", "ABBIRB1200770", "ABBIRB1300714", "ABBIRB130010115",
    "ABBIRB1600612", "ABBIRB260012185", "ABBIRB460060205", "ABBIRB5720125300",
    "ABBIRB6640185280", "ABBIRB6700150320", "ABBIRB6700155285", "ABBIRB6740240320",
    "DoosanP3020", "FanucCRX30iA", "FanucLR10iA10", "FanucLRMate200iD7L", "FanucM20iB25",
    "FanucM20iD25", "FanucM710iC45M", "FanucM710iC50", "FanucM710iD50M", "FlexivRizon4",
    "FlexivRizon4S", "FlexivRizon10", "FlexivRizon10S", "FrankaPanda", "KinovaGen37DoF",
    "KukaIiwa7", "KukaKR6R700sixx", "KukaKR70R2100", "MecademicMeca500", "UfactoryXArm7",
    "UniversalUR5e", "UniversalUR10", "UniversalUR10e", "UniversalUR20", "YaskawaGP12",
    "YaskawaGP50", "YaskawaGP180", "YaskawaGP180120", "YaskawaHC10", "YaskawaHC20",
]

# A UR5e-like arm written as URDF (standard DH parameters turned into joint origins).
UR_DH = [(0.1625, 0.0, math.pi / 2), (0.0, -0.425, 0.0), (0.0, -0.3922, 0.0),
         (0.1333, 0.0, math.pi / 2), (0.0997, 0.0, -math.pi / 2), (0.0996, 0.0, 0.0)]


def urdf_text():
    links = "".join(f'<link name="l{i}"/>' for i in range(7))
    joints = []
    prev = (0.0, 0.0, 0.0)  # d, a, alpha of the previous joint
    for i, (d, a, alpha) in enumerate(UR_DH):
        pd, pa, palpha = prev
        # origin of joint i: Tz(d_prev) Tx(a_prev) Rx(alpha_prev)
        joints.append(
            f'<joint name="j{i + 1}" type="revolute"><parent link="l{i}"/><child link="l{i + 1}"/>'
            f'<origin xyz="{pa} 0 {pd}" rpy="{palpha} 0 0"/><axis xyz="0 0 1"/>'
            f'<limit lower="{-2 * math.pi}" upper="{2 * math.pi}" velocity="3.14" effort="1"/></joint>')
        prev = (d, a, alpha)
    d, a, alpha = prev
    joints.append(f'<joint name="tool0" type="fixed"><parent link="l6"/><child link="flange"/>'
                  f'<origin xyz="{a} 0 {d}" rpy="{alpha} 0 0"/></joint>')
    return f'<robot name="urdf_ur5e">{links}<link name="flange"/>{"".join(joints)}</robot>'


def model_arms(selected):
    for name in MODEL_NAMES:
        if selected and name not in selected:
            continue
        try:
            arm = tavrin.Robot.from_model(name)
        except tavrin.TavrinError:
            continue  # not available in this build
        yield name, arm


def sample(arm, rng):
    out = []
    for lo, hi in zip(arm.min_position, arm.max_position):
        lo, hi = max(lo, -math.pi), min(hi, math.pi) if math.isinf(hi) else hi
        out.append(rng.uniform(lo, hi))
    return out


POSE_TOLERANCE = 1e-9  # m and rad
LIMIT_SLACK = 1e-12


def timed(call, repeats):
    """Result of call() and the fastest of `repeats` runs, in seconds."""
    best = math.inf
    for _ in range(repeats):
        t = time.perf_counter()
        result = call()
        best = min(best, time.perf_counter() - t)
    return result, best


def check(arm, solution, target):
    """Position and orientation error of an answer, and whether it counts."""
    within = all(lo - LIMIT_SLACK <= x <= hi + LIMIT_SLACK
                 for x, lo, hi in zip(solution, arm.min_position, arm.max_position))
    reached = arm.calculate_tcp(solution)
    ep, er = reached.translational_distance(target), reached.angular_distance(target)
    return ep, er, within and len(solution) == arm.degrees_of_freedom and ep <= POSE_TOLERANCE and er <= POSE_TOLERANCE


def p99(times):
    times = sorted(times)
    return times[min(len(times) - 1, int(0.99 * len(times)))]


def bench(label, arm, samples, seed_mode, repeats, unreachable):
    rng = random.Random(12345)
    positions = [sample(arm, rng) for _ in range(samples)]
    t0 = time.perf_counter()
    targets = [arm.calculate_tcp(q) for q in positions]
    fk_us = (time.perf_counter() - t0) / samples * 1e6
    # Poses out of reach: the sampled ones moved outwards from the base.
    base = arm.base.translation
    offsets = [[a - b for a, b in zip(t.translation, base)] for t in targets]
    farthest = max(math.hypot(*o) for o in offsets)

    def moved_out(target, offset, factor):
        scale = factor * farthest / max(math.hypot(*offset), 1e-9)
        return tavrin.Frame.from_quaternion(*[b + scale * o for b, o in zip(base, offset)], *target.quaternion)

    arm.inverse_kinematics(moved_out(targets[0], offsets[0], 1.05))  # untimed: builds the seed table
    times, ok, bad, worst_p, worst_r = [], 0, 0, 0.0, 0.0
    for target in targets:
        if seed_mode == "current":
            reference = None
        elif seed_mode == "zero":
            reference = [min(max(0.0, lo), hi) for lo, hi in zip(arm.min_position, arm.max_position)]
        else:
            reference = sample(arm, rng)
        solution, seconds = timed(lambda: arm.inverse_kinematics(target, reference), repeats)
        times.append(seconds)
        if solution is None:
            continue
        ep, er, counts = check(arm, solution, target)
        worst_p, worst_r = max(worst_p, ep), max(worst_r, er)
        ok += counts
        bad += not counts
    print(f"{label:<22} {arm.degrees_of_freedom:>3} {100.0 * ok / samples:>8.2f} {bad:>4} {worst_p:>10.1e} "
          f"{worst_r:>10.1e} {statistics.median(times) * 1e6:>9.1f} {p99(times) * 1e6:>9.1f} {fk_us:>7.2f}")
    row = []
    for factor in (1.05, 3.0):
        out_times, answered = [], 0
        for target, offset in list(zip(targets, offsets))[: max(1, samples // 5)]:
            moved = moved_out(target, offset, factor)
            solution, seconds = timed(lambda: arm.inverse_kinematics(moved), repeats)
            out_times.append(seconds)
            answered += solution is not None
        row.append((statistics.median(out_times) * 1e6, p99(out_times) * 1e6, answered))
    unreachable.append((label, row))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=1000)
    parser.add_argument("--seed", choices=["current", "zero", "random"], default="current")
    parser.add_argument("--models", default="", help="comma-separated model names (default: all)")
    parser.add_argument("--repeats", type=int, default=3, help="runs per call, the fastest kept")
    args = parser.parse_args()
    selected = set(filter(None, args.models.split(",")))
    print(f"seed: {args.seed}, {args.samples} poses per arm, fastest of {args.repeats} runs per call")
    print(f"{'arm':<22} {'dof':>3} {'success%':>8} {'bad':>4} {'max pos':>10} {'max rot':>10} "
          f"{'med us':>9} {'p99 us':>9} {'fk us':>7}")
    unreachable = []
    for name, arm in model_arms(selected):
        bench(name, arm, args.samples, args.seed, args.repeats, unreachable)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "arm.urdf"
        path.write_text(urdf_text())
        bench("URDF UR5e", robots.CustomRobot.load_from_urdf_file(path, "l0", "flange"), args.samples, args.seed,
              args.repeats, unreachable)
    print(f"\nposes out of reach, {max(1, args.samples // 5)} per arm and distance")
    print(f"{'arm':<22} {'out med':>9} {'out p99':>9} {'answered':>8} {'far med':>9} {'far p99':>9} {'answered':>8}")
    for label, ((om, op, oa), (fm, fp, fa)) in unreachable:
        print(f"{label:<22} {om:>9.1f} {op:>9.1f} {oa:>8} {fm:>9.1f} {fp:>9.1f} {fa:>8}")


if __name__ == "__main__":
    main()
