"""Main example of tavrin.

Plans a motion of a UR5e around a box that stands in the way of the straight
joint-space motion, checks the trajectory's ends and limits, saves it as a trajectory file and reads it back bit-identically, and
prints the trajectory's duration and the planner's computing time.
"""

import math
import pathlib
import tempfile

import tavrin
from tavrin import robots

print(f"tavrin {tavrin.__version__}: {tavrin.__doc__}")

arm = robots.UniversalUR5e()
start = [-1.2, -1.2, 1.5, -1.9, -1.57, 0.0]
goal = [1.2, -1.2, 1.5, -1.9, -1.57, 0.0]
middle = [(a + b) / 2 for a, b in zip(start, goal)]

# A box where the tool passes halfway along the straight joint-space motion.
env = tavrin.Environment(arm)
tcp = arm.calculate_tcp(middle).translation
env.add_obstacle("box", tavrin.Box(0.15, 0.15, 0.15), tavrin.Frame.from_translation(*tcp))
print(f"{arm}: box at {[round(x, 3) for x in tcp]} where the straight joint-space motion passes")

planner = tavrin.Planner(env)
planner.set_seed(1)
trajectory = planner.plan(start, goal)
if not isinstance(trajectory, tavrin.Trajectory):
    raise SystemExit(f"planning failed: {trajectory}")

# Every sample is within the position and velocity limits, and the motion
# starts and ends exactly where asked (the planner checked each one for
# collisions at its joint-space resolution).
assert planner.last_intermediate_positions, "the direct motion should collide with the box"
assert trajectory.positions[0] == start and trajectory.positions[-1] == goal
for q, v in zip(trajectory.positions, trajectory.velocities):
    assert all(lo - 1e-9 <= x <= hi + 1e-9 for x, lo, hi in zip(q, arm.min_position, arm.max_position))
    assert all(abs(x) <= m * (1 + 1e-9) for x, m in zip(v, arm.max_velocity))
print(f"planned {len(trajectory)} samples around the box through "
      f"{len(planner.last_intermediate_positions)} intermediate waypoints")

path = pathlib.Path(tempfile.gettempdir()) / "tavrin-example-trajectory.json"
trajectory.to_json_file(path)
loaded = tavrin.Trajectory.from_json_file(path)
assert loaded.positions == trajectory.positions and loaded.times == trajectory.times
print(f"saved and read back {loaded} ({path})")
print(f"duration {trajectory.duration:.3f} s, computed in "
      f"{planner.last_calculation_duration * 1e3:.2f} ms")
