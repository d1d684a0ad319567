#!/usr/bin/env python3
"""Whether a kill during an update ever leaves the user without a working agent.

Not part of the test suite (it runs for minutes): run it by hand for the figure,
after scripts/build.

    tests/update/kill_update.py [--kills 30] [--seed 1] [--window 2.5]

Each round installs the 0.8.0 agent with its Run value, lets it download and
install a new version (in turn the real 0.9.0 agent, which confirms, and a
program that ends with status 3 before any code of the agent runs), and kills
every process of the round (SIGKILL) at a random moment up to --window seconds
after the download was served, or (every other pair of rounds) after the update
record appeared: during the download, the swap, the hand-over or the rollback.
Then it starts what the Run value names, as a sign-in does, and waits for the
outcome. A round is sound when a program file is there, an agent polls again,
no update record is left and, for the program that cannot run, the program
file is the previous version again.
"""
import argparse
import json
import os
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tools" / "fake-server"))
sys.path.insert(0, str(HERE))
os.environ.setdefault("DORVANELLE_WINE_ROOT", str(ROOT / "build" / "wine-test"))

import test_update as tu  # noqa: E402
from fake_server import FakeServer, FileAnswer  # noqa: E402


def settle(install, server, crashing, limit=60):
    """The round's outcome once things are quiet, as a short word."""
    deadline = time.monotonic() + limit
    pending = install.data / "update-pending.json"
    while time.monotonic() < deadline:
        polls = len(server.requests_to("/agent/poll"))
        time.sleep(2)
        polling = len(server.requests_to("/agent/poll")) > polls
        if polling and not pending.exists() and install.program.exists():
            if crashing and install.program.read_bytes() != tu.OLD.read_bytes():
                return "wrong version"
            return "ok"
    if not install.program.exists():
        return "no program file"
    if pending.exists():
        return "record left"
    return "no agent"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kills", type=int, default=30)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--window", type=float, default=2.5)
    args = ap.parse_args()
    random.seed(args.seed)
    # Ended from outside: the Run value is still deleted.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    outcomes = {}
    started = time.monotonic()
    try:
        for n in range(args.kills):
            crashing = n % 2 == 1
            new = tu.EXIT_AT_ONCE if crashing else tu.NEW
            with tempfile.TemporaryDirectory() as tmp, FakeServer() as server:
                install = tu.Install(tmp)
                file = FileAnswer(new)
                server.on("/agent/poll", {"poll_every": 0.5})
                server.on("/agent/update", {"update": tu.manifest(new)})
                server.on("/files/agent-0.9.0.exe", file)
                server.on("/agent/update/report", {})
                install.write_config(server)
                tu.wine("reg", "add", tu.RUN_KEY, "/v", "Dorvanelle", "/t", "REG_SZ", "/d",
                        f'"{tu.winpath(install.program)}" background', "/f")
                if crashing:
                    os.environ["EXIT_AT_ONCE_AFTER_MS"] = "300"
                install.start_agent(server)
                os.environ.pop("EXIT_AT_ONCE_AFTER_MS", None)
                tu.wait_until(lambda: file.served, 120, "no download")
                # Every other round counts from the update record, which is
                # written just before the swap: kills in the swap and hand-over.
                if n % 4 >= 2:
                    tu.wait_until(lambda: (install.data / "update-pending.json").exists(), 60,
                                  "no update record")
                delay = random.uniform(0, args.window)
                time.sleep(delay)
                install.stop_all()
                time.sleep(0.5)
                state = sorted(p.name for p in install.program_dir.iterdir())
                # Cut in the middle of the update: its record still there.
                midway = (install.data / "update-pending.json").exists()
                value = tu.run_value() or ""
                if '"' in value:
                    exe = value.split('"')[1]
                    line = (f"set AppData={tu.winpath(install.appdata)}&& "
                            f"set LOCALAPPDATA={tu.winpath(install.local)}&& {exe} background")
                    subprocess.Popen([str(tu.WINE_RUN), "cmd", "/c", line], env=install.env(server),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
                    outcome = settle(install, server, crashing)
                else:
                    outcome = "no Run value"
                install.stop_all()
                key = ("crashing" if crashing else "working",
                       "mid-update" if midway else "before or after", outcome)
                outcomes[key] = outcomes.get(key, 0) + 1
                print(f"kill {n + 1}/{args.kills} after {delay:.2f} s "
                      f"({'crashing' if crashing else 'working'}, {key[1]}): {outcome}; "
                      f"folder then {state}", flush=True)
                time.sleep(0.5)
    finally:
        tu.wine("reg", "delete", tu.RUN_KEY, "/v", "Dorvanelle", "/f")
    print(f"{args.kills} kills in {time.monotonic() - started:.0f} s:")
    for (kind, when, outcome), count in sorted(outcomes.items()):
        print(f"  {kind} new version, killed {when}: {outcome} {count}")
    print(json.dumps({" ".join(k): v for k, v in outcomes.items()}, ensure_ascii=False))


if __name__ == "__main__":
    main()
