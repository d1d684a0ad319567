"""Self-update end to end under Wine: two real agents (the running version and
a newer one, both trusting the tests' release key), a fake server announcing a
manifest signed by tools/release-sign and serving the file with Range, and a
recording printer. Covers the hand-over with its confirmation, the rollback
of a new version that ends at once, and a download resumed where it stopped."""
# ctest: serial
import base64
import json
import os
import pathlib
import shutil
import signal
import subprocess
import time
import uuid

import pytest

from agent import LINUX_BUILD, SOURCE, WINDOWS_BUILD, WINE_RUN, WINENV, winpath
from fake_server import FileAnswer, error_answer

AGENTS = WINDOWS_BUILD / "tests/update-agents"
OLD = AGENTS / "0.8.0/Dorvanelle.exe"
NEW = AGENTS / "0.9.0/Dorvanelle.exe"
EXIT_AT_ONCE = WINDOWS_BUILD / "tests/exit_at_once.exe"
RELEASE_SIGN = LINUX_BUILD / "release-sign"
TEST_KEY = SOURCE / "tests/fixtures/release/test-key"
LABEL = b"SIZE 58 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"update\"\r\nPRINT 1,1\r\n"


def manifest(program, version="0.9.0", url="/files/agent-0.9.0.exe"):
    out = subprocess.run([str(RELEASE_SIGN), "sign", str(TEST_KEY), str(program), version, url],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


class Install:
    """A test's own program folder and data folders, and the agents it started."""

    def __init__(self, root):
        self.root = pathlib.Path(root)
        self.appdata = self.root / "AppData"
        self.local = self.root / "Local"
        self.program_dir = self.local / "Dorvanelle"
        for d in (self.appdata, self.program_dir):
            d.mkdir(parents=True, exist_ok=True)
        self.program = self.program_dir / "Dorvanelle.exe"
        shutil.copyfile(OLD, self.program)
        self.mark = uuid.uuid4().hex  # finds every process this test started

    @property
    def data(self):
        return self.appdata / "Dorvanelle"

    def write_config(self, server):
        self.data.mkdir(parents=True, exist_ok=True)
        (self.data / "config.json").write_text(json.dumps(
            {"server": server.url, "token": "tok", "device": "dev"}), encoding="utf-8")

    def env(self, server):
        e = dict(os.environ)
        e.update({"FERROWICK_SERVER": server.url, "FERROWICK_NO_UI": "1",
                  "FERROWICK_NO_SHORTCUTS": "1", "DORVANELLE_UPDATE_FIRST_CHECK": "1",
                  "DORVANELLE_TEST_MARK": self.mark})
        return e

    def start_agent(self, server):
        # Through cmd, not the tests' launcher: the launcher's job object would
        # end the new version together with the old one.
        line = (f"set AppData={winpath(self.appdata)}&& set LOCALAPPDATA={winpath(self.local)}&& "
                f"{winpath(self.program)} background")
        return subprocess.Popen([str(WINE_RUN), "cmd", "/c", line], env=self.env(server),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, encoding="utf-8", errors="replace")

    def run_word(self, server, word):
        cmd = [str(WINE_RUN), str(WINENV), f"AppData={winpath(self.appdata)}",
               f"LOCALAPPDATA={winpath(self.local)}", "--", str(self.program), word]
        return subprocess.run(cmd, env=self.env(server), capture_output=True, timeout=120,
                              encoding="utf-8", errors="replace")

    def log(self):
        p = self.data / "agent.log"
        return p.read_text(encoding="utf-8") if p.exists() else ""

    def wait_for_log(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return
            time.sleep(0.1)
        raise AssertionError(f"log has no {text!r}:\n{self.log()}")

    def stop_all(self):
        """Ends, by id, every process that carries this test's mark."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                environ = pathlib.Path(f"/proc/{pid}/environ").read_bytes()
            except OSError:
                continue
            if f"DORVANELLE_TEST_MARK={self.mark}".encode() in environ.split(b"\0"):
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass


@pytest.fixture
def install(tmp_path):
    for f in (OLD, NEW, EXIT_AT_ONCE, RELEASE_SIGN):
        assert f.exists(), f"{f} is not built (scripts/build)"
    i = Install(tmp_path)
    yield i
    i.stop_all()


def job(job_id, printer):
    return {"id": job_id, "printer": printer, "format": "tspl",
            "data": base64.b64encode(LABEL).decode(), "attempt": 1}


def reports(server, status):
    return [r.json for r in server.requests_to("/agent/update/report") if r.json["status"] == status]


def test_hand_over_to_the_new_version(install, fake_server, printer_listener):
    new_file = FileAnswer(NEW)
    handed = {"done": False}

    def poll(request):
        # One job, handed out once the update's download has begun: whichever
        # agent gets it, it is printed exactly once.
        if new_file.served and not handed["done"]:
            handed["done"] = True
            return {"job": job("during-update", printer_listener.printer_id), "poll_every": 0.5}
        return {"poll_every": 0.5}

    fake_server.on("/agent/poll", poll)
    fake_server.on("/agent/update", {"update": manifest(NEW)})
    fake_server.on("/files/agent-0.9.0.exe", new_file)
    fake_server.on("/agent/update/report", {})
    fake_server.on("/agent/jobs/*/result", {})
    install.write_config(fake_server)

    old = install.start_agent(fake_server)
    ok = fake_server.wait_for("/agent/update/report", timeout=120,
                              where=lambda r: r.json["status"] == "ok")
    assert ok.json == {"from": "0.8.0", "to": "0.9.0", "status": "ok", "error": ""}
    status = old.wait(timeout=30)
    assert status == 0, old.stderr.read()
    assert time.monotonic() - ok.time < 4  # noticed at the next look, 2 s apart

    assert install.program.read_bytes() == NEW.read_bytes()
    assert (install.program_dir / "Dorvanelle.exe.old").read_bytes() == OLD.read_bytes()
    assert sorted(p.name for p in install.program_dir.iterdir()) == ["Dorvanelle.exe",
                                                                     "Dorvanelle.exe.old"]
    assert not (install.data / "update").exists()
    assert not (install.data / "update-pending.json").exists()
    log = install.log()
    assert "обновление: 0.8.0 → 0.9.0 поставлено, запускаю новую версию и жду её на связи" in log
    assert "обновление: 0.8.0 → 0.9.0, на связи" in log
    assert "обновление: версия 0.9.0 на связи, прежняя закрывается" in log

    fake_server.wait_for("/agent/jobs/*/result", timeout=60)
    time.sleep(1.5)  # a second print would come within a poll or two
    results = fake_server.requests_to("/agent/jobs/*/result")
    assert [r.json["status"] for r in results] == ["printed"]
    printed = [c for c in printer_listener.connections if LABEL in c.data]
    assert len(printed) == 1


def test_a_new_version_that_ends_at_once_is_rolled_back(install, fake_server, printer_listener):
    jobs = {"after": False}

    def poll(request):
        if reports(fake_server, "rolled_back") and not jobs["after"]:
            jobs["after"] = True
            return {"job": job("after-rollback", printer_listener.printer_id), "poll_every": 0.5}
        return {"poll_every": 0.5}

    fake_server.on("/agent/poll", poll)
    fake_server.on("/agent/update", {"update": manifest(EXIT_AT_ONCE)})
    fake_server.on("/files/agent-0.9.0.exe", FileAnswer(EXIT_AT_ONCE))
    fake_server.on("/agent/update/report", {})
    fake_server.on("/agent/jobs/*/result", {})
    install.write_config(fake_server)

    old = install.start_agent(fake_server)
    back = fake_server.wait_for("/agent/update/report", timeout=120,
                                where=lambda r: r.json["status"] == "rolled_back")
    cause = "новая версия закрылась, не выйдя на связь: exit status 3"
    assert back.json == {"from": "0.8.0", "to": "0.9.0", "status": "rolled_back", "error": cause}
    install.wait_for_log("обновление: откат на 0.8.0: " + cause)

    # The previous file is back and keeps printing.
    result = fake_server.wait_for("/agent/jobs/*/result", timeout=60)
    assert result.json["status"] == "printed"
    assert old.poll() is None
    assert install.program.read_bytes() == OLD.read_bytes()
    assert sorted(p.name for p in install.program_dir.iterdir()) == ["Dorvanelle.exe"]
    assert not (install.data / "update-pending.json").exists()
    failed = json.loads((install.data / "update-failed.json").read_text())
    assert abs(failed["0.9.0"] - time.time()) < 120


def test_an_interrupted_download_is_resumed(install, fake_server):
    size = NEW.stat().st_size
    fake_server.on("/agent/update", {"update": manifest(NEW)})
    fake_server.on("/agent/update/report", {})
    fake_server.on("/files/agent-0.9.0.exe", FileAnswer(NEW, cut_after=size // 3))
    install.write_config(fake_server)

    first = install.run_word(fake_server, "update")
    assert first.returncode == 1
    # WinHTTP takes a connection closed early for the body's end: fewer bytes came.
    assert ("обновление: обновление 0.9.0 не скачалось: пришло " in first.stderr
            or "обновление: обновление 0.9.0 не скачалось: оборвалось на " in first.stderr), \
        first.stderr
    partial = install.data / "update/Dorvanelle-0.9.0.download"
    kept = partial.stat().st_size
    assert 0 < kept < size

    fake_server.on("/files/agent-0.9.0.exe", FileAnswer(NEW))
    second = install.run_word(fake_server, "update")
    assert second.returncode == 0, second.stderr
    assert ("Есть версия 0.9.0, файл скачан и проверен: подпись и sha256 сходятся. "
            "Поставится сама в фоне.") in second.stdout
    downloads = fake_server.requests_to("/files/agent-0.9.0.exe")
    assert downloads[-1].header("range") == f"bytes={kept}-"
    assert partial.read_bytes() == NEW.read_bytes()
    # The update word installs nothing and reports nothing.
    assert install.program.read_bytes() == OLD.read_bytes()
    assert not fake_server.requests_to("/agent/update/report")


# -- a working program at every moment ------------------------------------------

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def wine(*args, timeout=60):
    return subprocess.run([str(WINE_RUN), *args], capture_output=True, timeout=timeout,
                          encoding="utf-8", errors="replace")


def run_value():
    r = wine("reg", "query", RUN_KEY, "/v", "Dorvanelle")
    for line in r.stdout.splitlines():
        if "REG_SZ" in line:
            return line.split("REG_SZ", 1)[1].strip()
    return None


@pytest.fixture
def run_key():
    """The Run value of the tests' Windows user, deleted again afterwards: a
    value left there would start an agent whenever the prefix starts."""
    yield
    wine("reg", "delete", RUN_KEY, "/v", "Dorvanelle", "/f")


def wait_until(check, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise AssertionError(what() if callable(what) else what)


def pending_record(install, tries):
    cur = winpath(install.program)
    return {"from": "0.8.0", "to": "0.9.0", "cur": cur, "prev": cur + ".old", "exe": cur,
            "kind": "exe", "at": int(time.time()), "tries": tries}


@pytest.mark.parametrize("previous", [False, True], ids=["no previous file", "previous file"])
def test_a_fourth_unconfirmed_start_keeps_a_program_in_place(install, fake_server, previous):
    # The new version's fourth start without ever reaching the server: with the
    # previous file it takes itself back; without one it stays, in place.
    shutil.copyfile(NEW, install.program)
    if previous:
        shutil.copyfile(OLD, str(install.program) + ".old")
    install.write_config(fake_server)
    (install.data / "update-pending.json").write_text(json.dumps(pending_record(install, 3)))
    fake_server.on("/agent/poll", error_answer(503, "сервер занят"))  # never confirms
    fake_server.on("/agent/update", {})
    fake_server.on("/agent/update/report", {})

    agent = install.start_agent(fake_server)
    if previous:
        back = fake_server.wait_for("/agent/update/report", timeout=90,
                                    where=lambda r: r.json["status"] == "rolled_back")
        assert back.json["error"] == "новая версия трижды запускалась и не вышла на связь"
        assert agent.wait(timeout=30) == 0
        # The previous version runs again and clears away the one taken back.
        wait_until(lambda: sorted(p.name for p in install.program_dir.iterdir())
                   == ["Dorvanelle.exe"], 60,
                   lambda: f"left: {sorted(p.name for p in install.program_dir.iterdir())}")
        assert install.program.read_bytes() == OLD.read_bytes()
        before = len(fake_server.requests_to("/agent/poll"))
        wait_until(lambda: len(fake_server.requests_to("/agent/poll")) > before, 60,
                   "the previous version does not poll")
    else:
        install.wait_for_log("обновление: прежняя копия не вернулась: прежней копии "
                             f"{winpath(install.program)}.old нет — остаюсь на 0.9.0", timeout=90)
        assert agent.poll() is None
        assert sorted(p.name for p in install.program_dir.iterdir()) == ["Dorvanelle.exe"]
        assert install.program.read_bytes() == NEW.read_bytes()
        assert not (install.data / "update-pending.json").exists()
        before = len(fake_server.requests_to("/agent/poll"))
        wait_until(lambda: len(fake_server.requests_to("/agent/poll")) > before, 60,
                   "the new version does not go on")


@pytest.mark.parametrize("start", ["sign-in", "shortcut without a Run value",
                                   "sign-in without the previous file"])
def test_a_new_version_that_never_runs_comes_back_at_the_next_sign_in(install, fake_server,
                                                                      run_key, start):
    # The old agent is killed right after the swap; the new file ends before any
    # code of ours runs, so it can count nothing itself. The next start runs the
    # guard: from the Run value, or from a shortcut when there is no Run value
    # (removed, or started by hand); without ".old" the guard's own copy goes back.
    fake_server.on("/agent/poll", {"poll_every": 0.5})
    fake_server.on("/agent/update", {"update": manifest(EXIT_AT_ONCE)})
    fake_server.on("/files/agent-0.9.0.exe", FileAnswer(EXIT_AT_ONCE))
    fake_server.on("/agent/update/report", {})
    install.write_config(fake_server)
    with_run_value = start != "shortcut without a Run value"
    if with_run_value:
        wine("reg", "add", RUN_KEY, "/v", "Dorvanelle", "/t", "REG_SZ", "/d",
             f'"{winpath(install.program)}" background', "/f")
    else:
        wine("reg", "delete", RUN_KEY, "/v", "Dorvanelle", "/f")
    pending = install.data / "update-pending.json"
    new_size = EXIT_AT_ONCE.stat().st_size
    # The new file waits a little before it ends: time to kill the old agent.
    os.environ["EXIT_AT_ONCE_AFTER_MS"] = "3000"
    try:
        install.start_agent(fake_server)
    finally:
        del os.environ["EXIT_AT_ONCE_AFTER_MS"]

    def swapped():
        try:
            return pending.exists() and install.program.stat().st_size == new_size
        except OSError:
            return False

    wait_until(swapped, 120, "the swap never came")
    install.stop_all()
    # Again: a new version whose start was under way escaped the first round.
    time.sleep(0.5)
    install.stop_all()
    time.sleep(0.5)
    assert pending.exists(), "the old agent rolled back before it was killed"
    assert install.program.read_bytes() == EXIT_AT_ONCE.read_bytes()

    guard = install.program_dir / "Dorvanelle-previous.exe"
    assert guard.read_bytes() == OLD.read_bytes()
    if start == "sign-in without the previous file":
        pathlib.Path(str(install.program) + ".old").unlink()
    if with_run_value:
        # Sign-in: whatever the Run value starts, as Windows starts it.
        value = run_value()
        assert value == f'"{winpath(guard)}" background'
        line = (f"set AppData={winpath(install.appdata)}&& set LOCALAPPDATA={winpath(install.local)}"
                f"&& {value.split(chr(34))[1]} background")
    else:
        assert run_value() is None
        # The desktop shortcut, which points at the guard meanwhile: no word.
        line = (f"set AppData={winpath(install.appdata)}&& set LOCALAPPDATA={winpath(install.local)}"
                f"&& {winpath(guard)}")
    subprocess.Popen([str(WINE_RUN), "cmd", "/c", line], env=install.env(fake_server),
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    back = fake_server.wait_for("/agent/update/report", timeout=120,
                                where=lambda r: r.json["status"] == "rolled_back")
    assert back.json == {"from": "0.8.0", "to": "0.9.0", "status": "rolled_back",
                         "error": "новая версия закрылась, не выйдя на связь: exit status 3"}
    wait_until(lambda: sorted(p.name for p in install.program_dir.iterdir())
               == ["Dorvanelle.exe"], 60,
               lambda: f"left: {sorted(p.name for p in install.program_dir.iterdir())}")
    assert install.program.read_bytes() == OLD.read_bytes()
    if start == "sign-in without the previous file":
        assert "обновление: прежняя версия вернулась из Dorvanelle-previous.exe" in install.log()
    if with_run_value:
        assert run_value() == f'"{winpath(install.program)}" background'
    else:
        assert run_value() is None  # none is made where the user had none
    assert not pending.exists()
    before = len(fake_server.requests_to("/agent/poll"))
    wait_until(lambda: len(fake_server.requests_to("/agent/poll")) > before, 60,
               "no agent polls after the sign-in")


def test_the_update_word_reports_a_refused_manifest_before_it_ends(install, fake_server):
    refused = manifest(NEW)
    refused["size"] += 1  # the signature no longer covers it
    fake_server.on("/agent/update", {"update": refused})
    fake_server.on("/agent/update/report", {})
    install.write_config(fake_server)
    r = install.run_word(fake_server, "update")
    assert r.returncode == 1
    assert "обновление: подпись обновления не сходится с нашим ключом" in r.stderr, r.stderr
    sent = fake_server.requests_to("/agent/update/report")
    assert [q.json for q in sent] == [{"from": "0.8.0", "to": "0.9.0", "status": "failed",
                                       "error": "подпись обновления не сходится с нашим ключом"}]
