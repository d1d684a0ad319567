"""The window a shop owner reads, under Wine: every text fits its box as the
window's own fonts draw it (the helper measures each one), with six printers,
after a print and a failed drop, on the pairing row, with the offline help
text and at 150 %; the keys a person expects; the picture of the last label.
Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import os
import pathlib
import re
import subprocess

import drop_files
from agent import WINDOWS_BUILD, WINE_RUN, winpath
from conftest import Desk
from test_help import SAVED, desktop_zip
from window_parts import IDS, LINK_UNPAIRED, paired, status_is

PICTURE = 109
HELP = 305
VK_RETURN, VK_TAB = 0x0D, 0x09
ABSENT = "tcp:127.0.0.1:3664"
OUT_OF_RANGE = "Размер вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм."


def no_cut(d):
    cut = d.helper("cut")
    assert cut["cut"] == [], cut
    return cut


def test_six_printers_an_absent_choice_keys_and_the_last_label(home, fake_server, printers, desk,
                                                               tmp_path):
    listeners = [printers() for _ in range(3)]
    fake_server.on("/agent/poll", {"poll_every": 1})
    paired(home, fake_server, *listeners)
    home.data_dir.mkdir(parents=True, exist_ok=True)
    home.file("drop.json").write_text('{"printer": "%s"}' % ABSENT)
    d = desk().start(fake_server)
    d.wait_window()
    # With the session's print queues and serial port there are six printers.
    s = d.wait_until(lambda s: len(s[IDS["drop"]]["items"]) >= 6 and
                     all(f"127.0.0.1:{p.port}" in " ".join(s[IDS["drop"]]["items"]) for p in listeners),
                     "six printers in the list")
    # The printers first; the serial port with nothing chosen on it last, and only counted.
    items = s[IDS["drop"]]["items"]
    assert items[-2] == "Принтер на порту COM1", items
    line = s.text(IDS["printers"])
    port = " и 1 COM-порт без принтера."
    assert line.startswith("Принтеры: ") and line.endswith(port), line
    body = line[len("Принтеры: "):-len(port)]
    counted = re.fullmatch(r"(.*), ещё (\d+)", body)
    named = (counted.group(1) if counted else body).split(", ")
    assert named == items[:len(named)]
    assert len(named) + (int(counted.group(2)) if counted else 0) == len(items) - 2
    # The chosen printer is not there: the list says so and so does the status line.
    assert s[IDS["drop"]]["items"][-1] == f"Сетевой принтер {ABSENT[4:]} — не подключён"
    assert s[IDS["drop"]]["selected"] == len(s[IDS["drop"]]["items"]) - 1
    assert s.text(IDS["status"]) == (f"Сетевой принтер {ABSENT[4:]} не подключён: подключите его или "
                                     "выберите другой принтер.")
    no_cut(d)
    d.screenshot("six-printers")

    # Tab moves on from the printer list; Enter in the size field applies.
    chosen = listeners[1]
    d.helper("select", IDS["drop"], s[IDS["drop"]]["items"].index(f"Сетевой принтер {chosen.address}"))
    d.wait_until(status_is("Рулон 58×40 мм, TSPL."), "the chosen printer")
    d.helper("key", IDS["drop"], VK_TAB)
    d.wait_until(lambda s: s.raw["focus"] == HELP, "the focus on the next control")
    d.helper("type", IDS["size"], "5x5")
    d.helper("key", IDS["size"], VK_RETURN)
    d.wait_until(status_is(OUT_OF_RANGE), "the size error")
    # Another control's change does not wipe the error; the next size does.
    d.helper("click", IDS["flip"])
    d.wait_until(lambda s: s[IDS["flip"]]["checked"] == 1, "the flip")
    assert d.state().text(IDS["status"]) == OUT_OF_RANGE
    d.helper("type", IDS["size"], "43x25")
    d.helper("key", IDS["size"], VK_RETURN)
    d.wait_until(status_is("Рулон 43×25 мм, TSPL, перевёрнуто."), "the size applied by Enter")

    # The last label as a picture beside the status line; a click shows it large.
    s = d.state()
    assert not s.shown(PICTURE)
    (tmp_path / "a.pdf").write_bytes(drop_files.pdf([(43, 25)]))
    d.helper("drop", winpath(tmp_path / "a.pdf"))
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал") and s.shown(PICTURE),
                     "the summary with the picture", timeout=90)
    pic, status = s[PICTURE], s[IDS["status"]]
    assert pic["y"] == status["y"] and pic["x"] > status["x"] + status["w"]
    assert pic["w"] > pic["h"]  # 43 × 25 mm lies on its side
    no_cut(d)
    d.screenshot("last-label")
    d.helper("command", PICTURE)  # STN_CLICKED is 0
    s = d.wait_until(lambda s: s.raw["label_full"][0] == 1, "the label at full size")
    # One dot, one pixel: 43 × 25 mm at 8 dots a millimetre (the frame aside).
    assert abs(s.raw["label_full"][1] - 43 * 8) <= 8 and abs(s.raw["label_full"][2] - 25 * 8) <= 8, s.raw
    d.screenshot("last-label-full")

    # Tray only: minimising leaves the taskbar as well.
    d.helper("command", 502)
    d.wait_until(lambda s: s[202]["checked"] == 1, "mode 1")
    d.helper("show")
    d.wait_until(lambda s: s.raw["visible"], "the window in front")
    d.helper("minimize")
    d.wait_until(lambda s: not s.raw["visible"], "the minimised window hidden")


def test_unpaired_after_a_print_and_a_failed_drop_then_pairing_and_help(home, fake_server, printers,
                                                                         desk, tmp_path):
    printer = printers()
    home.write_config({"server": fake_server.url, "network": [printer.address]})
    home.data_dir.mkdir(parents=True, exist_ok=True)
    home.file("drop.json").write_text('{"printer": "%s"}' % printer.printer_id)
    d = desk().start(fake_server)
    d.wait_window()
    d.wait_until(lambda s: s.shown(IDS["pair_show"]) and s.text(IDS["status"]) == "Рулон 58×40 мм, TSPL.",
                 "the unpaired window")
    good, big = tmp_path / "good.pdf", tmp_path / "big.pdf"
    good.write_bytes(drop_files.pdf([(58, 40)]))
    big.write_bytes(drop_files.pdf([(100, 150)]))
    d.helper("drop", winpath(good))
    d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал") and s.shown(PICTURE) and
                 s.text(IDS["link"]).startswith(LINK_UNPAIRED + " Последняя печать сегодня в "),
                 "the print", timeout=90)
    d.helper("drop", winpath(big), winpath(tmp_path / "gone.pdf"))
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Напечатал 0 из 2."), "the failed drop",
                     timeout=90)
    assert "а этикетки 100×150 мм. Поменяйте рулон или размер в настройках принтера." in s.text(IDS["status"])
    assert s.text(IDS["status"]).endswith("И ещё 1 файл не напечатался.")
    assert not s.shown(PICTURE)  # a failed file has no picture
    no_cut(d)
    d.screenshot("unpaired-after-print-and-failed-drop")

    # The pairing row; Enter in the code field pairs (here: tries to).
    d.helper("click", IDS["pair_show"])
    d.wait_until(lambda s: s.shown(IDS["code"]), "the code field")
    d.helper("type", IDS["code"], "abc")
    d.helper("key", IDS["code"], VK_RETURN)
    d.wait_until(status_is("Это не похоже на код: в нём 8 латинских букв и цифр, например ABCD-EF23."),
                 "the answer to Enter")
    no_cut(d)
    d.screenshot("pairing-row")

    # The offline help text with the support contact, whole.
    d.helper("click", HELP)
    s = d.wait_until(lambda s: SAVED.match(s.text(IDS["status"])), "the saved-report text")
    desktop_zip(SAVED.match(s.text(IDS["status"])).group(1)).unlink()
    no_cut(d)
    d.screenshot("help-offline-text")


def own_display(root, size):
    """An X screen of its own for the prefix under `root` (a 150 % window does not fit the tests'
    usual screen); returns its name and the Xvfb process."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{size}x24", "-nolisten",
                             "tcp"], pass_fds=(write,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write)
    with os.fdopen(read) as f:
        name = ":" + f.readline().strip()
    (root / "display").write_text(f"{name} {xvfb.pid}\n")
    return name, xvfb


def test_the_window_at_150_percent(home, fake_server, tmp_path):
    # A Wine prefix of its own whose display runs at 144 DPI (150 %).
    root = WINDOWS_BUILD / "wine-test-150"
    root.mkdir(parents=True, exist_ok=True)
    name, xvfb = own_display(root, "1800x1300")
    env = {**os.environ, "DORVANELLE_WINE_ROOT": str(root), "DISPLAY": name}
    stop_wine = ["wineserver", "-k"]
    wine_env = {**env, "WINEPREFIX": str(root / "wine")}
    d = Desk(home, name, "hidpi")
    d.size = "1700x1200"
    d.extra_env = {"DORVANELLE_WINE_ROOT": str(root)}
    try:
        if not (root / "dpi-144").exists():
            subprocess.run([str(WINE_RUN), "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                            "/t", "REG_DWORD", "/d", "144", "/f"], env=env, check=True, timeout=180,
                           capture_output=True)
            (root / "dpi-144").touch()
        # The prefix reads the setting when its wineserver starts.
        subprocess.run(stop_wine, env=wine_env, timeout=60)
        home.write_config({"server": fake_server.url})
        d.start(fake_server)
        d.wait_window(120)
        s = d.wait_until(lambda s: s.shown(IDS["pair_show"]), "the unpaired window", timeout=60)
        cut = no_cut(d)
        assert cut["dpi"] == 144
        # Everything scaled by 1.5 (only Wine's own frame is not); as high as its content.
        assert s.raw["w"] >= 520 * 1.45, s.raw["w"]
        d.screenshot("window-150")
    finally:
        d.stop()
        subprocess.run(stop_wine, env=wine_env, timeout=60)
        xvfb.kill()
        xvfb.wait(timeout=30)
