"""A scripted HTTP server on 127.0.0.1 that plays the agent's server in tests.

    with FakeServer() as server:
        server.on("/agent/claim", {"token": "t1", "device": "d1"})
        server.on("/agent/poll", {"job": job}, {"poll_every": 5})   # a queue per path
        server.on("/agent/jobs/*/result", {})                        # glob patterns
        server.on("/update.exe", FileAnswer(data))                    # GET with Range
        ... run the agent with FERROWICK_SERVER=server.url ...
        request = server.wait_for("/agent/jobs/*/result")
        assert request.json["status"] == "printed"

Answers for a path are taken in order and the last one stays: it answers every
later request. An answer is a dict or list (sent as JSON, status 200), an int (that
status, empty body), bytes or str (200 with that body), a Response, a FileAnswer,
or a callable that gets the Request and returns any of these. A path without an
answer gets 404 {"error": "not found"}. Every request is recorded, answered or not.
"""
import email.parser
import email.policy
import fnmatch
import http.server
import json
import pathlib
import re
import socket
import sys
import ssl
import threading
import time
import urllib.parse


class Request:
    """One request as it arrived."""

    def __init__(self, method, target, headers, body):
        parts = urllib.parse.urlsplit(target)
        self.method = method
        self.path = parts.path
        self.query = dict(urllib.parse.parse_qsl(parts.query))
        self.headers = {k.lower(): v for k, v in headers.items()}  # names in lower case
        self.body = body
        self.time = time.monotonic()

    def header(self, name, default=None):
        return self.headers.get(name.lower(), default)

    @property
    def json(self):
        return json.loads(self.body.decode("utf-8"))

    @property
    def text(self):
        return self.body.decode("utf-8")

    def form(self):
        """A multipart/form-data body: name -> (file name or None, content type, bytes)."""
        head = f"Content-Type: {self.header('content-type', '')}\r\n\r\n".encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + self.body)
        fields = {}
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            fields[name] = (part.get_filename(), part.get_content_type(),
                            part.get_payload(decode=True) or b"")
        return fields

    def form_parts(self):
        """The multipart/form-data body part by part, in order, checked strictly."""
        return parse_multipart(self.body, self.header("content-type", ""))

    def __repr__(self):
        return f"<Request {self.method} {self.path} {len(self.body)} bytes>"


class FormPart:
    def __init__(self, name, filename, content_type, data):
        self.name = name
        self.filename = filename
        self.content_type = content_type
        self.data = data

    def __repr__(self):
        return f"<FormPart {self.name!r} {self.filename!r} {self.content_type!r} {len(self.data)}>"


def _disposition_params(value):
    """form-data; name="a"; filename="b" -> ("form-data", {"name": "a", ...})."""
    kind, _, rest = value.partition(";")
    params = {}
    rest = rest.strip()
    while rest:
        m = re.match(r'([A-Za-z*-]+)="((?:[^"\\\r\n]|\\.)*)"\s*(?:;\s*|$)', rest)
        if not m:
            raise ValueError(f"bad Content-Disposition parameters: {rest!r}")
        params[m.group(1).lower()] = re.sub(r"\\(.)", r"\1", m.group(2))
        rest = rest[m.end():]
    return kind.strip().lower(), params


def parse_multipart(body, content_type):
    """A strict RFC 7578 reader: CRLF line ends, the boundary of the Content-Type,
    every part with a form-data Content-Disposition naming it, the closing
    delimiter and nothing but an optional CRLF after it. Raises ValueError."""
    m = re.fullmatch(r'multipart/form-data;\s*boundary=("?)([^";]{1,70})\1', content_type.strip())
    if not m:
        raise ValueError(f"not a multipart form: {content_type!r}")
    delimiter = b"--" + m.group(2).encode()
    if not body.startswith(delimiter + b"\r\n"):
        raise ValueError("the body does not start with the boundary")
    parts = []
    pos = len(delimiter) + 2
    while True:
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            raise ValueError("a part without its closing boundary")
        chunk = body[pos:end]
        head, sep, data = chunk.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("a part without a blank line after its headers")
        headers = {}
        for line in head.split(b"\r\n"):
            name, colon, value = line.decode("utf-8").partition(":")
            if not colon or not name or name != name.strip():
                raise ValueError(f"bad header line {line!r}")
            headers[name.lower()] = value.strip()
        kind, params = _disposition_params(headers.get("content-disposition", ""))
        if kind != "form-data" or "name" not in params:
            raise ValueError(f"bad Content-Disposition {headers.get('content-disposition')!r}")
        parts.append(FormPart(params["name"], params.get("filename"),
                              headers.get("content-type", "text/plain"), data))
        pos = end + 2 + len(delimiter)
        if body[pos:pos + 2] == b"--":
            if body[pos + 2:] not in (b"", b"\r\n"):
                raise ValueError("data after the closing boundary")
            return parts
        if body[pos:pos + 2] != b"\r\n":
            raise ValueError("a boundary not followed by a line end")
        pos += 2


class Response:
    """A scripted answer.

    delay: seconds to wait before answering (bounded by the server's life).
    hang: never answer; the connection stays open until the server stops.
    drop: close the connection without any answer.
    """

    def __init__(self, status=200, body=b"", headers=None, json_body=None, delay=0,
                 hang=False, drop=False):
        if json_body is not None:
            body = json.dumps(json_body, ensure_ascii=False).encode("utf-8")
            headers = {"Content-Type": "application/json", **(headers or {})}
        elif isinstance(body, str):
            body = body.encode("utf-8")
        self.status = status
        self.body = body
        self.headers = headers or {}
        self.delay = delay
        self.hang = hang
        self.drop = drop


def json_answer(value, status=200, **kwargs):
    return Response(status, json_body=value, **kwargs)


def error_answer(status, text):
    """An error the way the server words it: {"error": text}."""
    return Response(status, json_body={"error": text})


class FileAnswer:
    """A download: the whole body, or the part a Range header asks for (206).

    cut_after: close the connection after sending this many body bytes of an answer
    (a download broken off halfway). stall_after: send this many body bytes, then
    nothing more until the server stops (a stalled download). ranges=False ignores
    Range headers (200 always).
    Each request served is counted in `served`.
    """

    def __init__(self, data, content_type="application/octet-stream", ranges=True,
                 cut_after=None, stall_after=None, headers=None):
        if isinstance(data, (str, pathlib.Path)):
            data = pathlib.Path(data).read_bytes()
        self.data = bytes(data)
        self.content_type = content_type
        self.ranges = ranges
        self.cut_after = cut_after
        self.stall_after = stall_after
        self.headers = headers or {}
        self.served = 0

    def slice(self, range_header):
        """(status, start, end, extra headers) for a Range header value or None."""
        size = len(self.data)
        if not self.ranges or not range_header:
            return 200, 0, size, {}
        m = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", range_header)
        if not m or (m.group(1) == "" and m.group(2) == ""):
            return 200, 0, size, {}
        if m.group(1) == "":  # the last N bytes
            start, end = max(0, size - int(m.group(2))), size
        else:
            start = int(m.group(1))
            end = min(size, int(m.group(2)) + 1) if m.group(2) else size
        if start >= size or start >= end:
            return 416, 0, 0, {"Content-Range": f"bytes */{size}"}
        return 206, start, end, {"Content-Range": f"bytes {start}-{end - 1}/{size}"}


class _Route:
    def __init__(self, path, method, answers):
        self.path = path
        self.method = method
        self.answers = list(answers)
        self.lock = threading.Lock()

    def matches(self, method, path):
        if self.method and self.method != method:
            return False
        if isinstance(self.path, re.Pattern):
            return self.path.fullmatch(path) is not None
        if any(c in self.path for c in "*?["):
            return fnmatch.fnmatchcase(path, self.path)
        return self.path == path

    def next_answer(self):
        with self.lock:
            return self.answers.pop(0) if len(self.answers) > 1 else self.answers[0]


def _matches(pattern, path):
    if isinstance(pattern, re.Pattern):
        return pattern.fullmatch(path) is not None
    return fnmatch.fnmatchcase(path, pattern)


class _HTTPServer(http.server.ThreadingHTTPServer):
    """Keeps the open connections, so that stopping can end keep-alive ones too:
    a server that went away must not go on answering on them."""

    daemon_threads = True

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._open = set()
        self._open_lock = threading.Lock()
        self._closing = False

    def process_request(self, request, client_address):
        with self._open_lock:
            self._open.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self._open_lock:
            self._open.discard(request)
        super().shutdown_request(request)

    def handle_error(self, request, client_address):
        if self._closing:  # an answer cut off by stop() is no fault of the test
            return
        if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            return  # a client that refused the certificate, or hung up
        super().handle_error(request, client_address)

    def close_connections(self):
        with self._open_lock:
            self._closing = True
            open_now = list(self._open)
        for conn in open_now:
            try:
                conn.shutdown(socket.SHUT_RDWR)  # wakes the handler blocked reading
            except OSError:
                pass


class FakeServer:
    """The server; start() or a with-block starts it on an ephemeral port."""

    def __init__(self, host="127.0.0.1", port=0, tls=None, name=None):
        """tls: an ssl.SSLContext for the server side (HTTPS); name: the host
        name in `url` (default the address; a certificate names "localhost")."""
        self._address = (host, port)
        self._tls = tls
        self._name = name or host
        self._routes = []
        self._routes_lock = threading.Lock()
        self.requests = []
        self.errors = []  # (request, exception) of scripted answers that raised
        self._changed = threading.Condition()
        self._stopping = threading.Event()
        self._httpd = None
        self._thread = None

    # -- life ------------------------------------------------------------------

    def start(self):
        handler = type("Handler", (_Handler,), {"fake": self})
        self._httpd = _HTTPServer(self._address, handler)
        if self._tls is not None:
            # The handshake happens in the request's own thread, at its first
            # read: a client that stalls it holds no one else up.
            self._httpd.socket = self._tls.wrap_socket(self._httpd.socket, server_side=True,
                                                       do_handshake_on_connect=False)
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        """Ends the server and every connection it holds: the server goes away."""
        if self._httpd is None:
            return
        self._stopping.set()  # releases answers that hang or wait
        self._httpd.shutdown()
        self._httpd.close_connections()
        self._httpd.server_close()
        self._thread.join(5)
        self._httpd = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def port(self):
        return self._httpd.server_address[1]

    @property
    def url(self):
        """The base address to give the agent (FERROWICK_SERVER)."""
        scheme = "https" if self._tls is not None else "http"
        return f"{scheme}://{self._name}:{self.port}"

    # -- script ----------------------------------------------------------------

    def on(self, path, *answers, method=None):
        """Scripts `path` (exact, glob or compiled regex), replacing its earlier script."""
        if not answers:
            raise ValueError("on() needs at least one answer")
        with self._routes_lock:
            self._routes = [r for r in self._routes if not (r.path == path and r.method == method)]
            self._routes.append(_Route(path, method, answers))

    def push(self, path, *answers, method=None):
        """Adds answers to the queue of `path`, after those not yet given."""
        with self._routes_lock:
            for r in self._routes:
                if r.path == path and r.method == method:
                    with r.lock:
                        r.answers.extend(answers)
                    return
        self.on(path, *answers, method=method)

    def _answer_for(self, request):
        with self._routes_lock:
            routes = list(self._routes)
        # Exact paths win over patterns; among patterns the one scripted first.
        exact = [r for r in routes if isinstance(r.path, str) and r.path == request.path]
        for route in exact + routes:
            if route.matches(request.method, request.path):
                answer = route.next_answer()
                return answer(request) if callable(answer) else answer
        return error_answer(404, "not found")

    # -- what happened -----------------------------------------------------------

    def _record(self, request):
        with self._changed:
            self.requests.append(request)
            self._changed.notify_all()

    def requests_to(self, path, method=None):
        """Requests whose path matches `path` (exact, glob or regex), in arrival order."""
        with self._changed:
            return [r for r in self.requests
                    if _matches(path, r.path) and (method is None or r.method == method)]

    def wait_for(self, path, count=1, timeout=30, where=None):
        """Waits until `count` requests to `path` (that satisfy `where`) have arrived;
        returns the count-th of them. Fails the test with what did arrive."""
        def found():
            hits = [r for r in self.requests
                    if _matches(path, r.path) and (where is None or where(r))]
            return hits[count - 1] if len(hits) >= count else None
        with self._changed:
            hit = self._changed.wait_for(found, timeout)
            if hit is None:
                seen = ", ".join(f"{r.method} {r.path}" for r in self.requests) or "nothing"
                raise AssertionError(f"no request {count} to {path} in {timeout}s; seen: {seen}")
            return hit

    def sleep(self, seconds):
        """Waits unless the server stops first (used by delayed answers)."""
        self._stopping.wait(seconds)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as the agent's client expects
    fake = None  # set per server

    def log_message(self, *args):
        pass

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = Request(self.command, self.path, self.headers, body)
        self.fake._record(request)
        try:
            answer = self.fake._answer_for(request)
        except Exception as e:  # a broken scripted answer: show it, answer 500
            self.fake.errors.append((request, e))
            answer = error_answer(500, f"fake server: {type(e).__name__}: {e}")
        self._send(answer, request)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = _handle

    def _send(self, answer, request):
        if isinstance(answer, FileAnswer):
            return self._send_file(answer, request)
        if isinstance(answer, (dict, list)):
            answer = json_answer(answer)
        elif isinstance(answer, int):
            answer = Response(answer)
        elif isinstance(answer, (bytes, str)):
            answer = Response(200, answer)
        elif answer is None:
            answer = Response(204)
        if answer.hang:
            self.fake.sleep(3600)
            self.close_connection = True
            return
        if answer.delay:
            self.fake.sleep(answer.delay)
        if answer.drop:
            self.close_connection = True
            return
        self.send_response(answer.status)
        for k, v in answer.headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(answer.body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(answer.body)

    def _send_file(self, answer, request):
        status, start, end, extra = answer.slice(request.header("range"))
        answer.served += 1
        self.send_response(status)
        self.send_header("Content-Type", answer.content_type)
        self.send_header("Accept-Ranges", "bytes" if answer.ranges else "none")
        for k, v in {**answer.headers, **extra}.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        if self.command == "HEAD":
            return
        part = answer.data[start:end]
        for limit, stall in ((answer.cut_after, False), (answer.stall_after, True)):
            if limit is not None and limit < len(part):
                self.wfile.write(part[:limit])
                self.wfile.flush()
                if stall:
                    self.fake.sleep(3600)
                self.close_connection = True
                return
        self.wfile.write(part)
