"""The test servers themselves: the scripted HTTP server and the recording printer."""
import http.client
import json
import socket
import urllib.error
import urllib.request

import pytest

from fake_server import FileAnswer, Response, error_answer
from printer_listener import PrinterListener


def post(server, path, body=None, headers=None):
    data = json.dumps(body if body is not None else {}).encode()
    req = urllib.request.Request(server.url + path, data=data, method="POST",
                                 headers={"Content-Type": "application/json", **(headers or {})})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def get(server, path, headers=None):
    req = urllib.request.Request(server.url + path, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


def test_scripted_answers_and_recorded_requests(fake_server):
    fake_server.on("/agent/poll", {"job": {"id": "1"}}, {"poll_every": 5})
    fake_server.on("/agent/jobs/*/result", lambda req: Response(201, json_body={"got": req.json}))
    fake_server.on("/agent/claim", error_answer(403, "код не подошёл"))

    # A queue per path: answers in order, the last one stays.
    assert [json.loads(post(fake_server, "/agent/poll")[1]) for _ in range(3)] == [
        {"job": {"id": "1"}}, {"poll_every": 5}, {"poll_every": 5}]
    assert post(fake_server, "/agent/jobs/a1/result", {"status": "printed"}) == (
        201, json.dumps({"got": {"status": "printed"}}).encode())
    assert post(fake_server, "/agent/claim") == (403, '{"error": "код не подошёл"}'.encode())
    assert post(fake_server, "/nowhere")[0] == 404

    result = fake_server.wait_for("/agent/jobs/*/result")
    assert (result.method, result.path, result.json) == ("POST", "/agent/jobs/a1/result",
                                                         {"status": "printed"})
    assert result.header("Content-Type") == "application/json"
    assert len(fake_server.requests_to("/agent/poll")) == 3
    assert [r.path for r in fake_server.requests][-1] == "/nowhere"
    with pytest.raises(AssertionError, match="no request 4 to /agent/poll"):
        fake_server.wait_for("/agent/poll", count=4, timeout=0.2)


@pytest.mark.parametrize("range_header,status,body,content_range", [
    (None, 200, b"0123456789", None),
    ("bytes=4-", 206, b"456789", "bytes 4-9/10"),
    ("bytes=2-5", 206, b"2345", "bytes 2-5/10"),
    ("bytes=-3", 206, b"789", "bytes 7-9/10"),
    ("bytes=10-", 416, b"", "bytes */10"),
])
def test_file_answers_byte_ranges(fake_server, range_header, status, body, content_range):
    fake_server.on("/files/update.exe", FileAnswer(b"0123456789"))
    code, headers, got = get(fake_server, "/files/update.exe",
                             {"Range": range_header} if range_header else None)
    assert (code, got, headers.get("Content-Range")) == (status, body, content_range)


@pytest.mark.parametrize("broken", ["cut_after", "stall_after"])
def test_file_answer_broken_off_halfway(fake_server, broken):
    fake_server.on("/backup.zip", FileAnswer(b"x" * 1000, **{broken: 300}))
    with socket.create_connection(("127.0.0.1", fake_server.port), timeout=10) as s:
        s.sendall(b"GET /backup.zip HTTP/1.1\r\nHost: x\r\n\r\n")
        raw = b""
        while b"x" * 300 not in raw:
            raw += s.recv(4096)
        if broken == "stall_after":
            fake_server.stop()  # a stalled answer ends only with the server
        raw += b"".join(iter(lambda: s.recv(4096), b""))
    head, body = raw.split(b"\r\n\r\n", 1)
    assert b"Content-Length: 1000" in head and body == b"x" * 300


def test_stopped_server_answers_no_more_on_kept_alive_connections(fake_server):
    fake_server.on("/agent/poll", {"poll_every": 1})
    conn = http.client.HTTPConnection("127.0.0.1", fake_server.port, timeout=10)
    try:
        conn.request("POST", "/agent/poll", body=b"{}")
        first = conn.getresponse()
        assert (first.status, first.read()) == (200, b'{"poll_every": 1}')
        assert not first.will_close  # the same connection would carry the next request
        fake_server.stop()
        with pytest.raises((ConnectionError, http.client.HTTPException)):
            conn.request("POST", "/agent/poll", body=b"{}")
            conn.getresponse()
    finally:
        conn.close()
    assert len(fake_server.requests_to("/agent/poll")) == 1


@pytest.mark.parametrize("listener_args,answer", [({"status": 0x05}, b"\x05"),
                                                  ({"status": None}, b"")])
def test_printer_listener_records_and_answers(listener_args, answer):
    with PrinterListener(**listener_args) as printer:
        with socket.create_connection(("127.0.0.1", printer.port), timeout=10) as s:
            s.sendall(b"SIZE 58 mm,40 mm\r\n\x1b")
            s.sendall(b"!?")  # the request split across two writes still counts once
            s.shutdown(socket.SHUT_WR)
            got = s.recv(16)
        conn = printer.wait_for_connection()
    assert got == answer
    assert conn.data == b"SIZE 58 mm,40 mm\r\n\x1b!?"
    assert conn.status_requests == 1


def test_printer_listener_closes_early():
    with PrinterListener(close_after=4) as printer:
        with socket.create_connection(("127.0.0.1", printer.port), timeout=10) as s:
            s.sendall(b"0123456789")
            try:
                hung_up = s.recv(16) == b""
            except ConnectionResetError:  # closed with our bytes unread
                hung_up = True
            assert hung_up
        conn = printer.wait_for_connection()
    assert conn.data == b"0123" and conn.cut_off
