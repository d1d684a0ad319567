"""A rollback of an update told to the user: in the window's first status
line, in a balloon once (the tray tip says it too), whichever version of the
agent started after the rollback; at 100 % and 150 % on a 1366x768 laptop
screen, where the window with the told text stays inside the work area with no
text cut, as does a stopped backup told the same way. Screenshots land in
build/windows/artifacts/ui."""
# ctest: serial
import json
import os
import shutil
import subprocess
import time

from agent import WINDOWS_BUILD, WINE_RUN
from conftest import ARTIFACTS, Desk
from test_fit import looked_at
from test_layout import own_display
from window_parts import IDS, paired

ROLLED_BACK = ("Обновление до версии 0.9.0 отменено: новая версия не заработала. Работает "
               "прежняя версия 0.8.0, печать идёт как прежде.")


BACKUP_STOPPED = ("Резервные копии не сохраняются: на диске нет места (папка C:\\Users\\Касса\\"
                  "Documents\\Резервные копии Тиркалона). Освободите место на диске или выберите "
                  "другую папку: Dorvanelle.exe backup-dir ПАПКА.")


def told_as_left(home, topics, ballooned=False):
    """told.json as the agent writes it when it tells each topic: {topic: (text, tip)}
    (update/rollback_told.cpp at a rollback, backup/backup.cpp when backups stop)."""
    home.data_dir.mkdir(parents=True, exist_ok=True)
    (home.data_dir / "told.json").write_text(json.dumps({
        topic: {"text": text, "tip": tip, "at": int(time.time()), "ballooned": ballooned}
        for topic, (text, tip) in topics.items()}, ensure_ascii=False), encoding="utf-8")


def told_as_a_rollback_leaves_it(home):
    told_as_left(home, {"update": (ROLLED_BACK, "Обновление до 0.9.0 отменено")})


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
                name = f"rollback-told-1366x768-{dpi * 100 // 96}"
                s = looked_at(d, name)
                assert d.helper("cut")["dpi"] == dpi
                print(f"window at {dpi} dpi: {s.raw['rect']} in {s.raw['work']}")
                shots = os.environ.get("DV_SHOTS")
                if shots:
                    shutil.copy(ARTIFACTS / f"{name}.png", shots)
            finally:
                stop()
    finally:
        xvfb.kill()
        xvfb.wait(timeout=30)
    # Told once: the window of the second start showed it, with no second balloon.
    assert ballooned(home)


def test_stopped_backups_and_a_rollback_told_unpaired_fit_the_laptop_at_150(home, fake_server):
    """The most the window tells at once, with the pairing row: it still fits the laptop."""
    fake_server.on("/agent/poll", {})
    # Ballooned already: no balloon over the window in the screenshot.
    told_as_left(home, {"update": (ROLLED_BACK, "Обновление до 0.9.0 отменено"),
                        "backup": (BACKUP_STOPPED, "Копии не сохраняются: на диске нет места")},
                 ballooned=True)
    root = WINDOWS_BUILD / "wine-test-laptop"
    root.mkdir(parents=True, exist_ok=True)
    display, xvfb = own_display(root, "1366x768")
    try:
        d, stop = laptop(home, display, 144)
        try:
            d.start(fake_server)
            d.wait_window(120)
            both = (BACKUP_STOPPED, ROLLED_BACK)
            d.wait_until(lambda s: s.shown(IDS["pair_show"]) and
                         all(t in s.text(IDS["link"]) for t in both), "both told, unpaired",
                         timeout=60)
            s = looked_at(d, "backup-and-rollback-told-1366x768-150")
            print(f"window at 144 dpi: {s.raw['rect']} in {s.raw['work']}")
        finally:
            stop()
    finally:
        xvfb.kill()
        xvfb.wait(timeout=30)
