"""Intrinsics and Camera: fields, aliases, matrix, text form, pickling, files, views."""

import gc
import json
import os
import pickle

import numpy as np
import pytest

import tavrin
from tavrin import Camera, Element, Frame, Intrinsics, TavrinError


def sample():
    return Intrinsics(600.0, 600.0, 320.0, 240.0, 640, 480)


def test_repr_uses_default_stream_format():
    assert repr(sample()) == "<tavrin.Intrinsics fx=600 fy=600 cx=320 cy=240>"
    k = Intrinsics(1234567.0, 0.00001, 319.5, -0.0, 1, 1)
    assert repr(k) == "<tavrin.Intrinsics fx=1.23457e+06 fy=1e-05 cx=319.5 cy=-0>"


@pytest.mark.parametrize("long, short", [("focal_length_x", "fx"), ("focal_length_y", "fy"),
                                         ("optical_center_x", "cx"), ("optical_center_y", "cy")])
def test_short_names_alias_the_fields(long, short):
    k = sample()
    setattr(k, short, 1.5)
    assert getattr(k, long) == 1.5
    setattr(k, long, 2.5)
    assert getattr(k, short) == 2.5


@pytest.mark.parametrize("args", [
    (600.0, 600.0, 320.0, 240.0, -1, 480),
    (600.0, 600.0, 320.0, 240.0, 640.0, 480),
    (600.0, "600", 320.0, 240.0, 640, 480),
    (600.0, 600.0, 320.0, 240.0, 640),
])
def test_constructor_refuses_bad_arguments(args):
    with pytest.raises(TypeError):
        Intrinsics(*args)


def test_width_and_height_setters_take_non_negative_ints():
    k = sample()
    k.width = 2**64 - 1
    assert k.width == 2**64 - 1
    for bad in (-1, 1.0, 2**64):
        with pytest.raises(TypeError):
            k.height = bad
    assert k.height == 480


def test_as_matrix_is_a_new_column_major_pinhole_matrix():
    k = sample()
    a = k.as_matrix()
    assert a.dtype == np.float64 and a.shape == (3, 3)
    assert a.flags.f_contiguous and a.strides == (8, 24) and a.flags.owndata
    assert a.tolist() == [[600.0, 0.0, 320.0], [0.0, 600.0, 240.0], [0.0, 0.0, 1.0]]
    a[0, 0] = -1.0
    assert k.fx == 600.0 and k.as_matrix()[0, 0] == 600.0
    assert k.as_matrix() is not k.as_matrix()


def test_pickle_round_trip_and_state():
    k = Intrinsics(600.5, 601.25, 320.125, 240.0625, 640, 2**63)
    assert sample().__getstate__() == (600.0, 600.0, 320.0, 240.0, 640, 480)
    back = pickle.loads(pickle.dumps(k))
    assert back.__getstate__() == k.__getstate__()
    assert [type(x) for x in back.__getstate__()] == [float] * 4 + [int] * 2


@pytest.mark.parametrize("state, error", [
    ((1.0, 2.0, 3.0, 4.0, 5), IndexError),
    ([1.0, 2.0, 3.0, 4.0, 5, 6], TypeError),
    (("a", 2.0, 3.0, 4.0, 5, 6), RuntimeError),
    ((1.0, 2.0, 3.0, 4.0, 5.0, 6), RuntimeError),
])
def test_setstate_errors(state, error):
    k = Intrinsics.__new__(Intrinsics)
    with pytest.raises(error):
        k.__setstate__(state)


def test_setstate_takes_ints_for_floats_and_ignores_extra_items():
    k = Intrinsics.__new__(Intrinsics)
    k.__setstate__((1, 2, 3, 4, 5, 6, "ignored"))
    assert k.__getstate__() == (1.0, 2.0, 3.0, 4.0, 5, 6)


def test_file_round_trip_is_exact_and_atomic(tmp_path):
    k = Intrinsics(612.3456789012345, 611.0, 0.1, 1e-300, 1920, 1080)
    path = tmp_path / "cam.json"
    path.write_text("old")
    os.chmod(path, 0o640)
    k.save(path)
    assert os.stat(path).st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["cam.json"]
    back = Intrinsics.load_from_file(str(path))
    assert back.__getstate__() == k.__getstate__()
    doc = json.loads(path.read_text())
    assert doc["format"] == "tavrin-intrinsics" and doc["version"] == 1
    assert Intrinsics.load_from_file(bytes(path)).width == 1920


def write(path, doc):
    path.write_text(doc if isinstance(doc, str) else json.dumps(doc))
    return path


GOOD = {"format": "tavrin-intrinsics", "version": 1,
        "intrinsics": {"focal_length_x": 1.0, "focal_length_y": 2.0, "optical_center_x": 3.0,
                       "optical_center_y": 4.0, "width": 5, "height": 6}}


def edited(**changes):
    doc = json.loads(json.dumps(GOOD))
    for key, value in changes.items():
        if key in doc["intrinsics"]:
            if value is None:
                del doc["intrinsics"][key]
            else:
                doc["intrinsics"][key] = value
        else:
            doc[key] = value
    return doc


@pytest.mark.parametrize("doc, place", [
    ("{", "not valid JSON"),
    ("[" * 100000, "deeper"),
    ("[]", "at the document root: expected an object"),
    (edited(format="other"), "at /format"),
    (edited(version=2), "at /version: unsupported version 2"),
    (edited(width=-1), "at /intrinsics/width"),
    (edited(width=5.0), "at /intrinsics/width"),
    (edited(height=None), "at /intrinsics: missing field \"height\""),
    (edited(focal_length_x="1"), "at /intrinsics/focal_length_x"),
    (json.dumps(GOOD).replace("2.0", "1e999"), "number overflow"),
    (edited(skew=0.0), "at the document root: unknown field \"skew\""),
    (json.dumps(GOOD).replace('"width"', '"skew": 0, "width"'), "at /intrinsics: unknown field"),
])
def test_load_errors_name_the_file_and_place(tmp_path, doc, place):
    path = write(tmp_path / "k.json", doc)
    with pytest.raises(TavrinError) as info:
        Intrinsics.load_from_file(path)
    assert str(path) in str(info.value) and place in str(info.value)


def test_load_refuses_what_is_not_a_small_regular_file(tmp_path, monkeypatch):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path in (tmp_path, fifo, tmp_path / "missing.json", "/dev/zero"):
        with pytest.raises(TavrinError):
            Intrinsics.load_from_file(path)
    big = write(tmp_path / "big.json", GOOD)
    monkeypatch.setenv("TAVRIN_MAX_INPUT_FILE_SIZE", "64")
    with pytest.raises(TavrinError, match="64"):
        Intrinsics.load_from_file(big)


def test_save_refuses_non_finite_values_and_keeps_the_old_file(tmp_path):
    path = write(tmp_path / "k.json", GOOD)
    bad = sample()
    bad.cx = float("nan")
    with pytest.raises(TavrinError, match="optical_center_x"):
        bad.save(path)
    assert json.loads(path.read_text()) == GOOD
    with pytest.raises(TavrinError):
        sample().save(tmp_path / "no" / "such" / "dir.json")


def make_camera():
    return Camera("D435", "wrist", Frame.from_translation(0.1, 0.2, 0.3), sample())


def test_camera_fields():
    c = make_camera()
    assert isinstance(c, Element)
    assert (c.model, c.name) == ("D435", "wrist")
    assert c.origin.translation == [0.1, 0.2, 0.3]
    c.model = "other"
    assert c.model == "other"
    assert c.intrinsics.__getstate__() == sample().__getstate__()


def test_camera_intrinsics_view_writes_through_and_keeps_camera_alive():
    c = make_camera()
    view = c.intrinsics
    view.fx = 1.0
    assert c.intrinsics.focal_length_x == 1.0
    del c
    gc.collect()
    view.fy = 2.0
    assert view.__getstate__()[:2] == (1.0, 2.0)


def test_assigning_intrinsics_copies():
    c = make_camera()
    k = Intrinsics(1.0, 2.0, 3.0, 4.0, 5, 6)
    c.intrinsics = k
    k.fx = 99.0
    assert c.intrinsics.__getstate__() == (1.0, 2.0, 3.0, 4.0, 5, 6)


@pytest.mark.parametrize("args", [
    ("m", "n", None, sample()),
    ("m", "n", Frame(), None),
    ("m", "n", Frame(), (1.0, 2.0, 3.0, 4.0, 5, 6)),
])
def test_camera_constructor_refuses_none_and_other_kinds(args):
    with pytest.raises(TypeError):
        Camera(*args)


def test_camera_python_subclass():
    class Mine(Camera):
        pass

    c = Mine("m", "n", Frame(), sample())
    assert isinstance(c, Camera) and c.model == "m"
