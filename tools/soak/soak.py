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
import signal
import subprocess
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
from proxy import TinyProxy  # noqa: E402
from fake_server import FakeServer, Response  # noqa: E402
from agent import WINE_RUN  # noqa: E402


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

def judge_flat(build, samples):
    """After the first five minutes nothing the agent holds may keep growing:
    memory by more than a fifth, threads or handles by more than a few."""
    settled = [s for s in samples if "rss" in s and s["t"] - samples[0]["t"] >= 300]
    if len(settled) < 2:
        return
    first, last = settled[0], settled[-1]
    if last["rss"] > first["rss"] * 1.2:
        raise Failed(f"{build}: memory grew from {mib(first['rss'])} to {mib(last['rss'])} MiB")
    for key in ("threads", "handles", "gdi", "user"):
        if key in first and key in last and last[key] > first[key] + 5:
            raise Failed(f"{build}: {key} grew from {first[key]} to {last[key]}")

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
        if args.seconds >= 600:
            judge_flat(build, samples)
    return rows


# -- proxy ----------------------------------------------------------------------

def no_proxy_env():
    """The proxy variables of the run's own environment, emptied."""
    names = ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
    return {n: "" for n in names} | {n.upper(): "" for n in names}


def run_jobs(build, home, jobs, env, seconds, during=None, window=False, prefix=()):
    """Starts the agent, lets it print until `jobs` is done or `seconds` passed
    (calling during(elapsed) every half second), drains, stops it."""
    agent = Agent(home, build == "exe", env, window=window, prefix=prefix).start()
    start = time.monotonic()
    samples = [agent.sample()]
    try:
        while time.monotonic() - start < seconds:
            if not agent.alive():
                raise Failed(f"{build}: the agent ended")
            if during:
                during(time.monotonic() - start)
            if jobs.limit is not None and len(jobs.results) >= jobs.limit and jobs.done():
                break
            time.sleep(0.5)
        jobs.stop_handing()
        jobs.wait_done(300)
        samples.append(agent.sample())
    finally:
        agent.stop()
    return samples, time.monotonic() - start


def run_proxy(args, out):
    if not TinyProxy.available():
        raise Skip("tinyproxy is not installed (apt-get install tinyproxy)")
    rows = []
    for build in builds(args.builds):
        home = AgentHome(tempfile.mkdtemp(prefix=f"dv-proxy-{build}-"))
        proxy = TinyProxy(home.root / "proxy").start()
        count = None if args.seconds >= 600 else 20
        outage = []
        try:
            with PrinterListener() as printer:
                jobs = JobServer(printer.printer_id, jobs=count, poll_every=0.2)
                with jobs.server:
                    home.write_config({"token": "soak-token-0001", "device": "soak",
                                       "network": [printer.address]})
                    env = {**no_proxy_env(), "FERROWICK_SERVER": jobs.server.url,
                           "http_proxy": proxy.url, "HTTP_PROXY": proxy.url}

                    def during(elapsed):
                        # The proxy goes away once a third of the jobs are done
                        # (or a third of the time) and comes back 5 s later.
                        third = (len(jobs.results) >= (count or 10**9) // 3
                                 or elapsed > args.seconds / 3)
                        if not outage and third:
                            proxy.stop()
                            outage.append(time.monotonic())
                        elif len(outage) == 1 and time.monotonic() - outage[0] > 5:
                            proxy.start()
                            outage.append(time.monotonic())

                    samples, took = run_jobs(build, home, jobs, env, max(args.seconds, 90),
                                             during)
                    counts = tally(jobs, printer.received())
                    via = [r for r in jobs.server.requests if "tinyproxy" in r.header("via", "")]
                    direct = len(jobs.server.requests) - len(via)
        finally:
            proxy.stop()
        row = summarize("proxy", build, samples, counts, took)
        row["through_proxy"], row["direct"] = len(via), direct
        rows.append(row)
        print(f"  {build}: {json.dumps(row, ensure_ascii=False)}")
        judge(counts)
        if direct or not via:
            raise Failed(f"{build}: {direct} requests came without the proxy")
        if len(outage) < 2:
            raise Failed(f"{build}: the run ended before the proxy came back")
        after = [r for r in via if r.time > outage[1]]
        if not after:
            raise Failed(f"{build}: nothing came through the proxy after it came back")
    return rows


# -- tls ------------------------------------------------------------------------

TLS_REFUSED = "защищённое соединение не установлено"
DOWNGRADE = "перенаправление с защищённого адреса на незащищённый"


def run_tls(args, out):
    try:
        from test_ca import TestCA
    except ImportError:
        raise Skip("python3-cryptography is not installed")
    if os.geteuid() != 0:
        raise Skip("trusting a test CA in the system store needs root")
    rows = []
    for build in builds(args.builds):
        windows = build == "exe"
        home = AgentHome(tempfile.mkdtemp(prefix=f"dv-tls-{build}-"))
        ca = TestCA(home.root / "ca")
        env = {**no_proxy_env()}
        try:
            if windows:
                ca.trust_wine(WINE_RUN)
            else:
                ca.trust_system()
            with PrinterListener() as printer:
                jobs = JobServer(printer.printer_id, jobs=6 if args.seconds < 600 else None,
                                 poll_every=0.2,
                                 server=FakeServer(tls=ca.server("good"), name="localhost"))
                with jobs.server:
                    home.write_config({"network": [printer.address]})
                    r = home.run(["pair", "ABCD-EF23"], windows=windows,
                                 env={**env, "FERROWICK_SERVER": jobs.server.url})
                    if r.returncode != 0:
                        raise Failed(f"{build}: pairing over HTTPS failed: {r.stdout} {r.stderr}")
                    samples, took = run_jobs(build, home, jobs,
                                             {**env, "FERROWICK_SERVER": jobs.server.url},
                                             min(max(args.seconds, 60), 600))
                    counts = tally(jobs, printer.received())
            row = summarize("tls", build, samples, counts, took)
            # An https server that sends the agent on to plain http.
            with FakeServer() as plain, \
                    FakeServer(tls=ca.server("good"), name="localhost") as secure:
                plain.on("/agent/poll", {"poll_every": 1})
                secure.on("/agent/poll", Response(302, headers={
                    "Location": plain.url + "/agent/poll"}))
                agent = Agent(home, windows, {**env, "FERROWICK_SERVER": secure.url},
                              window=False).start()
                try:
                    home.wait_for_log(DOWNGRADE, timeout=90)
                finally:
                    agent.stop()
                row["downgrade_followed"] = len(plain.requests)
            # Certificates that must be refused, with the texts of a failed pairing.
            refused = {}
            for kind in ("expired", "wrong-name", "self-signed"):
                with FakeServer(tls=ca.server(kind), name="localhost") as bad:
                    bad.on("/agent/claim", {"token": "never-used-0001", "device": "x"})
                    r = home.run(["pair", "ABCD-EF23"], windows=windows,
                                 env={**env, "FERROWICK_SERVER": bad.url})
                    text = r.stdout + r.stderr
                    refused[kind] = (r.returncode != 0 and TLS_REFUSED in text
                                     and "привязка не удалась" in text)
                    if not refused[kind]:
                        print(f"    {kind}: exit {r.returncode}: {text.strip()[-300:]}")
            row["refused"] = refused
        finally:
            if not windows:
                ca.untrust_system()
            # Wine copies the system's roots into a prefix's ROOT store whenever
            # a program there loads them, and never removes one: take the
            # test CA out of the tests' prefix in either case.
            ca.untrust_wine(WINE_RUN)
        rows.append(row)
        print(f"  {build}: {json.dumps(row, ensure_ascii=False)}")
        judge(counts)
        if row["downgrade_followed"]:
            raise Failed(f"{build}: an https→http redirect was followed")
        if not all(refused.values()):
            raise Failed(f"{build}: accepted or wrongly refused: {refused}")
    return rows


# -- flaky ----------------------------------------------------------------------

def run_flaky(args, out):
    import flaky_link
    why = flaky_link.available()
    if why:
        raise Skip(why)
    long_run = args.seconds >= 600
    rows = []
    for build in builds(args.builds):
        windows = build == "exe"
        home = AgentHome(tempfile.mkdtemp(prefix=f"dv-flaky-{build}-"))
        # Each way: 100-1000 ms (long), 50-150 ms (short); a round trip 200-2000 ms.
        delay, jitter = (550, 450) if long_run else (100, 50)
        count = 500 if long_run else 10
        env = {**no_proxy_env()}
        wine_root = SOURCE / "build" / "wine-flaky"
        try:
            link = flaky_link.FlakyLink(home.root / "link", delay, jitter).__enter__()
        except flaky_link.LinkUnavailable as e:
            raise Skip(f"the link could not be made here: {e}")
        with link:
            client = ["ip", "netns", "exec", link.client]
            if windows:
                # The exe's sockets live where the prefix's wineserver does.
                env |= {"DORVANELLE_WINE_ROOT": str(wine_root), "DORVANELLE_WINE_HEADLESS": "1"}
                wine_env = {**os.environ, **env}
                subprocess.run(["wineserver", "-k"], env={**wine_env,
                               "WINEPREFIX": str(wine_root / "wine")}, capture_output=True)
                subprocess.run(client + [str(WINE_RUN), "cmd", "/c", "exit"], env=wine_env,
                               capture_output=True, timeout=300)
            printer = flaky_link.in_namespace(link.client, lambda: PrinterListener().start())
            server = flaky_link.in_namespace(
                link.server, lambda: FakeServer(host=flaky_link.SERVER_IP).start())
            heals = []
            try:
                jobs = JobServer(printer.printer_id, jobs=count, poll_every=0.2, server=server)
                home.write_config({"token": "soak-token-0001", "device": "soak",
                                   "network": [printer.address]})
                link.set_loss(10)
                plan = {"next_cut": 60 if long_run else 8, "cut_at": None, "loss_at": 0}

                def during(elapsed):
                    if plan["cut_at"] is None and elapsed >= plan["next_cut"]:
                        link.partition()
                        plan["cut_at"] = elapsed
                    elif plan["cut_at"] is not None and elapsed - plan["cut_at"] >= (
                            30 if long_run else 8):
                        link.heal()
                        heals.append(time.monotonic())
                        plan["cut_at"] = None
                        plan["next_cut"] = elapsed + (240 if long_run else 10**9)
                    if long_run and elapsed - plan["loss_at"] >= 60 and plan["cut_at"] is None:
                        link.set_loss((10, 20, 30)[int(elapsed // 60) % 3])
                        plan["loss_at"] = elapsed

                samples, took = run_jobs(build, home, jobs, {**env, "FERROWICK_SERVER": server.url},
                                         args.seconds if long_run else max(args.seconds, 240), during,
                                         prefix=client)
                counts = tally(jobs, printer.received())
                polls = list(jobs.polls)
            finally:
                server.stop()
                printer.stop()
                if windows:
                    subprocess.run(["wineserver", "-k"], env={**os.environ,
                                   "WINEPREFIX": str(wine_root / "wine")}, capture_output=True)
        row = summarize("flaky", build, samples, counts, took)
        row["delay_ms"] = f"{delay}±{jitter} each way"
        row["partitions"] = len(heals)
        # How long after the link healed the next poll arrived.
        row["back_after_s"] = [round(min((t for t in polls if t > h), default=float("nan")) - h, 1)
                               for h in heals]
        rows.append(row)
        print(f"  {build}: {json.dumps(row, ensure_ascii=False)}")
        judge(counts)
        if counts["jobs"] < count:  # a slow machine: said, not failed
            print(f"  {build}: {counts['jobs']} of {count} jobs handed out in {took:.0f} s")
        if counts["jobs"] == 0:
            raise Failed(f"{build}: no job came through the link")
    return rows


RUNS = {"soak": run_soak, "proxy": run_proxy, "tls": run_tls, "flaky": run_flaky}


def stop_cleanly(signum, frame):
    # A run stopped from outside still takes its agents, namespaces and trust down.
    raise KeyboardInterrupt(f"signal {signum}")


def main():
    signal.signal(signal.SIGTERM, stop_cleanly)
    signal.signal(signal.SIGINT, stop_cleanly)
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
