"""A rollback of an update told to the user: in the window's first status
line, in a balloon once (the tray tip says it too), whichever version of the
agent started after the rollback; at 100 % and 150 % on a 1366x768 laptop
screen. Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import json
import os
import shutil
import subprocess
import time

from agent import WINDOWS_BUILD, WINE_RUN
from conftest import Desk
from test_layout import no_cut, own_display
from window_parts import IDS, paired

ROLLED_BACK = ("Обновление до версии 0.9.0 отменено: новая версия не заработала. Работает "
               "прежняя версия 0.8.0, печать идёт как прежде.")


def told_as_a_rollback_leaves_it(home):
    """told.json as update/rollback_told.cpp writes it at the rollback."""
    home.data_dir.mkdir(parents=True, exist_ok=True)
    (home.data_dir / "told.json").write_text(json.dumps({"update": {
        "text": ROLLED_BACK, "tip": "Обновление до 0.9.0 отменено", "at": int(time.time()),
        "ballooned": False}}, ensure_ascii=False), encoding="utf-8")


def ballooned(home):
    return json.loads((home.data_dir / "told.json").read_text(encoding="utf-8"))["update"]["ballooned"]


def laptop(home, display, dpi):
    """The agent on the 1366x768 screen `display` at `dpi`, in the laptop prefix."""
    root = WINDOWS_BUILD / "wine-test-laptop"
    env = {**os.environ, "DORVANELLE_WINE_ROOT": str(root), "DISPLAY": display}
    wine_env = {**env, "WINEPREFIX": str(root / "wine")}
    subprocess.run([str(WINE_RUN), "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, check=True, timeout=180,
                   capture_output=True)
    # The prefix reads the setting when its wineserver starts.
    subprocess.run(["wineserver", "-k"], env=wine_env, timeout=60)
    d = Desk(home, display, f"laptop-{dpi}")
    d.size = "1366x768"
    d.extra_env = {"DORVANELLE_WINE_ROOT": str(root)}

    def stop():
        d.stop()
        subprocess.run(["wineserver", "-k"], env=wine_env, timeout=60)
    return d, stop


def test_a_rollback_is_told_in_the_window_and_a_balloon_once(home, fake_server):
    paired(home, fake_server)
    fake_server.on("/agent/poll", {})
    told_as_a_rollback_leaves_it(home)
    # One prefix and one laptop screen for both scales.
    root = WINDOWS_BUILD / "wine-test-laptop"
    root.mkdir(parents=True, exist_ok=True)
    display, xvfb = own_display(root, "1366x768")
    try:
        for dpi in (96, 144):
            d, stop = laptop(home, display, dpi)
            try:
                d.start(fake_server)
                d.wait_window(120)
                s = d.wait_until(lambda s: ROLLED_BACK in s.text(IDS["link"]), "the rollback",
                                 timeout=60)
                assert s.text(IDS["link"]).startswith("Привязан к аккаунту")
                if dpi == 96:
                    # The first window after the rollback gives the one balloon.
                    assert ROLLED_BACK.split(".")[0] in d.helper("balloon", 20)["balloon"]
                    assert ballooned(home)
                cut = no_cut(d)
                assert cut["dpi"] == dpi
                print(f"window at {dpi} dpi: {s.raw['w']}x{s.raw['h']}")
                shot = d.screenshot(f"rollback-told-1366x768-{dpi * 100 // 96}")
                shots = os.environ.get("DV_SHOTS")
                if shots:
                    shutil.copy(shot, shots)
            finally:
                stop()
    finally:
        xvfb.kill()
        xvfb.wait(timeout=30)
    # Told once: the window of the second start showed it, with no second balloon.
    assert ballooned(home)
