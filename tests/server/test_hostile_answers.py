"""The native agent against a server that answers to exhaust it: one poll
answer of 64 MiB of empty objects, then an error answer whose text is 8 MiB.
The agent keeps polling, its peak memory (VmHWM of the process) stays under
256 MB and agent.log grows by under 1 MB. A memory ceiling, not a timing."""
# ctest: serial
import pathlib
import time
import uuid

import pytest

from agent import AgentHome
from fake_server import Response, error_answer

MB = 1000 * 1000
CUT = "…[обрезано, всего 8388608 байт]"


def peak_memory(pid):
    """VmHWM of a process in bytes: the most resident memory it ever held."""
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM")


def test_huge_answers_neither_exhaust_memory_nor_fill_the_log(home, fake_server):
    empties = b'{"x":[' + b"{}," * ((64 << 20) // 3 - 4) + b'{}]}'
    assert len(empties) < 64 << 20
    fake_server.on("/agent/poll",
                   Response(body=empties, headers={"Content-Type": "application/json"}),
                   error_answer(500, "e" * (8 << 20)),
                   {"poll_every": 0.2})
    home.write_config({"token": "t", "device": "d"})
    proc = home.start(["background"], windows=False, env={"FERROWICK_SERVER": fake_server.url})
    try:
        # Both answers failed (1 s and 2 s of back-off), and the agent polls on.
        fake_server.wait_for("/agent/poll", count=6, timeout=90)
        assert proc.poll() is None, AgentHome.stop(proc)
        peak = peak_memory(proc.pid)
    finally:
        AgentHome.stop(proc)
    assert peak < 256 * MB, f"peak memory {peak / MB:.0f} MB"
    log = home.log()
    assert len(log.encode("utf-8")) < 1 * MB
    assert f"нет связи с сервером: {'e' * 300}{CUT} (повтор через 2s)" in log
    assert 'нет связи с сервером: сервер ответил не JSON: {"x":[{},{},' in log


def program_pid(proc, mark, windows):
    """The process that runs the agent's code: the exe's own under Wine (found by
    the marker in its environment, which Wine carries along)."""
    if not windows:
        return proc.pid
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for entry in pathlib.Path("/proc").iterdir():
            try:
                if (entry.name.isdigit() and mark.encode() in (entry / "environ").read_bytes()
                        and b"Dorvanelle.exe" in (entry / "cmdline").read_bytes()
                        and b"winenv" not in (entry / "cmdline").read_bytes()):
                    return int(entry.name)
            except OSError:
                pass
        time.sleep(0.2)
    raise AssertionError("the exe's process was not found")


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
def test_a_valid_huge_answer_costs_at_most_twice_its_size(home, fake_server, windows):
    """A poll answer of 60 MiB that is valid JSON (one long string the agent does
    not use) raises the agent's peak memory by less than twice its size."""
    size = 60 << 20
    huge = b'{"x":"' + b"a" * (size - 8) + b'"}'
    small = {"poll_every": 0.2}
    fake_server.on("/agent/poll", small)
    home.write_config({"token": "t", "device": "d"})
    mark = uuid.uuid4().hex
    proc = home.start(["background"], windows=windows,
                      env={"FERROWICK_SERVER": fake_server.url, "DV_HOSTILE_MARK": mark})
    try:
        fake_server.wait_for("/agent/poll", count=5, timeout=90)
        pid = program_pid(proc, mark, windows)
        before = peak_memory(pid)
        fake_server.on("/agent/poll",
                       Response(body=huge, headers={"Content-Type": "application/json"}), small)
        polls = len(fake_server.requests_to("/agent/poll"))
        fake_server.wait_for("/agent/poll", count=polls + 3, timeout=90)
        assert proc.poll() is None, AgentHome.stop(proc)
        after = peak_memory(pid)
    finally:
        AgentHome.stop(proc)
    assert after - before < 2 * size, f"peak {before / MB:.0f} -> {after / MB:.0f} MB"
    assert "нет связи с сервером" not in home.log()


@pytest.mark.parametrize("windows", [True, False], ids=["exe", "linux"])
def test_a_token_echoed_in_an_error_never_reaches_the_log(home, fake_server, windows):
    """The server words its refusal with the token itself: agent.log shows it
    masked, with the token read from config.json at start."""
    token = "TOKSECRET-" + "k" * 30
    fake_server.on("/agent/poll", error_answer(500, f"invalid token {token}"), {"poll_every": 0.5})
    home.write_config({"token": token, "device": "d"})
    proc = home.start(["background"], windows=windows, env={"FERROWICK_SERVER": fake_server.url})
    try:
        fake_server.wait_for("/agent/poll", count=3, timeout=60)
        assert fake_server.requests_to("/agent/poll")[0].header("authorization") == f"Bearer {token}"
    finally:
        out, err = AgentHome.stop(proc)
    log = home.log()
    assert "нет связи с сервером: invalid token *** (повтор через 1s)" in log
    assert "TOKSECRET" not in log and "TOKSECRET" not in err
