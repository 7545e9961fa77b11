"""The Orbane client against the real relay and a stand-in application."""

import json
import pathlib
import subprocess
import sys
import threading
import time

import pytest
import tavrin
from tavrin import robots

from relay_peers import Daemon, free_port

Events = tavrin.Orbane.Events
HERE = pathlib.Path(__file__).resolve().parent


class FakeApplication:
    """The stand-in application (fake_application.py) in its own process."""

    def __init__(self, port, answers=None, tmp_path=None):
        import tempfile

        self.log = pathlib.Path(tempfile.mkstemp(suffix=".jsonl")[1])
        self.process = subprocess.Popen(
            [sys.executable, str(HERE / "fake_application.py"), str(port), str(self.log), json.dumps(answers or {})],
            stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    @property
    def received(self):
        return [json.loads(line) for line in self.log.read_text().splitlines() if line.strip()]

    def wait_for(self, count, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self.received) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.received

    def actions(self):
        return [m["action"] for m in self.received if m.get("type") == "action"]

    def close(self):
        self.process.terminate()
        self.process.wait(5)
        self.log.unlink(missing_ok=True)


@pytest.fixture
def relay(tmp_path, monkeypatch):
    port = free_port()
    daemon = Daemon(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    monkeypatch.setenv("TAVRIN_ORBANE_PORT", str(port))
    yield port
    daemon.kill()


@pytest.fixture
def app(relay):
    application = FakeApplication(relay)
    yield application
    application.close()


def sent_like(builder_action):
    import _tavrin_testhooks as hooks

    return json.loads(hooks.action_json(builder_action))


def test_without_relay_everything_is_false_at_once(monkeypatch):
    monkeypatch.setenv("TAVRIN_ORBANE_PORT", str(free_port()))
    start = time.monotonic()
    client = tavrin.Orbane(timeout=3.0)
    assert not client.is_connected
    assert client.set_joint_position([0.0]) is False
    assert client.reconnect() is False
    assert time.monotonic() - start < 2.0
    with pytest.raises(tavrin.TavrinError, match="get-joint-position"):
        client.get_joint_position()


def test_members_and_properties(monkeypatch):
    monkeypatch.setenv("TAVRIN_ORBANE_PORT", "9123")
    client = tavrin.Orbane(auto_connect=False)
    assert client.port == 9123 and not client.is_connected
    client.speedup = 2
    assert client.speedup == 2.0 and isinstance(client.speedup, float)
    with pytest.raises(TypeError):
        client.port = 2**31
    names = [n for n in vars(tavrin.Orbane) if not n.startswith("_")]
    assert names[:6] == ["Action", "Events", "reconnect", "port", "speedup", "is_connected"]


def test_convenience_methods_send_the_builders_actions(app):
    arm = robots.UniversalUR5e()
    arm.name = "arm"
    client = tavrin.Orbane()
    assert client.is_connected
    calls = [
        (lambda: client.set_joint_position([0.0] * 6), Events.set_joint_position([0.0] * 6)),
        (lambda: client.set_joint_position([0.0] * 6, arm), Events.set_joint_position([0.0] * 6, arm)),
        (lambda: client.set_material("steel", arm), Events.set_material("steel", arm)),
        (lambda: client.set_end_effector(None), Events.set_end_effector(None)),
        (lambda: client.add_robot(arm), Events.add_robot(arm)),
        (lambda: client.add_robot_path([[0, 0, 0]], arm, "p"), Events.add_robot_path([[0, 0, 0]], arm, "p")),
        (lambda: client.remove_robot_path(arm, "p"), Events.remove_robot_path(arm, "p")),
        (lambda: client.add_obstacle(tavrin.Box(1, 1, 1)), Events.add_obstacle(tavrin.Box(1, 1, 1))),
        (lambda: client.add_waypoint([1.0]), Events.add_waypoint([1.0])),
        (lambda: client.remove_by_tag("t"), Events.remove_by_tag("t")),
        (lambda: client.set_io_signal("io", 3, arm), Events.set_io_signal("io", 3, arm)),
        (lambda: client.run_action(Events.remove_by_name("x")), Events.remove_by_name("x")),
    ]
    for call, _ in calls:
        assert call() is True
    assert client.reset() is True
    app.wait_for(len(calls) + 1)
    actions = app.actions()
    assert actions[: len(calls)] == [sent_like(expected) for _, expected in calls]
    assert actions[len(calls)] == {"key": "reset", "commands": [{"data": ""}]}
    with pytest.raises(TypeError):
        client.add_robot(None)
    with pytest.raises(TypeError):
        client.add_obstacle(None)


def test_run_calls_send_sampled_trajectories_and_schedules(app):
    client = tavrin.Orbane()
    trajectory = tavrin.Trajectory.from_json(json.dumps({
        "version": 1, "id": "", "motion": "", "degrees_of_freedom": 1, "duration": 1.0, "times": [0.0, 1.0],
        "positions": [[0.0], [1.0]], "velocities": [[0.0], [0.0]], "accelerations": [[0.0], [0.0]]}))
    events = Events()
    events[0.5] = Events.remove_by_name("a")
    arm = robots.UniversalUR5e()
    arm.name = "arm"
    client.speedup = 2.0
    assert client.run_trajectory(trajectory, events, True, arm)
    assert client.run_trajectories([(trajectory, arm), (trajectory, None)])
    assert client.run_events(events)
    messages = app.wait_for(3)
    run = messages[0]
    assert run["type"] == "run" and run["loop_forever"] is True
    played = run["trajectories"][0]
    assert played["target"] == "arm"
    assert played["times"][-1] == pytest.approx(0.5) and played["positions"][-1] == [1.0]
    assert run["events"] == [{"time": 0.25, "action": sent_like(Events.remove_by_name("a"))}]
    assert [("target" in t) for t in messages[1]["trajectories"]] == [True, False]
    assert messages[2]["trajectories"] == [] and len(messages[2]["events"]) == 1
    with pytest.raises(TypeError):
        client.run_trajectories([(trajectory,)])


def test_answers_return_to_the_asking_call(relay):
    answers = {
        "get-joint-position": [1, 2.5],
    }
    application = FakeApplication(relay, answers)
    try:
        client = tavrin.Orbane()
        assert client.get_joint_position() == [1.0, 2.5]
        request = [m for m in application.received if m.get("type") == "request"][0]
        assert request["action"] == {"key": "get-joint-position", "commands": [{"data": ""}]}
    finally:
        application.close()


def test_two_clients_asking_at_once_get_their_own_answers(relay):
    # Each answer reaches both clients (with a decoy for a third): each client
    # takes only the answer to its own request.
    application = FakeApplication(relay, {"get-joint-position": {"reverse": True}})
    try:
        first, second = tavrin.Orbane(), tavrin.Orbane()
        results = {"a": [], "b": []}

        def ask(name, client):
            for _ in range(5):
                results[name].append(client.get_joint_position()[0])

        threads = [threading.Thread(target=ask, args=("a", first)), threading.Thread(target=ask, args=("b", second))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        assert results["a"] == [1.0, 2.0, 3.0, 4.0, 5.0]
        assert results["b"] == [1.0, 2.0, 3.0, 4.0, 5.0]
    finally:
        application.close()


@pytest.mark.parametrize(
    "value, message",
    [
        ("text", "type must be array, but is string"),
        ([True], "type must be number, but is boolean"),
    ],
)
def test_bad_answers(relay, value, message):
    application = FakeApplication(relay, {"get-joint-position": value})
    try:
        client = tavrin.Orbane()
        with pytest.raises(RuntimeError, match=message):
            client.get_joint_position()
    finally:
        application.close()


def test_answer_without_value_and_unanswered_request(relay):
    application = FakeApplication(relay, {"get-joint-position": {"omit": True}})
    try:
        client = tavrin.Orbane(timeout=0.5)
        with pytest.raises(RuntimeError):
            client.get_joint_position()
        assert client.reset() is True
    finally:
        application.close()


def test_reconnects_after_the_relay_restarts(tmp_path, monkeypatch):
    port = free_port()
    monkeypatch.setenv("TAVRIN_ORBANE_PORT", str(port))
    daemon = Daemon(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    application = FakeApplication(port)
    client = tavrin.Orbane()
    assert client.is_connected
    application.close()
    daemon.kill()
    assert client.reset() is False
    assert not client.is_connected
    daemon = Daemon(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    application = FakeApplication(port)
    try:
        assert client.reconnect(3.0) is True
        assert client.reset() is True
        assert application.wait_for(1)[0]["action"]["key"] == "reset"
    finally:
        application.close()
        daemon.kill()


@pytest.mark.parametrize("raw", ["not json", "[1, 2]", '{"key": "joint-position"}'])
def test_junk_from_the_application_is_dropped(relay, raw):
    application = FakeApplication(relay, {"get-joint-position": {"raw": raw}})
    try:
        client = tavrin.Orbane(timeout=0.5)
        with pytest.raises(tavrin.TavrinError, match="no answer"):
            client.get_joint_position()
        assert client.is_connected and client.reset() is True
    finally:
        application.close()


def test_camera_members(relay):
    camera = tavrin.Camera("m", "wrist", tavrin.Frame(), tavrin.Intrinsics(1.0, 1.0, 0.0, 0.0, 2, 2))
    answers = {"get-camera-color-image": "png-data", "get-camera-depth-image": "depth-data"}
    application = FakeApplication(relay, answers)
    try:
        client = tavrin.Orbane()
        with pytest.raises(TypeError):
            client.set_camera_image_encoded("img")
        with pytest.raises(TypeError):
            client.add_camera(None)
        assert client.set_camera_image_encoded("img", None)
        assert client.set_camera_point_cloud([1, 2, 3])
        assert client.set_camera_point_cloud([], camera)
        assert client.add_camera(camera) and client.update_camera(camera) and client.remove_camera(camera)
        assert client.set_camera_depth_map([[0.5]], 1.0, 1.0, camera)
        assert client.get_camera_image_encoded(tavrin.CameraStream.Color, camera) == "png-data"
        assert client.get_camera_image_encoded(tavrin.CameraStream.Depth) == "depth-data"
        assert client.get_camera_image_encoded(tavrin.CameraStream(7)) == "depth-data"
        sent = [m["action"] for m in application.wait_for(10)]
        assert sent[0] == sent_like(Events.set_camera_image_encoded("img", None))
        assert sent[1] == {"key": "set-camera-point-cloud", "commands": [{"data": {"points": [1.0, 2.0, 3.0]}}]}
        assert sent[2] == {"key": "set-camera-point-cloud", "commands": [{"data": {"points": []}, "target": "wrist"}]}
        assert sent[3:6] == [sent_like(b(camera)) for b in (Events.add_camera, Events.update_camera, Events.remove_camera)]
        assert [a["key"] for a in sent[7:10]] == ["get-camera-color-image", "get-camera-depth-image",
                                                  "get-camera-depth-image"]
        assert sent[7]["commands"] == [{"data": "", "target": "wrist"}]
    finally:
        application.close()


def test_camera_answer_of_the_wrong_type(relay):
    application = FakeApplication(relay, {"get-camera-color-image": 3})
    try:
        with pytest.raises(RuntimeError, match="type must be string, but is number"):
            tavrin.Orbane().get_camera_image_encoded(tavrin.CameraStream.Color)
    finally:
        application.close()


def test_environment_link_mirrors_changes(app):
    arm = robots.UniversalUR5e()
    arm.name = "arm"
    environment = tavrin.Environment(arm)
    environment.add_obstacle("table", tavrin.Box(1.0, 1.0, 0.1))
    client = tavrin.Orbane()
    environment.orbane = client
    assert environment.orbane is client
    environment.orbane = None
    assert environment.orbane is None
    with pytest.raises(TypeError):
        environment.sync_with()
    environment.sync_with(client)
    assert environment.orbane is client
    environment.add_obstacle("box", tavrin.Sphere(0.1))
    environment.update_joint_position(arm, [0.1] * 6)
    environment.remove_obstacle("box")
    arm.end_effector = tavrin.Obstacle(tavrin.Box(0.01, 0.01, 0.1))
    keys = [a["key"] for a in app.wait_for(5) and app.actions()]
    assert keys == ["add-obstacle", "add-obstacle", "set-joint-position", "remove-obstacle", "set-end-effector"]
    actions = app.actions()
    assert actions[0]["commands"][0]["data"]["name"] == "table"
    assert actions[2]["commands"] == [{"data": [0.1] * 6, "target": "arm"}]
    assert actions[4]["commands"][0]["target"] == "arm"
    environment.sync_with(None)
    assert environment.orbane is None


def test_environment_without_auto_sync_is_not_mirrored(app):
    environment = tavrin.Environment(robots.UniversalUR5e())
    environment.sync_with(tavrin.Orbane(auto_sync=False))
    environment.add_obstacle(tavrin.Sphere(0.1))
    client = tavrin.Orbane()
    assert client.reset()
    assert [a["key"] for a in app.wait_for(1) and app.actions()] == ["reset"]


def test_run_path_command_plays_the_segments(app):
    trajectory = tavrin.Trajectory.from_json(json.dumps({
        "version": 1, "id": "", "motion": "", "degrees_of_freedom": 1, "duration": 2.0, "times": [0.0, 1.0, 2.0],
        "positions": [[0.0], [1.0], [3.0]], "velocities": [[0.0], [0.0], [0.0]],
        "accelerations": [[0.0], [0.0], [0.0]]}))
    command = tavrin.PathCommand.from_trajectory(trajectory, [1e-9])
    client = tavrin.Orbane()
    assert client.run_path_command(command, 3.0)
    run = app.wait_for(1)[0]
    played = run["trajectories"][0]
    assert played["times"][-1] == pytest.approx(3.0) and played["positions"][0] == [0.0]
    assert played["positions"][-1] == [3.0]
    assert "target" not in played and run["loop_forever"] is False
