"""The chat row, the notice balloons and the problem boxes of the agent's
window under Wine: the row follows the server's feature list, a notice batch
shows a balloon whose click opens its link in the stand-in browser, and an
address from the server that is no web page is refused with a message box.
Screenshots land in build/windows/artifacts/ui."""
# ctest: serial
import pathlib
import subprocess

import pytest

from agent import WINDOWS_BUILD, WINE_RUN, winpath
from window_parts import paired

CHAT, PROFILE, HINT = 303, 304, 103
BALLOON_CLICK = 0x405  # NIN_BALLOONUSERCLICK
REFUSED = "адрес от сервера не похож на веб-страницу."
BROWSER = WINDOWS_BUILD / "tests" / "browser"
# Where Wine looks up the program for http and https addresses.
HANDLER_KEYS = [rf"HKLM\Software\Classes\{scheme}\shell\open\command" for scheme in ("http", "https")]
WINE_BROWSER = '"C:\\windows\\system32\\winebrowser.exe" "%1"'


def set_handlers(command):
    for key in HANDLER_KEYS:
        subprocess.run([str(WINE_RUN), "reg", "add", key, "/ve", "/d", command, "/f"],
                       check=True, capture_output=True, timeout=60)


EDGE_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe"


def reg(*args):
    subprocess.run([str(WINE_RUN), "reg", *args], check=True, capture_output=True, timeout=60)


@pytest.fixture
def browser(tmp_path):
    """The stand-in browser registered as Edge (App Paths: the agent starts
    Edge by its full path only) and as the default browser; `record` holds the
    arguments it was started with."""
    record = tmp_path / "browser.txt"
    set_handlers(f'"{winpath(BROWSER / "msedge.exe")}" "%1"')
    reg("add", EDGE_KEY, "/ve", "/d", winpath(BROWSER / "msedge.exe"), "/f")
    yield {"record": record, "env": {"DORVANELLE_BROWSER_LOG": winpath(record)}}
    reg("delete", EDGE_KEY, "/f")
    set_handlers(WINE_BROWSER)


def fast(browser):
    return {**browser["env"], "DORVANELLE_SUPPORT_POLL_MS": "500"}


def wait_record(d, record, what):
    d.wait_until(lambda s: record.exists() and record.read_text(encoding="utf-8"), what)
    return record.read_text(encoding="utf-8")


def test_chat_row_follows_the_features_and_opens_the_chat(home, fake_server, desk, browser):
    fake_server.on("/agent/poll", {"poll_every": 1, "features": ["chat"]})
    fake_server.on("/agent/chat", {"url": "https://chat.test/c?t=1&n=%D1%8B", "token": "ct-1",
                                   "api": fake_server.url + "/chat/", "expires": 4102444800,
                                   "name_known": False})
    fake_server.on("/chat/state", {"ok": True, "unread": 0, "last": 0})
    fake_server.on("/agent/profile-link", {"url": "https://profile.test/me"})
    paired(home, fake_server)
    d = desk().start(fake_server, env=fast(browser))
    d.wait_window()
    s = d.wait_until(lambda s: s.shown(CHAT) and s.shown(PROFILE) and s.shown(HINT), "the chat row")
    assert (s.text(CHAT), s.text(PROFILE)) == ("Чат с Dorvanelle", "Мои данные")
    assert (s[CHAT]["x"], s[PROFILE]["x"], s[HINT]["x"]) == (20, 180, 312)
    # The row stands under the visibility choice, where it takes room only while shown.
    assert s[CHAT]["y"] >= s[203]["y"] + s[203]["h"]
    # The pass said the chat service does not know the user's name.
    d.wait_until(lambda s: s.text(HINT) == "Укажите своё имя в «Мои данные»", "the missing-name hint")
    d.screenshot("chat-row")

    # A reply: the hint says so and a balloon offers the chat.
    fake_server.on("/chat/state", {"ok": True, "unread": 1, "last": 5})
    d.wait_until(lambda s: s.text(HINT) == "Новый ответ в чате", "the new-reply hint")
    assert d.helper("balloon", 10)["balloon"] == "Новый ответ в чате. Нажмите, чтобы открыть."
    d.screenshot("chat-reply")
    passes = len(fake_server.requests_to("/agent/chat"))
    d.helper("tray", BALLOON_CLICK)
    assert wait_record(d, browser["record"], "the chat in Edge") == \
        "--app=https://chat.test/c?t=1&n=%D1%8B\n"
    # The click asked for a fresh pass although the loop's pass was still good.
    assert len(fake_server.requests_to("/agent/chat")) == passes + 1
    assert fake_server.requests_to("/agent/chat")[-1].header("authorization") == "Bearer tok-1"

    d.helper("command", 404)  # "Мои данные" in the tray menu
    d.wait_until(lambda s: browser["record"].read_text(encoding="utf-8").count("\n") == 2,
                 "the profile page in Edge")
    assert browser["record"].read_text(encoding="utf-8").splitlines()[1] == \
        "--app=https://profile.test/me"

    fake_server.on("/agent/poll", {"poll_every": 1, "features": []})
    d.wait_until(lambda s: not (s.shown(CHAT) or s.shown(PROFILE) or s.shown(HINT)),
                 "the chat row hidden again")


@pytest.mark.parametrize("where,answer,text", [
    ("/agent/chat", {"url": 'https://chat.test/" --user-data-dir=C:\\x', "token": "t", "api": "https://a.test/"},
     "Чат сейчас не открывается: " + REFUSED),
    ("/agent/profile-link", {"url": "file:///C:/windows/system32/calc.exe"},
     "«Мои данные» сейчас не открываются: " + REFUSED),
    ("/agent/profile-link", {}, "«Мои данные» сейчас не открываются: сервер не дал ссылку на «Мои данные»"),
])
def test_a_page_that_is_no_web_address_is_refused(home, fake_server, desk, browser, where, answer, text):
    fake_server.on("/agent/poll", {"poll_every": 1, "features": ["chat"]})
    fake_server.on(where, answer)
    paired(home, fake_server)
    d = desk().start(fake_server, env=browser["env"])
    d.wait_window()
    d.wait_until(lambda s: s.shown(CHAT), "the chat row")
    d.helper("click", CHAT if where == "/agent/chat" else PROFILE)
    assert d.helper("answer", "ok")["question"] == text
    assert "чат: " + text in home.log()
    assert not browser["record"].exists()


def test_a_notice_batch_shows_a_balloon_whose_click_opens_the_link(home, fake_server, desk, browser):
    link = fake_server.url + "/news/7"
    fake_server.on("/agent/poll", {"poll_every": 1, "features": ["notices"]})
    fake_server.on("/agent/notices",
                   {"last": 8, "notices": [
                       {"id": 7, "title": "Новые размеры этикеток", "text": "Добавили 30×20 мм.",
                        "link": link},
                       {"id": 8, "title": "Второе", "text": "Не показывается", "link": ""}]},
                   {"last": 8, "notices": []})
    paired(home, fake_server)
    d = desk().start(fake_server, env=fast(browser))
    d.wait_window()
    shown = d.helper("balloon", 20, timeout=60)["balloon"]
    d.screenshot("notice-balloon")
    assert shown == "Добавили 30×20 мм. И ещё 1."
    d.helper("tray", BALLOON_CLICK)
    assert wait_record(d, browser["record"], "the link in the browser") == link + "\n"


def test_a_notice_link_of_another_scheme_is_refused(home, fake_server, desk, browser):
    fake_server.on("/agent/poll", {"poll_every": 1, "features": ["notices"]})
    fake_server.on("/agent/notices",
                   {"last": 1, "notices": [{"id": 1, "title": "Обновление", "text": "Скачайте",
                                            "link": "C:\\windows\\system32\\calc.exe"}]},
                   {"last": 1, "notices": []})
    paired(home, fake_server)
    d = desk().start(fake_server, env=fast(browser))
    d.wait_window()
    home.wait_for_log("уведомления: 1 новых", timeout=30)
    d.helper("tray", BALLOON_CLICK)
    assert d.helper("answer", "ok")["question"] == "Ссылка из уведомления не открыта: " + REFUSED
    assert not browser["record"].exists()


@pytest.mark.parametrize("icon,title", [
    ("dock", "Новые размеры этикеток"),  # taskbar only: the button flashes instead
    ("both", ""),  # a notice without a title shows nothing
])
def test_no_balloon_without_a_tray_icon_or_a_title(home, fake_server, desk, icon, title):
    fake_server.on("/agent/poll", {"poll_every": 1, "features": ["notices"]})
    fake_server.on("/agent/notices",
                   {"last": 3, "notices": [{"id": 3, "title": title, "text": "Текст", "link": ""}]},
                   {"last": 3, "notices": []})
    paired(home, fake_server)
    home.file("appearance.json").write_text('{"icon": "%s"}' % icon, encoding="utf-8")
    d = desk().start(fake_server, env={"DORVANELLE_SUPPORT_POLL_MS": "500"})
    d.wait_window()
    home.wait_for_log("уведомления: 1 новых", timeout=30)
    assert d.helper("balloon", 2)["balloon"] is None
    d.screenshot(f"notice-{icon}")
    # A click that the shell might still deliver brings the window to the front.
    d.helper("tray", BALLOON_CLICK)
    d.wait_until(lambda s: s.raw["visible"] and not s.raw["iconic"], "the window in front")
