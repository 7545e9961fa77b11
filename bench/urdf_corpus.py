"""Loads every serial chain of every URDF under a folder tree and counts them.

    python bench/urdf_corpus.py [FOLDER ...]

A chain runs from a URDF's root link to one of its leaf links (a link that
is no joint's parent). Without a folder it reads the URDFs that pybullet's
data package ships (`pip install pybullet`). Prints how many files and chains
load, and the refused chains grouped by reason (the message with names,
paths and numbers left out).
"""

import collections
import pathlib
import re
import sys
import time
import xml.etree.ElementTree as ET

import tavrin
from tavrin import robots


def chains(path):
    """(root, leaf) pairs of a URDF; None when Python's XML reader refuses it."""
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError, RecursionError):
        return None
    links = [l.get("name") for l in root.findall("link")]
    parents, children = set(), set()
    for joint in root.findall("joint"):
        parent, child = joint.find("parent"), joint.find("child")
        if parent is not None and child is not None:
            parents.add(parent.get("link"))
            children.add(child.get("link"))
    roots = [l for l in links if l not in children]
    leaves = [l for l in links if l not in parents and l in children]
    if not roots:
        return []
    if not leaves:
        return [(roots[0], roots[0])]
    return [(roots[0], leaf) for leaf in leaves]


def reason(error):
    text = str(error).strip().splitlines()[-1].strip()
    text = re.sub(r"^URDF file '[^']*': ", "", text)
    text = re.sub(r"'[^']*'", "'…'", text)
    text = re.sub(r"line \d+", "line …", text)
    text = re.sub(r"\d+", "N", text)
    return text


def main():
    folders = [pathlib.Path(a) for a in sys.argv[1:]]
    if not folders:
        try:
            import pybullet_data
        except ImportError:
            print("urdf_corpus: give a folder, or pip install pybullet for its data")
            return
        folders = [pathlib.Path(pybullet_data.getDataPath())]
    files = sorted(p for folder in folders for p in folder.rglob("*.urdf") if p.is_file())
    loaded = refused = files_whole = unreadable = 0
    reasons = collections.Counter()
    started = time.perf_counter()
    for path in files:
        pairs = chains(path)
        if pairs is None:
            unreadable += 1
        pairs = pairs or [("base_link", "flange")]
        ok = 0
        for base, end in pairs:
            try:
                robots.CustomRobot.load_from_urdf_file(path, base, end)
                ok += 1
            except tavrin.TavrinError as e:
                reasons[reason(e)] += 1
        loaded += ok
        refused += len(pairs) - ok
        files_whole += ok == len(pairs)
    elapsed = time.perf_counter() - started
    print(f"URDF files: {len(files)} under {', '.join(map(str, folders))}")
    print(f"files whose every chain loads: {files_whole} ({unreadable} not well-formed XML)")
    print(f"chains: {loaded + refused}, loaded {loaded}, refused {refused} ({elapsed:.1f} s in all)")
    for text, count in reasons.most_common():
        print(f"  {count:5d}  {text}")


if __name__ == "__main__":
    main()
