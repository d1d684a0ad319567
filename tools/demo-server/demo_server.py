#!/usr/bin/python3
"""A demo Dorvanelle server on 127.0.0.1: pairs an agent by the demo code, hands it
a few sample label jobs (TSPL and ZPL) for one printer, and prints what it reports.

    tools/demo-server/demo_server.py --printer tcp:127.0.0.1:9100 [--port 8080]
    Dorvanelle.exe pair DEMA-2345     (with FERROWICK_SERVER=http://127.0.0.1:PORT)
    Dorvanelle.exe run

--ready-file gets {"url", "port", "code", "jobs"} once it listens; --done-file gets
the results once every job has one. Stop it with Ctrl+C or SIGTERM.
"""
import argparse
import base64
import json
import os
import pathlib
import secrets
import signal
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "fake-server"))

from fake_server import FakeServer, error_answer  # noqa: E402
from sample_labels import sample_jobs  # noqa: E402

# Eight characters of the pairing alphabet (no I, O, 0 or 1), written as XXXX-XXXX.
DEMO_CODE = "DEMA-2345"


def plain_code(text):
    """The code without blanks and dashes, in capitals: how a user may type it."""
    return "".join(c for c in text.upper() if not c.isspace() and c != "-")


def write_json(path, value):
    tmp = f"{path}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)
    os.replace(tmp, path)


class DemoScenario:
    def __init__(self, printer, code=DEMO_CODE, idle_poll=1.0, redeliver_after=60.0,
                 done_file=None, say=None):
        self.printer = printer
        self.code = code
        self.idle_poll = idle_poll
        self.redeliver_after = redeliver_after
        self.done_file = done_file
        self.say = say or (lambda text: print(text, flush=True))
        self.jobs = [{"id": i, "format": f, "data": d, "what": w, "attempt": 0, "handed": None}
                     for i, f, d, w in sample_jobs()]
        self.results = {}
        self.seen_printers = None
        self.warned_missing = False
        self.lock = threading.Lock()
        self.all_done = threading.Event()

    def install(self, server):
        server.on("/agent/claim", self.claim)
        server.on("/agent/poll", self.authorized(self.poll))
        server.on("/agent/jobs/*/result", self.authorized(self.result))
        server.on("/agent/settings", self.authorized(lambda req: {"settings": self.settings()}))
        server.on("/agent/update", self.authorized(self.quiet("обновлений нет", {"update": None})))
        server.on("/agent/update/report", self.authorized(lambda req: {}))
        server.on("/agent/backup", self.authorized(self.quiet("копий нет", {"enabled": False})))
        server.on("/agent/backup/taken", self.authorized(lambda req: {}))
        server.on("/agent/chat", self.authorized(lambda req: {}))
        server.on("/agent/profile-link", self.authorized(lambda req: {"url": ""}))
        server.on("/agent/notices", self.authorized(
            lambda req: {"notices": [], "last": (req.json or {}).get("after", 0)}))
        server.on("/agent/diag", self.authorized(self.diag))

    # -- requests ------------------------------------------------------------------

    def authorized(self, handler):
        """Answers 401 unless the request carries a token this demo gave out."""
        def check(req):
            if not (req.header("authorization") or "").startswith("Bearer demo-"):
                return error_answer(401, "агент не привязан к демо-серверу")
            return handler(req)
        return check

    def quiet(self, text, answer):
        def handler(req):
            self.say(f"агент спросил {req.path}: {text}")
            return answer
        return handler

    def claim(self, req):
        body = req.json
        if plain_code(str(body.get("code", ""))) != plain_code(self.code):
            self.say(f"код {body.get('code')!r} не подошёл (демо-код {self.code})")
            return error_answer(403, "код не подошёл")
        self.say(f"агент {body.get('name') or '?'} (версия {body.get('version')}, "
                 f"{body.get('platform')}) привязан кодом {body.get('code')}")
        return {"token": "demo-" + secrets.token_hex(16), "device": "demo-device-1"}

    def settings(self):
        return {self.printer: {"w": 58, "h": 40, "gap": 2, "dpi": 203, "flip": False,
                               "protocol": "tspl", "updated": 1}}

    def poll(self, req):
        printers = [p.get("id") for p in (req.json.get("printers") or [])]
        with self.lock:
            if printers != self.seen_printers:
                self.seen_printers = printers
                self.say("агент видит принтеры: " + (", ".join(printers) or "ни одного"))
            if self.printer not in printers and not self.warned_missing:
                self.warned_missing = True
                self.say(f"принтера {self.printer} среди них нет — задания всё равно отдаю")
            job = self.next_job()
        answer = {"settings": self.settings(), "features": []}
        if job is None:
            answer["poll_every"] = self.idle_poll
            return answer
        self.say(f"отдаю задание {job['id']} ({job['what']}, {len(job['data'])} байт) "
                 f"на {self.printer}, попытка {job['attempt']}")
        answer["job"] = {"id": job["id"], "printer": self.printer, "format": job["format"],
                         "data": base64.b64encode(job["data"]).decode("ascii"),
                         "attempt": job["attempt"]}
        answer["poll_every"] = 0
        return answer

    def next_job(self):
        """The first job without a result that was never handed out, or handed out so
        long ago that its result must have been lost."""
        now = time.monotonic()
        for job in self.jobs:
            if job["id"] in self.results:
                continue
            if job["handed"] is None or now - job["handed"] > self.redeliver_after:
                job["handed"] = now
                job["attempt"] += 1
                return job
        return None

    def result(self, req):
        job_id = req.path.split("/")[3]
        body = req.json
        status = body.get("status")
        if status == "printed":
            printer_status = body.get("printer_status", "")
            self.say(f"задание {job_id}: напечатано"
                     + (f", принтер ответил «{printer_status}»" if printer_status else ""))
        else:
            self.say(f"задание {job_id}: НЕ напечатано: {body.get('error', '')}")
        with self.lock:
            known = any(j["id"] == job_id for j in self.jobs)
            if known:
                self.results[job_id] = body
            done = known and len(self.results) == len(self.jobs) and not self.all_done.is_set()
        if not known:
            self.say(f"задания {job_id} этот сервер не отдавал")
        if done:
            self.finish()
        return {}

    def diag(self, req):
        self.say(f"агент прислал отчёт для поддержки, {len(req.body)} байт")
        return {"ok": True, "id": "demo-report-1"}

    def finish(self):
        printed = sum(1 for r in self.results.values() if r.get("status") == "printed")
        self.say(f"все задания получили итог: напечатано {printed} из {len(self.jobs)}")
        if self.done_file:
            write_json(self.done_file, {"jobs": len(self.jobs), "printed": printed,
                                        "results": self.results})
        self.all_done.set()


def main():
    parser = argparse.ArgumentParser(description="Демо-сервер Dorvanelle на 127.0.0.1")
    parser.add_argument("--printer", default="tcp:127.0.0.1:9100",
                        help="принтер заданий (по умолчанию tcp:127.0.0.1:9100)")
    parser.add_argument("--port", type=int, default=0, help="порт (0 — любой свободный)")
    parser.add_argument("--code", default=DEMO_CODE, help=f"код привязки ({DEMO_CODE})")
    parser.add_argument("--poll-every", type=float, default=1.0,
                        help="пауза опроса, когда заданий нет, в секундах")
    parser.add_argument("--ready-file", help="куда записать адрес, когда сервер слушает")
    parser.add_argument("--done-file", help="куда записать итоги, когда все задания их получат")
    args = parser.parse_args()

    scenario = DemoScenario(args.printer, args.code, args.poll_every, done_file=args.done_file)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with FakeServer(port=args.port) as server:
        scenario.install(server)
        print(f"демо-сервер: {server.url}, код привязки {args.code}, "
              f"{len(scenario.jobs)} задания для {args.printer}", flush=True)
        if args.ready_file:
            write_json(args.ready_file, {"url": server.url, "port": server.port,
                                         "code": args.code, "jobs": len(scenario.jobs)})
        while not stop.wait(0.2):
            pass
    if args.ready_file:
        pathlib.Path(args.ready_file).unlink(missing_ok=True)


if __name__ == "__main__":
    main()
