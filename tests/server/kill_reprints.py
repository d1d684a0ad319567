#!/usr/bin/env python3
"""How often a job is printed twice when the resident agent is killed while it prints.

Not part of the test suite (it runs for minutes): run it by hand for the figure.

    tests/server/kill_reprints.py [--program build/linux/dorvanelle] [--kills 100]
                                  [--status none|ready] [--windows]

A fake server hands out jobs one after the other, the same job again until its
result arrives (as the real server does); a printer listener on 127.0.0.1
records every connection. The agent is killed (SIGKILL) at a random moment and
started again, over and over. A job that reached the printer whole on two or
more connections was printed again after a kill. With --status none the
printer never answers the status request, so every print holds a one-second
status read after its data.
"""
import argparse
import base64
import pathlib
import random
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tools" / "fake-server"))

from agent import AgentHome  # noqa: E402
from fake_server import FakeServer, json_answer  # noqa: E402
from printer_listener import PrinterListener  # noqa: E402


def payload(job_id):
    return f"SIZE 58 mm,40 mm\r\nCLS\r\nTEXT 10,10,\"3\",0,1,1,\"{job_id}\"\r\nPRINT 1,1\r\n".encode()


class JobQueue:
    """The server's side: the current job is handed out until its result comes."""

    def __init__(self, printer_id):
        self.printer_id = printer_id
        self.current = 1
        self.attempt = 0
        self.lock = threading.Lock()

    def poll(self, request):
        with self.lock:
            self.attempt += 1
            job_id = f"k{self.current}"
            data = base64.b64encode(payload(job_id)).decode()
            return json_answer({"job": {"id": job_id, "printer": self.printer_id, "format": "tspl",
                                        "data": data, "attempt": self.attempt}})

    def result(self, request):
        with self.lock:
            if request.path == f"/agent/jobs/k{self.current}/result":
                self.current += 1
                self.attempt = 0
        return json_answer({})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", help="the program to run (default: this tree's build)")
    ap.add_argument("--kills", type=int, default=100)
    ap.add_argument("--status", choices=["none", "ready"], default="none")
    ap.add_argument("--windows", action="store_true", help="the Windows program under Wine")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    random.seed(args.seed)

    import agent
    if args.program and args.windows:
        agent.EXE = pathlib.Path(args.program)
    elif args.program:
        agent.LINUX_PROGRAM = pathlib.Path(args.program)
    program = agent.EXE if args.windows else agent.LINUX_PROGRAM
    status = None if args.status == "none" else 0
    with FakeServer() as server, PrinterListener(status=status) as printer:
        queue = JobQueue(printer.printer_id)
        server.on("/agent/claim", {"token": "tok-k", "device": "dev-k"})
        server.on("/agent/poll", queue.poll)
        server.on("/agent/jobs/*/result", queue.result)
        home = AgentHome()
        env = {"FERROWICK_SERVER": server.url}
        r = home.run(["pair", "ABCD-EF23"], windows=args.windows, env=env)
        assert r.returncode == 0, r.stderr
        started = time.monotonic()
        for kill in range(args.kills):
            proc = home.start(["background"], windows=args.windows, env=env)
            # Up to three prints' worth of time, so the kill lands anywhere in a print.
            time.sleep(random.uniform(0.3, 3.5 if status is None else 0.5))
            AgentHome.stop(proc)
            print(f"\rkill {kill + 1}/{args.kills}, job {queue.current}", end="", flush=True)
        elapsed = time.monotonic() - started
        time.sleep(1.5)

    copies = {}
    for conn in printer.connections:
        text = conn.data.decode("latin-1")
        for n in range(1, queue.current + 1):
            if payload(f"k{n}").decode("latin-1") in text:
                copies[n] = copies.get(n, 0) + 1
    printed = len(copies)
    again = sum(1 for c in copies.values() if c > 1)
    extra = sum(c - 1 for c in copies.values() if c > 1)
    print()
    print(f"program {program}, printer status {args.status}")
    print(f"{args.kills} kills in {elapsed:.0f} s, {printed} jobs printed, "
          f"{again} printed more than once ({extra} extra labels), "
          f"{100.0 * extra / args.kills:.1f} % of kills")


if __name__ == "__main__":
    main()
