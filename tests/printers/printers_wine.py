"""The tests' Wine prefix for the printers' end-to-end tests: running programs in
it, its serial-port map, and Unix devices mapped as its COM ports."""
import os
import pathlib
import subprocess
import time

from agent import SOURCE, WINE_RUN, WINDOWS_BUILD

WINE_ROOT = pathlib.Path(os.environ.get("DORVANELLE_WINE_ROOT", SOURCE / "build/wine-test"))
DOSDEVICES = WINE_ROOT / "wine/dosdevices"
SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
TESTS_EXE = WINDOWS_BUILD / "tests/tests_printers.exe"


def wine(*args, env=None, timeout=120):
    """Runs a program in the tests' prefix (made on first use, wineserver kept)."""
    return subprocess.run([str(WINE_RUN), *map(str, args)], env={**os.environ, **(env or {})},
                          capture_output=True, encoding="utf-8", errors="replace", timeout=timeout)


class SerialMap:
    """Values added to the serial-port map. The map lives only as long as the
    wineserver, so entries are added right before the program that reads them."""

    def __init__(self):
        self.names = []

    def add(self, name, data, kind="REG_SZ"):
        r = wine("reg", "add", SERIALCOMM, "/v", name, "/t", kind, "/d", data, "/f")
        assert r.returncode == 0, r.stdout + r.stderr
        self.names.append(name)

    def remove_all(self):
        for name in self.names:
            wine("reg", "delete", SERIALCOMM, "/v", name, "/f")


class ComPorts:
    """COM ports of the prefix that lead to Unix devices, removed again after the test."""

    def __init__(self):
        self.links = []

    def map(self, number, device):
        wine("cmd", "/c", "exit")  # the prefix exists from here on
        link = DOSDEVICES / f"com{number}"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(device)
        self.links.append(link)
        return f"COM{number}"

    def remove_all(self):
        for link in self.links:
            if link.is_symlink():
                link.unlink()


def wait_for(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()
