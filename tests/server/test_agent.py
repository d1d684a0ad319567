"""The resident agent of both programs against a fake server and a recording
printer on 127.0.0.1: pairing, polling, printing, the journal, failures, the
refused token, back-off and the single instance."""
# ctest: serial
import base64
import re
import time

import pytest

from agent import AgentHome
from fake_server import Response, error_answer

BOTH = pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
ESC_STATUS = b"\x1b!?"


def job(job_id, printer, data, fmt="tspl", attempt=1):
    return {"id": job_id, "printer": printer, "format": fmt,
            "data": base64.b64encode(data).decode(), "attempt": attempt}


def results(server, count):
    server.wait_for("/agent/jobs/*/result", count=count, timeout=60)
    return server.requests_to("/agent/jobs/*/result")


@pytest.fixture
def agents():
    """Agents started by a test, stopped at its end."""
    started = []
    yield started
    for proc in started:
        AgentHome.stop(proc)


def start(home, agents, server, windows):
    proc = home.start(["background"], windows=windows, env={"FERROWICK_SERVER": server.url})
    agents.append(proc)
    return proc


@BOTH
def test_pairs_polls_prints_and_answers_a_repeat_from_the_journal(home, fake_server, printer_listener,
                                                                  agents, windows):
    label = b"SIZE 58 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"\xd0\xaf\"\r\nPRINT 1,1\r\n"
    missing = "tcp:127.0.0.1:9"
    fake_server.on("/agent/claim", {"token": "tok-9", "device": "dev-9"})
    fake_server.on("/agent/poll",
                   {"job": job("j1", printer_listener.printer_id, label)},
                   {"job": job("j1", printer_listener.printer_id, label, attempt=2)},
                   {"job": {"id": "j2", "printer": printer_listener.printer_id, "format": "zpl",
                            "data": "not base64!", "attempt": 1}},
                   {"job": job("j3", missing, b"^XA^XZ", fmt="zpl")},
                   {"poll_every": 1})
    fake_server.on("/agent/jobs/*/result", {})
    home.write_config({"network": [printer_listener.address]})
    r = home.run(["pair", "ABCD-EF23"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    assert r.returncode == 0, r.stderr

    start(home, agents, fake_server, windows)
    got = results(fake_server, 4)
    assert [q.path for q in got] == ["/agent/jobs/j1/result", "/agent/jobs/j1/result",
                                     "/agent/jobs/j2/result", "/agent/jobs/j3/result"]
    assert got[0].json == {"printer_status": "ready", "status": "printed"}
    assert got[1].json == {"printer_status": "already printed (journal)", "status": "printed"}
    assert got[2].json == {"error": "данные задания не в Base64", "status": "failed"}
    failed = got[3].json
    assert failed["status"] == "failed" and failed["printer_status"] == ""
    assert failed["error"], failed

    # One print, the bytes exactly as decoded, then the status request.
    conn = printer_listener.wait_for_connection()
    assert conn.data == label + ESC_STATUS
    assert len(printer_listener.connections) == 1

    poll = fake_server.requests_to("/agent/poll")[0]
    assert poll.header("authorization") == "Bearer tok-9"
    assert poll.header("user-agent") == "Dorvanelle/0.8.0 (windows)"
    body = poll.json
    assert list(body) == ["app", "platform", "printers", "version"]
    assert (body["app"], body["platform"], body["version"]) == ("dorvanelle", "windows-amd64", "0.8.0")
    assert {"id": printer_listener.printer_id, "kind": "tcp", "name": printer_listener.address} in body["printers"]

    log = home.wait_for_log("задание j3 на")
    assert f"помощник 0.8.0, сервер {fake_server.url}, устройство dev-9" in log
    assert f"задание j1 на {printer_listener.printer_id}: отправлено {len(label)} байт" in log
    assert "задание j1 (попытка 2) уже напечатано раньше — не повторяю" in log
    assert f"задание j2 на {printer_listener.printer_id}: ОШИБКА данные задания не в Base64" in log
    assert re.search(r"^j1 \S+$", home.read("printed.log"), re.M)
    assert "j2" not in home.read("printed.log") and "j3" not in home.read("printed.log")
    history = home.history()
    assert [(h["job"], h["ok"]) for h in history] == [("j1", True), ("j2", False), ("j3", False)]
    assert history[0]["printer_status"] == "ready" and history[0]["bytes"] == len(label)


@BOTH
@pytest.mark.parametrize("answer, text", [
    (error_answer(401, "устройство отозвано"), "устройство отозвано"),
    (401, "HTTP 401"),
])
def test_a_refused_token_is_forgotten_in_memory_only(home, fake_server, agents, windows, answer, text):
    fake_server.on("/agent/poll", answer)
    home.write_config({"token": "old-token", "device": "dev-1"})
    start(home, agents, fake_server, windows)
    log = home.wait_for_log("не привязан: печатаю перетащенные файлы, жду кода привязки в окне")
    assert f"сервер не узнал программу: {text} — печатаю перетащенные файлы без привязки" in log
    assert home.config()["token"] == "old-token"
    time.sleep(2)  # waiting for a pairing, not polling
    assert len(fake_server.requests_to("/agent/poll")) == 1


@BOTH
def test_a_server_that_goes_away_gives_back_off_lines(home, fake_server, agents, windows):
    # The fake server's stop leaves open connections served: make the agent reconnect.
    fake_server.on("/agent/poll", Response(json_body={"poll_every": 0.2}, headers={"Connection": "close"}))
    home.write_config({"token": "t", "device": "d"})
    start(home, agents, fake_server, windows)
    fake_server.wait_for("/agent/poll")
    url = fake_server.url
    fake_server.stop()
    log = home.wait_for_log("(повтор через 2s)", timeout=60)
    lines = [l for l in log.splitlines() if "нет связи с сервером" in l]
    assert re.search(re.escape(f"нет связи с сервером: POST {url}/agent/poll: ") + r".+ \(повтор через 1s\)$",
                     lines[0]), lines
    assert lines[1].endswith("(повтор через 2s)"), lines


@BOTH
def test_bad_answers_neither_crash_nor_print_twice(home, fake_server, printer_listener, agents, windows):
    huge = b'{"job":null,"pad":"' + b"x" * (65 << 20) + b'"}'
    fake_server.on("/agent/poll",
                   huge,
                   "not json",
                   Response(502, "<html><body>Bad Gateway</body></html>", {"Content-Type": "text/html"}),
                   {"job": {"id": "m1"}, "features": ["telepathy"], "poll_every": -5},
                   {"job": job("g1", printer_listener.printer_id, b"^XA^XZ", fmt="zpl"), "poll_every": 1e300},
                   {"poll_every": 1})
    fake_server.on("/agent/jobs/*/result", {})
    home.write_config({"token": "t", "device": "d"})
    start(home, agents, fake_server, windows)
    got = results(fake_server, 2)
    assert got[0].path == "/agent/jobs/m1/result"
    assert got[0].json == {"error": 'непонятный принтер ""', "printer_status": "", "status": "failed"}
    assert got[1].json == {"printer_status": "", "status": "printed"}
    assert printer_listener.wait_for_connection().data == b"^XA^XZ"
    log = home.log()
    assert "нет связи с сервером: сервер ответил не JSON: " + '{"job":null,"pad":"' + "x" * 181 + \
        " (повтор через 1s)" in log
    assert "нет связи с сервером: сервер ответил не JSON: not json (повтор через 2s)" in log
    assert "нет связи с сервером: HTTP 502 (повтор через 4s)" in log
    # The absurd pause of the last answer holds the agent: no more polls, and one print only.
    time.sleep(2)
    assert len(fake_server.requests_to("/agent/poll")) == 5
    assert len(printer_listener.connections) == 1


@BOTH
def test_a_second_agent_is_not_needed(home, fake_server, agents, windows):
    fake_server.on("/agent/poll", {"poll_every": 1})
    home.write_config({"token": "t", "device": "d"})
    start(home, agents, fake_server, windows)
    home.wait_for_log("помощник 0.8.0, сервер")
    for word in ([], ["run"], ["background"]):
        r = home.run(word, windows=windows, env={"FERROWICK_SERVER": fake_server.url}, timeout=60)
        assert r.returncode == 0, r.stderr
        assert r.stdout == ""
        assert r.stderr.replace("\r\n", "\n").endswith(" помощник уже работает, второй не нужен\n"), r.stderr
