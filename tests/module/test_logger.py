"""Console logger: line format, colours, threshold from TAVRIN_LOG_LEVEL."""

import os
import subprocess

import pytest

from conftest import find_probe

DEBUG, WARN, ERROR, RESET = "\x1b[37m", "\x1b[1;33m", "\x1b[1;31m", "\x1b[0m"
RECORDS = ["debug", "c", "d", "warn", "c", "w", "error", "c", "e"]
LINES = {
    "debug": f"{DEBUG}[tavrin.c] d{RESET}",
    "warn": f"{WARN}[tavrin.c] w{RESET}",
    "error": f"{ERROR}[tavrin.c] e{RESET}",
}


def probe(args, level=None):
    env = dict(os.environ)
    env.pop("TAVRIN_LOG_LEVEL", None)
    if level is not None:
        env["TAVRIN_LOG_LEVEL"] = level
    result = subprocess.run(
        [str(find_probe("probe_logger")), *args], env=env, capture_output=True, timeout=30
    )
    assert result.returncode == 0
    return result.stdout.decode()


@pytest.mark.parametrize(
    "level, written",
    [
        (None, ["warn", "error"]),
        ("debug", ["debug", "warn", "error"]),
        ("DEBUG", ["debug", "warn", "error"]),
        ("Debug", ["debug", "warn", "error"]),
        ("info", ["warn", "error"]),
        ("WARN", ["warn", "error"]),
        ("error", ["error"]),
        ("eRRoR", ["error"]),
        ("warning", ["warn", "error"]),
        ("debug ", ["warn", "error"]),
        ("", ["warn", "error"]),
        ("trace", ["warn", "error"]),
    ],
)
def test_threshold(level, written):
    assert probe(RECORDS, level) == "".join(LINES[k] + "\n" for k in written)


def test_line_forms():
    out = probe(["error", "orbane", "bind failed", "error", "", "x", "warn", "c", "two\nlines"])
    assert out == (
        f"{ERROR}[tavrin.orbane] bind failed{RESET}\n"
        f"{ERROR}[tavrin.] x{RESET}\n"
        f"{WARN}[tavrin.c] two\nlines{RESET}\n"
    )


def test_lines_from_threads_are_whole_and_nothing_is_lost_at_exit():
    threads, count = 8, 500
    out = probe([f"threads:{threads}:{count}", "t", "line"]).split("\n")
    assert out[-1] == ""
    lines = out[:-1]
    assert len(lines) == threads * count
    per_thread = {}
    for line in lines:
        assert line.startswith(f"{WARN}[tavrin.t] line ") and line.endswith(RESET)
        t, k = map(int, line[len(WARN) + len("[tavrin.t] line ") : -len(RESET)].split())
        per_thread.setdefault(t, []).append(k)
    # Each thread's records keep their order.
    assert all(ks == list(range(count)) for ks in per_thread.values())


def test_each_line_is_written_with_one_call():
    # A pipe in packet mode hands back every write on its own, so a line
    # written in pieces shows as several packets. Standard output unbuffered,
    # as in a Python process run with -u, where pieces would reach the pipe
    # one by one and other output could land between them.
    read_end, write_end = os.pipe2(os.O_DIRECT)
    env = dict(os.environ, TAVRIN_LOG_LEVEL="debug")
    args = ["--unbuffered", *RECORDS, "threads:4:50", "t", "line"]
    process = subprocess.Popen([str(find_probe("probe_logger")), *args], env=env, stdout=write_end)
    os.close(write_end)
    packets = []
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while packet := pipe.read(65536):
            packets.append(packet.decode())
    assert process.wait(timeout=30) == 0
    assert packets[:3] == [LINES[k] + "\n" for k in ("debug", "warn", "error")]
    assert len(packets) == 3 + 4 * 50
    assert all(p.startswith(f"{WARN}[tavrin.t] line ") and p.endswith(RESET + "\n") for p in packets[3:])
