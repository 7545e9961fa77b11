"""Collision checking figures.

A Panda and a UR5e in seeded scenes: about 20 primitive obstacles (table,
shelf, boxes, spheres, cylinders), a 100,000-point cloud (a table surface and a
wall), and the convex parts of a mesh file. Random joint positions within the
limits, half of them in collision. Prints the time per
Environment.check_collision call from Python, then runs the C++ program
bench_collision (when it is built, with -DTAVRIN_BUILD_BENCH=ON), which loops
over the core and checks the same kind of scenes with FCL side by side.

    PYTHONPATH=build/dev python bench/collision.py [--configurations 4000]
"""

import argparse
import math
import os
import pathlib
import random
import subprocess
import sys
import tempfile

import tavrin
from tavrin import robots

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from timing import per_call  # noqa: E402


def at(x, y, z, a=0.0, b=0.0, c=0.0):
    return tavrin.Frame.from_euler(x, y, z, a, b, c)


def primitive_scene(env, rng):
    env.add_obstacle("table", tavrin.Box(1.6, 1.2, 0.04), at(0.2, 0, -0.1))
    env.add_obstacle("side", tavrin.Box(0.3, 0.02, 0.9), at(0.65, -0.4, 0.35))
    env.add_obstacle("side", tavrin.Box(0.3, 0.02, 0.9), at(0.65, 0.4, 0.35))
    for z in (0.1, 0.4, 0.7):
        env.add_obstacle("board", tavrin.Box(0.3, 0.8, 0.02), at(0.65, 0, z))
    for i in range(14):
        a, r, h = rng.uniform(-math.pi, math.pi), rng.uniform(0.35, 0.9), rng.uniform(0.0, 0.9)
        pose = at(r * math.cos(a), r * math.sin(a), h, rng.uniform(-3, 3), rng.uniform(-3, 3))
        s = rng.uniform(0.04, 0.12)
        shape = [tavrin.Box(s, s, s), tavrin.Sphere(s / 2), tavrin.Cylinder(s / 2, 2 * s)][i % 3]
        env.add_obstacle(shape, pose)


def cloud_scene(env, rng, count):
    points = []
    for i in range(count):
        if i % 2:
            points.append([rng.uniform(-0.6, 1.0), rng.uniform(-0.6, 0.6), -0.09])
        else:
            points.append([rng.uniform(0.55, 0.57), rng.uniform(-0.6, 0.6), rng.uniform(-0.09, 0.81)])
    env.add_obstacle("cloud", tavrin.PointCloud(points, 0.01))


def mesh_scene(env, rng, folder):
    lines = []
    base = 1
    for part in range(12):
        a, r, h, s = rng.uniform(-math.pi, math.pi), rng.uniform(0.4, 0.9), rng.uniform(0, 0.8), rng.uniform(0.05, 0.12)
        cx, cy = r * math.cos(a), r * math.sin(a)
        lines.append(f"o part{part}")
        for dx, dy, dz in ((s, 0, 0), (-s, 0, 0), (0, s, 0), (0, -s, 0), (0, 0, s), (0, 0, -s)):
            lines.append(f"v {cx + dx} {cy + dy} {h + dz}")
        for f in ((0, 2, 4), (2, 1, 4), (1, 3, 4), (3, 0, 4), (2, 0, 5), (1, 2, 5), (3, 1, 5), (0, 3, 5)):
            lines.append("f " + " ".join(str(base + i) for i in f))
        base += 6
    path = pathlib.Path(folder) / "parts.obj"
    path.write_text("\n".join(lines) + "\n")
    env.add_obstacle("mesh", tavrin.MeshFile(str(path)))
    env.add_obstacle("table", tavrin.Box(1.6, 1.2, 0.04), at(0.2, 0, -0.1))


def configurations(env, arm, count, rng):
    lo, hi = arm.min_position, arm.max_position
    hits, frees = [], []
    for _ in range(200 * count):
        if len(hits) >= count // 2 and len(frees) >= count // 2:
            break
        q = [rng.uniform(a, b) for a, b in zip(lo, hi)]
        bucket = hits if env.check_collision(arm, q) else frees
        if len(bucket) < count // 2:
            bucket.append(q)
    return [q for pair in zip(hits, frees) for q in pair]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--configurations", type=int, default=4000)
    args = parser.parse_args()
    print(f"{'robot':14} {'scene':22} {'us per check_collision call':>28}")
    with tempfile.TemporaryDirectory() as folder:
        for name in ("FrankaPanda", "UniversalUR5e"):
            for scene in ("20 primitives", "100,000-point cloud", "mesh file (12 parts)"):
                rng = random.Random(2026)
                arm = getattr(robots, name)()
                env = tavrin.Environment(arm)
                if scene == "20 primitives":
                    primitive_scene(env, rng)
                elif scene.startswith("100,000"):
                    cloud_scene(env, rng, 100000)
                else:
                    mesh_scene(env, rng, folder)
                qs = configurations(env, arm, args.configurations, rng)
                check = env.check_collision
                ns = per_call("for q in qs: check(arm, q)", {"qs": qs, "check": check, "arm": arm}, 1) / len(qs)
                print(f"{name:14} {scene:22} {ns / 1000:28.2f}")
    program = pathlib.Path(os.environ.get("PYTHONPATH", "build/dev").split(os.pathsep)[0]) / "bench_collision"
    if program.exists():
        print()
        subprocess.run([str(program), str(max(args.configurations, 2000))], check=True)
    else:
        print(f"\n(C++ figures and FCL: build with -DTAVRIN_BUILD_BENCH=ON, then run {program})")


if __name__ == "__main__":
    main()
