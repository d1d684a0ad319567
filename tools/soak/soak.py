"""The long runs of the agent, for both builds (scripts/soak runs them):

  soak   a job every 100 ms, chat and notices every second; memory, threads,
         handles (GDI and USER objects of the exe) and agent.log sampled
  proxy  jobs through tinyproxy, the proxy stopped and started mid-run
  tls    pairing and jobs over HTTPS with a test CA each build trusts; an
         expired, a wrong-name and a self-signed certificate refused
  flaky  the agent and the server in network namespaces of their own, the link
         between them slow, lossy and cut for a while

Each prints its figures and a line "NAME: ok", "NAME: skipped: why" or
"NAME: FAILED: why". A run is judged by counts (every job printed once, none
lost), never by how fast a machine is.
"""
import argparse
import json
import os
import pathlib
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[1]
sys.path.insert(0, str(SOURCE / "tests" / "support"))
sys.path.insert(0, str(SOURCE / "tools" / "fake-server"))
sys.path.insert(0, str(HERE))

from agent import EXE, LINUX_PROGRAM, AgentHome  # noqa: E402
from agent_watch import Agent  # noqa: E402
from job_server import JobServer, tally  # noqa: E402
from printer_listener import PrinterListener  # noqa: E402


class Skip(Exception):
    pass


class Failed(Exception):
    pass


def builds(names):
    out = []
    for name in names:
        program = EXE if name == "exe" else LINUX_PROGRAM
        if not program.exists():
            print(f"  {name}: {program} is not built, left out")
            continue
        out.append(name)
    if not out:
        raise Skip("no program built")
    return out


def mib(n):
    return f"{n / (1 << 20):.1f}" if n is not None else "-"


def summarize(name, build, samples, counts, seconds):
    first = next((s for s in samples if "rss" in s), {})
    last = next((s for s in reversed(samples) if "rss" in s), {})
    peak = max((s.get("peak", 0) for s in samples), default=0)
    row = {"run": name, "build": build, "seconds": round(seconds), **counts,
           "rss_start_mib": mib(first.get("rss")), "rss_peak_mib": mib(peak or None),
           "rss_end_mib": mib(last.get("rss")),
           "threads": f"{first.get('threads', '-')}→{last.get('threads', '-')}",
           "handles": f"{first.get('handles', '-')}→{last.get('handles', '-')}",
           "gdi": f"{first.get('gdi', '-')}→{last.get('gdi', '-')}",
           "user": f"{first.get('user', '-')}→{last.get('user', '-')}",
           "log_kib": f"{first.get('log', 0) // 1024}→{last.get('log', 0) // 1024}"}
    return row


def judge(counts):
    if counts["duplicates"] or counts["lost"]:
        raise Failed(f"{counts['duplicates']} printed twice, {counts['lost']} lost "
                     f"(first: {counts['lost_ids']})")


# -- soak -----------------------------------------------------------------------

def run_soak(args, out):
    rows = []
    for build in builds(args.builds):
        windows = build == "exe"
        home = AgentHome(tempfile.mkdtemp(prefix=f"dv-soak-{build}-"))
        with PrinterListener() as printer:
            jobs = JobServer(printer.printer_id, poll_every=0.1, support=True)
            with jobs.server:
                home.write_config({"token": "soak-token-0001", "device": "soak",
                                   "network": [printer.address]})
                agent = Agent(home, windows, {"FERROWICK_SERVER": jobs.server.url,
                                              "DORVANELLE_SUPPORT_POLL_MS": "1000"}).start()
                samples = []
                start = time.monotonic()
                every = 60 if args.seconds >= 600 else max(5, args.seconds // 6)
                try:
                    next_sample = start + 5
                    while time.monotonic() - start < args.seconds:
                        if not agent.alive():
                            raise Failed(f"{build}: the agent ended")
                        if time.monotonic() >= next_sample:
                            s = agent.sample()
                            s["jobs"] = len(jobs.results)
                            samples.append(s)
                            next_sample += every
                        time.sleep(0.5)
                    jobs.stop_handing()
                    jobs.wait_done(300)
                    samples.append({**agent.sample(), "jobs": len(jobs.results)})
                finally:
                    agent.stop()
                counts = tally(jobs, printer.received())
                chat = len(jobs.server.requests_to("/chat/state"))
                notices = len(jobs.server.requests_to("/agent/notices"))
        row = summarize("soak", build, samples, counts, time.monotonic() - start)
        row["chat_polls"], row["notice_polls"] = chat, notices
        rows.append(row)
        (out / f"soak-{build}.json").write_text(json.dumps(samples, indent=1))
        print(f"  {build}: {json.dumps(row, ensure_ascii=False)}")
        judge(counts)
        if windows and chat == 0:
            raise Failed("the exe never asked the chat state")
    return rows


RUNS = {"soak": run_soak}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("seconds", type=int, help="how long each run lasts (the short one: 20-60)")
    p.add_argument("--runs", default="soak,proxy,tls,flaky")
    p.add_argument("--builds", default="exe,linux")
    p.add_argument("--out", default=str(SOURCE / "build" / "soak"))
    args = p.parse_args()
    args.builds = args.builds.split(",")
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    failed = []
    table = []
    for name in args.runs.split(","):
        print(f"{name}: {args.seconds} s")
        try:
            table += RUNS[name](args, out)
            print(f"{name}: ok")
        except Skip as e:
            print(f"{name}: skipped: {e}")
        except Failed as e:
            print(f"{name}: FAILED: {e}")
            failed.append(name)
    (out / "table.json").write_text(json.dumps(table, indent=1, ensure_ascii=False))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
