"""Fixtures for the printers' end-to-end tests: the serial-port map and
pseudo-terminals to map as COM ports."""
import os
import shutil
import subprocess
import tty

import pytest

from printers_wine import ComPorts, SerialMap, wait_for


@pytest.fixture
def serial_map():
    m = SerialMap()
    yield m
    m.remove_all()


@pytest.fixture
def com_ports():
    ports = ComPorts()
    yield ports
    ports.remove_all()


@pytest.fixture
def pty_pair(tmp_path):
    """Two linked pseudo-terminals from socat: what is written to `a` comes out of `b`."""
    if not shutil.which("socat"):
        pytest.skip("socat is not installed")
    a, b = tmp_path / "ttyA", tmp_path / "ttyB"
    proc = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        assert wait_for(lambda: a.exists() and b.exists()), "socat made no terminals"
        yield a, b
    finally:
        proc.terminate()
        proc.wait(timeout=10)


@pytest.fixture
def unread_pty():
    """A pseudo-terminal whose other side nobody reads: it fills up and takes no more."""
    master, slave = os.openpty()
    tty.setraw(slave)
    try:
        yield os.ttyname(slave)
    finally:
        os.close(slave)
        os.close(master)
