"""Network fixtures for pytest: a fake server, a recording printer, the virtual printer.

Use them from a test folder's conftest.py:

    from fixtures_net import fake_server, printer_listener, virtual_printer  # noqa: F401

The virtual printer is the built tools/virtual-printer (build/linux/virtual-printer,
or DORVANELLE_LINUX_BUILD/virtual-printer); `read_png` reads its pictures back.
"""
import json
import os
import pathlib
import signal
import struct
import subprocess
import time
import zlib

import pytest

from fake_server import FakeServer
from printer_listener import PrinterListener

SOURCE = pathlib.Path(os.environ.get("DORVANELLE_SOURCE_DIR",
                                     pathlib.Path(__file__).resolve().parents[2]))
LINUX_BUILD = pathlib.Path(os.environ.get("DORVANELLE_LINUX_BUILD", SOURCE / "build/linux"))
VIRTUAL_PRINTER = LINUX_BUILD / "virtual-printer"


class VirtualPrinter:
    """The virtual printer program, listening on an ephemeral port of 127.0.0.1."""

    def __init__(self, out_dir, *options):
        self.out = pathlib.Path(out_dir)
        self.options = list(options)
        self.proc = None
        self.port = None

    def start(self, timeout=10):
        if not VIRTUAL_PRINTER.exists():
            raise AssertionError(f"{VIRTUAL_PRINTER} is not built (scripts/build)")
        self.proc = subprocess.Popen(
            [str(VIRTUAL_PRINTER), "--port", "0", "--out", str(self.out), *self.options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        ready = self.out / "ready"
        deadline = time.monotonic() + timeout
        while not ready.exists():
            if self.proc.poll() is not None:
                raise AssertionError(f"virtual-printer ended: {self.proc.stderr.read().decode()}")
            if time.monotonic() > deadline:
                raise AssertionError("virtual-printer did not get ready")
            time.sleep(0.02)
        self.port = int(ready.read_text())
        return self

    def stop(self):
        """Stops it with SIGTERM; a printer that crashed or did not end cleanly fails the test."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        err = self.proc.stderr.read().decode(errors="replace")
        self.proc.stderr.close()
        if self.proc.returncode != 0:
            raise AssertionError(f"virtual-printer ended with {self.proc.returncode}: {err}")

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    @property
    def printer_id(self):
        return f"tcp:{self.address}"

    def log(self):
        path = self.out / "printer.jsonl"
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line]

    def labels(self):
        return [e for e in self.log() if e["event"] == "label"]

    def wait_for_labels(self, count, timeout=30):
        """Waits until `count` labels came out; returns their log lines."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            labels = self.labels()
            if len(labels) >= count:
                return labels
            time.sleep(0.05)
        raise AssertionError(f"{len(self.labels())} of {count} labels after {timeout}s: {self.log()}")

    def wait_for_connections(self, count, timeout=30):
        """Waits until `count` connections have ended; returns their log lines."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            done = [e for e in self.log() if e["event"] == "connection"]
            if len(done) >= count:
                return done
            time.sleep(0.05)
        raise AssertionError(f"fewer than {count} connections ended after {timeout}s")

    def picture(self, label):
        """The picture of a label (its log line) as (width, height, rows of gray bytes)."""
        return read_png(self.out / label["file"])


def read_png(path):
    """An 8-bit gray, non-interlaced PNG (what the virtual printer writes) as
    (width, height, list of rows, each a bytes object of gray values)."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert (depth, color, interlace) == (8, 0, 0), f"{path}: not 8-bit gray"
    raw = zlib.decompress(idat)
    rows, prev, stride = [], bytearray(width), width + 1
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


@pytest.fixture
def fake_server():
    with FakeServer() as server:
        yield server


@pytest.fixture
def printer_listener():
    with PrinterListener() as listener:
        yield listener


@pytest.fixture
def virtual_printer(tmp_path):
    with VirtualPrinter(tmp_path / "printer") as printer:
        yield printer
