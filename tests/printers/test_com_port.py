"""A COM printer under Wine: a pseudo-terminal mapped as a COM port of the
prefix. The Windows test program's ComPort tests write through the real device
transport; the bytes must come out of the other terminal unchanged."""
import os
import subprocess
import threading

from printers_wine import TESTS_EXE, wait_for, wine

# What ComPort.SpeedZeroKeepsThePortsSettings and ComPort.ConfiguredSpeedWith8N1 send.
EVERY_BYTE = bytes(range(256)) * 4
EXPECTED = b"A:" + EVERY_BYTE + b"B:" + EVERY_BYTE


def run_gtest(filter, env):
    return wine(TESTS_EXE, f"--gtest_filter={filter}", env=env, timeout=300)


class Reader:
    """Collects what comes out of a terminal."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY | os.O_NOCTTY)
        self.data = b""
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.data += chunk

    def close(self):
        os.close(self.fd)


def test_com_printer_gets_the_bytes_at_the_set_speed(pty_pair, com_ports, serial_map, home):
    a, b = pty_pair
    port = com_ports.map(37, a)
    reader = Reader(b)
    try:
        r = run_gtest("ComPort.SpeedZeroKeepsThePortsSettings:ComPort.ConfiguredSpeedWith8N1",
                      {"DORVANELLE_TEST_COM": port})
        assert r.returncode == 0, r.stdout + r.stderr
        assert "[  PASSED  ] 2 tests" in r.stdout and "SKIPPED" not in r.stdout, r.stdout
        assert wait_for(lambda: len(reader.data) >= len(EXPECTED))
        assert reader.data == EXPECTED
    finally:
        reader.close()
    # The speed and framing reached the terminal itself.
    stty = subprocess.run(["stty", "-F", str(a), "-a"], capture_output=True, text=True).stdout
    assert "speed 9600 baud" in stty
    assert " cs8 " in stty and "-parenb" in stty and "-cstopb" in stty

    # The port is in the serial-port map, so discovery lists it.
    serial_map.add(r"\Device\DorvanelleSerial37", "COM37")
    listed = home.run(["list"]).stdout.replace("\r\n", "\n").splitlines()
    assert f"{'com:COM37':<50} {'com':<8} COM37" in listed


def test_com_printer_that_takes_nothing_more(unread_pty, com_ports):
    port = com_ports.map(38, unread_pty)
    r = run_gtest("ComPort.PortThatTakesNothingMore", {"DORVANELLE_TEST_COM_STUCK": port})
    assert r.returncode == 0, r.stdout + r.stderr
    assert "[  PASSED  ] 1 test" in r.stdout and "SKIPPED" not in r.stdout, r.stdout
