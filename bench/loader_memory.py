"""Prints the peak memory of the file loaders against the size of the file:
a trajectory with a large field the reader does not know, an OBJ file with
one long line (a statement the reader ignores, and a face over few vertices),
and ordinary large files of both kinds. Each load runs in a fresh interpreter;
the figure is the growth of its peak resident size (VmHWM) over the size
after import."""

import json
import os
import subprocess
import sys
import tempfile

import tavrin

MB = 1000 * 1000
SIZE = 60 * MB

PROBE = r"""
import sys, tavrin

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key))

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from the current size
base = status("VmRSS:")
kind, path = sys.argv[1], sys.argv[2]
try:
    if kind == "json":
        tavrin.Trajectory.from_json_file(path)
    else:
        tavrin.Convex.load_from_file(path)
    outcome = "loaded"
except tavrin.TavrinError as e:
    outcome = "refused: " + str(e).split("\n")[2].strip()[-60:]
peak = status("VmHWM:")
print((peak - base) * 1024, outcome)
"""


def trajectory_text(samples, dof=7):
    t = tavrin.Trajectory(dof)
    doc = json.loads(t.to_json())
    doc["times"] = [i * 0.001 for i in range(samples)]
    row = [0.123456789012345] * dof
    for name in ("positions", "velocities", "accelerations"):
        doc[name] = [row] * samples
    doc["duration"] = doc["times"][-1]
    return json.dumps(doc, separators=(",", ":"))


def files(folder):
    # A trajectory of two samples with an unknown field of SIZE bytes of numbers.
    small = json.loads(trajectory_text(2))
    head = json.dumps(small, separators=(",", ":"))[:-1]
    unknown = "[" + ",".join(["0"] * (SIZE // 2)) + "]"
    yield "json", "unknown field of numbers", head + ',"notes":' + unknown + "}"
    yield "json", "unknown field, one string", head + ',"notes":"' + "x" * SIZE + '"}'
    yield "json", "trajectory, 7 DoF", trajectory_text(SIZE // 450)
    cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"
    yield "obj", "one ignored line", cube + "vt" + " 0" * (SIZE // 2) + "\n"
    yield "obj", "one face line", cube + "f" + " 1 2 3" * (SIZE // 6) + "\n"
    lines = []
    n = SIZE // 60
    for i in range(n):
        lines.append(f"v {i * 1e-6:.6f} {i * 2e-6:.6f} {i * 3e-6:.6f}")
    for i in range(1, n - 1, 2):
        lines.append(f"f {i} {i + 1} {i + 2}")
    yield "obj", "vertices and faces", "\n".join(lines) + "\n"


def main():
    print(f"{'loader':6} {'file':28} {'size MB':>8} {'peak MB':>8} {'ratio':>6}  outcome")
    with tempfile.TemporaryDirectory() as folder:
        for kind, name, text in files(folder):
            path = os.path.join(folder, "file")
            with open(path, "w") as f:
                f.write(text)
            size = os.path.getsize(path)
            out = subprocess.run([sys.executable, "-c", PROBE, kind, path], capture_output=True,
                                 text=True, check=True).stdout.split(maxsplit=1)
            peak = int(out[0])
            print(f"{kind:6} {name:28} {size / MB:8.1f} {peak / MB:8.1f} {peak / size:6.2f}  {out[1].strip()}")
            os.unlink(path)


if __name__ == "__main__":
    main()
