"""The first start as a new user makes it: Dorvanelle.exe double-clicked in a
downloads folder, started through the shell as Explorer does (no console, no
standard handles), with a display. The installed copy's window must come up in
front, visible and not minimised. Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import json
import os
import shutil
import subprocess
import time
import uuid

import pytest

from agent import EXE, WINE_RUN, WINENV, winpath
from conftest import ARTIFACTS, HELPER, State, marked_pids

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


# The double click; and the autostart word, which starts the copy detached with
# DORVANELLE_SHOW inherited and asks nothing of it: its own first ShowWindow
# must not take a show state from its starter.
@pytest.mark.parametrize("how", ["double-click", "autostart"])
def test_the_installed_copy_comes_up_in_front(home, display, fake_server, how):
    fake_server.on("/agent/poll", {"poll_every": 1})
    downloads = home.root / "Загрузки"
    downloads.mkdir()
    downloaded = downloads / "Dorvanelle.exe"
    shutil.copyfile(EXE, downloaded)
    mark = uuid.uuid4().hex
    env = home.environment({"DISPLAY": display, "FERROWICK_NO_UI": "", "DV_UI_TEST": mark,
                            "FERROWICK_SERVER": fake_server.url})

    def helper(*args):
        r = subprocess.run([str(WINE_RUN), str(HELPER), *map(str, args)], env=env,
                           capture_output=True, encoding="utf-8", errors="replace", timeout=90)
        lines = [l for l in r.stdout.splitlines() if l.startswith("{")]
        assert lines, (args, r.stdout, r.stderr[-2000:])
        return lines[-1]

    start = ["start", "/wait", "/unix", str(downloaded)]
    if how == "autostart":
        start = [winpath(downloaded), "autostart"]
        env["DORVANELLE_SHOW"] = "1"
    cmd = [str(WINE_RUN), str(WINENV), "--alone", f"AppData={winpath(home.appdata)}",
           f"LOCALAPPDATA={winpath(home.localappdata)}", "--", *start]
    started = time.monotonic()
    try:
        # No pipes: the agent started from there would hold them open.
        r = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=90)
        assert r.returncode == 0, home.log()
        installed = home.localappdata / "Dorvanelle" / "Dorvanelle.exe"
        assert installed.read_bytes() == EXE.read_bytes()
        assert '"pid"' in helper("wait", 30), home.log()
        # The double-clicked process waited for the copy's window and brought it to
        # the front: it ended without a message box.
        assert "сообщение человеку" not in home.log(), home.log()
        deadline = started + 30
        while True:
            s = State(json.loads(helper("state")))
            if s.raw["visible"] and not s.raw["iconic"]:
                break
            assert time.monotonic() < deadline, f"the window is not in front: {s.raw}\n{home.log()}"
            time.sleep(0.2)
        assert time.monotonic() - started < 30
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        subprocess.run(["/usr/bin/import", "-display", display, "-window", "root",
                        str(ARTIFACTS / f"first-start-{how}.png")], check=True, timeout=30)
    finally:
        for pid in marked_pids(mark):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        subprocess.run([str(WINE_RUN), "reg", "delete", RUN_KEY, "/v", "Dorvanelle", "/f"],
                       env=env, capture_output=True, timeout=60)
