"""Prints the per-call time of reading robot properties from Python.

Best of several timeit repeats, in nanoseconds per call: the element members
(`name`, `origin`, `tags`) beside plain robot properties, for a built-in arm
model, a custom robot and a dual arm.
"""

import tavrin
from tavrin import robots
from timing import per_call

NUMBER = 200_000


def main():
    subjects = {
        "UniversalUR5e": tavrin.Robot.from_model("UniversalUR5e"),
        "CustomRobot": robots.CustomRobot([tavrin.JointType.Revolute] * 6),
        "ABBYuMiIRB14000": robots.ABBYuMiIRB14000(),
    }
    statements = ["robot.degrees_of_freedom", "robot.model", "robot.base", "robot.name", "robot.origin", "robot.tags",
                  "robot.has_tag('x')"]
    width = max(len(s) for s in statements)
    for label, robot in subjects.items():
        robot.name = "arm"
        robot.tags = ["fast", "speed=2"]
        print(label)
        for stmt in statements:
            ns = per_call(stmt, {"robot": robot}, NUMBER)
            print(f"  {stmt:<{width}}  {ns:8.1f} ns/call")


if __name__ == "__main__":
    main()
