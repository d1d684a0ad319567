"""Installation under Wine with the real exe: the double click from a Downloads
folder, autostart, uninstall, the legacy agent's clean-up and migration, and
the shortcuts made in-process.

These tests use a Wine prefix of their own (build/wine-install): they change
the Run key and the Desktop of the Windows user and hold the session-wide
instance mutex, none of which may disturb the other test files.
"""
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time
import uuid

import pytest

from agent import EXE, SOURCE, WINDOWS_BUILD, WINE_RUN, WINENV, AgentHome, winpath

ROOT = SOURCE / "build/wine-install"
PREFIX = ROOT / "wine"
# A small program that can be told to hang: it holds a file open as a running program.
STAND_IN = WINDOWS_BUILD / "tests/fake-powershell/powershell.exe"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def double_click_assigns(home):
    return [f"AppData={winpath(home.appdata)}", f"LOCALAPPDATA={winpath(home.localappdata)}"]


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
                    "FERROWICK_NO_SHORTCUTS": "1", "DV_TEST_MARK": self.mark}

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

    def double_click(self, exe, env=None, timeout=60, wait=True):
        """Starts the exe as a double click in Explorer does: through the shell
        (ShellExecuteEx by Wine's start), with no console and no standard
        handles, and no job that would end what it starts. Returns the exit
        status, or the started launcher when `wait` is False."""
        cmd = [str(WINE_RUN), str(WINENV), "--alone", *double_click_assigns(self.home), "--",
               "start", "/wait", "/unix", str(exe)]
        proc = subprocess.Popen(cmd, env=self.environment(env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait:
            return proc
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise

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


def paired(session, fake_server):
    session.home.write_config({"server": fake_server.url, "token": "tok-1", "device": "dev-1"})
    fake_server.on("/agent/poll", {"jobs": []})


# -- the double click ------------------------------------------------------------


def test_double_click_from_downloads_installs_and_starts_in_background(session, fake_server):
    paired(session, fake_server)
    assert session.double_click(session.downloaded) == 0
    path = winpath(session.installed)
    # No window in this prefix (FERROWICK_NO_UI): a message box says where it runs.
    log = session.wait_for_log("сообщение человеку: ")
    assert ("сообщение человеку: Dorvanelle привязан к аккаунту и работает в фоне, сам "
            f"запускается при входе в Windows: {path}\n") in log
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
        assert session.double_click(session.downloaded) == 0
    finally:
        agent.kill()
    path = winpath(session.installed)
    log = session.wait_for_log("сообщение человеку: ")
    assert ("сообщение человеку: Dorvanelle работает в фоне и сам запускается при входе в "
            f"Windows: {path}\n") in log
    assert not session.installed.exists()
    assert session.run_value() == f'"{path}" background'


def test_the_installed_copy_started_by_itself_becomes_the_agent(session, fake_server):
    paired(session, fake_server)
    session.install_dir.mkdir()
    shutil.copyfile(EXE, session.installed)
    before = session.installed.stat().st_mtime_ns
    proc = session.double_click(session.installed, wait=False)
    try:
        fake_server.wait_for("/agent/poll", timeout=60)
        assert proc.poll() is None  # this process is the agent
    finally:
        session.end_processes()
        proc.wait(timeout=20)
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


@pytest.mark.parametrize("state", ["copy moved aside, fresh one not yet in",
                                   "fresh one in, Run value still on .old"])
def test_an_installation_killed_between_its_steps_still_starts_at_sign_in(session, fake_server,
                                                                          state):
    """The folder and Run value as a kill during an installation over a copy in
    use leaves them; then sign-in starts what the Run value names."""
    paired(session, fake_server)
    session.install_dir.mkdir()
    old = pathlib.Path(str(session.installed) + ".old")
    shutil.copyfile(EXE, old)
    if state.startswith("copy moved aside"):
        shutil.copyfile(EXE, str(session.installed) + ".gone-00000000000000aa")
        (session.install_dir / "Dorvanelle.exe.new-00000000000000aa").write_bytes(b"MZ cut")
    else:
        shutil.copyfile(EXE, session.installed)
    session.set_run_value("Dorvanelle", f'"{winpath(old)}" background')
    agent = session.start(old, ["background"])
    try:
        fake_server.wait_for("/agent/poll", timeout=60)  # a working version runs
        deadline = time.monotonic() + 30
        while session.run_value() != f'"{winpath(session.installed)}" background':
            assert time.monotonic() < deadline, session.run_value()
            time.sleep(0.2)
    finally:
        session.end_processes()
        agent.wait(timeout=20)
    assert session.installed.read_bytes() == EXE.read_bytes()
    assert not (session.install_dir / "Dorvanelle.exe.gone-00000000000000aa").exists()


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


def shortcut_files():
    """The two shortcuts in the prefix user's Desktop and Send To folders."""
    user = next(u for u in (PREFIX / "drive_c/users").iterdir() if u.name != "Public")
    return [user / "Desktop" / "Dorvanelle.lnk",
            user / "AppData/Roaming/Microsoft/Windows/SendTo" / "Dorvanelle (печать).lnk"]


def start_agent_for_shortcuts(session):
    return session.start(session.installed, ["background"], env={"FERROWICK_NO_SHORTCUTS": ""})


def test_shortcuts_made_in_process_once_and_removed_by_uninstall(tmp_path, prefix):
    # A profile whose path once needed every kind of quoting, in Cyrillic letters.
    s = Session(tmp_path, name="Пользователь О'Нил ‘x’ ‚y‛")
    other = Session(tmp_path, name="Другой")
    files = shortcut_files()
    for f in files:
        f.unlink(missing_ok=True)
    try:
        for x in (s, other):
            x.install_dir.mkdir()
            shutil.copyfile(EXE, x.installed)
        agent = start_agent_for_shortcuts(s)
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
        for f in files:
            # The working folder is stored as UTF-16: the Cyrillic path is whole.
            # (Wine's copy of the target in the code page, the link info, has
            # "?" for those letters; the shell reads the item list, which has them.)
            assert winpath(s.install_dir).encode("utf-16-le") in f.read_bytes(), f

        # The marker stops a second placement: a deleted shortcut stays deleted.
        files[0].unlink()
        started = "не привязан: печатаю перетащенные файлы"
        before = s.home.log().count(started)
        agent = start_agent_for_shortcuts(s)
        deadline = time.monotonic() + 60
        while s.home.log().count(started) == before:  # past the shortcuts' start
            assert time.monotonic() < deadline, "the agent did not start"
            time.sleep(0.1)
        time.sleep(1)
        agent.kill()
        s.end_processes()
        assert not files[0].exists()

        # Another copy's agent finds the Send To entry there and leaves it.
        agent = start_agent_for_shortcuts(other)
        other.wait_for_log("ярлыки печати перетаскиванием: created Desktop exists SendTo")
        agent.kill()
        other.end_processes()

        # Uninstall removes only the shortcuts that point to this copy.
        r = s.run(s.downloaded, ["uninstall"])
        assert r.returncode == 0, r.stderr
        assert "ярлыки печати перетаскиванием сняты: kept Desktop removed SendTo <nil>" in r.stderr
        assert files[0].exists() and not files[1].exists()
        assert not s.home.file("shortcuts.json").exists()
    finally:
        s.end_processes()
        other.end_processes()
        for f in files:
            f.unlink(missing_ok=True)
