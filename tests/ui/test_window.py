"""The agent's window and tray icon under Wine, driven from another process
like a person would: the visibility modes with appearance.json, the close box,
a second start, the tray menu by its command ids, Exit with its question; and
printing that goes on when no window can be made. Screenshots land in
build/windows/artifacts/ui."""
# ctest: serial
import base64
import json
import time

from window_parts import IDS, TSPL, paired


def test_tray_modes_close_show_and_exit(home, fake_server, desk):
    fake_server.on("/agent/poll", {"poll_every": 1})
    paired(home, fake_server)
    d = desk().start(fake_server)
    d.wait_window()
    d.wait_until(lambda s: s.raw["visible"] and not s.raw["iconic"], "the window in front")

    # "Только на панели задач", then "Только в трее" from the tray submenu.
    d.helper("command", 503)
    d.wait_until(lambda s: s[203]["checked"] == 1, "mode 2")
    assert json.loads(home.read("appearance.json")) == {"icon": "dock"}
    d.helper("close")
    d.wait_until(lambda s: s.raw["iconic"], "the window minimised by its close box")
    d.helper("command", 502)
    s = d.wait_until(lambda s: s[202]["checked"] == 1 and not s.raw["visible"], "mode 1 hides it")
    assert json.loads(home.read("appearance.json")) == {"icon": "menubar"}
    # Hidden, the window tells news as a balloon over the tray icon.
    assert d.helper("copydata", "good")["answer"] == 1
    time.sleep(2)  # the notification area shows a balloon after a moment
    d.screenshot("balloon-hidden")
    # A balloon the system may swallow: its text also stays in the title (the
    # taskbar button) until the window is next activated.
    assert d.state().raw["title"].startswith("Dorvanelle — "), d.state().raw["title"]
    d.helper("show")  # a second start asks for the window
    d.wait_until(lambda s: s.raw["visible"] and not s.raw["iconic"], "the window back in front")
    d.wait_until(lambda s: s.raw["title"] == "Dorvanelle", "the title without the news")
    d.helper("close")
    d.wait_until(lambda s: not s.raw["visible"], "the window hidden by its close box in mode 1")
    d.helper("command", 401)  # "Открыть окно"
    d.wait_until(lambda s: s.raw["visible"], "the window opened from the menu")
    d.helper("tray", 0x0205)  # right click on the icon: the menu
    time.sleep(1)
    d.screenshot("tray-menu")
    d.helper("tray", 0x0202)  # a left click elsewhere closes it and opens the window
    d.helper("command", 501)
    d.wait_until(lambda s: s[201]["checked"] == 1, "mode 0")

    # Exit asks first: No leaves everything running, Yes ends the agent.
    d.helper("click", IDS["exit"])
    answer = d.helper("answer", "no")
    assert answer["question"] == ("Печать на этот компьютер остановится до следующего входа в Windows. "
                                  "Выйти из Dorvanelle?")
    time.sleep(1)
    assert d.state().raw["visible"]
    d.helper("click", IDS["exit"])
    d.helper("answer", "yes")
    home.wait_for_log("выход по просьбе человека", timeout=30)
    assert d.proc.wait(timeout=30) == 0


def test_printing_goes_on_without_a_window(home, fake_server, printers, desk):
    printer = printers()
    label = TSPL
    fake_server.on("/agent/poll", {"job": {"id": "j1", "printer": printer.printer_id, "format": "tspl",
                                           "data": base64.b64encode(label).decode(), "attempt": 1}},
                   {"poll_every": 1})
    fake_server.on("/agent/jobs/*/result", {})
    paired(home, fake_server, printer)
    # No display for this process: the window cannot be created.
    desk().start(fake_server, env={"DISPLAY": "", "DORVANELLE_WINE_HEADLESS": "1"}, desktop=False)
    fake_server.wait_for("/agent/jobs/*/result", timeout=90)
    assert printer.wait_for_connection().data.startswith(label)
    log = home.wait_for_log("(печать идёт и без него)")
    assert "окно Dorvanelle не открылось: " in log


def test_quiet_start_in_taskbar_mode(home, fake_server, desk):
    fake_server.on("/agent/poll", {"poll_every": 1})
    paired(home, fake_server)
    home.data_dir.mkdir(parents=True, exist_ok=True)
    home.file("appearance.json").write_text('{"icon": "dock"}')
    # Started by an update hand-over: asked to show, but quietly.
    d = desk().start(fake_server, env={"DORVANELLE_QUIET": "1"})
    d.wait_window()
    s = d.wait_until(lambda s: s.raw["iconic"], "the window minimised on the taskbar")
    assert s[203]["checked"] == 1 and s[201]["checked"] == 0
    d.helper("command", 402)  # "Выйти" from the tray menu
    d.helper("answer", "yes")
    home.wait_for_log("выход по просьбе человека", timeout=30)

