"""Files the loaders read: regular files only, a size limit, whole error texts."""

import os

import pytest

import tavrin
from tavrin import TavrinError

CUBE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n"

LOADERS = {
    "trajectory": tavrin.Trajectory.from_json_file,
    "mesh": tavrin.Convex.load_from_file,
}


def valid_content(kind):
    if kind == "mesh":
        return CUBE.encode()
    return tavrin.Trajectory(2).to_json().encode()


@pytest.fixture(params=sorted(LOADERS))
def loader(request):
    return request.param, LOADERS[request.param]


def special_file(tmp_path, kind):
    if kind == "fifo":
        path = tmp_path / "fifo"
        os.mkfifo(path)
        return path, "a FIFO"
    if kind == "directory":
        return tmp_path, "a directory"
    return "/dev/zero" if kind == "zero" else "/dev/urandom", "a character device"


@pytest.mark.parametrize("kind", ["fifo", "directory", "zero", "urandom"])
def test_files_that_are_not_regular_are_refused_without_reading(loader, tmp_path, kind):
    _, load = loader
    path, what = special_file(tmp_path, kind)
    # A FIFO nobody writes to would block a reader for ever; /dev/zero would
    # fill memory.
    with pytest.raises(TavrinError, match=f"'{path}' is not a regular file: it is {what}"):
        load(path)


def test_size_limit_and_its_setting(loader, tmp_path, monkeypatch):
    kind, load = loader
    path = tmp_path / "file"
    path.write_bytes(valid_content(kind))
    size = path.stat().st_size
    monkeypatch.setenv("TAVRIN_MAX_INPUT_FILE_SIZE", str(size - 1))
    with pytest.raises(TavrinError, match=f"'{path}' is too large to read: {size} bytes") as info:
        load(path)
    assert "TAVRIN_MAX_INPUT_FILE_SIZE" in str(info.value)
    monkeypatch.setenv("TAVRIN_MAX_INPUT_FILE_SIZE", str(size))
    load(path)
    monkeypatch.setenv("TAVRIN_MAX_INPUT_FILE_SIZE", "lots")
    with pytest.raises(TavrinError, match="TAVRIN_MAX_INPUT_FILE_SIZE='lots' is not a whole number"):
        load(path)


def test_a_symbolic_link_to_a_regular_file_is_read(loader, tmp_path):
    kind, load = loader
    target = tmp_path / "target"
    target.write_bytes(valid_content(kind))
    (tmp_path / "link").symlink_to(target)
    load(tmp_path / "link")


@pytest.mark.parametrize(
    "kind, content, message",
    [
        ("mesh", b"v 0 0 \xff\n", r"\\xff' is not a number"),
        ("mesh", b"v 0 0 a\x00b\n", r"'a\\x00b' is not a number"),
        ("trajectory", b'{"version": 1, "id": "\xfe\xff"}', r"not valid JSON.*\\xfe"),
    ],
)
def test_messages_keep_bytes_that_are_not_utf8_visible(tmp_path, kind, content, message):
    path = tmp_path / "bad"
    path.write_bytes(content)
    with pytest.raises(TavrinError, match=message) as info:
        LOADERS[kind](path)
    assert str(path) in str(info.value)


def test_a_path_that_is_not_utf8_is_named_escaped(loader, tmp_path):
    _, load = loader
    path = os.path.join(os.fsencode(tmp_path), b"missing-\xff")
    with pytest.raises(TavrinError, match=r"missing-\\xff' does not exist") as info:
        load(os.fsdecode(path))
    assert str(tmp_path) in str(info.value)
