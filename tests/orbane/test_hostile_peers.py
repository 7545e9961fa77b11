"""The relay daemon against peers that misbehave on purpose: raw sockets that
announce data they never send, flood pings without reading, stall while the
application leaves, send close frames and handshakes the protocol forbids;
and pid files that are no regular files. Memory is read from the daemon's
resident size."""

import os
import signal
import socket
import subprocess
import sys
import time
import zlib

import pytest
from websockets.sync.client import connect

from relay_peers import CODE, RawPeer, frame, free_port, port_open
from daemon_fixtures import spawn  # noqa: F401 (a fixture)

MIB = 1024 * 1024


@pytest.fixture
def relay(spawn, tmp_path):
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    yield daemon, port
    assert daemon.process.poll() is None, "daemon ended"
    daemon.interrupt()


def ws(port, path="/library"):
    return connect(f"ws://127.0.0.1:{port}{path}", open_timeout=5, close_timeout=1,
                   compression=None, max_size=None)


def assert_relays(port):
    with ws(port, "/app") as app, ws(port) as library:
        library.send("to app")
        assert app.recv(timeout=5) == "to app"


def settled_rss_kib(daemon, port):
    """Resident size once the daemon has handled what it was sent."""
    assert_relays(port)
    time.sleep(0.3)
    return daemon.rss_kib()


def stalled_peer(port, path):
    """A raw peer with a tiny receive buffer that never reads on its own."""
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.close()
    peer = RawPeer.__new__(RawPeer)
    # Same handshake as RawPeer, on a socket whose buffer is set before connecting.
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.settimeout(5)
    sock.connect(("127.0.0.1", port))
    sock.sendall(
        f"GET {path} HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n".encode()
    )
    buffer = b""
    while b"\r\n\r\n" not in buffer:
        buffer += sock.recv(4096)
    head, peer.buffer = buffer.split(b"\r\n\r\n", 1)
    assert head.startswith(b"HTTP/1.1 101")
    peer.sock, peer.response = sock, head.decode()
    return peer


def read_all_frames(peer, quiet=1.0):
    """Every frame until the daemon has been silent for `quiet` seconds."""
    frames = []
    peer.sock.settimeout(quiet)
    try:
        while True:
            frames.append(peer.read_frame())
    except (socket.timeout, TimeoutError, ConnectionError):
        pass
    return frames


# ---------------------------------------------------------------------------
# Memory


def test_frame_headers_announcing_payloads_reserve_nothing(relay):
    daemon, port = relay
    before = settled_rss_kib(daemon, port)
    # 14 bytes: a binary frame header announcing 10 MiB and its mask key.
    header = frame(2, length=10 * MIB)
    peers = [RawPeer(port, f"/app{i}") for i in range(50)]
    try:
        for peer in peers:
            peer.sock.sendall(header)
        after = settled_rss_kib(daemon, port)
    finally:
        for peer in peers:
            peer.close()
    assert after - before < 32 * 1024, (before, after)  # 50 x 10 MiB reserved would be 500 MiB
    assert_relays(port)


def test_ping_flood_without_reading_keeps_memory_bounded(relay):
    daemon, port = relay
    before = settled_rss_kib(daemon, port)
    peer = stalled_peer(port, "/app")
    try:
        ping = frame(9, b"p" * 125)
        flood = ping * (64 * MIB // len(ping))
        try:
            peer.sock.settimeout(30)
            peer.sock.sendall(flood)
        except OSError:
            pass  # closing the connection is an answer too
        after = settled_rss_kib(daemon, port)
    finally:
        peer.close()
    assert after - before < 24 * 1024, (before, after)  # 64 MiB of pongs queued before


def test_notices_reach_a_client_over_its_backlog_limit(relay):
    _, port = relay
    app = ws(port, "/app")
    stuck = stalled_peer(port, "/library")
    try:
        chunk = b"m" * 10000
        for _ in range(1000):  # 10 MB: far beyond the socket buffers and the backlog limit
            app.send(chunk)
        with ws(port) as probe:
            probe.send("sync")
            assert app.recv(timeout=5) == "sync"
        app.close()
        with ws(port, "/again"):
            texts = [payload.decode() for _, _, opcode, payload in read_all_frames(stuck) if opcode == 1]
    finally:
        stuck.close()
    assert texts == ['{"key": "orbane-close", "connections": 0}',
                     '{"key": "orbane-open", "connections": 1}']


# ---------------------------------------------------------------------------
# Pid file and process name


@pytest.mark.parametrize("kind", ["fifo", "directory", "socket"])
def test_pid_file_that_is_no_regular_file_means_cannot_write(spawn, tmp_path, kind):
    pid_path = tmp_path / "orbane.pid"
    if kind == "fifo":
        os.mkfifo(pid_path)
    elif kind == "directory":
        pid_path.mkdir()
    else:
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(str(pid_path))
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.finish(timeout=20) == 1  # a FIFO opened for reading would block for ever
    assert not port_open(port)
    assert not pid_path.is_file()
    assert sorted(os.listdir(tmp_path)) == ["orbane.pid"]


def test_hard_link_at_the_pid_file_leaves_the_linked_file_alone(spawn, tmp_path):
    other = tmp_path / "precious"
    other.write_text("precious data")
    os.link(other, tmp_path / "orbane.pid")
    port = free_port()
    daemon = spawn(["daemon", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert daemon.wait_listening(port)
    assert other.read_text() == "precious data"
    assert (tmp_path / "orbane.pid").read_text() == str(daemon.pid)
    assert sorted(os.listdir(tmp_path)) == ["orbane.pid", "precious"]
    daemon.interrupt()


def _comm(pid):
    with open(f"/proc/{pid}/comm") as comm:
        return comm.read().strip()


def test_daemons_started_with_python_c_know_each_other(spawn, tmp_path):
    port = free_port()
    first = spawn(["orbane", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(port)})
    assert first.wait_listening(port)
    assert _comm(first.pid) == "orbane"
    second_port = free_port()
    second = spawn(["orbane", str(tmp_path)], env={"TAVRIN_ORBANE_PORT": str(second_port)})
    assert second.finish() == 1
    assert not port_open(second_port)
    assert (tmp_path / "orbane.pid").read_text() == str(first.pid)
    first.interrupt()


def test_process_name_comes_back_when_the_call_returns(tmp_path):
    port = free_port()
    code = (
        "import sys, tavrin\n"
        f"sys.argv = ['orbane', {str(tmp_path)!r}]\n"
        "before = open('/proc/self/comm').read()\n"
        "try:\n"
        "    tavrin.start_orbane_daemon()\n"
        "except KeyboardInterrupt:\n"
        "    pass\n"
        "print('same' if open('/proc/self/comm').read() == before else 'changed', file=sys.stderr)\n"
    )
    import tavrin

    env = dict(os.environ, TAVRIN_ORBANE_PORT=str(port),
               PYTHONPATH=os.path.dirname(os.path.abspath(tavrin.__file__)))
    process = subprocess.Popen([sys.executable, "-c", code], env=env, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 10
        while not port_open(port) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert _comm(process.pid) == "orbane"
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=10)
    finally:
        if process.poll() is None:
            process.kill()
    assert stderr.strip().splitlines()[-1] == "same"


# ---------------------------------------------------------------------------
# Settings


@pytest.mark.parametrize("setting", ["4294967296", "99999999999999999999", "lots", "-5", "0", "512k"])
def test_unusable_header_size_setting_keeps_the_default_with_one_warning(spawn, tmp_path, setting):
    import http.client

    port = free_port()
    env = {"TAVRIN_ORBANE_PORT": str(port), "UWS_HTTP_MAX_HEADERS_SIZE": setting}
    daemon = spawn(["daemon", str(tmp_path)], env=env)
    assert daemon.wait_listening(port)
    statuses = []
    for filler in (3000, 5000):  # within and beyond the default of 4096 bytes
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        connection.request("HEAD", "/ping", headers={"X-Filler": "f" * filler})
        statuses.append(connection.getresponse().status)
        connection.close()
    daemon.interrupt()
    assert statuses == [200, 431]
    warnings = [line for line in daemon.stdout.splitlines() if "UWS_HTTP_MAX_HEADERS_SIZE" in line]
    assert len(warnings) == 1 and setting in warnings[0], daemon.stdout


# ---------------------------------------------------------------------------
# Protocol


def close_answer(port, payload):
    """The close code the daemon answers a client close frame with."""
    with ws(port, "/app"):
        peer = RawPeer(port)
        try:
            peer.send(8, payload)
            _, _, opcode, answer = peer.read_frame()
        finally:
            peer.close()
    assert opcode == 8
    return int.from_bytes(answer[:2], "big") if answer else None


@pytest.mark.parametrize("code", [0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000, 65535])
def test_close_codes_that_may_not_be_sent_are_a_protocol_error(relay, code):
    assert close_answer(relay[1], code.to_bytes(2, "big") + b"bye") == 1002


@pytest.mark.parametrize("code", [1000, 1001, 1003, 1007, 1011, 1014, 3000, 4999])
def test_valid_close_codes_are_echoed(relay, code):
    assert close_answer(relay[1], code.to_bytes(2, "big") + "bye ✓".encode()) == code


def test_close_reason_that_is_not_utf8_is_invalid_data(relay):
    assert close_answer(relay[1], (1000).to_bytes(2, "big") + b"\xff\xfe") == 1007


def raw_answer(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(request)
        answer = b""
        while b"\r\n\r\n" not in answer and (chunk := s.recv(4096)):
            answer += chunk
    return answer.decode()


HANDSHAKE = "GET /library HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"


@pytest.mark.parametrize(
    "extra, status",
    [
        ("Sec-WebSocket-Version: 13\r\n", "400"),  # no key
        ("Sec-WebSocket-Key: short\r\nSec-WebSocket-Version: 13\r\n", "400"),
        ("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "400"),  # no version
        ("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n", "426"),
    ],
)
def test_refused_handshakes_are_bad_requests(relay, extra, status):
    answer = raw_answer(relay[1], (HANDSHAKE + extra + "\r\n").encode())
    assert answer.startswith(f"HTTP/1.1 {status} ")
    if status == "426":
        assert "\r\nSec-WebSocket-Version: 13\r\n" in answer
    assert_relays(relay[1])


@pytest.mark.parametrize("length_byte", [0x05, 0x7E, 0x7F])
def test_unmasked_frame_is_refused_after_two_bytes(relay, length_byte):
    _, port = relay
    with ws(port, "/app"):
        peer = RawPeer(port)
        try:
            peer.sock.sendall(bytes([0x82, length_byte]))  # nothing follows
            _, _, opcode, payload = peer.read_frame()
        finally:
            peer.close()
    assert (opcode, payload[:2]) == (8, (1002).to_bytes(2, "big"))


@pytest.mark.parametrize("size, relayed", [(10 * MIB, True), (10 * MIB + 1, False)])
def test_payload_limit_holds_for_the_inflated_message(relay, size, relayed):
    _, port = relay
    message = os.urandom(size)  # does not shrink: its deflated form is larger
    deflater = zlib.compressobj(wbits=-15)
    wire = deflater.compress(message) + deflater.flush(zlib.Z_SYNC_FLUSH)
    assert wire.endswith(b"\x00\x00\xff\xff")
    wire = wire[:-4]
    assert len(wire) > 10 * MIB
    with ws(port, "/app") as app:
        peer = RawPeer(port, "/library", extensions="permessage-deflate")
        try:
            try:
                peer.sock.sendall(frame(2, wire, rsv1=True))
            except OSError:
                pass
            if relayed:
                assert app.recv(timeout=20) == message
            else:
                _, _, opcode, payload = peer.read_frame()
                assert (opcode, payload[:2]) == (8, (1009).to_bytes(2, "big"))
        finally:
            peer.close()
    assert_relays(port)
