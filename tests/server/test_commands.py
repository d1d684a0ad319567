"""The pair and test words of the real programs against a fake server and a
recording printer on 127.0.0.1."""
import re
import ssl
import subprocess

import pytest

from fake_server import FakeServer, error_answer

BOTH = pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


def out(r):
    return r.stdout.replace("\r\n", "\n")


def last_log_line(r):
    return r.stderr.replace("\r\n", "\n").rstrip("\n").split("\n")[-1]


def closed_url():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return f"http://127.0.0.1:{port}"


@BOTH
def test_pair_sends_the_code_as_typed_and_stores_the_answer(home, fake_server, windows):
    fake_server.on("/agent/claim", {"token": "tok-1", "device": "dev-1"})
    r = home.run(["pair", "abcd-ef23"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    assert out(r) == "Готово: помощник привязан. Запустите его — печать пойдёт сама.\n"
    config = home.config()
    assert (config["token"], config["device"]) == ("tok-1", "dev-1")
    claim = fake_server.wait_for("/agent/claim")
    assert claim.method == "POST"
    assert claim.header("content-type") == "application/json"
    assert claim.header("user-agent") == "Dorvanelle/0.8.0 (windows)"
    assert claim.header("authorization") is None
    body = claim.json
    assert list(body) == ["app", "code", "name", "os", "platform", "version"]
    assert body["code"] == "abcd-ef23"
    assert (body["app"], body["os"], body["platform"], body["version"]) == \
        ("dorvanelle", "windows", "windows-amd64", "0.8.0")
    assert isinstance(body["name"], str)


@BOTH
@pytest.mark.parametrize("answer, text", [
    (error_answer(403, "код устарел"), "код устарел"),
    (403, "HTTP 403"),
    # A claim's answer may carry the issued token: no body reaches the log, also
    # not one that would forge a log line of its own.
    ("<html>oops</html>", "сервер ответил не JSON"),
    ("oops\r\n2026/12/24 09:05:00 привязан", "сервер ответил не JSON"),
    ('{"token":"issued-9f2c","device":"dev-9"', "сервер ответил не JSON"),
    (error_answer(500, "x" * 100000), "x" * 300 + "…[обрезано, всего 100000 байт]"),
])
def test_pair_failures_are_fatal(home, fake_server, windows, answer, text):
    fake_server.on("/agent/claim", answer)
    r = home.run(["pair", "ABCD-EF23"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 1
    assert out(r) == ""
    assert re.fullmatch(STAMP + re.escape("привязка не удалась: " + text), last_log_line(r)), r.stderr
    assert home.read("config.json") is None
    assert "issued-9f2c" not in r.stderr and "issued-9f2c" not in home.log()


DEEP = "[" * 100000 + "]" * 100000  # overflowed the stack of either build once


@BOTH
def test_pair_survives_deep_json_and_refuses_a_token_with_a_line_break(home, fake_server, windows):
    env = {"FERROWICK_SERVER": fake_server.url}
    home.write_config(DEEP)
    fake_server.on("/agent/claim", DEEP)
    # A crash under Wine can leave the launcher waiting: the time limit ends that.
    r = home.run(["pair", "ABCD-EF23"], windows=windows, env=env, timeout=60)
    assert r.returncode == 1, r.stderr[-500:]
    assert last_log_line(r).endswith("привязка не удалась: сервер ответил не JSON")

    fake_server.on("/agent/claim", {"token": "t\r\nX-Admin: 1", "device": "d"})
    r = home.run(["pair", "ABCD-EF23"], windows=windows, env=env, timeout=60)
    assert r.returncode == 1, r.stderr[-500:]
    assert last_log_line(r).endswith("привязка не удалась: сервер не прислал ключ привязки")
    assert home.read("config.json") == DEEP

    fake_server.on("/agent/claim", {"token": "tok-2", "device": "dev-2"})
    r = home.run(["pair", "ABCD-EF23"], windows=windows, env=env, timeout=60)
    assert r.returncode == 0, r.stderr[-500:]
    assert (home.config()["token"], home.config()["baud"]) == ("tok-2", 9600)


@BOTH
def test_pair_needs_a_code_and_a_server(home, windows):
    r = home.run(["pair"], windows=windows)
    assert r.returncode == 1
    assert last_log_line(r).endswith(" Dorvanelle pair КОД")
    url = closed_url()
    r = home.run(["pair", "ABCD-EF23"], windows=windows, env={"FERROWICK_SERVER": url})
    assert r.returncode == 1
    assert f"привязка не удалась: POST {url}/agent/claim: сервер недоступен" in last_log_line(r)


@BOTH
def test_an_untrusted_certificate_is_refused(home, tmp_path, windows):
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                    "-out", str(cert), "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    with FakeServer() as server:
        # The fake server speaking TLS with a certificate that no system trusts.
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server._httpd.socket = context.wrap_socket(server._httpd.socket, server_side=True)
        server.on("/agent/claim", {"token": "t", "device": "d"})
        url = f"https://127.0.0.1:{server.port}"
        r = home.run(["pair", "ABCD-EF23"], windows=windows, env={"FERROWICK_SERVER": url})
        assert server.requests == []
    assert r.returncode == 1
    assert f"привязка не удалась: POST {url}/agent/claim: защищённое соединение не установлено" \
        in last_log_line(r), r.stderr


LABEL = re.compile(
    rb'SIZE (?P<w>[\d.]+) mm,(?P<h>[\d.]+) mm\r\nGAP (?P<gap>[\d.]+) mm,0 mm\r\nDIRECTION 1\r\nCLS\r\n'
    rb'TEXT 24,24,"3",0,1,1,"TEST \d\d\.\d\d \d\d:\d\d"\r\n'
    rb'TEXT 24,64,"2",0,1,1,"(?P=w)x(?P=h) mm"\r\nBAR 24,100,(?P<bar>\d+),3\r\nPRINT 1,1\r\n\x1b!\?')


@BOTH
def test_test_label_with_the_size_given(home, fake_server, printer_listener, windows):
    home.write_config({"token": "t"})
    r = home.run(["test", printer_listener.printer_id, "100x150"], windows=windows,
                 env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    assert out(r) == "Этикетка 100x150 мм (из параметра).\nОтправлено. Принтер: готов\n"
    label = LABEL.fullmatch(printer_listener.wait_for_connection().data)
    assert label, printer_listener.connections[0].data
    assert (label["w"], label["h"], label["gap"], label["bar"]) == (b"100", b"150", b"2", b"752")
    assert fake_server.requests == []


@BOTH
def test_test_label_size_from_the_server(home, fake_server, printer_listener, windows):
    pid = printer_listener.printer_id
    fake_server.on("/agent/settings", {"settings": {pid: {"w": 43.5, "h": 25, "gap": 3, "dpi": 300}}})
    home.write_config({"token": "t", "settings": {pid: {"w": 90, "h": 90, "gap": 1}}})
    r = home.run(["test", pid], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    assert out(r).startswith("Этикетка 43.5x25 мм (из настроек принтера в окне приложения).\n")
    label = LABEL.fullmatch(printer_listener.wait_for_connection().data)
    assert (label["gap"], label["bar"]) == (b"3", b"300")
    req = fake_server.wait_for("/agent/settings")
    assert req.body == b"{}"
    assert req.header("authorization") == "Bearer t"


@BOTH
def test_test_label_from_stored_settings_when_the_server_is_away(home, printer_listener, windows):
    pid = printer_listener.printer_id
    home.write_config({"token": "t", "settings": {pid: {"w": 58, "h": 40, "gap": 0}}})
    r = home.run(["test", pid], windows=windows, env={"FERROWICK_SERVER": closed_url()})
    assert r.returncode == 0, r.stderr
    assert out(r).startswith("Этикетка 58x40 мм (из последних настроек (сервер недоступен)).\n")
    assert LABEL.fullmatch(printer_listener.wait_for_connection().data)["gap"] == b"2"


QUESTION = "Какого размера этикетка в принтере? Ширина×высота в мм, например 58x40 или 100x150: "


@BOTH
def test_test_asks_the_size_when_nothing_gives_it(home, fake_server, printer_listener, windows):
    fake_server.on("/agent/settings", {"settings": {}})
    home.write_config({"token": "t", "settings": {printer_listener.printer_id: {"w": 90, "h": 90, "gap": 2}}})
    r = home.run(["test", printer_listener.printer_id], windows=windows, input="58,5 х 40\n",
                 env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr
    assert out(r) == QUESTION + "Этикетка 58.5x40 мм (введён вручную).\nОтправлено. Принтер: готов\n"


@BOTH
@pytest.mark.parametrize("args, typed, message", [
    (["test"], None, "Dorvanelle test ID-принтера [ШxВ] (ID — из Dorvanelle list, размер в мм)"),
    (["test", "tcp:127.0.0.1:9", "abc"], None,
     'размер "abc" не понял: нужно ширина×высота в мм, например 58x40'),
    (["test", "tcp:127.0.0.1:9"], "", "размер не указан — не печатаю, чтобы не сбить подачу"),
    (["test", "tcp:127.0.0.1:9"], " 5 на 4 \n", 'размер "5 на 4" не понял — не печатаю'),
    (["test", "tcp:127.0.0.1:9", "5x5"], None,
     'размер "5x5" вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм — не печатаю'),
    (["test", "tcp:127.0.0.1:9"], "100x400\n",
     'размер "100x400" вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм — не печатаю'),
    (["test", "lpt:1", "58x40"], None, 'не напечаталось: агент не умеет печатать на "lpt"'),
])
def test_test_failures_are_fatal(home, fake_server, windows, args, typed, message):
    r = home.run(args, windows=windows, input=typed or "", env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 1
    assert re.fullmatch(STAMP + re.escape(message), last_log_line(r)), r.stderr
    assert fake_server.requests == []  # unpaired, or the size was given: the server is not asked
