"""Peak memory of the loaders stays within a few times the size of the file,
whatever the file holds: fields the trajectory reader does not know, one very
long OBJ line. Each load runs in a fresh interpreter, which reports the growth
of its peak resident size."""

import json
import subprocess
import sys

import pytest

import tavrin

SIZE = 20 * 1000 * 1000

PROBE = r"""
import sys, tavrin

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key))

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from the current size
base = status("VmRSS:")
if sys.argv[1] == "json":
    tavrin.Trajectory.from_json_file(sys.argv[2])
else:
    tavrin.Convex.load_from_file(sys.argv[2])
print((status("VmHWM:") - base) * 1024)
"""

CUBE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n"


def trajectory_with(field_text):
    head = tavrin.Trajectory(2).to_json()[:-1]
    return head + ',"notes":' + field_text + "}"


CASES = {
    "json, unknown field of numbers": ("json", lambda: trajectory_with("[" + "0," * (SIZE // 2) + "0]")),
    "json, unknown nested arrays": ("json", lambda: trajectory_with("[" + "[0]," * (SIZE // 4) + "0]")),
    "obj, one ignored line": ("obj", lambda: CUBE + "vt" + " 0" * (SIZE // 2) + "\n"),
    "obj, one face over three vertices": ("obj", lambda: CUBE + "f" + " 1 2 3" * (SIZE // 6) + "\n"),
    "obj, one face cycling four vertices": ("obj", lambda: CUBE + "f 1" + " 2 3 4" * (SIZE // 6) + "\n"),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_peak_memory_stays_within_a_few_times_the_file_size(tmp_path, case):
    kind, make = CASES[case]
    path = tmp_path / "file"
    path.write_text(make())
    size = path.stat().st_size
    result = subprocess.run([sys.executable, "-c", PROBE, kind, str(path)], capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    peak = int(result.stdout)
    assert peak < 3 * size, (peak, size)
