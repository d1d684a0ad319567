"""Runs the real agent programs for end-to-end tests.

AgentHome is one test's own data and install folders. The Windows program runs
under Wine through tests/support/wine-run and the winenv launcher (tools/winenv) (Wine sets
AppData and LOCALAPPDATA from its profile, overriding the Unix environment);
the Linux program gets the same folders through its environment.
"""
import json
import os
import pathlib
import subprocess
import tempfile
import time

SOURCE = pathlib.Path(os.environ.get("DORVANELLE_SOURCE_DIR",
                                     pathlib.Path(__file__).resolve().parents[2]))
WINDOWS_BUILD = pathlib.Path(os.environ.get("DORVANELLE_WINDOWS_BUILD", SOURCE / "build/windows"))
LINUX_BUILD = pathlib.Path(os.environ.get("DORVANELLE_LINUX_BUILD", SOURCE / "build/linux"))
EXE = pathlib.Path(os.environ.get("DORVANELLE_EXE", WINDOWS_BUILD / "Dorvanelle.exe"))
LINUX_PROGRAM = LINUX_BUILD / "dorvanelle"
WINE_RUN = SOURCE / "tests/support/wine-run"
WINENV = WINDOWS_BUILD / "tools/winenv.exe"


def marked_pids(mark):
    """Every process whose environment holds the marker (Wine carries it along)."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if mark.encode() in (entry / "environ").read_bytes():
                found.append(int(entry.name))
        except OSError:
            pass
    return found


def winpath(path):
    """A Unix path as Wine sees it through drive Z:."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


class AgentHome:
    """A test's own AppData and LOCALAPPDATA, with helpers to read what the agent wrote."""

    def __init__(self, root=None, name="home"):
        if root is None:
            root = tempfile.mkdtemp(prefix="dorvanelle-")
        self.root = pathlib.Path(root) / name
        self.appdata = self.root / "AppData"
        self.localappdata = self.root / "Local"
        self.appdata.mkdir(parents=True, exist_ok=True)
        self.localappdata.mkdir(parents=True, exist_ok=True)

    @property
    def data_dir(self):
        return self.appdata / "Dorvanelle"

    def file(self, name):
        return self.data_dir / name

    def read(self, name, default=None):
        p = self.file(name)
        if not p.exists():
            return default
        return p.read_text(encoding="utf-8")

    def write_config(self, config):
        self.data_dir.mkdir(parents=True, exist_ok=True)
        text = config if isinstance(config, str) else json.dumps(config, ensure_ascii=False, indent=2)
        self.file("config.json").write_text(text, encoding="utf-8")

    def config(self):
        return json.loads(self.read("config.json"))

    def log(self):
        return self.read("agent.log", "")

    def history(self):
        text = self.read("prints.jsonl", "")
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    # -- running ---------------------------------------------------------------

    def windows_command(self, args, extra_env=None):
        assigns = [f"AppData={winpath(self.appdata)}", f"LOCALAPPDATA={winpath(self.localappdata)}"]
        for k, v in (extra_env or {}).items():
            assigns.append(f"{k}={v}")
        return [str(WINE_RUN), str(WINENV), *assigns, "--", str(EXE), *args]

    def linux_command(self, args):
        return [str(LINUX_PROGRAM), *args]

    def environment(self, env=None, windows=True):
        e = dict(os.environ)
        e.setdefault("FERROWICK_NO_UI", "1")
        e.setdefault("FERROWICK_NO_SHORTCUTS", "1")
        if not windows:
            e["AppData"] = str(self.appdata)
            e["LOCALAPPDATA"] = str(self.localappdata)
        e.update(env or {})
        return e

    def run(self, args, windows=True, env=None, timeout=120, input=None, win_env=None):
        """Runs the program to its end; returns CompletedProcess with text output."""
        cmd = self.windows_command(args, win_env) if windows else self.linux_command(args)
        return subprocess.run(cmd, env=self.environment(env, windows), input=input,
                              capture_output=True, timeout=timeout,
                              encoding="utf-8", errors="replace")

    def start(self, args, windows=True, env=None, win_env=None):
        """Starts the program in the background; stop it with stop(proc)."""
        cmd = self.windows_command(args, win_env) if windows else self.linux_command(args)
        return subprocess.Popen(cmd, env=self.environment(env, windows), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                encoding="utf-8", errors="replace")

    @staticmethod
    def stop(proc, timeout=20):
        """Ends a started program (under Wine the launcher's job object takes the agent along)."""
        if proc.poll() is None:
            proc.kill()
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            out, err = "", ""
        return out, err

    def wait_for_log(self, text, timeout=60):
        """Waits until agent.log holds `text`; returns the log."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            log = self.log()
            if text in log:
                return log
            time.sleep(0.1)
        raise AssertionError(f"log has no {text!r} after {timeout}s:\n{self.log()}")


def both_programs():
    """Parameters for tests that run the same case on both programs."""
    return [True, False]
