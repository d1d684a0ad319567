"""The window on the most common shop laptop: a 1366×768 screen at 100 % and at
150 % (LogPixels 144), and a 1920×1080 screen at 200 %, through the states a shop owner meets. In each one the
window stands inside the work area of its monitor (the screen without the
taskbar), no text is cut, and the window does not jump while a batch prints.
What the printer says after a drop is told plainly; the picture of the last
label stays after a batch. Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import base64
import os
import subprocess
import time

import drop_files
import pytest
from agent import WINDOWS_BUILD, WINE_RUN, winpath
from conftest import Desk
from test_layout import own_display
from window_parts import IDS, LINK_UNPAIRED, TSPL, paired

PICTURE = 109
HEAD_OPEN_AND_NO_LABELS = 0x05


def fits(s):
    left, top, right, bottom = s.raw["rect"]
    wl, wt, wr, wb = s.raw["work"]
    return wl <= left and wt <= top and right <= wr and bottom <= wb


def inside(s):
    assert fits(s), (s.raw["rect"], s.raw["work"])


def looked_at(d, name):
    """Inside the work area, nothing cut, and a screenshot. The window follows the work area
    within a refresh tick (the taskbar can come up after the window)."""
    try:
        s = d.wait_until(fits, "the window inside the work area", timeout=5)
    except AssertionError:
        s = d.state()
    d.screenshot(name)
    inside(s)
    cut = d.helper("cut")
    assert cut["cut"] == [], cut
    return s


@pytest.fixture(params=[(96, "1366x768"), (144, "1366x768"), (192, "1920x1080")],
                ids=["100", "150", "200"])
def laptop(request, home):
    """A Wine prefix of its own at the DPI, on an X screen of the size (the shop laptop, and a
    1920×1080 screen at 200 %); the desk that runs in it."""
    dpi, screen = request.param
    root = WINDOWS_BUILD / f"wine-test-laptop-{dpi}"
    root.mkdir(parents=True, exist_ok=True)
    name, xvfb = own_display(root, screen)
    env = {**os.environ, "DORVANELLE_WINE_ROOT": str(root), "DISPLAY": name}
    wine_env = {**env, "WINEPREFIX": str(root / "wine")}
    marker = root / f"dpi-{dpi}"
    if not marker.exists():
        subprocess.run([str(WINE_RUN), "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=env, check=True, timeout=180,
                       capture_output=True)
        marker.touch()
    # The prefix reads the setting when its wineserver starts.
    subprocess.run(["wineserver", "-k"], env=wine_env, timeout=60)
    d = Desk(home, name, f"laptop{dpi}")
    d.size = screen
    d.extra_env = {"DORVANELLE_WINE_ROOT": str(root)}
    d.dpi = dpi
    yield d
    d.stop()
    subprocess.run(["wineserver", "-k"], env=wine_env, timeout=60)
    xvfb.kill()
    xvfb.wait(timeout=30)


def test_unpaired_then_eleven_printers_a_batch_problems_and_the_last_label(laptop, home, fake_server,
                                                                          printers, tmp_path):
    d, pct = laptop, str(laptop.dpi * 100 // 96)
    good = printers()
    home.write_config({"server": fake_server.url, "network": [good.address]})
    home.data_dir.mkdir(parents=True, exist_ok=True)
    home.file("drop.json").write_text('{"printer": "%s"}' % good.printer_id)
    d.start(fake_server)
    d.wait_window(120)
    d.wait_until(lambda s: s.shown(IDS["pair_show"]) and s.text(IDS["link"]).startswith(LINK_UNPAIRED),
                 "the unpaired window", timeout=60)
    looked_at(d, f"laptop-{pct}-unpaired")
    d.stop()

    # Paired, with eleven printers or more (the prefix adds its own queues and ports).
    fake_server.on("/agent/poll", {"poll_every": 1})
    slow = printers(status_delay=0.6)
    head_open = printers(status=HEAD_OPEN_AND_NO_LABELS)
    others = [printers() for _ in range(8)]
    paired(home, fake_server, good, slow, head_open, *others)
    d.start(fake_server)
    d.wait_window(120)
    s = d.wait_until(lambda s: len(s[IDS["drop"]]["items"]) >= 11 and
                     s.text(IDS["printers"]).startswith("Принтеры: "), "eleven printers")
    looked_at(d, f"laptop-{pct}-eleven-printers")

    # A batch of twenty files: the window keeps its size while it prints.
    home.file("drop.json").write_text('{"printer": "%s"}' % slow.printer_id)
    files = []
    for i in range(20):
        f = tmp_path / f"label-{i + 1:02}.pdf"
        f.write_bytes(drop_files.pdf([(58, 40)], rect=(4 + i % 10, 8, 16, 12)))
        files.append(f)
    listing = tmp_path / "batch.txt"
    listing.write_text("".join(winpath(f) + "\n" for f in files), encoding="utf-8")
    d.helper("drop", "@" + winpath(listing))
    s = d.wait_until(lambda s: "файл 3 из 20" in s.text(IDS["status"]), "the batch under way", timeout=90)
    assert s.text(IDS["size"]) == "58×40"
    heights = {s.raw["h"]}
    looked_at(d, f"laptop-{pct}-batch-printing")
    while True:
        s = d.state()
        heights.add(s.raw["h"])
        assert s.text(IDS["size"]) == "58×40"
        if s.text(IDS["status"]).startswith("Напечатал"):
            break
    assert s.text(IDS["status"]) == "Напечатал 20 файлов: 20 этикеток."
    # The picture after the batch: its last label.
    s = d.wait_until(lambda s: s.shown(PICTURE), "the last label's picture")
    assert len(heights) == 1, heights
    looked_at(d, f"laptop-{pct}-picture-after-batch")

    # A server job of text and bar commands has no picture: the last one stays.
    fake_server.on("/agent/poll", {"job": {"id": "j1", "printer": good.printer_id, "format": "tspl",
                                           "data": base64.b64encode(TSPL).decode(), "attempt": 1}},
                   {"poll_every": 1})
    fake_server.on("/agent/jobs/*/result", {})
    fake_server.wait_for("/agent/jobs/*/result", timeout=60)
    time.sleep(2.5)  # a refresh tick
    assert d.state().shown(PICTURE)

    # Three quick files: each posts its picture, the window shows the newest and keeps it.
    home.file("drop.json").write_text('{"printer": "%s"}' % good.printer_id)
    d.helper("drop", *(winpath(f) for f in files[:3]))
    d.wait_until(lambda s: s.text(IDS["status"]) == "Напечатал 3 файла: 3 этикетки.", "the three files",
                 timeout=90)
    time.sleep(2.5)
    assert d.state().shown(PICTURE)

    # A printer that says "head open, out of paper" right after the data.
    home.file("drop.json").write_text('{"printer": "%s"}' % head_open.printer_id)
    one = tmp_path / "box.pdf"
    one.write_bytes(drop_files.pdf([(58, 40)]))
    d.helper("drop", winpath(one))
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("Отправил"), "the printer's answer",
                     timeout=90)
    assert s.text(IDS["status"]) == (
        "Отправил «box.pdf» на принтер: 1 этикетка. Принтер сообщает: открыта печатающая головка, "
        "кончились этикетки. Этикетка выйдет, как только это поправите.")
    looked_at(d, f"laptop-{pct}-head-open")

    # A network printer that is not there.
    gone = printers()
    gone_id = gone.printer_id
    gone.stop()
    home.file("drop.json").write_text('{"printer": "%s"}' % gone_id)
    d.helper("drop", winpath(one))
    d.wait_until(lambda s: s.text(IDS["status"]).startswith("«box.pdf» не напечатался."),
                 "the network problem", timeout=90)
    looked_at(d, f"laptop-{pct}-network-problem")

    # A COM port with nothing behind it.
    home.file("drop.json").write_text('{"printer": "com:COM9"}')
    d.helper("drop", winpath(one))
    s = d.wait_until(lambda s: s.text(IDS["status"]).startswith("«box.pdf» не напечатался."),
                     "the COM problem", timeout=90)
    assert "File not found" not in s.text(IDS["status"])
    looked_at(d, f"laptop-{pct}-com-problem")
