"""Fixtures of the window tests: the real agent under Wine in a virtual desktop
(window frames, a taskbar, a notification area) on the tests' X display, and
the helper program that drives its window like a person would."""
import json
import os
import subprocess
import sys
import time
import uuid

import pytest

from agent import SOURCE, WINDOWS_BUILD, WINE_RUN, marked_pids
from conftest_common import home  # noqa: F401
from fixtures_net import fake_server  # noqa: F401
from printer_listener import PrinterListener

sys.path.insert(0, str(SOURCE / "tests/drop"))

HELPER = WINDOWS_BUILD / "tests" / "ui_helper.exe"
ARTIFACTS = WINDOWS_BUILD / "artifacts" / "ui"


@pytest.fixture(scope="session")
def display():
    name = subprocess.run([str(SOURCE / "tests/support/wine-display")], capture_output=True,
                          text=True, check=True).stdout.strip()
    assert HELPER.exists(), f"{HELPER} is missing: build the Windows tests first"
    return name


class Desk:
    """One agent in a Wine virtual desktop of its own, and the helper that drives it."""

    def __init__(self, home, display, name):
        self.home = home
        self.display = display
        self.desktop = f"dv-{name}"
        self.mark = f"DV_UI_TEST={uuid.uuid4().hex}"
        self.proc = None
        self.size = "1000x700"  # of the virtual desktop
        self.extra_env = {}  # for the agent and the helper alike

    def env(self, extra=None):
        e = {"DISPLAY": self.display, "DV_UI_TEST": self.mark.split("=", 1)[1],
             "FERROWICK_NO_UI": "", "UI_DESKTOP": self.desktop}
        e.update(self.extra_env)
        e.update(extra or {})
        return e

    def start(self, server=None, env=None, word="run", desktop=True):
        extra = {"DORVANELLE_SHOW": "1"}
        if server is not None:
            extra["FERROWICK_SERVER"] = server.url
        extra.update(env or {})
        cmd = self.home.windows_command([word])
        # winenv runs explorer, which makes the desktop and starts the agent in it.
        if desktop:
            at = cmd.index("--") + 1
            cmd[at:at] = ["explorer.exe", f"/desktop={self.desktop},{self.size}"]
        self.proc = subprocess.Popen(cmd, env=self.home.environment(self.env(extra)),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        return self

    def helper(self, *args, timeout=60):
        r = subprocess.run([str(WINE_RUN), str(HELPER), *map(str, args)],
                           env={**os.environ, **self.env()}, capture_output=True,
                           encoding="utf-8", errors="replace", timeout=timeout)
        lines = [l for l in r.stdout.splitlines() if l.startswith("{")]
        assert lines, f"helper {args}: {r.stdout!r} {r.stderr[-2000:]!r}"
        answer = json.loads(lines[-1])
        assert "error" not in answer, (args, answer, self.home.log()[-3000:])
        return answer

    def wait_window(self, seconds=60):
        return self.helper("wait", seconds, timeout=seconds + 30)

    def state(self):
        return State(self.helper("state"))

    def wait_until(self, check, what, timeout=30):
        """Polls the window's state until check(state) holds; returns that state."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.state()
            if check(s):
                return s
            if time.monotonic() > deadline:
                raise AssertionError(f"window never showed {what}: {s.raw}\n{self.home.log()[-3000:]}")
            time.sleep(0.2)

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        out = ARTIFACTS / f"{name}.png"
        subprocess.run(["/usr/bin/import", "-display", self.display, "-window", "root", str(out)],
                       check=True, timeout=30)
        return out

    def alive(self):
        return bool(marked_pids(self.mark.split("=", 1)[1]))

    def stop(self):
        mark = self.mark.split("=", 1)[1]
        for pid in marked_pids(mark):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        # Gone for good before the next test: a loaded machine can take a moment,
        # and a lingering agent would hold the session's instance mutex.
        deadline = time.monotonic() + 15
        while marked_pids(mark) and time.monotonic() < deadline:
            time.sleep(0.1)
        if self.proc is not None:
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class State:
    """The window as the helper read it: controls by id."""

    def __init__(self, raw):
        self.raw = raw
        self.by_id = {}
        for c in raw["controls"]:
            if c["id"]:
                self.by_id[c["id"]] = c

    def __getitem__(self, control_id):
        return self.by_id[control_id]

    def text(self, control_id):
        return self.by_id[control_id]["text"]

    def shown(self, control_id):
        return self.by_id[control_id]["visible"]


@pytest.fixture
def desk(home, display, request):
    made = []

    def make(name=None):
        d = Desk(home, display, name or f"{len(made) + 1}-{uuid.uuid4().hex[:8]}")
        made.append(d)
        return d

    yield make
    for d in made:
        d.stop()


@pytest.fixture
def printers():
    started = []

    def make(**kwargs):
        p = PrinterListener(**kwargs).start()
        started.append(p)
        return p

    yield make
    for p in started:
        p.stop()
