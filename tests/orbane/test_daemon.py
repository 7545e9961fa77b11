"""start_orbane_daemon: command line, pid-file guard, port, routes, relay."""

import http.client
import os
import pathlib
import shutil
import socket
import subprocess
import time
import zlib

import pytest
from websockets.exceptions import ConnectionClosed
from websockets.sync.client import connect

from relay_peers import RawPeer, frame, free_port, port_open
from daemon_fixtures import spawn  # noqa: F401 (a fixture)

ERROR_LINE = "\x1b[1;31m[tavrin.orbane] Could not open port for server. Is it already running?\x1b[0m"
MIB = 1024 * 1024


@pytest.fixture
def relay(spawn, tmp_path):
    """A running daemon on a free port: (daemon, port)."""
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    yield daemon, port
    assert daemon.process.poll() is None, "daemon ended on its own"
    assert daemon.interrupt() is None  # Ctrl-C raises KeyboardInterrupt


def ws(port, path="/library", **kwargs):
    kwargs.setdefault("compression", None)
    kwargs.setdefault("max_size", None)
    return connect(f"ws://127.0.0.1:{port}{path}", open_timeout=5, close_timeout=1, **kwargs)


def recv(client, timeout=5):
    return client.recv(timeout=timeout)


def assert_relays(port):
    """An application and a library client exchange one message each way."""
    with ws(port, "/app") as app, ws(port) as library:
        library.send("to app")
        assert recv(app) == "to app"
        app.send(b"to library")
        assert recv(library) == b"to library"


def open_notice(n):
    return '{"key": "orbane-open", "connections": %d}' % n


def close_notice(n):
    return '{"key": "orbane-close", "connections": %d}' % n


# ---------------------------------------------------------------------------
# Command line and pid file


def test_function_has_no_parameters_and_no_text_of_its_own():
    import tavrin

    assert tavrin.start_orbane_daemon.__doc__ == "start_orbane_daemon() -> int\n"
    assert list(vars(tavrin))[-1] == "start_orbane_daemon"


@pytest.mark.parametrize(
    "setup, error",
    [("sys.argv = ['daemon', 5]", "RuntimeError: Unable to cast"), ("del sys.argv", "AttributeError")],
)
def test_unusable_argv_raises(python_run, setup, error):
    result = python_run(f"import sys, tavrin\n{setup}\ntavrin.start_orbane_daemon()")
    assert error in result.stderr


def test_argv_of_one_item_returns_minus_one_and_writes_nothing(spawn, tmp_path):
    daemon = spawn(["daemon"], cwd=tmp_path)
    assert daemon.finish() == -1
    assert list(tmp_path.iterdir()) == []


def test_missing_directory_returns_one(spawn, tmp_path):
    daemon = spawn(["daemon", str(tmp_path / "missing")], env={"TAVRIN_ORBANE_PORT": str(free_port())})
    assert daemon.finish() == 1


def test_empty_directory_item_names_the_working_directory(spawn, tmp_path):
    port = free_port()
    daemon = spawn(["daemon", ""], env={"TAVRIN_ORBANE_PORT": str(port)}, cwd=tmp_path)
    assert daemon.wait_listening(port)
    assert (tmp_path / "orbane.pid").read_text() == str(daemon.pid)
    daemon.interrupt()


def _named_process(tmp_path, name, program="sleep", args=("30",)):
    binary = tmp_path / name
    shutil.copy(shutil.which(program), binary)
    return subprocess.Popen([str(binary), *args])


def _state(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(line.split()[1] for line in status if line.startswith("State:"))


@pytest.fixture
def pid_file_holder(tmp_path):
    """Makes the pid file name a process of a given kind; returns its text."""
    children = []

    def make(kind):
        pid_file = tmp_path / "orbane.pid"
        if kind == "live orbane":
            child = _named_process(tmp_path, "orbane-sleep")
        elif kind == "live capitals":
            child = _named_process(tmp_path, "ORBANE-SLEEP")
        elif kind == "live other":
            child = _named_process(tmp_path, "relay-sleep")
        elif kind == "zombie orbane":
            child = _named_process(tmp_path, "orbane-true", program="true", args=())
            deadline = time.monotonic() + 5
            while _state(child.pid) != "Z" and time.monotonic() < deadline:
                time.sleep(0.01)
            assert _state(child.pid) == "Z"
        elif kind == "ended orbane":
            child = _named_process(tmp_path, "orbane-true", program="true", args=())
            child.wait()
        else:
            child = None
        if child is not None:
            children.append(child)
        text = {"empty": "", "blank": " \n\t", "garbage": "no digits", "huge": "99999999999"}.get(
            kind, str(child.pid) if child else ""
        )
        pid_file.write_text(text)
        return text

    yield make
    for child in children:
        if child.poll() is None:
            child.kill()
        child.wait()


@pytest.mark.parametrize(
    "kind, starts",
    [
        ("live orbane", False),
        ("live capitals", True),
        ("live other", True),
        ("zombie orbane", True),
        ("ended orbane", True),
        ("empty", True),
        ("blank", True),
        ("garbage", True),
        ("huge", True),
    ],
)
def test_pid_file_guard(spawn, tmp_path, pid_file_holder, kind, starts):
    text = pid_file_holder(kind)
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    if starts:
        assert daemon.wait_listening(port)
        assert (tmp_path / "orbane.pid").read_text() == str(daemon.pid)
        daemon.interrupt()
    else:
        assert daemon.finish() == 1
        assert not port_open(port)
        assert (tmp_path / "orbane.pid").read_text() == text


def test_pid_file_symlink_is_not_followed(spawn, tmp_path):
    target = tmp_path / "elsewhere"
    target.write_text("precious")
    (tmp_path / "orbane.pid").symlink_to(target)
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.finish() == 1
    assert target.read_text() == "precious"
    assert not port_open(port)


def test_second_argument_other_than_the_option_is_ignored(spawn, tmp_path):
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path), "--close", "extra"], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    daemon.interrupt()


def test_close_automatically_daemon_runs_and_stops_promptly_on_ctrl_c(spawn, tmp_path):
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path), "--close-automatically"], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    assert_relays(port)
    # The watchdog is in a 30 s step here; the stop must wake it (bounded
    # by interrupt()'s timeout).
    assert daemon.interrupt(timeout=10) is None
    assert "KeyboardInterrupt" in daemon.stderr
    assert (tmp_path / "orbane.pid").read_text() == str(daemon.pid)


def test_shutdown_closes_library_clients_before_the_application(spawn, tmp_path):
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    app = ws(port, "/app")
    library = ws(port)
    assert daemon.interrupt() is None
    # Closed before the application: no close notice reaches the client.
    with pytest.raises(ConnectionClosed):
        recv(library)
    with pytest.raises(ConnectionClosed):
        recv(app)
    assert not port_open(port)


# ---------------------------------------------------------------------------
# Port and host


def _port_8768_free():
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", 8768))
        except OSError:
            return False
    return True


@pytest.mark.parametrize(
    "value, expected",
    [
        ("{port}", "{port}"),
        ("   {port}abc", "{port}"),
        ("+{port}", "{port}"),
        (None, 8768),
        ("letters", 8768),
        ("", 8768),
        ("99999999999", 8768),
    ],
)
def test_port_from_environment(spawn, tmp_path, value, expected):
    port = free_port()
    if expected == 8768 and not _port_8768_free():
        pytest.skip("port 8768 in use")
    value = None if value is None else value.format(port=port)
    expected = int(str(expected).format(port=port))
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": value})
    assert daemon.wait_listening(expected)
    daemon.interrupt()


@pytest.mark.parametrize("value", ["-1", "65536", "70000"])
def test_port_out_of_range_fails_to_listen(spawn, tmp_path, value):
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": value})
    assert daemon.finish() == 1
    assert ERROR_LINE in daemon.stdout


@pytest.mark.parametrize("before", ["4242", None])
def test_port_taken_logs_the_error_and_keeps_the_pid_file(spawn, tmp_path, before):
    pid_file = tmp_path / "orbane.pid"
    if before is not None:
        pid_file.write_text(before)
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        daemon = spawn(["daemon", str(tmp_path), "--close-automatically"], env={"TAVRIN_ORBANE_PORT": str(port)})
        assert daemon.finish() == 1
    assert daemon.stdout.splitlines() == [ERROR_LINE]
    assert (pid_file.read_text() if pid_file.exists() else None) == before


def _listen_addresses(port):
    addresses = []
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            address, local_port = local.split(":")
            if int(local_port, 16) == port and state == "0A":  # LISTEN
                addresses.append(address)
    return addresses


@pytest.mark.parametrize("host, address", [(None, "0100007F"), ("0.0.0.0", "00000000")])
def test_listen_host(spawn, tmp_path, host, address):
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port), "TAVRIN_ORBANE_HOST": host})
    assert daemon.wait_listening(port)
    assert _listen_addresses(port) == [address]
    daemon.interrupt()


def test_host_that_does_not_resolve_fails_to_listen(spawn, tmp_path):
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_HOST": "256.1.1.1"})
    assert daemon.finish() == 1
    assert ERROR_LINE in daemon.stdout


# ---------------------------------------------------------------------------
# HTTP


def _http(port, method, path, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read()
    finally:
        connection.close()


def test_ping_answers_head(relay):
    _, port = relay
    assert _http(port, "HEAD", "/ping") == (200, "text/html; charset=utf-8", b"")


@pytest.mark.parametrize("method, path", [("GET", "/ping"), ("HEAD", "/library"), ("GET", "/"), ("POST", "/ping")])
def test_other_http_requests_are_not_found(relay, method, path):
    _, port = relay
    assert _http(port, method, path)[0] == 404
    assert_relays(port)


def test_ping_keeps_the_connection_alive(relay):
    _, port = relay
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    for _ in range(3):
        connection.request("HEAD", "/ping")
        response = connection.getresponse()
        assert (response.status, response.read()) == (200, b"")
    connection.close()


@pytest.mark.parametrize(
    "setting, header_bytes, status",
    [(None, 3000, 200), (None, 5000, 431), ("512", 1000, 431), ("16384", 10000, 200)],
)
def test_request_header_size_limit(spawn, tmp_path, setting, header_bytes, status):
    port = free_port()
    env = {"TAVRIN_ORBANE_PORT": str(port), "UWS_HTTP_MAX_HEADERS_SIZE": setting}
    daemon = spawn(["daemon", str(tmp_path)], env=env)
    assert daemon.wait_listening(port)
    assert _http(port, "HEAD", "/ping", {"X-Filler": "f" * header_bytes})[0] == status
    daemon.interrupt()


# ---------------------------------------------------------------------------
# Admission and notices


def test_library_client_without_application_is_closed_without_notice(relay):
    _, port = relay
    with ws(port) as library:
        with pytest.raises(ConnectionClosed):
            recv(library)


def test_notices_count_application_connections(relay):
    _, port = relay
    with ws(port, "/first") as first:
        library = ws(port)
        second = ws(port, "/")
        assert recv(library) == open_notice(2)
        second.close()
        assert recv(library) == close_notice(1)
        third = ws(port, "/library/")  # not "/library": the application route
        assert recv(library) == open_notice(2)
        third.close()
        assert recv(library) == close_notice(1)
    assert recv(library) == close_notice(0)
    # Still connected after the last application left.
    with ws(port, "/again") as again:
        assert recv(library) == open_notice(1)
        library.send("still here")
        assert recv(again) == "still here"
    library.close()


def test_notices_reach_every_library_client_once(relay):
    _, port = relay
    with ws(port, "/app"):
        clients = [ws(port) for _ in range(3)]
        ws(port, "/app2").close()
        for client in clients:
            assert recv(client) == open_notice(2)
            assert recv(client) == close_notice(1)
    for client in clients:
        assert recv(client) == close_notice(0)
        with pytest.raises(TimeoutError):
            client.recv(timeout=0.2)
        client.close()


def test_new_library_clients_are_refused_once_the_application_left(relay):
    _, port = relay
    with ws(port, "/app"):
        pass
    with ws(port) as library:
        with pytest.raises(ConnectionClosed):
            recv(library)


def test_library_query_string_is_the_library_route(relay):
    _, port = relay
    with ws(port, "/app") as app, ws(port, "/library?client=1") as library:
        library.send("hi")
        assert recv(app) == "hi"


# ---------------------------------------------------------------------------
# Relay


@pytest.mark.parametrize("message", ["text ✓", b"\x00\x01binary\xff", "", b"", "x" * 70000, b"y" * (3 * MIB)])
def test_messages_keep_bytes_and_opcode(relay, message):
    _, port = relay
    with ws(port, "/a") as app_a, ws(port, "/b") as app_b, ws(port) as one, ws(port) as two:
        one.send(message)
        assert recv(app_a) == message
        assert recv(app_b) == message
        app_a.send(message)
        assert recv(one) == message
        assert recv(two) == message


def test_application_messages_are_no_activity_and_not_echoed(relay):
    _, port = relay
    with ws(port, "/a") as app_a, ws(port, "/b") as app_b, ws(port) as library:
        app_a.send("from a")
        assert recv(library) == "from a"
        with pytest.raises(TimeoutError):
            app_b.recv(timeout=0.2)
        library.send("from library")
        assert recv(app_a) == "from library"
        with pytest.raises(TimeoutError):
            library.recv(timeout=0.2)


@pytest.mark.parametrize(
    "size, compressed", [(100, True), (16383, True), (16384, False), (100000, False)]
)
def test_compression_asked_below_16384_bytes(relay, size, compressed):
    _, port = relay
    app = RawPeer(port, "/app", extensions="permessage-deflate; client_max_window_bits")
    assert "permessage-deflate" in app.response
    try:
        with ws(port) as library:
            message = bytes(range(10)) * (size // 10) + b"z" * (size % 10)
            library.send(message)
            fin, rsv1, opcode, payload = app.read_frame()
            assert (fin, rsv1, opcode) == (True, compressed, 2)
            if rsv1:
                payload = zlib.decompressobj(-15).decompress(payload + b"\x00\x00\xff\xff")
            assert payload == message
    finally:
        app.close()


def test_compressed_client_messages_arrive_inflated(relay):
    _, port = relay
    with ws(port, "/app") as app, ws(port, compression="deflate") as library:
        library.send("abc" * 5000)
        assert recv(app) == "abc" * 5000


def test_notices_are_sent_uncompressed(relay):
    _, port = relay
    with ws(port, "/app"):
        library = RawPeer(port, "/library", extensions="permessage-deflate")
        try:
            ws(port, "/second").close()
            assert library.read_frame() == (True, False, 1, open_notice(2).encode())
        finally:
            library.close()


# ---------------------------------------------------------------------------
# Faults and load


def test_slow_receiver_drops_messages_but_stays_connected(relay):
    _, port = relay
    with ws(port, "/app") as app:
        stuck = RawPeer(port, "/library")
        try:
            chunk = b"m" * 10000
            for _ in range(2000):  # 20 MB, far beyond what the socket buffers hold
                app.send(chunk)
            with ws(port) as probe:
                probe.send("sync")  # the daemon has handled the flood
                assert recv(app) == "sync"
            received = 0
            stuck.sock.settimeout(0.5)
            try:
                while True:
                    _, _, opcode, payload = stuck.read_frame()
                    if opcode == 2 and payload == chunk:
                        received += 1
            except (socket.timeout, TimeoutError):
                pass
            assert 0 < received < 2000
            app.send("after")
            stuck.sock.settimeout(5.0)
            assert stuck.read_frame()[2:] == (1, b"after")
        finally:
            stuck.close()


@pytest.mark.parametrize(
    "size, relayed", [(10 * MIB, True), (10 * MIB + 1, False)]
)
def test_payload_limit_is_10_mib(relay, size, relayed):
    _, port = relay
    with ws(port, "/app") as app:
        peer = RawPeer(port, "/library")
        try:
            try:
                peer.send(2, b"\x01" * size)
            except OSError:
                pass  # the daemon may close before it has read everything
            if relayed:
                assert recv(app, timeout=10) == b"\x01" * size
            else:
                _, _, opcode, payload = peer.read_frame()
                assert (opcode, payload[:2]) == (8, (1009).to_bytes(2, "big"))
        finally:
            peer.close()
        assert_relays(port)


@pytest.mark.parametrize(
    "data",
    [
        frame(2, b"0123456789", length=1000),  # frame cut short
        frame(2, b"part one", fin=False),  # fragmented message left open
        frame(1, b"x")[:1],  # half a header
        frame(2, b"x" * 200, mask=b"\x01\x02\x03\x04")[:100],
    ],
)
def test_client_leaving_mid_message(relay, data):
    _, port = relay
    with ws(port, "/app") as app:
        peer = RawPeer(port, "/library")
        peer.sock.sendall(data)
        peer.close()
        with ws(port) as library:
            library.send("next")
            assert recv(app) == "next"
            with pytest.raises(TimeoutError):
                app.recv(timeout=0.2)


@pytest.mark.parametrize(
    "data",
    [
        bytes([0x82, 0x08]) + b"unmasked",  # no mask bit
        bytes([0x80 | 0x3, 0x80]) + b"\0\0\0\0",  # unknown opcode
        bytes([0xC0 | 0x2, 0x81]) + b"\0\0\0\0x",  # compressed bit without the extension
        frame(1, b"\xff\xfe"),  # text that is not UTF-8
        frame(9, b"p" * 126),  # control frame too long
    ],
)
def test_protocol_errors_close_only_that_connection(relay, data):
    _, port = relay
    with ws(port, "/app") as app:
        peer = RawPeer(port, "/library")
        try:
            peer.sock.sendall(data)
            _, _, opcode, _ = peer.read_frame()
            assert opcode == 8
            assert peer.sock.recv(1) == b""
        finally:
            peer.close()
        with pytest.raises(TimeoutError):
            app.recv(timeout=0.2)
    assert_relays(port)


@pytest.mark.parametrize(
    "request_bytes",
    [
        b"\x00\xff\xfe garbage\r\n\r\n",
        b"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        b"GET /library HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        b"Sec-WebSocket-Key: short\r\nSec-WebSocket-Version: 13\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
        b"HEAD /ping HTTP/1.1\r\n",  # never finished
    ],
)
def test_garbage_handshakes(relay, request_bytes):
    _, port = relay
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request_bytes)
        s.shutdown(socket.SHUT_WR)
        answer = b""
        while chunk := s.recv(4096):
            answer += chunk
    assert answer == b"" or answer.startswith((b"HTTP/1.1 400", b"HTTP/1.1 404"))
    assert_relays(port)


def test_ping_pong_and_close_handshake(relay):
    _, port = relay
    with ws(port, "/app"):
        peer = RawPeer(port)
        try:
            peer.send(9, b"are you there")
            assert peer.read_frame() == (True, False, 10, b"are you there")
            peer.send(8, (1000).to_bytes(2, "big"))
            assert peer.read_frame() == (True, False, 8, (1000).to_bytes(2, "big"))
            assert peer.sock.recv(1) == b""
        finally:
            peer.close()


def _churn(port, count):
    for i in range(count):
        if i % 2:
            peer = RawPeer(port, "/library")
            peer.send(1, b"bye" * 10)
            peer.close()
        else:
            socket.create_connection(("127.0.0.1", port)).close()


def test_connection_churn_keeps_relaying_without_memory_growth(relay):
    daemon, port = relay
    with ws(port, "/app") as app:
        _churn(port, 1000)
        assert_relays(port)
        before = daemon.rss_kib()
        _churn(port, 1000)
        assert_relays(port)
        after = daemon.rss_kib()
        app.send("alive")
    assert after - before < 2048, (before, after)
