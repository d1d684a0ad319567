"""Fixtures of the drop tests: a display for message boxes, the Windows stand-in
program (tests/drop/helper), and running the program on files like a user who
answers the box it shows."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import time

import pytest

from agent import SOURCE, WINDOWS_BUILD, WINE_RUN, winpath
from fixtures_net import printer_listener  # noqa: F401

HELPER_SOURCE = pathlib.Path(__file__).resolve().parent / "helper" / "drop_helper.cpp"


@pytest.fixture(scope="session")
def helper():
    """tests/drop/helper, built for Windows by the Windows build."""
    out = WINDOWS_BUILD / "tests" / "drop_helper.exe"
    assert out.exists(), f"{out} is missing: build the Windows tests first"
    return out


@pytest.fixture(scope="session")
def display(helper):
    """The tests' shared X display (tests/support/wine-display): message boxes need one under Wine."""
    name = subprocess.run([str(SOURCE / "tests/support/wine-display")], capture_output=True,
                          text=True, check=True).stdout.strip()
    # The session's desktop process may still be starting: wait until windows show.
    deadline = time.monotonic() + 60
    while True:
        r = subprocess.run([str(WINE_RUN), str(helper), "probe"], env={**os.environ, "DISPLAY": name},
                           capture_output=True, timeout=60)
        if r.returncode == 0:
            break
        assert time.monotonic() < deadline, "Wine shows no windows on the test display"
        time.sleep(0.5)
    return name


class Outcome:
    """How a drop print ended: exit status, the summary the user was shown and how."""

    def __init__(self, returncode, text, icon, stdout, stderr):
        self.returncode = returncode
        self.text = text      # the box's text (Windows) or standard output (Linux); None: nothing shown
        self.icon = icon      # "warning", "information" or None (no box)
        self.stdout = stdout
        self.stderr = stderr


class Dropper:
    """Runs the program with files as arguments, as the Desktop shortcut or Send To does."""

    def __init__(self, request):
        self._request = request

    # The display and the stand-in program are made only when a Windows run needs them.
    @property
    def display(self):
        return self._request.getfixturevalue("display")

    @property
    def helper(self):
        return self._request.getfixturevalue("helper")

    def env(self):
        return {"DISPLAY": self.display}

    def wine(self, *args, timeout=60):
        return subprocess.run([str(WINE_RUN), *map(str, args)], env={**os.environ, **self.env()},
                              capture_output=True, encoding="utf-8", errors="replace", timeout=timeout)

    def box_shown(self):
        r = subprocess.run(["xdotool", "search", "--name", "^Dorvanelle$"], env={**os.environ, **self.env()},
                           capture_output=True, text=True)
        return r.returncode == 0 and r.stdout.strip() != ""

    def read_box(self):
        r = self.wine(self.helper, "box")
        assert r.returncode == 0, r.stdout + r.stderr
        return json.loads(r.stdout)

    def press(self, box):
        """Clicks the box's button with the mouse."""
        assert box["button"] == "OK", box
        subprocess.run(["xdotool", "mousemove", str(box["x"]), str(box["y"]), "click", "1"],
                       env={**os.environ, **self.env()}, check=True)

    def run(self, home, paths, windows=True, timeout=180):
        if not windows:
            r = home.run([str(p) for p in paths], windows=False, timeout=timeout)
            # The Linux program has no message box: the summary comes on standard output.
            text = r.stdout[:-1] if r.stdout.endswith("\n") else r.stdout
            return Outcome(r.returncode, text if r.stdout else None, None, r.stdout, r.stderr)
        # Paths as Wine sees them; plain texts (a command word, say) as they are.
        args = [winpath(p) if isinstance(p, pathlib.Path) else p for p in paths]
        proc = home.start(args, env=self.env())
        box = None
        deadline = time.monotonic() + timeout
        while proc.poll() is None and time.monotonic() < deadline:
            if self.box_shown():
                box = self.read_box()
                self.press(box)
                break
            time.sleep(0.1)
        try:
            out, err = proc.communicate(timeout=30 if box else max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            home.stop(proc)
            raise AssertionError("the program did not end (a box left open?)")
        return Outcome(proc.returncode, box["text"] if box else None, box["icon"] if box else None,
                       out, err)


@pytest.fixture
def dropper(request):
    return Dropper(request)


class AgentWindow:
    """The stand-in for the running agent's window; `records` are the copy-data messages it got."""

    def __init__(self, dropper, answer, tmp):
        self.out = pathlib.Path(tmp) / f"copydata-{answer}.jsonl"
        self.out.write_text("")
        self.proc = subprocess.Popen(
            [str(WINE_RUN), str(dropper.helper), "window", answer, "120", winpath(self.out)],
            env={**os.environ, **dropper.env()}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        assert line.strip() == "ready", f"stand-in window did not start: {line!r}"

    def records(self):
        return [json.loads(line) for line in self.out.read_text().splitlines() if line.strip()]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(20)


@pytest.fixture
def agent_window(dropper, tmp_path):
    """Starts a stand-in agent window answering "1", "0" or "hang"."""
    windows = []

    def start(answer):
        w = AgentWindow(dropper, answer, tmp_path)
        windows.append(w)
        return w

    yield start
    for w in windows:
        w.close()
