"""Planning figures: free space and scenes of primitive obstacles.

Seeded problems of this script's own: free space (UR5e and Panda, random
start and goal) and scenes of 10 to 30 boxes (a table, a shelf with shelves,
boxes on the table) with a free start and goal. For each set it prints the
success rate, the median and 95th-percentile planning time from Python
(time to the finished trajectory) and the median trajectory duration.

Side by side, when the C++ bench program bench_plan_ompl is built
(make bench, or -DTAVRIN_BUILD_BENCH=ON): the same obstacle problems solved
by OMPL's RRT-Connect with its path simplification and by our own tree
search with shortcuts, both with our collision checker as validity checker
(time to a path only), and OMPL's paths time-parameterised by our trajectory
generator (trajectory durations compared).

Linear motions: straight TCP lines of 0.1 to 0.5 m for the UR5e and the
Panda in random directions; median planning time and the worst distance of
a sampled TCP from its line (computed through calculate_tcp).

Path-following motions: seeded blended wavy loops of 20 waypoints for
the UR5e and the Panda, planned as fast as the joints allow (soft failure);
median planning time, the worst distance of a sampled TCP from the path
(through calculate_tcp), the median feasible velocity and its ratio to
toppra's lowest time-optimal path speed along the same joint path
(velocity and acceleration limits only, an upper bound of any constant
speed).

Bimanual motions of the ABB YuMi: median planning time of motions whose
straight joint-space motion makes the arms collide, of coordinated motions
and of motions with linear retraction and approach sections of both arms;
for the first set the time to a path in the 14-joint space beside OMPL's.

Trajectory quality: our own geometric path (the planner's intermediate
positions) time-parameterised by toppra under the same velocity and
acceleration limits, without jerk limits: a lower bound for any jerk-limited
motion along that path; ours is printed as a ratio to it.

    PYTHONPATH=build/dev python bench/plan.py [--problems 200] [--seed 1]
"""

import argparse
import json
import math
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

import tavrin
from tavrin import robots

ROOT = pathlib.Path(__file__).resolve().parent.parent


def percentile(values, q):
    values = sorted(values)
    if not values:
        return float("nan")
    k = min(len(values) - 1, max(0, math.ceil(q * len(values)) - 1))
    return values[k]


# ---------------------------------------------------------------------------
# Scenes: boxes as (size x, y, z, centre x, y, z) in the robot's base frame.

def table_scene(rng):
    boxes = [(1.6, 1.2, 0.04, 0.0, 0.0, -0.12)]  # the table top under the robot
    for _ in range(rng.randint(9, 14)):
        sx, sy, sz = (rng.uniform(0.05, 0.15) for _ in range(3))
        r, a = rng.uniform(0.35, 0.7), rng.uniform(-math.pi, math.pi)
        boxes.append((sx, sy, sz, r * math.cos(a), r * math.sin(a), sz / 2))
    return boxes


def shelf_scene(rng):
    boxes = [(1.6, 1.2, 0.04, 0.0, 0.0, -0.12)]
    x = rng.uniform(0.55, 0.7)
    width, depth = 0.8, 0.3
    boxes += [(depth, 0.02, 0.9, x, -width / 2, 0.45), (depth, 0.02, 0.9, x, width / 2, 0.45),
              (0.02, width, 0.9, x + depth / 2, 0.0, 0.45)]
    for k in range(rng.randint(3, 5)):
        boxes.append((depth, width, 0.02, x, 0.0, 0.15 + 0.2 * k))
    for _ in range(rng.randint(4, 12)):
        s = rng.uniform(0.04, 0.08)
        boxes.append((s, s, s, x + rng.uniform(-0.08, 0.08), rng.uniform(-0.35, 0.35),
                      0.15 + 0.2 * rng.randint(0, 3) + 0.01 + s / 2))
    return boxes


def boxes_scene(rng):
    boxes = [(1.6, 1.2, 0.04, 0.0, 0.0, -0.12)]
    for _ in range(rng.randint(15, 29)):
        sx, sy, sz = (rng.uniform(0.04, 0.12) for _ in range(3))
        r, a = rng.uniform(0.3, 0.75), rng.uniform(-math.pi, math.pi)
        boxes.append((sx, sy, sz, r * math.cos(a), r * math.sin(a), rng.uniform(0.05, 0.8)))
    return boxes


SCENES = {"table": table_scene, "shelf": shelf_scene, "boxes": boxes_scene}


def environment(robot, boxes):
    env = tavrin.Environment(robot)
    for sx, sy, sz, x, y, z in boxes:
        env.add_obstacle(tavrin.Box(sx, sy, sz), tavrin.Frame.from_translation(x, y, z))
    return env


def is_free(env, robot, q):
    if hasattr(env, "check_collision"):
        return not env.check_collision(robot, q)
    # The planner refuses a start in collision with PlanningError.Collision.
    result = tavrin.Planner(env).plan(q, q)
    return not (isinstance(result, tavrin.PlanningError) and result.code == tavrin.PlanningError.Collision.code)


def random_free(rng, robot, env, tries=1000):
    """A free joint position in the middle half of each joint's range (arms
    whose joints turn +-2 pi cannot pass folded links, so positions drawn
    over the whole range often lie in parts of the space that no motion
    joins)."""
    low, high = robot.min_position, robot.max_position
    for _ in range(tries):
        q = [rng.uniform(a + (b - a) / 4, b - (b - a) / 4) for a, b in zip(low, high)]
        if is_free(env, robot, q):
            return q
    return None


def problems(model, scene, count, rng):
    out = []
    while len(out) < count:
        robot = getattr(robots, model)()
        boxes = SCENES[scene](rng) if scene else []
        env = environment(robot, boxes)
        start, goal = random_free(rng, robot, env), random_free(rng, robot, env)
        if start is None or goal is None:
            continue
        out.append({"model": model, "scene": scene or "free", "boxes": boxes, "start": start, "goal": goal})
    return out


# ---------------------------------------------------------------------------

def toppra_duration(path, robot):
    """Time-optimal duration along the path under velocity and acceleration
    limits only (a lower bound for any jerk-limited motion along it)."""
    import numpy as np
    import toppra as ta
    import toppra.algorithm as algo
    import toppra.constraint as constraint

    ta.setup_logging("WARNING")
    way = np.array(path)
    # Parameterise by cumulative joint-space length; a cubic spline through
    # the waypoints (the path toppra times).
    s = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(way, axis=0), axis=1))])
    if s[-1] <= 0.0:
        return 0.0
    s /= s[-1]
    keep = np.concatenate([[True], np.diff(s) > 1e-9])
    spline = ta.SplineInterpolator(s[keep], way[keep])
    v = np.array(robot.max_velocity)
    a = np.array(robot.max_acceleration)
    instance = algo.TOPPRA([constraint.JointVelocityConstraint(np.vstack([-v, v]).T),
                            constraint.JointAccelerationConstraint(np.vstack([-a, a]).T)],
                           spline, parametrizer="ParametrizeConstAccel")
    result = instance.compute_trajectory()
    return float(result.duration) if result is not None else float("nan")


def run_ours(problem, seed, optimization_steps=None):
    robot = getattr(robots, problem["model"])()
    env = environment(robot, problem["boxes"])
    planner = tavrin.Planner(env)
    if optimization_steps is not None:
        planner.max_optimization_steps = optimization_steps
    planner.set_seed(seed)
    t0 = time.perf_counter()
    result = planner.plan(problem["start"], problem["goal"])
    elapsed = time.perf_counter() - t0
    ok = isinstance(result, tavrin.Trajectory)
    path = [problem["start"], *planner.last_intermediate_positions, problem["goal"]]
    return {"ok": ok, "time": elapsed, "duration": result.duration if ok else float("nan"),
            "path": path, "robot": robot, "direct": not planner.last_intermediate_positions}


def timed_duration(path, robot):
    """A path time-parameterised by our generator (through its waypoints)."""
    planner = tavrin.Planner(robot)
    motion = tavrin.LowLevelMotion(robot)
    motion.start = tavrin.Waypoint(path[0])
    motion.goal = tavrin.Waypoint(path[-1])
    motion.intermediate_positions = path[1:-1]
    result = planner.plan(motion)
    return result.duration if isinstance(result, tavrin.Trajectory) else float("nan")


# ---------------------------------------------------------------------------
# Linear motions: straight TCP lines of 0.1 to 0.5 m from seeded start states.

LINEAR_STARTS = {
    "UniversalUR5e": [0.0, -1.2, 1.5, -1.9, -1.57, 0.0],
    "FrankaPanda": [0.0, 0.3, 0.0, -1.8, 0.0, 2.1, 0.8],
}


def line_deviation(robot, trajectory, a, b):
    """Largest distance of the sampled TCP from the segment a -> b [m]."""
    p0, p1 = a.translation, b.translation
    d = [y - x for x, y in zip(p0, p1)]
    dd = sum(x * x for x in d)
    worst = 0.0
    for q in trajectory.positions:
        p = robot.calculate_tcp(q).translation
        s = min(1.0, max(0.0, sum((x - y) * z for x, y, z in zip(p, p0, d)) / dd))
        worst = max(worst, math.dist(p, [x + s * z for x, z in zip(p0, d)]))
    return worst


def linear_figures(rng, count):
    print()
    print("linear motions (TCP on a straight line, LinearApproximation.Never)")
    print(f"{'model':<14} {'length m':>9} {'n':>4} {'success':>8} {'median ms':>10} {'worst dev m':>12}")
    for model, start in LINEAR_STARTS.items():
        robot = getattr(robots, model)()
        planner = tavrin.Planner(robot)
        a = robot.calculate_tcp(start)
        for length in (0.1, 0.2, 0.3, 0.4, 0.5):
            times, worst, ok = [], 0.0, 0
            for _ in range(count):
                # A random direction in the lower hemisphere and sideways.
                while True:
                    d = [rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 0.3)]
                    norm = math.sqrt(sum(x * x for x in d))
                    if 0.1 < norm <= 1.0:
                        break
                b = tavrin.Frame.from_translation(*(length * x / norm for x in d)) * a
                motion = tavrin.LinearMotion(robot, start, tavrin.CartesianWaypoint(b))
                began = time.perf_counter()
                result = planner.plan(motion)
                times.append((time.perf_counter() - began) * 1e3)
                if isinstance(result, tavrin.Trajectory):
                    ok += 1
                    worst = max(worst, line_deviation(robot, result, a, b))
            print(f"{model:<14} {length:>9.1f} {count:>4} {ok / count:>8.1%} {statistics.median(times):>10.3f} "
                  f"{worst:>12.2e}")


# ---------------------------------------------------------------------------
# Path-following motions: blended paths of 20 waypoints, as fast as the joints allow.

def loop(a, rng, count=20, radius=0.2):
    """Poses of a wavy loop in the horizontal plane of pose a (its
    orientation kept): waypoint i at the angle 0.95 * 2 pi i / count about
    a's position, at a distance between 0.6 and 1 times `radius`."""
    poses = []
    for i in range(count):
        angle = 0.95 * 2.0 * math.pi * i / count
        rho = radius * rng.uniform(0.6, 1.0)
        poses.append(tavrin.Frame.from_translation(rho * math.cos(angle), rho * math.sin(angle), 0.0) * a)
    return poses


def path_deviation(robot, trajectory, path):
    """Largest distance of a sampled TCP from the path [m], against the
    chords of the path sampled every 0.5 mm (chord error below 1 um here)."""
    import numpy as np

    points = np.array([f.translation for f in path.sample_positions(0.0005, 1.0)])
    a, d = points[:-1], np.diff(points, axis=0)
    dd = np.maximum(np.einsum("ij,ij->i", d, d), 1e-30)
    worst = 0.0
    for q in trajectory.positions:
        p = np.array(robot.calculate_tcp(q).translation)
        u = np.clip(np.einsum("ij,ij->i", p - a, d) / dd, 0.0, 1.0)
        worst = max(worst, float(np.min(np.linalg.norm(a + u[:, None] * d - p, axis=1))))
    return worst


def toppra_constant_speed(robot, trajectory):
    """The lowest of toppra's time-optimal path speeds (velocity and
    acceleration limits, no jerk limit) over the middle half of our joint
    path, parameterised by the arc length of its TCP: no constant speed
    along that path can be faster."""
    import numpy as np
    import toppra as ta
    import toppra.algorithm as algo
    import toppra.constraint as constraint

    ta.setup_logging("WARNING")
    q = np.array(trajectory.positions)
    tcp = np.array([robot.calculate_tcp(x).translation for x in q])
    s = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(tcp, axis=0), axis=1))])
    # Samples about 1 mm apart along the TCP's path (strictly increasing s).
    keep = np.unique(np.concatenate([np.searchsorted(s, np.arange(0.0, s[-1], 1e-3)), [len(s) - 1]]))
    spline = ta.SplineInterpolator(s[keep], q[keep])
    v, a = np.array(robot.max_velocity), np.array(robot.max_acceleration)
    grid = np.linspace(0.0, s[keep][-1], 1000)
    instance = algo.TOPPRA([constraint.JointVelocityConstraint(np.vstack([-v, v]).T),
                            constraint.JointAccelerationConstraint(np.vstack([-a, a]).T)],
                           spline, gridpoints=grid, parametrizer="ParametrizeConstAccel")
    sd = instance.compute_parameterization(0, 0)[1]
    if sd is None or np.any(np.isnan(sd)):
        return float("nan")
    return float(sd[len(sd) // 4: 3 * len(sd) // 4].min())


def path_following_figures(rng, count):
    print()
    print("path-following motions (blended loop of 20 waypoints, blend radius 3 cm, as fast as the joints allow)")
    print(f"{'model':<14} {'length m':>9} {'n':>4} {'success':>8} {'median ms':>10} {'worst dev m':>12} "
          f"{'velocity':>9} {'/toppra':>8}")
    for model, start, radius in (("UniversalUR5e", LINEAR_STARTS["UniversalUR5e"], 0.2),
                                 ("FrankaPanda", LINEAR_STARTS["FrankaPanda"], 0.15)):
        robot = getattr(robots, model)()
        planner = tavrin.Planner(robot)
        a = robot.calculate_tcp(start)
        times, lengths, velocities, ratios, worst, ok = [], [], [], [], 0.0, 0
        for _ in range(count):
            path = tavrin.Path.from_waypoints(loop(a, rng, radius=radius), 0.03, False)
            lengths.append(path.length)
            motion = tavrin.PathFollowingMotion(robot, path)
            motion.reference_config = start
            began = time.perf_counter()
            result = planner.plan(motion)
            times.append((time.perf_counter() - began) * 1e3)
            if isinstance(result, tavrin.Trajectory):
                ok += 1
                worst = max(worst, path_deviation(robot, result, path))
                velocities.append(motion.feasible_velocity)
                bound = toppra_constant_speed(robot, result)
                if bound > 0 and math.isfinite(bound):
                    ratios.append(motion.feasible_velocity / bound)
        median = lambda x: statistics.median(x) if x else float("nan")
        print(f"{model:<14} {median(lengths):>9.2f} {count:>4} {ok / count:>8.1%} {median(times):>10.3f} "
              f"{worst:>12.2e} {median(velocities):>9.3f} {median(ratios):>8.3f}")


def bimanual_problems(rng, count):
    """Free starts and goals of the YuMi whose straight joint-space motion
    makes the arms collide, so that every plan needs the search."""
    yumi = robots.ABBYuMiIRB14000()
    env = tavrin.Environment(yumi)
    out = []
    while len(out) < count:
        start, goal = random_free(rng, yumi, env), random_free(rng, yumi, env)
        if start is None or goal is None:
            continue
        if any(env.check_collision(yumi, [a + k / 50 * (b - a) for a, b in zip(start, goal)]) for k in range(51)):
            out.append({"model": "ABBYuMiIRB14000", "scene": "yumi", "boxes": [], "start": start, "goal": goal})
    return out


YUMI_READY = [0.0, -1.0, 0.0, 0.3, 0.0, 0.6, 0.0]  # both arms in front of the body


def bimanual_figures(rng, count, seed):
    """Median planning times of bimanual YuMi motions: both arms around each
    other (starts and goals of bimanual_problems), coordinated (the right arm
    at its offset to the left, the left arm's goal up to 0.4 rad per joint
    from the ready pose) and with a 5 cm linear retraction and approach of
    both arms (start and goal up to 0.3 rad per joint from the ready pose)."""
    yumi = robots.ABBYuMiIRB14000()
    left, right = yumi.left, yumi.right
    left.name, right.name = "left", "right"
    env = tavrin.Environment(yumi)
    back = tavrin.Frame.from_translation(0.0, 0.0, -0.05)

    def points(q):
        return tavrin.MultiRobotPoint({left: q[:7], right: q[7:]})

    def near_ready(spread):
        while True:
            q = [x + rng.uniform(-spread, spread) for x in YUMI_READY + YUMI_READY]
            if not env.check_collision(yumi, q):
                return q

    crossing = bimanual_problems(rng, count)
    motions = {"around each other": [], "coordinated": [], "5 cm sections": []}
    for p in crossing:
        motions["around each other"].append(tavrin.BimanualMotion(yumi, points(p["start"]), points(p["goal"])))
    ready = YUMI_READY + YUMI_READY
    offset = left.calculate_tcp(YUMI_READY).inverse() * right.calculate_tcp(YUMI_READY)
    for _ in range(count):
        goal = near_ready(0.4)[:7]
        follower = tavrin.CartesianWaypoint(left.calculate_tcp(goal) * offset)
        m = tavrin.BimanualMotion(yumi, points(ready), tavrin.MultiRobotPoint({left: goal, right: follower}))
        m.is_coordinated = True
        motions["coordinated"].append(m)
        m = tavrin.BimanualMotion(yumi, points(near_ready(0.3)), points(near_ready(0.3)))
        m.linear_retraction = {left: tavrin.LinearSection(back), right: tavrin.LinearSection(back)}
        m.linear_approach = {left: tavrin.LinearSection(back), right: tavrin.LinearSection(back)}
        motions["5 cm sections"].append(m)
    print()
    print("bimanual motions (ABB YuMi)")
    print(f"{'motion':<18} {'n':>4} {'success':>8} {'median ms':>10} {'p95 ms':>8} {'duration s':>11}")
    for name, ms in motions.items():
        times, durations = [], []
        for i, m in enumerate(ms):
            planner = tavrin.Planner(env)
            planner.set_seed(seed + i)
            began = time.perf_counter()
            result = planner.plan(m)
            times.append((time.perf_counter() - began) * 1e3)
            if isinstance(result, tavrin.Trajectory):
                durations.append(result.duration)
        print(f"{name:<18} {len(times):>4} {len(durations) / len(times):>8.1%} {statistics.median(times):>10.3f} "
              f"{percentile(times, 0.95):>8.3f} {statistics.median(durations) if durations else float('nan'):>11.3f}")
    return crossing


def find_bench_program():
    for build in ("wheel", "dev", "bench"):
        candidate = ROOT / "build" / build / "bench_plan_ompl"
        if candidate.is_file():
            return candidate
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    print("free space (no obstacles)")
    print(f"{'model':<14} {'n':>4} {'success':>8} {'median ms':>10} {'p95 ms':>8} {'duration s':>11}")
    for model in ("UniversalUR5e", "FrankaPanda"):
        runs = [run_ours(p, args.seed + i) for i, p in enumerate(problems(model, None, args.problems, rng))]
        times = [r["time"] * 1e3 for r in runs]
        durations = [r["duration"] for r in runs if r["ok"]]
        print(f"{model:<14} {len(runs):>4} {sum(r['ok'] for r in runs) / len(runs):>8.1%} "
              f"{statistics.median(times):>10.3f} {percentile(times, 0.95):>8.3f} "
              f"{statistics.median(durations):>11.3f}")

    linear_figures(rng, max(10, args.problems // 5))
    path_following_figures(rng, max(10, args.problems // 5))
    crossing = bimanual_figures(rng, max(10, args.problems // 2), args.seed)

    program = find_bench_program()
    print()
    print("obstacle scenes (FrankaPanda, 10 to 30 boxes)")
    print(f"{'scene':<7} {'n':>4} {'success':>8} {'median ms':>10} {'p95 ms':>8} {'duration s':>11} "
          f"{'/toppra':>8} {'direct':>7}")
    everything = []
    for scene in SCENES:
        set_ = problems("FrankaPanda", scene, args.problems, rng)
        runs = [run_ours(p, args.seed + i) for i, p in enumerate(set_)]
        ratios = []
        for r in runs:
            if r["ok"] and not r["direct"]:
                bound = toppra_duration(r["path"], r["robot"])
                if bound > 0 and math.isfinite(bound):
                    ratios.append(r["duration"] / bound)
        times = [r["time"] * 1e3 for r in runs]
        durations = [r["duration"] for r in runs if r["ok"]]
        print(f"{scene:<7} {len(runs):>4} {sum(r['ok'] for r in runs) / len(runs):>8.1%} "
              f"{statistics.median(times):>10.3f} {percentile(times, 0.95):>8.3f} "
              f"{statistics.median(durations):>11.3f} {statistics.median(ratios) if ratios else float('nan'):>8.3f} "
              f"{sum(r['direct'] for r in runs) / len(runs):>7.0%}")
        everything += [dict(p, ours=r) for p, r in zip(set_, runs)]

    if program is None:
        print("\nbench_plan_ompl not built (make bench): no side-by-side figures")
        return
    with tempfile.TemporaryDirectory() as folder:
        request = pathlib.Path(folder) / "problems.json"
        request.write_text(json.dumps([{k: p[k] for k in ("model", "scene", "boxes", "start", "goal")}
                                       for p in everything + crossing]))
        planner = tavrin.Planner(robots.FrankaPanda())
        settings = {"eps_collision": planner.pre_eps_collision, "eps_steering": planner.pre_eps_steering,
                    "shortcut_steps": planner.pre_optimization_steps, "seed": args.seed}
        out = subprocess.run([str(program), str(request), json.dumps(settings)], capture_output=True,
                             text=True, check=True).stdout
    rows = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    print()
    print("time to a path, same collision checker (ms): ours = tree search + shortcuts")
    print(f"{'scene':<7} {'ours med':>9} {'ours p95':>9} {'OMPL med':>9} {'OMPL p95':>9} {'ratio':>6} "
          f"{'OMPL ok':>8} {'traj ours/OMPL':>15}")
    for scene in SCENES:
        picked = [(p, row) for p, row in zip(everything, rows) if p["scene"] == scene]
        ours = [row["ours_ms"] for _, row in picked if row["ours_ok"]]
        ompl = [row["ompl_ms"] for _, row in picked if row["ompl_ok"]]
        ratios = []
        for p, row in picked:
            if row["ompl_ok"] and p["ours"]["ok"]:
                theirs = timed_duration(row["ompl_path"], p["ours"]["robot"])
                if theirs > 0:
                    ratios.append(p["ours"]["duration"] / theirs)
        print(f"{scene:<7} {statistics.median(ours):>9.3f} {percentile(ours, 0.95):>9.3f} "
              f"{statistics.median(ompl):>9.3f} {percentile(ompl, 0.95):>9.3f} "
              f"{statistics.median(ours) / statistics.median(ompl):>6.2f} "
              f"{len(ompl) / len(picked):>8.1%} {statistics.median(ratios) if ratios else float('nan'):>15.3f}")
    # The dual-arm joint space (14 joints, the arms around each other).
    picked = [row for row in rows[len(everything):] if row.get("valid")]
    ours = [row["ours_ms"] for row in picked if row["ours_ok"]]
    ompl = [row["ompl_ms"] for row in picked if row["ompl_ok"]]
    if ours and ompl:
        print(f"{'yumi':<7} {statistics.median(ours):>9.3f} {percentile(ours, 0.95):>9.3f} "
              f"{statistics.median(ompl):>9.3f} {percentile(ompl, 0.95):>9.3f} "
              f"{statistics.median(ours) / statistics.median(ompl):>6.2f} {len(ompl) / len(picked):>8.1%}")


if __name__ == "__main__":
    main()
