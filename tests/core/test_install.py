"""Installation under Wine with the real exe: the double click from a Downloads
folder, autostart, uninstall, the legacy agent's clean-up and migration, and
the shortcuts through a stand-in powershell.exe.

These tests use a Wine prefix of their own (build/wine-install): they change
the Run key of the Windows user, replace powershell.exe in the system folder
and hold the session-wide instance mutex, none of which may disturb the other
test files.
"""
import fcntl
import json
import os
import pathlib
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import uuid

import pytest

from agent import EXE, SOURCE, WINDOWS_BUILD, WINE_RUN, WINENV, AgentHome, winpath

ROOT = SOURCE / "build/wine-install"
PREFIX = ROOT / "wine"
SYSTEM_PS = PREFIX / "drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
STAND_IN = WINDOWS_BUILD / "tests/fake-powershell/powershell.exe"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x1b[=>]")


def wide_terminal():
    """A terminal wide enough that the console breaks no line of the agent's."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    return master, slave


class Session:
    """One test's folders in the install prefix; every process it starts carries a
    marker variable, so that the test can end exactly those processes."""

    def __init__(self, tmp_path, name="home"):
        self.home = AgentHome(tmp_path, name=name)
        self.mark = uuid.uuid4().hex
        self.downloads = self.home.root / "Downloads"
        self.downloads.mkdir()
        self.downloaded = self.downloads / "Dorvanelle.exe"
        shutil.copyfile(EXE, self.downloaded)
        self.install_dir = self.home.localappdata / "Dorvanelle"
        self.installed = self.install_dir / "Dorvanelle.exe"
        self.env = {"DORVANELLE_WINE_ROOT": str(ROOT), "DORVANELLE_WINE_HEADLESS": "1",
                    "FERROWICK_NO_UI": "1",
                    "FERROWICK_NO_SHORTCUTS": "1", "DV_TEST_MARK": self.mark,
                    "DORVANELLE_WINE_OVERRIDES": "powershell.exe=n"}

    def environment(self, extra=None):
        e = dict(os.environ)
        e.update(self.env)
        e.update(extra or {})
        return e

    def command(self, exe, args, alone=False, win_env=None):
        assigns = [f"AppData={winpath(self.home.appdata)}",
                   f"LOCALAPPDATA={winpath(self.home.localappdata)}"]
        assigns += [f"{k}={v}" for k, v in (win_env or {}).items()]
        flags = ["--alone"] if alone else []
        return [str(WINE_RUN), str(WINENV), *flags, *assigns, "--", winpath(exe), *args]

    def wine(self, *args, timeout=60):
        return subprocess.run([str(WINE_RUN), *args], env=self.environment(), capture_output=True,
                              timeout=timeout, encoding="utf-8", errors="replace")

    def run(self, exe, args, env=None, timeout=60, alone=False):
        """Runs to the end; `alone` leaves what the program starts running after it.
        The output goes through files: an agent started in the background would
        hold pipes open long after this program ended."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.run(self.command(exe, args, alone=alone), env=self.environment(env),
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(
                proc.args, proc.returncode, out.read().decode("utf-8", "replace"),
                err.read().decode("utf-8", "replace"))

    def start(self, exe, args, env=None):
        return subprocess.Popen(self.command(exe, args), env=self.environment(env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def double_click(self, exe, env=None, timeout=60):
        """Starts the exe as a double click does: the only process of its console
        (a terminal here), no job that would end what it starts. Answers the
        Enter prompt; returns the console text and the exit status."""
        master, slave = wide_terminal()
        proc = subprocess.Popen(self.command(exe, [], alone=True), env=self.environment(env),
                                stdin=slave, stdout=slave, stderr=slave, close_fds=True,
                                start_new_session=True)
        os.close(slave)
        text, answered = b"", 0.0
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    chunk = b""
                if not chunk and proc.poll() is not None:
                    break
                text += chunk
            elif proc.poll() is not None:
                break
            # Enter, again until the program ends: a key pressed before the
            # console reads is not always kept.
            if "Нажмите Enter".encode() in text and time.monotonic() - answered > 0.5:
                os.write(master, b"\r")
                answered = time.monotonic()
        else:
            proc.kill()
            raise AssertionError(f"the double-clicked program did not end: {text!r}")
        os.close(master)
        text = ANSI.sub("", text.decode("utf-8", "replace"))
        return text.replace("\r", ""), proc.wait()

    def run_value(self, name="Dorvanelle"):
        r = self.wine("reg", "query", RUN_KEY, "/v", name)
        m = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", r.stdout)
        return m.group(1).strip() if m else None

    def set_run_value(self, name, data):
        self.wine("reg", "add", RUN_KEY, "/v", name, "/t", "REG_SZ", "/d", data, "/f")

    def agent_running(self):
        """True when a resident agent holds the instance mutex of the session."""
        proc = subprocess.Popen(self.command(EXE, ["background"]), env=self.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, encoding="utf-8", errors="replace")
        try:
            _, err = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            return False
        return "помощник уже работает, второй не нужен" in err

    def end_processes(self):
        """Ends every process started by this test (they inherit the marker)."""
        needle = f"DV_TEST_MARK={self.mark}".encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        os.kill(int(pid), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass

    def wait_for_log(self, text, timeout=60):
        return self.home.wait_for_log(text, timeout=timeout)


@pytest.fixture(scope="module")
def prefix():
    """Makes the install prefix once (the first program run creates it); its
    wineserver ends with the module. No window is shown: no display is needed."""
    env = {**os.environ, "DORVANELLE_WINE_ROOT": str(ROOT), "DORVANELLE_WINE_HEADLESS": "1"}
    r = subprocess.run([str(WINE_RUN), "cmd", "/c", "echo"], capture_output=True, timeout=300,
                       env=env)
    assert PREFIX.exists(), r.stderr
    yield
    # What the tests leave in the user's Run key belongs to no later test.
    for name in ("Dorvanelle", "DorvanelleFerrowick"):
        subprocess.run([str(WINE_RUN), "reg", "delete", RUN_KEY, "/v", name, "/f"],
                       capture_output=True, timeout=60, env=env)
    subprocess.run(["wineserver", "-k"], env={**env, "WINEPREFIX": str(PREFIX)},
                   capture_output=True, timeout=60)


@pytest.fixture
def session(prefix, tmp_path):
    s = Session(tmp_path)
    s.wine("reg", "delete", RUN_KEY, "/v", "Dorvanelle", "/f")
    yield s
    s.end_processes()


def powershell(kind):
    """'stand-in' puts the tests' powershell.exe in the system folder, 'none' removes it."""
    if SYSTEM_PS.exists() or SYSTEM_PS.is_symlink():
        SYSTEM_PS.unlink()
    if kind == "stand-in":
        SYSTEM_PS.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(STAND_IN, SYSTEM_PS)


def paired(session, fake_server):
    session.home.write_config({"server": fake_server.url, "token": "tok-1", "device": "dev-1"})
    fake_server.on("/agent/poll", {"jobs": []})


# -- the double click ------------------------------------------------------------


def test_double_click_from_downloads_installs_and_starts_in_background(session, fake_server):
    paired(session, fake_server)
    text, status = session.double_click(session.downloaded)
    assert status == 0, text
    path = winpath(session.installed)
    assert "Dorvanelle 0.8.0\n" in text
    assert ("Dorvanelle привязан к аккаунту и работает в фоне, сам запускается при входе в "
            f"Windows: {path}\n") in text
    assert "Это окно можно закрыть.\nНажмите Enter, чтобы закрыть окно.\n" in text
    assert session.installed.read_bytes() == EXE.read_bytes()
    assert not pathlib.Path(str(session.installed) + ".new").exists()
    assert session.run_value() == f'"{path}" background'
    # The installed copy runs in the background and polls for jobs.
    fake_server.wait_for("/agent/poll", timeout=60)
    assert session.agent_running()


def test_double_click_while_an_agent_runs_copies_nothing(session, fake_server):
    agent = session.start(EXE, ["background"])
    try:
        session.wait_for_log("не привязан: печатаю перетащенные файлы")
        session.set_run_value("Dorvanelle", "stale")
        text, status = session.double_click(session.downloaded)
    finally:
        agent.kill()
    assert status == 0, text
    path = winpath(session.installed)
    assert f"Dorvanelle работает в фоне и сам запускается при входе в Windows: {path}\n" in text
    assert not session.installed.exists()
    assert session.run_value() == f'"{path}" background'


def test_the_installed_copy_started_by_itself_becomes_the_agent(session, fake_server):
    paired(session, fake_server)
    session.install_dir.mkdir()
    shutil.copyfile(EXE, session.installed)
    before = session.installed.stat().st_mtime_ns
    master, slave = wide_terminal()
    proc = subprocess.Popen(session.command(session.installed, [], alone=True),
                            env=session.environment(), stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    try:
        fake_server.wait_for("/agent/poll", timeout=60)
        assert proc.poll() is None  # this process is the agent
    finally:
        session.end_processes()
        proc.wait(timeout=20)
        os.close(master)
    assert session.installed.stat().st_mtime_ns == before
    assert sorted(p.name for p in session.install_dir.iterdir()) == ["Dorvanelle.exe"]
    # Nothing else was started: only this process polled.
    assert session.run_value() == f'"{winpath(session.installed)}" background'


# -- the autostart and uninstall words --------------------------------------------


def test_autostart_then_uninstall(session, fake_server):
    paired(session, fake_server)
    r = session.run(session.downloaded, ["autostart"], alone=True)
    assert r.returncode == 0, r.stderr
    path = winpath(session.installed)
    assert r.stdout.replace("\r\n", "\n") == f"Автозапуск: {path}\n"
    assert session.run_value() == f'"{path}" background'
    fake_server.wait_for("/agent/poll", timeout=60)
    session.end_processes()

    session.set_run_value("DorvanelleFerrowick", r'"C:\old\ferrowick.exe"')
    powershell("none")
    r = session.run(session.downloaded, ["uninstall"])
    assert r.returncode == 0, r.stderr
    data = winpath(session.home.data_dir)
    assert r.stdout.replace("\r\n", "\n") == (
        f"Автозапуск снят. Папку с настройками можно удалить: {data}\n")
    assert session.run_value() is None
    assert session.run_value("DorvanelleFerrowick") is None
    assert "ярлыки печати перетаскиванием сняты: " in r.stderr
    # The program and the settings stay where they are.
    assert session.installed.exists()
    assert session.home.config()["token"] == "tok-1"

    r = session.run(session.downloaded, ["uninstall"])  # nothing left to remove: still fine
    assert r.returncode == 0, r.stderr


def test_a_locked_old_copy_does_not_stop_the_update(session):
    session.install_dir.mkdir()
    session.installed.write_bytes(b"MZ older version")
    old = pathlib.Path(str(session.installed) + ".old")
    shutil.copyfile(STAND_IN, old)
    # A running program file cannot be deleted.
    started = session.home.root / "holder-started"
    holder = session.start(old, [], env={"FAKE_PS_HANG": "1", "FAKE_PS_LOG": winpath(started)})
    try:
        deadline = time.monotonic() + 30
        while not started.exists():
            assert time.monotonic() < deadline, "the holder did not start"
            time.sleep(0.05)
        r = session.run(session.downloaded, ["autostart"])
        assert r.returncode == 0, r.stderr
        assert session.installed.read_bytes() == EXE.read_bytes()
        assert old.read_bytes() == STAND_IN.read_bytes()
    finally:
        holder.kill()


def test_an_install_folder_that_cannot_be_made(session):
    session.home.write_config({"token": "keep-me"})
    session.install_dir.write_text("a file where the folder should be")
    r = session.run(session.downloaded, ["autostart"])
    assert r.returncode == 1
    assert r.stdout == ""
    assert "mkdir" in r.stderr
    assert session.run_value() is None
    assert session.home.config()["token"] == "keep-me"


# -- the legacy agent ------------------------------------------------------------------


def test_legacy_folder_migrated_once_and_never_again(session):
    legacy = session.home.appdata / "DorvanelleFerrowick"
    legacy.mkdir()
    (legacy / "config.json").write_text('{"token": "legacy-tok", "device": "d"}')
    (legacy / "printed.log").write_text("job-1\n")
    r = session.run(EXE, ["version"])
    assert r.returncode == 0, r.stderr
    assert f"привязка и журнал печати перенесены из {winpath(legacy)}" in r.stderr
    assert session.home.config()["token"] == "legacy-tok"
    assert session.home.read("printed.log") == "job-1\n"

    (legacy / "config.json").write_text('{"token": "newer-legacy"}')
    r = session.run(EXE, ["version"])
    assert "перенесены" not in r.stderr
    assert session.home.config()["token"] == "legacy-tok"


def test_legacy_run_value_and_program_removed(session):
    legacy = session.home.localappdata / "DorvanelleFerrowick" / "ferrowick.exe"
    legacy.parent.mkdir()
    legacy.write_bytes(b"MZ legacy")
    session.set_run_value("DorvanelleFerrowick", f'"{winpath(legacy)}"')
    r = session.run(session.downloaded, ["autostart"])
    assert r.returncode == 0, r.stderr
    assert "снят автозапуск «Сетрамона»" in r.stderr
    assert "прежний ferrowick.exe остановлен и удалён" in r.stderr
    assert session.run_value("DorvanelleFerrowick") is None
    assert not legacy.exists()


# -- shortcuts ---------------------------------------------------------------------------


def start_agent_for_shortcuts(session, env):
    proc = session.start(session.installed, ["background"],
                         env={"FERROWICK_NO_SHORTCUTS": "", **env})
    return proc


def test_shortcuts_made_once_and_retried_without_powershell(tmp_path, prefix):
    # A profile whose path needs every kind of PowerShell quoting.
    s = Session(tmp_path, name="Пользователь О'Нил ‘x’ ‚y‛")
    try:
        s.install_dir.mkdir()
        shutil.copyfile(EXE, s.installed)
        log = s.home.root / "ps-calls.txt"
        ps_env = {"FAKE_PS_LOG": winpath(log)}

        powershell("none")
        agent = start_agent_for_shortcuts(s, ps_env)
        s.wait_for_log("ярлыки печати перетаскиванием не поставлены: ")
        agent.kill()
        s.end_processes()
        assert not s.home.file("shortcuts.json").exists()

        powershell("stand-in")
        agent = start_agent_for_shortcuts(
            s, {**ps_env, "FAKE_PS_OUT": "created Desktop\r\n", "FAKE_PS_ERR": "created SendTo\r\n"})
        s.wait_for_log("ярлыки печати перетаскиванием: created Desktop created SendTo")
        deadline = time.monotonic() + 10
        while not s.home.file("shortcuts.json").exists():
            assert time.monotonic() < deadline
            time.sleep(0.05)
        agent.kill()
        s.end_processes()
        marker = json.loads(s.home.read("shortcuts.json"))
        assert list(marker) == ["at", "exe", "ps"]
        assert marker["exe"] == winpath(s.installed)
        assert marker["ps"] == "created Desktop created SendTo"
        calls = log.read_text(encoding="utf-8")
        quoted = winpath(s.installed)
        for q in "'‘’‚‛":
            quoted = quoted.replace(q, q + q)
        assert f"$exe = '{quoted}'\n" in calls
        assert calls.count("--- script") == 1

        # The marker stops a second placement.
        started = "не привязан: печатаю перетащенные файлы"
        before = s.home.log().count(started)
        agent = start_agent_for_shortcuts(s, ps_env)
        deadline = time.monotonic() + 60
        while s.home.log().count(started) == before:  # past the shortcuts' start
            assert time.monotonic() < deadline, "the agent did not start"
            time.sleep(0.1)
        agent.kill()
        assert log.read_text(encoding="utf-8").count("--- script") == 1
    finally:
        s.end_processes()
        powershell("none")
