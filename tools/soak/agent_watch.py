"""Starting one agent of either build for a long run, and sampling what it holds:
resident memory, threads, open files or handles (and for the exe its GDI and
USER objects, asked of Windows by proc_counts.exe) and the size of agent.log."""
import os
import pathlib
import subprocess
import time
import uuid

from agent import WINDOWS_BUILD, WINE_RUN, AgentHome, marked_pids

PROC_COUNTS = WINDOWS_BUILD / "tools" / "proc_counts.exe"


def status_fields(pid):
    fields = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


class Agent:
    """One resident agent ("background" for the Linux build; the exe with its
    window, so that the chat and notices loops run). `prefix` runs the command
    through another one (ip netns exec …)."""

    def __init__(self, home, windows, env, window=True, prefix=()):
        self.home = home
        self.windows = windows
        self.mark = uuid.uuid4().hex
        self.env = {**env, "DV_SOAK_MARK": self.mark}
        if windows and window:
            self.env["FERROWICK_NO_UI"] = ""
        self.prefix = list(prefix)
        self.proc = None

    def start(self):
        cmd = (self.home.windows_command(["background"]) if self.windows
               else self.home.linux_command(["background"]))
        self.proc = subprocess.Popen(self.prefix + cmd, env=self.home.environment(self.env, self.windows),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        return self

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc is not None:
            AgentHome.stop(self.proc)
        for pid in marked_pids(self.mark):  # what Wine started on the exe's behalf
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    def program_pid(self):
        """The process that runs the agent's own code."""
        if not self.windows:
            return self.proc.pid
        for pid in marked_pids(self.mark):
            try:
                cmdline = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
            except OSError:
                continue
            if b"Dorvanelle.exe" in cmdline and b"winenv" not in cmdline:
                return pid
        return None

    def sample(self):
        """One sample: rss and peak in bytes, threads, handles (open files on Linux),
        gdi and user objects (exe only), agent.log bytes (both files)."""
        pid = self.program_pid()
        s = {"t": time.monotonic()}
        if pid is None:
            return s
        try:
            f = status_fields(pid)
            s["rss"] = int(f["VmRSS"][0]) * 1024
            s["peak"] = int(f["VmHWM"][0]) * 1024
            s["threads"] = int(f["Threads"][0])
            if not self.windows:
                s["handles"] = len(os.listdir(f"/proc/{pid}/fd"))
        except (OSError, KeyError):
            return s
        if self.windows and PROC_COUNTS.exists():
            r = subprocess.run([str(WINE_RUN), str(PROC_COUNTS), "Dorvanelle.exe"],
                               capture_output=True, text=True, timeout=120,
                               env={**os.environ, **{k: v for k, v in self.env.items()
                                                     if k.startswith(("WINE", "DORVANELLE_WINE")) or k == "HOME"}})
            line = r.stdout.split("\n")[0].split()
            if len(line) == 4:
                s["handles"], s["gdi"], s["user"] = (int(x) for x in line[1:])
        s["log"] = sum(p.stat().st_size for p in (self.home.file("agent.log"),
                                                   self.home.file("agent.old.log")) if p.exists())
        return s
